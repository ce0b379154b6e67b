// Settling what DIR holds of one unit before a run makes it: a unit done
// under its name stays; a done copy under another name ("unit-2" beside
// "unit-0002", or alone) is kept under the unit's name; every other entry of
// the unit (an identical copy, a damaged or foreign result, a copy that
// differs from the kept one) is moved aside, to duplicate-NAME-* or
// damaged-NAME-*, so that the unit has one name or none. Concurrent runs of
// one unit may settle it at once: an entry that another run moved meanwhile
// is no failure, and the scan is repeated until nothing changes.
#pragma once

#include <cstdint>
#include <string>

#include "units/plan_file.hpp"
#include "units/unit_result.hpp"

namespace sivotka {

enum class Settled { done, to_run, failed };

// Settles unit `index` in directory, saying on standard error what it moved;
// done when the unit is done under its name, to_run when it has none, failed
// (with the reason said) when an entry could not be moved.
Settled settle_unit(const Plan& plan, const std::string& directory, std::uint64_t index);

// Whether two results of one unit are the same result: the same counts,
// primes and files (sizes and CRC-32s), whatever their times and threads.
bool same_result(const UnitResult& a, const UnitResult& b);

}  // namespace sivotka
