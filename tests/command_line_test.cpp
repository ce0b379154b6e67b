// The command line read the way the main routine reads it: the argument check,
// the two bound readers, the stop adjustment and the options, held against the
// run each argument vector must give, written as one record of bit flags and
// sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "sivotka/uint128.hpp"

using namespace sivotka;

namespace {

constexpr std::uint64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();  // 2^64 − 1
constexpr uint128 two64 = uint128::from_parts(1, 0);
const uint128 e20 = to_uint128("100000000000000000000");  // 10^20, the largest bound and start

// The record's flags: count bits 1 << kind, write bits 0x100 << kind, and these.
constexpr std::uint32_t flag_gaps = 0x10000;       // -g
constexpr std::uint32_t flag_fixed_gap = 0x20000;  // -c
constexpr std::uint32_t flag_detail = 0x40000;     // -d

// What the bound and the options set, with the values of a bare bound.
struct Fields {
  std::uint32_t flags = 0;
  std::uint32_t gap_min = 0;
  uint128 start = 1;
  uint128 last_prime = 5;
  std::uint32_t presieve_limit = 0;
  std::uint32_t segment_size = 16384;
  std::uint32_t block_size = 16384;
  std::uint32_t block_span = 491520;
  uint128 stop = 99;  // every table row below has the bound 100 unless it says otherwise

