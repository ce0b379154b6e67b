/*
 * Compares the entries of a plan's directory with its units and reports what stands in the way of
 * a complete result. take_census first sorts names into units, strays and temporaries, then has
 * check_unit judge the entries and settles a status per unit. census_complete and census_problems
 * work from that census alone and do not look at the disk again.
 */
#include "units/unit_census.hpp"

#include <algorithm>
#include <filesystem>

#include "units/durable_files.hpp"

namespace sivotka {

Census take_census(const Plan& plan, const std::string& directory, bool read_files) {
  Census census;
  census.units.resize(plan.units.size());
  std::vector<std::string> names;
  // A directory that cannot be opened yields no names instead of an exception, and every unit then
  // stays missing.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(directory, ec))
    names.push_back(entry.path().filename().string());
  // The order of a directory listing is unspecified; sorting keeps the reports the same from run
  // to run.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::uint64_t index;
    if (name.rfind(temporary_prefix, 0) == 0) {
      census.temporaries.push_back(name);
    } else if (unit_index_of(name, index)) {
      // With 7 units, unit-0006 belongs to the plan and unit-0007 is a stray. Names of neither
      // form, such as the plan file, are passed over.
      if (index < census.units.size())
        census.units[index].names.push_back(name);
      else
        census.strays.push_back(name);
    }
  }
  for (std::uint64_t i = 0; i < census.units.size(); ++i) {
    UnitReport& u = census.units[i];
    if (u.names.empty()) continue;
    if (u.names.size() > 1) {
      u.status = UnitStatus::duplicate;
      const std::string own = unit_name(plan, i);
      // Of several entries only the one under the unit's exact name is checked. If it is done its
      // result is kept, but the status stays duplicate, so the census is not complete until the
      // others are gone.
      for (const std::string& name : u.names) {
        if (name != own) continue;
        UnitCheck c = check_unit(plan, i, path_in(directory, name), read_files);
        u.kept_done = c.state == UnitState::done;
        if (u.kept_done) u.result = std::move(c.result);
      }
      continue;
    }
    UnitCheck c = check_unit(plan, i, path_in(directory, u.names[0]), read_files);
    // A sole entry can be whole and still be misnamed, as unit-3 where the plan says unit-0003; it
    // then counts as damaged.
    if (c.state == UnitState::done && u.names[0] != unit_name(plan, i)) {
      c.state = UnitState::damaged;
      c.reason = "not under its name " + unit_name(plan, i);
    }
    u.status = c.state == UnitState::done      ? UnitStatus::done
               : c.state == UnitState::foreign ? UnitStatus::foreign
                                               : UnitStatus::damaged;
    u.reason = std::move(c.reason);
    u.result = std::move(c.result);
  }
  return census;
}

bool census_complete(const Census& census) {
  if (!census.strays.empty()) return false;
  for (const UnitReport& u : census.units)
    if (u.status != UnitStatus::done) return false;
  return true;
}

std::string duplicate_advice(const std::string& directory) {
  return "sivotka-units run " + directory +
         " INDEX keeps the unit under its name (or a done copy) and moves the other entries aside";
}

std::vector<std::string> census_problems(const Plan& plan, const Census& census) {
  std::vector<std::string> lines;
  for (std::uint64_t i = 0; i < census.units.size(); ++i) {
    const UnitReport& u = census.units[i];
    const std::string head = "unit " + std::to_string(i);
    switch (u.status) {
      case UnitStatus::done: break;
      case UnitStatus::missing: lines.push_back(head + ": missing"); break;
      // names[0] exists here and for foreign, because take_census sets these two only for a unit
      // with exactly one entry.
      case UnitStatus::damaged: lines.push_back(head + " (" + u.names[0] + "): damaged: " + u.reason); break;
      case UnitStatus::foreign: lines.push_back(head + " (" + u.names[0] + "): foreign: " + u.reason); break;
      case UnitStatus::duplicate: {
        std::string list;
        for (const std::string& n : u.names) list += (list.empty() ? "" : ", ") + n;
        lines.push_back(head + ": duplicate: " + list);
        break;
      }
    }
  }
  for (const std::string& s : census.strays)
    lines.push_back(s + ": foreign: the plan has units 0 .. " + std::to_string(plan.units.size() - 1) + " only");
  return lines;
}

}  // namespace sivotka
