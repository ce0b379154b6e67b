// End to end through both built programs: what they print, their exit status
// and the files they leave, for usage errors, odd options, bounds at both
// ends of the range, the bucket ring, files that cannot be written and
// buffers that cannot be had. Counts and file texts are held against the
// independent reference, so the 32-bit program is held to exactly what the
// 64-bit one must give.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "reference.hpp"
#include "test_support.hpp"

using namespace sivotka_test;
namespace fs = std::filesystem;

using sivotka_test::joined;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

const std::string banner = "64-Bit-Version ICC8.1\n";
const char* const labels[7] = {"primes", "2-tuplets", "3-tuplets", "4-tuplets", "5-tuplets", "6-tuplets", "7-tuplets"};
constexpr std::uint64_t top = 18446744073709551615ull;                 // 2^64 − 1, the largest bound
const std::string limit_text = sivotka::to_string(sivotka::max_stop);  // the largest bound and start

struct Program {
  std::string name;
  std::string path;
  bool wide;  // the 64-bit program: banner, echo, the decimal bound reading
};

std::vector<Program> programs() {
  std::vector<Program> list{{"sivotka", program_64(), true}};
  if (!program_32().empty()) list.push_back({"sivotka32", program_32(), false});
  return list;
}

// What precedes the run's own output: banner, echo and line end, or for the
// 32-bit program the line end alone.
std::string head(const Program& program, const std::string& echo) { return program.wide ? banner + echo + "\n" : "\n"; }

// The time lines' numbers ("\ntime: 0.123 sec") differ from run to run.
std::string mask_times(const std::string& text) {
  static const std::string label = "\ntime: ";
  std::string masked;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(label, from)) != std::string::npos;) {
    // Masked only in the form of "%.3f": digits, a point, three digits.
    const std::size_t number = at + label.size();
    std::size_t end = number;
    if (end < text.size() && text[end] == '-') ++end;
    const std::size_t whole = end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    const bool point = end > whole && end < text.size() && text[end] == '.';
    const std::size_t fraction = end + 1;
    if (point) {
      end = fraction;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    }
    if (!point || end - fraction != 3) end = number;
    masked += text.substr(from, number - from) + (end > number ? "#" : "");
    from = end;
  }
  return masked + text.substr(from);
}

// The number of bytes in "sivotka: not enough memory (N bytes asked for)\n",
// or 0 when line is not that message.
std::uint64_t memory_asked(const std::string& line) {
  static const std::string front = "sivotka: not enough memory (", back = " bytes asked for)\n";
  if (line.size() <= front.size() + back.size() || line.compare(0, front.size(), front) != 0 ||
      line.compare(line.size() - back.size(), back.size(), back) != 0)
    return 0;
  const std::string digits = line.substr(front.size(), line.size() - front.size() - back.size());
  if (digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stoull(digits);
}

std::string count_lines(const reference::Expected& expected, unsigned counted) {
  std::string s;
  for (int kind = 0; kind < 7; ++kind)
    if (kind == 0 || (counted >> kind & 1))
      s += "\n" + std::string(labels[kind]) + ": " + std::to_string(expected.count(kind));
  return s;
}

std::string time_lines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\ntime: # sec";
  return s;
}

// The progress texts "\r<n>%" at the front of text; returns the rest.
std::string take_progress(const std::string& text, std::vector<unsigned>& shown) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == '\r') {
    std::size_t j = i + 1;
    unsigned value = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9')
      value = value * 10 + static_cast<unsigned>(text[j++] - '0');
    if (j == i + 1 || j >= text.size() || text[j] != '%') break;
    shown.push_back(value);
    i = j + 1;
  }
  return text.substr(i);
}

std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// One command line and everything a run of it must give.
struct RunCase {
  std::vector<std::string> args;
  sivotka::uint128 stop;  // as the 64-bit program reads the bound
  sivotka::uint128 start = 1;
  unsigned counted = 0;  // kinds with a count line besides the primes (bit k: kind k)
  unsigned written = 0;  // kinds whose file is written
  bool gaps = false;
  std::uint32_t gap_min = 0;
  bool fixed = false;
  int times = 1;
  std::string echo = "";        // "" when the echo is the bound argument itself
  sivotka::uint128 stop32 = 0;  // the 32-bit program's stop when it reads the bound differently
};

const std::vector<std::string> every_kind = {"-t2", "-t3", "-t4", "-t5", "-t6", "-t7", "-p1",
                                             "-p2", "-p3", "-p4", "-p5", "-p6", "-p7", "-g0"};

// A run that counts and writes every kind and every gap.
RunCase all_kinds(std::vector<std::string> args, sivotka::uint128 stop, sivotka::uint128 start = 1) {
  args.insert(args.end(), every_kind.begin(), every_kind.end());
  return RunCase{args, stop, start, 0x7F, 0x7F, true};
}

