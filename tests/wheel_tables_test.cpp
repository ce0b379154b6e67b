// The wheel tables, held against values worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/wheel_tables.hpp"

using namespace sivotka;

namespace {

struct StepRow {
  std::uint8_t mask, factor, addend, next;
};

// {mask, factor, addend, next}: the step is factor·(p div 15) + addend bytes.
constexpr StepRow expected_steps[64] = {
    {0x7F, 3, 1, 1},   // state  0: p % 30 ==  1, multiple % 30 ==  1
    {0xFE, 2, 0, 2},   // state  1: p % 30 ==  1, multiple % 30 ==  7
    {0xFD, 1, 0, 3},   // state  2: p % 30 ==  1, multiple % 30 == 11
    {0xFB, 2, 0, 4},   // state  3: p % 30 ==  1, multiple % 30 == 13
    {0xF7, 1, 0, 5},   // state  4: p % 30 ==  1, multiple % 30 == 17
    {0xEF, 2, 0, 6},   // state  5: p % 30 ==  1, multiple % 30 == 19
    {0xDF, 3, 0, 7},   // state  6: p % 30 ==  1, multiple % 30 == 23
    {0xBF, 1, 0, 0},   // state  7: p % 30 ==  1, multiple % 30 == 29
    {0x7F, 2, 1, 15},  // state  8: p % 30 ==  7, multiple % 30 ==  1
    {0xFE, 3, 1, 13},  // state  9: p % 30 ==  7, multiple % 30 ==  7
    {0xFD, 3, 1, 14},  // state 10: p % 30 ==  7, multiple % 30 == 11
    {0xFB, 2, 1, 10},  // state 11: p % 30 ==  7, multiple % 30 == 13
    {0xF7, 1, 0, 8},   // state 12: p % 30 ==  7, multiple % 30 == 17
    {0xEF, 2, 1, 12},  // state 13: p % 30 ==  7, multiple % 30 == 19
    {0xDF, 1, 1, 9},   // state 14: p % 30 ==  7, multiple % 30 == 23
    {0xBF, 1, 1, 11},  // state 15: p % 30 ==  7, multiple % 30 == 29
    {0x7F, 1, 1, 22},  // state 16: p % 30 == 11, multiple % 30 ==  1
    {0xFE, 1, 0, 23},  // state 17: p % 30 == 11, multiple % 30 ==  7
    {0xFD, 3, 2, 20},  // state 18: p % 30 == 11, multiple % 30 == 11
    {0xFB, 3, 2, 21},  // state 19: p % 30 == 11, multiple % 30 == 13
    {0xF7, 2, 1, 16},  // state 20: p % 30 == 11, multiple % 30 == 17
    {0xEF, 1, 1, 18},  // state 21: p % 30 == 11, multiple % 30 == 19
    {0xDF, 2, 2, 17},  // state 22: p % 30 == 11, multiple % 30 == 23
    {0xBF, 2, 2, 19},  // state 23: p % 30 == 11, multiple % 30 == 29
    {0x7F, 2, 2, 30},  // state 24: p % 30 == 13, multiple % 30 ==  1
    {0xFE, 2, 1, 31},  // state 25: p % 30 == 13, multiple % 30 ==  7
    {0xFD, 1, 1, 25},  // state 26: p % 30 == 13, multiple % 30 == 11
    {0xFB, 3, 2, 24},  // state 27: p % 30 == 13, multiple % 30 == 13
    {0xF7, 1, 1, 27},  // state 28: p % 30 == 13, multiple % 30 == 17
    {0xEF, 2, 2, 26},  // state 29: p % 30 == 13, multiple % 30 == 19
    {0xDF, 1, 1, 29},  // state 30: p % 30 == 13, multiple % 30 == 23
    {0xBF, 3, 3, 28},  // state 31: p % 30 == 13, multiple % 30 == 29
    {0x7F, 3, 1, 35},  // state 32: p % 30 == 17, multiple % 30 ==  1
    {0xFE, 1, 0, 34},  // state 33: p % 30 == 17, multiple % 30 ==  7
    {0xFD, 2, 0, 37},  // state 34: p % 30 == 17, multiple % 30 == 11
    {0xFB, 1, 0, 36},  // state 35: p % 30 == 17, multiple % 30 == 13
    {0xF7, 3, 0, 39},  // state 36: p % 30 == 17, multiple % 30 == 17
    {0xEF, 1, 0, 38},  // state 37: p % 30 == 17, multiple % 30 == 19
    {0xDF, 2, 0, 32},  // state 38: p % 30 == 17, multiple % 30 == 23
    {0xBF, 2, 1, 33},  // state 39: p % 30 == 17, multiple % 30 == 29
    {0x7F, 2, 1, 44},  // state 40: p % 30 == 19, multiple % 30 ==  1
    {0xFE, 2, 0, 46},  // state 41: p % 30 == 19, multiple % 30 ==  7
    {0xFD, 1, 0, 45},  // state 42: p % 30 == 19, multiple % 30 == 11
    {0xFB, 2, 0, 47},  // state 43: p % 30 == 19, multiple % 30 == 13
    {0xF7, 3, 1, 42},  // state 44: p % 30 == 19, multiple % 30 == 17
    {0xEF, 3, 1, 43},  // state 45: p % 30 == 19, multiple % 30 == 19
    {0xDF, 1, 0, 40},  // state 46: p % 30 == 19, multiple % 30 == 23
    {0xBF, 1, 1, 41},  // state 47: p % 30 == 19, multiple % 30 == 29
    {0x7F, 1, 1, 52},  // state 48: p % 30 == 23, multiple % 30 ==  1
    {0xFE, 1, 0, 54},  // state 49: p % 30 == 23, multiple % 30 ==  7
    {0xFD, 2, 1, 51},  // state 50: p % 30 == 23, multiple % 30 == 11
    {0xFB, 1, 0, 55},  // state 51: p % 30 == 23, multiple % 30 == 13
    {0xF7, 2, 1, 53},  // state 52: p % 30 == 23, multiple % 30 == 17
    {0xEF, 3, 2, 49},  // state 53: p % 30 == 23, multiple % 30 == 19
    {0xDF, 3, 2, 50},  // state 54: p % 30 == 23, multiple % 30 == 23
    {0xBF, 2, 1, 48},  // state 55: p % 30 == 23, multiple % 30 == 29
    {0x7F, 1, 1, 63},  // state 56: p % 30 == 29, multiple % 30 ==  1
    {0xFE, 3, 2, 56},  // state 57: p % 30 == 29, multiple % 30 ==  7
    {0xFD, 2, 2, 57},  // state 58: p % 30 == 29, multiple % 30 == 11
    {0xFB, 1, 1, 58},  // state 59: p % 30 == 29, multiple % 30 == 13
    {0xF7, 2, 2, 59},  // state 60: p % 30 == 29, multiple % 30 == 17
    {0xEF, 1, 1, 60},  // state 61: p % 30 == 29, multiple % 30 == 19
    {0xDF, 2, 2, 61},  // state 62: p % 30 == 29, multiple % 30 == 23
    {0xBF, 3, 3, 62},  // state 63: p % 30 == 29, multiple % 30 == 29
};

// Follows a prime through the step table from its square, origin 0.
std::vector<std::pair<std::uint32_t, std::uint32_t>> walk(std::uint32_t p, int steps) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;  // {byte, state}
  std::uint32_t state = square_state[p % 30];
  std::uint32_t byte = (p * p - 6) / 30;
  for (int i = 0; i < steps; ++i) {
    out.emplace_back(byte, state);
    byte += step_table[state].factor * (p / 15) + step_table[state].addend;
    state = step_table[state].next;
  }
  return out;
}

}  // namespace

