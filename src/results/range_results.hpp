// What a range yields: the counts of the selected kinds, the gap search and
// the result files, made from the engine's blocks as they come.
//
// Kinds: 0 the primes, k the (k+1)-tuplets. The counting rules: a prime
// counts when it lies in [start, stop]; a tuplet by its first member, in
// [start, stop] for the 2- to 5-tuplets and in [start, stop) for the 6- and
// 7-tuplets. The engine clears the numbers below start; the final block's
// last byte is trimmed here, kind by kind, without changing the block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/block_sink.hpp"
#include "results/text_output.hpp"
#include "sivotka/outputs.hpp"

namespace sivotka {

// Owns its files: they are closed when it ends, if close_results has not
// closed them before.
struct RangeResults {
  RangeResults() = default;
  RangeResults(const RangeResults&) = delete;
  RangeResults& operator=(const RangeResults&) = delete;
  ~RangeResults();

  // What to make. Bit k of count_kinds / write_kinds selects kind k.
  uint128 start = 1;
  uint128 stop = 1;
  std::uint32_t count_kinds = 1;
  std::uint32_t write_kinds = 0;
  bool gap_search = false;
  bool every_gap = false;  // keep the threshold: every gap above it
  // The gap search. A gap is reported when it exceeds gap_min; with records
  // gap_min then rises to it. last_prime is the lower end of the next gap:
  // 5 at first, or start when the range begins above 5 (as if start were
  // prime), unless no_prime_yet, when the first prime found opens the search.
  std::uint32_t gap_min = 0;
  uint128 last_prime = 5;
  bool no_prime_yet = false;
  uint128 first_prime = 0;                    // the first prime from 7 on that the search met, 0 while none
  std::vector<wide_gap>* gap_list = nullptr;  // also takes every reported gap when set
  bool write_gaps = true;                     // the gaps go to "gaps.txt"

  std::uint64_t counts[kind_count] = {};
  TextOutput outputs[kind_count + 1];  // by kind, then "gaps.txt" (file_names)
  std::vector<file_error> errors;      // the files that failed, in the order they did
  // The files in the order they reach the system: "gaps.txt", then the kinds
  // from 6 down to 0 (the order in which a block fills them); null when no
  // file is written. See text_chain.
  TextOutput* last_file = nullptr;
  FlushSchedule flush_schedule;
};

// Sets the search's first lower end as the program has it: 5, or start when
// the range begins above 5.
void reset_gap_search(RangeResults& results);

// Opens the selected files in directory (truncating them), or into the
// spools when spools is given (kind_count + 1 of them, by kind, then the
// gaps at gaps_file), and counts and writes the primes, tuplets and gaps
// that begin below 7. An empty range (start above stop) gets its files,
// empty.
void open_results(RangeResults& results, const std::string& directory, TextSpool* spools = nullptr);
// The block sink: counts, searches and writes one block, and hands the files'
// text to the system when a second has passed since it last did.
bool consume_block(void* results, const SievedBlock& block);
// Chains the open files of results in the order above (open_results does it
// for its files; a caller that opens them itself calls it after).
void chain_result_files(RangeResults& results);
// Hands the files' text to the system when a second has passed since the
// last time: for a writer that fills the files itself (the merge of chunks),
// after each whole piece it added.
void flush_results_when_due(RangeResults& results);
// Flushes and closes the files; false when any of them failed.
bool close_results(RangeResults& results);

}  // namespace sivotka
