// The range sieved by threads that each hold a share of the sieving primes,
// against one engine: every count, file and gap the same, over ranges of one
// window and of many, with odd sizes, high up and at the top; a cancelled run
// holds exactly what one engine finds below the point it reports; and which
// runs go to the groups at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "library/prime_group_run.hpp"
#include "library/run_job.hpp"
#include "library/single_engine_run.hpp"
#include "library/strategy.hpp"
#include "reference.hpp"
#include "sivotka/sivotka.hpp"
#include "test_support.hpp"

namespace {

using sivotka_test::ScratchDir;

// Under ThreadSanitizer the set-up high up takes minutes: fewer cases and
// lower ones, of the same kinds.
#if defined(__SANITIZE_THREAD__)
constexpr int random_cases = 3;
constexpr std::uint64_t highest_start = 1'000'000'000'000'000ull;
constexpr std::uint64_t longest = 64'000'000;
#else
constexpr int random_cases = 16;
constexpr std::uint64_t highest_start = 1'000'000'000'000'000'000ull;
constexpr std::uint64_t longest = 160'000'000;
#endif

constexpr std::uint64_t top = 18446744073709551615ull;  // 2^64 − 1
const auto& names = sivotka::file_names;

sivotka::result one_engine(const sivotka::options& o, std::vector<sivotka::wide_gap>* gaps = nullptr) {
  sivotka::RunJob job(o);
  job.gap_list = gaps;
  return sivotka::run_on_one_engine(job);
}

sivotka::result in_groups(const sivotka::options& o, int groups, std::vector<sivotka::wide_gap>* gaps = nullptr) {
  sivotka::RunJob job(o);
  job.threads = groups;
  job.gap_list = gaps;
  return sivotka::run_in_prime_groups(job, sivotka::prime_groups_for(job, groups));
}

sivotka::Strategy strategy_of(const sivotka::options& o, int threads) {
  sivotka::RunJob job(o);
  job.threads = threads;
  return sivotka::choose_strategy(job).strategy;
}

std::string describe(const sivotka::options& o, int threads) {
  std::ostringstream s;
  s << "[" << o.start << ", " << o.stop << "] count " << o.count << " write " << o.write << " sizes " << o.segment_bytes
    << "/" << o.block_bytes << " presieve " << o.presieve_limit;
  if (o.gaps) s << " gaps above " << o.gap_threshold << (o.every_gap ? " -c" : "");
  s << " groups " << threads;
  return s.str();
}

TEST(PrimeGroups, RandomRangesGiveWhatOneEngineGives) {
  std::mt19937_64 rng(20261222);
  for (int n = 0; n < random_cases; ++n) {
    sivotka::options o;
    // One window (the groups' windows are 1 MiB at least: 3.1 · 10^7
    // numbers) or several; high up, or at the top.
    const std::uint64_t length =
        n % 3 == 0 ? sivotka_test::uniform(rng, 1, 31'000'000) : sivotka_test::uniform(rng, 32'000'000, longest);
    o.start = n % 4 == 3 ? top - length + 1 : sivotka_test::uniform(rng, std::uint64_t{1} << 32, highest_start);
    o.stop = o.start + length - 1;
    o.count = 1 | static_cast<unsigned>(rng() % 128);
    o.write = n % 2 == 0 ? static_cast<unsigned>(rng() % 4) : 0;
    o.gaps = rng() % 2 == 0;
    o.gap_threshold = rng() % 3 == 0 ? 0 : static_cast<std::uint32_t>(rng() % 300);
    o.every_gap = o.gaps && rng() % 4 == 0;
    const unsigned segment_shift = 10 + static_cast<unsigned>(rng() % 11);  // 1 KiB .. 1 MiB
    o.segment_bytes = 1u << segment_shift;
    o.block_bytes = 1u << (10 + rng() % (segment_shift - 9));
    o.presieve_limit = rng() % 2 == 0 ? 13 : 19;
    const int threads = static_cast<int>(sivotka_test::uniform(rng, 2, 6));
    SCOPED_TRACE(describe(o, threads));
    ScratchDir one_dir, groups_dir;
    sivotka::options one = o;
    one.directory = one_dir.path().string();
    sivotka::options many = o;
    many.directory = groups_dir.path().string();
    const sivotka::result a = one_engine(one);
    const sivotka::result b = in_groups(many, threads);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(b.counts[k], a.counts[k]) << "kind " << k;
    for (const char* name : names) {
      ASSERT_EQ(groups_dir.exists(name), one_dir.exists(name)) << name;
      if (one_dir.exists(name)) {
        EXPECT_EQ(reference::first_difference(groups_dir.read(name), one_dir.read(name)), "") << name;
      }
    }
    EXPECT_EQ(b.last_prime, a.last_prime);
    EXPECT_TRUE(b.complete);
    EXPECT_EQ(b.threads, threads);
    if (HasFailure()) return;
  }
}

// Raises the cancel flag once the progress passes a mark.
struct CancelAt {
  sivotka::uint128 mark;
  std::atomic<bool> flag{false};
  sivotka::uint128 highest = 0;  // the highest position reported
};

void cancel_past_mark(void* state, sivotka::uint128 position) {
  auto& c = *static_cast<CancelAt*>(state);
  c.highest = std::max(c.highest, position);
  if (position >= c.mark) c.flag.store(true);
}

TEST(PrimeGroups, ACancelledRunHoldsWhatOneEngineFindsBelowWhereItStopped) {
  // The gap list of a cancelled run against one engine's over the part it
  // reports as done: the same records, the same counts.
  const std::uint64_t start = 1'000'000'000'000'000ull;
  sivotka::options o;
  o.start = start;
  o.stop = start + 10 * longest;
  o.count = 0x3;
  CancelAt cancel{start + longest / 2};
  o.cancel = &cancel.flag;
  o.progress = cancel_past_mark;
  o.progress_state = &cancel;
  std::vector<sivotka::wide_gap> gaps;
  const sivotka::result r = in_groups(o, 4, &gaps);
  ASSERT_FALSE(r.complete);
  ASSERT_GT(r.stopped_at, start);
  ASSERT_LT(r.stopped_at, o.stop);
  EXPECT_LE(cancel.highest, r.stopped_at);
  sivotka::options done;
  done.start = start;
  done.stop = r.stopped_at - 1;
  done.count = 0x3;
  std::vector<sivotka::wide_gap> done_gaps;
  const sivotka::result d = one_engine(done, &done_gaps);
  EXPECT_EQ(r.counts[0], d.counts[0]);
  EXPECT_EQ(r.counts[1], d.counts[1]);
  ASSERT_EQ(gaps.size(), done_gaps.size());
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    EXPECT_EQ(gaps[i].prime, done_gaps[i].prime);
    EXPECT_EQ(gaps[i].length, done_gaps[i].length);
  }
}

