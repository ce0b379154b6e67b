// The engine: the sieve of one range, window by window, composed of its
// tiers:
//   the pre-sieve  (presieve.hpp): the primes up to 251, filled into the
//                  buffer from the position alone; read by every engine;
//   small primes   (small_primes.hpp): crossed off piece by piece;
//   medium primes  (medium_primes.hpp): crossed off once per window;
//   large primes   (bucket_rings.hpp): filed into the bucket rings.
// The sieving primes come from trial division below 2^16, from an engine of
// their own above, or from SharedPrimes found once for many engines
// (sieving_primes.hpp).
//
// An engine owns everything it allocates and shares nothing but what it is
// given to read (the Presieve, the SharedPrimes), so engines run side by
// side on threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "engine/block_sink.hpp"
#include "engine/bucket_rings.hpp"
#include "engine/engine_sizes.hpp"
#include "engine/medium_primes.hpp"
#include "engine/memory.hpp"
#include "engine/presieve.hpp"
#include "engine/small_primes.hpp"

namespace sivotka {

class SharedPrimes;

// Engines that sieve the same range side by side, each with a share of the
// sieving primes: this one keeps the primes of group `group` of `groups`
// (dealt out in ascending order, 0 .. n − 1, then n − 1 .. 0, so that no
// group always gets the smaller primes of a round). The bytes of the range
// are then the AND of the groups' windows and the pre-sieve.
struct GroupShare {
  std::uint32_t group = 0;
  std::uint32_t groups = 1;
};

// A window sieved into a caller's buffer.
struct WindowShape {
  uint128 base = 0;          // of its first byte, a multiple of 30
  std::uint32_t length = 0;  // bytes
  bool last = false;         // the range's last window
};

// What a window sieved into a caller's buffer starts from: the pre-sieve, or
// all ones (for prime groups, whose windows are ANDed with the pre-sieve
// once, together).
enum class WindowStart { presieved, all_ones };

class Engine {
 public:
  // The range [start, stop], start <= stop <= 10^20 (engine_stop_max; stop
  // made odd above 2). Nothing is allocated yet.
  Engine(uint128 start, uint128 stop, const EngineSizes& sizes, const Presieve& presieve,
         const SharedPrimes* shared = nullptr, GroupShare group = {});
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine();

  // Finds the sieving primes and gives each its first position in the range:
  // the small and medium ones listed, the large ones filed into the rings.
  // Called once, before the range is sieved. Returns false when cancel was
  // set first; it is polled often enough that a stop takes effect within a
  // small fraction of a second, and the engine is then of no further use.
  bool prepare(const std::atomic<bool>* cancel = nullptr);

  // Sieves the range from where it stands and hands every block to the sink,
  // in range order. Returns true once the final block is handed on, false
  // when the sink asked to stop; a second call then goes on with the next
  // block.
  bool sieve(BlockSink sink);

  // Sieves the next window into buffer (window_size() bytes at least) and
  // tells which it was; the range must not be done. An engine is sieved
  // either this way or by sieve(), not both.
  WindowShape sieve_window_into(std::uint8_t* buffer, WindowStart from);

  // Whether every window has been sieved.
  bool done() const { return rest_ == 0; }

  uint128 start() const { return start_; }
  uint128 stop() const { return stop_; }
  std::uint32_t window_size() const { return window_size_; }
  std::uint32_t block_size() const { return block_size_; }
  // The least large prime: the primes above it are the rings'.
  std::uint32_t large_prime_min() const { return large_prime_min_; }
  // The tiers, for the tests that look into them; the rings exist once
  // prepare has found large primes.
  const SmallPrimes& small_primes() const { return small_; }
  const MediumPrimes& medium_primes() const { return medium_; }
  const BucketRings* large_primes() const { return large_ ? &*large_ : nullptr; }

 private:
  friend struct SievingPrimes;  // the finding and the dealing of the sieving primes
  void begin_range(std::uint8_t* bytes, std::uint32_t len);
  void take_slack();
  void open_window();
  std::uint32_t slack_reach(std::uint64_t last_number) const;

  const Presieve* presieve_;
  const SharedPrimes* shared_;
  GroupShare group_;
  // The range, and its sieve from low_ (the base of the next block, a
  // multiple of 30) on for rest_ bytes, up to the first byte beyond stop.
  // The end is counted in bytes. low_ moves on after every block but the
  // final one, so it never passes stop. The numbers pass 2^64 (up to 10^20);
  // the listed tiers see them through listed_number (range_bounds.hpp).
  uint128 start_;
  uint128 stop_;
  uint128 low_;
  std::uint64_t rest_;
  // Sizes.
  std::uint32_t segment_size_;
  std::uint32_t block_size_;
  std::uint32_t window_size_;
  std::uint32_t piece_size_;  // bytes the small primes cross at a time: whole blocks
  std::uint32_t large_prime_min_;
  // The tiers.
  SmallPrimes small_;
  MediumPrimes medium_;
  std::optional<BucketRings> large_;
  PresievePosition presieve_at_;  // of the next byte the buffer is filled with
  // The sieve buffer of sieve(): a window, one byte per 30 numbers, and the
  // slack after it (window_slack bytes) that takes crossings for the next
  // window's first bytes; allocated by the first call.
  Buffer<std::uint8_t> buffer_;
  std::uint32_t window_fill_ = 0;  // bytes of the window in progress, 0 between windows
  std::uint32_t block_off_ = 0;    // offset of the next block in the window
  std::uint32_t slack_fill_ = 0;   // bytes of the slack that hold crossings for the next window's first ones
  bool begun_ = false;             // the first window is filled and the start masked
};

}  // namespace sivotka
