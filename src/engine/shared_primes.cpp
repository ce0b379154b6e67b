#include "engine/shared_primes.hpp"

#include <cstring>

#include "engine/engine.hpp"
#include "engine/range_bounds.hpp"

namespace sivotka {

SharedPrimes::SharedPrimes(std::uint64_t limit)
    : limit_(limit), length_(range_high(limit) / 30), bytes_(allocate_buffer<std::uint8_t>(length_)) {}

namespace {

struct CopySink {
  SharedPrimes* shared;
  std::uint8_t* bytes;
  const std::atomic<bool>* cancel;
  bool cancelled = false;
};

bool copy_block(void* state, const SievedBlock& block) {
  auto& sink = *static_cast<CopySink*>(state);
  const auto at = static_cast<std::uint64_t>(block.base / 30);
  const std::uint64_t length = sink.shared->length();
  // The final block reaches a byte past the limit at most; the bytes end
  // there.
  if (at < length)
    std::memcpy(sink.bytes + at, block.bytes,
                static_cast<std::size_t>(length - at < block.length ? length - at : block.length));
  if (sink.cancel != nullptr && sink.cancel->load(std::memory_order_relaxed)) {
    sink.cancelled = true;
    return false;
  }
  return true;
}

}  // namespace

bool SharedPrimes::sieve(std::uint64_t first, std::uint64_t end, const EngineSizes& sizes, const Presieve& presieve,
                         const std::atomic<bool>* cancel) {
  if (first >= end) return true;
  // Byte i stands for 30i + 7 .. 30i + 31, so the numbers 30·first + 7 ..
  // 30·end + 6 are exactly these bytes: a part writes no byte of another.
  const std::uint64_t stop = end == length_ ? limit_ : 30 * end + 6;
  Engine engine(first == 0 ? 7 : 30 * first + 7, stop, sizes, presieve);
  CopySink sink{this, bytes_.get(), cancel};
  if (!engine.prepare(cancel)) return false;
  engine.sieve(BlockSink{&sink, copy_block});
  return !sink.cancelled;
}

}  // namespace sivotka
