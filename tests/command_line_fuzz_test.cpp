// A bounded random-argument driver: argument vectors of 0 to 19 arguments of
// random bytes, biased toward what a user might type (option letters, digits,
// signs, punctuation, huge numbers), read exactly as the main routine reads
// them. Each one must end in the usage decision or in a complete run whose
// console text, counts and files are those of the independent reference; a
// crash, a hang or a sanitizer report fails the test. The seed is fixed, so
// every run of the suite tries the same cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "app/progress.hpp"
#include "app/report.hpp"
#include "reference.hpp"
#include "test_support.hpp"

using namespace sivotka;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t seed = 0x5157'07CA'2024'1221;
constexpr int shards = 8;
constexpr int cases_per_shard = 1000;

class ArgumentMaker {
 public:
  explicit ArgumentMaker(std::uint64_t s) : rng_(s) {}

  std::vector<std::string> arguments() {
    // Mostly a few options; now and then a full or an overfull command line.
    std::size_t n = below(10) < 8 ? below(7) : 13 + below(7);
    std::vector<std::string> args;
    if (n == 0) return args;
    args.push_back(bound());
    while (args.size() < n) args.push_back(option());
    return args;
  }

 private:
  std::uint64_t below(std::uint64_t n) { return rng_() % n; }
  bool one_in(std::uint64_t n) { return below(n) == 0; }

  char any_byte() { return static_cast<char>(1 + below(255)); }  // no NUL inside a C string
  char digit() { return static_cast<char>('0' + below(10)); }
  char punctuation() {
    static const char marks[] = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
    return marks[below(sizeof marks - 1)];
  }

  std::string digits(std::size_t most) {
    std::string s;
    const std::size_t n = below(most + 1);
    for (std::size_t i = 0; i < n; ++i) s += digit();
    return s;
  }

  std::string junk(std::size_t most) {
    std::string s;
    const std::size_t n = below(most + 1);
    for (std::size_t i = 0; i < n; ++i) s += any_byte();
    return s;
  }

  std::string number() {
    switch (below(6)) {
      case 0: return digits(3);
      case 1: return digits(7);
      case 2: return digits(22);  // beyond 2^64
      case 3: return std::to_string(rng_());
      case 4: {
        static const char* const large[] = {"18446744073709551615", "9223372036854775808", "18446744073709551616",
                                            "100000000000000000000", "100000000000000000001"};
        return large[below(std::size(large))];
      }
      default: return std::to_string(below(20));
    }
  }

  std::string bound() {
    static const char* const special[] = {"0",
                                          "1",
                                          "2",
                                          "3",
                                          "5",
                                          "9223372036854775807",
                                          "9223372036854775808",
                                          "18446744073709551615",
                                          "18446744073709551621",
                                          "18446744073709551616",
                                          "99999999999999999999",
                                          "100000000000000000000",
                                          "100000000000000000001",
                                          "1e20",
                                          "1.8e19",
                                          "1e30",
                                          "2e3",
                                          "12abc",
                                          "1e",
                                          "0x10",
                                          "4.9"};
    switch (below(8)) {
      case 0: return special[below(std::size(special))];
      case 1: return junk(6);
      case 2: return std::string(1, digit()) + digits(4) + "." + digits(3);
      case 3: {
        const char exponent[] = "eEdD";
        std::string s = std::string(1, digit()) + digits(2) + exponent[below(4)];
        if (one_in(2)) s += one_in(2) ? '+' : '-';
        return s + digits(2);
      }
      case 4: return std::string(1, digit()) + digits(22);
      case 5: return std::string(1, digit()) + junk(4);
      default: return std::string(1, digit()) + digits(6);
    }
  }

  std::string option() {
    static const char letters[] = "cdgnprst";
    std::string s(1, one_in(6) ? any_byte() : '-');
    if (one_in(25)) return s;  // one character
    switch (below(16)) {
      case 0: s += any_byte(); break;
      case 1: s += static_cast<char>(letters[below(8)] - 'a' + 'A'); break;
      default: s += letters[below(8)]; break;
    }
    // The number and what may follow it.
    const std::size_t pieces = below(4);
    for (std::size_t i = 0; i < pieces; ++i) {
      switch (below(7)) {
        case 0: s += one_in(2) ? " " : "\t"; break;
        case 1: s += one_in(2) ? '-' : '+'; break;
        case 2: s += punctuation(); break;
        case 3: s += junk(3); break;
        default: s += number(); break;
      }
    }
    return s;
  }

  std::mt19937_64 rng_;
};

std::string shown(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) {
    s += '[';
    for (unsigned char c : a) {
      if (c >= 0x20 && c < 0x7F) {
        s += static_cast<char>(c);
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        s += hex;
      }
    }
    s += "] ";
  }
  return s;
}

// The runs are kept short in this driver only: stop at most 2·10^5, or a
// window of at most 5·10^4 numbers below 10^12 (start and the gap search's
// first lower end moved up together, as -n moves them). Any start above stop
// stays: an empty range costs nothing.
void keep_short(options& o, std::uint64_t pick) {
  if (o.stop > 200000) {
    const auto bound = static_cast<std::uint64_t>(pick % 2 == 0 ? o.stop % 200000 : o.stop % 1000000000000);
    o.stop = bound == 0 ? 1 : odd_stop(bound);
  }
  if (o.start <= o.stop && o.stop - o.start > 50000 && o.stop > 200000) o.start = o.stop - (o.stop - o.start) % 50000;
}

struct Tally {
  int usage = 0, refused = 0, runs = 0, empty_ranges = 0;
};

