// The plan: DIR/plan, the range, the options of the run and the units.
//
//   sivotka-units plan 1            format and its version
//   id 3f09c2a1d4e5b687             random; every unit result carries it
//   start 1000000                   the range [start, stop], stop as the run
//   stop 2999999                    takes it (an even stop above 2 lowered by one)
//   count 127                       bit k: kind k counted (0 primes, k (k+1)-tuplets)
//   write 3                         bit k: kind k written to its file
//   gaps 1 0 0                      gap search on, threshold, every gap (1) or records (0)
//   sieve 16384 16384 13            segment and block bytes, pre-sieve limit
//   units 7
//   unit 0 1000000 1285719          index, start, stop (start > stop: empty)
//   ...
//   end
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sivotka/sivotka.hpp"
#include "units/unit_split.hpp"

namespace sivotka {

inline constexpr const char* plan_file_name = "plan";
inline constexpr const char* plan_format = "sivotka-units plan 1";

struct Plan {
  std::uint64_t id = 0;
  options run;  // the whole range and what to make of it; threads and directory unused
  std::vector<UnitRange> units;
};

std::string plan_text(const Plan& plan);
bool parse_plan(const std::string& text, Plan& plan, std::string& error);
// DIR/plan read and parsed; error names the file and what is wrong.
bool read_plan(const std::string& directory, Plan& plan, std::string& error);

// "unit-0007": the directory of a unit's result, four digits or as many as
// the largest index needs.
std::string unit_name(const Plan& plan, std::uint64_t index);
// The index of a name "unit-" followed by digits only; false for any other name.
bool unit_index_of(const std::string& name, std::uint64_t& index);

// The files a run of these options writes, in the order of the kinds, then
// "gaps.txt".
std::vector<std::string> selected_files(const options& o);

}  // namespace sivotka
