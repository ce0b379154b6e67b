// sivotka-units status DIR: which units are done, missing, damaged, foreign
// or duplicate, and how much of the range is done. Every part file is read
// and its CRC-32 compared, as the merge will.
#include <cmath>
#include <cstdio>
#include <string>

#include "units/commands.hpp"
#include "units/key_lines.hpp"
#include "units/plan_file.hpp"
#include "units/unit_census.hpp"

namespace sivotka {

int status_command(const Words& words) {
  if (words.size() != 1) return usage_error("status wants DIR");
  Plan plan;
  std::string error;
  if (!read_plan(words[0], plan, error)) {
    complain(error);
    return 1;
  }
  const Census census = take_census(plan, words[0], true);
  std::printf("plan %s: [%s, %s]\n", hex64(plan.id).c_str(), to_string(plan.run.start).c_str(),
              to_string(plan.run.stop).c_str());
  for (const std::string& line : census_problems(plan, census)) std::printf("%s\n", line.c_str());
  std::uint64_t tally[5] = {};
  long double done_numbers = 0, all_numbers = 0;
  // A duplicate is no unit to run again: its run settles it, and a done
  // entry under its name counts as done.
  std::string rerun, settle;
  for (std::uint64_t i = 0; i < census.units.size(); ++i) {
    const UnitReport& u = census.units[i];
    ++tally[static_cast<int>(u.status)];
    const uint128 numbers = unit_length(plan.units[i]);
    const long double length = static_cast<long double>(numbers.high()) * 18446744073709551616.0L + numbers.low();
    all_numbers += length;
    if (u.status == UnitStatus::done || (u.status == UnitStatus::duplicate && u.kept_done)) done_numbers += length;
    std::string& list = u.status == UnitStatus::duplicate ? settle : rerun;
    if (u.status == UnitStatus::done) continue;
    if (!list.empty()) list += ',';
    list += std::to_string(i);
  }
  for (const std::string& t : census.temporaries)
    std::printf("%s: a run in progress, or one that died (its next run on the same host removes it)\n", t.c_str());
  std::printf("units %zu, done %llu, missing %llu, damaged %llu, foreign %llu, duplicate %llu\n", census.units.size(),
              static_cast<unsigned long long>(tally[0]), static_cast<unsigned long long>(tally[1]),
              static_cast<unsigned long long>(tally[2]), static_cast<unsigned long long>(tally[3]),
              static_cast<unsigned long long>(tally[4]));
  long double share = all_numbers > 0 ? 100 * done_numbers / all_numbers : (rerun.empty() ? 100 : 0);
  // Rounded down, so that 100.0% means done.
  share = std::floor(share * 10) / 10;
  std::printf("range done: %.1Lf%%\n", share);
  if (!rerun.empty()) std::printf("to run: %s\n", rerun.c_str());
  if (!settle.empty()) std::printf("to settle: %s (%s)\n", settle.c_str(), duplicate_advice(words[0]).c_str());
  if (!census.strays.empty()) std::printf("to remove: the foreign entries named above\n");
  return census_complete(census) ? 0 : 1;
}

}  // namespace sivotka
