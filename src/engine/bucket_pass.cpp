// The rings' pass over a window: the bounds worked out once, the pass's loops
// (bucket_pass_loops.hpp) compiled portably here, or those compiled for AVX2
// where the processor has it, and the rings moved on by one window.
#include "engine/bucket_pass_loops.hpp"
#include "engine/cpu_features.hpp"

namespace sivotka {

namespace {
struct Portable {};
}  // namespace

// The passes cross off through window, held in the pass's bounds.
template <bool avx2>
void BucketRings::cross_window_as(std::uint8_t* window,  // NOLINT(readability-non-const-parameter)
                                  const uint128& window_low) {
  const std::uint64_t window_byte = div30(window_low);
  if (window_byte < start_byte_) return;
  // Bytes from the window's start to the end of the range; a multiple at or
  // beyond that byte lies outside the range and needs no crossing.
  const std::uint64_t rest = end_byte_ > window_byte ? end_byte_ - window_byte : 0;
  const auto range_end = static_cast<std::uint32_t>(rest > 0xFFFFFFFFull ? 0xFFFFFFFFull : rest);
  const BucketPassBounds pass{window, window_size_, shift_, range_end, ring_pos_, far_.shift, slot_pos(far_), 0};
  // An entry's next multiple lies less than a window plus its largest step
  // past this window's start. While the range reaches beyond that, every
  // entry is kept.
  const bool check_end = pass.range_end < pass.window_size + largest_step_;
  // A near prime's step is at least p div 15 > large_prime_min div 15 bytes,
  // so a visit crosses at most (window − 1) div that + 1 multiples.
  const std::uint32_t q_min = large_prime_min_ / 15;
  const bool straight = q_min > 0 && (pass.window_size - 1) / q_min + 1 <= straight_crossings;
  // An engine of a prime group crosses a share of the multiples (1/n of them
  // with n groups) over a whole window, in a buffer that it last sieved
  // several windows before and that the other groups have read since: nearly
  // every line it touches comes from memory, for a few crossings each, while
  // one engine's window stays in the last-level cache and gets n times as
  // many per line. The crossings of those engines are prefetched; one
  // engine's, which hit the cache, would only lose by it.
  if constexpr (avx2)
    bucket_pass_avx2(*this, pass, check_end, straight, cold_);
  else if (cold_)
    BucketPass<false, Portable>::pass_window<true>(*this, pass, check_end, straight);
  else
    BucketPass<false, Portable>::pass_window<false>(*this, pass, check_end, straight);
  // The current window's slots get an empty head each (their buckets went
  // back to the pool), and the rings move on by one window.
  take_bucket(near_.slots[ring_pos_ & near_.mask], nullptr);
  for (std::uint32_t s = 0; s < far_slots_per_window(); ++s)
    take_bucket(far_.slots[(slot_pos(far_) + s) & far_.mask], nullptr);
  ++ring_pos_;
}

void BucketRings::cross_window_portable(std::uint8_t* window, const uint128& window_low) {
  cross_window_as<false>(window, window_low);
}

void BucketRings::cross_window_avx2(std::uint8_t* window, const uint128& window_low) {
#if SIVOTKA_AVX2_FILES
  cross_window_as<true>(window, window_low);
#else
  cross_window_as<false>(window, window_low);
#endif
}

void BucketRings::cross_window(std::uint8_t* window, const uint128& window_low) {
#if SIVOTKA_AVX2_FILES
  if (use_avx2()) return cross_window_as<true>(window, window_low);
#endif
  cross_window_as<false>(window, window_low);
}

}  // namespace sivotka
