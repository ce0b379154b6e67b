// and_bytes compiled for AVX2: the same loops, vectorized 32 bytes wide.
#include "engine/byte_and.hpp"
#include "engine/byte_and_loops.hpp"

namespace sivotka {

void and_bytes_avx2(std::uint8_t* out, const std::uint8_t* const* sources, std::uint32_t count, std::uint32_t n,
                    std::uint32_t per_pass) {
  and_loops::and_all(out, sources, count, n, per_pass);
}

}  // namespace sivotka
