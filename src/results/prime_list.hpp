// Lists of primes or of k-tuplets in memory, made from the engine's blocks:
// what the library's primes(), tuplets() and iterator hand out.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/block_sink.hpp"

namespace sivotka {

struct PrimeList {
  std::uint64_t start = 0;
  std::uint64_t stop = 0;
  int kind = 0;                         // 0 the primes, k the (k+1)-tuplets
  std::vector<std::uint64_t>* numbers;  // gets the primes, or each tuplet's members in turn
};

// About as many primes as [start, stop] holds, a little more: what a list
// reserves.
std::uint64_t primes_estimate(std::uint64_t start, std::uint64_t stop);
// The primes and tuplets that begin below 7 and lie in the range.
void list_small(PrimeList& list);
// The block sink; trims the final block to the range's end for the kind.
bool list_block(void* list, const SievedBlock& block);

}  // namespace sivotka
