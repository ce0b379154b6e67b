/*
 * Brings the entries that stand for one unit down to a single done one under the unit's own name,
 * or to none. Each round lists and checks the entries, picks one to keep, renames the others out
 * of the way and then gives the kept one its proper name. No lock is held between runs: the errors
 * of rename show that another run got there first, and a new round then starts from a fresh
 * listing.
 */
#include "units/unit_settle.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "units/commands.hpp"
#include "units/durable_files.hpp"
#include "units/key_lines.hpp"

namespace sivotka {

namespace {

struct Entry {
  std::string name;
  UnitCheck check;
};

// The entries of DIR named like unit `index` ("unit-0002", "unit-2"), the
// one under the unit's own name first, each checked against the plan.
std::vector<Entry> entries_of(const Plan& plan, const std::string& directory, std::uint64_t index) {
  const std::string own = unit_name(plan, index);
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
    std::uint64_t i = 0;
    const std::string name = entry.path().filename().string();
    if (unit_index_of(name, i) && i == index) names.push_back(name);
  }
  // Directory order is unspecified, so the names are sorted to make the choice of the kept entry
  // repeatable. For unit-0002 the order is "unit-0002", "unit-02", "unit-2".
  std::sort(names.begin(), names.end(),
            [&](const std::string& a, const std::string& b) { return (a == own) != (b == own) ? a == own : a < b; });
  std::vector<Entry> entries;
  entries.reserve(names.size());
  for (const std::string& name : names)
    entries.push_back(Entry{name, check_unit(plan, index, path_in(directory, name), true)});
  return entries;
}

// Renames DIR/name to DIR/prefix-name-RANDOM; 0, or the errno of the rename
// (ENOENT: another run moved or renamed it first).
int move_aside(const std::string& directory, const std::string& name, const char* prefix, std::string& aside) {
  // The random end lets the same name be moved aside more than once: "unit-2" becomes
  // "duplicate-unit-2-" and 8 hex digits.
  aside = path_in(directory, prefix + name + "-" + hex64(random_u64()).substr(0, 8));
  return ::rename(path_in(directory, name).c_str(), aside.c_str()) == 0 ? 0 : errno;
}

// Meant for entries that are not done; settle_unit words the done ones itself.
const char* state_word(UnitState s) { return s == UnitState::foreign ? "foreign" : "damaged"; }

}  // namespace

// Compares what the summaries say, not the files. That is enough in settle_unit, where both
// results are done and so had their files read against those CRC-32s. Files are matched by
// position, so another order counts as a different result.
bool same_result(const UnitResult& a, const UnitResult& b) {
  if (a.plan_id != b.plan_id || a.index != b.index || a.range.start != b.range.start || a.range.stop != b.range.stop ||
      a.first_prime != b.first_prime || a.last_prime != b.last_prime ||
      !std::equal(std::begin(a.counts), std::end(a.counts), std::begin(b.counts)) || a.files.size() != b.files.size())
    return false;
  for (std::size_t i = 0; i < a.files.size(); ++i)
    if (a.files[i].name != b.files[i].name || a.files[i].sum.size != b.files[i].sum.size ||
        a.files[i].sum.crc != b.files[i].sum.crc)
      return false;
  return true;
}

Settled settle_unit(const Plan& plan, const std::string& directory, std::uint64_t index) {
  const std::string own = unit_name(plan, index);
  // Another run of the unit may be settling it at the same moment: what it
  // moved first is gone here (ENOENT), and the entries are read again.
  for (int round = 0; round < 8; ++round) {
    const std::vector<Entry> entries = entries_of(plan, directory, index);
    if (entries.empty()) return Settled::to_run;
    const Entry* kept = nullptr;
    // The unit's own name sorts first, so it wins over a done copy under another name.
    for (const Entry& e : entries)
      if (e.check.state == UnitState::done) {
        kept = &e;
        break;
      }
    bool moved_meanwhile = false;
    for (const Entry& e : entries) {
      if (&e == kept) continue;
      // A done entry whose result differs from the kept one is a copy but not identical, and so
      // gets the "damaged-" prefix too.
      const bool copy = kept != nullptr && e.check.state == UnitState::done;
      const bool identical = copy && same_result(e.check.result, kept->check.result);
      std::string aside;
      const int error = move_aside(directory, e.name, identical ? "duplicate-" : "damaged-", aside);
      if (error == ENOENT) {
        moved_meanwhile = true;
        continue;
      }
      const std::string what = identical ? "a copy of " + kept->name
                               : copy
                                   ? "unit " + std::to_string(index) + " too, but not the same result as " + kept->name
                                   : std::string(state_word(e.check.state)) + " (" + e.check.reason + ")";
      if (error != 0) {
        complain(path_in(directory, e.name) + " is " + what + " and cannot be moved aside: " + std::strerror(error));
        return Settled::failed;
      }
      if (kept == nullptr)
        complain(e.name + " was " + what + "; moved to " + aside + ", running the unit again");
      else
        complain(e.name + " was " + what + "; moved to " + aside);
    }
    // This has to follow the loop: a damaged "unit-0002" must be out of the way before a done
    // "unit-2" can take its name.
    if (kept != nullptr && kept->name != own) {
      // A done result under another name (a copy made by hand) takes the unit's name.
      if (::rename(path_in(directory, kept->name).c_str(), path_in(directory, own).c_str()) != 0) {
        const int error = errno;
        // Either the kept entry is gone or another run has filled the unit's name; both call for a
        // new listing.
        if (error != ENOENT && error != EEXIST && error != ENOTEMPTY) {
          complain("cannot rename " + path_in(directory, kept->name) + " to " + own + ": " + std::strerror(error));
          return Settled::failed;
        }
        moved_meanwhile = true;
      } else {
        complain(kept->name + " holds unit " + std::to_string(index) + " under another name; renamed to " + own);
      }
    }
    if (!moved_meanwhile) return kept != nullptr ? Settled::done : Settled::to_run;
  }
  // After 8 disturbed rounds the unit is made anyway; place_result copes with a result that
  // already stands under its name.
  return Settled::to_run;
}

}  // namespace sivotka
