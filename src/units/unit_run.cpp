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
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <thread>

#include "app/memory_messages.hpp"
#include "app/stop_signals.hpp"
#include "sivotka/sivotka.hpp"
#include "units/commands.hpp"
#include "units/durable_files.hpp"
#include "units/key_lines.hpp"
#include "units/plan_file.hpp"
#include "units/unit_census.hpp"
#include "units/unit_result.hpp"
#include "units/unit_settle.hpp"

namespace sivotka {

namespace {

// What the command line and the environment ask for.
struct RunRequest {
  std::string directory;
  std::string index_text;
  int threads = 0;  // 0: every processor the process may run on, or its share (threads_for)
  bool threads_given = false;
};

// One unit of a plan, and where it is made.
struct UnitPlace {
  const Plan* plan;
  std::string directory;
  std::uint64_t index;
  std::string name;        // "unit-0003"
  std::string final_path;  // DIR/unit-0003
  std::string host;
  std::string temporary;  // DIR/.tmp-unit-0003-HOST-PID
};

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The process id at the end of a temporary run directory's name
// ".tmp-unit-NNNN-HOST-PID" of a run on this host, or 0 for any other name.
pid_t run_on_host(const std::string& name, const std::string& host) {
  const std::string head = std::string(temporary_prefix) + "unit-";
  const std::string middle = "-" + host + "-";
  const std::size_t digits = name.find_last_not_of("0123456789") + 1;
  if (name.rfind(head, 0) != 0 || digits == name.size() || digits < head.size() + middle.size() ||
      name.compare(digits - middle.size(), middle.size(), middle) != 0)
    return 0;
  std::uint64_t pid = 0;
  if (!parse_decimal(name.substr(digits), pid) || pid == 0 || pid > 0x7FFFFFFF) return 0;
  return static_cast<pid_t>(pid);
}

// Removes the temporary directories that earlier runs of this unit on this
// host left when they died: those whose process is gone. A run on another
// host, or one still alive, keeps its directory.
void clear_dead_runs(const UnitPlace& place) {
  const std::string prefix = std::string(temporary_prefix) + place.name + "-" + place.host + "-";
  std::error_code ec;
  std::vector<std::filesystem::path> dead;
  for (const auto& entry : std::filesystem::directory_iterator(place.directory, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    const pid_t pid = run_on_host(name, place.host);
    if (pid != 0 && !process_alive(pid)) dead.push_back(entry.path());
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

// DIR [INDEX] [-jN], INDEX else from SLURM_ARRAY_TASK_ID, N else from
// SLURM_CPUS_PER_TASK. -1 when the request is whole, else the exit status.
int read_request(const Words& words, RunRequest& request) {
  if (words.empty() || words.size() > 3) return usage_error("run wants DIR [INDEX] [-jN]");
  request.directory = words[0];
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i].rfind("-j", 0) == 0) {
      if (!parse_threads(words[i].substr(2), request.threads)) return usage_error("-jN wants N from 0 to 4096");
      request.threads_given = true;
    } else if (request.index_text.empty()) {
      request.index_text = words[i];
    } else {
      return usage_error("run wants DIR [INDEX] [-jN]");
    }
  }
  if (request.index_text.empty()) {
    const char* task = std::getenv("SLURM_ARRAY_TASK_ID");
    if (task == nullptr || *task == '\0') return usage_error("run wants INDEX, or SLURM_ARRAY_TASK_ID set");
    request.index_text = task;
  }
  if (!request.threads_given) {
    const char* cpus = std::getenv("SLURM_CPUS_PER_TASK");
    if (cpus != nullptr && *cpus != '\0') {
      if (!parse_threads(cpus, request.threads)) {
        complain(std::string("SLURM_CPUS_PER_TASK is not a number of processors: ") + cpus);
        return 1;
      }
      request.threads_given = true;
    }
  }
  return -1;
}

// The runs of the plan's units on this host: their temporary directories
// whose processes are alive, this one's included.
int runs_on_host(const UnitPlace& place) {
  int runs = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(place.directory, ec)) {
    const pid_t pid = run_on_host(entry.path().filename().string(), place.host);
    if (pid != 0 && process_alive(pid)) ++runs;
  }
  return runs;
}

// The threads of a unit that nothing told how many to take: every processor
// when it is the only run of the plan's units on this host, else its share
// of them among those runs. GNU parallel starts as many units at once as the
// machine has processors, each without -j: each then takes one, where every
// one taking all of them would share each processor among as many threads
// as there are units. The units that parallel starts together appear one
// after another, within a fraction of a second on an idle machine and over
// seconds on a loaded one: a unit of that first round that finds fewer runs
// than processors counts them again every tenth of a second until the count
// has not grown for 0.3 s (or reaches the processors, or 3 s have passed),
// and takes the largest count (a short unit of the round may be gone by
// then). A unit that parallel starts in place of one that ended finds the
// others running already.
int threads_for(const RunRequest& request, const UnitPlace& place) {
  if (request.threads_given) return request.threads;
  const int p = processors();
  int runs = runs_on_host(place);
  if (runs < p && (std::getenv("PARALLEL_SEQ") != nullptr || std::getenv("PARALLEL_JOBSLOT") != nullptr)) {
    using clock = std::chrono::steady_clock;
    const auto begin = clock::now();
    auto grown = begin;
    while (runs < p && clock::now() - grown < std::chrono::milliseconds(300) &&
           clock::now() - begin < std::chrono::seconds(3)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const int now = runs_on_host(place);
      if (now > runs) {
        runs = now;
        grown = clock::now();
      }
    }
  }
  if (runs <= 1) return 0;
  return std::max(1, static_cast<int>(std::lround(static_cast<double>(p) / runs)));
}

// The unit's files in the temporary directory: a run of the library, or for
// an empty unit empty files. The error text, empty on success; status gets
// the exit status of a failure.
std::string make_files(const UnitPlace& place, const options& o, result& r, int& status) {
  status = 1;
  const UnitRange& unit = place.plan->units[place.index];
  r.threads = 0;
  if (place.index == 0 || !unit_empty(unit)) {
    try {
      r = run(o);
    } catch (const std::bad_alloc& e) {
      return memory_message(e);
    } catch (const std::exception& e) {
      return e.what();
    }
  } else {
    // An empty unit (the range had fewer borders than units): empty files,
    // no prime, and so no change to the gaps of the merge.
    for (const std::string& f : selected_files(o)) {
      int e = 0;
      if (!write_file_synced(path_in(place.temporary, f), "", e)) return "cannot write " + f + ": " + std::strerror(e);
    }
  }
  if (!r.complete || stop_requested.load()) {
    status = stopped_status(128 + SIGTERM);
    return "interrupted; nothing of it is kept";
  }
  if (!r.file_errors.empty()) {
    const file_error& e = r.file_errors.front();
    return "cannot write " + e.file + ": " + std::strerror(e.error);
  }
  if (r.thread_error != 0)
    complain("unit " + std::to_string(place.index) + ": cannot start " + std::to_string(r.threads_asked) +
             " threads: " + std::strerror(r.thread_error) + "; the run used " + std::to_string(r.threads));
  return "";
}

// The summary of the unit's files, written beside them and read back as
// status and merge will read it. The error text, empty on success.
std::string write_summary(const UnitPlace& place, const options& o, const result& r, UnitResult& u) {
  u.plan_id = place.plan->id;
  u.index = place.index;
  u.range = place.plan->units[place.index];
  for (int k = 0; k < kind_count; ++k) u.counts[k] = (o.count & (1u << k)) ? r.counts[k] : 0;
  u.first_prime = r.first_prime;
  u.last_prime = r.last_prime;
  u.threads = static_cast<std::uint64_t>(r.threads);
  for (const std::string& f : selected_files(o)) {
    PartFile part{f, {}};
    const std::string path = path_in(place.temporary, f);
    int e = 0;
    if (!sync_path(path, e) || !file_sum(path, part.sum, e)) return f + ": " + std::strerror(e);
    u.files.push_back(part);
  }
  int e = 0;
  if (!write_file_synced(path_in(place.temporary, summary_file_name), summary_text(u), e))
    return std::string("cannot write the summary: ") + std::strerror(e);
  const UnitCheck check = check_unit(*place.plan, place.index, place.temporary, true);
  if (check.state != UnitState::done) return "the result does not read back: " + check.reason;
  if (!sync_path(place.temporary, e)) return std::string("cannot flush its directory: ") + std::strerror(e);
  return "";
}

enum class Placed { placed, there_already, failed };

// Renames the checked result to the unit's name. Another run of the unit may
// have put its result there meanwhile: a sound one stands (there_already); a
// damaged one is settled away and the rename tried again.
Placed place_result(const UnitPlace& place, std::string& error) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (::rename(place.temporary.c_str(), place.final_path.c_str()) == 0) return Placed::placed;
    const int why = errno;
    if (why != EEXIST && why != ENOTEMPTY) {
      error = "cannot rename the result to " + place.final_path + ": " + std::strerror(why);
      return Placed::failed;
    }
    if (check_unit(*place.plan, place.index, place.final_path, true).state == UnitState::done)
      return Placed::there_already;
    if (settle_unit(*place.plan, place.directory, place.index) == Settled::failed) {
      error = "cannot put the result in place of " + place.final_path;
      return Placed::failed;
    }
  }
  error = "cannot rename the result to " + place.final_path + ": other runs keep putting results there";
  return Placed::failed;
}

