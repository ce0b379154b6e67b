/* Uses the installed library from C, as a C program or another language's
 * bindings would: a count, a list and its release, a failure and its
 * message, and the version of the headers against the library's. Compiled
 * as C99 and linked with the library alone. Prints one line and exits 0 when
 * all hold, 1 otherwise. */
#include <sivotka/sivotka.h>

#include <stdio.h>
#include <string.h>

int main(void) {
  uint64_t count = 0;
  const int counted = sivotka_count_primes(0, 1000000, 0, &count);

  /* The last 8 primes below 10^6: 999907 .. 999983. */
  uint64_t* primes = NULL;
  size_t size = 0;
  const int listed = sivotka_primes(999900, 1000000, &primes, &size);
  const int list_ok = listed == SIVOTKA_OK && size == 8 && primes[0] == 999907 && primes[7] == 999983;
  sivotka_free(primes);

  /* A prime asked for below 2 fails with its code and a message. */
  uint64_t ignored = 0;
  const int refused = sivotka_nth_prime(-1, 2, &ignored);
  const int refused_ok = refused == SIVOTKA_OUT_OF_RANGE && strlen(sivotka_last_error()) > 0;

  /* Above 2^64: the primes of [2^64, 2^64 + 100] (2^64 + 13 the first). */
  sivotka_u128 low, high, first;
  uint64_t wide_count = 0;
  low.high = 1;
  low.low = 0;
  high.high = 1;
  high.low = 100;
  const int wide_ok = sivotka_count_primes_u128(low, high, 0, &wide_count) == SIVOTKA_OK && wide_count == 5 &&
                      sivotka_nth_prime_u128(1, low, &first) == SIVOTKA_OK && first.high == 1 && first.low == 13;

  const int version_ok = strcmp(sivotka_version(), "sivotka " SIVOTKA_VERSION_STRING) == 0;

  printf("%s: count_primes %llu, primes %u, %s, above 2^64 %llu, headers %s\n", sivotka_version(),
         (unsigned long long)count, (unsigned)size, refused_ok ? "out of range refused" : "no refusal",
         (unsigned long long)wide_count, SIVOTKA_VERSION_STRING);
  return counted == SIVOTKA_OK && count == 78498 && list_ok && refused_ok && wide_ok && version_ok ? 0 : 1;
}
