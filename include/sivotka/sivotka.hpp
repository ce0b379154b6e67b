// sivotka: primes, prime k-tuplets and prime gaps, from a segmented sieve of
// Eratosthenes on a modulo-30 wheel.
//
// Counting rules: a prime counts when it lies in [start, stop]; a k-tuplet
// (k = 2..7, the admissible constellations of minimal width: 2 twins p, p+2;
// 3 p, p+2, p+6 and p, p+4, p+6; 4 p, p+2, p+6, p+8; 5 p, p+2, p+6, p+8,
// p+12 and p, p+4, p+6, p+10, p+12; 6 p, p+4, p+6, p+10, p+12, p+16; 7 p,
// p+2, p+6, p+8, p+12, p+18, p+20) counts by its first member: in
// [start, stop] for k = 2..5, in [start, stop) for k = 6 and 7. The calls on
// ranges (count_tuplets, tuplets) follow these rules for every stop; a whole
// run (run, as the program makes it) first lowers an even stop above 2 by
// one (odd_stop), which changes only the 6- and 7-tuplets, one whose first
// member is the stop's odd predecessor.
//
// Numbers. Each call comes twice: on std::uint64_t, whose bounds are every
// std::uint64_t (up to 2^64 − 1), and on sivotka::uint128
// (sivotka/uint128.hpp: the library's 128-bit number, the same in 64- and
// 32-bit builds, with the arithmetic, comparisons and decimal text a caller
// needs), whose bounds go up to max_stop. A call with integer arguments
// picks the one on std::uint64_t (a standard conversion beats uint128's
// own), which works as it always did; the ones on uint128 are for numbers
// that may pass 2^64 − 1, and give their primes as uint128. A bound above
// the call's limit throws std::out_of_range naming the limit, and so does a
// prime that would lie beyond it (the largest prime below 2^64 is
// 2^64 − 59: the next prime after it throws in the calls on std::uint64_t).
// k outside 2..7 throws
// std::invalid_argument; start > stop gives 0 and empty results; memory that
// cannot be had throws std::bad_alloc, on whichever thread it ran out. There
// is no global state: independent calls and objects can be used side by side
// on threads.
//
// threads, in every call that takes it: 0 takes every processor the process
// may run on (its affinity mask), n > 0 n threads but no more than those
// processors (more would only share them), and a negative count throws
// std::invalid_argument. A run may use fewer where fewer do better (a short
// range), or where fewer fit into the memory or could be started.
//
// Every call and class declared here is marked SIVOTKA_API
// (sivotka/export.h): the library exports what is marked and nothing else.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sivotka/export.h"
#include "sivotka/outputs.hpp"
#include "sivotka/version.h"

