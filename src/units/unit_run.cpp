// sivotka-units run DIR [INDEX] [-jN]: one unit, with the processors it may
// use, written aside in DIR, checked, then renamed into place.
//
// Unit 0 runs as the whole run would. Every later unit opens its gap search
// at its first prime, so its gaps.txt holds the gaps between its own primes
// only; the gap across its lower border is the merge's, from the summary's
// first prime and the last prime of the unit before.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>

#include "app/memory_messages.hpp"
#include "app/stop_signals.hpp"
#include "sivotka/sivotka.hpp"
#include "units/commands.hpp"
#include "units/durable_files.hpp"
#include "units/key_lines.hpp"
#include "units/plan_file.hpp"
#include "units/unit_census.hpp"
#include "units/unit_result.hpp"

namespace sivotka {

namespace {

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string host_name() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "host";
  std::string s(name);
  for (char& c : s)
    if (c == '/' || c == ' ') c = '_';
  return s;
}

// Removes the temporary directories that earlier runs of this unit on this
// host left when they died: those whose process is gone. A run on another
// host, or one still alive, keeps its directory.
void clear_dead_runs(const std::string& directory, const std::string& prefix) {
  std::error_code ec;
  std::vector<std::filesystem::path> dead;
  for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    std::uint64_t pid = 0;
    if (!parse_decimal(name.substr(prefix.size()), pid) || pid == 0 || pid > 0x7FFFFFFF) continue;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) dead.push_back(entry.path());
  }
  for (const auto& p : dead) {
    std::filesystem::remove_all(p, ec);
    if (!ec) std::fprintf(stderr, "sivotka-units: removed %s, left by a run that died\n", p.filename().c_str());
  }
}

bool parse_threads(const std::string& text, int& threads) {
  std::uint64_t n = 0;
  if (!parse_decimal(text, n) || n > 4096) return false;
  threads = static_cast<int>(n);
  return true;
}

}  // namespace

