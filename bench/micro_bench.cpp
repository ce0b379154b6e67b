// Micro-benchmarks of the loops a run spends its time in: the small primes'
// pass over a piece and the medium primes' pass over a window, the bucket
// pass and the filing of the large primes, the pre-sieve fill of a block, the
// counters and the number-to-text conversion. Each works on the engine's
// tiers themselves, set up as an engine sets them up. They show how a change
// to one loop moves it; the figures of whole runs against the peer come from
// bench/compare.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/bucket_rings.hpp"
#include "engine/engine_sizes.hpp"
#include "engine/medium_primes.hpp"
#include "engine/presieve.hpp"
#include "engine/range_bounds.hpp"
#include "engine/small_primes.hpp"
#include "engine/wheel_tables.hpp"
#include "results/gaps.hpp"
#include "results/prime_list.hpp"
#include "results/range_results.hpp"
#include "results/text_output.hpp"
#include "results/tuplets.hpp"
#include "sivotka/sivotka.hpp"

namespace {

using namespace sivotka;

std::uint64_t power_of_ten(std::int64_t e) {
  std::uint64_t v = 1;
  while (e-- > 0) v *= 10;
  return v;
}

// The sieving primes from 7 up to limit, above the pre-sieve's, ascending.
std::vector<std::uint32_t> sieving_primes_up_to(std::uint64_t limit, std::uint32_t above) {
  std::vector<std::uint32_t> primes;
  for (const std::uint64_t p : sivotka::primes(above + 1, limit)) primes.push_back(static_cast<std::uint32_t>(p));
  return primes;
}

// The listed tiers of an engine over [10^e − length, 10^e] with blocks of
// block_bytes, their primes placed at the range's start; and a window buffer
// filled with the pre-sieve.
struct ListedTiers {
  ListedTiers(std::int64_t e, std::uint32_t block_bytes, std::uint64_t length = 1000000000)
      : stop(power_of_ten(e)),
        low(range_low(stop - length)),
        window(window_bytes(block_bytes, stop)),
        small(piece_bytes(block_bytes)),
        medium(window, large_prime_threshold(stop, 30 * block_bytes)),
        buffer(std::size_t{window} + window_slack) {
    const std::uint64_t limit = sieving_limit(stop);
    small.reserve(limit);
    medium.reserve(limit);
    for (const std::uint32_t p : sieving_primes_up_to(std::min<std::uint64_t>(limit, medium.largest()), 251)) {
      if (p <= small.largest())
        small.add(p);
      else
        medium.add(p);
    }
    small.start(low);
    medium.start(low);
    presieve.fill(buffer.data(), window, low);
  }
  std::uint64_t stop, low;
  std::uint32_t window;
  Presieve presieve;
  SmallPrimes small;
  MediumPrimes medium;
  std::vector<std::uint8_t> buffer;
};

// Each call carries every prime's position on by one piece (one window), as
// over consecutive ones; the bytes stay as they are, the crossing costs the
// same. Arguments: e of the bound 10^e and s of the blocks of 2^s KiB.
void BM_CrossPiece(benchmark::State& state) {
  ListedTiers tiers(state.range(0), 1024u << state.range(1));
  const std::uint32_t piece = piece_bytes(1024u << state.range(1));
  for (auto _ : state) {
    tiers.small.cross_piece(tiers.buffer.data(), piece, tiers.stop, piece);
    benchmark::ClobberMemory();
  }
  const auto calls = static_cast<std::int64_t>(state.iterations());
  state.SetBytesProcessed(calls * piece);
  state.counters["numbers"] = benchmark::Counter(static_cast<double>(calls) * 30 * piece, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CrossPiece)->Args({10, 4})->Args({12, 3})->Args({12, 4})->Args({12, 5});

// Argument: e of the bound 10^e.
void BM_CrossWindow(benchmark::State& state) {
  ListedTiers tiers(state.range(0), 16384);
  const std::uint32_t len = tiers.window;
  for (auto _ : state) {
    tiers.medium.cross_window(tiers.buffer.data(), len, tiers.low, tiers.stop, window_slack);
    benchmark::ClobberMemory();
  }
  const auto calls = static_cast<std::int64_t>(state.iterations());
  state.SetBytesProcessed(calls * len);
  state.counters["numbers"] = benchmark::Counter(static_cast<double>(calls) * 30 * len, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CrossWindow)->Arg(10)->Arg(12);

// The bucket rings of [10^e − 10^15, 10^e] with every large prime filed.
struct LargeTier {
  LargeTier(std::int64_t e, std::uint64_t length)
      : stop(power_of_ten(e)),
        low(range_low(stop - length)),
        window(window_bytes(16384, stop)),
        rings(low, byte_beyond(stop) - low / 30, stop, window, large_prime_threshold(stop, 30 * 16384), false),
        buffer(window, 0xFF) {}
  std::uint64_t stop, low;
  std::uint32_t window;
  BucketRings rings;
  std::vector<std::uint8_t> buffer;
};

// One bucket pass per call, window after window, a range long enough that no
// entry is dropped. Argument: e of the bound 10^e.
void BM_BucketPass(benchmark::State& state) {
  LargeTier tier(state.range(0), 1000000000000000);
  const std::vector<std::uint32_t> primes =
      sieving_primes_up_to(sieving_limit(tier.stop), large_prime_threshold(tier.stop, 30 * 16384));
  tier.rings.file(primes.data(), static_cast<std::uint32_t>(primes.size()));
  const std::uint64_t window_span = 30ull * tier.window;
  uint128 window_low = tier.rings.start();
  for (auto _ : state) {
    tier.rings.cross_window(tier.buffer.data(), window_low);
    window_low += window_span;
    benchmark::ClobberMemory();
  }
  const auto calls = static_cast<std::int64_t>(state.iterations());
  state.counters["numbers"] =
      benchmark::Counter(static_cast<double>(calls) * static_cast<double>(window_span), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BucketPass)->Arg(16)->Arg(18);

// Filing the primes of [9·10^8, 9·10^8 + 10^7) into fresh rings of the range
// [10^18 − length, 10^18]: a long range keeps nearly all of them, 10^6
// numbers (the set-up rows of bench/compare) drop nearly all. Argument: the
// range's length.
void BM_FileLargePrimes(benchmark::State& state) {
  const std::vector<std::uint32_t> primes = sieving_primes_up_to(910000000, 900000000);
  const auto length = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto tier = std::make_unique<LargeTier>(18, length);
    state.ResumeTiming();
    tier->rings.file(primes.data(), static_cast<std::uint32_t>(primes.size()));
    benchmark::ClobberMemory();
    state.PauseTiming();
    tier.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * primes.size()));
}
BENCHMARK(BM_FileLargePrimes)->Arg(1000000)->Arg(1000000000)->Arg(100000000000)->Unit(benchmark::kMillisecond);

// The pre-sieve of one 16 KiB block after the other: the pattern copy and the
// periodic tables.
void BM_FillBlock(benchmark::State& state) {
  const Presieve presieve;
  std::vector<std::uint8_t> block(16384);
  PresievePosition at = presieve.position_at(power_of_ten(10));
  for (auto _ : state) {
    presieve.fill(block.data(), 16384, at);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 16384);
}
BENCHMARK(BM_FillBlock);

// The primes of 16384 bytes just below 10^10 in the program's layout (the byte
// with base b holds b + 7 .. b + 31, bit i for b + residue[i]), found by a
// plain sieve of their own so that the fixture does not depend on the engine.
std::vector<std::uint8_t> primes_below_1e10() {
  constexpr std::uint32_t len = 16384;
  constexpr std::uint64_t base = 10000000000ull / 30 * 30 - 30ull * len;
  constexpr std::uint64_t first = base + 7, last = base + 30ull * len + 1;
  std::vector<bool> composite(last - first + 1);
  std::vector<bool> small_composite(100001);
  for (std::uint64_t p = 2; p * p <= last; ++p) {
    if (small_composite[p]) continue;
    for (std::uint64_t m = p * p; m < small_composite.size(); m += p) small_composite[m] = true;
    for (std::uint64_t m = (first + p - 1) / p * p; m <= last; m += p) composite[m - first] = true;
  }
  std::vector<std::uint8_t> bytes(len);
  for (std::uint32_t i = 0; i < len; ++i)
    for (std::uint32_t b = 0; b < 8; ++b)
      if (!composite[base + 30ull * i + residue[b] - first]) bytes[i] = static_cast<std::uint8_t>(bytes[i] | 1u << b);
  return bytes;
}

// Argument: the kind, 0 the primes, k the (k+1)-tuplets.
void BM_CountKind(benchmark::State& state) {
  const std::vector<std::uint8_t> block = primes_below_1e10();
  const int kind = static_cast<int>(state.range(0));
  const auto len = static_cast<std::uint32_t>(block.size());
  for (auto _ : state) benchmark::DoNotOptimize(count_kind(block.data(), len, kind));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * len);
}
BENCHMARK(BM_CountKind)->DenseRange(0, 6);

// A block's counting as the results do it. Argument: the highest kind
// counted, 0 for the primes alone (`sivotka 1e10`), 5 for -t2 .. -t6.
void BM_CountBlock(benchmark::State& state) {
  const std::vector<std::uint8_t> block = primes_below_1e10();
  RangeResults results;
  results.count_kinds = 0;
  for (std::int64_t kind = 0; kind <= state.range(0); ++kind) results.count_kinds |= 1u << kind;
  const auto len = static_cast<std::uint32_t>(block.size());
  for (auto _ : state) {
    count_block(results, block.data(), len);
    benchmark::DoNotOptimize(results.counts);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * len);
}
BENCHMARK(BM_CountBlock)->Arg(0)->Arg(5);

// Argument: the digits of the numbers; lines "n\n" as in primes.txt.
void BM_WriteDecimal(benchmark::State& state) {
  std::vector<std::uint64_t> values(4096);
  std::uint64_t v = power_of_ten(state.range(0) - 1) + 7;
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i] = v;
    v += 2 + 6 * (i % 5);  // the gaps between primes are small and uneven
  }
  std::vector<char> buffer(values.size() * 21);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    char* p = buffer.data();
    for (const std::uint64_t value : values) {
      p = write_decimal(p, value);
      *p++ = '\n';
    }
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
    bytes += p - buffer.data();
  }
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_WriteDecimal)->Arg(10)->Arg(19);