// Makes the unit in its temporary directory, then puts it in place.
int make_unit(const UnitPlace& place, const RunRequest& request) {
  std::error_code ec;
  std::filesystem::remove_all(place.temporary, ec);
  if (::mkdir(place.temporary.c_str(), 0755) != 0) {
    complain("cannot make " + place.temporary + ": " + std::strerror(errno));
    return 1;
  }
  auto give_up = [&](const std::string& why, int status) {
    std::error_code ignored;
    std::filesystem::remove_all(place.temporary, ignored);
    if (!why.empty()) complain("unit " + std::to_string(place.index) + ": " + why);
    return status;
  };
  // SIGINT, SIGTERM (Slurm's signal at a time limit or scancel) and SIGHUP
  // stop the run between blocks, and the temporary directory is removed.
  catch_stop_signals();
  const UnitRange& unit = place.plan->units[place.index];
  options o = place.plan->run;
  o.start = unit.start;
  o.stop = unit.stop;
  o.threads = threads_for(request, place);
  o.directory = place.temporary;
  o.gaps_from_first_prime = place.index > 0;
  o.cancel = &stop_requested;
  const double cpu_before = cpu_seconds();
  const auto wall_before = std::chrono::steady_clock::now();
  result r;
  int status = 0;
  std::string error = make_files(place, o, r, status);
  if (!error.empty()) return give_up(error, status);
  UnitResult u;
  u.cpu_seconds = cpu_seconds() - cpu_before;
  u.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  error = write_summary(place, o, r, u);
  if (!error.empty()) return give_up(error, 1);
  switch (place_result(place, error)) {
    case Placed::failed: return give_up(error, 1);
    case Placed::there_already:
      give_up("", 0);
      std::printf("unit %llu was finished meanwhile by another run (%s); this result is dropped\n",
                  static_cast<unsigned long long>(place.index), place.name.c_str());
      return 0;
    case Placed::placed: break;
  }
  int e = 0;
  sync_path(place.directory, e);
  std::printf("unit %llu [%s, %s] done: %s, primes %llu, %.3f s, CPU %.3f s on %d threads\n",
              static_cast<unsigned long long>(place.index), to_string(unit.start).c_str(), to_string(unit.stop).c_str(),
              place.name.c_str(), static_cast<unsigned long long>(u.counts[0]), u.wall_seconds, u.cpu_seconds,
              r.threads);
  return 0;
}

}  // namespace

