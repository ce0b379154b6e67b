// The iterator on uint128: below 2^64 the iterator on std::uint64_t
// (iterator.cpp) does the work; from 2^64 on a sieve of its own, shaped as
// that one's: forward an engine runs over a stretch and stops after each
// block, whose bytes are decoded a chunk at a time; backward a stretch below
// is sieved whole into a store of bytes, decoded from its top down. Each
// next stretch is longer, so that the set-ups (the sieving primes up to
// √stop, some 10^9 of them at 10^20) become rare however far it goes.
//
// Where the two meet: a next prime beyond the last one below 2^64 is looked
// for from 2^64 on, and a previous prime below the first one above it is
// the 64-bit iterator's from 2^64 − 1 down (2^64 − 1 = 3 · 6148914691236517205
// is no prime, so "below 2^64 − 1" is "below 2^64").
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/engine.hpp"
#include "engine/presieve.hpp"
#include "engine/wheel_tables.hpp"
#include "library/run_job.hpp"
#include "results/prime_list.hpp"
#include "sivotka/sivotka.hpp"

namespace sivotka {

namespace {

constexpr uint128 two_64 = uint128::from_parts(1, 0);

// The stretches, as the 64-bit iterator has them at its top: the first
// after a jump 2^26 numbers (the set-up there costs as much as sieving
// some 10^10), each next twice as long, forward up to 2^40; backward the
// store holds the whole stretch, up to 2^29 numbers (17 MiB).
constexpr std::uint64_t first_forward_stretch = 1ull << 26;
constexpr std::uint64_t forward_stretch_cap = 1ull << 40;
constexpr std::uint64_t first_backward_stretch = 1ull << 24;
constexpr std::uint64_t backward_stretch_cap = 1ull << 29;

// Bytes decoded at a time, as the 64-bit iterator does (30720 numbers).
constexpr std::uint32_t chunk_bytes = 1024;

struct ForwardSink {
  std::vector<std::uint8_t>* bytes;
  uint128 stop;
  uint128 base;
};

bool take_one_block(void* state, const SievedBlock& block) {
  auto& sink = *static_cast<ForwardSink*>(state);
  sink.bytes->assign(block.bytes, block.bytes + block.length);
  if (block.last) sink.bytes->back() = final_byte(block, sink.stop);
  sink.base = block.base;
  return false;
}

struct StoreSink {
  std::vector<std::uint8_t>* bytes;
  uint128 stop;
  uint128 base;  // of the stretch's first byte
};

bool store_block(void* state, const SievedBlock& block) {
  auto& sink = *static_cast<StoreSink*>(state);
  if (sink.bytes->empty()) sink.base = block.base;
  sink.bytes->insert(sink.bytes->end(), block.bytes, block.bytes + block.length);
  if (block.last) sink.bytes->back() = final_byte(block, sink.stop);
  return true;
}

// The iterator's state and its two ways, in a type of this file alone (the
// public class's own nested type would make them visible to the programs
// that link the library).
struct WideState {
  explicit WideState(const uint128& start) { jump(start); }

  void jump(const uint128& start) {
    wide = start >= two_64;
    if (!wide) low.jump_to(start.low());
    position = start;
    primes.clear();
    cursor = 0;
    last_fill = filled::none;
  }

  // Below 2^64: the 64-bit iterator.
  iterator low;
  bool wide = false;

  // From 2^64 on. With an empty buffer the next next_prime() returns the
  // smallest prime >= position, the next prev_prime() the largest prime
  // < position. The buffer: primes[0, cursor) handed out, the iterator
  // stands on primes[cursor − 1] when cursor > 0.
  uint128 position = 0;
  std::vector<uint128> primes;
  std::size_t cursor = 0;
  enum class filled { none, forward, backward } last_fill = filled::none;
  std::unique_ptr<Presieve> presieve;
  std::vector<std::uint64_t> offsets;  // a chunk's primes less its base

