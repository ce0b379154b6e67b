// Runs on several threads: the range in chunks, each sieved by an engine of
// its own on whichever thread takes it next, the chunks' results merged in
// range order by the calling thread.
//
// Chunks add up with no change to the engine: every chunk but the last ends
// at a number 30m + 9, a multiple of 3, so no 6- or 7-tuplet can begin at a
// chunk's end (where those kinds count only below the end), and a tuplet
// belongs to the chunk of its first member, whose byte holds all of it. The
// gap search of a chunk after the first opens at its first prime; the merge
// puts in the gap across each border and keeps, with the running threshold,
// the records of the whole range: a record of the range is a record of its
// chunk, measured from the threshold the run began with.
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#if defined(__linux__)
#include <sched.h>
#endif

#include <optional>

#include "engine/engine.hpp"
#include "engine/presieve.hpp"
#include "engine/range_bounds.hpp"
#include "engine/shared_primes.hpp"
#include "library/run_support.hpp"
#include "results/gaps.hpp"
#include "results/prime_list.hpp"
#include "results/range_results.hpp"

namespace sivotka {

double prime_count_estimate(double x) { return x < 3 ? 1 : x / (std::log(x) - 1.1); }

int available_processors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

void check_threads(int threads) {
  if (threads < 0) throw std::invalid_argument("sivotka: threads is 0 (all processors) or more");
}

int thread_count(int threads) {
  check_threads(threads);
  const int processors = available_processors();
  return threads == 0 || threads > processors ? processors : threads;
}

std::uint64_t memory_budget() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  std::uint64_t budget = pages <= 0 || page <= 0
                             ? std::uint64_t{1} << 31
                             : static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page) / 2;
  if (sizeof(void*) == 4) budget = std::min<std::uint64_t>(budget, std::uint64_t{1} << 31);
  return budget;
}

std::uint64_t shared_primes_bytes(std::uint64_t stop) {
  return static_cast<std::uint64_t>(std::sqrt(static_cast<double>(stop)) / 30) + 64;
}

