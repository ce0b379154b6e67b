// The output of a run whose blocks come as one stream in range order: one
// engine's blocks, or the prime groups' combined windows. It makes the job's
// results or its list of the blocks, shows the progress and polls the
// cancel flag between blocks.
#pragma once

#include <cstdint>

#include "engine/block_sink.hpp"
#include "library/run_job.hpp"
#include "results/prime_list.hpp"
#include "results/range_results.hpp"

namespace sivotka {

// The results' settings from the options: the range (its stop made odd),
// the kinds, the gap search.
void configure_results(RangeResults& results, const options& o);

class RangeStream {
 public:
  // Opens the files (or starts the list, with what lies below 7).
  explicit RangeStream(const RunJob& job);
  RangeStream(const RangeStream&) = delete;
  RangeStream& operator=(const RangeStream&) = delete;

  BlockSink sink() { return BlockSink{this, &take}; }
  // The run was cancelled before its first block.
  void cancel_before_sieving();
  bool cancelled() const { return cancelled_; }

  // Closes the files; the counts, the files that failed, where a cancelled
  // run stopped and the ends of the gap search go into r.
  void finish(result& r);

 private:
  static bool take(void* stream, const SievedBlock& block);
  const RunJob& job_;
  RangeResults results_;
  PrimeList list_;
  std::uint64_t block_span_;  // numbers of a whole block
  bool cancelled_ = false;
  uint128 stopped_at_ = 0;
};

}  // namespace sivotka