// The base of the written blocks: 0 below 2^63 (numbers of 19 digits, the
// 64-bit way), 1 above 2^64 (near 9.9·10^19, 20 digits, the wide way, its
// base split once per block), 2 between 10^19 and 2^64 (20 digits, the
// 64-bit way). The bytes are the same for all, so that each writes as many
// lines.
uint128 written_base(std::int64_t height, std::uint32_t len) {
  if (height == 0) return uint128{(std::uint64_t{1} << 63) / 30 * 30 - 30ull * len};
  if (height == 2) return uint128{15'000'000'000'000'000'000ull / 30 * 30};
  return uint128{10'000'000'000'000'000'000ull} * 10u / 30u * 30u - uint128{30ull * len} - 30'000'000'000'000'000u;
}

// Writing a block's primes (kind 0) or twins (kind 1) to a file that takes
// whatever it is given. Arguments: the kind, and the height (written_base).
void BM_WriteTuplets(benchmark::State& state) {
  const std::vector<std::uint8_t> block = primes_below_1e10();
  const auto len = static_cast<std::uint32_t>(block.size());
  const int kind = static_cast<int>(state.range(0));
  const uint128 base = written_base(state.range(1), len);
  RangeResults results;
  text_open(results.outputs[kind], "/dev", "null", &results.errors);
  for (auto _ : state) {
    if (base.fits_uint64())
      write_tuplets(results, block.data(), len, base.low(), kind);
    else
      write_tuplets(results, block.data(), len, base, kind);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(count_kind(block.data(), len, kind)));
}
BENCHMARK(BM_WriteTuplets)->ArgsProduct({{0, 1}, {0, 1, 2}});

