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

namespace sivotka {

struct SievedBlock {
  const std::uint8_t* bytes;
  std::uint32_t length;  // bytes, 1 .. the block size
  std::uint64_t base;    // a multiple of 30
  bool last;             // the range's final block
};

// The consumer returns false to stop the engine after this block; the
// engine can then be resumed where it stopped.
struct BlockSink {
  void* state = nullptr;
  bool (*consume)(void* state, const SievedBlock& block) = nullptr;
};

}  // namespace sivotka