TEST(WheelTables, StepTableMatchesEveryRow) {
  for (int s = 0; s < 64; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(step_table[s].mask, expected_steps[s].mask);
    EXPECT_EQ(step_table[s].factor, expected_steps[s].factor);
    EXPECT_EQ(step_table[s].addend, expected_steps[s].addend);
    EXPECT_EQ(step_table[s].next, expected_steps[s].next);
  }
}

TEST(WheelTables, StepsAreExactByteDistancesForRealPrimes) {
  // For every state the step must move from the byte of p·w to the byte of
  // p·w', the next multiple coprime to 30; the byte of n is (n − 6) div 30.
  for (std::uint64_t p : {7ull, 11ull, 13ull, 17ull, 19ull, 23ull, 29ull, 31ull, 37ull, 1000003ull, 4294967291ull}) {
    std::uint64_t w = 1;
    for (int i = 0; i < 16; ++i) {
      std::uint64_t w2 = w + 2;
      while (w2 % 2 == 0 || w2 % 3 == 0 || w2 % 5 == 0) ++w2;
      const std::uint64_t m = p * w, m2 = p * w2;
      const std::uint32_t state = 8 * wheel_class[p % 30] + wheel_class[m % 30];
      const WheelStep st = step_table[state];
      EXPECT_EQ((m2 - 6) / 30 - (m - 6) / 30, st.factor * (p / 15) + st.addend) << p << " " << w;
      EXPECT_EQ(st.next, 8 * wheel_class[p % 30] + wheel_class[m2 % 30]);
      EXPECT_EQ(st.mask, clear_mask[(m - 6) % 30 + 6]);
      w = w2;
    }
  }
}

