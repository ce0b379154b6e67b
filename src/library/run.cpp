// The library's run: options checked, then one engine (or several, see
// parallel_run.cpp) whose blocks go to the results.
#include <chrono>
#include <stdexcept>

#include "engine/engine.hpp"
#include "engine/presieve.hpp"
#include "library/run_support.hpp"
#include "results/range_results.hpp"
#include "sivotka/sivotka.hpp"

namespace sivotka {

const char* version() { return "sivotka " SIVOTKA_VERSION_STRING; }

int processors() { return available_processors(); }

static bool power_of_two_size(std::uint32_t bytes) {
  return bytes >= (1u << 10) && bytes <= (1u << 24) && (bytes & (bytes - 1)) == 0;
}

void check_options(const options& o) {
  if (o.stop > max_stop) throw std::out_of_range("sivotka: stop above 9223372036854775807");
  if (o.start > max_stop) throw std::out_of_range("sivotka: start above 9223372036854775807");
  if ((o.count | o.write) > 0x7F)
    throw std::invalid_argument("sivotka: kinds are bits 0 .. 6 (the primes, 2- .. 7-tuplets)");
  if (!power_of_two_size(o.segment_bytes) || !power_of_two_size(o.block_bytes) || o.block_bytes > o.segment_bytes)
    throw std::invalid_argument("sivotka: sizes are powers of two from 1 KiB to 16 MiB, the block at most the segment");
  if (o.presieve_limit < 7 || o.presieve_limit > 23) throw std::invalid_argument("sivotka: presieve_limit is 7 .. 23");
}

void configure_results(RangeResults& results, const options& o) {
  results.start = o.start;
  results.stop = odd_stop(o.stop);
  results.count_kinds = o.count;
  results.write_kinds = o.write;
  results.gap_search = o.gaps;
  results.every_gap = o.every_gap;
  results.gap_min = o.gap_threshold;
  reset_gap_search(results);
}

EngineSizes engine_sizes(const options& o) { return EngineSizes{o.segment_bytes, o.block_bytes}; }

double milliseconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

void copy_out(const RangeResults& results, result& r) {
  for (int k = 0; k < kind_count; ++k) r.counts[k] = results.counts[k];
  r.file_errors = results.errors;
}

bool take_block(void* state, const SievedBlock& block) {
  auto& run = *static_cast<SingleRun*>(state);
  consume_block(run.results, block);
  if (run.o->progress != nullptr) run.o->progress(run.o->progress_state, block.base + run.block_span);
  if (!block.last && run.o->cancel != nullptr && run.o->cancel->load(std::memory_order_relaxed)) {
    // Everything up to the block's last number is in the results; the next
    // number that can be prime is the next block's first.
    run.cancelled = true;
    run.stopped_at = block.base + 30ull * block.length + 7;
    return false;
  }
  return true;
}

void open_single_results(RangeResults& results, const options& o, std::vector<gap>* gap_list) {
  configure_results(results, o);
  if (gap_list != nullptr) {
    results.gap_list = gap_list;
    results.write_gaps = false;
  }
  results.no_prime_yet = (gap_list != nullptr || o.gaps_from_first_prime) && results.start > 5;
  open_results(results, o.directory);
}

result run_single(const options& o, std::vector<gap>* gap_list) {
  result r;
  RangeResults results;
  open_single_results(results, o, gap_list);
  if (results.start <= results.stop) {
    auto t = std::chrono::steady_clock::now();
    const Presieve presieve(o.presieve_limit);
    r.milliseconds[0] = milliseconds_since(t);
    Engine engine(o.start, o.stop, engine_sizes(o), presieve);
    t = std::chrono::steady_clock::now();
    const bool prepared = engine.prepare(o.cancel);
    r.milliseconds[1] = milliseconds_since(t);
    if (prepared) {
      t = std::chrono::steady_clock::now();
      SingleRun single{&results, &o, 30ull * o.block_bytes};
      engine.sieve(BlockSink{&single, take_block});
      r.milliseconds[2] = milliseconds_since(t);
      r.complete = !single.cancelled;
      r.stopped_at = single.stopped_at;
    } else {
      // Stopped while setting up: nothing of the sieve is done. What lies
      // below 7 (2, 3, 5 and the tuplets they begin) is in the results
      // already, so the first number not covered is the sieve's first.
      r.complete = false;
      r.stopped_at = o.start < 7 ? 7 : o.start;
    }
  }
  close_results(results);
  copy_out(results, r);
  r.first_prime = results.first_prime;
  r.last_prime = results.last_prime;
  return r;
}

result run(const options& o) {
  check_options(o);
  const int threads = thread_count(o.threads);
  if (threads <= 1) return run_single(o);
  return run_parallel(o, threads);
}

}  // namespace sivotka
