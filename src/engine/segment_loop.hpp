// The segment and block loop: sieves the range from low to high and hands
// every finished block to the counters, the gap search, the writers and the
// progress display.
#pragma once

namespace sivotka {

struct SieveContext;

void sieve_range(SieveContext& context);

}  // namespace sivotka