namespace {

// The memory one engine takes on a chunk of `length` numbers below stop: its
// window and the slack after it, its list, and a bucket entry (8 bytes) for
// every large prime with a multiple in the chunk: all primes up to the
// length, and of the larger ones up to √stop the share length / p, which
// sums to length · ln(ln √stop / ln length). Measured at 10^18 the peak is
// about 0.4 of that count (the first windows drop entries while the last
// primes are still being filed).
std::uint64_t engine_memory(std::uint64_t stop, std::uint64_t length, const options& o) {
  const double root = std::sqrt(static_cast<double>(stop));
  const double l = static_cast<double>(length);
  double entries = prime_count_estimate(std::min(l, root));
  if (l < root && l > 3) entries += l * std::log(std::log(root) / std::log(l));
  const double window = window_bytes(o.segment_bytes, stop) + window_slack;
  return static_cast<std::uint64_t>(8 * entries * 0.45 + window + 8 * prime_count_estimate(root / 64) + (4 << 20));
}

// Text a chunk of `length` numbers below stop makes for its files: about one
// line of (digits + 1) bytes per prime, as many for the gaps with -c, fewer for
// every tuplet kind; all written kinds together.
std::uint64_t text_estimate(std::uint64_t stop, std::uint64_t length, const options& o) {
  unsigned kinds = static_cast<unsigned>(__builtin_popcount(o.write)) + (o.gaps && o.every_gap ? 1u : 0u);
  if (kinds == 0) return 0;
  const double digits = std::floor(std::log10(static_cast<double>(std::max<std::uint64_t>(stop, 10)))) + 2;
  return static_cast<std::uint64_t>(static_cast<double>(length) /
                                    std::log(static_cast<double>(std::max<std::uint64_t>(stop, 3))) * digits * kinds *
                                    1.5);
}

// The chunks are made one at a time, as the threads take them: a long
// range high up has billions of them (chunks of some 5·10^8 numbers, which
// keep an engine's buckets small, over [1, 10^18]), far too many to list.
struct Plan {
  std::uint64_t start = 0;
  std::uint64_t stop = 0;
  std::uint64_t asked = 1;       // the threads asked for: a round of chunks is one per thread
  std::uint64_t chunk = 0;       // the longest chunk
  std::uint64_t tail_chunk = 0;  // the shortest, but for the last one
  bool ramp = false;             // the first rounds are shorter
  int threads = 1;               // the threads that run
};

// The chunks' lengths. Several per thread, so that a slow thread does not
// hold the run. High up an engine's set-up (filing every large prime, about
// π(√stop) of them, some 6 ns each, against about 1 ns per number sieved at
// 10^18) costs as much as sieving some 6 π(√stop) numbers, so a chunk is at
// least 8 π(√stop) long, where it can be; and an engine's memory grows with its
// chunk (a bucket entry for every large prime with a multiple in it), so
// chunks are halved, down to that length, until an engine needs at most
// engine_memory_goal. Then as many threads as fit into the memory budget.
constexpr std::uint64_t engine_memory_goal = std::uint64_t{160} << 20;

Plan plan_chunks(std::uint64_t start, std::uint64_t stop, int threads, const options& o) {
  Plan plan;
  const std::uint64_t length = stop - start + 1;
  const auto t = static_cast<std::uint64_t>(threads);
  const double root = std::sqrt(static_cast<double>(stop));
  const auto setup_length = static_cast<std::uint64_t>(8 * prime_count_estimate(root));
  constexpr std::uint64_t shortest = std::uint64_t{1} << 24;
  std::uint64_t chunk = std::max(length / (4 * t) + 1, shortest);
  chunk = std::max(chunk, std::min(setup_length, length / t + 1));
  while (chunk / 2 >= std::max(setup_length, shortest) && engine_memory(stop, chunk, o) > engine_memory_goal)
    chunk /= 2;
  // The text of a chunk waits in memory until the chunks before it are written.
  constexpr std::uint64_t text_per_chunk = std::uint64_t{8} << 20;
  const std::uint64_t text = text_estimate(stop, chunk, o);
  if (text > text_per_chunk) chunk = std::max(shortest, chunk / (text / text_per_chunk + 1));
  if (o.chunk_numbers != 0) chunk = std::max<std::uint64_t>(o.chunk_numbers, 30);
  const std::uint64_t chunks = length / chunk + 1;
  plan.threads = static_cast<int>(std::min<std::uint64_t>(t, chunks));
  const std::uint64_t budget = memory_budget() - shared_primes_bytes(stop);
  const std::uint64_t per_engine = engine_memory(stop, chunk, o) + 2 * text_estimate(stop, chunk, o);
  const std::uint64_t fit = std::max<std::uint64_t>(1, budget / per_engine);
  if (static_cast<std::uint64_t>(plan.threads) > fit) plan.threads = static_cast<int>(fit);
  // The chunks shrink towards the range's end: the last ones are taken
  // while other threads are busy with theirs, and a thread that takes the
  // last long chunk holds the run for its length (measured on π(10^11), 15
  // threads: a quarter of the threads' share per chunk took 8 % longer
  // than a sixteenth). A chunk is at most `chunk` long and at least an
  // eighth of it, so that the tail's chunks still pay their set-up, and at
  // most what is left divided by twice the threads: from about half the
  // range on, the chunks shrink with the rest, and every thread gets some
  // of the last ones. A given chunk length keeps every chunk that long.
  const std::uint64_t tail_chunk = o.chunk_numbers != 0 ? chunk : std::max(chunk / 8, std::min(chunk, shortest));
  // A run that writes files has its text written by one thread, in order, from
  // the end of the first chunk on; the threads make text faster than it is
  // written, so only the start waits. The first round of chunks (one per
  // thread) is an eighth as long, the next ones a quarter and a half: the
  // writing begins once an eighth of a chunk is done, and each round is done
  // before the writing reaches it.
  const bool ramp = o.chunk_numbers == 0 && makes_text(o);
  plan.start = start;
  plan.stop = stop;
  plan.asked = t;
  plan.chunk = chunk;
  plan.tail_chunk = tail_chunk;
  plan.ramp = ramp;
  return plan;
}

// The first number of chunk index + 1, when chunk index begins at `from`;
// stop + 1 when chunk index is the last.
std::uint64_t chunk_after(const Plan& plan, std::uint64_t from, std::uint64_t index) {
  const std::uint64_t rest = plan.stop - from + 1;
  const std::uint64_t round = index / plan.asked;
  const std::uint64_t head =
      plan.ramp && round < 3 ? std::max<std::uint64_t>(plan.chunk >> (3 - round), 30) : plan.chunk;
  const std::uint64_t next_length = std::min(std::clamp(rest / (2 * plan.asked), plan.tail_chunk, plan.chunk), head);
  // No sliver at the end: a rest shorter than a quarter chunk joins the last chunk.
  if (rest - std::min(rest, next_length) < next_length / 4) return plan.stop + 1;
  const std::uint64_t next = part_border_at_or_above(from + next_length);
  return next > plan.stop || next <= from ? plan.stop + 1 : next;
}

// What a chunk yields for the merge.
struct ChunkResult {
  std::uint64_t counts[kind_count] = {};
  bool opened_by_first_prime = false;  // the search began at the chunk's first prime
  std::uint64_t first_prime = 0;       // that prime; 0 when it met none
  std::uint64_t last_prime = 0;        // the search's last prime (or its opening value in chunk 0)
  std::vector<gap> gaps;               // above the run's threshold, records within the chunk
  std::vector<std::uint64_t> numbers;  // list runs: the chunk's primes or tuplet members
  TextSpool text[kind_count];          // the chunk's lines of each written kind
  std::vector<file_error> errors;
  bool complete = true;
  std::uint64_t stopped_at = 0;  // when not complete: the first number not covered
  double milliseconds[2] = {};
  bool ready = false;
  std::exception_ptr failure;
};

// Empties a chunk's place for the next chunk that takes it, and gives its
// memory back.
void reset_chunk(ChunkResult& c) {
  std::fill(std::begin(c.counts), std::end(c.counts), 0);
  c.opened_by_first_prime = false;
  c.first_prime = 0;
  c.last_prime = 0;
  std::vector<gap>().swap(c.gaps);
  std::vector<std::uint64_t>().swap(c.numbers);
  for (TextSpool& spool : c.text) spool.clear();
  std::vector<file_error>().swap(c.errors);
  c.complete = true;
  c.stopped_at = 0;
  c.milliseconds[0] = c.milliseconds[1] = 0;
  c.ready = false;
  c.failure = nullptr;
}

struct Shared {
  Shared(const options& run, const Plan& chunks) : o(&run), plan(&chunks), stop(odd_stop(run.stop)) {}
  const options* o;
  const Plan* plan;
  std::uint64_t stop;
  bool list_kind = false;  // a list run: numbers of one kind instead of the results
  int kind = 0;
  bool gaps_from_first_prime = false;  // a gaps run: the first chunk's search opens at its first prime too
  const SharedPrimes* shared_primes = nullptr;
  // The pre-sieve pattern and tables, which depend on the options alone:
  // built once, read by every chunk's engine. Fifteen copies of their half
  // megabyte would take a third of the last-level cache.
  const Presieve* presieve = nullptr;
  double presieve_milliseconds = 0;
  std::atomic<std::uint64_t> numbers_done{0};
  std::atomic<bool> stop_all{false};  // a chunk failed
  std::mutex lock;
  std::condition_variable changed;
  // Under lock: the chunks handed out so far, the first number of the next
  // one, whether the last was handed out or the run stopped handing them
  // out, and the chunks merged.
  std::size_t taken = 0;
  std::uint64_t next_from = 0;
  bool no_more = false;
  bool cut = false;  // the run was cancelled before chunk `taken`, which begins at next_from
  std::size_t merged = 0;
  std::size_t in_flight_max = 0;     // chunk i is taken once chunk i − in_flight_max is merged
  TextBufferPool text_buffers;       // outlives the results, whose spools give their buffers back
  std::vector<ChunkResult> results;  // chunk i's in results[i % in_flight_max]
};

bool run_cancelled(const Shared& shared) {
  return (shared.o->cancel != nullptr && shared.o->cancel->load()) || shared.stop_all.load();
}

struct ChunkSink {
  RangeResults* results;
  PrimeList* list;
  Shared* shared;
  bool cancelled = false;
  std::uint64_t stopped_at = 0;
};

bool take_chunk_block(void* state, const SievedBlock& block) {
  auto& sink = *static_cast<ChunkSink*>(state);
  if (sink.list != nullptr)
    list_block(sink.list, block);
  else
    consume_block(sink.results, block);
  sink.shared->numbers_done.fetch_add(30ull * block.length, std::memory_order_relaxed);
  const options& o = *sink.shared->o;
  const bool cancel = (o.cancel != nullptr && o.cancel->load(std::memory_order_relaxed)) ||
                      sink.shared->stop_all.load(std::memory_order_relaxed);
  if (!block.last && cancel) {
    sink.cancelled = true;
    sink.stopped_at = block.base + 30ull * block.length + 7;
    return false;
  }
  return true;
}

// Chunk i, [a, b], into out.
void run_chunk(Shared& shared, ChunkResult& out, std::size_t i, std::uint64_t a, std::uint64_t b) {
  const options& o = *shared.o;
  RangeResults results;
  PrimeList list{a, b, shared.kind, &out.numbers};
  ChunkSink sink{&results, shared.list_kind ? &list : nullptr, &shared};
  // A chunk taken just as the run is cancelled or fails is skipped: it would
  // set up an engine only to stop after a block, and take a text buffer or
  // a list's room that the merge drops unread.
  const bool cancelled = run_cancelled(shared);
  if (shared.list_kind) {
    if (!cancelled && shared.kind == 0) reserve_list(out.numbers, static_cast<std::size_t>(primes_estimate(a, b)));
    if (!cancelled) list_small(list);
  } else {
    options chunk_options = o;
    chunk_options.start = a;
    chunk_options.stop = b;
    configure_results(results, chunk_options);
    results.write_gaps = false;
    results.gap_list = &out.gaps;
    // Chunk 0 begins the search as the whole run does; the others at their first prime.
    results.no_prime_yet = i > 0 || ((shared.gaps_from_first_prime || o.gaps_from_first_prime) && a > 5);
    if (!cancelled) open_results(results, o.directory, out.text);
  }
  if (!cancelled) {
    Engine engine(a, b, engine_sizes(o), *shared.presieve, shared.shared_primes);
    out.milliseconds[0] = shared.presieve_milliseconds;
    const auto t = std::chrono::steady_clock::now();
    const bool prepared = engine.prepare(o.cancel);
    out.milliseconds[1] = milliseconds_since(t);
    if (prepared) {
      engine.sieve(BlockSink{&sink, take_chunk_block});
    } else {
      sink.cancelled = true;
      sink.stopped_at = a;
    }
  } else {
    sink.cancelled = true;
    sink.stopped_at = a;
  }
  for (TextOutput& t : results.outputs) text_close(t);
  for (int k = 0; k < kind_count; ++k) out.counts[k] = results.counts[k];
  out.opened_by_first_prime = results.first_prime != 0 || results.no_prime_yet;
  out.first_prime = results.first_prime;
  out.last_prime = results.last_prime;
  out.errors = std::move(results.errors);
  out.complete = !sink.cancelled;
  out.stopped_at = sink.stopped_at;
}

// Takes the chunks in order, as long as there are any and the run goes on.
void worker(Shared& shared) {
  for (;;) {
    std::size_t i = 0;
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    {
      // Chunks run at most in_flight_max ahead of the merge, whose results
      // take their places again.
      std::unique_lock<std::mutex> hold(shared.lock);
      shared.changed.wait(hold, [&] {
        return shared.no_more || shared.taken < shared.merged + shared.in_flight_max || shared.stop_all.load();
      });
      if (shared.no_more) return;
      if (run_cancelled(shared)) {
        // The chunks not handed out are not begun: the run stops where the next would have.
        shared.no_more = true;
        shared.cut = true;
        hold.unlock();
        shared.changed.notify_all();
        return;
      }
      i = shared.taken++;
      a = shared.next_from;
      shared.next_from = chunk_after(*shared.plan, a, i);
      b = shared.next_from - 1;
      shared.no_more = b == shared.stop;
    }
    ChunkResult& out = shared.results[i % shared.in_flight_max];
    try {
      run_chunk(shared, out, i, a, b);
    } catch (...) {
      out.failure = std::current_exception();
      shared.stop_all.store(true);
    }
    {
      std::lock_guard<std::mutex> hold(shared.lock);
      out.ready = true;
    }
    shared.changed.notify_all();
  }
}

// The merge, in range order: counts, files, and the gaps as parts of a range merge.
struct Merge {
  RangeResults whole;  // the files of the run and the gap list of a gaps run
  std::vector<gap>* gap_list = nullptr;
  gap_merge gaps{0, true};
  std::uint64_t first_prime = 0;  // the prime that opened the search of the first chunk, if one did
  bool stopped = false;           // a chunk was cut short: nothing after it counts
  std::uint64_t stopped_at = 0;
  double milliseconds[2] = {};
  int threads_started = 0;
  int thread_error = 0;  // errno of the first thread that could not be started
};

void report_gap(Merge& m, const gap& g) {
  if (m.gap_list != nullptr)
    m.gap_list->push_back(g);
  else
    record_gap(m.whole, g.prime, g.prime + g.length);
}

void merge_chunk(Merge& m, ChunkResult& c, std::size_t i, std::vector<std::uint64_t>* numbers) {
  for (int k = 0; k < kind_count; ++k) m.whole.counts[k] += c.counts[k];
  // A chunk whose search opened at its first prime adds the gap across its
  // border; one that met no prime leaves the last prime where it was.
  if (m.whole.gap_search && (!c.opened_by_first_prime || c.first_prime != 0)) {
    if (c.opened_by_first_prime) {
      if (!m.gaps.has_last()) m.first_prime = c.first_prime;
      gap across{};
      if (m.gaps.open_part(c.first_prime, across)) report_gap(m, across);
    }
    for (const gap& g : c.gaps)
      if (m.gaps.take(g)) report_gap(m, g);
    m.gaps.close_part(c.last_prime);
  }
  // The gaps first, then the kinds from 6 down: the order of the files' chain.
  for (int k = kind_count - 1; k >= 0; --k)
    for (const TextSpool::Part& part : c.text[k].parts) text_append(m.whole.outputs[k], part.text, part.length);
  for (file_error& e : c.errors) m.whole.errors.push_back(std::move(e));
  if (numbers != nullptr) numbers->insert(numbers->end(), c.numbers.begin(), c.numbers.end());
  if (i == 0) {
    m.milliseconds[0] = c.milliseconds[0];
    m.milliseconds[1] = c.milliseconds[1];
  }
  if (!c.complete) {
    m.stopped = true;
    m.stopped_at = c.stopped_at;
  }
}

// Runs the plan's chunks on its threads while this thread merges them and
// shows the progress.
void run_chunks(Shared& shared, Merge& merge, std::vector<std::uint64_t>* numbers) {
  const options& o = *shared.o;
  // The sieving primes, found once for every chunk, when the chunks'
  // engines would each sieve them out (above 2^32).
  const auto presieve_began = std::chrono::steady_clock::now();
  const Presieve presieve(o.presieve_limit);
  shared.presieve_milliseconds = milliseconds_since(presieve_began);
  std::optional<SharedPrimes> primes;
  const std::uint64_t limit = sieving_limit(shared.stop);
  if (limit >= (1u << 16)) {
    primes.emplace(limit);
    if (!find_shared_primes_on_threads(*primes, engine_sizes(o), presieve, shared.plan->threads, o.cancel)) {
      // Stopped while setting up: no chunk is begun.
      merge.stopped = true;
      merge.stopped_at = shared.plan->start;
      return;
    }
  }
  shared.presieve = &presieve;
  shared.shared_primes = primes ? &*primes : nullptr;
  // A chunk's text, its list of numbers and (with -c) its gaps wait in
  // memory until the chunks before it are merged, so chunks that make them
  // run at most two more than the threads ahead of the merge. A run that
  // makes none of them holds a few hundred bytes per chunk, and a thread
  // that finished the short chunks of the tail must not wait for a long
  // chunk still running (with two more than the threads, on π(10^11) and 15
  // threads, the threads idled up to a sixth of the run): while a long
  // chunk runs, each other thread does at most eight of the shortest.
  const bool holds_output = shared.list_kind || makes_text(o);
  const auto threads_planned = static_cast<std::size_t>(shared.plan->threads);
  shared.in_flight_max = holds_output ? threads_planned + 2 : 16 * threads_planned;
  shared.results = std::vector<ChunkResult>(shared.in_flight_max);
  for (ChunkResult& c : shared.results)
    for (TextSpool& spool : c.text) spool.pool = &shared.text_buffers;
  shared.next_from = shared.plan->start;
  std::vector<std::thread> threads;
  std::exception_ptr failure;
  try {
    for (int t = 0; t < shared.plan->threads; ++t) threads.emplace_back(worker, std::ref(shared));
  } catch (const std::system_error& e) {
    merge.thread_error = e.code().value();
  } catch (const std::bad_alloc&) {
    merge.thread_error = ENOMEM;
  }
  merge.threads_started = static_cast<int>(threads.size());
  {
    // Fewer threads than planned still do every chunk; none is a failure.
    if (threads.empty()) {
      failure = std::make_exception_ptr(
          std::system_error(merge.thread_error, std::generic_category(), "sivotka: cannot start threads"));
      shared.stop_all.store(true);
    }
  }
  std::uint64_t shown = 0;
  auto show = [&](std::uint64_t position) {
    if (o.progress != nullptr && position > shown) {
      shown = position;
      o.progress(o.progress_state, position);
    }
  };
  const std::uint64_t first = shared.plan->start;
  for (std::size_t i = 0; !threads.empty();) {
    ChunkResult& c = shared.results[i % shared.in_flight_max];
    std::unique_lock<std::mutex> hold(shared.lock);
    const auto all_merged = [&] { return shared.no_more && i == shared.taken; };
    shared.changed.wait_for(hold, std::chrono::milliseconds(50), [&] { return c.ready || all_merged(); });
    if (!c.ready) {
      if (all_merged()) break;
      hold.unlock();
      show(first + shared.numbers_done.load(std::memory_order_relaxed));
      continue;
    }
    hold.unlock();
    if (c.failure) {
      if (!failure) failure = c.failure;
    } else if (!failure && !merge.stopped) {
      merge_chunk(merge, c, i, numbers);
      flush_results_when_due(merge.whole);
    }
    // The place is free for chunk i + in_flight_max; whatever the chunk
    // held goes back at once, also when it was not merged.
    reset_chunk(c);
    ++i;
    {
      std::lock_guard<std::mutex> relock(shared.lock);
      shared.merged = i;
    }
    shared.changed.notify_all();
    if (!merge.stopped && !failure) show(first + shared.numbers_done.load(std::memory_order_relaxed));
  }
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
  // Cancelled between chunks: every chunk handed out is done, and the
  // range is covered up to the first one not handed out.
  if (!merge.stopped && shared.cut) {
    merge.stopped = true;
    merge.stopped_at = shared.next_from;
  }
  if (!merge.stopped) show(shared.stop + 1);
}

// The chunks of a run on several threads; false when one engine does
// better: one thread, an empty range, a range below 2^25 numbers (unless the
// caller chose the chunks), or a plan of one chunk or for one thread.
bool plan_for(const options& o, int threads, Plan& plan) {
  if (threads == 0) threads = available_processors();
  const std::uint64_t stop = odd_stop(o.stop);
  if (threads <= 1 || o.start > stop || (o.chunk_numbers == 0 && stop - o.start < (std::uint64_t{1} << 25)))
    return false;
  plan = plan_chunks(o.start, stop, threads, o);
  return chunk_after(plan, plan.start, 0) <= stop && plan.threads >= 2;
}

// The merge's gap search, as the options set it out.
void start_gap_merge(Merge& merge, const options& o) {
  configure_results(merge.whole, o);
  merge.gaps = gap_merge(o.gap_threshold, !o.every_gap);
}

}  // namespace

