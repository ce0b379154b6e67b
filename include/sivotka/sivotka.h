/* sivotka.h: the sivotka library from C (C99) and from any language with a
 * C foreign-function interface. The same calls as <sivotka/sivotka.hpp>,
 * whose comments give the counting rules, on the same engine.
 *
 * Every call but sivotka_free, the iterators' free, sivotka_flag_set,
 * sivotka_flag_free, sivotka_last_error and sivotka_version returns
 * SIVOTKA_OK (0) on success and one of the codes below otherwise; no
 * exception crosses this interface. After a failure sivotka_last_error()
 * tells the calling thread's last failure in words; the outputs of a failed
 * call are left as they were (but for sivotka_run, see there).
 *
 * The calls on uint64_t take bounds up to SIVOTKA_MAX_STOP = 2^64 - 1; their
 * _u128 variants, and sivotka_run, take numbers of up to 128 bits
 * (sivotka_u128) and bounds up to 10^20 (SIVOTKA_MAX_STOP_U128_HIGH and
 * _LOW). A result beyond the bound (a next prime above it) is out of range
 * in either. threads: 0 takes
 * every processor the process may run on, n > 0 at most n, and a negative
 * count is an invalid argument. Lists are arrays that the library
 * allocates and sivotka_free releases (NULL for an empty list).
 *
 * Independent calls and objects can be used side by side on threads. */
#ifndef SIVOTKA_H
#define SIVOTKA_H

#include <stddef.h>
#include <stdint.h>

#include "sivotka/export.h"
#include "sivotka/version.h"

