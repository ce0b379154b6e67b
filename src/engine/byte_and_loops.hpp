// The loops of and_bytes, for byte_and.cpp and byte_and_avx2.cpp, each of
// which compiles them for its instruction set. They are static, so that the
// two compilations stay apart: a function compiled for AVX2 must never be
// the one the linker keeps for a portable caller.
#pragma once

#include <cstdint>

#include "engine/compiler.hpp"

namespace sivotka::and_loops {

// out[i] &= the K sources' byte i, for i < n. The count is a constant, so
// the loop over the sources unrolls and the loop over the bytes vectorizes;
// the sources are only read, so they cannot alias out.
template <unsigned K>
SIVOTKA_ALWAYS_INLINE static void and_fixed(std::uint8_t* __restrict out, const std::uint8_t* const* sources,
                                            std::uint32_t n) {
  const std::uint8_t* __restrict r[K];
  for (unsigned k = 0; k < K; ++k) r[k] = sources[k];
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint8_t v = out[i];
    for (unsigned k = 0; k < K; ++k) v = static_cast<std::uint8_t>(v & r[k][i]);
    out[i] = v;
  }
}

SIVOTKA_ALWAYS_INLINE static void and_all(std::uint8_t* out, const std::uint8_t* const* sources, std::uint32_t count,
                                          std::uint32_t n, std::uint32_t per_pass) {
  for (std::uint32_t t = 0; t < count; t += per_pass) {
    switch (count - t < per_pass ? count - t : per_pass) {
      case 1: and_fixed<1>(out, sources + t, n); break;
      case 2: and_fixed<2>(out, sources + t, n); break;
      case 3: and_fixed<3>(out, sources + t, n); break;
      case 4: and_fixed<4>(out, sources + t, n); break;
      case 5: and_fixed<5>(out, sources + t, n); break;
      case 6: and_fixed<6>(out, sources + t, n); break;
      case 7: and_fixed<7>(out, sources + t, n); break;
      default: and_fixed<8>(out, sources + t, n); break;
    }
  }
}

}  // namespace sivotka::and_loops
