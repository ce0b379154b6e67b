// What the machine gives a run: the processors it may use, the threads a
// call may have, and the memory a run may take.
#pragma once

#include <cstdint>

namespace sivotka {

// The processors this process may run on (its affinity mask), at least 1.
int available_processors();

// A negative thread count throws std::invalid_argument.
void check_threads(int threads);
// The threads a call may have for the count it asked: 0 every processor,
// n at most that many (more would only share them); checked as above.
int thread_count(int threads);

// What a run may take: half of the machine's memory, and no more than half
// of the address space the process may have (in a 32-bit process, or under
// an address-space limit).
std::uint64_t memory_budget();

}  // namespace sivotka
