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
// A group hands its window over and sieves the next one at once, into
// another of its buffers; it ANDs its slice of a window once every group has
// sieved that window, and a window goes to the results once every slice is
// done. The results work on one window while the groups AND the next: there
// are two output windows.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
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

// A group sieves into three buffers in turn, so that it can sieve a window
// while the slices of the one before are ANDed, and a slow moment of one
// thread holds the others only when it falls a whole window behind.
inline constexpr std::uint32_t group_buffers = 3;
// `consumed` jumps to this when the results stop, so that no group waits for them.
inline constexpr std::uint64_t consumer_gone = ~std::uint64_t{0};

struct GroupRun {
  GroupRun(const options& run_options, std::uint32_t n)
      : o(&run_options), groups(n), buffers(n), failures(n), setup_milliseconds(n, 0.0), sieved(n) {}
  const options* o;
  std::uint32_t groups;
  SieveContext lead;  // the pattern and the tables; its buffer is output window 0
  std::vector<std::unique_ptr<SieveContext>> engines;
  std::vector<std::array<std::uint8_t*, group_buffers>> buffers;  // window w of group g in buffers[g][w % 3]
  std::uint8_t* windows[2] = {};  // the output: window w in windows[w % 2]
  WindowShape shapes[2];
  std::vector<std::exception_ptr> failures;
  std::vector<double> setup_milliseconds;
  // Every counter only rises. sieved[g]: the windows group g has sieved;
  // slices_done[w % 4]: the slices of window w ANDed so far; published: the
  // windows whose every slice is done; consumed: the windows the results
  // have taken.
  std::vector<std::atomic<std::uint64_t>> sieved;
  std::atomic<std::uint32_t> slices_done[4] = {};
  std::atomic<std::uint64_t> published{0};
  std::atomic<std::uint64_t> consumed{0};
  std::atomic<bool> halt{false};  // a group failed, or the results stopped
  // Bumped on every change of the counters: what a waiting thread sleeps on.
  std::atomic<std::uint32_t> events{0};
};

void signal(GroupRun& run) {
  run.events.fetch_add(1);
  run.events.notify_all();
}

// Waits until ready() holds; false when the run halts first.
template <typename Ready>
bool wait_until(GroupRun& run, Ready ready) {
  for (;;) {
    const std::uint32_t e = run.events.load();
    if (ready()) return true;
    if (run.halt.load()) return false;
    run.events.wait(e);
  }
}

void halt_run(GroupRun& run) {
  run.halt.store(true);
  signal(run);
}

// out[i] &= window w's bytes at offset + i of every group.
SIVOTKA_TARGET_CLONES("avx2", "default")
void and_groups(std::uint8_t* __restrict out, const GroupRun& run, std::uint64_t w, std::uint32_t offset,
                std::uint32_t n) {
  // Four windows per pass over a run of the slice that stays in the
  // first-level cache: the other windows lie in other cores' caches, and
  // four streams at once keep more of their lines on the way.
  constexpr std::uint32_t run_bytes = 4096;
  const std::size_t groups = run.groups;
  const auto b = static_cast<std::size_t>(w % group_buffers);
  for (std::uint32_t done = 0; done < n; done += run_bytes) {
    const std::uint32_t len = n - done < run_bytes ? n - done : run_bytes;
    std::uint8_t* __restrict dst = out + done;
    const std::size_t at = std::size_t{offset} + done;
    std::size_t g = 0;
    for (; g + 4 <= groups; g += 4) {
      const std::uint8_t* __restrict a0 = run.buffers[g][b] + at;
      const std::uint8_t* __restrict a1 = run.buffers[g + 1][b] + at;
      const std::uint8_t* __restrict a2 = run.buffers[g + 2][b] + at;
      const std::uint8_t* __restrict a3 = run.buffers[g + 3][b] + at;
      for (std::uint32_t i = 0; i < len; ++i) dst[i] = static_cast<std::uint8_t>(dst[i] & a0[i] & a1[i] & a2[i] & a3[i]);
    }
    for (; g < groups; ++g) {
      const std::uint8_t* __restrict a0 = run.buffers[g][b] + at;
      for (std::uint32_t i = 0; i < len; ++i) dst[i] = static_cast<std::uint8_t>(dst[i] & a0[i]);
    }
  }
}

