/* The C interface from a program written in C (C99), linked with the shared
 * library: every call against known values, its codes and messages, the
 * lists it allocates, the iterator and flag handles, and a whole run. Prints
 * each failed check and a closing line "N passed, N failed"; exits 1 when a
 * check failed. */
/* mkdtemp, rmdir, pthreads: POSIX beside C99. */
#define _POSIX_C_SOURCE 200809L

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
/* Clang reports the sanitizer through __has_feature and GCC through __SANITIZE_ADDRESS__, so
   errors() tests both names before its huge request. */
#define SIVOTKA_TEST_ASAN 1
#endif
#endif

#include <sivotka/sivotka.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Plain ints without a lock: CHECK may run only on the main thread, which is why fail_elsewhere()
   contains none. */
static int passed = 0;
static int failed = 0;

/* Evaluates its condition once and carries on after a failure, so later checks in the same
   function run on whatever the failed call left in its outputs. The do/while form makes it a
   single statement, usable in an unbraced if. */
#define CHECK(condition)                                                      \
  do {                                                                        \
    if (condition) {                                                          \
      ++passed;                                                               \
    } else {                                                                  \
      ++failed;                                                               \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
    }                                                                         \
  } while (0)

static void counts(void) {
  uint64_t n = 0;
  CHECK(sivotka_count_primes(0, 1000000, 1, &n) == SIVOTKA_OK && n == 78498);
  CHECK(sivotka_count_primes(0, 1000000000, 0, &n) == SIVOTKA_OK && n == 50847534);
  CHECK(sivotka_count_tuplets(2, 0, 1000000, 1, &n) == SIVOTKA_OK && n == 8169);
  /* Slot k - 1 holds the count for k-tuplets and slot 0 the primes, so the pairs are in all[1]. */
  uint64_t all[7] = {0};
  CHECK(sivotka_count_all(0, 1000000, 2, all) == SIVOTKA_OK);
  CHECK(all[0] == 78498 && all[1] == 8169);
  /* Ties the two interfaces together: counting one kind alone must give the number that counting
     all kinds at once gave. */
  for (int k = 2; k <= 7; ++k) {
    CHECK(sivotka_count_tuplets(k, 0, 1000000, 1, &n) == SIVOTKA_OK && n == all[k - 1]);
  }
  uint64_t prime = 0;
  CHECK(sivotka_nth_prime(1, 0, &prime) == SIVOTKA_OK && prime == 2);
  CHECK(sivotka_nth_prime(1000000, 0, &prime) == SIVOTKA_OK && prime == 15485863);
  /* A negative index counts downwards and leaves out the start itself: 15485863 is prime, yet the
     answer is the prime before it. */
  CHECK(sivotka_nth_prime(-1, 15485863, &prime) == SIVOTKA_OK && prime == 15485857);
}

