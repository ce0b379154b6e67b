// The rings' pass compiled for AVX2: the same loops, the far pass's entries
// worked out four at a time in a warm window.
#include "engine/bucket_pass_loops.hpp"

namespace sivotka {

namespace {
struct Avx2 {};
}  // namespace

void bucket_pass_avx2(BucketRings& rings, const BucketPassBounds& pass, bool check_end, bool straight, bool cold) {
  if (cold)
    BucketPass<true, Avx2>::pass_window<true>(rings, pass, check_end, straight);
  else
    BucketPass<true, Avx2>::pass_window<false>(rings, pass, check_end, straight);
}

}  // namespace sivotka
