// What a run leaves when it is stopped by a signal that no handler sees
// (SIGKILL: an out-of-memory kill, a power cut, a node lost): every file holds
// what was found up to about a second before, in whole lines but for at most
// one torn last line, and the files end in the order that lets a later run
// take up from them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.hpp"

using namespace sivotka_test;
namespace fs = std::filesystem;

namespace {

const char* const file_names[8] = {"primes.txt",    "2-tuplets.txt", "3-tuplets.txt", "4-tuplets.txt",
                                   "5-tuplets.txt", "6-tuplets.txt", "7-tuplets.txt", "gaps.txt"};
constexpr int gaps_file = 7;

// The files a command line writes, in the order in which they reach the disk:
// "gaps.txt", then the kinds from 7-tuplets down to primes.
std::vector<int> files_of(const std::vector<std::string>& args) {
  std::vector<int> files;
  for (const std::string& a : args)
    if (a.rfind("-g", 0) == 0) {
      files.push_back(gaps_file);
      break;
    }
  for (int kind = 6; kind >= 0; --kind)
    for (const std::string& a : args)
      if (a == "-p" + std::to_string(kind + 1)) files.push_back(kind);
  return files;
}

// Starts program with args in dir, its output going to log; returns its id.
pid_t start_run(const std::string& program, const std::vector<std::string>& args, const fs::path& dir,
                const fs::path& log) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    end_with_the_test();
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (freopen(log.c_str(), "w", stdout) == nullptr || freopen(log.c_str(), "a", stderr) == nullptr) _exit(126);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Whether a file holds a whole line.
bool has_line(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  for (char c; in.get(c);)
    if (c == '\n') return true;
  return false;
}

struct Killed {
  enum Outcome { killed, too_late, empty_until_the_end } outcome;
  std::chrono::milliseconds after;  // from the moment every file had a line
};

// Waits until every file of the run holds a line, which a run that writes
// its files as it goes does within a second or two of finding them, then
// for what `more` gives, and kills the run.
template <class More>
Killed kill_once_written(pid_t pid, const fs::path& dir, const std::vector<std::string>& files, More more) {
  int status = 0;
  // A run whose files stay empty is given a minute, under any sanitizer or
  // emulator: then it is killed, as a failure.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    bool all = true;
    for (const std::string& f : files) all = all && has_line(dir / f);
    if (all) break;
    if (waitpid(pid, &status, WNOHANG) == pid) return Killed{Killed::empty_until_the_end, {}};
    if (std::chrono::steady_clock::now() > give_up) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return Killed{Killed::empty_until_the_end, {}};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::chrono::milliseconds after = more();
  std::this_thread::sleep_for(after);
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return Killed{WIFSIGNALED(status) ? Killed::killed : Killed::too_late, after};
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The block of the README that resumes a stopped run, with its first lines
// (the stopped run's command line) set to the given ones.
std::string resume_script(const std::vector<std::string>& settings) {
  const std::string readme = slurp(fs::path(SIVOTKA_SOURCE_DIR) / "README.md");
  const std::size_t marker = readme.find("<!-- tests/stopped_runs_test.cpp runs this block");
  const std::size_t begin = readme.find("```bash\n", marker);
  const std::size_t end = readme.find("\n```\n", begin);
  if (marker == std::string::npos || begin == std::string::npos || end == std::string::npos) return "";
  std::istringstream block(readme.substr(begin + 8, end + 1 - (begin + 8)));
  std::string script;
  for (std::string line; std::getline(block, line);) {
    for (const std::string& setting : settings)
      if (line.rfind(setting.substr(0, setting.find('=') + 1), 0) == 0) line = setting;
    script += line + "\n";
  }
  return script;
}

std::string quoted(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "'" : " '") + w + "'";
  return s;
}

// The sanitizers make a run some three times slower, an emulator some ten
// times: their ranges are shorter, so that a run still lasts long enough to
// be killed midway.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif
constexpr std::uint64_t slower = emulated ? 8 : sanitized ? 4 : 1;

struct KilledRun {
  std::string name;
  bool narrow;  // the 32-bit program
  std::uint64_t start, length;
  std::vector<std::string> options;
  std::string threshold = "0";
  bool every = false;
};

void PrintTo(const KilledRun& run, std::ostream* os) { *os << run.name; }

class StoppedRuns : public testing::TestWithParam<KilledRun> {};

// A run killed at a random moment once its files have lines, then resumed
// as the README says, leaves the files of one run of the whole range, byte
// for byte.
TEST_P(StoppedRuns, AKilledRunResumedAsTheReadmeSaysGivesOneRunsFiles) {
  const KilledRun& c = GetParam();
  const std::string program = c.narrow ? program_32() : program_64();
  if (program.empty()) GTEST_SKIP() << "no 32-bit program";
  const std::string bound = std::to_string(c.start + c.length / slower), start = std::to_string(c.start);
  std::vector<std::string> args{bound, "-n" + start};
  args.insert(args.end(), c.options.begin(), c.options.end());
  ScratchDir scratch;
  const fs::path killed = scratch.path() / "killed", whole = scratch.path() / "whole", bin = scratch.path() / "bin";
  for (const fs::path& d : {killed, whole, bin}) fs::create_directory(d);
  fs::create_symlink(program, bin / "sivotka");

  const auto t0 = std::chrono::steady_clock::now();
  const ProgramResult reference = run_program(program, args, whole);
  ASSERT_EQ(reference.status, 0) << reference.err;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  const std::vector<int> files = files_of(args);
  std::vector<std::string> names;
  for (int f : files) names.push_back(file_names[f]);
  const pid_t pid = start_run(program, args, killed, scratch.path() / "log");
  const auto started = std::chrono::steady_clock::now();
  std::mt19937_64 rng(std::random_device{}());
  const Killed k = kill_once_written(pid, killed, names, [&] {
    // Somewhere in what is left of the run, as the whole run went.
    const double left = seconds - std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return std::chrono::milliseconds(uniform(rng, 0, static_cast<std::uint64_t>(std::max(0.0, left) * 600)));
  });
  ASSERT_NE(k.outcome, Killed::empty_until_the_end) << "the files got no line while the run went on";
  if (k.outcome == Killed::too_late) GTEST_SKIP() << "the run ended before it was killed";
  SCOPED_TRACE("killed " + std::to_string(k.after.count()) + " ms after every file had a line");
  for (const std::string& name : names) {
    const std::string text = slurp(killed / name);
    EXPECT_LE(text.size() - (text.rfind('\n') + 1), 200u) << name << ": more than one torn line";
  }

  // The README's commands, its first lines this run's.
  std::vector<std::string> in_order(names.rbegin(), names.rend());
  const std::string script = resume_script({"bound=" + bound + " start=" + start, "options=(" + quoted(c.options) + ")",
                                            "files=(" + quoted(in_order) + ")",
                                            "threshold=" + c.threshold + " every=" + (c.every ? "yes" : "no")});
  ASSERT_NE(script, "") << "no resume block in the README";
  std::ofstream(scratch.path() / "resume.sh") << script;
  const ProgramResult resumed = run_program("/bin/bash", {(scratch.path() / "resume.sh").string()}, killed, 0,
                                            {"PATH=" + bin.string() + ":" + std::getenv("PATH")});
  ASSERT_EQ(resumed.status, 0) << resumed.err << "\n" << script;
  for (const std::string& name : names)
    EXPECT_TRUE(slurp(killed / name) == slurp(whole / name)) << name << " differs from one run's";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, StoppedRuns,
    testing::Values(
        // Files of every density: 5-tuplets many times a second, 7-tuplets
        // every few 10^8 numbers, record gaps ever rarer.
        KilledRun{"FilesOfEveryDensity", false, 1'000'000'000'000, 20'000'000'000, {"-g0", "-p5", "-p6", "-p7", "-j1"}},
        KilledRun{"OnFourThreads", false, 1'000'000'000'000, 60'000'000'000, {"-g0", "-p4", "-p6", "-p7", "-j4"}},
        KilledRun{"The32BitProgram", true, 1'000'000'000'000, 20'000'000'000, {"-g0", "-p6", "-p7", "-j2"}},
        // gaps.txt alone: the resume point is the end of its last gap.
        KilledRun{"RecordGapsAlone", false, 1, 20'000'000'000, {"-g0", "-j1"}},
        KilledRun{"EveryGapAboveAThreshold",
                  false,
                  1'000'000'000'000,
                  40'000'000'000,
                  {"-g320", "-c", "-p5", "-j3"},
                  "320",
                  true}),
    [](const testing::TestParamInfo<KilledRun>& info) { return info.param.name; });

}  // namespace

// Near 2^63 a run spends a second or more setting up (its sieving primes up
// to 3·10^9) before the first block. A stop then takes effect at once, not
// after the set-up: within a fraction of a second of the signal, with the
// message and the exit status of any stopped run, and nothing done. (A
// run that only looked at its cancel flag between blocks went on to the end
// of its set-up, most of a second here.)
TEST(StoppedRuns, AStopDuringTheSetUpTakesEffectAtOnce) {
  const std::string start = "9223372036854775000";
  for (const std::string& program : {program_64(), program_32()}) {
    if (program.empty()) continue;
    for (const char* threads : {"-j1"}) {
      SCOPED_TRACE(program + " " + threads);
      ScratchDir dir;
      const pid_t pid =
          start_run(program, {"9223372036854775807", "-n" + start, "-g0", threads}, dir.path(), dir.path() / "log");
      // The gap file is opened before the set-up begins.
      for (int wait = 0; wait < 600 && !fs::exists(dir.path() / "gaps.txt"); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const auto signalled = std::chrono::steady_clock::now();
      kill(pid, SIGINT);
      int status = 0;
      waitpid(pid, &status, 0);
      const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 130);
      // An emulator stretches the set-up's steps between two looks at the flag.
      if (!emulated) {
        EXPECT_LT(took, 0.3) << "seconds from the signal to the end";
      }
      const std::string log = slurp(dir.path() / "log");
      EXPECT_NE(log.find("sivotka: interrupted; the range is done below " + start + "\n"), std::string::npos) << log;
    }
  }
}
