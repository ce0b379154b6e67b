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

}  // namespace sivotka
