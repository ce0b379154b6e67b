// What the processor can do beyond the instruction set the program is
// compiled for, read once for the whole process: a constant of the machine
// that every engine on every thread may read.
//
// Code for an instruction set lives in files of its own (..._avx2.cpp),
// compiled with that set's flags; its callers pick it by use_avx2() and
// otherwise take the portable path, which is the reference the tests compare
// it against. A build with SIVOTKA_PORTABLE, or for another processor, has no
// such files, and use_avx2() is false there.
#pragma once

namespace sivotka {

struct CpuFeatures {
  bool avx2 = false;  // AVX2, with the operating system saving the 256-bit registers
  bool fma = false;   // fused multiply-add (FMA3)
};

// The features of the processor the program runs on, read on the first call.
const CpuFeatures& cpu_features();

// Whether the files compiled for AVX2 and FMA may run: they are built in and
// the processor has both. The filing of the large primes needs FMA, the
// counts and the ANDs only AVX2; every processor with AVX2 but one family
// (some VIA) has FMA too, so they share one switch.
inline bool use_avx2() {
#if SIVOTKA_AVX2_FILES
  const CpuFeatures& f = cpu_features();
  return f.avx2 && f.fma;
#else
  return false;
#endif
}

}  // namespace sivotka
