#include "library/strategy.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/engine_sizes.hpp"
#include "engine/prime_count_bounds.hpp"
#include "library/machine.hpp"
#include "library/prime_group_run.hpp"
#include "library/shared_sieving_primes.hpp"

namespace sivotka {

namespace {

// The cost model. Its figures come from runs on one thread of the
// benchmark machine (bench/NOTES.md); what matters for the choice is how
// they compare, which changes little from machine to machine.

// Nanoseconds per number for one engine near x, counting the primes: at
// 10^9, 10^11, .. 10^17 and 2^63, in between by the logarithm; above 2^63
// on by the slope of the last two (0.042 a decade), up to 10^20. The large
// primes' buckets miss the cache more often the higher the range.
double sieve_nanoseconds(double x) {
  static constexpr double decades[] = {9, 11, 13, 15, 17, 18.965};
  static constexpr double nanoseconds[] = {0.096, 0.138, 0.204, 0.342, 0.499, 0.582};
  const double d = std::log10(std::max(x, 10.0));
  if (d <= decades[0]) return nanoseconds[0];
  for (int i = 1; i < 6; ++i)
    if (d <= decades[i])
      return nanoseconds[i - 1] +
             (nanoseconds[i] - nanoseconds[i - 1]) * (d - decades[i - 1]) / (decades[i] - decades[i - 1]);
  return nanoseconds[5] + (nanoseconds[5] - nanoseconds[4]) * (d - decades[5]) / (decades[5] - decades[4]);
}

// An engine's set-up below x from sieving primes found before: filing each
// large prime at its first multiple, some 12 ns each.
double engine_setup_nanoseconds(double x) { return 12 * prime_count_upper(std::sqrt(x)); }
// The filing reads and writes memory all over, and the set-ups of many
// threads at once share its bandwidth: each takes about this much longer
// for every other thread that files at the same time.
constexpr double setup_sharing = 0.15;
double concurrent_setups(double threads) { return 1 + setup_sharing * (threads - 1); }

// Finding the sieving primes up to √x: about 0.1 ns per number on one
// engine of its own; the parts of the shared ones on many threads at once
// take about five times that in all, sharing the memory's bandwidth.
double own_primes_nanoseconds(double x) { return 0.1 * std::sqrt(x); }
double shared_primes_nanoseconds(double x) { return 0.5 * std::sqrt(x); }

// The groups' extra work per number sieved, against one engine's: the
// crossing of a share of the primes over whole windows, a part of it; and
// every group's window set to ones and ANDed into the output, some 0.03 ns
// per number and group, which no number of groups makes shorter.
constexpr double group_overhead = 0.12;
constexpr double group_window_nanoseconds = 0.03;
// What starting a thread costs besides its work, its buffers' memory
// touched first among it: a group's 5 MiB, a chunk's engine a few hundred
// KiB.
constexpr double group_start_nanoseconds = 1.5e6;
constexpr double chunk_thread_start_nanoseconds = 0.5e6;

// The densities of the kinds near x, by the Hardy–Littlewood constants of
// the counted patterns (summed over the patterns of a kind): occurrences per
// number are constant / (ln x)^(k + 1) for kind k.
constexpr double pattern_constants[kind_count] = {1, 1.3203, 5.7165, 4.1511, 20.263, 17.2986, 56.1377};
double kind_density(int kind, double ln) { return pattern_constants[kind] / std::pow(ln, kind + 1); }

// What the job makes of each number, in nanoseconds: `made` on the thread
// that takes the blocks, `merged` on the calling thread of a run in chunks
// (writing the chunks' text, copying their lists). Text takes about a
// nanosecond a byte to make and a third of that to write; a list about
// 3 ns an element to make (the memory touched first included) and 2 ns to
// copy.
struct OutputWork {
  double made = 0;
  double merged = 0;
};

// A line of kind k: its k + 1 members of `digits` digits, ", " between them,
// and the line's end.
double line_bytes(int kind, double digits) { return (kind + 1) * digits + 2 * kind + 1; }

double every_gap_density(const options& o, double ln) {
  return std::exp(-static_cast<double>(o.gap_threshold) / ln) / ln;
}

OutputWork output_work(const RunJob& job, double x) {
  const options& o = *job.o;
  const double ln = std::log(std::max(x, 10.0));
  const double digits = std::floor(std::log10(std::max(x, 10.0))) + 1;
  OutputWork w;
  if (job.numbers != nullptr) {
    const double elements = kind_density(job.list_kind, ln) * (job.list_kind + 1);
    w.made = 3 * elements;
    w.merged = 2 * elements;
    return w;
  }
  w.made = 0.01 * __builtin_popcount(o.count);
  if (o.gaps) {
    w.made += 0.03;
    if (o.every_gap) {
      const double gaps = every_gap_density(o, ln);
      if (job.gap_list != nullptr) {
        w.made += 3 * gaps;
        w.merged += 2 * gaps;
      } else {
        w.made += gaps * (digits + 6);
        w.merged += gaps * (digits + 6) * 0.3;
      }
    }
  }
  for (int kind = 0; kind < kind_count; ++kind) {
    if (!(o.write & (1u << kind))) continue;
    const double bytes = kind_density(kind, ln) * line_bytes(kind, digits);
    w.made += bytes;
    w.merged += bytes * 0.3;
  }
  return w;
}

// The bytes a chunk of `length` numbers below stop holds until the merge
// takes it: its text, its list of numbers or of every gap.
std::uint64_t held_bytes(const RunJob& job, const uint128& stop, std::uint64_t length) {
  const options& o = *job.o;
  const double x = std::max(to_double(stop), 10.0);
  const double ln = std::log(x);
  const double digits = std::floor(std::log10(x)) + 1;
  double per_number = 0;
  if (job.numbers != nullptr) {
    per_number = 8 * kind_density(job.list_kind, ln) * (job.list_kind + 1);
  } else {
    if (o.gaps && o.every_gap) per_number += every_gap_density(o, ln) * (job.gap_list != nullptr ? 16 : digits + 6);
    for (int kind = 0; kind < kind_count; ++kind)
      if (o.write & (1u << kind)) per_number += kind_density(kind, ln) * line_bytes(kind, digits);
  }
  // Half as much again: the densities hold for the range's end, the lower
  // numbers have more.
  return static_cast<std::uint64_t>(1.5 * per_number * static_cast<double>(length));
}

bool holds_output(const RunJob& job) {
  const options& o = *job.o;
  return job.numbers != nullptr || o.write != 0 || (o.gaps && o.every_gap);
}

// The memory one engine takes on a chunk of `length` numbers below stop: its
// window and the slack after it, its list, and a bucket entry (8 bytes) for
// every large prime with a multiple in the chunk: all primes up to the
// length, and of the larger ones up to √stop the share length / p, which
// sums to length · ln(ln √stop / ln length). The peak is less than that
// count (the first windows drop entries while the last primes are still
// being filed): 0.45 of it leaves some room.
// The stop as the engine sizes take it (their sizes no longer change above 2^64).
std::uint64_t sizes_stop(const uint128& stop) { return stop.fits_uint64() ? stop.low() : max_stop_64; }

std::uint64_t engine_memory(const uint128& stop, std::uint64_t length, const options& o) {
  const double root = std::sqrt(to_double(stop));
  const double l = static_cast<double>(length);
  double entries = prime_count_upper(std::min(l, root));
  if (l < root && l > 3) entries += l * std::log(std::log(root) / std::log(l));
  const double window = window_bytes(o.segment_bytes, sizes_stop(stop)) + window_slack;
  return static_cast<std::uint64_t>(8 * entries * 0.45 + window + 8 * prime_count_upper(root / 64) + (4 << 20));
}

// The most memory one engine takes over a whole range of `numbers` numbers
// below stop, all of its rings filled at the set-up: a bucket entry
// (8 bytes) for every large prime p <= √stop with a multiple in the range
// that the wheel keeps. Of p's multiples in a range of L numbers (L / p of
// them) 8 in 30 are prime to 30, so p has one with probability about
// min(1, 8L / 30p): every prime up to 8L/30, and of the larger ones the sum
// of 8L / 30p, which by Mertens is (8L/30) · ln(ln √stop / ln(8L/30)).
// The peak is below that count (the first windows drop entries before the
// last primes are filed): 0.8 of it, as measured at the top below 2^64
// (bench/NOTES.md).
double one_engine_memory(const uint128& stop, double numbers, const options& o) {
  const double root = std::sqrt(to_double(stop));
  const double reach = 8 * numbers / 30;
  double entries = prime_count_upper(std::min(reach, root));
  if (reach < root && reach > 3) entries += reach * std::log(std::log(root) / std::log(reach));
  const double window = window_bytes(o.segment_bytes, sizes_stop(stop)) + window_slack;
  return 0.8 * 8 * entries + window + 8 * prime_count_upper(root / 64) + (4 << 20);
}

// A chunk's engine is kept under this, where its chunk may be shortened for
// it: the chunks' buckets then stay small.
constexpr std::uint64_t engine_memory_goal = std::uint64_t{160} << 20;
// The output a chunk holds waits in memory until the chunks before it are
// merged: a chunk holds about this much at most, where it can.
constexpr std::uint64_t held_per_chunk = std::uint64_t{8} << 20;
// A chunk takes about this long on its thread, where its set-up allows:
// a cancelled run keeps what lies below the first chunk it did not finish,
// so what the threads did above it is at most about this much work each.
constexpr double chunk_seconds = 1.0;
// No chunk is shorter than this, but for the last one and a length given.
constexpr std::uint64_t shortest_chunk = std::uint64_t{1} << 24;
// Ranges shorter than this go to one engine unless the caller chose the
// chunks: their threads would cost more than they save.
constexpr std::uint64_t shortest_threaded_range = std::uint64_t{1} << 25;
// A threaded strategy must be estimated faster than one engine by this much:
// the estimates of short runs, and of runs on a busy machine, are rough.
constexpr double threaded_margin = 0.75;

struct Range {
  uint128 start;
  uint128 stop;
  // The numbers of the range, for the chunks' lengths: ranges longer than
  // 2^64 − 1 (up to 10^20) count as that long, which is still some hundred
  // times any chunk's length.
  std::uint64_t length;
  double numbers;  // the numbers, for the estimates
  double x;        // the stop, the height that sets the costs
};

Range range_of(const RunJob& job) {
  const uint128 stop = stop_of(job);
  const uint128 start = job.o->start;
  const uint128 numbers = stop - start + 1;
  return Range{start, stop, numbers.fits_uint64() ? numbers.low() : max_stop_64, to_double(numbers),
               std::max(to_double(stop), 10.0)};
}

double one_engine_seconds(const RunJob& job, const Range& r) {
  const OutputWork w = output_work(job, r.x);
  return 1e-9 *
         (own_primes_nanoseconds(r.x) + engine_setup_nanoseconds(r.x) + r.numbers * (sieve_nanoseconds(r.x) + w.made));
}

double chunks_seconds(const RunJob& job, const Range& r, const StrategyChoice& c) {
  const OutputWork w = output_work(job, r.x);
  const double threads = c.threads;
  const double length = r.numbers;
  // The rounds of a ramp hold a round of longest chunks but a sixteenth.
  const double longest = static_cast<double>(c.chunks.longest);
  const double round = static_cast<double>(c.chunks.round);
  const double ramp = static_cast<double>(ramp_rounds);
  const double held = 1 - 1 / std::exp2(ramp);
  const double chunks = c.chunks.ramp
                            ? ramp * round + std::max(0.0, std::ceil((length - held * round * longest) / longest))
                            : std::max(threads, std::ceil(length / longest));
  const double shared = needs_shared_primes(r.stop) ? shared_primes_nanoseconds(r.x) / threads : 0;
  const double sieving = (chunks * engine_setup_nanoseconds(r.x) * concurrent_setups(threads) +
                          length * (sieve_nanoseconds(r.x) + w.made)) /
                         threads;
  return 1e-9 * (shared + threads * chunk_thread_start_nanoseconds + std::max(sieving, length * w.merged));
}

double prime_groups_seconds(const RunJob& job, const Range& r, int groups) {
  const OutputWork w = output_work(job, r.x);
  const double g = groups;
  const double length = r.numbers;
  const double setup = (shared_primes_nanoseconds(r.x) + engine_setup_nanoseconds(r.x) * concurrent_setups(g)) / g +
                       g * group_start_nanoseconds;
  const double sieving = length * (sieve_nanoseconds(r.x) * (1 + group_overhead) / g + group_window_nanoseconds);
  return 1e-9 * (setup + std::max(sieving, length * w.made));
}

bool groups_may_run(const RunJob& job, const Range& r) {
  return job.o->chunk_numbers == 0 && r.start >= prime_groups_lowest_start;
}

bool chunks_may_run(const RunJob& job, const Range& r) {
  return job.o->chunk_numbers != 0 || r.length >= shortest_threaded_range;
}

}  // namespace

std::uint64_t shared_primes_bytes(const uint128& stop) {
  return static_cast<std::uint64_t>(std::sqrt(to_double(stop)) / 30) + 64;
}

StrategyChoice chunks_for(const RunJob& job, int threads) {
  const options& o = *job.o;
  const Range r = range_of(job);
  const auto t = static_cast<std::uint64_t>(std::max(threads, 1));
  // Several chunks per thread, so that a slow thread does not hold the run.
  // High up an engine's set-up costs as much as sieving some 6 π(√stop)
  // numbers, so a chunk is at least 8 π(√stop) long, where it can be; and
  // an engine's memory grows with its chunk, so chunks are halved, down to
  // that length, until an engine needs at most engine_memory_goal.
  const auto setup_length = static_cast<std::uint64_t>(8 * prime_count_upper(std::sqrt(r.x)));
  const std::uint64_t floor = std::max(setup_length, shortest_chunk);
  std::uint64_t chunk = std::max(r.length / (4 * t) + 1, shortest_chunk);
  chunk = std::max(chunk, std::min(setup_length, r.length / t + 1));
  while (chunk / 2 >= floor && engine_memory(r.stop, chunk, o) > engine_memory_goal) chunk /= 2;
  // By time: about chunk_seconds of work, but not below the set-up's length.
  const double nanoseconds = sieve_nanoseconds(r.x) + output_work(job, r.x).made;
  const auto by_time = static_cast<std::uint64_t>(chunk_seconds * 1e9 / nanoseconds);
  if (chunk > by_time) chunk = std::max(by_time, floor);
  // What a chunk holds waits for the merge: at most held_per_chunk, where it can.
  const std::uint64_t held = held_bytes(job, r.stop, chunk);
  if (held > held_per_chunk) chunk = std::max(shortest_chunk, chunk / (held / held_per_chunk + 1));
  if (o.chunk_numbers != 0) chunk = std::max<std::uint64_t>(o.chunk_numbers, 30);

  StrategyChoice c;
  c.strategy = Strategy::chunks;
  const std::uint64_t chunks = r.length / chunk + 1;
  std::uint64_t workers = std::min(t, chunks);
  // As many threads as the memory budget has room for.
  const std::uint64_t budget = memory_budget() - std::min(memory_budget(), shared_primes_bytes(r.stop));
  const std::uint64_t per_engine = engine_memory(r.stop, chunk, o) + 2 * held_bytes(job, r.stop, chunk);
  workers = std::min(workers, std::max<std::uint64_t>(1, budget / per_engine));
  c.threads = static_cast<int>(workers);
  // A chunk is at most `chunk` long and, from about half the range on,
  // shrinks with the rest down to an eighth of it (its set-up still paid);
  // a given chunk length keeps every chunk that long.
  c.chunks.longest = chunk;
  c.chunks.tail = o.chunk_numbers != 0 ? chunk : std::max(chunk / 8, std::min(chunk, shortest_chunk));
  c.chunks.round = t;
  // A run that writes files has its text written by the calling thread, in
  // order, from the end of the first chunk on; the threads make text faster
  // than it is written, so only the start waits: the first rounds are
  // shorter, so that the writing begins soon and the files get their first
  // lines within a fraction of a second. Not where an engine's set-up is a
  // tenth of the work of the first round's chunks: there the ramp's rounds
  // of set-ups would cost more than the wait.
  const double first_chunk_nanoseconds = static_cast<double>(chunk >> ramp_rounds) * nanoseconds;
  c.chunks.ramp = o.chunk_numbers == 0 && holds_output(job) && job.numbers == nullptr &&
                  engine_setup_nanoseconds(r.x) < 0.1 * first_chunk_nanoseconds;
  // A chunk's output waits until the chunks before it are merged, so chunks
  // that hold output run at most two more than the threads ahead of the
  // merge. Others hold a few hundred bytes each, and a thread that finished
  // the short chunks of the tail must not wait for a long one still
  // running: then each other thread may do eight of the shortest meanwhile.
  c.chunks_ahead = static_cast<std::size_t>(holds_output(job) ? workers + 2 : 16 * workers);
  return c;
}

StrategyChoice sweep_for(const RunJob& job, int threads) {
  const Range r = range_of(job);
  StrategyChoice c = chunks_for(job, threads);
  const std::uint64_t budget = memory_budget() - std::min(memory_budget(), shared_primes_bytes(r.stop));
  // The longest parts whose engines fit the budget, a share of it each: the
  // fewer the parts, the fewer the fillings of the rings.
  const double share = 0.8 * static_cast<double>(budget) / std::max(c.threads, 1);
  std::uint64_t part = r.length;
  while (part > shortest_chunk && one_engine_memory(r.stop, static_cast<double>(part), *job.o) > share) part /= 2;
  c.chunks.longest = part;
  c.chunks.tail = part;
  c.chunks.ramp = false;
  return c;
}

std::uint64_t prime_groups_memory(const uint128& stop, int groups) {
  // Shared by the groups: the sieving primes, a bucket entry (8 bytes) for
  // each large prime, whichever group's ring holds it, the output windows
  // (the first is the lead's, up to the widest window) and the pre-sieve.
  const std::uint64_t fixed = shared_primes_bytes(stop) +
                              static_cast<std::uint64_t>(8 * prime_count_upper(std::sqrt(to_double(stop)))) +
                              std::uint64_t{output_windows + 1} * wide_window_size + (std::uint64_t{4} << 20);
  // Each group's: its buffers and slack, and its medium primes, its ring's
  // slots and their partly filled buckets: 2 MiB more leaves some room.
  const std::uint64_t per_group = std::uint64_t{group_buffers + 1} * group_window_size + (std::uint64_t{2} << 20);
  return fixed + static_cast<std::uint64_t>(std::max(groups, 0)) * per_group;
}

StrategyChoice prime_groups_for(const RunJob& job, int threads) {
  const uint128 stop = stop_of(job);
  const std::uint64_t budget = memory_budget();
  const std::uint64_t fixed = prime_groups_memory(stop, 0);
  const std::uint64_t per_group = prime_groups_memory(stop, 1) - fixed;
  const std::uint64_t fit = budget > fixed ? (budget - fixed) / per_group : 0;
  StrategyChoice c;
  c.strategy = Strategy::prime_groups;
  c.threads = static_cast<int>(
      std::max<std::uint64_t>(1, std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(threads, 1)), fit)));
  return c;
}

