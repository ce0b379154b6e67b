// sivotka-units plan DIR UNITS BOUND [options]: the range and options read
// as sivotka reads them, the units cut, DIR/plan written once.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/command_line.hpp"
#include "units/commands.hpp"
#include "units/durable_files.hpp"
#include "units/key_lines.hpp"
#include "units/plan_file.hpp"
#include "units/unit_census.hpp"
#include "units/unit_split.hpp"

namespace sivotka {

namespace {

// A plan line per unit: a million units make a plan of some 40 MB, and no
// scheduler takes arrays near that size anyway.
constexpr std::uint64_t most_units = 1000000;

// The plan's range, options and units from UNITS BOUND [options], read as
// sivotka reads them. -1 when they are whole, else the exit status.
int read_plan_request(const Words& words, Plan& plan) {
  std::uint64_t units = 0;
  if (!parse_decimal(words[1], units) || units == 0 || units > most_units)
    return usage_error("UNITS is a number from 1 to " + std::to_string(most_units) + ", not '" + words[1] + "'");
  std::vector<const char*> argv{"sivotka-units"};
  for (std::size_t i = 2; i < words.size(); ++i) argv.push_back(words[i].c_str());
  const int argc = static_cast<int>(argv.size());
  if (!arguments_valid(argc, argv.data()))
    return usage_error("BOUND begins with a digit, and at most 17 options follow");
  for (int i = 2; i < argc; ++i) {
    const char letter = argv[static_cast<std::size_t>(i)][0] != '\0' ? argv[static_cast<std::size_t>(i)][1] : '\0';
    if (letter == 'j' || letter == 'd')
      return usage_error(std::string("-") + letter +
                         " is not an option of a plan: every unit takes the processors it may use");
  }
  ProgramOptions program;
  if (!apply_options(program, argc, argv.data()))
    return usage_error("not an option of sivotka among: " + words[2] + " ...");
  uint128 bound;
  if (!read_bound_decimal(argv[1], bound)) return usage_error("BOUND above " + to_string(max_stop) + ": " + words[2]);
  if (program.start_above_limit != nullptr)
    return usage_error("-n above " + to_string(max_stop) + ": " + program.start_above_limit);
  apply_bound(program, bound);
  plan.run = program.run;
  plan.run.stop = odd_stop(plan.run.stop);  // as the sieve takes it: an even stop is not prime
  plan.id = random_u64();
  plan.units = split_range(plan.run.start, plan.run.stop, units);
  return -1;
}

// DIR: made when missing; refused when it holds a plan or units already.
bool prepare_directory(const std::string& directory) {
  struct stat st;
  if (::stat(directory.c_str(), &st) != 0) {
    if (errno != ENOENT || ::mkdir(directory.c_str(), 0755) != 0) {
      complain("cannot make the directory " + directory + ": " + std::strerror(errno));
      return false;
    }
  } else if (!S_ISDIR(st.st_mode)) {
    complain(directory + " is not a directory");
    return false;
  }
  if (::lstat(path_in(directory, plan_file_name).c_str(), &st) == 0) {
    Plan other;
    std::string error;
    complain(directory + " holds a plan already" +
             (read_plan(directory, other, error) ? " (" + hex64(other.id) + ")" : "") +
             ": plan into another directory");
    return false;
  }
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
    std::uint64_t index;
    const std::string name = entry.path().filename().string();
    if (unit_index_of(name, index) || name.rfind(temporary_prefix, 0) == 0) {
      complain(directory + " holds unit results (" + name + ") but no plan: plan into another directory");
      return false;
    }
  }
  return true;
}

// DIR/plan, written aside and linked into place: link() fails when a plan
// appeared meanwhile, so two plans started at once cannot overwrite each other.
bool write_plan(const std::string& directory, const Plan& plan) {
  const std::string plan_path = path_in(directory, plan_file_name);
  const std::string aside = path_in(directory, std::string(temporary_prefix) + "plan-" + hex64(random_u64()));
  int e = 0;
  if (!write_file_synced(aside, plan_text(plan), e)) {
    ::unlink(aside.c_str());
    complain("cannot write " + aside + ": " + std::strerror(e));
    return false;
  }
  const bool linked = ::link(aside.c_str(), plan_path.c_str()) == 0;
  e = errno;
  ::unlink(aside.c_str());
  if (!linked) {
    complain(e == EEXIST ? directory + " holds a plan already: plan into another directory"
                         : "cannot write " + plan_path + ": " + std::strerror(e));
    return false;
  }
  sync_path(directory, e);
  return true;
}

}  // namespace

int plan_command(const Words& words) {
  if (words.size() < 3) return usage_error("plan wants DIR UNITS BOUND [options]");
  const std::string& directory = words[0];
  Plan plan;
  if (const int status = read_plan_request(words, plan); status >= 0) return status;
  if (!prepare_directory(directory) || !write_plan(directory, plan)) return 1;
  std::uint64_t empty = 0;
  for (const UnitRange& u : plan.units)
    if (unit_empty(u)) ++empty;
  std::printf("plan %s: [%s, %s] in %zu units", hex64(plan.id).c_str(), to_string(plan.run.start).c_str(),
              to_string(plan.run.stop).c_str(), plan.units.size());
  if (empty > 0)
    std::printf(" (%llu of them empty: the range has fewer borders)", static_cast<unsigned long long>(empty));
  std::printf("\nunits %zu\n", plan.units.size());
  return 0;
}

}  // namespace sivotka