// The gap search that reports every gap (-g0 -c): a line in "gaps.txt" per
// prime. Argument: the height (written_base).
void BM_GapLines(benchmark::State& state) {
  const std::vector<std::uint8_t> block = primes_below_1e10();
  const auto len = static_cast<std::uint32_t>(block.size());
  const uint128 base = written_base(state.range(0), len);
  RangeResults results;
  results.gap_search = true;
  results.every_gap = true;
  text_open(results.outputs[gaps_file], "/dev", "null", &results.errors);
  for (auto _ : state) {
    // Each pass starts afresh below the block, as if at a prime 30 below it.
    results.last_prime = base - 30u;
    if (base.fits_uint64())
      scan_gaps(results, block.data(), len, base.low());
    else
      scan_gaps(results, block.data(), len, base);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(count_kind(block.data(), len, 0)));
}
BENCHMARK(BM_GapLines)->DenseRange(0, 2);

// The decoding of a block's primes for the lists. Argument: 0 into
// std::uint64_t (AVX2 where the processor has it), 1 the same the portable
// way, 2 into uint128 above 2^64.
void BM_DecodePrimes(benchmark::State& state) {
  const std::vector<std::uint8_t> block = primes_below_1e10();
  const auto len = static_cast<std::uint32_t>(block.size());
  const auto n = static_cast<std::size_t>(count_kind(block.data(), len, 0));
  std::vector<std::uint64_t> narrow(n + decode_slack);
  std::vector<uint128> wide(n + decode_slack);
  const uint128 base = written_base(state.range(0) == 2 ? 1 : 0, len);
  for (auto _ : state) {
    if (state.range(0) == 0) benchmark::DoNotOptimize(decode_primes(block.data(), len, base.low(), narrow.data()));
    if (state.range(0) == 1)
      benchmark::DoNotOptimize(decode_primes_portable(block.data(), len, base.low(), narrow.data()));
    if (state.range(0) == 2) benchmark::DoNotOptimize(decode_primes(block.data(), len, base, wide.data()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_DecodePrimes)->DenseRange(0, 2);

}  // namespace

BENCHMARK_MAIN();
