// and_runs compiled for AVX2: the same loops, vectorized 32 bytes wide.
#include "engine/byte_and.hpp"
#include "engine/byte_and_loops.hpp"

namespace sivotka {

void and_runs_avx2(std::uint8_t* out, const std::uint8_t* const* runs, std::uint32_t count, std::uint32_t n,
                   std::uint32_t per_pass) {
  and_loops::and_all(out, runs, count, n, per_pass);
}

}  // namespace sivotka
