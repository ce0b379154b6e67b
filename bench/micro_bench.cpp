// Micro-benchmarks of the loops a run spends its time in: the block kernel
// (small primes) and the window pass (medium primes), the bucket pass and the
// filing of the large primes, the pre-sieve fill of a block, the counters and
// the number-to-text conversion. They show how a
// change to one loop moves it; the figures of whole runs against the peer
// come from bench/compare.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "app/command_line.hpp"
#include "app/run_sieve.hpp"
#include "engine/block_kernel.hpp"
#include "engine/buckets.hpp"
#include "engine/presieve.hpp"
#include "engine/sieve_context.hpp"
#include "engine/sieving_primes.hpp"
#include "engine/wheel_tables.hpp"
#include "results/text_output.hpp"
#include "results/tuplets.hpp"

namespace {

using namespace sivotka;

std::int64_t power_of_ten(std::int64_t e) {
  std::int64_t v = 1;
  while (e-- > 0) v *= 10;
  return v;
}

// A context set up as run_sieve sets it up for `sivotka 10^e -n<10^e − length> -s<s>`,
// up to the point where the segment loop takes over, with the first block
// filled. The kernels are then called with x at the range's end, so that they
// take every prime of their tier up to √(10^e).
class PreparedRange {
 public:
  PreparedRange(std::int64_t e, const char* size_option, std::int64_t length = 1000000000) {
    const std::int64_t stop = power_of_ten(e);
    const std::int64_t start = stop - length;
    adjust_stop(context_, stop);
    context_.start = start;
    context_.last_prime = start;
    apply_option(context_, size_option);
    if (context_.block_size > context_.segment_size) context_.segment_size = context_.block_size;
    context_.flags |= count_bit(0);
    allocate_buffers(context_);
    context_.low = range_low(context_.start);
    context_.high = range_high(context_.stop);
    create_ring(context_);
    build_pattern(context_);
    build_presieve_tables(context_);
    prepare_sieve(context_);
    context_.block_off = 0;
    context_.block_len = context_.block_size;
    fill_block(context_);
  }
  ~PreparedRange() { release_context(context_); }
  PreparedRange(const PreparedRange&) = delete;
  PreparedRange& operator=(const PreparedRange&) = delete;

  SieveContext& context() { return context_; }
  std::uint64_t x() const { return context_.high + 1; }