TEST(PrimeGroups, ManyGroupsStayWithinTheirMemoryEstimate) {
  // The estimate caps the groups of a run that asks for many threads (-j4096
  // high up once took 24 GB and was killed): it must hold what a run takes.
  // The sanitizers' shadow memory is not the program's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "resident sizes under a sanitizer";
#else
  for (const auto& [start, stop, threads] :
       {std::tuple{std::uint64_t{1'000'000'000'000'000}, std::uint64_t{1'000'001'000'000'000}, 60},
        std::tuple{top - 1'000'000'000, top, 30}}) {
    sivotka::options o;
    o.start = start;
    o.stop = stop;
    ASSERT_EQ(strategy_of(o, threads), sivotka::Strategy::prime_groups);
    ScratchDir dir;
    const auto r = sivotka_test::run_program(
        sivotka_test::program_64(),
        {std::to_string(stop), "-n" + std::to_string(start), "-j" + std::to_string(threads)}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("primes: " + std::to_string(sivotka::count_primes(start, stop, 1)) + "\n"), std::string::npos)
        << r.out;
    EXPECT_LE(r.peak_bytes, sivotka::prime_groups_memory(stop, threads))
        << "[" << start << ", " << stop << "] on " << threads;
  }
#endif
}

TEST(PrimeGroups, TheStrategyChoice) {
  // Runs high up that are short for their height go to the groups, also
  // those that write files or lists, where the text is small for the sieve
  // work; long ones, low ones and those whose text outweighs the sieve go
  // to chunks; one thread and short ranges low down to one engine.
  using sivotka::Strategy;
  struct Case {
    std::uint64_t start, stop;
    unsigned write;
    bool every_gap;
    std::uint32_t threshold;
    int threads;
    Strategy strategy;
  };
  const std::uint64_t e18 = 1'000'000'000'000'000'000ull;
  for (const Case& c : {
           Case{e18, e18 + 10'000'000'000ull, 0, false, 0, 15, Strategy::prime_groups},
           Case{top - 10'000'000'000ull, top, 0, false, 0, 15, Strategy::prime_groups},
           Case{e18, e18 + 10'000'000'000ull, 0, false, 0, 1, Strategy::one_engine},
           // The runs of the issue: every gap above 125, and twins and
           // triplets written, at the top.
           Case{8756326334617718796ull, 8756326334658817703ull, 0, true, 125, 15, Strategy::prime_groups},
           Case{7016719111225818298ull, 7016719111283014115ull, 0x6, false, 356, 15, Strategy::prime_groups},
           // Every prime written, high up: chunks short enough to hold their
           // text would each file the sieving primes again.
           Case{e18, e18 + 10'000'000'000ull, 0x1, false, 0, 15, Strategy::prime_groups},
           // Low down the text outweighs the sieve: chunks make it on every thread.
           Case{0, 10'000'000'000ull, 0x1, false, 0, 15, Strategy::chunks},
           Case{0, 100'000'000'000ull, 0, false, 0, 15, Strategy::chunks},
           Case{0, 10'000'000, 0, false, 0, 15, Strategy::one_engine},
           Case{1'000'000'000'000'000ull, 1'000'100'000'000'000ull, 0, false, 0, 15, Strategy::chunks},
           Case{1'000'000'000'000'000ull, 1'000'003'000'000'000ull, 0, false, 0, 15, Strategy::prime_groups},
       }) {
    sivotka::options o;
    o.start = c.start;
    o.stop = c.stop;
    o.write = c.write;
    o.gaps = c.every_gap || c.threshold != 0;
    o.every_gap = c.every_gap;
    o.gap_threshold = c.threshold;
    EXPECT_EQ(strategy_of(o, c.threads), c.strategy) << "[" << c.start << ", " << c.stop << "] threads " << c.threads;
  }
  // A long run on two threads goes out in chunks of a few seconds' work at
  // most, not in quarters of a thread's share: a cancelled run keeps what
  // lies below its first unfinished chunk.
  sivotka::options o;
  o.start = 1'000'000'000'000ull;
  o.stop = 10'000'000'000'000ull;
  o.count = 0x3;
  o.gaps = true;
  sivotka::RunJob job(o);
  job.threads = 2;
  const sivotka::StrategyChoice choice = sivotka::choose_strategy(job);
  EXPECT_EQ(choice.strategy, Strategy::chunks);
  EXPECT_LE(choice.chunks.longest, 20'000'000'000ull);
}

}  // namespace
