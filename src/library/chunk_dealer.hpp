// The chunk dealer: the range of a run in chunks, dealt one at a time, in
// range order, to whichever thread asks next.
//
// A chunk is a part of the range (sivotka.hpp: every chunk but the last ends
// at a number 30m + 9), so the chunks' results add up to the range's. The
// chunks are made as they are dealt: a long range high up has billions of
// them, far too many to list. The dealer also keeps the chunks from running
// too far ahead of the merge, which takes their results in range order and
// holds a place for each chunk dealt and not yet merged.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "sivotka/uint128.hpp"

namespace sivotka {

// The lengths of a run's chunks (before each end is moved up to a border).
struct ChunkLengths {
  std::uint64_t longest = 0;
  // From about half the range on, the chunks shrink with what is left, down
  // to this (the last one may be shorter): a thread that takes the last long
  // chunk would hold the run for its length.
  std::uint64_t tail = 0;
  // The first ramp_rounds rounds are a sixteenth, an eighth, a quarter and a
  // half of longest, so that the writing of a run's text begins soon.
  bool ramp = false;
  std::uint64_t round = 1;  // chunks per round: one per thread
};
inline constexpr std::uint64_t ramp_rounds = 4;

struct Chunk {
  std::size_t index = 0;
  uint128 start = 0;
  uint128 stop = 0;
};

class ChunkDealer {
 public:
  // [start, stop], start <= stop; at most `ahead` chunks dealt and not merged.
  ChunkDealer(uint128 start, uint128 stop, const ChunkLengths& lengths, std::size_t ahead);

  // The next chunk; waits while `ahead` chunks are out. False once every
  // chunk is dealt or the dealing stopped.
  bool next(Chunk& chunk);
  // The merge has taken the chunks below `chunks`.
  void merged(std::size_t chunks);
  // No chunk is dealt from now on; a thread waiting in next leaves.
  void stop();

  // The chunks dealt so far, and whether no more will be.
  std::size_t dealt() const;
  bool finished() const;
  // After a stop: whether chunks were left, and the first number of the
  // first one not dealt (the range is covered below it once those dealt are).
  bool cut() const;
  uint128 cut_at() const;

  // The last number of chunk `index`, which begins at from: one below a
  // border, or stop when chunk `index` is the last (a stop + 1 would not
  // exist for a range that ends at 2^64 − 1).
  uint128 last_of(uint128 from, std::size_t index) const;

 private:
  const uint128 stop_;
  const ChunkLengths lengths_;
  const std::size_t ahead_;
  mutable std::mutex lock_;
  std::condition_variable room_;
  std::size_t dealt_ = 0;
  std::size_t merged_ = 0;
  uint128 next_start_;
  bool finished_ = false;
  bool cut_ = false;
};

}  // namespace sivotka
