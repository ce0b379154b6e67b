// What a sivotka run yields: the kinds it counts and writes, the files they
// go to, the gaps it finds, and the files that failed.
//
// Included by sivotka.hpp, which is what a program includes. It is a header
// of its own so that the code below the library (the results made of the
// sieve's blocks) shares these names with the library's users without seeing
// the library's calls.
#pragma once

#include <cstdint>
#include <string>

#include "sivotka/uint128.hpp"

namespace sivotka {

// The kinds: kind 0 the primes, kind k − 1 the k-tuplets (k = 2..7).
inline constexpr int kind_count = 7;

// The files of a run, in the directory it is given: kind by kind, then the
// gaps at index gaps_file.
inline constexpr int gaps_file = kind_count;
inline constexpr const char* file_names[kind_count + 1] = {
    "primes.txt",    "2-tuplets.txt", "3-tuplets.txt", "4-tuplets.txt",
    "5-tuplets.txt", "6-tuplets.txt", "7-tuplets.txt", "gaps.txt",
};

// A gap between consecutive primes p < q, with p of the type Number: `gap`
// for the calls on std::uint64_t, `wide_gap` for those on uint128. Every gap
// below 10^20 is shorter than 2,000.
template <typename Number>
struct basic_gap {
  Number prime;          // p
  std::uint64_t length;  // q − p
  friend bool operator==(const basic_gap&, const basic_gap&) = default;
};
using gap = basic_gap<std::uint64_t>;
using wide_gap = basic_gap<uint128>;

// A file that could not be written.
struct file_error {
  std::string file;  // the file's name ("primes.txt")
  int error;         // errno
};

}  // namespace sivotka