static void errors(void) {
  /* 12345 is a marker: a refused call must leave its output as it was. */
  uint64_t n = 12345;
  CHECK(sivotka_count_tuplets(8, 0, 100, 1, &n) == SIVOTKA_INVALID_ARGUMENT && n == 12345);
  CHECK(strstr(sivotka_last_error(), "2 .. 7") != NULL);
  /* Every 64-bit bound is in range: the last three primes below 2^64. */
  CHECK(SIVOTKA_MAX_STOP == UINT64_MAX);
  /* These are 2^64 - 95, 2^64 - 83 and 2^64 - 59; the range begins at 2^64 - 101. */
  CHECK(sivotka_count_primes(SIVOTKA_MAX_STOP - 100, SIVOTKA_MAX_STOP, 1, &n) == SIVOTKA_OK && n == 3);
  n = 12345;
  CHECK(sivotka_count_primes(0, 100, -1, &n) == SIVOTKA_INVALID_ARGUMENT);
  CHECK(sivotka_count_primes(0, 100, 1, NULL) == SIVOTKA_INVALID_ARGUMENT);
  CHECK(sivotka_nth_prime(0, 0, &n) == SIVOTKA_INVALID_ARGUMENT);
  /* Index 0 is a bad argument, but -1 from 2 is a valid question without an answer, as no prime
     lies below 2; hence the different code. */
  CHECK(sivotka_nth_prime(-1, 2, &n) == SIVOTKA_OUT_OF_RANGE);
  /* A list of more primes than there are up to the bound. */
  uint64_t* list = (uint64_t*)&n;
  /* The size 7 and the address of n are markers that a failing call must not overwrite. No call
     here allocates a list, so this pointer must never go to sivotka_free. */
  size_t size = 7;
  /* 2^62 is about 4.6 * 10^18, while only about 4.3 * 10^17 primes lie below 2^64. The 10^17 asked
     for further down do exist, so that request fails on its 8 * 10^17 bytes instead. */
  CHECK(sivotka_primes_n(UINT64_C(1) << 62, 0, &list, &size) == SIVOTKA_OUT_OF_RANGE && size == 7);
  /* More memory than there is (AddressSanitizer ends the program at such a
   * request instead of failing it). */
#if !defined(__SANITIZE_ADDRESS__) && !defined(SIVOTKA_TEST_ASAN)
  CHECK(sivotka_primes_n(UINT64_C(100000000000000000), 0, &list, &size) == SIVOTKA_OUT_OF_MEMORY);
  CHECK(list == (uint64_t*)&n && size == 7);
#endif
  sivotka_free(NULL);
}

/* A failure on another thread leaves this thread's message alone. */
static void* fail_elsewhere(void* unused) {
  (void)unused;
  uint64_t n = 0;
  /* The result is dropped on purpose: index 0 is refused, and all that matters is that the refusal
     records a message on this thread. */
  sivotka_nth_prime(0, 0, &n);
  return NULL;
}

static void messages_per_thread(void) {
  uint64_t n = 0;
  CHECK(sivotka_count_tuplets(1, 0, 100, 1, &n) == SIVOTKA_INVALID_ARGUMENT);
  char mine[256];
  /* The text is copied because a kept pointer could show the changed text on both sides of the
     comparison. strncpy adds no terminator when the source fills the space, so the next line sets
     one. */
  strncpy(mine, sivotka_last_error(), sizeof mine - 1);
  mine[sizeof mine - 1] = '\0';
  pthread_t other;
  CHECK(pthread_create(&other, NULL, fail_elsewhere, NULL) == 0);
  /* Joining first makes certain that the other thread's failure has happened before the messages
     are compared. */
  pthread_join(other, NULL);
  CHECK(strcmp(mine, sivotka_last_error()) == 0);
}

/* Each list that a call hands out is released with sivotka_free before its pointer is used again;
   otherwise the next call would overwrite the only reference to it. */