// Group g's slice of window w: once every group has sieved the window and the
// results have freed its output window (taken window w − 2), the pre-sieve
// and the AND of the groups' bytes. The last slice done publishes the window.
bool reduce_slice(GroupRun& run, std::uint32_t g, std::uint64_t w, const WindowShape& shape) {
  const bool ready = wait_until(run, [&] {
    for (const auto& s : run.sieved)
      if (s.load() <= w) return false;
    return run.consumed.load() + 2 > w;
  });
  if (!ready) return false;
  if (g == 0) run.shapes[w % 2] = shape;
  // Slices of whole cache lines, so that no two threads write one line.
  const std::uint32_t per = ((shape.length + run.groups - 1) / run.groups + 63) & ~63u;
  const std::uint32_t begin = std::min(shape.length, per * g);
  const std::uint32_t end = std::min(shape.length, begin + per);
  if (begin < end) {
    std::uint8_t* const out = run.windows[w % 2] + begin;
    presieve_into(run.lead, out, end - begin, shape.base + 30ull * begin);
    and_groups(out, run, w, begin, end - begin);
  }
  // Window w + 4 uses the counter again only once window w is published:
  // a group reduces it after waiting for window w + 2's buffer.
  if (run.slices_done[w % 4].fetch_add(1) + 1 == run.groups) {
    run.slices_done[w % 4].store(0);
    run.published.store(w + 1);
    signal(run);
  }
  return true;
}

struct GroupWorker {
  GroupRun* run;
  std::uint32_t group;
  std::uint64_t window = 0;
  WindowShape previous;  // of the window before, whose slice comes next
};

// A group's sink: its window w is sieved. The slice of window w − 1 follows
// (window w's own, when it is the last); then the engine sieves window
// w + 1 into the buffer that held window w − 2.
bool group_window(void* state, const SievedBlock& block) {
  auto& worker = *static_cast<GroupWorker*>(state);
  GroupRun& run = *worker.run;
  const std::uint32_t g = worker.group;
  const std::uint64_t w = worker.window++;
  run.sieved[g].store(w + 1);
  signal(run);
  const WindowShape shape{block.base, block.length, block.last};
  if (w > 0 && !reduce_slice(run, g, w - 1, worker.previous)) return false;
  if (block.last) return reduce_slice(run, g, w, shape);
  worker.previous = shape;
  if (w >= 2 && !wait_until(run, [&] { return run.published.load() + 2 > w; })) return false;
  run.engines[g]->segment = run.buffers[g][static_cast<std::size_t>((w + 1) % group_buffers)];
  return !run.halt.load();
}

void group_thread(GroupRun& run, std::uint32_t g) {
  SieveContext& engine = *run.engines[g];
  GroupWorker worker{&run, g, 0, WindowShape{}};
  try {
    const auto t = std::chrono::steady_clock::now();
    prepare_sieve(engine);
    run.setup_milliseconds[g] = milliseconds_since(t);
    engine.sink = BlockSink{&worker, group_window};
    sieve_range(engine);
  } catch (...) {
    // Only allocations fail here: the ring's, or the set-up's.
    run.failures[g] = std::current_exception();
    halt_run(run);
  }
  // The record frees its own buffer, not the spares.
  engine.segment = run.buffers[g][0];
}

// The results take the windows as they are published, block by block, as
// they would take one engine's.
void consume_windows(GroupRun& run, SingleRun& single) {
  const std::uint32_t block = single.o->block_bytes;
  for (std::uint64_t w = 0;; ++w) {
    if (!wait_until(run, [&] { return run.published.load() > w; })) return;
    const WindowShape shape = run.shapes[w % 2];
    const std::uint8_t* const window = run.windows[w % 2];
    for (std::uint32_t off = 0; off < shape.length; off += block) {
      const std::uint32_t len = std::min(block, shape.length - off);
      const bool last = shape.last && off + len == shape.length;
      if (!take_block(&single, SievedBlock{window + off, len, shape.base + 30ull * off, last})) {
        halt_run(run);
        return;
      }
    }
    if (shape.last) return;
    run.consumed.store(w + 1);
    signal(run);
  }
}

}  // namespace

void find_shared_primes_on_threads(SharedPrimes& shared, std::uint64_t limit, const EngineSizes& sizes, int threads) {
  open_shared_primes(shared, limit);
  // Parts of at least 2^20 bytes (some 3·10^7 numbers): below that a thread
  // costs more than it saves.
  const std::uint64_t length = shared.length;
  const auto parts = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(threads, 1)), length >> 20));
  if (parts < 2) {
    sieve_shared_primes(shared, 0, length, sizes);
    return;
  }
  const std::uint64_t per = (length + parts - 1) / parts;
  std::vector<std::thread> pool;
  std::vector<std::exception_ptr> failures(parts);
  auto part = [&](std::size_t i) {
    try {
      sieve_shared_primes(shared, i * per, std::min(length, (i + 1) * per), sizes);
    } catch (...) {
      failures[i] = std::current_exception();
    }
  };
  std::size_t started = 1;
  try {
    for (; started < parts; ++started) pool.emplace_back(part, started);
  } catch (...) {
    // Fewer threads: this one does the parts that got none.
  }
  part(0);
  for (std::size_t i = started; i < parts; ++i) part(i);
  for (std::thread& thread : pool) thread.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