 private:
  SieveContext context_;
};

const char* const size_options[] = {"-s0", "-s1", "-s2", "-s3", "-s4", "-s5", "-s6", "-s7"};

// Each call carries every prime's position on by one block (one window), as
// over consecutive ones; the bytes stay as they are, the crossing costs the same.

// Arguments: e of the bound 10^e and s of -s (blocks of 2^s KB).
void BM_SieveBlock(benchmark::State& state) {
  PreparedRange range(state.range(0), size_options[state.range(1)]);
  SieveContext& context = range.context();
  const std::uint64_t x = range.x();
  for (auto _ : state) {
    sieve_block(context, x, false);
    benchmark::ClobberMemory();
  }
  const auto calls = static_cast<std::int64_t>(state.iterations());
  state.SetBytesProcessed(calls * context.block_len);
  state.counters["numbers"] =
      benchmark::Counter(static_cast<double>(calls) * 30 * context.block_len, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SieveBlock)->Args({10, 4})->Args({12, 3})->Args({12, 4})->Args({12, 5});

// Argument: e of the bound 10^e.
void BM_SieveWindow(benchmark::State& state) {
  PreparedRange range(state.range(0), "-s4");
  SieveContext& context = range.context();
  const std::uint64_t x = range.x();
  const std::uint32_t len = context.window_size;
  for (auto _ : state) {
    sieve_window(context, len, x);
    benchmark::ClobberMemory();
  }
  const auto calls = static_cast<std::int64_t>(state.iterations());
  state.SetBytesProcessed(calls * len);
  state.counters["numbers"] = benchmark::Counter(static_cast<double>(calls) * 30 * len, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SieveWindow)->Arg(10)->Arg(12);

// One bucket pass per call, window after window of [10^e − 10^15, 10^e], a
// range long enough that no entry is dropped. Argument: e of the bound 10^e.
void BM_SieveBuckets(benchmark::State& state) {
  PreparedRange range(state.range(0), "-s4", 1000000000000000);
  SieveContext& context = range.context();
  const std::uint64_t window_span = 30ull * context.window_size;
  for (auto _ : state) {
    sieve_buckets(context);
    context.low += window_span;
    benchmark::ClobberMemory();
  }
  const auto calls = static_cast<std::int64_t>(state.iterations());
  state.counters["numbers"] =
      benchmark::Counter(static_cast<double>(calls) * static_cast<double>(window_span), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SieveBuckets)->Arg(16)->Arg(18);

// Odd primes in [lo, hi), by a plain sieve of the benchmark's own.
std::vector<std::uint32_t> primes_between(std::uint32_t lo, std::uint32_t hi) {
  std::vector<bool> composite(hi - lo);
  for (std::uint64_t p = 3; p * p < hi; p += 2)
    for (std::uint64_t m = (lo + p - 1) / p * p; m < hi; m += p) composite[m - lo] = true;
  std::vector<std::uint32_t> primes;
  for (std::uint32_t n = lo | 1; n < hi; n += 2)
    if (!composite[n - lo]) primes.push_back(n);
  return primes;
}

// Filing the primes of [9·10^8, 9·10^8 + 10^7) into a fresh ring of the range
// [10^18 − length, 10^18]: a long range keeps nearly all of them, 10^6
// numbers (the set-up rows of bench/compare) drop nearly all. Argument: the
// range's length.
void BM_FileLargePrimes(benchmark::State& state) {
  PreparedRange range(18, "-s4", state.range(0));
  SieveContext& context = range.context();
  const std::vector<std::uint32_t> primes = primes_between(900000000, 910000000);
  for (auto _ : state) {
    state.PauseTiming();
    release_ring(context);
    create_ring(context);
    state.ResumeTiming();
    file_large_primes(context, primes.data(), static_cast<std::uint32_t>(primes.size()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * primes.size()));
}
BENCHMARK(BM_FileLargePrimes)->Arg(1000000)->Arg(1000000000)->Arg(100000000000)->Unit(benchmark::kMillisecond);

// The pre-sieve of one 16 KB block: the pattern copy and the periodic tables.
void BM_FillBlock(benchmark::State& state) {
  PreparedRange range(10, "-s4");
  SieveContext& context = range.context();
  for (auto _ : state) {
    fill_block(context);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * context.block_len);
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

// A block's counting as the segment loop does it. Argument: the highest kind
// counted, 0 for the primes alone (`sivotka 1e10`), 5 for -t2 .. -t6.
void BM_CountBlock(benchmark::State& state) {
  std::vector<std::uint8_t> block = primes_below_1e10();
  SieveContext context;
  context.segment = block.data();
  context.block_off = 0;
  context.block_len = static_cast<std::uint32_t>(block.size());
  for (int kind = 0; kind <= state.range(0); ++kind) context.flags |= count_bit(kind);
  for (auto _ : state) {
    count_block(context);
    benchmark::DoNotOptimize(context.counts);
  }
  context.segment = nullptr;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * context.block_len);
}
BENCHMARK(BM_CountBlock)->Arg(0)->Arg(5);

// Argument: the digits of the numbers; lines "n\n" as in primes.txt.
void BM_WriteDecimal(benchmark::State& state) {
  std::vector<std::uint64_t> values(4096);
  std::uint64_t v = static_cast<std::uint64_t>(power_of_ten(state.range(0) - 1)) + 7;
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

}  // namespace

BENCHMARK_MAIN();
