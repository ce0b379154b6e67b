// What the library reaches inside its iterator beyond the public calls.
#pragma once

#include <cstdint>

#include "sivotka/sivotka.hpp"

namespace sivotka {

struct iterator_internals {
  // Every stretch the iterator sieves from now on, forward and backward, is
  // this many numbers (at least 1) instead of the growing defaults; the
  // tests make them short to cross many stretch borders.
  static void set_stretch(iterator& it, std::uint64_t numbers);
};

}  // namespace sivotka
