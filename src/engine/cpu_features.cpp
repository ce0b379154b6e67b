#include "engine/cpu_features.hpp"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#define SIVOTKA_X86_CPUID 1
#else
#define SIVOTKA_X86_CPUID 0
#endif

namespace sivotka {

#if SIVOTKA_X86_CPUID
// The register state the operating system saves on a task switch (XCR0).
// xgetbv is written as its bytes, so that no file needs the XSAVE flag.
static unsigned long long saved_state() {
  unsigned int low = 0, high = 0;
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<unsigned long long>(high) << 32) | low;
}
#endif

static CpuFeatures read_features() {
  CpuFeatures f;
#if SIVOTKA_X86_CPUID
  unsigned int a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return f;
  const bool osxsave = (c & bit_OSXSAVE) != 0;
  const bool avx = (c & bit_AVX) != 0;
  const bool fma = (c & bit_FMA) != 0;
  // AVX code may run only when the system saves the SSE and AVX registers
  // (bits 1 and 2 of XCR0), which it says by OSXSAVE.
  if (!osxsave || !avx || (saved_state() & 0x6) != 0x6) return f;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return f;
  f.avx2 = (b & bit_AVX2) != 0;
  f.fma = fma;
#endif
  return f;
}

const CpuFeatures& cpu_features() {
  static const CpuFeatures features = read_features();
  return features;
}

}  // namespace sivotka