StrategyEstimates estimate_strategies(const RunJob& job) {
  StrategyEstimates e;
  if (empty_range(job)) return e;
  const Range r = range_of(job);
  e.one_engine = one_engine_seconds(job, r);
  if (job.threads < 2) return e;
  if (chunks_may_run(job, r)) {
    const StrategyChoice c = chunks_for(job, job.threads);
    if (c.threads >= 2) e.chunks = chunks_seconds(job, r, c);
  }
  if (groups_may_run(job, r)) {
    const StrategyChoice g = prime_groups_for(job, job.threads);
    if (g.threads >= 2) e.prime_groups = prime_groups_seconds(job, r, g.threads);
  }
  return e;
}

StrategyChoice choose_strategy(const RunJob& job) {
  StrategyChoice one;
  if (empty_range(job)) return one;
  const Range r = range_of(job);
  // Where one engine's rings for the whole range would not fit the memory
  // budget, the range is swept in parts instead of by one engine.
  const bool one_fits =
      job.o->chunk_numbers != 0 || one_engine_memory(r.stop, r.numbers, *job.o) <= static_cast<double>(memory_budget());
  if (!one_fits) one = sweep_for(job, 1);
  if (job.threads < 2) return one;
  // Chunks the caller chose are run as chosen, where the range has two.
  if (job.o->chunk_numbers != 0) {
    const StrategyChoice c = chunks_for(job, job.threads);
    const ChunkDealer dealer(r.start, r.stop, c.chunks, 1);
    return c.threads >= 2 && dealer.last_of(r.start, 0) < r.stop ? c : one;
  }
  if (!one_fits) {
    // Chunks or groups that fit, else the sweep on the threads.
    const StrategyChoice g = prime_groups_for(job, job.threads);
    if (groups_may_run(job, r) && g.threads >= 2) return g;
    return sweep_for(job, job.threads);
  }
  const StrategyEstimates e = estimate_strategies(job);
  double best = e.one_engine * threaded_margin;
  StrategyChoice choice = one;
  if (e.chunks > 0 && e.chunks < best) {
    best = e.chunks;
    choice = chunks_for(job, job.threads);
  }
  if (e.prime_groups > 0 && e.prime_groups < best) choice = prime_groups_for(job, job.threads);
  return choice;
}

}  // namespace sivotka