int run_command(const Words& words) {
  if (words.empty() || words.size() > 3) return usage_error("run wants DIR [INDEX] [-jN]");
  const std::string& directory = words[0];
  std::string index_text;
  int threads = 0;  // every processor of the affinity mask
  bool threads_given = false;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i].rfind("-j", 0) == 0) {
      if (!parse_threads(words[i].substr(2), threads)) return usage_error("-jN wants N from 0 to 4096");
      threads_given = true;
    } else if (index_text.empty()) {
      index_text = words[i];
    } else {
      return usage_error("run wants DIR [INDEX] [-jN]");
    }
  }
  if (index_text.empty()) {
    const char* task = std::getenv("SLURM_ARRAY_TASK_ID");
    if (task == nullptr || *task == '\0') return usage_error("run wants INDEX, or SLURM_ARRAY_TASK_ID set");
    index_text = task;
  }
  if (!threads_given) {
    const char* cpus = std::getenv("SLURM_CPUS_PER_TASK");
    if (cpus != nullptr && *cpus != '\0' && !parse_threads(cpus, threads)) {
      complain(std::string("SLURM_CPUS_PER_TASK is not a number of processors: ") + cpus);
      return 1;
    }
  }
  Plan plan;
  std::string error;
  if (!read_plan(directory, plan, error)) {
    complain(error);
    return 1;
  }
  std::uint64_t index = 0;
  if (!parse_decimal(index_text, index) || index >= plan.units.size()) {
    complain("no unit " + index_text + " in the plan (units 0 .. " + std::to_string(plan.units.size() - 1) + ")");
    return 1;
  }
  const UnitRange unit = plan.units[index];
  const std::string name = unit_name(plan, index);
  const std::string final_path = path_in(directory, name);
  const std::string host = host_name();
  clear_dead_runs(directory, std::string(temporary_prefix) + name + "-" + host + "-");

  // A done unit stays as it is; a damaged or foreign one is moved aside and made again.
  struct stat st;
  if (::lstat(final_path.c_str(), &st) == 0) {
    const UnitCheck c = check_unit(plan, index, final_path, true);
    if (c.state == UnitState::done) {
      std::printf("unit %llu is done already (%s); nothing to do\n", static_cast<unsigned long long>(index),
                  name.c_str());
      return 0;
    }
    const std::string aside = path_in(directory, "damaged-" + name + "-" + hex64(random_u64()).substr(0, 8));
    if (::rename(final_path.c_str(), aside.c_str()) != 0) {
      complain(final_path + " is " + (c.state == UnitState::foreign ? "foreign" : "damaged") + " (" + c.reason +
               ") and cannot be moved aside: " + std::strerror(errno));
      return 1;
    }
    complain(name + " was " + (c.state == UnitState::foreign ? "foreign" : "damaged") + " (" + c.reason +
             "); moved to " + aside + ", running the unit again");
  }

  const std::string temporary =
      path_in(directory, std::string(temporary_prefix) + name + "-" + host + "-" + std::to_string(::getpid()));
  std::error_code ec;
  std::filesystem::remove_all(temporary, ec);
  if (::mkdir(temporary.c_str(), 0755) != 0) {
    complain("cannot make " + temporary + ": " + std::strerror(errno));
    return 1;
  }
  auto give_up = [&](const std::string& why, int status) {
    std::error_code ignored;
    std::filesystem::remove_all(temporary, ignored);
    if (!why.empty()) complain("unit " + std::to_string(index) + ": " + why);
    return status;
  };

  // SIGINT, SIGTERM (Slurm's signal at a time limit or scancel) and SIGHUP
  // stop the run between blocks, and the temporary directory is removed.
  catch_stop_signals();
  options o = plan.run;
  o.start = unit.start;
  o.stop = unit.stop;
  o.threads = threads;
  o.directory = temporary;
  o.gaps_from_first_prime = index > 0;
  o.cancel = &stop_requested;
  const double cpu_before = cpu_seconds();
  const auto wall_before = std::chrono::steady_clock::now();
  result r;
  r.threads = 0;
  if (index == 0 || !unit_empty(unit)) {
    try {
      r = run(o);
    } catch (const std::bad_alloc& e) {
      return give_up(memory_message(e), 1);
    } catch (const std::exception& e) {
      return give_up(e.what(), 1);
    }
  } else {
    // An empty unit (the range had fewer borders than units): empty files,
    // no prime, and so no change to the gaps of the merge.
    for (const std::string& f : selected_files(o)) {
      int e = 0;
      if (!write_file_synced(path_in(temporary, f), "", e))
        return give_up("cannot write " + f + ": " + std::strerror(e), 1);
    }
  }
  if (!r.complete || stop_requested.load())
    return give_up("interrupted; nothing of it is kept", stopped_status(128 + SIGTERM));
  if (!r.file_errors.empty()) {
    const file_error& e = r.file_errors.front();
    return give_up("cannot write " + e.file + ": " + std::strerror(e.error), 1);
  }

  UnitResult u;
  u.plan_id = plan.id;
  u.index = index;
  u.range = unit;
  for (int k = 0; k < 7; ++k) u.counts[k] = (o.count & (1u << k)) ? r.counts[k] : 0;
  u.first_prime = r.first_prime;
  u.last_prime = r.last_prime;
  u.threads = static_cast<std::uint64_t>(r.threads);
  u.cpu_seconds = cpu_seconds() - cpu_before;
  u.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  for (const std::string& f : selected_files(o)) {
    PartFile part{f, {}};
    const std::string path = path_in(temporary, f);
    int e = 0;
    if (!sync_path(path, e) || !file_sum(path, part.sum, e)) return give_up(f + ": " + std::strerror(e), 1);
    u.files.push_back(part);
  }
  int e = 0;
  if (!write_file_synced(path_in(temporary, summary_file_name), summary_text(u), e))
    return give_up(std::string("cannot write the summary: ") + std::strerror(e), 1);
  // Read back as status and merge will read it, before it gets its name.
  const UnitCheck check = check_unit(plan, index, temporary, true);
  if (check.state != UnitState::done) return give_up("the result does not read back: " + check.reason, 1);
  if (!sync_path(temporary, e)) return give_up(std::string("cannot flush its directory: ") + std::strerror(e), 1);
  if (::rename(temporary.c_str(), final_path.c_str()) != 0) {
    const int why = errno;
    // Another run of the same unit got there first: its result stands if it is sound.
    if ((why == EEXIST || why == ENOTEMPTY) && check_unit(plan, index, final_path, true).state == UnitState::done) {
      give_up("", 0);
      std::printf("unit %llu was finished meanwhile by another run (%s); this result is dropped\n",
                  static_cast<unsigned long long>(index), name.c_str());
      return 0;
    }
    return give_up("cannot rename the result to " + final_path + ": " + std::strerror(why), 1);
  }
  sync_path(directory, e);
  std::printf("unit %llu [%llu, %llu] done: %s, primes %llu, %.3f s, CPU %.3f s on %d threads\n",
              static_cast<unsigned long long>(index), static_cast<unsigned long long>(unit.start),
              static_cast<unsigned long long>(unit.stop), name.c_str(), static_cast<unsigned long long>(u.counts[0]),
              u.wall_seconds, u.cpu_seconds, r.threads);
  return 0;
}

}  // namespace sivotka
