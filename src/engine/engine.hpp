// Setting an engine up for a range, phase by phase, and the engine's sizes.
#pragma once

#include <cstdint>

namespace sivotka {

struct SieveContext;

struct EngineSizes {
  std::uint32_t segment_bytes = 16384;  // powers of two, 1 KiB .. 16 MiB
  std::uint32_t block_bytes = 16384;    // at most segment_bytes
  std::uint32_t presieve_limit = 13;    // 7 .. 23
};

// The first phase: bounds (stop made odd above 2), sizes, buffers, ring.
// start <= stop <= 2^63 − 1.
void open_engine(SieveContext& engine, std::uint64_t start, std::uint64_t stop, const EngineSizes& sizes);
// The second: the pre-sieve pattern and tables.
void build_presieve(SieveContext& engine);
// The third is prepare_sieve (sieving_primes.hpp), then sieve_range
// (segment_loop.hpp) hands the blocks to the engine's sink.

// All three.
void set_up_engine(SieveContext& engine, std::uint64_t start, std::uint64_t stop, const EngineSizes& sizes);

// The sieving primes of many engines, found once and then only read: the
// wheel bytes of 0 .. limit (byte i stands for 30i + 7 .. 30i + 31), every
// prime from 7 up to limit set, save the pre-sieve primes of the sizes'
// limit, which no engine lists. An engine whose `shared_primes` points here
// (with the same pre-sieve limit) takes its sieving primes from these bytes
// instead of sieving them out itself.
struct SharedPrimes {
  SharedPrimes() = default;
  SharedPrimes(const SharedPrimes&) = delete;
  SharedPrimes& operator=(const SharedPrimes&) = delete;
  ~SharedPrimes();
  std::uint8_t* bytes = nullptr;
  std::uint64_t length = 0;  // bytes
  std::uint64_t limit = 0;
};
void find_shared_primes(SharedPrimes& shared, std::uint64_t limit, const EngineSizes& sizes);
// The same in parts, which may run side by side on threads: open_shared_primes
// allocates the bytes, and each part sieves the bytes [first, end) of them.
void open_shared_primes(SharedPrimes& shared, std::uint64_t limit);
void sieve_shared_primes(SharedPrimes& shared, std::uint64_t first, std::uint64_t end, const EngineSizes& sizes);

}  // namespace sivotka
