/*
 * Sets up a run's output: each selected file is opened before the results below 7 are added,
 * because those are already written to it.
 */
#include "results/output_files.hpp"

#include "engine/sieve_context.hpp"
#include "results/gaps.hpp"
#include "results/text_output.hpp"
#include "results/tuplets.hpp"

namespace sivotka {

void open_outputs(SieveContext& context) {
  // Both ends belong to the range, so start = stop = 5 is not empty.
  const bool empty = context.start > context.stop;
  for (int kind = 0; kind < kind_count; ++kind)
    if (context.flags & write_bit(kind)) text_open(context.out_files[kind], output_file_names[kind]);
  if (!empty) add_small_tuplets(context);
  if (context.flags & flag_gaps) {
    text_open(context.out_files[gaps_file], output_file_names[gaps_file]);
    if (!empty) record_small_gaps(context);
  }
}

}  // namespace sivotka