result run_parallel(const options& o, int threads) {
  if (prime_groups_fit(o, threads)) return run_prime_groups(o, threads);
  Plan plan;
  if (!plan_for(o, threads, plan)) return run_single(o);
  const auto t = std::chrono::steady_clock::now();
  Shared shared(o, plan);
  Merge merge;
  start_gap_merge(merge, o);
  merge.whole.every_gap = true;  // the merge itself decides which gaps are reported
  for (int kind = 0; kind < kind_count; ++kind)
    if (o.write & (1u << kind))
      text_open(merge.whole.outputs[kind], o.directory, file_names[kind], &merge.whole.errors);
  if (o.gaps) text_open(merge.whole.outputs[gaps_file], o.directory, file_names[gaps_file], &merge.whole.errors);
  chain_result_files(merge.whole);
  run_chunks(shared, merge, nullptr);
  close_results(merge.whole);
  result r;
  copy_out(merge.whole, r);
  r.milliseconds[0] = merge.milliseconds[0];
  r.milliseconds[1] = merge.milliseconds[1];
  r.milliseconds[2] = milliseconds_since(t);
  r.complete = !merge.stopped;
  r.stopped_at = merge.stopped_at;
  r.threads = merge.threads_started;
  r.threads_asked = plan.threads;
  r.thread_error = merge.thread_error;
  r.first_prime = merge.first_prime;
  r.last_prime = merge.gaps.has_last() ? merge.gaps.last_prime() : (o.start > 5 ? o.start : 5);
  return r;
}