  bool operator==(const Fields&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Fields& f) {
  return os << "{flags 0x" << std::hex << f.flags << std::dec << ", gap_min " << f.gap_min << ", start " << f.start
            << ", last_prime " << f.last_prime << ", presieve_limit " << f.presieve_limit << ", segment "
            << f.segment_size << ", block " << f.block_size << ", span " << f.block_span << ", stop " << f.stop << "}";
}

std::vector<const char*> argv_of(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"sivotka"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return argv;
}

// What the main routine decides, and the context it hands to the run.
struct Parsed {
  bool arguments_ok = false;
  bool options_ok = false;
  bool bound_ok = false;  // not above 10^20
  bool start_ok = false;  // no -n above 10^20
  Fields fields;
};

Parsed parse(const std::vector<std::string>& args) {
  const std::vector<const char*> argv = argv_of(args);
  const int argc = static_cast<int>(argv.size()) - 1;
  Parsed r;
  r.arguments_ok = arguments_valid(argc, argv.data());
  if (!r.arguments_ok) return r;
  ProgramOptions program;
  program.run.count = 0;  // the main routine adds the primes' bit afterwards
  r.options_ok = apply_options(program, argc, argv.data());
  r.start_ok = program.start_above_limit == nullptr;
  const options& o = program.run;
  uint128 bound;
  r.bound_ok = read_bound_decimal(argv[1], bound);
  const uint128 stop = bound == 0 ? uint128{1} : bound > 2 && bound % 2u == 0 ? bound - 1 : bound;
  const uint128 start = o.start;
  const std::uint32_t flags = o.count | o.write << 8 | (o.gaps ? flag_gaps : 0) | (o.every_gap ? flag_fixed_gap : 0) |
                              (program.detail ? flag_detail : 0);
  r.fields = {flags,         o.gap_threshold,    start, start > 5 ? start : 5, program.presieve_value, o.segment_bytes,
              o.block_bytes, 30 * o.block_bytes, stop};
  return r;
}

std::string shown(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += "[" + a + "] ";
  return s;
}

struct OptionCase {
  std::vector<std::string> args;
  Fields expected;
};

TEST(CommandLine, OptionsGiveTheirFields) {
  const std::uint32_t g = flag_gaps;
  const OptionCase cases[] = {
      {{"100"}, {}},
      {{"1000"}, {.stop = 999}},
      // -c and -d are plain bits; a number behind them is ignored.
      {{"100", "-c"}, {.flags = flag_fixed_gap}},
      {{"100", "-c99"}, {.flags = flag_fixed_gap}},
      {{"100", "-d"}, {.flags = flag_detail}},
      // -t and -p: values outside 1..7, and no value, set nothing.
      {{"100", "-t0", "-t9", "-p0", "-p8", "-p", "-t", "-t-2", "-t+-2"}, {}},
      {{"100", "-t1"}, {.flags = 0x1}},
      {{"100", "-t2", "-t3", "-p2"}, {.flags = 0x2 | 0x4 | 0x200}},
      {{"100", "-t7", "-p7", "-p1"}, {.flags = 0x40 | 0x4000 | 0x100}},
      // Value reading: white space, a sign, leading zeros, trailing junk, and
      // digits modulo 2^64 (2^64 + 2 reads 2).
      {{"100", "-t 2"}, {.flags = 0x2}},
      {{"100", "-t\t+3"}, {.flags = 0x4}},
      {{"100", "-t02x"}, {.flags = 0x2}},
      {{"100", "-t18446744073709551618"}, {.flags = 0x2}},
      // The first character is not examined.
      {{"100", "xg5"}, {.flags = g, .gap_min = 5}},
      {{"100", " t2"}, {.flags = 0x2}},
      {{"100", "tt2"}, {.flags = 0x2}},
      // -g: the low 32 bits of the value; the leftmost occurrence counts.
      {{"100", "-g"}, {.flags = g}},
      {{"100", "-g-1"}, {.flags = g, .gap_min = 4294967295u}},
      {{"100", "-g4294967298"}, {.flags = g, .gap_min = 2}},
      {{"100", "-g5", "-g7"}, {.flags = g, .gap_min = 5}},
      {{"100", "-g7", "-g"}, {.flags = g, .gap_min = 7}},
      // -n: values of 0 or less change nothing; last_prime follows start above 5.
      {{"100", "-n0"}, {}},
      {{"100", "-n-5"}, {}},
      {{"100", "-n"}, {}},
      {{"100", "-n3"}, {.start = 3}},
      {{"100", "-n5"}, {.start = 5}},
      {{"100", "-n6"}, {.start = 6, .last_prime = 6}},
      {{"100", "-n7"}, {.start = 7, .last_prime = 7}},
      {{"100", "-n10", "-n20"}, {.start = 10, .last_prime = 10}},
      // The right-hand -n10 is applied first; the -n3 that takes effect must
      // take last_prime back to 5 with it.
      {{"100", "-n3", "-n10"}, {.start = 3}},
      {{"100", "-n4294967296"}, {.start = 4294967296, .last_prime = 4294967296}},
      // Its digits are read exactly up to 10^20 (above it the start is
      // refused, below); a negative number of any size sets nothing.
      {{"100", "-n9223372036854775807"}, {.start = int64_max, .last_prime = int64_max}},
      {{"100", "-n9223372036854775808"}, {.start = int64_max + 1, .last_prime = int64_max + 1}},
      {{"100", "-n18446744073709551615"}, {.start = top, .last_prime = top}},
      {{"100", "-n 018446744073709551615x"}, {.start = top, .last_prime = top}},
      {{"100", "-n18446744073709551616"}, {.start = two64, .last_prime = two64}},
      {{"100", "-n99999999999999999999"}, {.start = e20 - 1, .last_prime = e20 - 1}},
      {{"100", "-n100000000000000000000"}, {.start = e20, .last_prime = e20}},
      {{"100", "-n+000100000000000000000000"}, {.start = e20, .last_prime = e20}},
      {{"100", "-n-18446744073709551615"}, {}},
      {{"100", "-n-99999999999999999999"}, {}},
      {{"100", "-n1e19"}, {.start = 1}},  // digits only
      // -r stores the low 32 bits; outside 7..23 the run takes 13.
      {{"100", "-r"}, {}},
      {{"100", "-r23"}, {.presieve_limit = 23}},
      {{"100", "-r-1"}, {.presieve_limit = 4294967295u}},
      {{"100", "-r4294967319"}, {.presieve_limit = 23}},
      {{"100", "-r7", "-r23"}, {.presieve_limit = 7}},
      // -s: segment 1024·2^s and block 1024·2^u, u behind the last punctuation.
      {{"100", "-s20"}, {}},
      {{"100", "-s99999999999999999999"}, {}},
      {{"100", "-s14"}, {.segment_size = 16777216, .block_size = 16777216, .block_span = 503316480}},
      {{"100", "-s0"}, {.segment_size = 1024, .block_size = 1024, .block_span = 30720}},
      {{"100", "-s"}, {.segment_size = 1024, .block_size = 1024, .block_span = 30720}},
      {{"100", "-s18446744073709551619"}, {.segment_size = 8192, .block_size = 8192, .block_span = 245760}},
      {{"100", "-s5"}, {.segment_size = 32768, .block_size = 32768, .block_span = 983040}},
      {{"100", "-s6;4"}, {.segment_size = 65536}},
      {{"100", "-s5;20"}, {.segment_size = 32768}},
      {{"100", "-s6;18446744073709551616"}, {.segment_size = 65536, .block_size = 1024, .block_span = 30720}},
      // A block larger than the segment raises the segment to it.
      {{"100", "-s3;5"}, {.segment_size = 32768, .block_size = 32768, .block_span = 983040}},
      {{"100", "-s20;5"}, {.segment_size = 32768, .block_size = 32768, .block_span = 983040}},
      {{"100", "-s2;;!!..3"}, {.segment_size = 8192, .block_size = 8192, .block_span = 245760}},
      // Only the number behind the last punctuation character counts, even none.
      {{"100", "-s6;4;"}, {.segment_size = 65536, .block_size = 1024, .block_span = 30720}},
      {{"100", "-s1:2,3"}, {.segment_size = 8192, .block_size = 8192, .block_span = 245760}},
      {{"100", "-s5;x3"}, {.segment_size = 32768, .block_size = 1024, .block_span = 30720}},
      {{"100", "-s 2 ; 1"}, {.segment_size = 4096, .block_size = 2048, .block_span = 61440}},
      // A sign at the third character is punctuation as well: -s-3 leaves the
      // segment (s = −3) and gives 8192-byte blocks (u = 3); -s+5 gives 5 and 5.
      {{"100", "-s-3"}, {.block_size = 8192, .block_span = 245760}},
      {{"100", "-s+5"}, {.segment_size = 32768, .block_size = 32768, .block_span = 983040}},
      // Space and bytes above 0x7E are not punctuation: u = s.
      {{"100", "-s6 4"}, {.segment_size = 65536, .block_size = 65536, .block_span = 1966080}},
      {{"100",
        "-s6\xC3\xA9"
        "4"},
       {.segment_size = 65536, .block_size = 65536, .block_span = 1966080}},
      // Right to left: the leftmost -s wins where it sets a size; a size it
      // leaves alone keeps what an option to its right set.
      {{"100", "-s4;3", "-s5"}, {.block_size = 8192, .block_span = 245760}},
      {{"100", "-s5", "-s20;3"}, {.segment_size = 32768, .block_size = 32768, .block_span = 983040}},
      {{"100", "-s5;20", "-s3"}, {.segment_size = 32768, .block_size = 8192, .block_span = 245760}},
      // Everything at once.
      {{"1000", "-t2", "-p1", "-g3", "-c", "-d", "-n10", "-r17", "-s3;2"},
       {.flags = 0x2 | 0x100 | g | flag_fixed_gap | flag_detail,
        .gap_min = 3,
        .start = 10,
        .last_prime = 10,
        .presieve_limit = 17,
        .segment_size = 8192,
        .block_size = 4096,
        .block_span = 122880,
        .stop = 999}},
  };
  for (const OptionCase& c : cases) {
    const Parsed p = parse(c.args);
    ASSERT_TRUE(p.arguments_ok) << shown(c.args);
    EXPECT_TRUE(p.options_ok) << shown(c.args);
    // A start above the library's limit, which may lie below 10^20, is refused.
    EXPECT_EQ(p.start_ok, c.expected.start <= max_stop) << shown(c.args);
    if (p.start_ok) {
      EXPECT_EQ(p.fields, c.expected) << shown(c.args);
    }
  }
}

TEST(CommandLine, AStartAboveTheLimitIsRefused) {
  const std::vector<std::vector<std::string>> cases = {
      {"100", "-n100000000000000000001"},
      {"100", "-n+100000000000000000001"},
      {"100", "-n340282366920938463463374607431768211456"},  // 2^128
      {"100", "-n" + std::string(400, '9')},
      // Wherever it stands: the others are still applied, and one that takes
      // effect does not hide it.
      {"100", "-n10", "-n100000000000000000001"},
      {"100", "-n100000000000000000001", "-n10", "-t2"},
  };
  for (const std::vector<std::string>& args : cases) {
    const Parsed p = parse(args);
    EXPECT_TRUE(p.options_ok) << shown(args);
    EXPECT_FALSE(p.start_ok) << shown(args);
  }
}

TEST(CommandLine, ArgumentCountAndBoundShape) {
  const std::vector<std::string> seventeen(17, "-t2");
  std::vector<std::string> with17{"100"};
  with17.insert(with17.end(), seventeen.begin(), seventeen.end());
  std::vector<std::string> with18 = with17;
  with18.push_back("-t3");
  const struct {
    std::vector<std::string> args;
    bool valid;
  } cases[] = {
      {{}, false},
      {{"100"}, true},
      {{"0"}, true},
      {{"9abc"}, true},
      {{"x100"}, false},
      {{""}, false},
      {{"-1"}, false},
      {{"+1"}, false},
      {{" 1"}, false},
      {{".5"}, false},
      // 19 arguments with the program's name, then 20
      {with17, true},
      {with18, false},
  };
  for (const auto& c : cases) {
    const std::vector<const char*> argv = argv_of(c.args);
    EXPECT_EQ(arguments_valid(static_cast<int>(argv.size()) - 1, argv.data()), c.valid) << shown(c.args);
  }
}

TEST(CommandLine, AnOptionWithoutALetterGivesTheUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {"100", "-q"},
      {"100", "-"},
      {"100", "t"},
      {"100", ""},
      {"100", "-T2"},
      {"100", "-C"},
      {"100", "--t2"},
      {"100", "-e"},
      {"100", "-\xFF"},
      {"100", "- t2"},
      // Anywhere in the list: the options to its right are applied first, in vain.
      {"100", "-t2", "-q", "-p1"},
      {"100", "-q", "-t2"},
      {"100", "-t2", "-x"},
  };
  for (const std::vector<std::string>& args : cases) {
    const Parsed p = parse(args);
    ASSERT_TRUE(p.arguments_ok) << shown(args);
    EXPECT_FALSE(p.options_ok) << shown(args);
  }
  // The usage text names every option form of the synopsis, one per line.
  const std::string usage = usage_text;
  EXPECT_EQ(usage.rfind("sivotka bound [-c] [-d] [-g[nr]] [-j[n]] [-n[nr]] [-p[k]] [-r[nr]] [-s[s;u]] [-t[k]]\n", 0),
            0u);
  for (const char* form : {"\n-c\t", "\n-d\t", "\n-g[nr]\t", "\n-j[n]\t", "\n-n[nr]\t", "\n-p[k]\t", "\n-r[nr]\t",
                           "\n-s[s;u]\t", "\n-t[k]\t"})
    EXPECT_NE(usage.find(form), std::string::npos) << form;
  EXPECT_EQ(usage.back(), '\n');
}

// nullopt: refused, above 10^20 (or above the library's limit max_stop,
// where that is lower: a value of the table above it is refused too).
struct BoundCase {
  const char* text;
  std::optional<uint128> decimal;  // the 64-bit reading
  std::optional<uint128> integer;  // the 32-bit reading
};

std::optional<uint128> within_limit(std::optional<uint128> value) {
  if (value && *value > max_stop) return std::nullopt;
  return value;
}

std::optional<uint128> read_with(bool (*reader)(const char*, uint128&), const char* text) {
  uint128 value = 12345;
  if (reader(text, value)) return value;
  EXPECT_EQ(value, 12345u) << text << ": a refused bound leaves the value";
  return std::nullopt;
}

TEST(CommandLine, BoundReadings) {
  constexpr auto refused = std::nullopt;
  const std::string zeros(400, '0');
  const std::string many_digits = "1" + zeros, leading_zeros = zeros + "100000000000000000000",
                    long_fraction = "99999999999999999999." + std::string(400, '9'), tiny = "0." + zeros + "1e401",
                    huge_exponent = "1e" + std::string(30, '9'), below_everything = "9e-" + std::string(30, '9'),
                    e20_below = "99999999999999999999." + std::string(400, '9') + "e0";
  const BoundCase cases[] = {
      {"100", 100, 100},
      {"0", 0, 0},
      {"00012", 12, 12},
      {"12abc", 12, 12},
      {"0x10", 0, 0},
      // A fraction or an exponent (e, E, d, D) is truncated toward zero, in
      // exact arithmetic; the integer reading stops at the first non-digit.
      {"2e3", 2000, 2},
      {"2E3", 2000, 2},
      {"2d3", 2000, 2},
      {"2D3", 2000, 2},
      {"1e9", 1000000000, 1},
      {"1000000000.7", 1000000000, 1000000000},
      {"1000000.9", 1000000, 1000000},
      {"2.5e9", 2500000000, 2},
      {"1.5e2", 150, 1},
      {"1.e2", 100, 1},
      {"4.9", 4, 4},
      {"1e-2", 0, 1},
      {"5e-1", 0, 5},
      {"1e+2", 100, 1},
      {"0.00125e4", 12, 0},
      {"1e18", 1000000000000000000, 1},
      {"9.2e18", 9200000000000000000, 9},
      {"3.99999999999999999999", 3, 3},
      {"123456789012345678.5", 123456789012345678, 123456789012345678},
      {"1.2345678901234567891e19", 12345678901234567891u, 1},
      // An exponent needs a digit; otherwise the letter ends the number.
      {"1e", 1, 1},
      {"1e+", 1, 1},
      {"1e-x", 1, 1},
      {"1ee5", 1, 1},
      {"1e5e5", 100000, 1},
      // Exact at 2^63 − 1, 2^63, 2^64 − 1, 2^64 and 10^20, in every form.
      {"9007199254740993", 9007199254740993, 9007199254740993},
      {"9223372036854775807", int64_max, int64_max},
      {"9223372036854775808", int64_max + 1, int64_max + 1},
      {"9.223372036854775807e18", int64_max, 9},
      {"9.223372036854775808e18", int64_max + 1, 9},
      {"9223372036854775807.0", int64_max, int64_max},
      {"18446744073709551615", top, top},
      {"18446744073709551615.999", top, top},
      {"1.8446744073709551615e19", top, 1},
      {"184467440737095516150e-1", top, refused},
      {"1.8e19", 18000000000000000000u, 1},
      {"18446744073709551616", two64, two64},
      {"1.8446744073709551616e19", two64, 1},
      {"18446744073709551616e0", two64, two64},
      {"1.85e19", two64 + 53255926290448384u, 1},
      {"2e19", two64 + 1553255926290448384u, 2},
      {"99999999999999999999", e20 - 1, e20 - 1},
      {"9.9999999999999999999e19", e20 - 1, 9},
      {"1e20", e20, 1},
      {"1E20", e20, 1},
      {"1d20", e20, 1},
      {"10e19", e20, 10},
      {"0.1e21", e20, 0},
      {"1.000000000000000000000e20", e20, 1},
      {"100000000000000000000", e20, e20},
      {"100000000000000000000.9", e20, e20},
      {"1000000000000000000000e-1", e20, refused},
      {e20_below.c_str(), e20 - 1, e20 - 1},
      // Refused above 10^20, both ways.
      {"100000000000000000001", refused, refused},
      {"1.00000000000000000001e20", refused, 1},
      {"1.0000000000000000001e20", refused, 1},
      {"1e21", refused, 1},
      {"2e20", refused, 2},
      {"1e30", refused, 1},
      {"1e400", refused, 1},
      {"340282366920938463463374607431768211456", refused, refused},  // 2^128
      {many_digits.c_str(), refused, refused},
      {leading_zeros.c_str(), e20, e20},
      {long_fraction.c_str(), e20 - 1, e20 - 1},
      {tiny.c_str(), 1, 0},
      {huge_exponent.c_str(), refused, 1},
      {below_everything.c_str(), 0, 9},
  };
  for (const BoundCase& c : cases) {
    EXPECT_EQ(read_with(read_bound_decimal, c.text), within_limit(c.decimal)) << c.text;
    EXPECT_EQ(read_with(read_bound_integer, c.text), within_limit(c.integer)) << c.text;
  }
}

TEST(CommandLine, BoundReachesStop) {
  const struct {
    std::vector<std::string> args;
    uint128 stop;
  } cases[] = {
      {{"0"}, 1},
      {{"1"}, 1},
      {{"2"}, 2},
      {{"3"}, 3},
      {{"4"}, 3},
      {{"12abc"}, 11},
      {{"2e3"}, 1999},
      {{"9223372036854775808"}, int64_max},
      {{"9223372036854775807"}, int64_max},
      {{"9223372036854775806"}, int64_max - 2},
      {{"18446744073709551615"}, top},
      {{"18446744073709551614"}, top - 2},
      {{"18446744073709551618"}, two64 + 1},
      {{"18446744073709551617"}, two64 + 1},
      {{"1e20"}, e20 - 1},
      {{"99999999999999999999"}, e20 - 1},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.args);
    EXPECT_EQ(p.bound_ok, c.stop <= max_stop)
        << shown(c.args);  // (no bound is max_stop + 1, which is refused with a stop of max_stop when even)
    if (p.bound_ok) {
      EXPECT_EQ(p.fields.stop, c.stop) << shown(c.args);
    }
  }
}

}  // namespace
