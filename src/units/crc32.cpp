/*
 * Computes CRC-32 checksums eight bytes at a time, and sums whole files on top of that. file_sum
 * reads a file in chunks of 1 MiB and passes the running CRC through crc32_extend, so where the
 * chunks are cut does not affect the result.
 */
#include "units/crc32.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>

namespace sivotka {

std::uint32_t crc32_extend(std::uint32_t crc, const unsigned char* data, std::size_t n) {
  const auto& t = crc32_tables.table;
  // Undoes the inversion of the previous call's return, so calls chain and a first crc of 0 starts
  // from 0xFFFFFFFF.
  std::uint32_t c = ~crc;
  for (; n >= 8; n -= 8, data += 8) {
    // The first four bytes fold into the running CRC (little-endian order of
    // the reflected polynomial), the other four are looked up as they are.
    const std::uint32_t low = c ^ (std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 | std::uint32_t{data[2]} << 16 |
                                   std::uint32_t{data[3]} << 24);
    // The table number is the count of bytes that follow in the group: data[0] has seven behind
    // it, data[7] none.
    c = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^ t[3][data[4]] ^
        t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
  }
  for (; n > 0; --n, ++data) c = (c >> 8) ^ t[0][(c ^ *data) & 0xFF];
  return ~c;
}

bool file_sum(const std::string& path, FileSum& sum, int& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = errno;
    return false;
  }
  constexpr std::size_t chunk = std::size_t{1} << 20;
  const std::unique_ptr<unsigned char[]> buffer(new unsigned char[chunk]);
  sum = FileSum{};
  std::size_t got;
  while ((got = std::fread(buffer.get(), 1, chunk, f)) > 0) {
    sum.crc = crc32_extend(sum.crc, buffer.get(), got);
    sum.size += got;
  }
  const bool failed = std::ferror(f) != 0;
  error = failed ? (errno != 0 ? errno : EIO) : 0;
  std::fclose(f);
  return !failed;
}

}  // namespace sivotka