void run_gaps(const options& o, std::vector<gap>& list) {
  const int threads = thread_count(o.threads);
  if (prime_groups_fit(o, threads)) {
    run_prime_groups(o, threads, &list);
    return;
  }
  Plan plan;
  if (!plan_for(o, threads, plan)) {
    run_single(o, &list);
    return;
  }
  // The first chunk opens its search at its first prime too: the gaps of a
  // list lie between primes of the range.
  Shared shared(o, plan);
  shared.gaps_from_first_prime = true;
  Merge merge;
  start_gap_merge(merge, o);
  merge.gap_list = &list;
  run_chunks(shared, merge, nullptr);
}

std::vector<std::uint64_t> list_kind(int kind, std::uint64_t start, std::uint64_t stop, int threads,
                                     std::uint64_t chunk_numbers, const std::atomic<bool>* cancel) {
  threads = thread_count(threads);
  options o;
  o.start = start;
  o.stop = odd_stop(stop);
  o.chunk_numbers = chunk_numbers;
  o.cancel = cancel;
  Plan plan;
  if (!plan_for(o, threads, plan)) return list_kind_single(kind, start, o.stop, cancel);
  Shared shared(o, plan);
  shared.list_kind = true;
  shared.kind = kind;
  Merge merge;
  std::vector<std::uint64_t> numbers;
  if (kind == 0) reserve_list(numbers, static_cast<std::size_t>(primes_estimate(start, o.stop)));
  run_chunks(shared, merge, &numbers);
  return numbers;
}

}  // namespace sivotka
