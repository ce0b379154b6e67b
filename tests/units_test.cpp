// Work units (sivotka-units) end to end: plan, run every unit, merge, and
// hold the merged files and count lines against one sivotka run of the whole
// range; then the faults a cluster produces (a unit killed mid-run, a damaged
// file, a unit of another plan, a duplicate, a missing unit) and the repair
// by running only what status names. Also the two pieces the exactness rests
// on: the cut of the range and the checksum.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sivotka/sivotka.hpp"
#include "test_support.hpp"
#include "units/crc32.hpp"
#include "units/plan_file.hpp"
#include "units/unit_split.hpp"

using namespace sivotka_test;
namespace fs = std::filesystem;

namespace {

const std::string units_program = SIVOTKA_UNITS_PROGRAM;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines "label: N" of a program's output (the progress, banner and time
// lines left out), one per line.
std::string count_lines(const std::string& out) {
  std::string text = out;
  std::replace(text.begin(), text.end(), '\r', '\n');
  std::istringstream in(text);
  std::ostringstream counts;
  for (std::string line; std::getline(in, line);) {
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos || colon == 0 || line.find(' ') != colon + 1) continue;
    const std::string number = line.substr(colon + 2);
    if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos) counts << line << "\n";
  }
  return counts.str();
}

std::vector<std::string> txt_files(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What the merge in `merged` (standard output merge_out) gives equals what
// sivotka gave in `reference`: the same files, byte for byte, the same counts.
void expect_same_as_sivotka(const fs::path& reference, const std::string& reference_out, const fs::path& merged,
                            const std::string& merge_out, const std::string& what) {
  ASSERT_EQ(txt_files(merged), txt_files(reference)) << what;
  for (const std::string& name : txt_files(reference))
    EXPECT_TRUE(slurp(reference / name) == slurp(merged / name)) << what << ": " << name << " differs";
  EXPECT_EQ(count_lines(merge_out), count_lines(reference_out)) << what;
  EXPECT_NE(count_lines(merge_out).find("primes: "), std::string::npos) << what;
}

struct Layout {
  ScratchDir scratch;
  fs::path units = scratch.path() / "units";
  fs::path merged = scratch.path() / "merged";
  fs::path reference = scratch.path() / "reference";
  Layout() {
    fs::create_directory(merged);
    fs::create_directory(reference);
  }
};

std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

ProgramResult units(const std::vector<std::string>& args, const fs::path& in = fs::current_path()) {
  return run_program(units_program, args, in);
}

struct UnitsCase {
  const char* what;
  std::vector<std::string> args;  // sivotka's command line
  int units;
};

// A tuplet from 30m + 7 (the 3-tuplet p, p + 4, p + 6, the second 5-tuplet,
// the 6-tuplet) reaches past a unit's end 30m + 9, and gaps cross borders
// everywhere. The cases with more units than blocks of 30 or than primes
// have a border at every 30m + 10, empty units, and units without a prime
// between the others.
const UnitsCase units_cases[] = {
    {"every kind counted and written, records from 0",
     {"3000000", "-n1000000", "-t2", "-t3", "-t4", "-t5", "-t6", "-t7", "-p1", "-p2", "-p3", "-p4", "-p5", "-p6", "-p7",
      "-g0"},
     9},
    {"from 1: the primes and tuplets below 7, the gaps 2, 3 and 3, 5",
     {"200000", "-t2", "-t3", "-t4", "-t5", "-t6", "-t7", "-p1", "-p2", "-p3", "-p4", "-p5", "-p6", "-p7", "-g0"},
     13},
    {"every gap above a threshold (-c)", {"2000000", "-n1000", "-g20", "-c", "-p1"}, 6},
    {"records above a threshold, start inside the gap 1327 .. 1361", {"60000", "-n1328", "-g10", "-t2", "-p2"}, 40},
    {"one unit, other sizes and pre-sieve", {"1000000", "-n999", "-t2", "-t7", "-p7", "-g0", "-s2;1", "-r17"}, 1},
    {"more units than primes: a border every 30, cutting 7 .. 23, 97 .. 113 and the gap 7, 4",
     {"200", "-t2", "-t3", "-t4", "-t5", "-t6", "-t7", "-p1", "-p2", "-p3", "-p4", "-p5", "-p6", "-p7", "-g0"},
     60},
    {"more units than blocks of 30, high up", {"1000000000600", "-n1000000000000", "-t2", "-p1", "-p2", "-g0"}, 25},
    {"an empty range", {"50", "-n100", "-t2", "-p1", "-g0"}, 3},
    {"units long enough to run on several threads", {"1100000000", "-n1000000000", "-t2", "-t6", "-p6", "-g0"}, 2},
    {"the last 10^9 numbers below 2^64, on several threads",
     {"18446744073709551615", "-n18446744072709551616", "-t2", "-t3", "-t4", "-t5", "-t6", "-t7", "-p2", "-p4", "-g0"},
     3},
    {"the last 66 numbers below 2^64: borders at 2^64 − 36 and 2^64 − 6, empty units among the others",
     {"18446744073709551615", "-n18446744073709551550", "-t2", "-p1", "-p2", "-g0"},
     5},
    {"the last 5 numbers below 2^64: no border, so every unit but the first is empty",
     {"18446744073709551615", "-n18446744073709551611", "-p1", "-g0"},
     3},
};

void expect_units_merge_to_one_run(const UnitsCase& c) {
  {
    SCOPED_TRACE(c.what);
    Layout l;
    const ProgramResult reference = run_program(program_64(), c.args, l.reference);
    ASSERT_EQ(reference.status, 0) << reference.err;
    const ProgramResult plan = units(with({"plan", l.units.string(), std::to_string(c.units)}, c.args));
    ASSERT_EQ(plan.status, 0) << plan.err;
    EXPECT_NE(plan.out.find("\nunits " + std::to_string(c.units) + "\n"), std::string::npos) << plan.out;
    for (int i = 0; i < c.units; ++i) {
      const ProgramResult run = units({"run", l.units.string(), std::to_string(i)});
      ASSERT_EQ(run.status, 0) << "unit " << i << ": " << run.err;
    }
    const ProgramResult status = units({"status", l.units.string()});
    EXPECT_EQ(status.status, 0) << status.out << status.err;
    EXPECT_NE(status.out.find("range done: 100.0%"), std::string::npos) << status.out;
    const ProgramResult merge = units({"merge", l.units.string()}, l.merged);
    ASSERT_EQ(merge.status, 0) << merge.err;
    EXPECT_NE(merge.out.find("\ncpu time: "), std::string::npos) << merge.out;
    expect_same_as_sivotka(l.reference, reference.out, l.merged, merge.out, c.what);
  }
}

TEST(Units, MergeEqualsOneRunOfTheWholeRange) {
  for (const UnitsCase& c : units_cases) expect_units_merge_to_one_run(c);
}

// Above 2^64, once the library's runs reach 10^20 (skipped while they end
// lower): units across 2^64, borders on both sides of it (2^64 − 6 and
// 2^64 + 24), and at the top of the range, whose stop 10^20 is a border.
TEST(Units, MergeEqualsOneRunAbove2To64) {
  if (sivotka::max_stop < sivotka::to_uint128("100000000000000000000"))
    GTEST_SKIP() << "the library's runs end at " << sivotka::max_stop;
  const UnitsCase cases[] = {
      {"4·10^7 numbers across 2^64, on several threads",
       {"18446744073729551616", "-n18446744073689551616", "-t2", "-t3", "-t4", "-t5", "-t6", "-t7", "-p2", "-p4",
        "-g0"},
       4},
      {"132 numbers across 2^64: a border every 30, empty units among the others",
       {"18446744073709551682", "-n18446744073709551550", "-t2", "-p1", "-p2", "-g0"},
       9},
      {"every gap above 300 across 2^64", {"18446744073719551616", "-n18446744073699551616", "-g300", "-c", "-p1"}, 5},
      {"the last 10^6 numbers up to 10^20",
       {"100000000000000000000", "-n99999999999999000000", "-t2", "-t3", "-t4", "-p1", "-p2", "-g0"},
       3},
  };
  for (const UnitsCase& c : cases) expect_units_merge_to_one_run(c);
}

// Starts unit `index` on one thread and kills it with SIGKILL once its
// temporary directory exists, that is while it sieves.
int kill_unit_mid_run(const fs::path& dir, int index) {
  const std::string dir_text = dir.string(), index_text = std::to_string(index);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    end_with_the_test();
    execl(units_program.c_str(), units_program.c_str(), "run", dir_text.c_str(), index_text.c_str(), "-j1",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool started = false;
  while (!started && std::chrono::steady_clock::now() < give_up) {
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().rfind(".tmp-unit-000" + index_text, 0) == 0) started = true;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

bool has_line(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0 || text.find("\n" + start) != std::string::npos ||
         text.find("sivotka-units: merge: " + start) != std::string::npos;
}

TEST(Units, FaultsAreNamedAndRerunningTheMissingUnitsRepairs) {
  // Units of 10^9 numbers: one takes a while on one thread, long enough to
  // be killed while it sieves.
  const std::vector<std::string> args{"15000000000", "-n10000000000", "-t2", "-t3", "-p6", "-p7", "-g0"};
  Layout l;
  const fs::path other = l.scratch.path() / "other";
  ASSERT_EQ(units(with({"plan", l.units.string(), "5"}, args)).status, 0);
  ASSERT_EQ(units(with({"plan", other.string(), "5"}, args)).status, 0);
  const std::string plan_text = slurp(l.units / "plan");

  // A directory with a plan takes no second one.
  const ProgramResult again = units(with({"plan", l.units.string(), "5"}, args));
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("holds a plan already"), std::string::npos) << again.err;
  EXPECT_EQ(slurp(l.units / "plan"), plan_text);

  for (const char* i : {"0", "2", "3"}) ASSERT_EQ(units({"run", l.units.string(), i}).status, 0);
  ASSERT_EQ(units({"run", other.string(), "3"}).status, 0);

  ASSERT_EQ(kill_unit_mid_run(l.units, 1), SIGKILL);
  EXPECT_FALSE(fs::exists(l.units / "unit-0001"));
  // Damaged: one byte of a part file changed, its size kept.
  {
    std::fstream f(l.units / "unit-0000" / "gaps.txt", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0);
    f.put('9');
  }
  // Foreign: unit 3 of the other plan in place of this plan's.
  fs::remove_all(l.units / "unit-0003");
  fs::rename(other / "unit-0003", l.units / "unit-0003");
  // Duplicate: unit 2 twice, under two spellings of its index.
  fs::copy(l.units / "unit-0002", l.units / "unit-2");
  // Unit 4 never ran.

  const ProgramResult status = units({"status", l.units.string()});
  EXPECT_EQ(status.status, 1);
  const ProgramResult merge = units({"merge", l.units.string()}, l.merged);
  EXPECT_EQ(merge.status, 1);
  EXPECT_TRUE(fs::is_empty(l.merged)) << "the refused merge wrote something";
  for (const ProgramResult* r : {&status, &merge}) {
    const std::string& text = r == &status ? r->out : r->err;
    EXPECT_TRUE(has_line(text, "unit 0 (unit-0000): damaged: gaps.txt")) << text;
    EXPECT_TRUE(has_line(text, "unit 1: missing")) << text;
    EXPECT_TRUE(has_line(text, "unit 2: duplicate: unit-0002, unit-2")) << text;
    EXPECT_TRUE(has_line(text, "unit 3 (unit-0003): foreign")) << text;
    EXPECT_TRUE(has_line(text, "unit 4: missing")) << text;
  }
  EXPECT_TRUE(has_line(status.out, ".tmp-unit-0001-")) << "the killed run's directory is not named:\n" << status.out;

  // Everything status lists to run is run again, unit 4 as a Slurm array
  // task would run it. The duplicate is none of them: its run settles it.
  const ProgramResult listed = units({"status", l.units.string()});
  ASSERT_TRUE(has_line(listed.out, "to run: 0,1,3,4")) << listed.out;
  ASSERT_TRUE(has_line(listed.out, "to settle: 2 (sivotka-units run ")) << listed.out;
  for (const char* i : {"0", "1", "3"}) {
    const ProgramResult run = units({"run", l.units.string(), i});
    EXPECT_EQ(run.status, 0) << run.err;
  }
  setenv("SLURM_ARRAY_TASK_ID", "4", 1);
  setenv("SLURM_CPUS_PER_TASK", "2", 1);
  const ProgramResult task = units({"run", l.units.string()});
  unsetenv("SLURM_ARRAY_TASK_ID");
  unsetenv("SLURM_CPUS_PER_TASK");
  EXPECT_EQ(task.status, 0) << task.err;
  EXPECT_NE(slurp(l.units / "unit-0004" / "summary").find("\nthreads 2\n"), std::string::npos);

  // The duplicate's run keeps the unit under its name and moves the copy
  // aside; the unit's result stays as it was, and so does a done unit run again.
  const std::string summary = slurp(l.units / "unit-0002" / "summary");
  for (int round = 0; round < 2; ++round) {
    const ProgramResult rerun = units({"run", l.units.string(), "2"});
    EXPECT_EQ(rerun.status, 0);
    EXPECT_NE(rerun.out.find("done already"), std::string::npos) << rerun.out;
    EXPECT_EQ(rerun.err.find("unit-2 was a copy of unit-0002; moved to ") != std::string::npos, round == 0)
        << rerun.err;
    EXPECT_EQ(slurp(l.units / "unit-0002" / "summary"), summary);
    EXPECT_FALSE(fs::exists(l.units / "unit-2"));
  }

  const ProgramResult healed = units({"status", l.units.string()});
  EXPECT_EQ(healed.status, 0) << healed.out;
  EXPECT_EQ(healed.out.find(".tmp-"), std::string::npos) << "the killed run's directory was left:\n" << healed.out;
  const ProgramResult merged = units({"merge", l.units.string()}, l.merged);
  ASSERT_EQ(merged.status, 0) << merged.err;
  const ProgramResult reference = run_program(program_64(), args, l.reference);
  ASSERT_EQ(reference.status, 0);
  expect_same_as_sivotka(l.reference, reference.out, l.merged, merged.out, "after the repair");
}

// A run of sivotka-units in the background, its standard output and error
// into files of their own.
struct Background {
  pid_t pid = -1;
  fs::path out, err;
  Background(const std::vector<std::string>& args, const fs::path& dir, const fs::path& logs, const std::string& tag)
      : out(logs / (tag + ".out")), err(logs / (tag + ".err")) {
    std::vector<char*> argv{const_cast<char*>(units_program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr);
    pid = fork();
    if (pid == 0) {
      end_with_the_test();
      if (chdir(dir.c_str()) != 0 || freopen(out.c_str(), "w", stdout) == nullptr ||
          freopen(err.c_str(), "w", stderr) == nullptr)
        _exit(126);
      execv(units_program.c_str(), argv.data());
      _exit(127);
    }
  }
  // The exit status, or 128 + the signal that ended it.
  int wait() const {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

// The names in dir that begin with prefix.
std::vector<std::string> named(const fs::path& dir, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(prefix, 0) == 0) names.push_back(e.path().filename().string());
  return names;
}

TEST(Units, UnitsSettleThemselves) {
  // The 3-tuplets make part files of some 17 MB: checking a unit takes long
  // enough that two runs started together both find it damaged.
  const std::vector<std::string> args{"15000000000", "-n10000000000", "-t2", "-p3", "-p6", "-p7", "-g0"};
  Layout l;
  ASSERT_EQ(units(with({"plan", l.units.string(), "5"}, args)).status, 0);
  for (const char* i : {"0", "1", "2", "3", "4"}) ASSERT_EQ(units({"run", l.units.string(), i}).status, 0);

  // Two runs of a damaged unit at once: both succeed, whichever moves it
  // aside, runs it or finds it finished by the other, and one result stands.
  for (int round = 1; round <= 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    {
      std::fstream f(l.units / "unit-0001" / "gaps.txt", std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(0);
      f.put('9');
    }
    const Background a({"run", l.units.string(), "1", "-j1"}, l.scratch.path(), l.scratch.path(), "a");
    const Background b({"run", l.units.string(), "1", "-j1"}, l.scratch.path(), l.scratch.path(), "b");
    EXPECT_EQ(a.wait(), 0) << slurp(a.err);
    EXPECT_EQ(b.wait(), 0) << slurp(b.err);
    EXPECT_EQ(named(l.units, "damaged-unit-0001-").size(), static_cast<std::size_t>(round))
        << "the damaged unit is moved aside once";
    const ProgramResult status = units({"status", l.units.string()});
    EXPECT_EQ(status.status, 0) << status.out;
  }

  // A unit copied by hand under another name: a duplicate, to be settled and
  // not run; its run moves the copy aside.
  fs::copy(l.units / "unit-0002", l.units / "unit-2", fs::copy_options::recursive);
  const ProgramResult duplicate = units({"status", l.units.string()});
  EXPECT_EQ(duplicate.status, 1);
  EXPECT_TRUE(has_line(duplicate.out, "unit 2: duplicate: unit-0002, unit-2")) << duplicate.out;
  EXPECT_TRUE(has_line(duplicate.out, "to settle: 2 (")) << duplicate.out;
  EXPECT_FALSE(has_line(duplicate.out, "to run: ")) << duplicate.out;
  EXPECT_TRUE(has_line(duplicate.out, "range done: 100.0%")) << duplicate.out;
  const ProgramResult settled = units({"run", l.units.string(), "2"});
  EXPECT_EQ(settled.status, 0);
  EXPECT_NE(settled.err.find("unit-2 was a copy of unit-0002; moved to "), std::string::npos) << settled.err;
  EXPECT_EQ(named(l.units, "duplicate-unit-2-").size(), 1u);

  // The only copy of a unit, under another name, is kept under the unit's
  // name: no run, the same result.
  const std::string summary = slurp(l.units / "unit-0003" / "summary");
  fs::rename(l.units / "unit-0003", l.units / "unit-3");
  const ProgramResult renamed = units({"run", l.units.string(), "3"});
  EXPECT_EQ(renamed.status, 0);
  EXPECT_NE(renamed.out.find("done already"), std::string::npos) << renamed.out;
  EXPECT_NE(renamed.err.find("unit-3 holds unit 3 under another name; renamed to unit-0003"), std::string::npos)
      << renamed.err;
  EXPECT_EQ(slurp(l.units / "unit-0003" / "summary"), summary);

  const ProgramResult status = units({"status", l.units.string()});
  EXPECT_EQ(status.status, 0) << status.out;
  const ProgramResult merged = units({"merge", l.units.string()}, l.merged);
  ASSERT_EQ(merged.status, 0) << merged.err;
  const ProgramResult reference = run_program(program_64(), args, l.reference);
  ASSERT_EQ(reference.status, 0);
  expect_same_as_sivotka(l.reference, reference.out, l.merged, merged.out, "after the settling");
}

// Waits (a minute at most) until dir holds an entry whose name begins with prefix.
bool appears(const fs::path& dir, const std::string& prefix) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (named(dir, prefix).empty()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(Units, MergesAreAllOrNothing) {
  // A merge of some 100 MB: long enough to be stopped while it writes.
  const std::vector<std::string> args{"200000000", "-p1", "-p2", "-g0"};
  Layout l;
  ASSERT_EQ(units(with({"plan", l.units.string(), "4"}, args)).status, 0);
  for (const char* i : {"0", "1", "2", "3"}) ASSERT_EQ(units({"run", l.units.string(), i}).status, 0);
  const ProgramResult reference = run_program(program_64(), args, l.reference);
  ASSERT_EQ(reference.status, 0);
  const std::string earlier = "the files of an earlier merge\n";
  auto files_before = [&] {
    fs::remove_all(l.merged);
    fs::create_directory(l.merged);
    std::ofstream(l.merged / "primes.txt") << earlier;
  };
  auto left_as_before = [&](const std::string& what) {
    EXPECT_EQ(slurp(l.merged / "primes.txt"), earlier) << what;
    EXPECT_FALSE(fs::exists(l.merged / "2-tuplets.txt")) << what;
    EXPECT_TRUE(named(l.merged, ".tmp-").empty()) << what << ": temporaries left";
  };

  // A directory in the way of a final name: refused before anything is written.
  files_before();
  fs::create_directory(l.merged / "gaps.txt");
  const ProgramResult blocked = units({"merge", l.units.string()}, l.merged);
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(blocked.err, "sivotka-units: merge: gaps.txt in the current directory cannot be replaced: " +
                             std::string(std::strerror(EISDIR)) + "; nothing written\n");
  left_as_before("a directory named gaps.txt");

  // One that appears while the merge writes: the rename of gaps.txt fails
  // after primes.txt and 2-tuplets.txt have been renamed, and they get their
  // earlier content back.
  files_before();
  {
    const Background merge({"merge", l.units.string()}, l.merged, l.scratch.path(), "merge");
    ASSERT_TRUE(appears(l.merged, ".tmp-merge-"));
    fs::create_directory(l.merged / "gaps.txt");
    EXPECT_EQ(merge.wait(), 1);
    EXPECT_NE(slurp(merge.err).find("to gaps.txt: " + std::string(std::strerror(EISDIR)) +
                                    "; the files renamed before it have their earlier content again"),
              std::string::npos)
        << slurp(merge.err);
    left_as_before("a directory named gaps.txt made while the merge writes");
    fs::remove(l.merged / "gaps.txt");
  }

  // Stopped by a signal while it writes: its temporaries go, nothing else changes.
  for (const auto& [signal_number, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    SCOPED_TRACE(signal_number);
    files_before();
    const Background merge({"merge", l.units.string()}, l.merged, l.scratch.path(), "merge");
    ASSERT_TRUE(appears(l.merged, ".tmp-merge-"));
    kill(merge.pid, signal_number);
    EXPECT_EQ(merge.wait(), status);
    EXPECT_EQ(slurp(merge.err),
              "sivotka-units: merge: interrupted; its temporary files are removed and nothing is written\n");
    left_as_before("a stopped merge");
  }

  // Killed while it writes: its temporaries stay until the next merge, which
  // removes them and writes the files of one run.
  files_before();
  {
    const Background merge({"merge", l.units.string()}, l.merged, l.scratch.path(), "merge");
    ASSERT_TRUE(appears(l.merged, ".tmp-merge-"));
    kill(merge.pid, SIGKILL);
    EXPECT_EQ(merge.wait(), 128 + SIGKILL);
  }
  const std::vector<std::string> stale = named(l.merged, ".tmp-merge-");
  ASSERT_FALSE(stale.empty());
  const ProgramResult again = units({"merge", l.units.string()}, l.merged);
  ASSERT_EQ(again.status, 0) << again.err;
  for (const std::string& name : stale)
    EXPECT_NE(again.err.find("sivotka-units: removed " + name + ", left by a merge that died\n"), std::string::npos)
        << again.err;
  EXPECT_TRUE(named(l.merged, ".tmp-").empty());
  expect_same_as_sivotka(l.reference, reference.out, l.merged, again.out, "the merge after a killed one");
}

TEST(Units, WrongCommandLines) {
  ScratchDir dir;
  const std::string d = (dir.path() / "u").string();
  ASSERT_EQ(units({"plan", d, "3", "1000"}).status, 0);
  unsetenv("SLURM_ARRAY_TASK_ID");
  const std::string limit = sivotka::to_string(sivotka::max_stop);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{"run", d, "3"}, 1, "no unit 3"},
      {{"run", d}, 2, "SLURM_ARRAY_TASK_ID"},
      {{"run", d, "1", "-jx"}, 2, "-jN"},
      {{"plan", d + "2", "3", "1000", "-j4"}, 2, "-j is not an option of a plan"},
      {{"plan", d + "2", "0", "1000"}, 2, "UNITS is a number"},
      {{"plan", d + "2", "3", "x1000"}, 2, "BOUND begins with a digit"},
      {{"plan", d + "2", "3", "2e20"}, 2, "BOUND above " + limit + ": 2e20"},
      {{"plan", d + "2", "3", "1000", "-n100000000000000000001"}, 2, "-n above " + limit + ": -n100000000000000000001"},
      {{"status", d + "2"}, 1, "plan: No such file"},
      {{"merge"}, 2, "merge wants DIR"},
      {{"sieve", d}, 2, "no command 'sieve'"},
  };
  for (const auto& c : cases) {
    const ProgramResult r = units(c.args, dir.path());
    EXPECT_EQ(r.status, c.status) << joined(c.args) << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << joined(c.args) << "\n" << r.err;
  }
  const ProgramResult help = units({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("sivotka-units merge DIR"), std::string::npos);
}

TEST(UnitSplit, UnitsCoverTheRangeAndEndAtBorders) {
  using sivotka::uint128;
  constexpr std::uint64_t top = 18446744073709551615ull;  // 2^64 − 1
  constexpr uint128 two64 = uint128::from_parts(1, 0);    // 2^64 = 30m + 16
  const uint128 e20 = sivotka::to_uint128("100000000000000000000");
  const struct {
    uint128 start, stop;
    std::uint64_t units;
  } cases[] = {
      {1, 9, 3},
      {1, 100, 10},
      {10, 39, 4},
      {11, 40, 4},
      {100, 50, 3},
      {1, 1, 1},
      {top - 100, top, 7},
      {top - 100, top, 40},
      {top - 6, top, 3},  // the last border below 2^64 is top − 5
      {top - 5, top, 3},
      {top, top, 2},
      {1, top, 1000},
      {0, top, 3},  // all 2^64 numbers
      {9223372036854775000ull, 9223372036854777000ull, 30},
      {1000000000000, 1100000000000, 16},
      {7, 1000, 1},
      {1, 1000000000000000, 4},
      // Across 2^64 (borders top − 5 and 2^64 + 24), above it, and up to 10^20,
      // itself a border (10^20 = 30m + 10).
      {top - 100, two64 + 100, 9},
      {top - 5, two64 + 24, 4},
      {two64, two64 + 23, 3},
      {two64 - 1000000, two64 + 1000000, 16},
      {two64 * 3, two64 * 3 + 100000, 5},
      {e20 - 1000, e20, 11},
      {e20 - 20, e20, 3},
      {e20, e20, 2},
      {e20 + 1, e20, 3},
      {1, e20, 1000},
      {0, e20, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_string(c.start) + " .. " + to_string(c.stop) + " in " + std::to_string(c.units));
    const std::vector<sivotka::UnitRange> u = sivotka::split_range(c.start, c.stop, c.units);
    ASSERT_EQ(u.size(), c.units);
    EXPECT_EQ(u[0].start, c.start);
    if (c.start > c.stop) {
      EXPECT_EQ(u[0].stop, c.stop);
      for (std::size_t i = 1; i < u.size(); ++i) EXPECT_TRUE(sivotka::unit_empty(u[i]));
      continue;
    }
    EXPECT_FALSE(sivotka::unit_empty(u[0]));
    uint128 covered = 0;
    for (std::size_t i = 0; i < u.size(); ++i) {
      if (i > 0) {
        EXPECT_EQ(u[i].start, sivotka::start_after(u[i - 1].stop)) << "unit " << i;
      }
      if (sivotka::unit_empty(u[i])) {
        EXPECT_EQ(u[i].stop + 1, u[i].start) << "unit " << i;
      } else if (u[i].stop != c.stop) {
        EXPECT_EQ(u[i].stop % 30u, 9u) << "unit " << i;
      }
      covered += sivotka::unit_length(u[i]);
    }
    EXPECT_EQ(covered, c.stop - c.start + 1);
  }
  // Balanced by cost: nearly equal lengths where the cost hardly changes,
  // and shorter units higher up where it grows.
  const auto flat = sivotka::split_range(1000000000000, 1100000000000, 16);
  for (const auto& unit : flat)
    EXPECT_NEAR(sivotka::approximately(sivotka::unit_length(unit)), 1e11 / 16, 1e11 / 16 * 0.02);
  const auto steep = sivotka::split_range(1, 1000000000000000, 4);
  EXPECT_GT(sivotka::unit_length(steep[0]), sivotka::unit_length(steep[3]) * 11u / 10u);
  // Above 2^64 the split is as fine: a range of 10^12 numbers in 16 units
  // of nearly equal length.
  const auto high = sivotka::split_range(e20 - 1000000000000u, e20, 16);
  for (const auto& unit : high)
    EXPECT_NEAR(sivotka::approximately(sivotka::unit_length(unit)), 1e12 / 16, 1e12 / 16 * 0.02);
}

// The plan's numbers above 2^64: written in decimal and read back exactly,
// and read strictly.
TEST(PlanFile, NumbersAbove2To64ReadBackAndAreCheckedStrictly) {
  using sivotka::uint128;
  const uint128 two64 = uint128::from_parts(1, 0);
  const uint128 e20 = sivotka::to_uint128("100000000000000000000");
  for (const auto& [start, stop] :
       {std::pair{two64 - 1000, two64 + 1000}, std::pair{e20 - 100000, e20 - 1}, std::pair{uint128{1}, e20 - 1}}) {
    sivotka::Plan plan;
    plan.id = 0x0123456789abcdef;
    plan.run.start = start;
    plan.run.stop = stop;
    plan.units = sivotka::split_range(start, stop, 7);
    const std::string text = sivotka::plan_text(plan);
    sivotka::Plan back;
    std::string error;
    // A plan above the library's limit is refused: its units could not run.
    if (stop > sivotka::max_stop) {
      EXPECT_FALSE(sivotka::parse_plan(text, back, error)) << text;
      continue;
    }
    ASSERT_TRUE(sivotka::parse_plan(text, back, error)) << error << "\n" << text;
    EXPECT_EQ(back.run.start, start);
    EXPECT_EQ(back.run.stop, stop);
    ASSERT_EQ(back.units.size(), plan.units.size());
    for (std::size_t i = 0; i < plan.units.size(); ++i) {
      EXPECT_EQ(back.units[i].start, plan.units[i].start) << i;
      EXPECT_EQ(back.units[i].stop, plan.units[i].stop) << i;
    }
  }
  // A plan's text with its range and units given, else as a plan writes it.
  auto plan_with = [](const std::string& range, const std::vector<std::string>& units) {
    std::string t = "sivotka-units plan 1\nid 0123456789abcdef\n" + range +
                    "count 1\nwrite 1\ngaps 0 0 0\nsieve 16384 16384 13\nunits " + std::to_string(units.size()) + "\n";
    for (std::size_t i = 0; i < units.size(); ++i) t += "unit " + std::to_string(i) + " " + units[i] + "\n";
    return t + "end\n";
  };
  const uint128 top = ~std::uint64_t{0};
  const struct {
    const char* what;
    std::string text;
    bool reads;  // where the library's limit is 10^20; plans above max_stop are refused
    uint128 stop;
  } cases[] = {
      {"one unit up to 10^20", plan_with("start 1\nstop 99999999999999999999\n", {"1 99999999999999999999"}), true,
       e20 - 1},
      {"units across 2^64, at the borders 2^64 − 6 and 2^64 + 24",
       plan_with("start 18446744073709551000\nstop 18446744073709552000\n",
                 {"18446744073709551000 18446744073709551609", "18446744073709551610 18446744073709551639",
                  "18446744073709551640 18446744073709552000"}),
       true, two64 + 384},
      {"empty units behind one that ends at 2^64 − 1, as the plans of runs up to 2^64 − 1 have them",
       plan_with("start 18446744073709551611\nstop 18446744073709551615\n",
                 {"18446744073709551611 18446744073709551615", "18446744073709551615 18446744073709551614",
                  "18446744073709551615 18446744073709551614"}),
       true, top},
      {"the same as this version writes them",
       plan_with("start 18446744073709551611\nstop 18446744073709551615\n",
                 {"18446744073709551611 18446744073709551615", "18446744073709551616 18446744073709551615"}),
       true, top},
      {"a stop above 10^20", plan_with("start 1\nstop 100000000000000000001\n", {"1 100000000000000000001"}), false,
       e20 + 1},
      {"a start above 10^20", plan_with("start 100000000000000000001\nstop 1\n", {"100000000000000000001 1"}), false,
       1},
      {"a unit at no border above 2^64",
       plan_with("start 18446744073709551000\nstop 18446744073709552000\n",
                 {"18446744073709551000 18446744073709551619", "18446744073709551620 18446744073709552000"}),
       false, two64 + 384},
      {"a number of 2^128", plan_with("start 340282366920938463463374607431768211456\nstop 1\n", {"1 1"}), false, 1},
      {"a leading zero", plan_with("start 1\nstop 018446744073709551616\n", {"1 18446744073709551616"}), false, two64},
  };
  for (const auto& c : cases) {
    sivotka::Plan plan;
    std::string error;
    EXPECT_EQ(sivotka::parse_plan(c.text, plan, error), c.reads && c.stop <= sivotka::max_stop)
        << c.what << ": " << error;
  }
}

TEST(Crc32, SlicedEqualsBytewiseInAnyPieces) {
  std::mt19937_64 rng(12);
  for (int round = 0; round < 50; ++round) {
    std::string bytes(uniform(rng, 0, 3000), '\0');
    for (char& b : bytes) b = static_cast<char>(rng());
    const std::size_t cut = uniform(rng, 0, bytes.size());
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::uint32_t pieces =
        sivotka::crc32_extend(sivotka::crc32_extend(0, data, cut), data + cut, bytes.size() - cut);
    EXPECT_EQ(pieces, sivotka::crc32_of(bytes)) << bytes.size() << " bytes cut at " << cut;
  }
}

}  // namespace
