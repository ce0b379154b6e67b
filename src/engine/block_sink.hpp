// What the engine hands on: each sieved block, in range order, to one sink.
//
// This is the whole interface between the sieve and whatever is made of its
// bytes (counts, gap search, files, prime lists). A set bit of a block byte
// is a prime: byte i stands for the numbers base + 30i + 7 .. base + 30i + 31
// that are prime to 30, bit b for base + 30i + residue[b]. The numbers below
// the range's start are already cleared; the final block's last byte can hold
// primes up to 30 above the range's end, left for the consumer to trim, since
// a tuplet counted at the end may reach that far.
#pragma once

#include <cstdint>

#include "sivotka/uint128.hpp"

namespace sivotka {

struct SievedBlock {
  const std::uint8_t* bytes;
  std::uint32_t length;  // bytes, 1 .. the block size
  uint128 base;          // a multiple of 30
  bool last;             // the range's final block
};

// Whether every number the block's bytes stand for, up to
// base + 30·length + 1, is below 2^64: such a block's numbers are made in
// 64-bit arithmetic; those of a block above (or across) 2^64 need 128 bits.
constexpr bool fits_64(const SievedBlock& block) {
  constexpr std::uint64_t top = ~std::uint64_t{0};
  return block.base.fits_uint64() && 30ull * block.length + 1 <= top - block.base.low();
}
// The base of a block below 2^64 (whose last byte may still reach past
// 2^64 − 1 at the very top), for the consumers that work in 64 bits.
constexpr std::uint64_t base_64(const SievedBlock& block) { return static_cast<std::uint64_t>(block.base); }

// The consumer returns false to stop the engine after this block; the
// engine can then be resumed where it stopped.
struct BlockSink {
  void* state = nullptr;
  bool (*consume)(void* state, const SievedBlock& block) = nullptr;
};

}  // namespace sivotka
