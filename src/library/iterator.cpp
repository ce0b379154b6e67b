// The iterator: an engine over a stretch of numbers from the start on, run a
// block at a time. Each block's primes go into a buffer that next_prime()
// hands out; when the stretch is done, a longer one follows.
#include <stdexcept>

#include "engine/engine.hpp"
#include "engine/presieve.hpp"
#include "library/run_support.hpp"
#include "results/prime_list.hpp"
#include "sivotka/sivotka.hpp"

namespace sivotka {

// The first stretch is short, so that a start high up answers soon (the set-up
// there is the sieving primes up to √stop, about the same for any stretch);
// each next one is twice as long, up to the cap, so that set-ups become rare.
static constexpr std::uint64_t first_stretch = 1ull << 26;
static constexpr std::uint64_t stretch_cap = 1ull << 40;

struct iterator::state {
  std::uint64_t next_start;  // the first number of the next stretch
  std::uint64_t stretch = first_stretch;
  std::unique_ptr<Presieve> presieve;  // built for the first stretch, read by every one
  std::unique_ptr<Engine> engine;      // null between stretches
  std::vector<std::uint64_t> buffer;
  PrimeList list{};
  bool exhausted = false;  // every number up to max_stop has been handed out
};

// One block a call: the engine stops after each.
static bool take_one_block(void* state, const SievedBlock& block) {
  list_block(state, block);
  return false;
}

iterator::iterator(std::uint64_t start) : state_(std::make_unique<state>()) {
  if (start > max_stop) throw std::out_of_range("sivotka: start above 9223372036854775807");
  state_->next_start = start;
}

iterator::~iterator() = default;
iterator::iterator(iterator&&) noexcept = default;
iterator& iterator::operator=(iterator&&) noexcept = default;

std::uint64_t iterator::refill() {
  state& s = *state_;
  for (;;) {
    s.buffer.clear();
    if (s.engine == nullptr) {
      if (s.exhausted) throw std::out_of_range("sivotka: no prime above 9223372036854775807");
      const std::uint64_t start = s.next_start;
      const std::uint64_t stop = max_stop - start < s.stretch ? max_stop : start + s.stretch - 1;
      s.stretch = s.stretch < stretch_cap ? 2 * s.stretch : stretch_cap;
      s.list = PrimeList{start, odd_stop(stop), 0, &s.buffer};
      list_small(s.list);
      if (s.presieve == nullptr) s.presieve = std::make_unique<Presieve>();
      s.engine = std::make_unique<Engine>(start, stop, EngineSizes{}, *s.presieve);
      s.engine->prepare();
      if (stop == max_stop) s.exhausted = true;
      s.next_start = stop + 1;
    }
    if (s.engine->sieve(BlockSink{&s.list, take_one_block})) s.engine.reset();
    if (!s.buffer.empty()) {
      cursor_ = s.buffer.data();
      end_ = cursor_ + s.buffer.size();
      return *cursor_++;
    }
  }
}

}  // namespace sivotka
