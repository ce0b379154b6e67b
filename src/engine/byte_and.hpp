// ANDing runs of bytes into one: the pre-sieve's tables into a block, and the
// windows of the prime groups into the window they make together.
#pragma once

#include <cstdint>

namespace sivotka {

// out[i] &= runs[k][i] for every k < count and i < n, n at most and_run_max.
// The runs are taken per_pass (1 .. 8) at a time: each byte of out is loaded
// and stored once per pass, while out stays in the first-level cache. The
// runs are only read, and none of them overlaps out.
inline constexpr std::uint32_t and_run_max = 4096;
void and_runs(std::uint8_t* out, const std::uint8_t* const* runs, std::uint32_t count, std::uint32_t n,
              std::uint32_t per_pass);

// The two ways of and_runs: the portable one, the reference, and the one
// compiled for AVX2 (use_avx2()), which and_runs takes where it may.
void and_runs_portable(std::uint8_t* out, const std::uint8_t* const* runs, std::uint32_t count, std::uint32_t n,
                       std::uint32_t per_pass);
void and_runs_avx2(std::uint8_t* out, const std::uint8_t* const* runs, std::uint32_t count, std::uint32_t n,
                   std::uint32_t per_pass);

}  // namespace sivotka
