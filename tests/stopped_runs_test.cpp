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

// Waits until every file of the run holds a line, which a run that writes
// its files as it goes does within a second or two of finding them, then
// for `more`, and kills the run. False when the run ended first: its files
// got their lines at the end only.
bool kill_once_written(pid_t pid, const fs::path& dir, const std::vector<std::string>& files,
                       std::chrono::milliseconds more) {
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    bool all = true;
    for (const std::string& f : files) all = all && has_line(dir / f);
    if (all) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(more);
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status);
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Line {
  std::uint64_t first;  // the first number
  std::uint64_t done;   // the first number, or a gap's upper prime: the search has passed it
  std::size_t end;      // the offset behind its line end
};

// The whole lines of a file's text; a torn last line (no line end) is left out.
std::vector<Line> lines_of(const std::string& text, bool gaps) {
  std::vector<Line> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
    const std::string line = text.substr(from, end - from);
    const std::uint64_t first = std::stoull(line);
    const std::uint64_t done = gaps ? first + std::stoull(line.substr(line.find(", ") + 2)) : first;
    lines.push_back(Line{first, done, end + 1});
  }
  return lines;
}

TEST(StoppedRuns, AKilledRunKeepsItsLinesInFilesThatEndInOrder) {
  const std::string p64 = program_64(), p32 = program_32();
  const struct {
    std::string program;
    std::vector<std::string> args;
  } cases[] = {
      // Sparse files only: before their buffers fill, a hard stop would lose them.
      {p64, {"1000000000000", "-g0", "-p6", "-p7", "-j1"}},
      {p64, {"1000000000000", "-g0", "-p6", "-p7", "-j4"}},
      {p32, {"1000000000000", "-g0", "-p6", "-p7", "-j2"}},
      // Files that fill their buffers many times a second, and sparse ones.
      {p64, {"2000000000000", "-n1000000000000", "-g0", "-p4", "-p5", "-p6", "-p7", "-j1"}},
      {p64, {"2000000000000", "-n1000000000000", "-g400", "-c", "-p4", "-p5", "-j3"}},
  };
  std::mt19937_64 rng(std::random_device{}());
  for (const auto& c : cases) {
    if (c.program.empty()) continue;
    const auto more = std::chrono::milliseconds(uniform(rng, 0, 1500));
    SCOPED_TRACE(c.program + " " + joined(c.args) + ", killed " + std::to_string(more.count()) +
                 " ms after every file had a line");
    ScratchDir scratch;
    const fs::path killed = scratch.path() / "killed", again = scratch.path() / "reference";
    fs::create_directory(killed);
    fs::create_directory(again);
    const std::vector<int> files = files_of(c.args);
    std::vector<std::string> names;
    for (int f : files) names.push_back(file_names[f]);
    ASSERT_TRUE(kill_once_written(start_run(c.program, c.args, killed, scratch.path() / "log"), killed, names, more))
        << "the run ended before every file had a line";

    std::string texts[8];
    std::vector<Line> lines[8];
    std::uint64_t furthest = 0;
    for (int f : files) {
      texts[f] = slurp(killed / file_names[f]);
      lines[f] = lines_of(texts[f], f == gaps_file);
      ASSERT_FALSE(lines[f].empty()) << file_names[f] << " has no line";
      furthest = std::max(furthest, lines[f].back().done);
    }
    // Each file is the start of what a run up to the furthest line gives, and
    // every file holds every line that begins below where the last file's
    // last line shows its search had come.
    std::vector<std::string> reference_args = c.args;
    reference_args[0] = std::to_string(furthest + 30);
    const ProgramResult reference = run_program(c.program, reference_args, again);
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::uint64_t resume_at = lines[files.back()].back().done;
    for (int f : files) {
      SCOPED_TRACE(file_names[f]);
      const std::string expected = slurp(again / file_names[f]);
      const std::size_t whole = lines[f].back().end;
      ASSERT_LE(whole, expected.size());
      EXPECT_EQ(texts[f].substr(0, whole), expected.substr(0, whole)) << "not the start of the file";
      EXPECT_LE(texts[f].size() - whole, 200u) << "more than one torn line";
      std::size_t below = 0;
      for (const Line& l : lines_of(expected, f == gaps_file)) below += l.first < resume_at ? 1 : 0;
      EXPECT_GE(lines[f].size(), below) << "lines below " << resume_at << " are missing";
    }
  }
}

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
      EXPECT_LT(took, 0.3) << "seconds from the signal to the end";
      const std::string log = slurp(dir.path() / "log");
      EXPECT_NE(log.find("sivotka: interrupted; the range is done below " + start + "\n"), std::string::npos) << log;
    }
  }
}