bool prime_groups_fit(const options& o, int threads) {
  if (threads == 0) threads = available_processors();
  const std::uint64_t stop = odd_stop(o.stop);
  // The results run on the calling thread alone: no files of primes or
  // tuplets, and no gaps file of every gap, whose text the chunks write on
  // every thread. The range lies above the pre-sieve primes, whose own bits
  // a one-engine run restores in its first window.
  if (threads < 2 || makes_text(o) || o.chunk_numbers != 0 || o.start < (std::uint64_t{1} << 32) || o.start > stop)
    return false;
  // Chunks pay the filing of about π(√stop) large primes each; groups pay a
  // fill and an AND of the window per thread and window, which counts more
  // low down, where a window's sieve is cheap. Measured on 15 threads, the
  // two break even for a range of 300 to 600 times 8 π(√stop) numbers (10^9
  // at 10^13, 10^10 at 10^15 and 10^16); below that the groups are faster,
  // up to 2.4 times at 10^18.
  const double setup_length = 8 * prime_count_estimate(std::sqrt(static_cast<double>(stop)));
  return static_cast<double>(stop - o.start) < 300 * setup_length;
}

result run_prime_groups(const options& o, int threads, std::vector<PrimeGap>* gap_list) {
  if (threads == 0) threads = available_processors();
  const auto t0 = std::chrono::steady_clock::now();
  result r;
  RangeResults results;
  open_single_results(results, o, gap_list);
  const auto groups = static_cast<std::uint32_t>(threads);
  GroupRun run(o, groups);
  // The groups' engines choose their windows (group_window_size); the
  // lead's, one engine's for the same sizes, is at least as long, and its
  // buffer is the output's first window. The results take the blocks of the
  // options' size all the same.
  const EngineSizes sizes = engine_sizes(o);
  const std::uint64_t stop = odd_stop(o.stop);
  open_engine(run.lead, o.start, stop, sizes);
  auto t = std::chrono::steady_clock::now();
  build_presieve(run.lead);
  r.milliseconds[0] = milliseconds_since(t);
  t = std::chrono::steady_clock::now();
  SharedPrimes primes;
  find_shared_primes_on_threads(primes, isqrt(range_high(static_cast<std::int64_t>(stop)) + 1), sizes, threads);
  const double shared_milliseconds = milliseconds_since(t);
  // The spare buffers: two per group, and the output's second window.
  std::vector<std::unique_ptr<std::uint8_t, void (*)(void*)>> spares;
  auto spare = [&](std::uint32_t bytes) {
    spares.emplace_back(static_cast<std::uint8_t*>(allocate_bytes(bytes)), free_bytes);
    return spares.back().get();
  };
  for (std::uint32_t g = 0; g < groups; ++g) {
    auto engine = std::make_unique<SieveContext>();
    borrow_presieve(*engine, run.lead);
    // Before the engine opens: a prime group's window is its own
    // (group_window_size).
    engine->prime_group = g;
    engine->prime_groups = groups;
    open_engine(*engine, o.start, stop, sizes);
    engine->shared_primes = &primes;
    engine->presieve_off = true;
    engine->whole_windows = true;
    run.buffers[g] = {engine->segment, spare(engine->window_size), spare(engine->window_size)};
    run.engines.push_back(std::move(engine));
  }
  SIVOTKA_ASSERT(run.engines[0]->window_size <= run.lead.window_size);
  run.windows[0] = run.lead.segment;
  run.windows[1] = spare(run.engines[0]->window_size);
  std::vector<std::thread> pool;
  try {
    for (std::uint32_t g = 0; g < groups; ++g) pool.emplace_back(group_thread, std::ref(run), g);
  } catch (...) {
    // A thread that cannot be started: the groups that run leave, and one
    // engine does the range.
    halt_run(run);
    for (std::thread& thread : pool) thread.join();
    return run_single(o, gap_list);
  }
  SingleRun single{&results, &o, 30ull * o.block_bytes};
  std::exception_ptr consumer_failure;
  try {
    consume_windows(run, single);
  } catch (...) {
    consumer_failure = std::current_exception();
    halt_run(run);
  }
  // Whatever ended the results, no group waits for them any more.
  run.consumed.store(consumer_gone);
  signal(run);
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
