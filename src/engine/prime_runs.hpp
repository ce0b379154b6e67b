// The sieving primes of a tier that crosses them off from a list (the small
// and the medium primes), each with the position of its next multiple, in
// eight runs by residue class (p mod 30), each run ascending. A pass then
// enters one class's loop of the kernel for a whole run, not a loop picked
// anew for every prime.
#pragma once

#include <cstdint>

#include "engine/compiler.hpp"
#include "engine/memory.hpp"
#include "sivotka/uint128.hpp"

namespace sivotka {

// A sieving prime and the packed position of its next multiple
// (wheel_tables.hpp: a state and a byte offset).
struct SievePrimeEntry {
  std::uint32_t prime;
  std::uint32_t position;
};

class PrimeRuns {
 public:
  // Room for capacity primes; the list is empty.
  void reserve(std::uint32_t capacity);
  // Primes come in increasing order.
  void add(std::uint32_t prime) {
    SIVOTKA_ASSERT(count_ < capacity_);
    list_[count_++].prime = prime;
  }
  std::uint32_t size() const { return count_; }
  SievePrimeEntry* begin() { return list_.get(); }
  SievePrimeEntry* end() { return list_.get() + count_; }

  // Gives every prime the position of its first multiple from low on (a
  // multiple of 30, the base of the range's first byte). A prime whose square
  // lies at or below low starts at its first multiple above low that the
  // wheel holds, counted from low; the others at their square, counted from
  // the start of the stretch that holds it: of span_below bytes for the
  // primes up to split, of span_above bytes above (pieces, parts or windows,
  // which all begin at low). The primes up to long_max start in a long-turn
  // state. Then sorts them into their runs. low may pass 2^64.
  void start(const uint128& low, std::uint32_t long_max, std::uint32_t split, std::uint32_t span_below,
             std::uint32_t span_above);
  // Sorts the primes, with the positions they have, into their runs (start
  // does it once the positions are set).
  void group();
  // Run c lies from runs()[c] to runs()[c + 1].
  SievePrimeEntry* const* runs() const { return runs_; }

 private:
  void start_above_2_64(std::uint64_t low_byte, std::uint32_t long_max);

  Buffer<SievePrimeEntry> list_;
  std::uint32_t count_ = 0;
  std::uint32_t capacity_ = 0;
  SievePrimeEntry* runs_[9] = {};
};

}  // namespace sivotka