void expect_files(const ScratchDir& dir, const RunCase& run, const reference::Expected& expected) {
  std::vector<std::string> names;
  for (int kind = 0; kind < 7; ++kind) {
    if (!(run.written >> kind & 1)) continue;
    names.push_back(reference::file_names[kind]);
    EXPECT_EQ(reference::first_difference(dir.read(reference::file_names[kind]), expected.file(kind)), "")
        << reference::file_names[kind];
  }
  if (run.gaps) {
    names.push_back("gaps.txt");
    EXPECT_EQ(reference::first_difference(dir.read("gaps.txt"), expected.gaps(run.gap_min, run.fixed)), "")
        << "gaps.txt";
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(files_in(dir.path()), names) << "the files a run leaves";
}

void check_run(const Program& program, const RunCase& run) {
  SCOPED_TRACE(program.name + " " + joined(run.args));
  const sivotka::uint128 stop = program.wide || run.stop32 == 0 ? run.stop : run.stop32;
  const reference::Expected expected(run.start, stop);
  ScratchDir dir;
  const ProgramResult r = run_program(program.path, run.args, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string h = head(program, run.echo.empty() ? run.args[0] : run.echo);
  ASSERT_EQ(r.out.substr(0, h.size()), h);
  std::vector<unsigned> shown;
  const std::string rest = take_progress(r.out.substr(h.size()), shown);
  if (run.start > stop) {
    EXPECT_TRUE(shown.empty()) << "an empty range shows no progress";
  } else {
    ASSERT_FALSE(shown.empty());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_LE(shown[i], 100u);
      if (i > 0) {
        EXPECT_LE(shown[i - 1], shown[i]) << "the percentage never goes back";
      }
    }
  }
  EXPECT_EQ(mask_times(rest), count_lines(expected, run.counted) + time_lines(run.times));
  expect_files(dir, run, expected);
}

void check_runs(const std::vector<RunCase>& runs) {
  for (const Program& program : programs())
    for (const RunCase& run : runs) check_run(program, run);
}

// ---------------------------------------------------------------------------

TEST(Cli, UsageText) {
  std::vector<std::string> eighteen{"100"};
  for (int i = 0; i < 18; ++i) eighteen.push_back("-t2");
  const struct {
    std::vector<std::string> args;
    const char* echo;  // the 64-bit program's echo before the usage text, or null
  } cases[] = {
      {{}, nullptr},
      {{"x100"}, nullptr},
      {{""}, nullptr},
      {{"-5"}, nullptr},
      {{" 100"}, nullptr},
      {eighteen, nullptr},  // 20 arguments with the program's name
      {{"100", "-q"}, "100"},
      {{"100", "-"}, "100"},
      {{"100", "t"}, "100"},
      {{"100", ""}, "100"},
      {{"100", "-T2"}, "100"},
      {{"100", "-P1"}, "100"},
      {{"100", "-p1", "-g", "-q"}, "100"},
      {{"100", "-q", "-p1"}, "100"},
      {{"2e3", "-x"}, "2000"},
      // The echo shows the bound as read, exactly, in every form.
      {{"9.223372036854775808e18", "-x"}, "9223372036854775808"},
      {{"18446744073709551615", "-x"}, "18446744073709551615"},
      {{"1.8446744073709551614999e19", "-x"}, "18446744073709551614"},
      // --help and --version only alone and exactly so.
      {{"--help", "100"}, nullptr},
      {{"--version", "-t2"}, nullptr},
      {{"-help"}, nullptr},
      {{"--helpx"}, nullptr},
      {{"--Version"}, nullptr},
      {{"100", "--help"}, "100"},
      {{"100", "--version"}, "100"},
  };
  for (const Program& program : programs()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(program.name + " " + joined(c.args));
      ScratchDir dir;
      const ProgramResult r = run_program(program.path, c.args, dir.path());
      std::string expected = program.wide ? banner : "";
      if (program.wide && c.echo != nullptr) expected += std::string(c.echo) + "\n";
      expected += sivotka::usage_text;
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, expected);
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(files_in(dir.path()).empty()) << "no file before the run";
    }
  }
}

// Bounds from 2^64 to 10^20, each read exactly in every form: the echo shows
// it (before the usage text that -x gives), or above the library's limit
// the program refuses it naming the limit. The 32-bit program reads the
// digits before a point or an e.
TEST(Cli, BoundsFrom2To64To10To20) {
  const struct {
    const char* bound;
    const char* value;    // as the 64-bit program reads it
    const char* value32;  // as the 32-bit program reads it
  } cases[] = {
      {"18446744073709551616", "18446744073709551616", "18446744073709551616"},
      {"1.8446744073709551616e19", "18446744073709551616", "1"},
      {"18446744073709551617.5", "18446744073709551617", "18446744073709551617"},
      {"2e19", "20000000000000000000", "2"},
      {"99999999999999999999", "99999999999999999999", "99999999999999999999"},
      {"9.9999999999999999999e19", "99999999999999999999", "9"},
      {"1e20", "100000000000000000000", "1"},
      {"100000000000000000000", "100000000000000000000", "100000000000000000000"},
  };
  for (const Program& program : programs()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(program.name + " " + c.bound);
      ScratchDir dir;
      const ProgramResult r = run_program(program.path, {c.bound, "-x"}, dir.path());
      const std::string value = program.wide ? c.value : c.value32;
      EXPECT_EQ(r.status, 1);
      if (sivotka::to_uint128(value) <= sivotka::max_stop) {
        EXPECT_EQ(r.out, program.wide ? banner + value + "\n" + sivotka::usage_text : sivotka::usage_text);
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_EQ(r.out, program.wide ? banner : "");
        EXPECT_EQ(r.err, "sivotka: bound above " + limit_text + ": " + c.bound + "\n");
      }
      EXPECT_TRUE(files_in(dir.path()).empty());
    }
  }
}

// --help and --version alone: the usage text, or the name and version, with
// status 0 and nothing else (no banner, no file).
TEST(Cli, HelpAndVersion) {
  const struct {
    const char* arg;
    std::string out;
  } cases[] = {
      {"--help", sivotka::usage_text},
      {"--version", "sivotka " SIVOTKA_TEST_VERSION "\n"},
  };
  for (const Program& program : programs()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(program.name + " " + c.arg);
      ScratchDir dir;
      const ProgramResult r = run_program(program.path, {c.arg}, dir.path());
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(files_in(dir.path()).empty());
    }
  }
}

