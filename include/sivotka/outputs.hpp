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

// A gap between consecutive primes p < q.
struct gap {
  std::uint64_t prime;   // p
  std::uint64_t length;  // q − p
  friend bool operator==(const gap&, const gap&) = default;
};

// A file that could not be written.
struct file_error {
  std::string file;  // the file's name ("primes.txt")
  int error;         // errno
};

}  // namespace sivotka