int run_command(const Words& words) {
  RunRequest request;
  if (const int status = read_request(words, request); status >= 0) return status;
  Plan plan;
  std::string error;
  if (!read_plan(request.directory, plan, error)) {
    complain(error);
    return 1;
  }
  std::uint64_t index = 0;
  if (!parse_decimal(request.index_text, index) || index >= plan.units.size()) {
    complain("no unit " + request.index_text + " in the plan (units 0 .. " + std::to_string(plan.units.size() - 1) +
             ")");
    return 1;
  }
  UnitPlace place{&plan, request.directory, index, unit_name(plan, index), "", host_name(), ""};
  place.final_path = path_in(place.directory, place.name);
  place.temporary = path_in(place.directory, std::string(temporary_prefix) + place.name + "-" + place.host + "-" +
                                                 std::to_string(::getpid()));
  clear_dead_runs(place);
  // A done unit stays as it is; copies, damaged and foreign entries of it are
  // moved aside (a done copy under another name is kept under the unit's).
  switch (settle_unit(plan, place.directory, index)) {
    case Settled::failed: return 1;
    case Settled::done:
      std::printf("unit %llu is done already (%s); nothing to do\n", static_cast<unsigned long long>(index),
                  place.name.c_str());
      return 0;
    case Settled::to_run: break;
  }
  return make_unit(place, request);
}

}  // namespace sivotka
