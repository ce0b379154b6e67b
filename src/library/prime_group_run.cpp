// The run in prime groups, for ranges high up that are short for their
// height, where chunks would each file the large primes again: every thread
// sieves the same windows, each with its own group of the sieving primes
// (every n-th one, see GroupShare), so that each prime is filed once and
// lives in one ring, and the memory is about one engine's. The groups'
// windows are ANDed together with the pre-sieve, a slice per thread, into
// one window, which the calling thread hands to the job's output block by
// block as one engine would. The output sees the bytes of a one-engine run
// in its order, so every count, file, list and gap is the same by
// construction.
//
// A group hands its window over and sieves the next one at once, into
// another of its buffers, as long as the window that buffer held is
// published. The ANDs are tasks, a slice of a window each, taken in order by
// whichever thread is free once every group has sieved that window; a window
// goes to the output once its every slice is done. So a group that is
// ahead does the slices of the others' windows or sieves on, and waits only
// when all its buffers hold windows not yet published; the output works on
// one window while the groups AND the next ones.
//
// The groups' threads are started first and wait: the run has as many
// groups as threads could be started, and the sieving primes are dealt to
// that many.
#include "library/prime_group_run.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/byte_and.hpp"
#include "engine/engine.hpp"
#include "engine/memory.hpp"
#include "engine/presieve.hpp"
#include "engine/range_bounds.hpp"
#include "engine/shared_primes.hpp"
#include "library/range_stream.hpp"
#include "library/shared_sieving_primes.hpp"
#include "library/single_engine_run.hpp"
#include "library/workers.hpp"