static void lists(void) {
  uint64_t* primes = NULL;
  size_t size = 0;
  CHECK(sivotka_primes(999900, 1000000, &primes, &size) == SIVOTKA_OK);
  CHECK(size == 8 && primes[0] == 999907 && primes[7] == 999983);
  sivotka_free(primes);
  CHECK(sivotka_primes(0, 100000000, &primes, &size) == SIVOTKA_OK && size == 5761455);
  CHECK(primes[0] == 2 && primes[size - 1] == 99999989);
  sivotka_free(primes);
  /* No prime lies in 24 .. 28. That is a success with size 0 and a null list, and the call must
     replace the stale pointer left by the free above. */
  CHECK(sivotka_primes(24, 28, &primes, &size) == SIVOTKA_OK && size == 0 && primes == NULL);
  /* The start counts when it is prime: 7, 11, 13, 17, 19. */
  CHECK(sivotka_primes_n(5, 7, &primes, &size) == SIVOTKA_OK && size == 5);
  CHECK(primes[0] == 7 && primes[4] == 19);
  sivotka_free(primes);

  uint64_t* members = NULL;
  size_t count = 0;
  /* The count is of tuplets, while the list is flat with three members to each: member j of tuplet
     i is at 3 * i + j, so members[14] is the last of the fifth. A tuplet belongs to the range by
     its first member, which is why 17, 19, 23 is listed although 23 is above 20. */
  CHECK(sivotka_tuplets(3, 0, 20, &members, &count) == SIVOTKA_OK && count == 5);
  /* 5, 7, 11; 7, 11, 13; 11, 13, 17; 13, 17, 19; 17, 19, 23 */
  CHECK(members[0] == 5 && members[2] == 11 && members[9] == 13 && members[11] == 19 && members[14] == 23);
  sivotka_free(members);

  sivotka_gap* gaps = NULL;
  CHECK(sivotka_gaps(0, 1000, 0, 1, &gaps, &size) == SIVOTKA_OK && size > 3);
  /* The records from 2: 2-3, 3-5, 7-11, 23-29, 89-97, 113-127, ... */
  CHECK(gaps[0].prime == 2 && gaps[0].length == 1 && gaps[2].prime == 7 && gaps[2].length == 4);
  CHECK(gaps[5].prime == 113 && gaps[5].length == 14);
  sivotka_free(gaps);
}

static void iterator(void) {
  sivotka_iterator* it = NULL;
  CHECK(sivotka_iterator_create(100, &it) == SIVOTKA_OK && it != NULL);
  uint64_t p = 0;
  CHECK(sivotka_iterator_next(it, &p) == SIVOTKA_OK && p == 101);
  CHECK(sivotka_iterator_next(it, &p) == SIVOTKA_OK && p == 103);
  /* A step back goes below the prime returned last, so after 103 it gives 101, not 103 again. */
  CHECK(sivotka_iterator_prev(it, &p) == SIVOTKA_OK && p == 101);
  CHECK(sivotka_iterator_prev(it, &p) == SIVOTKA_OK && p == 97);
  CHECK(sivotka_iterator_jump(it, 2) == SIVOTKA_OK);
  /* Running out of primes downwards is no error: the call succeeds with 0, and the next step
     forward gives 2. */
  CHECK(sivotka_iterator_prev(it, &p) == SIVOTKA_OK && p == 0);
  CHECK(sivotka_iterator_next(it, &p) == SIVOTKA_OK && p == 2);
  CHECK(sivotka_iterator_jump(it, SIVOTKA_MAX_STOP - 20) == SIVOTKA_OK);
  CHECK(sivotka_iterator_next(it, &p) == SIVOTKA_OUT_OF_RANGE);
  /* The failed step forward must leave the handle usable. The largest prime below 2^64 is 2^64 -
     59, which is SIVOTKA_MAX_STOP - 58. */
  CHECK(sivotka_iterator_prev(it, &p) == SIVOTKA_OK && p == SIVOTKA_MAX_STOP - 58);
  CHECK(sivotka_iterator_next(NULL, &p) == SIVOTKA_INVALID_ARGUMENT);
  sivotka_iterator_free(it);
  sivotka_iterator_free(NULL);
}

/* The _u128 calls: the same answers as the calls on uint64_t, lists of
 * sivotka_u128, their iterator handle, and bounds above 10^20 refused. */
static sivotka_u128 u128(uint64_t high, uint64_t low) {
  sivotka_u128 n;
  n.low = low;
  n.high = high;
  return n;
}

