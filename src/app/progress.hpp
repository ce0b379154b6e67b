// The running percentage of the segment loop.
#pragma once

#include <cstdint>

namespace sivotka {

struct SieveContext;

// position: the first number beyond the block just finished. Prints "\r%d%%"
// when the integer percentage changes, and 100 whenever it would pass 100.
void show_progress(SieveContext& context, std::uint64_t position);

}  // namespace sivotka
