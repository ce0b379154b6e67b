// The decimal writing of the result files: numbers of one and two words,
// through the split into high·10^19 + low that the writers above 2^64 make
// once per block and carry on by offsets, against the number type's own text.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "results/text_output.hpp"
#include "sivotka/uint128.hpp"

using sivotka::uint128;

namespace {

constexpr std::uint64_t ten19 = 10'000'000'000'000'000'000ull;

std::string written(const uint128& n) {
  char text[48];
  return std::string(text, sivotka::write_decimal(text, n));
}

std::string written(const sivotka::DecimalSplit& n) {
  char text[48];
  return std::string(text, sivotka::write_decimal(text, n));
}

// Where the text or the split changes its shape: the powers of ten and
// multiples of 10^19, the multiples of 2^64 (where the low word wraps), the
// end of the table of high words, and 10^20, the largest stop.
const uint128 edges[] = {
    0u,
    9u,
    10u,
    ten19 - 1,
    ten19,
    ~std::uint64_t{0},
    uint128::from_parts(1, 0),
    uint128::from_parts(1, 1),
    uint128{2 * ten19 - 1},
    uint128{2 * ten19},
    uint128::from_parts(2, 0) - 1u,
    uint128::from_parts(2, 0),
    uint128::from_parts(5, 0) - 1u,
    uint128::from_parts(5, 0),
    uint128{ten19} * 10u - 1u,
    uint128{ten19} * 10u,
    uint128{ten19} * 10u + 31u,
    uint128{ten19} * 11u,
    uint128::from_parts(15, ~std::uint64_t{0}),
    uint128::from_parts(16, 0),
    uint128::from_parts(ten19 - 1, 0),
};

TEST(TextOutput, NumbersOfTwoWordsAreWrittenAsTheirDecimalText) {
  for (const uint128& n : edges) EXPECT_EQ(written(n), sivotka::to_string(n));
  std::mt19937_64 rng(26);
  for (int i = 0; i < 20000; ++i) {
    const uint128 n = uint128::from_parts(rng() % 20, rng());
    ASSERT_EQ(written(n), sivotka::to_string(n));
  }
}

// A writer splits a block's base once and adds the offsets of its numbers
// to the split: across 10^19 multiples the carry moves into the high part,
// and the low part keeps its leading zeros.
TEST(TextOutput, ASplitBaseCarriesItsOffsets) {
  const uint128 bases[] = {uint128{ten19} - 30u, uint128{2 * ten19} - 240u, uint128::from_parts(1, 0) - 90u,
                           uint128{ten19} * 10u - 600u, uint128::from_parts(5, 0) - 30u};
  for (const uint128& base : bases) {
    sivotka::DecimalSplit split = sivotka::split_decimal(base);
    ASSERT_LT(split.low, ten19);
    for (std::uint64_t offset = 0; offset < 1200; offset += 1) {
      EXPECT_EQ(written(split + offset), sivotka::to_string(base + offset))
          << sivotka::to_string(base) << " + " << offset;
    }
    uint128 n = base;
    for (int step = 0; step < 40; ++step, split += 30, n += 30u) ASSERT_EQ(written(split), sivotka::to_string(n));
  }
}

}  // namespace
