// The library's calls with a flag that stops them: what the Python module
// runs, so that Ctrl-C ends a long call within a block. The flag is polled
// as a run polls its cancel flag; once it is set the call throws Stopped,
// and nothing it made is kept. The public calls are these with no flag.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <vector>

#include "sivotka/sivotka.hpp"

namespace sivotka {

struct Stopped final : std::exception {
  const char* what() const noexcept override { return "sivotka: the call was stopped"; }
};

// Throws Stopped when the flag is set.
inline void throw_if_stopped(const std::atomic<bool>* flag) {
  if (flag != nullptr && flag->load()) throw Stopped();
}

namespace stoppable {

using Flag = const std::atomic<bool>*;

// The counts take both kinds of bound alike.
std::uint64_t count_primes(const uint128& start, const uint128& stop, int threads, Flag flag);
std::uint64_t count_tuplets(int k, const uint128& start, const uint128& stop, int threads, Flag flag);
std::array<std::uint64_t, kind_count> count_all(const uint128& start, const uint128& stop, int threads, Flag flag);
std::uint64_t nth_prime(std::int64_t n, std::uint64_t start, int threads, Flag flag);
std::vector<std::uint64_t> primes(std::uint64_t start, std::uint64_t stop, int threads, Flag flag);
std::vector<std::uint64_t> primes_n(std::uint64_t n, std::uint64_t start, int threads, Flag flag);
std::vector<std::uint64_t> tuplets(int k, std::uint64_t start, std::uint64_t stop, int threads, Flag flag);
std::vector<gap> gaps(std::uint64_t start, std::uint64_t stop, std::uint64_t threshold, bool records, int threads,
                      Flag flag);

uint128 nth_prime(std::int64_t n, const uint128& start, int threads, Flag flag);
std::vector<uint128> primes(const uint128& start, const uint128& stop, int threads, Flag flag);
std::vector<uint128> primes_n(std::uint64_t n, const uint128& start, int threads, Flag flag);
std::vector<uint128> tuplets(int k, const uint128& start, const uint128& stop, int threads, Flag flag);
std::vector<wide_gap> gaps(const uint128& start, const uint128& stop, std::uint64_t threshold, bool records,
                           int threads, Flag flag);

}  // namespace stoppable
}  // namespace sivotka
