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

void find_shared_primes(SharedPrimes& shared, std::uint64_t limit, const EngineSizes& sizes) {
  SieveContext engine;
  set_up_engine(engine, 7, limit, sizes);
  shared.length = engine.high / 30;
  shared.bytes = static_cast<std::uint8_t*>(allocate_bytes(static_cast<std::size_t>(shared.length)));
  shared.limit = limit;
  engine.sink = BlockSink{&shared, copy_block};
  sieve_range(engine);
}

}  // namespace sivotka
