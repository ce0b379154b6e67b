/*
 * Picks, on each call, the AND loops compiled here or the same loops compiled for AVX2.
 */
#include "engine/byte_and.hpp"

#include "engine/byte_and_loops.hpp"
#include "engine/cpu_features.hpp"

namespace sivotka {

void and_bytes_portable(std::uint8_t* out, const std::uint8_t* const* sources, std::uint32_t count, std::uint32_t n,
                        std::uint32_t per_pass) {
  // With per_pass 9, and_all would AND eight sources and step over the ninth; with 0 it would
  // never advance.
  SIVOTKA_ASSERT(n <= and_bytes_max && per_pass >= 1 && per_pass <= 8);
  and_loops::and_all(out, sources, count, n, per_pass);
}

void and_bytes(std::uint8_t* out, const std::uint8_t* const* sources, std::uint32_t count, std::uint32_t n,
               std::uint32_t per_pass) {
#if SIVOTKA_AVX2_FILES
  if (use_avx2()) return and_bytes_avx2(out, sources, count, n, per_pass);
#endif
  and_bytes_portable(out, sources, count, n, per_pass);
}

}  // namespace sivotka