TEST(WheelTables, SmallTables) {
  const std::uint32_t classes[30] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 3, 0,
                                     0, 0, 4, 0, 5, 0, 0, 0, 6, 0, 0, 0, 0, 0, 7};
  const std::uint32_t squares[30] = {0, 0, 0,  0, 0,  0, 0, 13, 0,  0, 0, 16, 0, 29, 0,
                                     0, 0, 37, 0, 40, 0, 0, 0,  53, 0, 0, 0,  0, 0,  56};
  const std::uint8_t skip0[30] = {1, 0, 5, 4, 3, 2, 1, 0, 3, 2, 1, 0, 1, 0, 3,
                                  2, 1, 0, 1, 0, 3, 2, 1, 0, 5, 4, 3, 2, 1, 0};
  const std::uint8_t skip1[30] = {1, 0, 3, 2, 1, 2, 1, 0, 3, 2, 1, 0, 1, 0, 5,
                                  2, 1, 0, 5, 0, 3, 4, 1, 0, 1, 4, 3, 2, 3, 0};
  for (int r = 0; r < 30; ++r) {
    EXPECT_EQ(wheel_class[r], classes[r]) << r;
    EXPECT_EQ(square_state[r], squares[r]) << r;
    EXPECT_EQ(skip_count[0][r], skip0[r]) << r;
    EXPECT_EQ(skip_count[1][r], skip1[r]) << r;
  }
  const std::uint8_t masks[8] = {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F};
  for (int i = 6; i < 36; ++i) {
    int bit = -1;
    for (int b = 0; b < 8; ++b)
      if (static_cast<int>(residue[b]) == i) bit = b;
    EXPECT_EQ(clear_mask[i], bit < 0 ? 0xFF : masks[bit]) << i;
  }
  const std::uint8_t keeps[][2] = {{0, 0x00},  {7, 0x00},  {8, 0x01},  {11, 0x01}, {12, 0x03}, {14, 0x07},
                                   {18, 0x0F}, {20, 0x1F}, {24, 0x3F}, {30, 0x7F}, {31, 0x7F}, {32, 0xFF}};
  for (const auto& k : keeps) EXPECT_EQ(keep_below(k[0]), k[1]) << int(k[0]);
  EXPECT_EQ(keep_below(static_cast<std::uint32_t>(5 - 9)), 0xFF);  // a negative difference
  EXPECT_EQ(highest_residue[0], 0);
  EXPECT_EQ(lowest_residue[0], 0);
  EXPECT_EQ(highest_residue[0x01], 7);
  EXPECT_EQ(highest_residue[0x03], 11);
  EXPECT_EQ(highest_residue[0x80], 31);
  EXPECT_EQ(highest_residue[0xFF], 31);
  EXPECT_EQ(lowest_residue[0x02], 11);
  EXPECT_EQ(lowest_residue[0x06], 11);
  EXPECT_EQ(lowest_residue[0x80], 31);
  for (int v = 0; v < 256; ++v) {
    int n = 0;
    for (int b = 0; b < 8; ++b) n += (v >> b) & 1;
    EXPECT_EQ(n, bit_count[v]);
  }
}

TEST(WheelTables, WalksOfElevenAndTwentyNine) {
  // 121, 143, 187, 209, 253, 319, 341, 407, then 451 one turn (11 bytes) on.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> eleven = {{3, 16},  {4, 22},  {6, 17},  {6, 23}, {8, 19},
                                                                       {10, 21}, {11, 18}, {13, 20}, {14, 16}};
  EXPECT_EQ(walk(11, 9), eleven);
  // 841, 899, 1073, 1189, 1247, 1363, 1421, 1537, 1711.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> twenty_nine = {
      {27, 56}, {29, 63}, {35, 62}, {39, 61}, {41, 60}, {45, 59}, {47, 58}, {51, 57}, {56, 56}};
  EXPECT_EQ(walk(29, 9), twenty_nine);
}

TEST(WheelTables, CycleOfEachClassTurnsExactlyOnePrime) {
  for (std::uint32_t c = 0; c < 8; ++c) {
    const std::uint32_t p = 120 + class_residue[c];  // a number of the class
    std::uint32_t bytes = 0;
    for (std::uint32_t k = 0; k < 8; ++k) {
      const WheelStep st = step_table[wheel_cycle[c][k]];
      EXPECT_EQ(cycle_index[wheel_cycle[c][k]], k);
      EXPECT_EQ(st.next, wheel_cycle[c][(k + 1) % 8]);
      bytes += st.factor * (p / 15) + st.addend;
    }
    EXPECT_EQ(bytes, p) << c;
  }
}

TEST(WheelTables, IntegerSquareRootIsExactNearTheTop) {
  for (std::uint64_t r : {1ull, 2ull, 3037000498ull, 3037000499ull, 4294967295ull}) {
    EXPECT_EQ(isqrt(r * r), r);
    EXPECT_EQ(isqrt(r * r - 1), r - 1);
    if (r < 4294967295ull) {
      EXPECT_EQ(isqrt(r * r + 2 * r), r);
    }
  }
  EXPECT_EQ(isqrt(9223372036854775807ull), 3037000499ull);
  EXPECT_EQ(isqrt(18446744073709551615ull), 4294967295ull);
}
