// The iterator: the primes on both sides of a position, one a call, from a
// buffer that holds the primes of a chunk of sieved bytes at a time.
//
// Forward, an engine runs over a stretch of numbers from the position on and
// stops after each block; the block's bytes are decoded into the buffer a
// chunk at a time. When the stretch is done, a longer one follows, so that
// set-ups (the sieving primes up to √stop) become rare however far the
// iterator goes.
//
// Backward, the engine cannot run: it sieves upwards. A stretch below the
// position is sieved whole into a store of its bytes (one per 30 numbers),
// and the store is decoded a chunk at a time from its top down. Each next
// stretch lies below the last and is longer, up to a cap that bounds the
// store.
//
// The buffer keeps the prime the iterator stands on (the one returned last)
// beside the new ones, so that a turn of direction right after a refill
// stays inside the buffer.
#include "library/iterator_internals.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "engine/engine.hpp"
#include "engine/presieve.hpp"
#include "engine/range_bounds.hpp"
#include "engine/shared_primes.hpp"
#include "engine/wheel_tables.hpp"
#include "results/prime_list.hpp"
#include "sivotka/sivotka.hpp"

namespace sivotka {

// The first stretch after a jump is short, so that the first call answers
// soon: about as many numbers as the set-up's work there (the sieving primes
// up to √stop), 8√start, at least a few pieces' worth and at most 2^26. Each
// next stretch is twice as long, up to the cap, so that set-ups become rare.
static constexpr std::uint64_t min_first_stretch = 1ull << 18;
static constexpr std::uint64_t max_first_stretch = 1ull << 26;
static constexpr std::uint64_t forward_stretch_cap = 1ull << 40;
// Backward the whole stretch is kept as bytes, in a store that is reused:
// while it is short enough to stay in the caches, writing and reading it
// back costs little, while a longer one goes to memory (and is paged in).
// So the stretches grow only to 256√x, about 50 times the set-up's work at
// x, between 2^24 and 2^29 numbers (a store of 0.5 to 17 MiB).
static constexpr std::uint64_t max_first_backward_stretch = 1ull << 24;
static constexpr std::uint64_t min_backward_cap = 1ull << 24;
static constexpr std::uint64_t max_backward_cap = 1ull << 29;
// Below this square root the sieving primes are found once, kept as bytes
// (up to 2 MiB) and lent to the stretches' engines; above it the set-up's
// work is mostly the filing of the primes, which each engine does anyway.
static constexpr std::uint64_t shared_primes_cap = 1ull << 26;
static constexpr std::uint64_t root_min = 1ull << 17;

static std::uint64_t first_stretch(std::uint64_t from, std::uint64_t most) {
  return std::clamp(8 * isqrt(from), min_first_stretch, most);
}

// Blocks and stores are decoded this many bytes at a time (30720 numbers):
// a jump decodes no more than that for its first prime, and the buffer that
// a chunk's primes take stays in the first-level cache.
static constexpr std::uint32_t chunk_bytes = 1024;
// The buffer: a chunk's primes (at most 8 a byte), the prime the iterator
// stands on, the primes below 7, and the decoder's slack.
static constexpr std::size_t buffer_size = 8 * std::size_t{chunk_bytes} + 1 + 3 + decode_slack;

struct iterator::state {
  // With an empty buffer (after the constructor or jump_to): the next
  // next_prime() returns the smallest prime >= position, the next
  // prev_prime() the largest prime < position.
  std::uint64_t position = 0;
  // The pre-sieve, built at the first stretch and read by every stretch's
  // engine; and the sieving primes up to shared_primes_cap, found once and
  // lent to the engines too, since finding them costs more than setting up
  // a short stretch low down. Both outlive the engines that read them.
  std::unique_ptr<Presieve> presieve;
  std::unique_ptr<SharedPrimes> shared;

  // An engine for [low, high], set up.
  std::unique_ptr<Engine> set_up(std::uint64_t low, std::uint64_t high) {
    if (presieve == nullptr) presieve = std::make_unique<Presieve>();
    const std::uint64_t root = sieving_limit(sieve_stop(high));
    const SharedPrimes* lent = nullptr;
    if (root <= shared_primes_cap) {
      if (shared == nullptr || shared->limit() < root) {
        // Found again as the stretches climb, for twice as far each time.
        shared.reset();
        auto found = std::make_unique<SharedPrimes>(std::min(shared_primes_cap, std::max(2 * root, root_min)));
        found->sieve(EngineSizes{}, *presieve);
        shared = std::move(found);
      }
      lent = shared.get();
    }
    auto fresh = std::make_unique<Engine>(low, high, EngineSizes{}, *presieve, lent);
    fresh->prepare();
    return fresh;
  }

  std::unique_ptr<std::uint64_t[]> buffer = std::make_unique_for_overwrite<std::uint64_t[]>(buffer_size);
  // Which way the buffer was filled: forward from the engine's latest block,
  // backward from the store's lowest decoded chunk, or neither (empty).
  enum class filled { none, forward, backward } last_fill = filled::none;

