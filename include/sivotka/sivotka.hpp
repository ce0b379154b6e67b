// sivotka: primes, prime k-tuplets and prime gaps up to 2^63 − 1, from a
// segmented sieve of Eratosthenes on a modulo-30 wheel.
//
// Counting rules (the program's): a prime counts when it lies in
// [start, stop]; a k-tuplet (k = 2..7, the admissible constellations of
// minimal width: 2 twins p, p+2; 3 p, p+2, p+6 and p, p+4, p+6; 4 p, p+2,
// p+6, p+8; 5 p, p+2, p+6, p+8, p+12 and p, p+4, p+6, p+10, p+12; 6 p, p+4,
// p+6, p+10, p+12, p+16; 7 p, p+2, p+6, p+8, p+12, p+18, p+20) counts by
// its first member: in [start, stop] for k = 2..5, in [start, stop) for
// k = 6 and 7.
//
// Every bound may be up to max_stop = 2^63 − 1; a larger bound, or a next
// prime beyond it, throws std::out_of_range; k outside 2..7 throws
// std::invalid_argument; start > stop gives 0 and empty results; memory that
// cannot be had throws std::bad_alloc. There is no global state: independent
// calls and objects can be used side by side on threads.
//
// threads: 0 takes every processor the process may run on, n > 0 n threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sivotka {

inline constexpr std::uint64_t max_stop = 9223372036854775807ull;

// "sivotka 1.1.0"
const char* version();

// The stop a range is sieved to: the sieve knows odd numbers only above 2,
// and an even stop above 2 is never prime, so it is lowered by one. Counts
// and lists are the same either way; a progress display measures by it.
constexpr std::uint64_t odd_stop(std::uint64_t stop) { return stop > 2 && stop % 2 == 0 ? stop - 1 : stop; }

// The primes of [start, stop].
std::uint64_t count_primes(std::uint64_t start, std::uint64_t stop, int threads = 0);
// The k-tuplets of [start, stop], by their first member.
std::uint64_t count_tuplets(int k, std::uint64_t start, std::uint64_t stop, int threads = 0);

// Every prime of [start, stop], ascending.
std::vector<std::uint64_t> primes(std::uint64_t start, std::uint64_t stop, int threads = 0);

// Every k-tuplet of [start, stop] as its members, tuplet after tuplet (k
// numbers each), ascending by first member.
std::vector<std::uint64_t> tuplets(int k, std::uint64_t start, std::uint64_t stop, int threads = 0);

// The gaps between consecutive primes p < q that both lie in [start, stop],
// with q − p above threshold: with records, only those larger than every
// earlier gap of the range; otherwise every one.
struct gap {
  std::uint64_t prime;   // p
  std::uint64_t length;  // q − p
  friend bool operator==(const gap&, const gap&) = default;
};
std::vector<gap> gaps(std::uint64_t start, std::uint64_t stop, std::uint64_t threshold, bool records = true,
                      int threads = 0);

// The primes from start on, one a call: the first call returns the smallest
// prime >= start. It sieves ahead block by block, on one thread, so that a
// call costs a few nanoseconds and memory stays small however far it goes.
class iterator {
 public:
  explicit iterator(std::uint64_t start = 0);
  ~iterator();
  iterator(iterator&&) noexcept;
  iterator& operator=(iterator&&) noexcept;

  std::uint64_t next_prime() { return cursor_ != end_ ? *cursor_++ : refill(); }

 private:
  struct state;
  std::uint64_t refill();
  std::unique_ptr<state> state_;
  const std::uint64_t* cursor_ = nullptr;
  const std::uint64_t* end_ = nullptr;
};

// A whole run, as the program makes it: counts, gap search and files.
struct options {
  std::uint64_t start = 1;
  std::uint64_t stop = 1;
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
  int threads = 1;
  // On several threads the range goes out in chunks of about this many
  // numbers; 0 lets the run choose (by the range, its height and the memory).
  std::uint64_t chunk_numbers = 0;
  // The gap search opens at the first prime of the range instead of at start
  // (as if start were prime, the program's rule above 5): what a part of a
  // longer range needs, whose gap across its lower border is the merge's.
  bool gaps_from_first_prime = false;
  // Where the files go; the directory must exist.
  std::string directory = ".";
  // Polled between blocks: once true, the run stops with every file holding
  // complete lines of everything found below the point where it stopped.
  const std::atomic<bool>* cancel = nullptr;
  // Called, from the thread that called run, with a position below which the
  // whole range is done; the positions rise, the last one is at least stop.
  void (*progress)(void* state, std::uint64_t position) = nullptr;
  void* progress_state = nullptr;
};

struct file_error {
  std::string file;  // the file's name ("primes.txt")
  int error;         // errno
};

struct result {
  std::uint64_t counts[7] = {};  // by kind: primes, 2-tuplets .. 7-tuplets (the counted ones)
  // Milliseconds of the phases: the pre-sieve pattern, the sieving primes,
  // the sieve (with several threads: the set-up, then the whole sieve).
  double milliseconds[3] = {};
  bool complete = true;                 // false when cancelled
  std::uint64_t stopped_at = 0;         // when cancelled: the first number not covered
  std::vector<file_error> file_errors;  // files that could not be written, in the order they failed
  int threads = 1;                      // the threads the run used
  // The ends of the gap search, for merging parts of a range: the prime that
  // opened it (with gaps_from_first_prime; 0 when the range held none) and the
  // lower end of the next gap when the run ended (start or 5 when it met no prime).
  std::uint64_t first_prime = 0;
  std::uint64_t last_prime = 0;
};

// Checks the options (std::invalid_argument, std::out_of_range) and runs.
result run(const options& o);

}  // namespace sivotka
