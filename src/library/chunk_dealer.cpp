#include "library/chunk_dealer.hpp"

#include <algorithm>

#include "sivotka/sivotka.hpp"

namespace sivotka {

ChunkDealer::ChunkDealer(uint128 start, uint128 stop, const ChunkLengths& lengths, std::size_t ahead)
    : stop_(stop), lengths_(lengths), ahead_(std::max<std::size_t>(ahead, 1)), next_start_(start) {}

uint128 ChunkDealer::last_of(uint128 from, std::size_t index) const {
  // The numbers left, from `from` to stop; more than 2^64 − 1 of them make
  // no difference to a length.
  const uint128 left = stop_ - from + 1;
  const std::uint64_t rest = left.fits_uint64() ? static_cast<std::uint64_t>(left) : ~std::uint64_t{0};
  const std::uint64_t round = index / lengths_.round;
  const std::uint64_t head = lengths_.ramp && round < ramp_rounds
                                 ? std::max<std::uint64_t>(lengths_.longest >> (ramp_rounds - round), 30)
                                 : lengths_.longest;
  // From about half the range on, rest / (2 · threads) falls below the
  // longest chunk: the chunks shrink with the rest, and every thread gets
  // some of the last ones.
  const std::uint64_t length = std::min(std::clamp(rest / (2 * lengths_.round), lengths_.tail, lengths_.longest), head);
  // No sliver at the end: a rest shorter than a quarter chunk joins the last chunk.
  if (rest - std::min(rest, length) < length / 4) return stop_;
  // Above the last border no chunk can end.
  if (from + length > last_part_border) return stop_;
  const uint128 next = part_border_at_or_above(from + length);
  return next > stop_ || next <= from ? stop_ : next - 1;
}

bool ChunkDealer::next(Chunk& chunk) {
  std::unique_lock<std::mutex> hold(lock_);
  room_.wait(hold, [&] { return finished_ || dealt_ < merged_ + ahead_; });
  if (finished_) return false;
  chunk.index = dealt_++;
  chunk.start = next_start_;
  chunk.stop = last_of(chunk.start, chunk.index);
  if (chunk.stop == stop_)
    finished_ = true;
  else
    next_start_ = chunk.stop + 1;
  return true;
}

void ChunkDealer::merged(std::size_t chunks) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    merged_ = chunks;
  }
  room_.notify_all();
}

void ChunkDealer::stop() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!finished_) {
      finished_ = true;
      cut_ = true;
    }
  }
  room_.notify_all();
}

std::size_t ChunkDealer::dealt() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return dealt_;
}

bool ChunkDealer::finished() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return finished_;
}

bool ChunkDealer::cut() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return cut_;
}

uint128 ChunkDealer::cut_at() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return next_start_;
}

}  // namespace sivotka
