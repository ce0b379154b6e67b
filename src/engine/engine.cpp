/*
 * Prepares a SieveContext for a range in a fixed order: bounds, sizes and buffers, then the
 * pre-sieve tables, then the sieving primes. It also fills a SharedPrimes array by running a
 * separate engine for each part, whose sink copies every sieved block to its own place in the
 * array. The array must be allocated before a part is sieved.
 */
#include "engine/engine.hpp"

#include "engine/presieve.hpp"
#include "engine/segment_loop.hpp"
#include "engine/sieve_context.hpp"
#include "engine/sieving_primes.hpp"

namespace sivotka {

void open_engine(SieveContext& engine, std::uint64_t start, std::uint64_t stop, const EngineSizes& sizes) {
  engine.start = static_cast<std::int64_t>(start);
  adjust_stop(engine, static_cast<std::int64_t>(stop));
  engine.segment_size = sizes.segment_bytes;
  engine.block_size = sizes.block_bytes;
  // A byte covers 30 numbers, so 16384 bytes span 491520; even 16 MiB gives 503316480, within 32
  // bits.
  engine.block_span = 30 * sizes.block_bytes;
  engine.presieve_limit = sizes.presieve_limit;
  allocate_buffers(engine);
  open_range(engine);
}

void build_presieve(SieveContext& engine) {
  build_pattern(engine);
  build_presieve_tables(engine);
}

void set_up_engine(SieveContext& engine, std::uint64_t start, std::uint64_t stop, const EngineSizes& sizes) {
  open_engine(engine, start, stop, sizes);
  build_presieve(engine);
  prepare_sieve(engine);
}

SharedPrimes::~SharedPrimes() { free_bytes(bytes); }

static bool copy_block(void* state, const SievedBlock& block) {
  auto& shared = *static_cast<SharedPrimes*>(state);
  const std::uint64_t at = block.base / 30;
  // The final block reaches a byte past limit at most; the buffer holds it.
  for (std::uint32_t i = 0; i < block.length && at + i < shared.length; ++i) shared.bytes[at + i] = block.bytes[i];
  return true;
}

void open_shared_primes(SharedPrimes& shared, std::uint64_t limit) {
  shared.length = range_high(static_cast<std::int64_t>(limit)) / 30;
  shared.bytes = static_cast<std::uint8_t*>(allocate_bytes(static_cast<std::size_t>(shared.length)));
  shared.limit = limit;
}

void sieve_shared_primes(SharedPrimes& shared, std::uint64_t first, std::uint64_t end, const EngineSizes& sizes) {
  // With first == end == 5 the bounds below would be 157 and 156, breaking start <= stop.
  if (first >= end) return;
  // Byte i stands for 30i + 7 .. 30i + 31, so the numbers 30·first + 7 ..
  // 30·end + 6 are exactly these bytes: a part writes no byte of another.
  SieveContext engine;
  // The last part stops at limit; in a longer array, first = 2 and end = 4 sieve 67 .. 126.
  const std::uint64_t stop = end == shared.length ? shared.limit : 30 * end + 6;
  set_up_engine(engine, first == 0 ? 7 : 30 * first + 7, stop, sizes);
  engine.sink = BlockSink{&shared, copy_block};
  sieve_range(engine);
}

void find_shared_primes(SharedPrimes& shared, std::uint64_t limit, const EngineSizes& sizes) {
  open_shared_primes(shared, limit);
  // One part spans the array, so its stop is limit itself.
  sieve_shared_primes(shared, 0, shared.length, sizes);
}

}  // namespace sivotka
