// The filing of the large primes: each prime's first entry, in the slot of
// the window of its first multiple from the rings' start on that needs
// crossing (bucket_filing.hpp), one prime at a time; and the choice between
// this way and the one of bucket_filing_avx2.cpp.
#include "engine/bucket_filing.hpp"

#include "engine/cpu_features.hpp"

namespace sivotka {

// 30b + 6 for b bytes from the rings' start (see FilingLimits), capped.
static std::uint64_t filing_range_numbers(std::uint64_t bytes) {
  constexpr std::uint64_t cap = std::uint64_t{1} << 62;
  return bytes < cap / 30 ? 30 * bytes + 6 : cap;
}

FilingLimits BucketRings::filing_limits() const {
  FilingLimits l{};
  constexpr std::uint64_t top = ~std::uint64_t{0};
  l.from = start_byte_ <= top / 30 ? 30 * start_byte_ : top;
  l.from_1_double = static_cast<double>(l.from + 1);
  l.from_byte = start_byte_;
  l.from_byte_double = static_cast<double>(start_byte_);
  l.range_numbers = filing_range_numbers(bucket_bytes_);
  l.offset_mask = window_size_ - 1;
  l.rings[0] = far_;
  l.rings[1] = near_;
  l.ring_pos[0] = slot_pos(far_);
  l.ring_pos[1] = slot_pos(near_);
  l.near_numbers = 30 * (std::uint64_t{near_.mask + 1} << near_.shift) + 6;
  l.far_numbers = 30 * (std::uint64_t{far_.mask + 1} << far_.shift) + 6;
  l.near_beyond = l.range_numbers > l.near_numbers ? l.range_numbers - l.near_numbers : 0;
  l.far_beyond = l.range_numbers > l.far_numbers ? l.range_numbers - l.far_numbers : 0;
  return l;
}

template <bool drop_early>
void BucketRings::file_portable(const std::uint32_t* primes, std::uint32_t count) {
  const FilingLimits l = filing_limits();
  for (std::uint32_t n = 0; n < count; ++n) file_prime<drop_early>(l, primes[n]);
}
template void BucketRings::file_portable<false>(const std::uint32_t*, std::uint32_t);
template void BucketRings::file_portable<true>(const std::uint32_t*, std::uint32_t);

template <bool drop_early>
void BucketRings::file_wide(const std::uint64_t* primes, std::uint32_t count) {
  const FilingLimits l = filing_limits();
  for (std::uint32_t n = 0; n < count; ++n) file_prime<drop_early>(l, primes[n]);
}
template void BucketRings::file_wide<false>(const std::uint64_t*, std::uint32_t);
template void BucketRings::file_wide<true>(const std::uint64_t*, std::uint32_t);

void BucketRings::file(const std::uint32_t* primes, std::uint32_t count) {
  SIVOTKA_ASSERT(!wide_);
  if (count == 0) return;
  // The primes ascend. From 20 times the range's length on, fewer than one
  // prime in 20 has a multiple in it, and the early branch is predicted.
  const std::uint64_t range_numbers = filing_range_numbers(bucket_bytes_);
  const bool drop_early = primes[0] / 20 > range_numbers;
#if SIVOTKA_AVX2_FILES
  if (use_avx2()) return drop_early ? file_avx2<true>(primes, count) : file_avx2<false>(primes, count);
#endif
  return drop_early ? file_portable<true>(primes, count) : file_portable<false>(primes, count);
}

void BucketRings::file(const std::uint64_t* primes, std::uint32_t count) {
  if (count == 0) return;
  const std::uint64_t range_numbers = filing_range_numbers(bucket_bytes_);
  const bool drop_early = primes[0] / 20 > range_numbers;
#if SIVOTKA_AVX2_FILES
  // The lanes take the cofactors' residues in double precision, exact below
  // 2^50: the cofactors lie below from / large_prime_min + 2, so below 2^49
  // with the default sizes at every height (10^20 / 1310720 < 2^37), and
  // with the least blocks below some 10^19.
  const bool lanes_fit = start_byte_ / large_prime_min_ < (std::uint64_t{1} << 49) / 30;
  if (lanes_fit && use_avx2()) return drop_early ? file_avx2<true>(primes, count) : file_avx2<false>(primes, count);
#endif
  return drop_early ? file_wide<true>(primes, count) : file_wide<false>(primes, count);
}

}  // namespace sivotka
