// CRC-32 (the IEEE polynomial of zip, PNG and Ethernet, reflected), for the
// checksums of a unit's files: a unit written on one machine and read on
// another must show any change of its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sivotka {

// Slicing by eight: table[0] is the byte-wise table, table[k][b] the CRC of
// byte b followed by k zero bytes, so that eight bytes cost eight lookups
// and no dependency chain longer than one step.
struct Crc32Tables {
  std::uint32_t table[8][256];
};

constexpr Crc32Tables make_crc32_tables() {
  Crc32Tables t{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    std::uint32_t c = b;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t.table[0][b] = c;
  }
  for (int k = 1; k < 8; ++k)
    for (std::uint32_t b = 0; b < 256; ++b)
      t.table[k][b] = (t.table[k - 1][b] >> 8) ^ t.table[0][t.table[k - 1][b] & 0xFF];
  return t;
}
inline constexpr Crc32Tables crc32_tables = make_crc32_tables();
static_assert(crc32_tables.table[0][1] == 0x77073096u);    // the first entry of every published table
static_assert(crc32_tables.table[0][255] == 0x2D02EF8Du);  // and its last

// The CRC of the bytes seen so far (0 for none) extended by n more bytes;
// crc32_extend(crc32_extend(0, a), b) is the CRC of a followed by b.
std::uint32_t crc32_extend(std::uint32_t crc, const unsigned char* data, std::size_t n);

constexpr std::uint32_t crc32_of(std::string_view text) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (char ch : text) c = (c >> 8) ^ crc32_tables.table[0][(c ^ static_cast<unsigned char>(ch)) & 0xFF];
  return ~c;
}
static_assert(crc32_of("123456789") == 0xCBF43926u);  // the check value of the standard

// The size and CRC of a file's bytes; false (errno in error) when it cannot be read.
struct FileSum {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};
bool file_sum(const std::string& path, FileSum& sum, int& error);

}  // namespace sivotka
