// Shared by the tests: running the built programs, running a sieve in-process,
// and scratch directories.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace sivotka_test {

// A fresh directory that the test works in; removed again at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string read(const std::string& name) const;  // a file's whole content
  bool exists(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

struct ProgramResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  std::uint64_t peak_bytes = 0;  // the child's largest resident set
};

// Runs a program with the arguments in the directory; address_space_limit in
// bytes caps the child's memory when nonzero; environment ("NAME=value")
// is set in the child besides what it inherits.
ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::filesystem::path& dir, std::uint64_t address_space_limit = 0,
                          const std::vector<std::string>& environment = {});

std::string program_64();
std::string program_32();  // empty when the 32-bit program is not built

// Called first in a child a test forks: the child is killed when the test's
// process ends, so that a test ended by a timeout (or a crash) leaves no run
// behind that goes on writing its files.
void end_with_the_test();

// Whether the programs and this test run under an emulator (a cross build,
// such as the one for aarch64 under qemu): a limit of the address space then
// binds the emulator, not the program.
inline constexpr bool emulated = SIVOTKA_TEST_EMULATED != 0;

// A run inside this process, from an argument vector without the program's
// name ({"1000", "-t2"}), through the command line's own reading, on one
// thread unless the arguments say -j. The progress display is captured (the
// count and time lines are the console's and not part of it); files land in
// the current directory.
struct InProcessRun {
  std::int64_t counts[7] = {};
  std::int64_t stop = 0;
  std::string console;
  bool files_ok = false;
};
InProcessRun run_in_process(const std::vector<std::string>& args);

// Writes the files into dir.
InProcessRun run_in_process_in(const std::filesystem::path& dir, const std::vector<std::string>& args);

// The arguments of a run as one line, for failure messages.
inline std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += (s.empty() ? "" : " ") + a;
  return s;
}

// A number from lo to hi, both included (the tiny modulo bias does not matter).
inline std::uint64_t uniform(std::mt19937_64& rng, std::uint64_t lo, std::uint64_t hi) {
  // [0, 2^64 − 1] holds 2^64 numbers, one more than hi − lo + 1 can say.
  return hi - lo == ~std::uint64_t{0} ? rng() : lo + rng() % (hi - lo + 1);
}

}  // namespace sivotka_test
