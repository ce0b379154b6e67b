// ANDing stretches of bytes into one: the pre-sieve's tables into a block,
// and the windows of the prime groups into the window they make together.
#pragma once

#include <cstdint>

namespace sivotka {

// out[i] &= sources[k][i] for every k < count and i < n, n at most
// and_bytes_max. The sources are taken per_pass (1 .. 8) at a time: each
// byte of out is loaded and stored once per pass, while out stays in the
// first-level cache. The sources are only read, and none of them overlaps
// out.
inline constexpr std::uint32_t and_bytes_max = 4096;
void and_bytes(std::uint8_t* out, const std::uint8_t* const* sources, std::uint32_t count, std::uint32_t n,
               std::uint32_t per_pass);

// The two ways of and_bytes: the portable one, the reference, and the one
// compiled for AVX2 (use_avx2()), which and_bytes takes where it may.
void and_bytes_portable(std::uint8_t* out, const std::uint8_t* const* sources, std::uint32_t count, std::uint32_t n,
                        std::uint32_t per_pass);
void and_bytes_avx2(std::uint8_t* out, const std::uint8_t* const* sources, std::uint32_t count, std::uint32_t n,
                    std::uint32_t per_pass);

}  // namespace sivotka