  // Forward: the engine of the stretch in progress (null between stretches)
  // and the stretch's end; while the buffer is filled forward and no engine
  // runs, the first number the forward sieve has not covered. The engine's
  // latest block, byte 0 of base block_base, decoded a chunk at a time: the
  // bytes [0, block_used) are done.
  std::unique_ptr<Engine> engine;
  std::unique_ptr<std::uint8_t[]> block = std::make_unique_for_overwrite<std::uint8_t[]>(EngineSizes{}.block_bytes);
  std::uint64_t block_base = 0;
  std::uint32_t block_used = 0;
  std::uint32_t block_length = 0;
  std::uint64_t engine_stop = 0;
  std::uint64_t forward_next = 0;
  bool forward_at_top = false;        // instead of forward_next: covered up to max_stop
  std::uint64_t forward_stretch = 0;  // 0: the first after a jump

  // Backward: the stretch [store_low, store_high] as bytes, byte 0 of base
  // store_base; the bytes [0, store_left) are not decoded yet. Below
  // store_low the next stretch begins.
  std::unique_ptr<std::uint8_t[]> store;
  std::size_t store_capacity = 0;  // kept from stretch to stretch, grown without a copy
  std::uint64_t store_base = 0;
  std::uint64_t store_low = 0;
  std::uint64_t store_high = 0;
  std::size_t store_left = 0;
  std::uint64_t backward_stretch = 0;