// The whole console text, progress included, where the sizes fix it.
TEST(Cli, ReportForm) {
  const struct {
    std::vector<std::string> args;
    std::string body;  // after the head
  } cases[] = {
      {{"100"}, "\r100%\nprimes: 25\ntime: # sec"},
      {{"100", "-t5", "-t2"}, "\r100%\nprimes: 25\n2-tuplets: 8\n5-tuplets: 4\ntime: # sec"},
      {{"100", "-d"}, "\r100%\nprimes: 25\ntime: # sec\ntime: # sec\ntime: # sec"},
      {{"1000000", "-t2"}, "\r49%\r98%\r100%\nprimes: 78498\n2-tuplets: 8169\ntime: # sec"},
      // The last block ends at 30720, just below stop 30725: 99 stays the last text.
      {{"30726", "-s0"}, "\r99%\nprimes: 3314\ntime: # sec"},
      // A range of one number is complete at once.
      {{"100", "-n99"}, "\r100%\nprimes: 0\ntime: # sec"},
      // An empty range: no progress, every selected count 0.
      {{"100", "-n200", "-t3", "-d"}, "\nprimes: 0\n3-tuplets: 0\ntime: # sec\ntime: # sec\ntime: # sec"},
  };
  for (const Program& program : programs()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(program.name + " " + joined(c.args));
      ScratchDir dir;
      const ProgramResult r = run_program(program.path, c.args, dir.path());
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(mask_times(r.out), head(program, c.args[0]) + c.body);
    }
  }
}

// File texts written out by hand, independent of the reference.
TEST(Cli, FileTextsForSmallBounds) {
  const struct {
    std::vector<std::string> args;
    const char* file;
    const char* text;
  } cases[] = {
      {{"30", "-p1"}, "primes.txt", "2\n3\n5\n7\n11\n13\n17\n19\n23\n29\n"},
      {{"100", "-p2"}, "2-tuplets.txt", "3, 5\n5, 7\n11, 13\n17, 19\n29, 31\n41, 43\n59, 61\n71, 73\n"},
      {{"100", "-p5"},
       "5-tuplets.txt",
       "5, 7, 11, 13, 17\n7, 11, 13, 17, 19\n11, 13, 17, 19, 23\n97, 101, 103, 107, 109\n"},
      {{"100", "-p5", "-n6"}, "5-tuplets.txt", "7, 11, 13, 17, 19\n11, 13, 17, 19, 23\n97, 101, 103, 107, 109\n"},
      {{"100", "-p7"}, "7-tuplets.txt", "11, 13, 17, 19, 23, 29, 31\n"},
      {{"100000", "-g0"},
       "gaps.txt",
       "2, 1\n3, 2\n7, 4\n23, 6\n89, 8\n113, 14\n523, 18\n887, 20\n1129, 22\n1327, 34\n9551, 36\n15683, 44\n"
       "19609, 52\n31397, 72\n"},
      {{"300000", "-g33"}, "gaps.txt", "1327, 34\n9551, 36\n15683, 44\n19609, 52\n31397, 72\n155921, 86\n"},
      {{"30000", "-n9973", "-g24"}, "gaps.txt", "9973, 34\n12853, 36\n15683, 44\n19609, 52\n"},
      {{"128", "-n100", "-g0", "-c"}, "gaps.txt", "100, 1\n101, 2\n103, 4\n107, 2\n109, 4\n113, 14\n"},
      // The gap from 113 ends at 127, above stop 125: not reported.
      {{"126", "-n100", "-g0", "-c"}, "gaps.txt", "100, 1\n101, 2\n103, 4\n107, 2\n109, 4\n"},
      {{"100", "-g-1"}, "gaps.txt", ""},
      {{"3", "-p1", "-p2", "-g"}, "2-tuplets.txt", "3, 5\n"},
      {{"3", "-p1", "-p2", "-g"}, "gaps.txt", "2, 1\n"},
  };
  for (const Program& program : programs()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(program.name + " " + joined(c.args));
      ScratchDir dir;
      const ProgramResult r = run_program(program.path, c.args, dir.path());
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(dir.read(c.file), c.text);
    }
  }
}

TEST(Cli, SmallBounds) {
  std::vector<RunCase> runs;
  const struct {
    const char* bound;
    std::uint64_t stop;
  } bounds[] = {{"0", 1}, {"1", 1},   {"2", 2},   {"3", 3},   {"4", 3},   {"5", 5},    {"6", 5},
                {"7", 7}, {"11", 11}, {"13", 13}, {"31", 31}, {"97", 97}, {"100", 99}, {"1000", 999}};
  for (const auto& b : bounds) runs.push_back(all_kinds({b.bound}, b.stop));
  check_runs(runs);
}

TEST(Cli, BoundReadings) {
  std::vector<RunCase> runs;
  RunCase r = all_kinds({"12abc"}, 11);
  r.echo = "12";
  runs.push_back(r);
  r = all_kinds({"2e3"}, 1999);
  r.echo = "2000";
  r.stop32 = 2;  // the integer reading stops at the e
  runs.push_back(r);
  r = all_kinds({"1000000.9"}, 999999);
  r.echo = "1000000";
  runs.push_back(r);
  // Exact up to 2^64 − 1 in every form (the 32-bit program reads the
  // digits before the point or the e).
  runs.push_back(all_kinds({"9223372036854775808", "-n9223372036854775700"}, 9223372036854775807, 9223372036854775700));
  r = all_kinds({"1.8446744073709551615e19", "-n18446744073709551400"}, top, 18446744073709551400ull);
  r.echo = "18446744073709551615";
  r.stop32 = 1;
  runs.push_back(r);
  // The 32-bit program reads 2 and is left with an empty range.
  r = all_kinds({"2.5e9", "-n2499000000"}, 2499999999, 2499000000);
  r.echo = "2500000000";
  r.stop32 = 2;
  runs.push_back(r);
  check_runs(runs);
}