namespace sivotka {

// The largest bound of the calls on uint128 and of run(), 10^20
// (5 · 2^64 + 7766279631452241920): no number of a range lies above it.
// Below it the sieving primes reach 10^10, and every gap between primes is
// shorter than 2,000.
inline constexpr uint128 max_stop = uint128::from_parts(5, 7766279631452241920ull);
// The largest bound of the calls on std::uint64_t: every std::uint64_t.
inline constexpr std::uint64_t max_stop_64 = 18446744073709551615ull;

// "sivotka " and the version of the library linked, as the headers it was
// built from spell it; the headers' own are SIVOTKA_VERSION_STRING and the
// macros of sivotka/version.h (they differ when a program finds a later
// shared library of the same major version).
SIVOTKA_API const char* version();

// The processors this process may run on (its affinity mask), at least 1:
// what threads = 0 takes. A program that runs several calls side by side
// shares them out by it.
SIVOTKA_API int processors();

// The stop a whole run is sieved to: the sieve knows odd numbers only above
// 2, and an even stop above 2 is never prime, so it is lowered by one (see the
// counting rules above); a progress display measures by it.
constexpr uint128 odd_stop(const uint128& stop) { return stop > 2 && (stop.low() & 1) == 0 ? stop - 1 : stop; }

// The primes of [start, stop].
SIVOTKA_API std::uint64_t count_primes(std::uint64_t start, std::uint64_t stop, int threads = 0);
// The k-tuplets of [start, stop], by their first member.
SIVOTKA_API std::uint64_t count_tuplets(int k, std::uint64_t start, std::uint64_t stop, int threads = 0);

// Every prime of [start, stop], ascending.
SIVOTKA_API std::vector<std::uint64_t> primes(std::uint64_t start, std::uint64_t stop, int threads = 0);

// Every k-tuplet of [start, stop] as its members, tuplet after tuplet (k
// numbers each), ascending by first member.
SIVOTKA_API std::vector<std::uint64_t> tuplets(int k, std::uint64_t start, std::uint64_t stop, int threads = 0);

// The gaps between consecutive primes p < q that both lie in [start, stop],
// with q − p above threshold: with records, only those larger than every
// earlier gap of the range; otherwise every one.
SIVOTKA_API std::vector<gap> gaps(std::uint64_t start, std::uint64_t stop, std::uint64_t threshold, bool records = true,
                                  int threads = 0);

// The n-th prime from start: for n > 0 above it (n = 1 gives the smallest
// prime above start), for n < 0 below it (n = −1 gives the largest prime
// below start). n = 0 throws std::invalid_argument; a prime that would lie
// above max_stop_64, or below 2, throws std::out_of_range. Far from start it
// places the prime by an estimate, counts up to there on `threads` threads,
// and sieves only what is left on one: about the time of count_primes over
// the same distance.
SIVOTKA_API std::uint64_t nth_prime(std::int64_t n, std::uint64_t start = 0, int threads = 0);

// The first n primes >= start, ascending (none for n = 0); std::out_of_range
// when the n-th of them would lie above max_stop_64.
SIVOTKA_API std::vector<std::uint64_t> primes_n(std::uint64_t n, std::uint64_t start = 0, int threads = 0);

// Every kind's count over [start, stop] from one sieve: index 0 the primes,
// k − 1 the k-tuplets, as count_primes and count_tuplets give them one by one.
SIVOTKA_API std::array<std::uint64_t, kind_count> count_all(std::uint64_t start, std::uint64_t stop, int threads = 0);

// The calls above on uint128, for numbers up to max_stop (see Numbers at
// the top). They take the same time as the calls on std::uint64_t below
// 2^64; their lists hold 16 bytes a number.
SIVOTKA_API std::uint64_t count_primes(const uint128& start, const uint128& stop, int threads = 0);
SIVOTKA_API std::uint64_t count_tuplets(int k, const uint128& start, const uint128& stop, int threads = 0);
SIVOTKA_API std::array<std::uint64_t, kind_count> count_all(const uint128& start, const uint128& stop, int threads = 0);
SIVOTKA_API std::vector<uint128> primes(const uint128& start, const uint128& stop, int threads = 0);
SIVOTKA_API std::vector<uint128> tuplets(int k, const uint128& start, const uint128& stop, int threads = 0);
SIVOTKA_API std::vector<wide_gap> gaps(const uint128& start, const uint128& stop, std::uint64_t threshold,
                                       bool records = true, int threads = 0);
// start has no default here: nth_prime(n) and primes_n(n) are the calls on
// std::uint64_t.
SIVOTKA_API uint128 nth_prime(std::int64_t n, const uint128& start, int threads = 0);
SIVOTKA_API std::vector<uint128> primes_n(std::uint64_t n, const uint128& start, int threads = 0);

// The primes on both sides of a position, one a call. The iterator stands
// at a place among the numbers: at first just below start (or below jump_to's
// number), then on the prime it returned last. next_prime() returns the
// smallest prime above that place, prev_prime() the largest below it, and
// the iterator then stands on it: after next_prime() gave 2, 3, 5,
// prev_prime() gives 3, then 2, then 0.
//
// It sieves ahead block by block on one thread, forward with an engine that
// runs on from stretch to stretch, backward a stretch below at a time, so
// that a call costs a few nanoseconds and its memory stays small (a few MiB,
// backward up to about 20) however far it goes.
//
// Making one allocates nothing and cannot fail: the first call sets the
// sieve up (and may throw std::bad_alloc). next_prime() throws
// std::out_of_range when the next prime would lie above max_stop_64 (past
// the last prime below 2^64); the iterator then stands where it stood.
// prev_prime() returns 0 when no prime lies below (below 2), and the
// iterator then stands before 2: next_prime() returns 2.
//
// An iterator that was moved from throws std::logic_error from next_prime()
// and prev_prime() until it is assigned to or jump_to() gives it a new place.
class SIVOTKA_API iterator {
 public:
  explicit iterator(std::uint64_t start = 0) noexcept;
  ~iterator();
  iterator(iterator&& other) noexcept;
  iterator& operator=(iterator&& other) noexcept;

  std::uint64_t next_prime() { return cursor_ != end_ ? *cursor_++ : next_refill(); }
  std::uint64_t prev_prime() {
    if (cursor_ - begin_ > 1) return *(--cursor_ - 1);
    return prev_refill();
  }
  // The iterator stands just below start: the next next_prime() returns the
  // smallest prime >= start, the next prev_prime() the largest prime < start.
  // Keeps the iterator's memory; the next call sets up a sieve there.
  void jump_to(std::uint64_t start) noexcept;

