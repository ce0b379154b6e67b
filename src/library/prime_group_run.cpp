// Runs on several threads high up, where the chunks of parallel_run.cpp
// would each file the large primes again: every thread sieves the same
// windows, each with its own group of the sieving primes (every n-th one, see
// SieveContext::prime_group), so that each prime is filed once and lives in
// one ring, and the memory is about one engine's. The groups' windows are
// ANDed together with the pre-sieve, a slice per thread, into one window,
// which the calling thread hands to the results block by block as one engine
// would. The results see the bytes of a one-engine run in its order, so every
// count and gap is the same by construction.
//
// Each window takes two barriers: once every group has sieved it, the
// slices are ANDed; once every slice is done, the window goes to the results
// and the groups may refill their buffers. The results work on one window
// while the groups sieve the next: there are two output windows.
#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "engine/compiler.hpp"
#include "engine/engine.hpp"
#include "engine/memory.hpp"
#include "engine/presieve.hpp"
#include "engine/segment_loop.hpp"
#include "engine/sieve_context.hpp"
#include "engine/sieving_primes.hpp"
#include "engine/wheel_tables.hpp"
#include "library/run_support.hpp"
#include "results/range_results.hpp"

namespace sivotka {
namespace {

struct WindowShape {
  std::uint64_t base = 0;
  std::uint32_t length = 0;
  bool last = false;
};

// `published` counts the windows ready for the results; its top bit says
// that no further window comes (a group failed, or the results stopped).
// One word for both, so that one wait sees either.
inline constexpr std::uint64_t halted_bit = std::uint64_t{1} << 63;
// `consumed` counts the windows the results have taken; it jumps to its
// maximum when the results stop, so that no group waits for them.
inline constexpr std::uint64_t consumer_gone = ~std::uint64_t{0};

struct GroupRun;

// Runs once per barrier phase, on one thread, while the others wait.
struct AfterReduce {
  GroupRun* run;
  void operator()() noexcept;
};

struct GroupRun {
  GroupRun(const options& run_options, int n)
      : o(&run_options), groups(n), failures(static_cast<std::size_t>(n)), sieved(n), reduced(n, AfterReduce{this}) {}
  const options* o;
  int groups;
  SieveContext lead;  // the pattern and the tables; its buffer is output window 0
  std::vector<std::unique_ptr<SieveContext>> engines;
  const SharedPrimes* shared_primes = nullptr;
  std::uint8_t* windows[2] = {};
  WindowShape shapes[2];
  std::vector<std::exception_ptr> failures;
  std::vector<double> setup_milliseconds;
  std::atomic<bool> failed{false};
  std::atomic<std::uint64_t> published{0};
  std::atomic<std::uint64_t> consumed{0};
  // Read by every group after the reduce barrier, written in its completion.
  bool halt = false;
  std::uint64_t phase = 0;  // 0 the set-up, w + 1 window w
  std::barrier<> sieved;
  std::barrier<AfterReduce> reduced;
};

void AfterReduce::operator()() noexcept {
  GroupRun& r = *run;
  const bool stop = r.failed.load() || r.consumed.load() == consumer_gone;
  if (r.phase > 0 && !r.failed.load()) r.published.store(r.phase);
  if (stop) {
    r.halt = true;
    r.published.fetch_or(halted_bit);
  }
  r.published.notify_all();
  ++r.phase;
}

// out[i] &= the groups' bytes at offset + i.
SIVOTKA_TARGET_CLONES("avx2", "default")
void and_groups(std::uint8_t* __restrict out, const GroupRun& run, std::uint32_t offset, std::uint32_t n) {
  for (const auto& engine : run.engines) {
    const std::uint8_t* __restrict in = engine->segment + offset;
    for (std::uint32_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(out[i] & in[i]);
  }
}

struct GroupWorker {
  GroupRun* run;
  int group;
  std::uint64_t window = 0;
};

// A group's sink: its window is sieved; AND this group's slice of every
// group's window into the output window.
bool reduce_window(void* state, const SievedBlock& block) {
  auto& worker = *static_cast<GroupWorker*>(state);
  GroupRun& run = *worker.run;
  const std::uint64_t w = worker.window++;
  run.sieved.arrive_and_wait();
  // Output window w % 2 is free once the results have taken window w − 2.
  for (std::uint64_t c = run.consumed.load(); c + 2 <= w; c = run.consumed.load()) run.consumed.wait(c);
  if (worker.group == 0) run.shapes[w % 2] = WindowShape{block.base, block.length, block.last};
  // Slices of whole cache lines, so that no two threads write one line.
  const auto groups = static_cast<std::uint32_t>(run.groups);
  const std::uint32_t per = ((block.length + groups - 1) / groups + 63) & ~63u;
  const std::uint32_t begin = std::min(block.length, per * static_cast<std::uint32_t>(worker.group));
  const std::uint32_t end = std::min(block.length, begin + per);
  if (begin < end) {
    std::uint8_t* const out = run.windows[w % 2] + begin;
    presieve_into(run.lead, out, end - begin, block.base + 30ull * begin);
    and_groups(out, run, begin, end - begin);
  }
  run.reduced.arrive_and_wait();
  return !run.halt;
}

void group_thread(GroupRun& run, int group) {
  SieveContext& engine = *run.engines[static_cast<std::size_t>(group)];
  GroupWorker worker{&run, group};
  try {
    const auto t = std::chrono::steady_clock::now();
    prepare_sieve(engine);
    run.setup_milliseconds[static_cast<std::size_t>(group)] = milliseconds_since(t);
  } catch (...) {
    run.failures[static_cast<std::size_t>(group)] = std::current_exception();
    run.failed.store(true);
  }
  // The set-up is phase 0: every group is ready, or all of them leave.
  run.sieved.arrive_and_wait();
  run.reduced.arrive_and_wait();
  if (run.halt) return;
  engine.sink = BlockSink{&worker, reduce_window};
  try {
    sieve_range(engine);
  } catch (...) {
    // Only the ring's allocations can fail in the sieve. The other groups
    // wait at the barriers for this one: it goes on arriving there until
    // the failure, seen after the next window, halts them all.
    run.failures[static_cast<std::size_t>(group)] = std::current_exception();
    run.failed.store(true);
    while (!run.halt) {
      run.sieved.arrive_and_wait();
      run.reduced.arrive_and_wait();
    }
  }
}

// The results take the windows as they are published, block by block, as
// they would take one engine's.
void consume_windows(GroupRun& run, SingleRun& single) {
  const std::uint32_t block = single.o->block_bytes;
  for (std::uint64_t w = 0;; ++w) {
    std::uint64_t p = run.published.load();
    while ((p & ~halted_bit) <= w && !(p & halted_bit)) {
      run.published.wait(p);
      p = run.published.load();
    }
    if ((p & ~halted_bit) <= w) return;
    const WindowShape shape = run.shapes[w % 2];
    const std::uint8_t* const window = run.windows[w % 2];
    for (std::uint32_t off = 0; off < shape.length; off += block) {
      const std::uint32_t len = std::min(block, shape.length - off);
      const bool last = shape.last && off + len == shape.length;
      if (!take_block(&single, SievedBlock{window + off, len, shape.base + 30ull * off, last})) return;
    }
    if (shape.last) return;
    run.consumed.store(w + 1);
    run.consumed.notify_all();
  }
}

}  // namespace

bool prime_groups_fit(const options& o, int threads) {
  if (threads == 0) threads = available_processors();
  const std::uint64_t stop = odd_stop(o.stop);
  // Below this start a chunk's set-up costs little against its sieve, and
  // the range may begin among the pre-sieve primes, whose own bits a
  // one-engine run restores in its first window.
  constexpr std::uint64_t lowest_start = std::uint64_t{1} << 40;
  // The results run on the calling thread alone: no files of primes or
  // tuplets, and no gaps file of every gap, whose text the chunks would
  // write on every thread.
  return threads >= 2 && o.write == 0 && !(o.gaps && o.every_gap) && o.chunk_numbers == 0 &&
         o.start >= lowest_start && o.start <= stop;
}

result run_prime_groups(const options& o, int threads, std::vector<PrimeGap>* gap_list) {
  if (threads == 0) threads = available_processors();
  const auto t0 = std::chrono::steady_clock::now();
  result r;
  RangeResults results;
  open_single_results(results, o, gap_list);
  GroupRun run(o, threads);
  const EngineSizes sizes = engine_sizes(o);
  const std::uint64_t stop = odd_stop(o.stop);
  open_engine(run.lead, o.start, stop, sizes);
  auto t = std::chrono::steady_clock::now();
  build_presieve(run.lead);
  r.milliseconds[0] = milliseconds_since(t);
  t = std::chrono::steady_clock::now();
  SharedPrimes primes;
  find_shared_primes(primes, isqrt(range_high(static_cast<std::int64_t>(stop)) + 1), sizes);
  const double shared_milliseconds = milliseconds_since(t);
  run.windows[0] = run.lead.segment;
  run.windows[1] = static_cast<std::uint8_t*>(allocate_bytes(run.lead.window_size));
  struct WindowFree {
    std::uint8_t* bytes;
    ~WindowFree() { free_bytes(bytes); }
  } window_free{run.windows[1]};
  run.setup_milliseconds.assign(static_cast<std::size_t>(threads), 0.0);
  for (int g = 0; g < threads; ++g) {
    auto engine = std::make_unique<SieveContext>();
    borrow_presieve(*engine, run.lead);
    open_engine(*engine, o.start, stop, sizes);
    engine->shared_primes = &primes;
    engine->prime_group = static_cast<std::uint32_t>(g);
    engine->prime_groups = static_cast<std::uint32_t>(threads);
    engine->presieve_off = true;
    engine->whole_windows = true;
    run.engines.push_back(std::move(engine));
  }
  std::vector<std::thread> pool;
  try {
    for (int g = 0; g < threads; ++g) pool.emplace_back(group_thread, std::ref(run), g);
  } catch (...) {
    // A thread that cannot be started: the groups that run leave after the
    // set-up, and one engine does the range.
    run.failed.store(true);
    for (std::size_t g = pool.size(); g < static_cast<std::size_t>(threads); ++g) {
      run.sieved.arrive_and_drop();
      run.reduced.arrive_and_drop();
    }
    for (std::thread& thread : pool) thread.join();
    return run_single(o, gap_list);
  }
  SingleRun single{&results, &o, 30ull * o.block_bytes};
  std::exception_ptr consumer_failure;
  try {
    consume_windows(run, single);
  } catch (...) {
    consumer_failure = std::current_exception();
  }
  // Whatever ended the results, no group waits for them any more.
  run.consumed.store(consumer_gone);
  run.consumed.notify_all();
  for (std::thread& thread : pool) thread.join();
  if (consumer_failure) std::rethrow_exception(consumer_failure);
  for (const std::exception_ptr& failure : run.failures)
    if (failure) std::rethrow_exception(failure);
  close_results(results);
  copy_out(results, r);
  // The set-up: the shared sieving primes, then the slowest group's filing.
  r.milliseconds[1] = shared_milliseconds + *std::max_element(run.setup_milliseconds.begin(), run.setup_milliseconds.end());
  r.milliseconds[2] = milliseconds_since(t0);
  r.complete = !single.cancelled;
  r.stopped_at = single.stopped_at;
  r.threads = threads;
  r.first_prime = results.first_prime;
  r.last_prime = results.last_prime;
  return r;
}

}  // namespace sivotka
