// The sieving primes of many engines, found once and then only read: the
// wheel bytes of 0 .. limit (byte i stands for 30i + 7 .. 30i + 31), every
// prime from 7 up to limit set, save the pre-sieve's own primes, which no
// engine lists. An engine given SharedPrimes that reach its sieving limit
// takes its sieving primes from these bytes instead of sieving them out
// itself.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/engine_sizes.hpp"
#include "engine/memory.hpp"

namespace sivotka {

class Presieve;

class SharedPrimes {
 public:
  // The bytes for the primes up to limit, not yet sieved.
  explicit SharedPrimes(std::uint64_t limit);
  SharedPrimes(const SharedPrimes&) = delete;
  SharedPrimes& operator=(const SharedPrimes&) = delete;

  // Sieves the bytes [first, end) of length(). Parts of the bytes may be
  // sieved side by side on threads, each by one call. Returns false when
  // cancel was set before the part was done: its bytes are then incomplete.
  bool sieve(std::uint64_t first, std::uint64_t end, const EngineSizes& sizes, const Presieve& presieve,
             const std::atomic<bool>* cancel = nullptr);
  // All of them.
  bool sieve(const EngineSizes& sizes, const Presieve& presieve, const std::atomic<bool>* cancel = nullptr) {
    return sieve(0, length_, sizes, presieve, cancel);
  }

  std::uint64_t limit() const { return limit_; }
  std::uint64_t length() const { return length_; }  // bytes
  const std::uint8_t* bytes() const { return bytes_.get(); }

 private:
  std::uint64_t limit_;
  std::uint64_t length_;
  Buffer<std::uint8_t> bytes_;
};

}  // namespace sivotka