 private:
  struct state;
  friend struct iterator_internals;
  state& own_state();
  std::uint64_t next_refill();
  std::uint64_t prev_refill();
  std::unique_ptr<state> state_;
  // The buffer of primes: [begin_, end_); the iterator stands on cursor_[-1]
  // when cursor_ > begin_ (next_prime() returns *cursor_).
  const std::uint64_t* begin_ = nullptr;
  const std::uint64_t* cursor_ = nullptr;
  const std::uint64_t* end_ = nullptr;
  std::uint64_t start_;  // until the first call makes the state
  bool moved_from_ = false;
};

// The iterator on uint128: the same as iterator, up to max_stop. Below
// 2^64 it runs an iterator (a call costs what it costs there, and one
// function call more); from 2^64 on, a sieve of its own of the same shape.
// next_prime() throws std::out_of_range when the next prime would lie above
// max_stop, and the iterator then stands where it stood; prev_prime()
// returns 0 below 2. Making one allocates nothing and cannot fail; a
// moved-from one throws std::logic_error until assigned to or jump_to().
class SIVOTKA_API wide_iterator {
 public:
  explicit wide_iterator(const uint128& start = 0) noexcept;
  ~wide_iterator();
  wide_iterator(wide_iterator&& other) noexcept;
  wide_iterator& operator=(wide_iterator&& other) noexcept;

  uint128 next_prime();
  uint128 prev_prime();
  void jump_to(const uint128& start) noexcept;

