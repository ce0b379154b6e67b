// What DIR holds of a plan's units: for every index done, missing, damaged,
// foreign or duplicate; entries named like units that the plan does not
// have; and the temporary directories of runs that are going on or died.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "units/plan_file.hpp"
#include "units/unit_result.hpp"

namespace sivotka {

enum class UnitStatus { done, missing, damaged, foreign, duplicate };

struct UnitReport {
  UnitStatus status = UnitStatus::missing;
  std::vector<std::string> names;  // its entries in DIR: one, or several for a duplicate
  std::string reason;              // for damaged and foreign
  UnitResult result;               // when done, and for a duplicate whose entry under its name is done
  bool kept_done = false;          // a duplicate whose entry under the unit's name is done
};

struct Census {
  std::vector<UnitReport> units;         // by index
  std::vector<std::string> strays;       // "unit-N" entries with N beyond the plan
  std::vector<std::string> temporaries;  // ".tmp-unit-..." of runs in progress or dead
};

// The temporary directory of a run: ".tmp-unit-NNNN-HOST-PID".
inline constexpr const char* temporary_prefix = ".tmp-";

// with read_files, every part file is read and its CRC-32 compared; else
// only the sizes are.
Census take_census(const Plan& plan, const std::string& directory, bool read_files);

// Every unit done and nothing stray.
bool census_complete(const Census& census);

// One line for each unit that is not done and for each stray entry:
// "unit 3 (unit-0003): damaged: primes.txt: ...".
std::vector<std::string> census_problems(const Plan& plan, const Census& census);

// What a duplicate needs: a run of its unit, which keeps the entry under the
// unit's name (or a done copy) and moves the others aside.
std::string duplicate_advice(const std::string& directory);

}  // namespace sivotka
