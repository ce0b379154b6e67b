// The run in chunks: the dealer hands the range out in chunks, each sieved by
// an engine of its own on whichever worker thread asks next; the calling
// thread merges their results in range order and shows the progress.
//
// The chunks are parts of the range (sivotka.hpp), so their results add up
// with no change to the engine: counts add, the text of each kind is the
// chunks' text in order, and their gaps merge as the parts' gaps do (the
// gap search of a chunk after the first opens at its first prime; the merge
// puts in the gap across each border and keeps the running threshold). The
// chunks' engines share one pre-sieve and, high up, the sieving primes,
// found once on all threads.
//
// One flag stops the run: the calling thread raises it when the caller's
// cancel flag is set, and any thread when its work fails. The engines stop
// after their next block, the dealer deals no more, and the merge keeps
// what lies below the first chunk that did not finish.
#include "library/chunk_run.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/engine.hpp"
#include "engine/presieve.hpp"
#include "engine/prime_count_bounds.hpp"
#include "engine/range_bounds.hpp"
#include "engine/shared_primes.hpp"
#include "library/chunk_dealer.hpp"
#include "library/range_stream.hpp"
#include "library/shared_sieving_primes.hpp"
#include "library/single_engine_run.hpp"
#include "library/workers.hpp"
#include "results/gaps.hpp"
#include "results/prime_list.hpp"
#include "results/range_results.hpp"