static void wide_calls(void) {
  uint64_t n = 0;
  CHECK(sivotka_count_primes_u128(u128(0, 0), u128(0, 1000000), 1, &n) == SIVOTKA_OK && n == 78498);
  CHECK(sivotka_count_tuplets_u128(2, u128(0, 0), u128(0, 1000000), 1, &n) == SIVOTKA_OK && n == 8169);
  uint64_t all[7] = {0};
  CHECK(sivotka_count_all_u128(u128(0, 0), u128(0, 1000000), 1, all) == SIVOTKA_OK && all[1] == 8169);
  /* Both words start at 7, so the check for high == 0 shows that the call writes the high word
     too. */
  sivotka_u128 p = u128(7, 7);
  CHECK(sivotka_nth_prime_u128(1000000, u128(0, 0), &p) == SIVOTKA_OK && p.low == 15485863 && p.high == 0);

  /* The last primes below 2^64, listed from a shift near the top. */
  sivotka_u128* primes = NULL;
  size_t size = 0;
  CHECK(sivotka_primes_u128(u128(0, SIVOTKA_MAX_STOP - 100), u128(0, SIVOTKA_MAX_STOP), &primes, &size) == SIVOTKA_OK);
  CHECK(size == 3 && primes[2].low == SIVOTKA_MAX_STOP - 58 && primes[2].high == 0);
  sivotka_free(primes);
  CHECK(sivotka_primes_n_u128(3, u128(0, 90), &primes, &size) == SIVOTKA_OK && size == 3 && primes[0].low == 97 &&
        primes[2].low == 103);
  sivotka_free(primes);
  sivotka_u128* members = NULL;
  /* Eight pairs make sixteen members; the last pair, 71 and 73, ends at members[15]. */
  CHECK(sivotka_tuplets_u128(2, u128(0, 0), u128(0, 100), &members, &size) == SIVOTKA_OK && size == 8);
  CHECK(members[0].low == 3 && members[1].low == 5 && members[15].low == 73);
  sivotka_free(members);
  sivotka_gap_u128* gaps = NULL;
  CHECK(sivotka_gaps_u128(u128(0, 0), u128(0, 1000), 0, 1, &gaps, &size) == SIVOTKA_OK && size > 3);
  /* The last record up to 1000 is the gap from 887 to 907. */
  CHECK(gaps[size - 1].prime.low == 887 && gaps[size - 1].length == 20);
  sivotka_free(gaps);

  sivotka_iterator_u128* it = NULL;
  CHECK(sivotka_iterator_u128_create(u128(0, 100), &it) == SIVOTKA_OK);
  CHECK(sivotka_iterator_u128_next(it, &p) == SIVOTKA_OK && p.low == 101);
  CHECK(sivotka_iterator_u128_prev(it, &p) == SIVOTKA_OK && p.low == 97);
  CHECK(sivotka_iterator_u128_jump(it, u128(0, 2)) == SIVOTKA_OK);
  CHECK(sivotka_iterator_u128_prev(it, &p) == SIVOTKA_OK && p.low == 0 && p.high == 0);
  CHECK(sivotka_iterator_u128_next(it, &p) == SIVOTKA_OK && p.low == 2);
  sivotka_iterator_u128_free(it);
  sivotka_iterator_u128_free(NULL);

  /* 10^20 + 1 and a high word beyond it. */
  const sivotka_u128 above = u128(SIVOTKA_MAX_STOP_U128_HIGH, SIVOTKA_MAX_STOP_U128_LOW + 1);
  n = 12345;
  CHECK(sivotka_count_primes_u128(above, above, 1, &n) == SIVOTKA_OUT_OF_RANGE && n == 12345);
  CHECK(strstr(sivotka_last_error(), "sivotka: bound above ") != NULL);
  /* The low word is 0 here, so the high word alone must cause the refusal. */
  CHECK(sivotka_primes_u128(u128(0, 0), u128(UINT64_MAX, 0), &primes, &size) == SIVOTKA_OUT_OF_RANGE);
  CHECK(sivotka_nth_prime_u128(1, above, &p) == SIVOTKA_OUT_OF_RANGE);
}

static int progress_calls = 0;
static void progress(void* state, sivotka_u128 position) {
  (void)position;
  /* The state pointer comes back as it was put in the options, here the address of progress_calls. */
  ++*(int*)state;
}