  // Nonzero: every stretch, both ways, is this many numbers (a test's knob).
  std::uint64_t fixed_stretch = 0;
};

// One block a call, its bytes copied (the engine refills its own for the
// next window): the engine stops after each.
struct ForwardSink {
  std::uint8_t* bytes;
  std::uint64_t stop;
  std::uint64_t base;
  std::uint32_t length;
};

static bool take_one_block(void* state, const SievedBlock& block) {
  auto& sink = *static_cast<ForwardSink*>(state);
  std::copy(block.bytes, block.bytes + block.length, sink.bytes);
  if (block.last) sink.bytes[block.length - 1] = final_byte(block, sink.stop);
  sink.base = base_64(block);
  sink.length = block.length;
  return false;
}

// The whole stretch into the store.
struct StoreSink {
  std::uint8_t* out;
  std::uint64_t stop;
};

static bool store_block(void* state, const SievedBlock& block) {
  auto& sink = *static_cast<StoreSink*>(state);
  std::copy(block.bytes, block.bytes + block.length, sink.out);
  if (block.last) sink.out[block.length - 1] = final_byte(block, sink.stop);
  sink.out += block.length;
  return true;
}

// The primes below 7 (the wheel's bytes hold 7 and above) of [low, high].
static std::uint64_t* small_primes(std::uint64_t low, std::uint64_t high, std::uint64_t* out) {
  for (const std::uint64_t p : {2ull, 3ull, 5ull})
    if (p >= low && p <= high) *out++ = p;
  return out;
}

iterator::iterator(std::uint64_t start) noexcept : start_(start) {}
iterator::~iterator() = default;

iterator::iterator(iterator&& other) noexcept
    : state_(std::move(other.state_)),
      begin_(other.begin_),
      cursor_(other.cursor_),
      end_(other.end_),
      start_(other.start_),
      moved_from_(other.moved_from_) {
  other.begin_ = other.cursor_ = other.end_ = nullptr;
  other.moved_from_ = true;
}

iterator& iterator::operator=(iterator&& other) noexcept {
  if (this != &other) {
    state_ = std::move(other.state_);
    begin_ = other.begin_;
    cursor_ = other.cursor_;
    end_ = other.end_;
    start_ = other.start_;
    moved_from_ = other.moved_from_;
    other.begin_ = other.cursor_ = other.end_ = nullptr;
    other.moved_from_ = true;
  }
  return *this;
}

void iterator::jump_to(std::uint64_t start) noexcept {
  begin_ = cursor_ = end_ = nullptr;
  moved_from_ = false;
  start_ = start;
  if (state_ != nullptr) {
    state_->position = start;
    state_->last_fill = state::filled::none;
  }
}

iterator::state& iterator::own_state() {
  if (state_ == nullptr) {
    if (moved_from_) throw std::logic_error("sivotka: iterator used after it was moved from");
    state_ = std::make_unique<state>();
    state_->position = start_;
  }
  return *state_;
}

std::uint64_t iterator::next_refill() {
  state& s = own_state();
  // Here cursor_ == end_: the prime the iterator stands on is the buffer's
  // last, if the buffer holds any.
  const bool standing = begin_ != end_;
  const std::uint64_t current = standing ? end_[-1] : 0;
  std::uint64_t from = s.position;
  // Once a stretch has ended at max_stop no number is left to sieve: there
  // is no from above it.
  bool at_top = false;
  if (s.last_fill == state::filled::forward) {
    from = s.forward_next;
    at_top = s.forward_at_top;
  } else {
    if (standing) from = current + 1;
    s.engine.reset();
    s.block_used = s.block_length = 0;
    s.forward_stretch = 0;
  }
  std::uint64_t* const buffer = s.buffer.get();
  std::uint64_t* const first = standing ? buffer + 1 : buffer;
  buffer[0] = current;
  std::uint64_t* out = first;
  while (out == first) {
    if (s.block_used < s.block_length) {
      const std::uint32_t take = std::min(s.block_length - s.block_used, chunk_bytes);
      out = decode_primes(s.block.get() + s.block_used, take, s.block_base + 30ull * s.block_used, first);
      s.block_used += take;
    } else if (s.engine != nullptr) {
      ForwardSink sink{s.block.get(), s.engine_stop, 0, 0};
      if (s.engine->sieve(BlockSink{&sink, take_one_block})) {
        if (s.engine_stop == ~std::uint64_t{0})
          at_top = true;
        else
          from = s.engine_stop + 1;
        s.engine.reset();
      }
      s.block_base = sink.base;
      s.block_used = 0;
      s.block_length = sink.length;
    } else {
      if (at_top) {
        // Nothing is handed out: the iterator still stands where it stood.
        s.last_fill = state::filled::forward;
        s.forward_at_top = true;
        begin_ = buffer;
        cursor_ = end_ = first;
        throw std::out_of_range("sivotka: no prime above 18446744073709551615");
      }
      std::uint64_t& stretch = s.fixed_stretch != 0 ? s.fixed_stretch : s.forward_stretch;
      if (stretch == 0) stretch = first_stretch(from, max_first_stretch);
      const std::uint64_t stop = ~std::uint64_t{0} - from < stretch ? ~std::uint64_t{0} : from + stretch - 1;
      if (s.fixed_stretch == 0) stretch = std::min(2 * stretch, forward_stretch_cap);
      s.engine = s.set_up(from, stop);
      s.engine_stop = stop;
      // 2, 3 and 5 come before the engine's first block.
      out = small_primes(from, stop, first);
    }
  }
  s.last_fill = state::filled::forward;
  s.forward_next = from;
  s.forward_at_top = at_top;
  begin_ = buffer;
  cursor_ = first;
  end_ = out;
  return *cursor_++;
}

std::uint64_t iterator::prev_refill() {
  state& s = own_state();
  // Here cursor_ − begin_ <= 1: the prime the iterator stands on is the
  // buffer's first, if the buffer holds any.
  const bool standing = cursor_ != begin_;
  const std::uint64_t current = standing ? begin_[0] : 0;
  if (s.last_fill != state::filled::backward) {
    const std::uint64_t below = standing ? current : s.position;
    s.store_left = 0;
    s.store_low = below;
    s.backward_stretch = 0;
  }
  s.engine.reset();
  std::uint64_t* const buffer = s.buffer.get();
  for (;;) {
    if (s.store_left == 0) {
      // A new stretch below the last one, [low, high].
      if (s.store_low <= 2) {
        // No prime below 2: the iterator stands before 2.
        s.position = 0;
        s.last_fill = state::filled::none;
        begin_ = cursor_ = end_ = nullptr;
        return 0;
      }
      std::uint64_t& stretch = s.fixed_stretch != 0 ? s.fixed_stretch : s.backward_stretch;
      if (stretch == 0) stretch = first_stretch(s.store_low, max_first_backward_stretch);
      const std::uint64_t high = s.store_low - 1;
      const std::uint64_t low = high >= stretch ? high - stretch + 1 : 0;
      if (s.fixed_stretch == 0)
        stretch = std::min(2 * stretch, std::clamp(256 * isqrt(high), min_backward_cap, max_backward_cap));
      s.store_base = range_low(low);
      // Counted in bytes: the base of the first byte beyond the stop lies
      // above 2^64 for a stretch at the top.
      const auto bytes = static_cast<std::size_t>(byte_beyond(sieve_stop(high)) - s.store_base / 30);
      if (bytes > s.store_capacity) {
        s.store.reset();
        s.store = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
        s.store_capacity = bytes;
      }
      StoreSink sink{s.store.get(), high};
      s.set_up(low, high)->sieve(BlockSink{&sink, store_block});
      s.store_left = static_cast<std::size_t>(sink.out - s.store.get());
      s.store_low = low;
      s.store_high = high;
    }
    const std::size_t take = std::min<std::size_t>(s.store_left, chunk_bytes);
    s.store_left -= take;
    std::uint64_t* out = buffer;
    if (s.store_left == 0) out = small_primes(s.store_low, s.store_high, out);
    out = decode_primes(s.store.get() + s.store_left, static_cast<std::uint32_t>(take),
                        s.store_base + 30 * s.store_left, out);
    if (out == buffer) continue;
    s.last_fill = state::filled::backward;
    if (standing) *out++ = current;
    begin_ = buffer;
    end_ = out;
    cursor_ = standing ? out - 1 : out;
    return cursor_[-1];
  }
}

void iterator_internals::set_stretch(iterator& it, std::uint64_t numbers) { it.own_state().fixed_stretch = numbers; }

}  // namespace sivotka