namespace sivotka {

namespace {

// What a chunk yields, in its place until the merge takes it.
struct ChunkPlace {
  std::uint64_t counts[kind_count] = {};
  bool opened_by_first_prime = false;  // the search began at the chunk's first prime
  uint128 first_prime = 0;             // that prime; 0 when it met none
  uint128 last_prime = 0;              // the search's last prime (or its opening value in chunk 0)
  std::vector<wide_gap> gaps;          // above the run's threshold, records within the chunk
  std::vector<std::uint64_t> numbers;  // a list's: the chunk's primes or tuplet members
  TextSpool text[kind_count + 1];      // the chunk's lines of each written kind, then of every gap
  std::vector<file_error> errors;
  bool complete = true;
  uint128 stopped_at = 0;  // when not complete: the first number not covered
  double setup_milliseconds = 0;
  std::exception_ptr failure;
  // The first number the chunk's engine has not yet covered, rising as it
  // goes (start while it sets up); the merge shows it as the progress. It
  // is kept in a word as a number of whole bytes (reached_word), which an
  // atomic holds with no lock.
  std::atomic<std::uint64_t> reached{0};
  bool ready = false;  // under ChunkRun::lock
};

// A position as the count of whole bytes below it, and back: the position
// read back is at most 30 below the one stored, so that everything is still
// done below it. (Every position up to 10^20 + 1 is below 2^64 · 30.)
std::uint64_t reached_word(const uint128& position) {
  return position < 37 ? 0 : static_cast<std::uint64_t>((position - 7) / 30) + 1;
}
uint128 reached_position(std::uint64_t word) { return word == 0 ? uint128{0} : uint128{word - 1} * 30 + 7; }

// Empties a place for the next chunk that takes it, and gives its memory back.
void clear_place(ChunkPlace& c) {
  std::fill(std::begin(c.counts), std::end(c.counts), 0);
  c.opened_by_first_prime = false;
  c.first_prime = 0;
  c.last_prime = 0;
  std::vector<wide_gap>().swap(c.gaps);
  std::vector<std::uint64_t>().swap(c.numbers);
  for (TextSpool& spool : c.text) spool.clear();
  std::vector<file_error>().swap(c.errors);
  c.complete = true;
  c.stopped_at = 0;
  c.setup_milliseconds = 0;
  c.failure = nullptr;
  c.reached.store(0, std::memory_order_relaxed);
  c.ready = false;
}

struct ChunkRun {
  ChunkRun(const RunJob& run_job, const StrategyChoice& choice)
      : job(run_job),
        o(*run_job.o),
        stop(stop_of(run_job)),
        dealer(run_job.o->start, stop_of(run_job), choice.chunks, choice.chunks_ahead),
        places(choice.chunks_ahead) {
    for (ChunkPlace& c : places)
      for (TextSpool& spool : c.text) spool.pool = &text_buffers;
  }
  const RunJob& job;
  const options& o;
  const uint128 stop;
  ChunkDealer dealer;
  const SharedPrimes* shared_primes = nullptr;
  // The pre-sieve pattern and tables, which depend on the options alone:
  // built once, read by every chunk's engine.
  const Presieve* presieve = nullptr;
  std::atomic<bool> halt{false};  // cancelled, or a chunk failed
  std::mutex lock;                // guards the places' ready flags
  std::condition_variable changed;
  TextBufferPool text_buffers;     // outlives the places, whose spools give their buffers back
  std::vector<ChunkPlace> places;  // chunk i in places[i % places.size()]
};

void halt_chunks(ChunkRun& run) {
  run.halt.store(true);
  run.dealer.stop();
  run.changed.notify_all();
}

bool halted(const ChunkRun& run) { return run.halt.load(std::memory_order_relaxed); }

// Whether the chunks write the lines of every gap themselves (-c into
// "gaps.txt").
bool every_gap_text(const RunJob& job) { return job.o->gaps && job.o->every_gap && job.gap_list == nullptr; }

struct ChunkSink {
  ChunkRun* run;
  ChunkPlace* place;
  RangeResults* results;
  PrimeList* list;  // a list's chunk, instead of the results
  uint128 stop;
  bool cancelled = false;
  uint128 stopped_at = 0;
};

bool take_chunk_block(void* state, const SievedBlock& block) {
  auto& sink = *static_cast<ChunkSink*>(state);
  if (sink.list != nullptr)
    list_block(sink.list, shifted_for_list(block, sink.run->job));
  else
    consume_block(sink.results, block);
  const uint128 reached = first_after(block);
  sink.place->reached.store(reached_word(std::min(reached, past(sink.stop))), std::memory_order_relaxed);
  if (!block.last && halted(*sink.run)) {
    sink.cancelled = true;
    sink.stopped_at = reached;
    return false;
  }
  return true;
}

// The chunk into its place.
void run_chunk(ChunkRun& run, const Chunk& chunk, ChunkPlace& out) {
  const RunJob& job = run.job;
  const options& o = run.o;
  out.reached.store(reached_word(chunk.start), std::memory_order_relaxed);
  // A chunk dealt just as the run stops is skipped: it would set up an
  // engine only to stop after a block, and take a text buffer or a list's
  // room that the merge drops unread.
  if (halted(run)) {
    out.complete = false;
    out.stopped_at = chunk.start;
    return;
  }
  RangeResults results;
  PrimeList list{static_cast<std::uint64_t>(chunk.start - job.list_shift),
                 static_cast<std::uint64_t>(chunk.stop - job.list_shift), job.list_kind, &out.numbers};
  ChunkSink sink{&run, &out, &results, job.numbers != nullptr ? &list : nullptr, chunk.stop};
  if (job.numbers != nullptr) {
    if (job.list_kind == 0)
      reserve_list(out.numbers, static_cast<std::size_t>(primes_between_upper(chunk.start, chunk.stop)));
    list_small(list);
  } else {
    options chunk_options = o;
    chunk_options.start = chunk.start;
    chunk_options.stop = chunk.stop;
    configure_results(results, chunk_options);
    // Every gap above a fixed threshold is one of the range's: the chunk
    // writes their lines itself, and the merge puts the gap across the
    // border before them. Records are few, and the merge picks them from a
    // list with the running threshold.
    results.write_gaps = every_gap_text(job);
    if (!results.write_gaps) results.gap_list = &out.gaps;
    // Chunk 0 begins the search as the whole run does; the others at their
    // first prime.
    results.no_prime_yet = chunk.index > 0 || ((job.gap_list != nullptr || o.gaps_from_first_prime) && chunk.start > 5);
    open_results(results, o.directory, out.text);
  }
  Engine engine(chunk.start, chunk.stop, engine_sizes(o), *run.presieve, run.shared_primes);
  const auto t = std::chrono::steady_clock::now();
  const bool prepared = engine.prepare(&run.halt);
  out.setup_milliseconds = milliseconds_since(t);
  if (prepared) {
    engine.sieve(BlockSink{&sink, take_chunk_block});
  } else {
    sink.cancelled = true;
    sink.stopped_at = done_before_sieving(chunk.start);
  }
  for (TextOutput& text : results.outputs) text_close(text);
  for (int k = 0; k < kind_count; ++k) out.counts[k] = results.counts[k];
  out.opened_by_first_prime = results.first_prime != 0 || results.no_prime_yet;
  out.first_prime = results.first_prime;
  out.last_prime = results.last_prime;
  out.errors = std::move(results.errors);
  out.complete = !sink.cancelled;
  out.stopped_at = sink.stopped_at;
}

// A worker: takes chunks as long as there are any and the run goes on.
void chunk_worker(ChunkRun& run) {
  Chunk chunk;
  while (!halted(run) && run.dealer.next(chunk)) {
    ChunkPlace& out = run.places[chunk.index % run.places.size()];
    try {
      run_chunk(run, chunk, out);
    } catch (...) {
      out.failure = std::current_exception();
      halt_chunks(run);
    }
    {
      const std::lock_guard<std::mutex> hold(run.lock);
      out.ready = true;
    }
    run.changed.notify_all();
  }
  // The merge may be waiting for the dealing's end.
  run.changed.notify_all();
}

// The merge, in range order: counts, files, lists, and the gaps as parts of
// a range merge.
struct ChunkMerge {
  explicit ChunkMerge(const RunJob& job) : gaps(job.o->gap_threshold, !job.o->every_gap) {}
  RangeResults whole;  // the run's files and counts, and the gap list
  gap_merge gaps;
  uint128 first_prime = 0;  // the prime that opened the search of the first chunk, if one did
  bool stopped = false;     // a chunk was cut short: nothing after it counts
  uint128 stopped_at = 0;
  double setup_milliseconds = 0;
  std::exception_ptr failure;
};

void open_merge(ChunkMerge& m, const RunJob& job) {
  const options& o = *job.o;
  if (job.numbers != nullptr) return;
  configure_results(m.whole, o);
  m.whole.every_gap = true;  // the merge itself decides which gaps are reported
  if (job.gap_list != nullptr) {
    m.whole.gap_list = job.gap_list;
    m.whole.write_gaps = false;
  }
  for (int kind = 0; kind < kind_count; ++kind)
    if (o.write & (1u << kind)) text_open(m.whole.outputs[kind], o.directory, file_names[kind], &m.whole.errors);
  if (o.gaps && job.gap_list == nullptr)
    text_open(m.whole.outputs[gaps_file], o.directory, file_names[gaps_file], &m.whole.errors);
  chain_result_files(m.whole);
}

void report_gap(ChunkMerge& m, const wide_gap& g) {
  const uint128 q = g.prime + g.length;
  if (m.whole.gap_list != nullptr)
    m.whole.gap_list->push_back(g);
  else if (q.fits_uint64())
    record_gap(m.whole, g.prime.low(), q.low());
  else
    record_gap(m.whole, g.prime, q);  // the line of a gap above 2^64, in full
}

void merge_chunk(ChunkMerge& m, const RunJob& job, ChunkPlace& c, std::size_t index) {
  for (int k = 0; k < kind_count; ++k) m.whole.counts[k] += c.counts[k];
  // A chunk whose search opened at its first prime adds the gap across its
  // border; one that met no prime leaves the last prime where it was.
  if (m.whole.gap_search && (!c.opened_by_first_prime || c.first_prime != 0)) {
    if (c.opened_by_first_prime) {
      if (!m.gaps.has_last()) m.first_prime = c.first_prime;
      wide_gap across{};
      if (m.gaps.open_part(c.first_prime, across)) report_gap(m, across);
    }
    for (const wide_gap& g : c.gaps)
      if (m.gaps.take(g)) report_gap(m, g);
    m.gaps.close_part(c.last_prime);
  }
  // The gaps first, then the kinds from 6 down: the order of the files' chain.
  for (int k = kind_count; k >= 0; --k)
    for (const TextSpool::Part& part : c.text[k].parts) text_append(m.whole.outputs[k], part.text, part.length);
  for (file_error& e : c.errors) m.whole.errors.push_back(std::move(e));
  if (job.numbers != nullptr) job.numbers->insert(job.numbers->end(), c.numbers.begin(), c.numbers.end());
  if (index == 0) m.setup_milliseconds = c.setup_milliseconds;
  if (!c.complete) {
    m.stopped = true;
    m.stopped_at = c.stopped_at;
  }
}

// The set-up the chunks share: the pre-sieve (built once, read by every
// chunk's engine) and the sieving primes (found once above 2^32, where every
// chunk's engine would sieve them out again); the milliseconds of each into
// r. False when the run was cancelled first.
bool share_set_up(ChunkRun& run, std::optional<Presieve>& presieve, std::optional<SharedPrimes>& primes, int threads,
                  result& r) {
  auto t = std::chrono::steady_clock::now();
  presieve.emplace(run.o.presieve_limit);
  run.presieve = &*presieve;
  r.milliseconds[0] = milliseconds_since(t);
  t = std::chrono::steady_clock::now();
  bool found = true;
  if (needs_shared_primes(run.stop)) {
    primes.emplace(sieving_limit(run.stop));
    found = find_shared_primes_on_threads(*primes, engine_sizes(run.o), *presieve, threads, run.o.cancel);
    run.shared_primes = &*primes;
  }
  r.milliseconds[1] = milliseconds_since(t);
  return found;
}

// Takes the chunks' results in range order as they become ready, while the
// workers run, and shows the progress: a position below which every chunk
// is merged or the chunk being merged next has covered.
void merge_in_order(ChunkRun& run, ChunkMerge& merge) {
  const options& o = run.o;
  uint128 shown = 0;
  auto show = [&](const uint128& position) {
    if (o.progress != nullptr && position > shown) {
      shown = position;
      o.progress(o.progress_state, position);
    }
  };
  for (std::size_t i = 0;;) {
    if (cancel_asked(o) && !halted(run)) halt_chunks(run);
    ChunkPlace& c = run.places[i % run.places.size()];
    std::unique_lock<std::mutex> hold(run.lock);
    const auto all_merged = [&] { return run.dealer.finished() && i == run.dealer.dealt(); };
    // The wait wakes now and then for the progress and the cancel flag.
    run.changed.wait_for(hold, std::chrono::milliseconds(50), [&] { return c.ready || all_merged(); });
    if (!c.ready) {
      if (all_merged()) return;
      hold.unlock();
      if (!merge.stopped && !merge.failure) show(reached_position(c.reached.load(std::memory_order_relaxed)));
      continue;
    }
    hold.unlock();
    if (c.failure) {
      if (!merge.failure) merge.failure = c.failure;
    } else if (!merge.failure && !merge.stopped) {
      merge_chunk(merge, run.job, c, i);
      flush_results_when_due(merge.whole);
    }
    // The place is free for chunk i + places; whatever the chunk held goes
    // back at once, also when it was not merged.
    clear_place(c);
    ++i;
    run.dealer.merged(i);
    if (!merge.stopped && !merge.failure)
      show(reached_position(run.places[i % run.places.size()].reached.load(std::memory_order_relaxed)));
  }
}

}  // namespace

result run_in_chunks(const RunJob& job, const StrategyChoice& choice) {
  const auto began = std::chrono::steady_clock::now();
  const options& o = *job.o;
  ChunkRun run(job, choice);
  ChunkMerge merge(job);
  open_merge(merge, job);
  std::optional<Presieve> presieve;
  std::optional<SharedPrimes> primes;
  result r;
  // A cancel during the set-up: no chunk is dealt, and the run is done below its start.
  if (!share_set_up(run, presieve, primes, choice.threads, r) || cancel_asked(o)) halt_chunks(run);
  {
    Workers workers([&] { halt_chunks(run); });
    if (workers.start(choice.threads, [&](int) { chunk_worker(run); }) == 0) {
      // No thread could be started: the calling thread sieves the range
      // itself, on one engine.
      for (TextOutput& text : merge.whole.outputs) text_close(text);  // the engine opens them again
      result single = run_on_one_engine(job);
      single.threads_asked = workers.asked();
      single.thread_error = workers.error();
      return single;
    }
    r.threads = workers.started();
    r.threads_asked = workers.asked();
    r.thread_error = workers.error();
    merge_in_order(run, merge);
    workers.join();
  }
  if (merge.failure) std::rethrow_exception(merge.failure);
  // Stopped between chunks: every chunk dealt is done, and the range is
  // covered up to the first one not dealt.
  if (!merge.stopped && run.dealer.cut()) {
    merge.stopped = true;
    merge.stopped_at = run.dealer.cut_at();
  }
  if (!merge.stopped && o.progress != nullptr) o.progress(o.progress_state, past(run.stop));
  close_results(merge.whole);
  for (int k = 0; k < kind_count; ++k) r.counts[k] = merge.whole.counts[k];
  r.file_errors = merge.whole.errors;
  // The set-up: the shared sieving primes, then the first chunk's filing.
  r.milliseconds[1] += merge.setup_milliseconds;
  r.milliseconds[2] = milliseconds_since(began);
  r.complete = !merge.stopped;
  r.stopped_at = merge.stopped_at;
  r.first_prime = merge.first_prime;
  r.last_prime = merge.gaps.has_last() ? merge.gaps.last_prime() : (o.start > 5 ? o.start : 5);
  return r;
}

}  // namespace sivotka
