// The pre-sieve: the multiples of the primes from 7 up to 251 are never
// crossed off one by one. Those up to the pre-sieve limit (7 .. 23) repeat
// with the period 30 × (their product): that period is built once, as the
// pattern, and copied into the sieve buffer with wrap-around. The primes
// above the limit up to presieve_table_prime_max go into periodic tables,
// each for a few consecutive primes whose product stays small, which are
// ANDed into every block; so these primes, which have the most multiples,
// never reach the kernel.
//
// A Presieve is built once and then only read: its fill depends on the
// position alone, so one Presieve serves every engine of a range, on any
// number of threads at once.
#pragma once

#include <cstdint>

#include "engine/memory.hpp"
#include "sivotka/uint128.hpp"

namespace sivotka {

// Up to 251 (the primes from 167 on in pairs, 23 tables with the default
// pattern): their crossings in the kernel would cost more than one more AND
// per byte.
inline constexpr std::uint32_t presieve_table_prime_max = 251;
inline constexpr std::uint32_t presieve_table_max = 32;
// Each table repeats its first presieve_overlap bytes behind its period, so
// that so many bytes can be read from any place without a wrap.
inline constexpr std::uint32_t presieve_overlap = 4096;
inline constexpr std::uint32_t default_presieve_limit = 13;

// Where a stretch of sieve bytes stands in the pattern and in each table: the
// place of its next byte. An engine keeps its own and moves it on block by
// block, which saves the divisions of a fill from a bare position.
struct PresievePosition {
  std::uint32_t pattern = 0;
  std::uint32_t tables[presieve_table_max] = {};
};

class Presieve {
 public:
  // The pattern for the primes 7 .. limit and the tables for the others up
  // to presieve_table_prime_max. A limit outside 7 .. 23 means 13.
  explicit Presieve(std::uint32_t limit = default_presieve_limit);
  Presieve(const Presieve&) = delete;
  Presieve& operator=(const Presieve&) = delete;

  // The limit in use, 7 .. 23.
  std::uint32_t limit() const { return limit_; }
  // The pattern's length in bytes: the product of its primes.
  std::uint32_t pattern_bytes() const { return pattern_bytes_; }
  // The largest prime that the pattern or the tables clear; the sieving
  // primes begin above it.
  std::uint32_t largest_prime() const;

  // The len pre-sieved bytes from base (a multiple of 30) on, written to out:
  // a bit is set when its number has no prime factor from 7 up to
  // largest_prime() (those primes themselves included).
  void fill(std::uint8_t* out, std::uint32_t len, const uint128& base) const;
  // The same from a position, which moves on by len.
  PresievePosition position_at(const uint128& base) const;
  void fill(std::uint8_t* out, std::uint32_t len, PresievePosition& at) const;
  // Sets again the bits of the pre-sieve's own primes among the len bytes
  // from base on: they are prime.
  void restore_primes(std::uint8_t* bytes, std::uint32_t len, const uint128& base) const;

 private:
  struct Table {
    Buffer<std::uint8_t> bytes;  // period + presieve_overlap bytes
    std::uint32_t period = 0;    // bytes: the product of the table's primes
  };
  void build_pattern();
  void build_tables();
  std::uint32_t copy_pattern(std::uint32_t pos, std::uint8_t* out, std::uint32_t len) const;
  void and_tables(std::uint32_t* pos, std::uint8_t* out, std::uint32_t len) const;

  std::uint32_t limit_;
  std::uint32_t pattern_bytes_ = 1;
  Buffer<std::uint8_t> pattern_;
  Table tables_[presieve_table_max];
  std::uint32_t table_count_ = 0;
  std::uint32_t table_primes_[64] = {};  // the primes the tables clear, ascending
  std::uint32_t table_prime_count_ = 0;
};

}  // namespace sivotka