namespace sivotka {
namespace {

// A group sieves into group_buffers buffers in turn, so that it can sieve
// ahead while the slices of the windows before are ANDed; it waits only when
// it would overwrite a window that is not published yet (with three, the
// groups of one window were held together to a window or so, each waiting
// for the slowest). The output: window w in windows[w % output_windows]; the
// output takes one while the slices of the next are ANDed into another.
static_assert(group_buffers == 4 && output_windows == 3);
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
  std::mutex publishing;  // held while published moves on
  // A group failed, or the output stopped or was cancelled: what the groups'
  // set-up polls too.
  std::atomic<bool> halt{false};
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
void sieve_group(GroupRun& run, std::uint32_t g) {
  Engine& engine = *run.engines[g];
  try {
    const auto t = std::chrono::steady_clock::now();
    const bool prepared = engine.prepare(&run.halt);
    run.setup_milliseconds[g] = milliseconds_since(t);
    if (!prepared) return;  // halted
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

// The groups' threads wait here until the run is set up for as many groups
// as started (go), or leave (halt).
struct GroupStart {
  static constexpr std::uint32_t waiting = 0, go = 1, halt = 2;
  std::atomic<std::uint32_t> state{waiting};
  GroupRun* run = nullptr;  // set before go
};

void release_groups(GroupStart& start, std::uint32_t state) {
  start.state.store(state);
  start.state.notify_all();
}

void group_thread(GroupStart& start, std::uint32_t g) {
  for (std::uint32_t s; (s = start.state.load()) == GroupStart::waiting;) start.state.wait(s);
  if (start.state.load() == GroupStart::go) sieve_group(*start.run, g);
}

// The output takes the windows as they are published, block by block, as it
// would take one engine's; true once it took the last block. While the
// groups set up it looks at the caller's cancel flag every millisecond and
// halts them.
bool consume_windows(GroupRun& run, BlockSink sink, std::uint32_t block) {
  while (run.published.load() == 0 && !run.halt.load()) {
    if (cancel_asked(*run.o)) halt_run(run);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (std::uint64_t w = 0;; ++w) {
    if (!wait_until(run, [&] { return run.published.load() > w; })) return false;
    const WindowShape shape = run.places[w % window_places].shape;
    const std::uint8_t* const window = run.windows[w % output_windows];
    for (std::uint32_t off = 0; off < shape.length; off += block) {
      const std::uint32_t len = std::min(block, shape.length - off);
      const bool last = shape.last && off + len == shape.length;
      if (!sink.consume(sink.state, SievedBlock{window + off, len, shape.base + 30ull * off, last})) {
        halt_run(run);
        return false;
      }
    }
    if (shape.last) return true;
    run.consumed.store(w + 1);
    signal(run);
  }
}

// The groups' engines over the range, each with its share of the sieving
// primes and group_buffers buffers; the output's windows.
void open_groups(GroupRun& run, const SharedPrimes& primes, const options& o,
                 std::vector<Buffer<std::uint8_t>>& buffers) {
  const EngineSizes sizes = engine_sizes(o);
  const uint128 stop = odd_stop(o.stop);
  auto buffer = [&](std::uint32_t bytes) {
    buffers.push_back(allocate_buffer<std::uint8_t>(bytes));
    return buffers.back().get();
  };
  for (std::uint32_t g = 0; g < run.groups; ++g) {
    auto engine = std::make_unique<Engine>(o.start, stop, sizes, *run.presieve, &primes, GroupShare{g, run.groups});
    for (std::uint32_t b = 0; b < group_buffers; ++b) run.buffers[g][b] = buffer(engine->window_size());
    run.engines.push_back(std::move(engine));
  }
  for (std::uint8_t*& window : run.windows) window = buffer(run.engines[0]->window_size());
}

}  // namespace

result run_in_prime_groups(const RunJob& job, const StrategyChoice& choice) {
  const options& o = *job.o;
  const auto began = std::chrono::steady_clock::now();
  const uint128 stop = stop_of(job);
  result r;
  auto t = std::chrono::steady_clock::now();
  const Presieve presieve(o.presieve_limit);
  r.milliseconds[0] = milliseconds_since(t);
  t = std::chrono::steady_clock::now();
  SharedPrimes primes(sieving_limit(stop));
  const bool found = find_shared_primes_on_threads(primes, engine_sizes(o), presieve, choice.threads, o.cancel);
  const double shared_milliseconds = milliseconds_since(t);
  std::optional<GroupRun> run;                // once the groups' threads are started
  std::vector<Buffer<std::uint8_t>> buffers;  // each group's, and the output's windows
  GroupStart start;
  Workers workers([&] {
    if (start.run != nullptr) halt_run(*start.run);
    release_groups(start, GroupStart::halt);
  });
  const int groups =
      found ? workers.start(choice.threads, [&](int g) { group_thread(start, static_cast<std::uint32_t>(g)); }) : 0;
  if (found && groups == 0) {
    // No thread could be started: the calling thread sieves the range itself.
    result single = run_on_one_engine(job);
    single.threads_asked = workers.asked();
    single.thread_error = workers.error();
    return single;
  }
  r.threads = groups;
  r.threads_asked = workers.asked();
  r.thread_error = workers.error();
  RangeStream stream(job);
  if (!found) {
    // Stopped while the shared primes were found: nothing is sieved.
    stream.cancel_before_sieving();
    stream.finish(r);
    return r;
  }
  run.emplace(o, static_cast<std::uint32_t>(groups));
  run->presieve = &presieve;
  open_groups(*run, primes, o, buffers);
  start.run = &*run;
  release_groups(start, GroupStart::go);
  std::exception_ptr consumer_failure;
  bool all_taken = false;
  try {
    all_taken = consume_windows(*run, stream.sink(), o.block_bytes);
  } catch (...) {
    consumer_failure = std::current_exception();
    halt_run(*run);
  }
  // Whatever ended the output, no group waits for it any more.
  run->consumed.store(consumer_gone);
  signal(*run);
  workers.join();
  if (consumer_failure) std::rethrow_exception(consumer_failure);
  for (const std::exception_ptr& failure : run->failures)
    if (failure) std::rethrow_exception(failure);
  // Halted before the first window (cancelled while the groups set up):
  // nothing is sieved. A cancel between blocks the stream knows itself.
  if (!all_taken && !stream.cancelled()) stream.cancel_before_sieving();
  stream.finish(r);
  // The set-up: the shared sieving primes, then the slowest group's filing.
  r.milliseconds[1] =
      shared_milliseconds + *std::max_element(run->setup_milliseconds.begin(), run->setup_milliseconds.end());
  r.milliseconds[2] = milliseconds_since(began);
  return r;
}

}  // namespace sivotka