// A bound or a start above 10^20 is refused: one line naming the limit on
// standard error, exit status 1, no file. The 64-bit program has printed
// its banner (and for a start, the echo); the 32-bit program reads only the
// digits of a bound, so an exponent form is a small bound to it.
TEST(Cli, BoundsAndStartsAboveTheLimit) {
  const struct {
    std::vector<std::string> args;
    bool refused_by_32;
  } cases[] = {
      {{"100000000000000000001"}, true},
      {{"100000000000000000001", "-t2"}, true},
      {{"340282366920938463463374607431768211456"}, true},  // 2^128
      {{"99999999999999999999999999999"}, true},
      {{"1.00000000000000000001e20"}, false},
      {{"2e20", "-p1"}, false},
      {{"1e21"}, false},
      {{"1e400"}, false},
      {{"1000", "-n100000000000000000001"}, true},
      {{"1000", "-n100000000000000000001", "-t2"}, true},
      {{"1000", "-p1", "-n" + std::string(400, '9')}, true},
  };
  for (const Program& program : programs()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(program.name + " " + joined(c.args));
      ScratchDir dir;
      const ProgramResult r = run_program(program.path, c.args, dir.path());
      if (!program.wide && !c.refused_by_32) {
        EXPECT_EQ(r.status, 0) << r.err;
        continue;
      }
      std::string argument = c.args[0], what = "bound";
      for (const std::string& a : c.args)
        if (a.rfind("-n", 0) == 0) argument = a, what = "start";
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "sivotka: " + what + " above " + limit_text + ": " + argument + "\n");
      const std::string out = what == "start" ? head(program, c.args[0]) : program.wide ? banner : "";
      EXPECT_EQ(r.out, out);
      EXPECT_TRUE(files_in(dir.path()).empty());
    }
  }
}

TEST(Cli, RangeEnds) {
  check_runs({
      all_kinds({"100", "-n200"}, 99, 200),  // empty: the files are created empty
      all_kinds({"29", "-n29"}, 29, 29),
      all_kinds({"100", "-n99"}, 99, 99),
      all_kinds({"101", "-n101"}, 101, 101),
      all_kinds({"1000", "-n999"}, 999, 999),
      all_kinds({"100000", "-n1000"}, 99999, 1000),
      all_kinds({"100000", "-n4"}, 99999, 4),
      all_kinds({"100000", "-n5"}, 99999, 5),
      all_kinds({"100000", "-n6"}, 99999, 6),
      // Above 2^32, and above stop.
      all_kinds({"4295000000", "-n4294967296"}, 4294999999, 4294967296),
      all_kinds({"1000", "-n4294967296"}, 999, 4294967296),
      // Options apply right to left: the -n3 that takes effect brings the
      // gap search's start with it.
      RunCase{{"100", "-n3", "-n10", "-g"}, 99, 3, 0, 0, true},
      RunCase{{"100", "-n10", "-n3", "-g"}, 99, 10, 0, 0, true},
  });
}

TEST(Cli, GapOptions) {
  check_runs({
      RunCase{{"100000", "-g0"}, 99999, 1, 0, 0, true},
      RunCase{{"300000", "-g33"}, 299999, 1, 0, 0, true, 33},
      RunCase{{"100000", "-g40", "-c"}, 99999, 1, 0, 0, true, 40, true},
      RunCase{{"100000", "-g20", "-c"}, 99999, 1, 0, 0, true, 20, true},
      RunCase{{"100000", "-g0", "-c", "-p1"}, 99999, 1, 0, 0x1, true, 0, true},
      RunCase{{"100000", "-n100", "-g0", "-c"}, 99999, 100, 0, 0, true, 0, true},
      RunCase{{"100000", "-n9973", "-g24"}, 99999, 9973, 0, 0, true, 24},
      RunCase{{"100000", "xg5"}, 99999, 1, 0, 0, true, 5},
  });
}

TEST(Cli, OptionEdgeCases) {
  check_runs({
      // One-character forms: no number.
      RunCase{{"1000", "-t", "-n", "-g", "-s", "-r", "-p", "-c", "-d"}, 999, 1, 0, 0, true, 0, true, 3},
      // Huge numbers: -n exactly (2^64 − 1, far above stop), the others'
      // digits modulo 2^64.
      RunCase{{"1000", "-n18446744073709551615", "-p1", "-t2"}, 999, top, 0x2, 0x1},
      RunCase{{"100000", "-s99999999999999999999", "-t18446744073709551618", "-g4294967298", "-r99999999999999999999"},
              99999,
              1,
              0x2,
              0,
              true,
              2},
      // Negative numbers.
      RunCase{{"100000", "-n-5", "-t-2", "-p-1", "-g-1", "-s-3", "-r-1"}, 99999, 1, 0, 0, true, 4294967295u},
      // Many punctuation characters for -s: the last one counts.
      RunCase{{"100000", "-s2;;!!..3", "-t2"}, 99999, 1, 0x2},
      RunCase{{"100000", "-s6;4;", "-t3", "-p3"}, 99999, 1, 0x4, 0x4},
      RunCase{{"100000", "-s3;5", "-p2"}, 99999, 1, 0, 0x2},
      RunCase{{"100000", "-s 2 ; 1", "-t4", "-p4"}, 99999, 1, 0x8, 0x8},
      RunCase{{"100000", "-s1:2,3", "-p1"}, 99999, 1, 0, 0x1},
      // -p without -t writes the file but prints no count line.
      RunCase{{"100000", "-p2", "-p6"}, 99999, 1, 0, 0x22},
      // 17 options behind the bound: the most there may be.
      RunCase{{"1000", "-t2", "-t3", "-t4", "-t5", "-t6", "-t7", "-c", "-d", "-n1", "-r13", "-s4", "-g5", "-t1", "-p0",
               "-t0", "-t8", "xt2"},
              999,
              1,
              0x7E,
              0,
              true,
              5,
              true,
              3},
  });
}