/* One options struct serves all the runs and is changed step by step, so each run inherits what
   the earlier ones set. Reordering the steps changes what the later runs test. */
static void whole_run(void) {
  char directory[] = "sivotka-c-XXXXXX"; /* in the folder the test runs in */
  /* mkdtemp replaces the X characters in place, so directory has to be a writable array and not a
     pointer to a literal. */
  CHECK(mkdtemp(directory) != NULL);
  sivotka_options o;
  CHECK(sivotka_options_init(&o) == SIVOTKA_OK);
  CHECK(o.start.low == 1 && o.stop.low == 1 && o.count == 1 && o.threads == 1 && o.segment_bytes == 16384);
  o.stop.low = 1000000;
  /* Seven bits, one for each kind, filling counts[0] to counts[6]. */
  o.count = 0x7F;
  o.write = 1;
  o.gaps = 1;
  o.directory = directory;
  o.progress = progress;
  o.progress_state = &progress_calls;
  sivotka_result r;
  CHECK(sivotka_run(&o, &r) == SIVOTKA_OK);
  CHECK(r.complete == 1 && r.counts[0] == 78498 && r.counts[1] == 8169 && r.file_error_count == 0);
  CHECK(progress_calls > 0);
  char path[64];
  snprintf(path, sizeof path, "%s/primes.txt", directory);
  FILE* f = fopen(path, "r");
  CHECK(f != NULL);
  if (f != NULL) {
    char first[16] = "";
    CHECK(fgets(first, sizeof first, f) != NULL && strcmp(first, "2\n") == 0);
    fclose(f);
  }
  /* Both files have to go, because the rmdir at the end removes only an empty folder. */
  remove(path);
  snprintf(path, sizeof path, "%s/gaps.txt", directory);
  remove(path);

  /* A flag set before the run stops it at its start. */
  sivotka_flag* cancel = NULL;
  CHECK(sivotka_flag_create(&cancel) == SIVOTKA_OK);
  sivotka_flag_set(cancel);
  /* With no files selected, the cancelled run leaves nothing behind in the folder. */
  o.write = 0;
  o.gaps = 0;
  o.start.low = 1000;
  o.cancel = cancel;
  CHECK(sivotka_run(&o, &r) == SIVOTKA_CANCELLED && r.complete == 0 && r.stopped_at.low <= 1000);
  CHECK(strstr(sivotka_last_error(), "cancelled") != NULL);
  /* The options still point at the freed flag, so cancel must be cleared before the next run. */
  sivotka_flag_free(cancel);

  /* Past the limit (2^64 * 6 is above 10^20) and bad sizes. */
  o.cancel = NULL;
  o.stop.high = 6;
  CHECK(sivotka_run(&o, &r) == SIVOTKA_OUT_OF_RANGE);
  CHECK(strstr(sivotka_last_error(), "sivotka: bound above ") != NULL);
  /* Takes back the bad bound, so that the segment size is the only thing wrong in the next run. */
  o.stop.high = 0;
  o.segment_bytes = 3000;
  CHECK(sivotka_run(&o, &r) == SIVOTKA_INVALID_ARGUMENT);
  o.segment_bytes = 16384;
  o.directory = "no-such-folder/below";
  o.write = 1;
  /* A file that cannot be opened does not fail the run: the code stays SIVOTKA_OK and the loss
     shows only in file_errors. Just one is expected, since gaps was switched off above. */
  CHECK(sivotka_run(&o, &r) == SIVOTKA_OK && r.file_error_count == 1 &&
        strcmp(r.file_errors[0].file, "primes.txt") == 0);
  rmdir(directory);
}

int main(void) {
  /* Compares at most 20 characters: the 8 of the name with its space, and up to 12 of the version. */
  CHECK(strncmp(sivotka_version(), "sivotka " SIVOTKA_VERSION_STRING, 20) == 0);
  counts();
  errors();
  messages_per_thread();
  lists();
  iterator();
  wide_calls();
  whole_run();
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