#ifdef __cplusplus
extern "C" {
#endif
/* A C header, in C's terms: typedefs. */
/* NOLINTBEGIN(modernize-use-using) */

#define SIVOTKA_MAX_STOP UINT64_C(18446744073709551615)

/* A number of up to 128 bits, low + high * 2^64: the numbers of the _u128
 * calls and of the whole run. */
typedef struct sivotka_u128 {
  uint64_t low;
  uint64_t high;
} sivotka_u128;
/* The largest bound of the _u128 calls and of sivotka_run, 10^20
 * = 5 * 2^64 + 7766279631452241920, as its two words. */
#define SIVOTKA_MAX_STOP_U128_HIGH UINT64_C(5)
#define SIVOTKA_MAX_STOP_U128_LOW UINT64_C(7766279631452241920)

/* The codes. */
enum {
  SIVOTKA_OK = 0,
  SIVOTKA_INVALID_ARGUMENT = 1, /* k outside 2 .. 7, n = 0, a negative thread count, a null pointer, bad sizes */
  SIVOTKA_OUT_OF_RANGE = 2,     /* a bound above the call's limit, or a prime asked for beyond it or below 2 */
  SIVOTKA_OUT_OF_MEMORY = 3,    /* the memory a call needed could not be had */
  SIVOTKA_CANCELLED = 4,        /* sivotka_run stopped early: its cancel flag was set */
  SIVOTKA_OTHER = 5             /* anything else (the message says what) */
};

/* The calling thread's last failure, in words ("" before any); valid until
 * that thread's next failing call. */
SIVOTKA_API const char* sivotka_last_error(void);
/* "sivotka " and the version of the library linked ("sivotka 2.0.0"). */
SIVOTKA_API const char* sivotka_version(void);
/* Releases an array that a call of this interface allocated; NULL does
 * nothing. Nothing else may be passed. */
SIVOTKA_API void sivotka_free(void* p);

/* Counts over [start, stop]: the primes, the k-tuplets by their first
 * member (k = 2 .. 7), every kind at once (counts[0] the primes, counts[k - 1]
 * the k-tuplets) from one sieve. */
SIVOTKA_API int sivotka_count_primes(uint64_t start, uint64_t stop, int threads, uint64_t* count);
SIVOTKA_API int sivotka_count_tuplets(int k, uint64_t start, uint64_t stop, int threads, uint64_t* count);
SIVOTKA_API int sivotka_count_all(uint64_t start, uint64_t stop, int threads, uint64_t counts[7]);

/* The n-th prime above start (n > 0) or below it (n < 0), on every
 * processor; n = 0 is an invalid argument. */
SIVOTKA_API int sivotka_nth_prime(int64_t n, uint64_t start, uint64_t* prime);

/* Every prime of [start, stop], ascending: *size of them at *primes. */
SIVOTKA_API int sivotka_primes(uint64_t start, uint64_t stop, uint64_t** primes, size_t* size);
/* The first n primes >= start. */
SIVOTKA_API int sivotka_primes_n(uint64_t n, uint64_t start, uint64_t** primes, size_t* size);
/* Every k-tuplet of [start, stop]: *count tuplets of k members each, one
 * after the other, at *members (k times *count numbers). */
SIVOTKA_API int sivotka_tuplets(int k, uint64_t start, uint64_t stop, uint64_t** members, size_t* count);

/* A gap between consecutive primes p < q. */
typedef struct sivotka_gap {
  uint64_t prime;  /* p */
  uint64_t length; /* q - p */
} sivotka_gap;
/* The gaps between consecutive primes of [start, stop] above threshold:
 * with records (nonzero) only those larger than every earlier one. */
SIVOTKA_API int sivotka_gaps(uint64_t start, uint64_t stop, uint64_t threshold, int records, sivotka_gap** gaps,
                             size_t* size);

/* The iterator (sivotka::iterator): next gives the smallest prime above
 * where it stands, prev the largest below (0 below 2), jump makes it stand
 * just below start. create allocates the handle only; the sieve is set up by
 * the first next or prev. */
typedef struct sivotka_iterator sivotka_iterator;
SIVOTKA_API int sivotka_iterator_create(uint64_t start, sivotka_iterator** it);
SIVOTKA_API int sivotka_iterator_next(sivotka_iterator* it, uint64_t* prime);
SIVOTKA_API int sivotka_iterator_prev(sivotka_iterator* it, uint64_t* prime);
SIVOTKA_API int sivotka_iterator_jump(sivotka_iterator* it, uint64_t start);
SIVOTKA_API void sivotka_iterator_free(sivotka_iterator* it);

/* The calls above on numbers of 128 bits, with bounds up to 10^20. Their
 * lists are arrays of sivotka_u128, released by sivotka_free as well. */
SIVOTKA_API int sivotka_count_primes_u128(sivotka_u128 start, sivotka_u128 stop, int threads, uint64_t* count);
SIVOTKA_API int sivotka_count_tuplets_u128(int k, sivotka_u128 start, sivotka_u128 stop, int threads, uint64_t* count);
SIVOTKA_API int sivotka_count_all_u128(sivotka_u128 start, sivotka_u128 stop, int threads, uint64_t counts[7]);
SIVOTKA_API int sivotka_nth_prime_u128(int64_t n, sivotka_u128 start, sivotka_u128* prime);
SIVOTKA_API int sivotka_primes_u128(sivotka_u128 start, sivotka_u128 stop, sivotka_u128** primes, size_t* size);
SIVOTKA_API int sivotka_primes_n_u128(uint64_t n, sivotka_u128 start, sivotka_u128** primes, size_t* size);
SIVOTKA_API int sivotka_tuplets_u128(int k, sivotka_u128 start, sivotka_u128 stop, sivotka_u128** members,
                                     size_t* count);
/* A gap between consecutive primes p < q, p of 128 bits. */
typedef struct sivotka_gap_u128 {
  sivotka_u128 prime; /* p */
  uint64_t length;    /* q - p */
} sivotka_gap_u128;
SIVOTKA_API int sivotka_gaps_u128(sivotka_u128 start, sivotka_u128 stop, uint64_t threshold, int records,
                                  sivotka_gap_u128** gaps, size_t* size);
/* The iterator on numbers of 128 bits (sivotka::wide_iterator), a handle of
 * its own with the same calls: next beyond 10^20 is out of range, prev gives
 * 0 below 2. */
typedef struct sivotka_iterator_u128 sivotka_iterator_u128;
SIVOTKA_API int sivotka_iterator_u128_create(sivotka_u128 start, sivotka_iterator_u128** it);
SIVOTKA_API int sivotka_iterator_u128_next(sivotka_iterator_u128* it, sivotka_u128* prime);
SIVOTKA_API int sivotka_iterator_u128_prev(sivotka_iterator_u128* it, sivotka_u128* prime);
SIVOTKA_API int sivotka_iterator_u128_jump(sivotka_iterator_u128* it, sivotka_u128 start);
SIVOTKA_API void sivotka_iterator_u128_free(sivotka_iterator_u128* it);

/* A flag that stops a run: set it from any thread, or from a signal handler
 * (setting it is async-signal-safe), and the run stops within a block. */
typedef struct sivotka_flag sivotka_flag;
SIVOTKA_API int sivotka_flag_create(sivotka_flag** flag);
SIVOTKA_API void sivotka_flag_set(sivotka_flag* flag);
SIVOTKA_API void sivotka_flag_free(sivotka_flag* flag);

/* A whole run, as the program makes it (sivotka::options): counts, the gap
 * search and the files, in a directory. sivotka_options_init sets the
 * defaults, which are those of the C++ options. */
typedef struct sivotka_options {
  sivotka_u128 start; /* 1 */
  sivotka_u128 stop;  /* 1 */
  unsigned count;     /* kinds to count: bit 0 the primes, bit k - 1 the k-tuplets (1) */
  unsigned write;     /* kinds to write to "primes.txt", "2-tuplets.txt" .. "7-tuplets.txt" (0) */
  int gaps;           /* nonzero: search the gaps above gap_threshold, write "gaps.txt" (0) */
  uint32_t gap_threshold;
  int every_gap; /* nonzero: every gap above the threshold, not the records (0) */
  /* The sieve's sizes: powers of two, 1 KiB .. 16 MiB, block <= segment
   * (16384 and 16384), and the primes up to presieve_limit (7 .. 23, 13)
   * sieved by a pattern. */
  uint32_t segment_bytes;
  uint32_t block_bytes;
  uint32_t presieve_limit;
  int threads;            /* 1 */
  uint64_t chunk_numbers; /* on several threads, about this many numbers a chunk; 0: chosen (0) */
  int gaps_from_first_prime;
  const char* directory; /* where the files go, which must exist; NULL is "." */
  sivotka_flag* cancel;  /* NULL: none */
  /* Called from the thread that called sivotka_run with a position below
   * which the whole range is done; NULL: none. */
  void (*progress)(void* state, sivotka_u128 position);
  void* progress_state;
} sivotka_options;

/* A file that could not be written: its name ("primes.txt") and errno. */
typedef struct sivotka_file_error {
  char file[32];
  int error;
} sivotka_file_error;

/* What a run gives (sivotka::result). */
typedef struct sivotka_result {
  uint64_t counts[7]; /* by kind: the primes, the 2-tuplets .. 7-tuplets counted */
  double milliseconds[3];
  int complete;            /* 0 when cancelled */
  sivotka_u128 stopped_at; /* when cancelled: the first number not covered */
  int threads;             /* the threads the run used */
  int threads_asked;
  int thread_error;
  sivotka_u128 first_prime; /* the ends of the gap search, for parts of a range */
  sivotka_u128 last_prime;
  size_t file_error_count; /* files that could not be written, in the order they failed */
  sivotka_file_error file_errors[8];
} sivotka_result;

SIVOTKA_API int sivotka_options_init(sivotka_options* options);
/* Checks the options and runs. A run stopped by its flag returns
 * SIVOTKA_CANCELLED with *result filled in (complete 0, stopped_at); a file
 * that could not be written does not fail the run: it is in *result. */
SIVOTKA_API int sivotka_run(const sivotka_options* options, sivotka_result* result);

/* NOLINTEND(modernize-use-using) */
#ifdef __cplusplus
}
#endif

#endif