TEST(Cli, PresieveLimits) {
  // The range crosses the period of the largest pattern (30 · 7436429 = 223092870).
  std::vector<RunCase> runs;
  for (int r = 0; r <= 24; ++r)
    runs.push_back(all_kinds({"223200010", "-n223000000", "-s1", "-r" + std::to_string(r)}, 223200009, 223000000));
  check_runs(runs);
}

// Bounds where primes above large_prime_min exist, so that the bucket rings
// cross off: with 1 KB blocks above 81920² ≈ 6.7·10^9, with 4 KB blocks above
// 327680² ≈ 1.07·10^11, with 16 KB blocks above 1310720² ≈ 1.7·10^12, with
// 16 MB blocks above 83886074² ≈ 7·10^15.
TEST(Cli, BucketRing) {
  check_runs({
      all_kinds({"20000300000", "-n20000000000", "-s0"}, 20000299999, 20000000000),
      all_kinds({"4000000300000", "-n4000000000000"}, 4000000299999, 4000000000000),
      all_kinds({"200000300000", "-n200000000000", "-s6;2"}, 200000299999, 200000000000),
      all_kinds({"100000000000300000", "-n100000000000000000", "-s0"}, 100000000000299999, 100000000000000000),
      all_kinds({"10000000000200000", "-n10000000000000000", "-s14"}, 10000000000199999, 10000000000000000),
  });
}

// At the top of the range every prime below 2^32 sieves; a few seconds each.
void check_top(const Program& program) {
  check_run(program, all_kinds({"18446744073709551615", "-n18446744073709500000"}, top, 18446744073709500000ull));
}

TEST(Cli, TopOfTheRange64) { check_top(programs()[0]); }

TEST(Cli, TopOfTheRange32) {
  if (program_32().empty()) GTEST_SKIP() << "the 32-bit program is not built";
  check_top(programs()[1]);
}

// ---------------------------------------------------------------------------
// Above 2^64, up to 10^20: run once the library's runs reach there (its
// max_stop is 10^20), skipped while they end lower.

const sivotka::uint128 two64 = sivotka::uint128::from_parts(1, 0);
const sivotka::uint128 e20 = sivotka::to_uint128("100000000000000000000");

#define SKIP_BELOW_10_TO_20() \
  if (sivotka::max_stop < e20) GTEST_SKIP() << "the library's runs end at " << sivotka::max_stop

// The last numbers below 2^64 and the first above it, in one range and in
// ranges that end or begin there, in blocks of 1 KiB and of 16 KiB.
TEST(Cli, AcrossTwoTo64) {
  SKIP_BELOW_10_TO_20();
  RunCase exponent = all_kinds({"1.8446744073709651616e19", "-n18446744073709451616"}, two64 + 100000, two64 - 100000);
  exponent.echo = "18446744073709651616";
  exponent.stop32 = 1;  // the 32-bit program's range is empty
  check_runs({
      all_kinds({"18446744073709651616", "-n18446744073709451616"}, two64 + 100000, two64 - 100000),
      exponent,
      all_kinds({"18446744073709551616", "-n18446744073709451616", "-s0"}, two64 - 1, two64 - 100000),
      all_kinds({"18446744073709651617", "-n18446744073709551616", "-s0"}, two64 + 100001, two64),
      all_kinds({"18446744073709551700", "-n18446744073709551615"}, two64 + 83, two64 - 1),
  });
}

// The top of the range: its last 10^6 numbers, with every prime up to 10^10
// sieving. A few seconds each.
void check_top_of_everything(const Program& program) {
  check_run(program, all_kinds({"100000000000000000000", "-n99999999999999000000"}, e20 - 1, e20 - 1000000));
  RunCase exponent = all_kinds({"1e20", "-n99999999999999999000"}, e20 - 1, e20 - 1000);
  exponent.echo = "100000000000000000000";
  exponent.stop32 = 1;
  check_run(program, exponent);
}

TEST(Cli, TopOfEverything64) {
  SKIP_BELOW_10_TO_20();
  check_top_of_everything(programs()[0]);
}

TEST(Cli, TopOfEverything32) {
  SKIP_BELOW_10_TO_20();
  if (program_32().empty()) GTEST_SKIP() << "the 32-bit program is not built";
  check_top_of_everything(programs()[1]);
}