  // Forward: the engine of the stretch in progress, its stop, its latest
  // block (byte 0 of base block_base; [0, block_used) decoded); between
  // stretches the first number not covered.
  std::unique_ptr<Engine> engine;
  uint128 engine_stop = 0;
  std::vector<std::uint8_t> block;
  uint128 block_base = 0;
  std::size_t block_used = 0;
  uint128 forward_next = 0;
  bool forward_at_top = false;
  std::uint64_t forward_stretch = 0;

  // Backward: the stretch [store_low, store_high] as bytes from store_base;
  // the bytes [0, store_left) are not decoded yet.
  std::vector<std::uint8_t> store;
  uint128 store_base = 0;
  uint128 store_low = 0;
  std::size_t store_left = 0;
  std::uint64_t backward_stretch = 0;

  std::unique_ptr<Engine> set_up(const uint128& from, const uint128& stop) {
    if (presieve == nullptr) presieve = std::make_unique<Presieve>();
    auto fresh = std::make_unique<Engine>(from, stop, EngineSizes{}, *presieve);
    fresh->prepare();
    return fresh;
  }

  // The primes of len bytes (at most chunk_bytes), byte 0 of the given
  // base, appended in ascending order.
  void decode(const std::uint8_t* bytes, std::size_t len, const uint128& base) {
    // A chunk holds at most 8 primes a byte; the decoder writes whole rounds.
    offsets.resize(8 * std::size_t{chunk_bytes} + decode_slack);
    const std::uint64_t* end = decode_primes(bytes, static_cast<std::uint32_t>(len), 0, offsets.data());
    for (const std::uint64_t* p = offsets.data(); p != end; ++p) primes.push_back(base + *p);
  }

  uint128 next() {
    if (cursor < primes.size()) return primes[cursor++];
    const bool standing = cursor > 0;
    const uint128 current = standing ? primes[cursor - 1] : uint128{0};
    uint128 from = position;
    bool at_top = false;
    if (last_fill == filled::forward) {
      from = forward_next;
      at_top = forward_at_top;
    } else {
      if (standing) from = current + 1;
      engine.reset();
      block.clear();
      block_used = 0;
      forward_stretch = 0;
    }
    // Above max_stop (a jump there) nothing is left to sieve.
    if (from > max_stop) at_top = true;
    const std::size_t first = standing ? 1 : 0;
    primes.clear();
    if (standing) primes.push_back(current);
    while (primes.size() == first) {
      if (block_used < block.size()) {
        const std::size_t take = std::min<std::size_t>(block.size() - block_used, chunk_bytes);
        decode(block.data() + block_used, take, block_base + 30 * uint128{block_used});
        block_used += take;
      } else if (engine != nullptr) {
        ForwardSink sink{&block, engine_stop, 0};
        block.clear();
        if (engine->sieve(BlockSink{&sink, take_one_block})) {
          if (engine_stop == max_stop)
            at_top = true;
          else
            from = engine_stop + 1;
          engine.reset();
        }
        block_base = sink.base;
        block_used = 0;
      } else {
        if (at_top) {
          // Nothing is handed out: the iterator still stands where it stood.
          cursor = first;
          forward_next = from;
          forward_at_top = true;
          last_fill = filled::forward;
          throw std::out_of_range("sivotka: no prime above " + to_string(max_stop));
        }
        if (forward_stretch == 0) forward_stretch = first_forward_stretch;
        const uint128 stop = max_stop - from < forward_stretch ? max_stop : from + (forward_stretch - 1);
        forward_stretch = std::min(2 * forward_stretch, forward_stretch_cap);
        engine = set_up(from, stop);
        engine_stop = stop;
      }
    }
    last_fill = filled::forward;
    forward_next = from;
    forward_at_top = at_top;
    cursor = first;
    return primes[cursor++];
  }

