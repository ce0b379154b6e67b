#include "results/range_results.hpp"

#include <cstring>

#include "engine/wheel_tables.hpp"
#include "results/gaps.hpp"
#include "results/tuplet_tables.hpp"
#include "results/tuplets.hpp"

namespace sivotka {

void reset_gap_search(RangeResults& results) { results.last_prime = results.start > 5 ? results.start : 5; }

void open_results(RangeResults& results, const std::string& directory, TextSpool* spools) {
  const bool empty = results.start > results.stop;
  for (int kind = 0; kind < kind_count; ++kind) {
    if (!(results.write_kinds & (1u << kind))) continue;
    if (spools != nullptr)
      text_open_spool(results.outputs[kind], file_names[kind], &spools[kind], &results.errors);
    else
      text_open(results.outputs[kind], directory, file_names[kind], &results.errors);
  }
  if (!empty) add_small_tuplets(results);
  if (results.gap_search) {
    if (results.write_gaps && spools != nullptr)
      text_open_spool(results.outputs[gaps_file], file_names[gaps_file], &spools[gaps_file], &results.errors);
    else if (results.write_gaps)
      text_open(results.outputs[gaps_file], directory, file_names[gaps_file], &results.errors);
    if (!empty) record_small_gaps(results);
  }
  if (spools == nullptr) chain_result_files(results);
}

void chain_result_files(RangeResults& results) {
  TextOutput* order[kind_count + 1];
  order[0] = &results.outputs[gaps_file];
  for (int kind = kind_count - 1; kind >= 0; --kind) order[kind_count - kind] = &results.outputs[kind];
  results.last_file = text_chain(order, kind_count + 1);
}

void flush_results_when_due(RangeResults& results) {
  if (results.last_file != nullptr) text_flush_when_due(*results.last_file, results.flush_schedule);
}

// Everything a block goes through: the counts, the gap search, the writers
// of the kinds from 6 down to 0. The files are filled in the order of their
// chain, so that whenever one is written out (its buffer full) the files
// ahead of it, written out first, hold at least as much of the range.
// Number is the base's type: std::uint64_t for a block whose numbers are all
// below 2^64, uint128 for one above or across 2^64.
template <typename Number>
static void take_bytes(RangeResults& results, const std::uint8_t* bytes, std::uint32_t len, const Number& base) {
  count_block(results, bytes, len);
  if (results.gap_search) scan_gaps(results, bytes, len, base);
  for (int kind = kind_count - 1; kind >= 0; --kind)
    if (results.write_kinds & (1u << kind)) write_tuplets(results, bytes, len, base, kind);
}

// The final block: all but its last byte as any other block; the last byte
// trimmed per kind to the counting rules (trim_final_byte). Kind 0's trim is
// what the gap search sees; it goes first, as in every block.
template <typename Number>
static void take_final_block(RangeResults& results, const SievedBlock& block, const Number& base) {
  const std::uint32_t head = block.length - 1;
  if (head != 0) take_bytes(results, block.bytes, head, base);
  const Number last_base = base + 30ull * head;
  const std::uint8_t last = block.bytes[head];
  if (results.gap_search) {
    const std::uint8_t primes = trim_final_byte(last, last_base, results.stop, 0);
    scan_gaps(results, &primes, 1, last_base);
  }
  for (int kind = kind_count - 1; kind >= 0; --kind) {
    const std::uint8_t byte = trim_final_byte(last, last_base, results.stop, kind);
    if (results.count_kinds & (1u << kind)) results.counts[kind] += count_kind(&byte, 1, kind);
    if (results.write_kinds & (1u << kind)) write_tuplets(results, &byte, 1, last_base, kind);
  }
}

template <typename Number>
static void take_block(RangeResults& results, const SievedBlock& block, const Number& base) {
  if (block.last)
    take_final_block(results, block, base);
  else
    take_bytes(results, block.bytes, block.length, base);
}

bool consume_block(void* state, const SievedBlock& block) {
  auto& results = *static_cast<RangeResults*>(state);
  // One test per block: only the blocks above 2^64 (and the one across it)
  // make their numbers of two words.
  if (fits_64(block))
    take_block(results, block, block.base.low());
  else
    take_block(results, block, block.base);
  if (results.last_file != nullptr) text_flush_if_due(*results.last_file, results.flush_schedule, block.length);
  return true;
}

RangeResults::~RangeResults() {
  for (TextOutput& out : outputs) text_close(out);
}

bool close_results(RangeResults& results) {
  bool all_written = true;
  for (int i = gaps_file; i >= 0; --i)
    if (!text_close(results.outputs[i])) all_written = false;
  return all_written;
}

}  // namespace sivotka