// -jN gives what -j1 gives, byte for byte, across 2^64 and at 10^20: runs
// long enough to be cut into chunks or shared out in prime groups.
TEST(Cli, ThreadsGiveOneRunsBytesAbove2To64) {
  SKIP_BELOW_10_TO_20();
  const std::vector<std::string> kinds = {"-t2", "-t3", "-t4", "-t5", "-t6", "-t7", "-p2", "-p4", "-p6", "-p7", "-g0"};
  const std::vector<std::vector<std::string>> ranges = {
      {"18446744073729551616", "-n18446744073689551616"},
      {"100000000000000000000", "-n99999999999950000000"},
  };
  for (const Program& program : programs()) {
    for (const std::vector<std::string>& range : ranges) {
      std::vector<std::string> args = range;
      args.insert(args.end(), kinds.begin(), kinds.end());
      SCOPED_TRACE(program.name + " " + joined(args));
      ScratchDir one, many;
      args.push_back("-j1");
      const ProgramResult r1 = run_program(program.path, args, one.path());
      args.back() = "-j8";
      const ProgramResult r8 = run_program(program.path, args, many.path());
      ASSERT_EQ(r1.status, 0) << r1.err;
      ASSERT_EQ(r8.status, 0) << r8.err;
      std::vector<unsigned> shown1, shown8;
      const std::string h = head(program, range[0]);
      ASSERT_EQ(r1.out.substr(0, h.size()), h);
      EXPECT_EQ(mask_times(take_progress(r1.out.substr(h.size()), shown1)),
                mask_times(take_progress(r8.out.substr(h.size()), shown8)));
      ASSERT_EQ(files_in(one.path()), files_in(many.path()));
      for (const std::string& name : files_in(one.path()))
        EXPECT_TRUE(one.read(name) == many.read(name)) << name << " differs";
    }
  }
}

// π over longer ranges above 2^64, against primecount's counts: the count
// of [a, b] is π(b) − π(a − 1), with π(x) as `primecount x` prints it (which
// takes minutes there, so the values are written here).
TEST(Cli, PrimeCountsAbove2To64AgainstPrimecount) {
  SKIP_BELOW_10_TO_20();
  const struct {
    const char* bound;
    const char* start;
    const char* pi_bound;   // π(bound)
    const char* pi_before;  // π(start − 1)
  } cases[] = {
      // primecount 18446744074709551616, and π(2^64) (2^64 is not prime).
      {"18446744074709551616", "-n18446744073709551616", "425656284057757009", "425656284035217743"},
      // π(10^20), and primecount 99999999999000000000.
      {"100000000000000000000", "-n99999999999000000001", "2220819602560918840", "2220819602539203530"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bound) + " " + c.start);
    ScratchDir dir;
    const ProgramResult r = run_program(program_64(), {c.bound, c.start}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string expected = sivotka::to_string(sivotka::to_uint128(c.pi_bound) - sivotka::to_uint128(c.pi_before));
    EXPECT_NE(r.out.find("\nprimes: " + expected + "\n"), std::string::npos) << r.out;
  }
}

#undef SKIP_BELOW_10_TO_20

// The 32-bit program writes files of more than 2 GiB (64-bit file offsets):
// every prime of [10^12, 10^12 + 4.4·10^9] has 13 digits, a line of 14 bytes,
// and there are about 1.59·10^8 of them.
TEST(Cli, FilesBeyondTwoGiBFromThe32BitProgram) {
  if (program_32().empty()) GTEST_SKIP() << "the 32-bit program is not built";
  ScratchDir dir;
  const std::uint64_t stop = 1'004'400'000'000ull;
  const ProgramResult r = run_program(program_32(), {std::to_string(stop), "-n1000000000000", "-p1"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::size_t at = r.out.find("primes: ");
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::uint64_t count = std::stoull(r.out.substr(at + 8));
  const fs::path file = dir.path() / "primes.txt";
  ASSERT_EQ(fs::file_size(file), 14 * count);
  EXPECT_GT(14 * count, std::uint64_t{1} << 31);
  std::uint64_t last = stop;
  while (!reference::is_prime(last)) --last;
  std::ifstream in(file, std::ios::binary);
  in.seekg(-14, std::ios::end);
  std::string tail(14, '\0');
  in.read(tail.data(), 14);
  EXPECT_EQ(tail, std::to_string(last) + "\n");
}

// ---------------------------------------------------------------------------
// Files that cannot be written: the run goes on and prints what a good run
// prints, each lost file is named once on standard error, and the status is 1.

struct WriteFailure {
  const char* what;
  std::vector<std::string> args;
  std::int64_t stop;
  void (*prepare)(const fs::path& dir);
  std::vector<std::pair<const char*, int>> lost;  // file and errno, in the order they fail
  unsigned good_kinds;                            // kinds whose files must still be complete
  bool gaps_good;
};

TEST(Cli, FilesThatCannotBeWritten) {
  const bool have_dev_full = fs::exists("/dev/full");
  const WriteFailure cases[] = {
      {"a directory named primes.txt",
       {"1000000", "-t2", "-p1", "-p2", "-g0"},
       999999,
       [](const fs::path& d) { fs::create_directory(d / "primes.txt"); },
       {{"primes.txt", EISDIR}},
       0x2,
       true},
      // A small file fails when its text is written out at the end ...
      {"primes.txt a link to /dev/full, small",
       {"1000", "-t2", "-p1", "-p2", "-g0"},
       999,
       [](const fs::path& d) { fs::create_symlink("/dev/full", d / "primes.txt"); },
       {{"primes.txt", ENOSPC}},
       0x2,
       true},
      // ... a large one while the run goes on.
      {"primes.txt a link to /dev/full, large",
       {"10000000", "-t2", "-p1", "-p2"},
       9999999,
       [](const fs::path& d) { fs::create_symlink("/dev/full", d / "primes.txt"); },
       {{"primes.txt", ENOSPC}},
       0x2,
       false},
      {"gaps.txt a link to /dev/full",
       {"1000000", "-t2", "-p1", "-g0", "-c"},
       999999,
       [](const fs::path& d) { fs::create_symlink("/dev/full", d / "gaps.txt"); },
       {{"gaps.txt", ENOSPC}},
       0x1,
       false},
      // Permissions do not stop root, so this case runs only for other users.
      {"a read-only folder",
       {"1000000", "-t2", "-p1", "-p2", "-g0"},
       999999,
       [](const fs::path& d) { fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec); },
       {{"primes.txt", EACCES}, {"2-tuplets.txt", EACCES}, {"gaps.txt", EACCES}},
       0,
       false},
  };
  for (const Program& program : programs()) {
    for (const WriteFailure& c : cases) {
      SCOPED_TRACE(program.name + ": " + c.what);
      if (std::string(c.what).find("/dev/full") != std::string::npos && !have_dev_full) continue;
      if (std::string(c.what) == "a read-only folder" && geteuid() == 0) continue;
      ScratchDir good;
      const ProgramResult expected = run_program(program.path, c.args, good.path());
      ASSERT_EQ(expected.status, 0);
      ScratchDir dir;
      c.prepare(dir.path());
      const ProgramResult r = run_program(program.path, c.args, dir.path());
      fs::permissions(dir.path(), fs::perms::owner_all);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(mask_times(r.out), mask_times(expected.out)) << "the same counts and times";
      std::string err;
      for (const auto& [file, error] : c.lost)
        err += "sivotka: cannot write " + std::string(file) + ": " + std::strerror(error) + "\n";
      EXPECT_EQ(r.err, err);
      const reference::Expected reference(1, c.stop);
      for (int kind = 0; kind < 7; ++kind) {
        if (!(c.good_kinds >> kind & 1)) continue;
        EXPECT_EQ(reference::first_difference(dir.read(reference::file_names[kind]), reference.file(kind)), "")
            << reference::file_names[kind];
      }
      if (c.gaps_good) {
        EXPECT_EQ(dir.read("gaps.txt"), reference.gaps(0, false));
      }
    }
  }
}

// Runs the program in dir with its standard output on /dev/full; returns the
// exit status and what it wrote to standard error.
std::pair<int, std::string> run_with_full_stdout(const std::string& program, const std::vector<std::string>& args,
                                                 const fs::path& dir) {
  ScratchDir capture;
  const fs::path err_path = capture.path() / "stderr";
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    end_with_the_test();
    const int out = open("/dev/full", O_WRONLY);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(out, 1);
    dup2(err, 2);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), capture.read("stderr")};
}

