// Runs on several threads high up, where the chunks of parallel_run.cpp
// would each file the large primes again: every thread sieves the same
// windows, each with its own group of the sieving primes (every n-th one, see
// GroupShare), so that each prime is filed once and lives in
// one ring, and the memory is about one engine's. The groups' windows are
// ANDed together with the pre-sieve, a slice per thread, into one window,
// which the calling thread hands to the results block by block as one engine
// would. The results see the bytes of a one-engine run in its order, so every
// count and gap is the same by construction.
//
// A group hands its window over and sieves the next one at once, into
// another of its buffers, as long as the window that buffer held is
// published. The ANDs are tasks, a slice of a window each, taken in order by
// whichever thread is free once every group has sieved that window; a window
// goes to the results once its every slice is done. So a group that is
// ahead does the slices of the others' windows or sieves on, and waits only
// when all its buffers hold windows not yet published; the results work on
// one window while the groups AND the next ones.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/byte_and.hpp"
#include "engine/compiler.hpp"
#include "engine/engine.hpp"
#include "engine/memory.hpp"
#include "engine/presieve.hpp"
#include "engine/range_bounds.hpp"
#include "engine/shared_primes.hpp"
#include "library/run_support.hpp"
#include "results/range_results.hpp"

namespace sivotka {
namespace {

// A group sieves into four buffers in turn, so that it can sieve ahead while
// the slices of the windows before are ANDed; it waits only when it would
// overwrite a window that is not published yet. With three, the groups of
// one window were held together to a window or so, and on 15 threads each
// spent a fifth of its time waiting for the slowest.
inline constexpr std::uint32_t group_buffers = 4;
// The output: window w in windows[w % 3]. The results take one while the
// slices of the next are ANDed into another.
inline constexpr std::uint32_t output_windows = 3;
// What the threads keep of window w lies in places[w % 8]. A place is taken
// again by window w + 8 only once a group sieves that window, so once window
// w + 8 − group_buffers is published and, since its slices waited for the
// output, window w + 8 − group_buffers − output_windows consumed: window w
// is done with by then.
inline constexpr std::uint32_t window_places = 8;
static_assert(window_places >= group_buffers + output_windows);
// `consumed` jumps to this when the results stop, so that no group waits for them.
inline constexpr std::uint64_t consumer_gone = ~std::uint64_t{0};

struct WindowPlace {
  WindowShape shape;                          // written by group 0 before it counts the window sieved
  std::atomic<std::uint32_t> slices_done{0};  // set back to 0 when the window is published
};

struct GroupRun {
  GroupRun(const options& run_options, std::uint32_t n)
      : o(&run_options), groups(n), slices(n), buffers(n), failures(n), setup_milliseconds(n, 0.0), sieved(n) {}
  const options* o;
  std::uint32_t groups;
  std::uint32_t slices;  // per window
  const Presieve* presieve = nullptr;
  std::vector<std::unique_ptr<Engine>> engines;
  std::vector<std::array<std::uint8_t*, group_buffers>> buffers;  // window w of group g in buffers[g][w % 4]
  std::uint8_t* windows[output_windows] = {};
  WindowPlace places[window_places];
  std::vector<std::exception_ptr> failures;
  std::vector<double> setup_milliseconds;
  // Every counter only rises. sieved[g]: the windows group g has sieved;
  // next_task: the slices taken so far, window by window (task t is slice
  // t mod slices of window t div slices); published: the windows whose every
  // slice is done; consumed: the windows the results have taken.
  std::vector<std::atomic<std::uint64_t>> sieved;
  std::atomic<std::uint64_t> next_task{0};
  std::atomic<std::uint64_t> published{0};
  std::atomic<std::uint64_t> consumed{0};
  std::mutex publishing;                     // held while published moves on
  std::atomic<bool> halt{false};             // a group failed, or the results stopped
  std::atomic<bool> setup_cancelled{false};  // a group was cancelled while setting up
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
void and_groups(std::uint8_t* out, const GroupRun& run, std::uint64_t w, std::uint32_t offset, std::uint32_t n) {
  // Four windows per pass over a run of the slice that stays in the
  // first-level cache: the other windows lie in other cores' caches, and
  // four streams at once keep more of their lines on the way.
  constexpr std::uint32_t per_pass = 4;
  constexpr std::uint32_t sources_at_once = 16;
  const std::uint32_t groups = run.groups;
  const auto b = static_cast<std::size_t>(w % group_buffers);
  for (std::uint32_t done = 0; done < n; done += and_bytes_max) {
    const std::uint32_t len = n - done < and_bytes_max ? n - done : and_bytes_max;
    const std::size_t at = std::size_t{offset} + done;
    const std::uint8_t* sources[sources_at_once];
    for (std::uint32_t g = 0; g < groups; g += sources_at_once) {
      const std::uint32_t count = groups - g < sources_at_once ? groups - g : sources_at_once;
      for (std::uint32_t k = 0; k < count; ++k) sources[k] = run.buffers[g + k][b] + at;
      and_bytes(out + done, sources, count, len, per_pass);
    }
  }
}

// Whether the slices of window w may be done: every group has sieved it and
// the results have freed its output window (taken window w − 3).
bool slices_ready(const GroupRun& run, std::uint64_t w) {
  for (const auto& s : run.sieved)
    if (s.load() <= w) return false;
  const std::uint64_t consumed = run.consumed.load();
  return consumed == consumer_gone || consumed + output_windows > w;
}

// Moves published over the windows whose every slice is done, in order: the
// last slice of a window may be done before the last of the one before.
void publish_windows(GroupRun& run) {
  {
    const std::lock_guard<std::mutex> lock(run.publishing);
    std::uint64_t p = run.published.load();
    while (run.places[p % window_places].slices_done.load() == run.slices) {
      run.places[p % window_places].slices_done.store(0);
      ++p;
    }
    run.published.store(p);
  }
  signal(run);
}

// Slice s of window w: the pre-sieve and the AND of the groups' bytes.
void reduce_slice(GroupRun& run, std::uint64_t w, std::uint32_t s) {
  WindowPlace& place = run.places[w % window_places];
  const WindowShape& shape = place.shape;
  // Slices of whole cache lines, so that no two threads write one line.
  const std::uint32_t per = ((shape.length + run.slices - 1) / run.slices + 63) & ~63u;
  const std::uint32_t begin = std::min(shape.length, per * s);
  const std::uint32_t end = std::min(shape.length, begin + per);
  if (begin < end) {
    std::uint8_t* const out = run.windows[w % output_windows] + begin;
    run.presieve->fill(out, end - begin, shape.base + 30ull * begin);
    and_groups(out, run, w, begin, end - begin);
  }
  if (place.slices_done.fetch_add(1) + 1 == run.slices) publish_windows(run);
}

// Takes and does the slices that are ready, in order; whether it did any.
bool reduce_ready_slices(GroupRun& run) {
  bool any = false;
  std::uint64_t t = run.next_task.load();
  while (!run.halt.load()) {
    const std::uint64_t w = t / run.slices;
    if (!slices_ready(run, w)) break;
    if (!run.next_task.compare_exchange_weak(t, t + 1)) continue;  // t now holds the next task
    reduce_slice(run, w, static_cast<std::uint32_t>(t % run.slices));
    any = true;
    t = run.next_task.load();
  }
  return any;
}

// Does slices until done() holds; false when the run halts first.
template <typename Done>
bool reduce_until(GroupRun& run, Done done) {
  for (;;) {
    const std::uint32_t e = run.events.load();
    if (done()) return true;
    if (run.halt.load()) return false;
    if (!reduce_ready_slices(run)) run.events.wait(e);
  }
}

// A group's thread: its windows, one after the other, each into the buffer
// that held the window four before, once that window is published; while it
// waits, and after the last window until every window is published, it does
// the slices that are ready.
void group_thread(GroupRun& run, std::uint32_t g) {
  Engine& engine = *run.engines[g];
  try {
    const auto t = std::chrono::steady_clock::now();
    const bool prepared = engine.prepare(run.o->cancel);
    run.setup_milliseconds[g] = milliseconds_since(t);
    if (!prepared) {
      run.setup_cancelled.store(true);
      halt_run(run);
      return;
    }
    for (std::uint64_t w = 0;; ++w) {
      if (!reduce_until(run, [&] { return w < group_buffers || run.published.load() + group_buffers > w; })) return;
      if (run.halt.load()) return;
      const WindowShape shape =
          engine.sieve_window_into(run.buffers[g][static_cast<std::size_t>(w % group_buffers)], WindowStart::all_ones);
      if (g == 0) run.places[w % window_places].shape = shape;
      run.sieved[g].store(w + 1);
      signal(run);
      if (shape.last) {
        reduce_until(run, [&] { return run.published.load() > w; });
        return;
      }
    }
  } catch (...) {
    // Only allocations fail here: the ring's, or the set-up's.
    run.failures[g] = std::current_exception();
    halt_run(run);
  }
}

// The results take the windows as they are published, block by block, as
// they would take one engine's.
void consume_windows(GroupRun& run, SingleRun& single) {
  const std::uint32_t block = single.o->block_bytes;
  for (std::uint64_t w = 0;; ++w) {
    if (!wait_until(run, [&] { return run.published.load() > w; })) return;
    const WindowShape shape = run.places[w % window_places].shape;
    const std::uint8_t* const window = run.windows[w % output_windows];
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

bool find_shared_primes_on_threads(SharedPrimes& shared, const EngineSizes& sizes, const Presieve& presieve,
                                   int threads, const std::atomic<bool>* cancel) {
  // Parts of at least 2^20 bytes (some 3·10^7 numbers): below that a thread
  // costs more than it saves.
  const std::uint64_t length = shared.length();
  const auto parts =
      static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(threads, 1)), length >> 20));
  if (parts < 2) return shared.sieve(sizes, presieve, cancel);
  const std::uint64_t per = (length + parts - 1) / parts;
  std::vector<std::thread> pool;
  std::vector<std::exception_ptr> failures(parts);
  std::atomic<bool> all_done{true};
  auto part = [&](std::size_t i) {
    try {
      if (!shared.sieve(i * per, std::min(length, (i + 1) * per), sizes, presieve, cancel)) all_done.store(false);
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
  return all_done.load();
}

std::uint64_t prime_groups_memory(std::uint64_t stop, int groups) {
  // Shared by the groups: the sieving primes, a bucket entry (8 bytes) for
  // each large prime, whichever group's ring holds it, the output windows
  // (counted at the widest window, one more than there are) and the
  // pre-sieve.
  const std::uint64_t fixed =
      shared_primes_bytes(stop) +
      static_cast<std::uint64_t>(8 * prime_count_estimate(std::sqrt(static_cast<double>(stop)))) +
      std::uint64_t{output_windows + 1} * wide_window_size + (std::uint64_t{4} << 20);
  // Each group's: its buffers and slack, and its medium primes, its ring's
  // slots and their partly filled buckets: 7 MiB, where 60 groups more took
  // 5.3 to 5.5 MiB each at 10^18 and at the top.
  const std::uint64_t per_group = std::uint64_t{group_buffers + 1} * group_window_size + (std::uint64_t{2} << 20);
  return fixed + static_cast<std::uint64_t>(std::max(groups, 0)) * per_group;
}

int prime_group_count(std::uint64_t stop, int threads) {
  const std::uint64_t budget = memory_budget();
  const std::uint64_t fixed = prime_groups_memory(stop, 0);
  const std::uint64_t per_group = prime_groups_memory(stop, 1) - fixed;
  const std::uint64_t fit = budget > fixed ? (budget - fixed) / per_group : 0;
  return static_cast<int>(
      std::max<std::uint64_t>(1, std::min<std::uint64_t>(static_cast<std::uint64_t>(threads), fit)));
}

bool prime_groups_fit(const options& o, int threads) {
  if (threads == 0) threads = available_processors();
  const std::uint64_t stop = odd_stop(o.stop);
  threads = prime_group_count(stop, threads);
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

result run_prime_groups(const options& o, int threads, std::vector<gap>* gap_list) {
  if (threads == 0) threads = available_processors();
  // Many threads asked for: fewer groups, within the memory budget.
  threads = prime_group_count(odd_stop(o.stop), threads);
  const auto t0 = std::chrono::steady_clock::now();
  result r;
  RangeResults results;
  open_single_results(results, o, gap_list);
  const auto groups = static_cast<std::uint32_t>(threads);
  GroupRun run(o, groups);
  // The groups' engines choose their windows (group_window_size). The
  // results take the blocks of the options' size all the same.
  const EngineSizes sizes = engine_sizes(o);
  const std::uint64_t stop = odd_stop(o.stop);
  auto t = std::chrono::steady_clock::now();
  const Presieve presieve(o.presieve_limit);
  run.presieve = &presieve;
  r.milliseconds[0] = milliseconds_since(t);
  t = std::chrono::steady_clock::now();
  SharedPrimes primes(sieving_limit(stop));
  if (!find_shared_primes_on_threads(primes, sizes, presieve, threads, o.cancel)) {
    // Stopped while setting up: nothing of the range is done.
    close_results(results);
    copy_out(results, r);
    r.complete = false;
    r.stopped_at = o.start;
    r.threads = threads;
    return r;
  }
  const double shared_milliseconds = milliseconds_since(t);
  // Each group's buffers and the output's windows.
  std::vector<Buffer<std::uint8_t>> buffers;
  auto buffer = [&](std::uint32_t bytes) {
    buffers.push_back(allocate_buffer<std::uint8_t>(bytes));
    return buffers.back().get();
  };
  for (std::uint32_t g = 0; g < groups; ++g) {
    auto engine = std::make_unique<Engine>(o.start, stop, sizes, presieve, &primes, GroupShare{g, groups});
    for (std::uint32_t b = 0; b < group_buffers; ++b) run.buffers[g][b] = buffer(engine->window_size());
    run.engines.push_back(std::move(engine));
  }
  for (std::uint8_t*& window : run.windows) window = buffer(run.engines[0]->window_size());
  std::vector<std::thread> pool;
  int thread_error = 0;
  try {
    for (std::uint32_t g = 0; g < groups; ++g) pool.emplace_back(group_thread, std::ref(run), g);
  } catch (const std::system_error& e) {
    thread_error = e.code().value();
  } catch (const std::bad_alloc&) {
    thread_error = ENOMEM;
  }
  if (thread_error != 0) {
    // A thread that cannot be started: the groups that run leave, and one
    // engine does the range.
    halt_run(run);
    for (std::thread& thread : pool) thread.join();
    result single = run_single(o, gap_list);
    single.threads_asked = threads;
    single.thread_error = thread_error;
    return single;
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
  r.milliseconds[1] =
      shared_milliseconds + *std::max_element(run.setup_milliseconds.begin(), run.setup_milliseconds.end());
  r.milliseconds[2] = milliseconds_since(t0);
  r.complete = !single.cancelled && !run.setup_cancelled.load();
  r.stopped_at = run.setup_cancelled.load() ? o.start : single.stopped_at;
  r.threads = threads;
  r.threads_asked = threads;
  r.first_prime = results.first_prime;
  r.last_prime = results.last_prime;
  return r;
}

}  // namespace sivotka