 private:
  struct state;
  state& own_state();
  std::unique_ptr<state> state_;
  uint128 start_;  // until the first call makes the state
  bool moved_from_ = false;
};

// The sizes the sieve takes (options::segment_bytes, block_bytes): powers of
// two from 1 KiB to 16 MiB.
constexpr bool is_sieve_size(std::uint64_t bytes) {
  return bytes >= (1u << 10) && bytes <= (1u << 24) && (bytes & (bytes - 1)) == 0;
}

// A whole run, as the program makes it: counts, gap search and files.
struct options {
  uint128 start = 1;
  uint128 stop = 1;
  // Bit k − 1 selects the k-tuplets, bit 0 the primes.
  unsigned count = 1;  // kinds to count
  unsigned write = 0;  // kinds to write: "primes.txt", "2-tuplets.txt" .. "7-tuplets.txt"
  bool gaps = false;   // search gaps above gap_threshold, write "gaps.txt"
  std::uint32_t gap_threshold = 0;
  bool every_gap = false;  // keep the threshold: every gap above it, not the records
  // The sieve's sizes: powers of two, 1 KiB .. 16 MiB, block <= segment.
  std::uint32_t segment_bytes = 16384;
  std::uint32_t block_bytes = 16384;
  // The primes 7 .. presieve_limit (7 .. 23) are sieved by a copied pattern.
  std::uint32_t presieve_limit = 13;
  int threads = 1;  // as in the calls on ranges (see above)
  // On several threads the range goes out in chunks of about this many
  // numbers; 0 lets the run choose (by the range, its height and the memory).
  std::uint64_t chunk_numbers = 0;
  // The gap search opens at the first prime of the range instead of at start
  // (as if start were prime, the program's rule above 5): what a part of a
  // longer range needs, whose gap across its lower border is the merge's
  // (see the parts of a range below).
  bool gaps_from_first_prime = false;
  // Where the files go; the directory must exist.
  std::string directory = ".";
  // Polled while the run sets up and between blocks: once true, the run
  // stops with every file holding complete lines of everything found below
  // the point where it stopped (start, when it stopped before sieving).
  const std::atomic<bool>* cancel = nullptr;
  // Called, from the thread that called run, with a position below which the
  // whole range is done; the positions rise, the last one is at least stop
  // (stop itself for a run to max_stop, where no number lies above it).
  void (*progress)(void* state, uint128 position) = nullptr;
  void* progress_state = nullptr;
};

struct result {
  std::uint64_t counts[7] = {};  // by kind: primes, 2-tuplets .. 7-tuplets (the counted ones)
  // Milliseconds of the phases: the pre-sieve pattern, the sieving primes,
  // the sieve (with several threads: the set-up, then the whole sieve).
  double milliseconds[3] = {};
  bool complete = true;                 // false when cancelled
  uint128 stopped_at = 0;               // when cancelled: the first number not covered
  std::vector<file_error> file_errors;  // files that could not be written, in the order they failed
  int threads = 1;                      // the threads the run used
  // The threads the run set out to start, and when the system could not
  // start them all, its reason (an errno; 0 when every one started): the run
  // then went on with those it had, or on the calling thread alone.
  int threads_asked = 1;
  int thread_error = 0;
  // The ends of the gap search, for merging parts of a range (below): the
  // prime that opened it (with gaps_from_first_prime; 0 when the range held
  // none) and the lower end of the next gap when the run ended (start or 5
  // when it met no prime).
  uint128 first_prime = 0;
  uint128 last_prime = 0;
};

// Checks the options (std::invalid_argument, std::out_of_range) and runs.
SIVOTKA_API result run(const options& o);

// Parts of a range. A range may be run in parts, one after the other or on
// different machines, whose results are exactly one run's: the parts' counts
// add up, their files one after the other are the range's files, and their
// gaps merge into the range's gaps (gap_merge).
//
// Where a part may end: every part but the last ends at a number 30m + 9,
// and the next one begins at 30m + 10, a border. 30m + 9 is a multiple of 3,
// so no 6- or 7-tuplet, counted only below a part's stop, begins at it, and
// the part's stop loses none; a tuplet belongs to the part of its first
// member, which sieves its members above its stop too. (A part ending at
// 30m + 7 would lose the 6- and 7-tuplets that begin there.)
//
// How the parts' gaps merge: the first part runs as the whole range would,
// every later one with gaps_from_first_prime; all with the range's threshold
// and its choice of records or every gap. A part's gaps are then those above
// the threshold between its own primes, records within the part, and its
// result tells its first_prime and last_prime. In range order the merge
// keeps a running threshold, the range's at first: for every later part that
// holds a prime, the gap across its lower border (from the last prime before
// it to its first_prime), then the part's own gaps, each kept when it lies
// above the running threshold, which with records rises to every gap kept.
// A record of the range is a record within its part, so none is lost. A part
// that holds no prime (first_prime 0) changes nothing. For a list of gaps
// between primes of the range (the gaps call) the first part opens at its
// first prime too.

// The numbers of ranges are uint128 here: a part may lie above 2^64.
// n mod 30 from the words: 2^64 is 16 modulo 30.
constexpr std::uint32_t residue_30(const uint128& n) {
  return static_cast<std::uint32_t>((n.high() % 30 * 16 + n.low() % 30) % 30);
}
constexpr bool is_part_border(const uint128& n) { return residue_30(n) == 10; }
// The last border at or below max_stop.
inline constexpr uint128 last_part_border = max_stop - (residue_30(max_stop) + 20) % 30;
// The first border >= n, for n <= last_part_border (above it none is left).
constexpr uint128 part_border_at_or_above(const uint128& n) { return n + (40 - residue_30(n)) % 30; }
// The last border <= n, for n >= 10.
constexpr uint128 part_border_at_or_below(const uint128& n) { return n - (residue_30(n) + 20) % 30; }
// Whether a part may end at n, followed by another part (never at max_stop).
constexpr bool part_may_end_at(const uint128& n) { return n != max_stop && is_part_border(n + 1); }
static_assert(is_part_border(last_part_border) && part_border_at_or_above(last_part_border) == last_part_border &&
              part_border_at_or_below(max_stop) == last_part_border && !part_may_end_at(max_stop));

// The merge of the parts' gaps, as set out above. For each part in order:
// open_part when it opened its search at its first prime (not for the first
// part of a run as a whole), take for each of its gaps, close_part; nothing
// for a part without a prime.
class gap_merge {
 public:
  gap_merge(std::uint64_t threshold, bool records) : threshold_(threshold), records_(records) {}
  // The gap across the part's lower border into across; whether it is kept
  // (never for the first part that holds a prime: no prime lies before it).
  bool open_part(const uint128& first_prime, wide_gap& across) {
    if (!has_last_) return false;
    across = wide_gap{last_, static_cast<std::uint64_t>(first_prime - last_)};
    return take(across);
  }
  // Whether one of the part's gaps is kept; with records the threshold rises to it.
  bool take(const wide_gap& g) {
    if (g.length <= threshold_) return false;
    if (records_) threshold_ = g.length;
    return true;
  }
  // The part's last_prime: the lower end of the gap across the next border.
  void close_part(const uint128& last_prime) {
    last_ = last_prime;
    has_last_ = true;
  }
  std::uint64_t threshold() const { return threshold_; }
  // Whether a part has closed: last_prime() is then the lower end of the next gap.
  bool has_last() const { return has_last_; }
  uint128 last_prime() const { return last_; }

 private:
  std::uint64_t threshold_;
  bool records_;
  uint128 last_ = 0;
  bool has_last_ = false;
};

}  // namespace sivotka