// One argument vector through the main routine's steps; a run is checked in full.
void drive(const std::vector<std::string>& args, std::uint64_t pick, Tally& tally) {
  std::vector<const char*> argv{"sivotka"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size()) - 1;
  if (!arguments_valid(argc, argv.data())) {
    ++tally.usage;
    return;
  }
  uint128 bound, integer;
  const bool bound_fits = read_bound_decimal(argv[1], bound);
  const bool integer_fits = read_bound_integer(argv[1], integer);
  // Plain digits read alike in both builds, up to 10^20 and above it.
  const std::string text = argv[1];
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    EXPECT_EQ(bound_fits, integer_fits);
    if (bound_fits) {
      EXPECT_EQ(bound, integer);
    }
  }
  ProgramOptions program;
  if (!apply_options(program, argc, argv.data())) {
    ++tally.usage;
    return;
  }
  if (!bound_fits || program.start_above_limit != nullptr) {
    ++tally.refused;
    return;
  }
  apply_bound(program, bound);
  options& o = program.run;
  o.stop = odd_stop(o.stop);  // as the reference takes it
  ASSERT_LE(o.block_bytes, o.segment_bytes);
  keep_short(o, pick);

  // An empty range is the same to the reference with any start above stop.
  const auto stop = static_cast<std::int64_t>(static_cast<std::uint64_t>(o.stop));
  const auto start = static_cast<std::int64_t>(static_cast<std::uint64_t>(std::min(o.start, o.stop + 1)));
  const reference::Expected expected(start, stop);
  ++(start > stop ? tally.empty_ranges : tally.runs);

  sivotka_test::ScratchDir dir;
  o.directory = dir.path().string();
  char* console = nullptr;
  std::size_t console_size = 0;
  ConsoleProgress progress;
  progress.console = open_memstream(&console, &console_size);
  attach_progress(o, progress);
  const result r = run(o);
  print_report(progress.console, program, r);
  std::fclose(progress.console);
  const std::string out(console, console_size);
  std::free(console);
  EXPECT_TRUE(r.file_errors.empty());

  // Console: progress texts, then the count lines in kind order, then the time lines.
  std::size_t i = 0;
  unsigned last = 0;
  while (i < out.size() && out[i] == '\r') {
    std::size_t j = i + 1;
    unsigned percent = 0;
    while (j < out.size() && out[j] >= '0' && out[j] <= '9')
      percent = percent * 10 + static_cast<unsigned>(out[j++] - '0');
    ASSERT_TRUE(j > i + 1 && j < out.size() && out[j] == '%') << out;
    EXPECT_LE(percent, 100u);
    EXPECT_GE(percent, last);
    last = percent;
    i = j + 1;
  }
  EXPECT_EQ(i == 0, start > stop) << "progress shows exactly when the range holds numbers";
  std::string lines;
  for (int kind = 0; kind < 7; ++kind)
    if (o.count & (1u << kind))
      lines += "\n" + std::string(kind_labels[kind]) + ": " + std::to_string(expected.count(kind));
  ASSERT_EQ(out.compare(i, lines.size(), lines), 0) << out;
  const std::string times = out.substr(i + lines.size());
  const int time_count = program.detail ? 3 : 1;
  std::size_t at = 0;
  for (int t = 0; t < time_count; ++t) {
    ASSERT_EQ(times.compare(at, 7, "\ntime: "), 0) << out;
    at += 7;
    while (at < times.size() && ((times[at] >= '0' && times[at] <= '9') || times[at] == '.')) ++at;
    ASSERT_EQ(times.compare(at, 4, " sec"), 0) << out;
    at += 4;
  }
  EXPECT_EQ(at, times.size()) << "nothing after the last time line";

  // Files: exactly the selected ones, each with the reference's text.
  std::vector<std::string> names;
  for (int kind = 0; kind < 7; ++kind) {
    if (!(o.write & (1u << kind))) continue;
    names.push_back(reference::file_names[kind]);
    EXPECT_EQ(reference::first_difference(dir.read(reference::file_names[kind]), expected.file(kind)), "")
        << reference::file_names[kind];
  }
  if (o.gaps) {
    names.push_back("gaps.txt");
    EXPECT_EQ(reference::first_difference(dir.read("gaps.txt"), expected.gaps(o.gap_threshold, o.every_gap)), "")
        << "gaps.txt";
  }
  std::vector<std::string> present;
  for (const fs::directory_entry& e : fs::directory_iterator(dir.path()))
    present.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::sort(present.begin(), present.end());
  EXPECT_EQ(present, names);
}

class CommandLineFuzz : public testing::TestWithParam<int> {};

TEST_P(CommandLineFuzz, EndsInTheUsageOrACompleteRun) {
  ArgumentMaker maker(seed + static_cast<std::uint64_t>(GetParam()));
  std::mt19937_64 picks(seed ^ static_cast<std::uint64_t>(GetParam()));
  Tally tally;
  for (int n = 0; n < cases_per_shard; ++n) {
    const std::vector<std::string> args = maker.arguments();
    SCOPED_TRACE("case " + std::to_string(n) + ": " + shown(args));
    drive(args, picks(), tally);
    if (HasFatalFailure() || testing::Test::HasFailure()) return;
  }
  // The mix reaches both outcomes, and real runs among them.
  EXPECT_GT(tally.usage, cases_per_shard / 10);
  EXPECT_GT(tally.runs, cases_per_shard / 10);
  RecordProperty("usage", tally.usage);
  RecordProperty("refused", tally.refused);
  RecordProperty("runs", tally.runs);
  RecordProperty("empty_ranges", tally.empty_ranges);
}

INSTANTIATE_TEST_SUITE_P(Shards, CommandLineFuzz, testing::Range(0, shards));

}  // namespace
