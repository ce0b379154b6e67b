#include "library/range_stream.hpp"

#include "library/single_engine_run.hpp"

namespace sivotka {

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

RangeStream::RangeStream(const RunJob& job)
    : job_(job),
      list_{static_cast<std::uint64_t>(job.o->start - job.list_shift),
            static_cast<std::uint64_t>(stop_of(job) - job.list_shift), job.list_kind, job.numbers},
      block_span_(30ull * job.o->block_bytes) {
  const options& o = *job.o;
  if (job.numbers != nullptr) {
    if (!empty_range(job)) list_small(list_);
    return;
  }
  configure_results(results_, o);
  if (job.gap_list != nullptr) {
    results_.gap_list = job.gap_list;
    results_.write_gaps = false;
  }
  // A part of a range, or a list of gaps between primes of the range: the
  // search opens at the first prime.
  results_.no_prime_yet = (job.gap_list != nullptr || o.gaps_from_first_prime) && results_.start > 5;
  open_results(results_, o.directory);
}

bool RangeStream::take(void* state, const SievedBlock& block) {
  auto& stream = *static_cast<RangeStream*>(state);
  const options& o = *stream.job_.o;
  if (stream.job_.numbers != nullptr)
    list_block(&stream.list_, shifted_for_list(block, stream.job_));
  else
    consume_block(&stream.results_, block);
  if (o.progress != nullptr) o.progress(o.progress_state, saturating_add(block.base, stream.block_span_));
  if (!block.last && cancel_asked(o)) {
    // Everything up to the block's last number is made; the next number
    // that can be prime is the next block's first.
    stream.cancelled_ = true;
    stream.stopped_at_ = first_after(block);
    return false;
  }
  return true;
}

void RangeStream::cancel_before_sieving() {
  // A range that ends below 7 is made at the opening, in full.
  if (stop_of(job_) < 7) return;
  cancelled_ = true;
  stopped_at_ = done_before_sieving(job_.o->start);
}

void RangeStream::finish(result& r) {
  r.complete = !cancelled_;
  r.stopped_at = stopped_at_;
  if (job_.numbers != nullptr) return;
  close_results(results_);
  for (int k = 0; k < kind_count; ++k) r.counts[k] = results_.counts[k];
  r.file_errors = results_.errors;
  r.first_prime = results_.first_prime;
  r.last_prime = results_.last_prime;
}

}  // namespace sivotka
