/*
 * Gives the tests two ways to run a sieve: as a child process, whose output and peak memory are
 * collected, or inside the test's own process, from the same kind of arguments. The child route
 * redirects output to temporary files, waits for the child to end and only then reads them. The
 * in-process route parses the arguments, runs the sieve and captures the progress display and the
 * report in memory. Scratch directories give either route a place for its files and vanish with
 * their object.
 */
#include "test_support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/command_line.hpp"
#include "app/progress.hpp"
#include "app/report.hpp"
#include "sivotka/sivotka.hpp"

namespace sivotka_test {

ScratchDir::ScratchDir() {
  // mkdtemp overwrites the X's in place, so it needs this writable copy.
  std::string templ = (std::filesystem::temp_directory_path() / "sivotka-test-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

ScratchDir::~ScratchDir() {
  // With an error code the file calls report failure without throwing, as a destructor must.
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable to remove them.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator opens a folder only on the next increment, so rights added here come in time
    // for the descent. Symlinks are skipped because permissions() would follow them and change
    // their target.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string ScratchDir::read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool ScratchDir::exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

static std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::filesystem::path& dir, std::uint64_t address_space_limit,
                          const std::vector<std::string>& environment) {
  char out_name[] = "/tmp/sivotka-out-XXXXXX";
  char err_name[] = "/tmp/sivotka-err-XXXXXX";
  const int out_fd = mkstemp(out_name);
  const int err_fd = mkstemp(err_name);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    end_with_the_test();
    // This precedes execv, so a relative program path would be looked up from dir.
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    // putenv keeps the pointer itself; the child's copy of the strings lasts until execv.
    for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));
    if (address_space_limit != 0) {
      // The limit outlives execv and so binds the program.
      rlimit limit{address_space_limit, address_space_limit};
      setrlimit(RLIMIT_AS, &limit);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int wstatus = 0;
  rusage usage{};
  // wait4 gives the usage of this one child, where getrusage would mix in earlier ones.
  wait4(pid, &wstatus, 0, &usage);
  close(out_fd);
  close(err_fd);
  ProgramResult r;
  // An exit with 3 gives 3; a death by SIGKILL (9) gives 137.
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.peak_bytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // Linux gives KiB
  r.out = slurp(out_name);
  r.err = slurp(err_name);
  std::remove(out_name);
  std::remove(err_name);
  return r;
}

std::string program_64() { return SIVOTKA_PROGRAM; }
std::string program_32() { return SIVOTKA32_PROGRAM; }

InProcessRun run_in_process_in(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  using namespace sivotka;
  std::vector<const char*> argv{"sivotka"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  const int argc = static_cast<int>(argv.size());
  if (!arguments_valid(argc, argv.data())) throw std::invalid_argument("not a valid command line");
  ProgramOptions program;
  // Set before the options are applied, so that a -j among them can replace it.
  program.run.threads = 1;
  if (!apply_options(program, argc, argv.data())) throw std::invalid_argument("not a valid option");
  uint128 bound;
  if (!read_bound_decimal(argv[1], bound) || program.start_above_limit != nullptr)
    throw std::invalid_argument("a bound or start above 10^20");
  apply_bound(program, bound);
  options& o = program.run;
  o.directory = dir.string();
  char* text = nullptr;
  std::size_t size = 0;
  ConsoleProgress progress;
  progress.console = open_memstream(&text, &size);
  attach_progress(o, progress);
  InProcessRun r;
  const result run_result = run(o);
  print_report(progress.console, program, run_result);
  r.stop = static_cast<std::int64_t>(static_cast<std::uint64_t>(progress.stop));
  for (int k = 0; k < 7; ++k) r.counts[k] = static_cast<std::int64_t>(run_result.counts[k]);
  r.files_ok = run_result.file_errors.empty();
  // Closing the stream flushes it and makes text and size final; the buffer is then the caller's
  // to free.
  std::fclose(progress.console);
  r.console.assign(text, size);
  std::free(text);
  return r;
}

InProcessRun run_in_process(const std::vector<std::string>& args) {
  return run_in_process_in(std::filesystem::current_path(), args);
}

// The setting survives execv but is not inherited through fork, so the child itself must make this
// call.
void end_with_the_test() { prctl(PR_SET_PDEATHSIG, SIGKILL); }

}  // namespace sivotka_test