// A report that cannot be written is a failure like a lost file; the files
// are still written in full.
TEST(Cli, StandardOutputThatCannotBeWritten) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const reference::Expected expected(1, 999);
  for (const Program& program : programs()) {
    SCOPED_TRACE(program.name);
    ScratchDir dir;
    const auto [status, err] = run_with_full_stdout(program.path, {"1000", "-t2", "-p1"}, dir.path());
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "sivotka: cannot write standard output: " + std::string(std::strerror(ENOSPC)) + "\n");
    EXPECT_EQ(dir.read("primes.txt"), expected.file(0));
  }
}

// Every selected file is emptied at the start of a run; the others are not touched.
TEST(Cli, ExistingFilesAreTruncated) {
  for (const Program& program : programs()) {
    SCOPED_TRACE(program.name);
    ScratchDir dir;
    const std::string junk(100000, 'x');
    for (const char* name : reference::file_names) std::ofstream(dir.path() / name) << junk;
    ProgramResult r = run_program(program.path, {"100", "-p1", "-p2", "-g0"}, dir.path());
    EXPECT_EQ(r.status, 0);
    const reference::Expected hundred(1, 99);
    EXPECT_EQ(dir.read("primes.txt"), hundred.file(0));
    EXPECT_EQ(dir.read("2-tuplets.txt"), hundred.file(1));
    EXPECT_EQ(dir.read("gaps.txt"), hundred.gaps(0, false));
    for (int kind = 2; kind < 7; ++kind) EXPECT_EQ(dir.read(reference::file_names[kind]), junk);
    // A longer run, then a shorter one over its files.
    r = run_program(program.path, {"100000", "-p1", "-p3", "-g0", "-c"}, dir.path());
    EXPECT_EQ(r.status, 0);
    r = run_program(program.path, {"100", "-p1", "-p3", "-g0", "-c"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("primes.txt"), hundred.file(0));
    EXPECT_EQ(dir.read("3-tuplets.txt"), hundred.file(2));
    EXPECT_EQ(dir.read("gaps.txt"), hundred.gaps(0, true));
    // An empty range still empties them.
    r = run_program(program.path, {"100", "-n200", "-p1", "-g"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("primes.txt"), "");
    EXPECT_EQ(dir.read("gaps.txt"), "");
    EXPECT_EQ(dir.read("3-tuplets.txt"), hundred.file(2));
  }
}

// ---------------------------------------------------------------------------
// Buffers that cannot be had. AddressSanitizer's shadow memory does not fit
// under an address-space limit, so these run only in plain builds (the tests
// and the programs are built with the same flags).

constexpr std::uint64_t megabyte = 1024 * 1024;

TEST(Cli, NotEnoughMemory) {
  if (address_sanitizer) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
  if (sivotka_test::emulated) GTEST_SKIP() << "the address-space limit binds the emulator";
  // 16 MB segments and a 39 MB list of medium primes near 2^63.
  const std::vector<std::string> args = {"9223372036854775807", "-s14", "-n9223372036854775000", "-t2"};
  for (const Program& program : programs()) {
    for (std::uint64_t limit : {24 * megabyte, 48 * megabyte}) {
      SCOPED_TRACE(program.name + " with " + std::to_string(limit / megabyte) + " MB");
      ScratchDir dir;
      const ProgramResult r = run_program(program.path, args, dir.path(), limit);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, head(program, args[0]));
      EXPECT_GE(memory_asked(r.err), megabyte) << r.err;
    }
  }
}

// Whatever the limit, a run ends with status 0 or 1 and never dies by a
// signal. The tightest limits matter most: just above the one at which the
// program can be loaded at all, even the smallest allocation fails, so those
// are tried in 8 KB steps, the rest in 1 MB steps. (Status 127: the loader,
// not the program, gave up; the program itself ends only with 0 or 1.)
TEST(Cli, NoAddressLimitEndsInASignal) {
  if (address_sanitizer) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
  const std::vector<std::string> args = {"1000000", "-s14", "-t2", "-p1", "-p2", "-p3",
                                         "-p4",     "-p5",  "-p6", "-p7", "-g0"};
  constexpr std::uint64_t kilobyte = 1024;
  for (const Program& program : programs()) {
    auto run_at = [&](std::uint64_t limit) {
      ScratchDir dir;
      return run_program(program.path, args, dir.path(), limit);
    };
    std::uint64_t loadable = 2 * megabyte;
    while (loadable < 64 * megabyte && run_at(loadable).status == 127) loadable += 64 * kilobyte;
    std::vector<std::uint64_t> limits;
    for (std::uint64_t limit = loadable - 64 * kilobyte; limit < loadable + megabyte; limit += 8 * kilobyte)
      limits.push_back(limit);
    for (std::uint64_t limit = loadable + megabyte; limit <= 80 * megabyte; limit += megabyte) limits.push_back(limit);
    // Just above the smallest limit that loads, the dynamic loader itself can
    // fail in several ways (exit 127, or a fault inside the loader before the
    // program runs); from the first limit at which the program ran to an end
    // on, every limit must give 0 or 1.
    bool ran = false;
    for (std::uint64_t limit : limits) {
      SCOPED_TRACE(program.name + " with " + std::to_string(limit / kilobyte) + " KB");
      const ProgramResult r = run_at(limit);
      if (!ran && r.status != 0 && r.status != 1) continue;
      ran = true;
      if (r.status != 0 && r.status != 1) {
        ADD_FAILURE() << "status " << r.status << "\n" << r.err;
        break;  // the first such limit shows the fault
      }
      if (r.status == 1) {
        // Files that could not be opened, then the memory that was missing.
        std::size_t from = 0;
        for (std::size_t end; (end = r.err.find('\n', from)) != std::string::npos; from = end + 1) {
          const std::string line = r.err.substr(from, end + 1 - from);
          EXPECT_TRUE(line.rfind("sivotka: cannot write ", 0) == 0 || memory_asked(line) > 0 ||
                      line == "sivotka: not enough memory (not even to report how much)\n")
              << r.err;
        }
        EXPECT_EQ(from, r.err.size()) << "every message ends its line";
      }
    }
  }
}

// ---------------------------------------------------------------------------
// A long range split into pieces, each run on its own with -n and the bound,
// gives the totals of the whole, for every kind. Each piece's bound is
// 30k + 10, so its stop 30k + 9 is a multiple of 3: a 6- or 7-tuplet, counted
// only when it begins below stop, can never begin at a piece's stop and be
// lost between two pieces.

struct Split {
  const char* what;
  std::int64_t start;
  std::int64_t bound;  // 30k + 10
  std::vector<std::string> options;
  std::vector<double> cuts;  // where the pieces end, as fractions of the range
};

std::array<std::int64_t, 7> totals(std::int64_t start, std::int64_t bound, const std::vector<std::string>& options) {
  std::vector<std::string> args{std::to_string(bound), "-n" + std::to_string(start)};
  for (const char* t : {"-t2", "-t3", "-t4", "-t5", "-t6", "-t7"}) args.push_back(t);
  args.insert(args.end(), options.begin(), options.end());
  const InProcessRun run = run_in_process(args);
  std::array<std::int64_t, 7> counts{};
  for (int kind = 0; kind < 7; ++kind) counts[static_cast<std::size_t>(kind)] = run.counts[kind];
  return counts;
}

TEST(LongRange, PiecesAddUpToTheWhole) {
  const Split splits[] = {
      {"16 KB blocks, no bucket ring", 1, 300000010, {}, {1e-7, 0.00164, 0.00165, 0.3333, 0.5, 0.9}},
      {"1 KB blocks and the bucket ring", 1000000000, 1030000000, {"-s0"}, {1e-6, 0.25, 0.2500011, 0.6, 0.999}},
      {"16 KB blocks and the bucket ring", 30000000010, 30100000000, {}, {0.01, 0.5, 0.5000004, 0.77}},
      {"4 blocks a segment and the bucket ring", 30000000010, 30030000010, {"-s4;2"}, {0.1, 0.4, 0.8}},
  };
  for (const Split& split : splits) {
    SCOPED_TRACE(split.what);
    ASSERT_EQ(split.bound % 30, 10);
    std::vector<std::int64_t> ends{split.start};
    const double length = static_cast<double>(split.bound - split.start);
    for (double cut : split.cuts) {
      const auto at = split.start + static_cast<std::int64_t>(cut * length);
      const std::int64_t end = at / 30 * 30 + 10;
      ASSERT_GT(end, ends.back());
      ends.push_back(end);
    }
    ends.push_back(split.bound);
    const std::array<std::int64_t, 7> whole = totals(split.start, split.bound, split.options);
    std::array<std::int64_t, 7> sum{};
    for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
      const std::array<std::int64_t, 7> piece = totals(ends[i], ends[i + 1], split.options);
      for (std::size_t kind = 0; kind < 7; ++kind) sum[kind] += piece[kind];
    }
    for (std::size_t kind = 0; kind < 7; ++kind) EXPECT_EQ(sum[kind], whole[kind]) << labels[kind];
  }
}

}  // namespace