  // The largest prime of the wide part below where it stands; false when
  // none is left at or above 2^64.
  bool prev(uint128& prime) {
    if (cursor > 1) {
      prime = primes[--cursor - 1];
      return true;
    }
    const bool standing = cursor > 0;
    const uint128 current = standing ? primes[0] : uint128{0};
    if (last_fill != filled::backward) {
      store_left = 0;
      store_low = standing ? current : position;
      // No prime lies above max_stop: a jump beyond it looks below it.
      if (store_low > max_stop) store_low = max_stop + 1;
      backward_stretch = 0;
    }
    engine.reset();
    for (;;) {
      if (store_left == 0) {
        if (store_low <= two_64) return false;
        if (backward_stretch == 0) backward_stretch = first_backward_stretch;
        const uint128 high = store_low - 1;
        const uint128 from = high - two_64 >= backward_stretch ? high - (backward_stretch - 1) : two_64;
        backward_stretch = std::min(2 * backward_stretch, backward_stretch_cap);
        store.clear();
        StoreSink sink{&store, high, 0};
        set_up(from, high)->sieve(BlockSink{&sink, store_block});
        store_base = sink.base;
        store_left = store.size();
        store_low = from;
      }
      const std::size_t take = std::min<std::size_t>(store_left, chunk_bytes);
      store_left -= take;
      primes.clear();
      decode(store.data() + store_left, take, store_base + 30 * uint128{store_left});
      if (primes.empty()) continue;
      last_fill = filled::backward;
      if (standing) primes.push_back(current);
      cursor = standing ? primes.size() - 1 : primes.size();
      prime = primes[cursor - 1];
      return true;
    }
  }
};

}  // namespace

struct wide_iterator::state : WideState {
  using WideState::WideState;
};

wide_iterator::wide_iterator(const uint128& start) noexcept : start_(start) {}
wide_iterator::~wide_iterator() = default;

wide_iterator::wide_iterator(wide_iterator&& other) noexcept
    : state_(std::move(other.state_)), start_(other.start_), moved_from_(other.moved_from_) {
  other.moved_from_ = true;
}

wide_iterator& wide_iterator::operator=(wide_iterator&& other) noexcept {
  if (this != &other) {
    state_ = std::move(other.state_);
    start_ = other.start_;
    moved_from_ = other.moved_from_;
    other.moved_from_ = true;
  }
  return *this;
}

wide_iterator::state& wide_iterator::own_state() {
  if (state_ == nullptr) {
    if (moved_from_) throw std::logic_error("sivotka: iterator used after it was moved from");
    state_ = std::make_unique<state>(start_);
  }
  return *state_;
}

void wide_iterator::jump_to(const uint128& start) noexcept {
  start_ = start;
  moved_from_ = false;
  // Keeps the memory of the state, as the 64-bit iterator does; jump
  // itself allocates nothing.
  if (state_ != nullptr) state_->jump(start);
}

uint128 wide_iterator::next_prime() {
  state& s = own_state();
  if (!s.wide) {
    try {
      return s.low.next_prime();
    } catch (const std::out_of_range&) {
      if (max_stop == max_stop_64) throw;
      // Past the last prime below 2^64: from 2^64 on. Should none lie up
      // to max_stop, the iterator stands where it stood.
      s.wide = true;
      s.position = two_64;
      s.primes.clear();
      s.cursor = 0;
      s.last_fill = state::filled::none;
      try {
        return s.next();
      } catch (...) {
        s.wide = false;
        throw;
      }
    }
  }
  return s.next();
}

uint128 wide_iterator::prev_prime() {
  state& s = own_state();
  if (s.wide) {
    uint128 p;
    if (s.prev(p)) return p;
    // None left from 2^64 up to there: the 64-bit iterator's from 2^64 − 1 down.
    s.wide = false;
    s.low.jump_to(max_stop_64);
  }
  return s.low.prev_prime();
}

}  // namespace sivotka
