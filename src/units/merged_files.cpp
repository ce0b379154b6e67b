#include "units/merged_files.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "units/durable_files.hpp"
#include "units/key_lines.hpp"

namespace sivotka {

namespace {

constexpr const char* merge_prefix = ".tmp-merge-";

// The stop signals wait while the renames go on (a name half renamed is the
// one state a merge must not be left in); they take effect after.
class StopSignalsHeld {
 public:
  StopSignalsHeld() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop, &before_);
  }
  ~StopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// What a final name holds: nothing, a file (or a link, which the rename
// replaces), or something else; 0, or the errno that tells why not a file.
int not_a_file(const std::string& name, bool& exists) {
  struct stat st;
  exists = ::lstat(name.c_str(), &st) == 0;
  if (!exists) return 0;
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return 0;
  return S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
}

std::string reason(int error) { return error == EEXIST ? "it is not a file" : std::strerror(error); }

}  // namespace

MergedFiles::MergedFiles(const std::vector<std::string>& names) {
  const std::string own = std::string(merge_prefix) + host_name() + "-" + std::to_string(::getpid()) + "-";
  for (const std::string& name : names) files_.push_back(MergedFile{name, own + name, own + "old-" + name, nullptr});
}

MergedFiles::~MergedFiles() {
  if (!committed_) discard();
}

void MergedFiles::remove_stale() {
  const std::string mine = std::string(merge_prefix) + host_name() + "-";
  std::error_code ec;
  std::vector<std::string> stale;
  for (const auto& entry : std::filesystem::directory_iterator(".", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(mine, 0) != 0) continue;
    const std::size_t dash = name.find('-', mine.size());
    std::uint64_t pid = 0;
    if (dash == std::string::npos || !parse_decimal(name.substr(mine.size(), dash - mine.size()), pid) || pid == 0 ||
        pid > 0x7FFFFFFF || process_alive(static_cast<long>(pid)))
      continue;
    stale.push_back(name);
  }
  for (const std::string& name : stale)
    if (::unlink(name.c_str()) == 0)
      std::fprintf(stderr, "sivotka-units: removed %s, left by a merge that died\n", name.c_str());
}

bool MergedFiles::names_free(std::string& error) const {
  for (const MergedFile& f : files_) {
    bool exists = false;
    if (const int e = not_a_file(f.name, exists); e != 0) {
      error = f.name + " in the current directory cannot be replaced: " + reason(e);
      return false;
    }
  }
  return true;
}

bool MergedFiles::open(std::string& error) {
  for (MergedFile& f : files_) {
    f.out = std::fopen(f.temporary.c_str(), "wbx");
    if (f.out == nullptr) {
      error = "cannot write " + f.temporary + " in the current directory: " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

bool MergedFiles::finish(std::string& error) {
  bool ok = true;
  for (MergedFile& f : files_) {
    if (f.out == nullptr) continue;
    errno = 0;
    if (ok && (std::fflush(f.out) != 0 || std::ferror(f.out) != 0 || ::fsync(fileno(f.out)) != 0)) {
      error = "cannot write " + f.temporary + ": " + std::strerror(errno != 0 ? errno : EIO);
      ok = false;
    }
    if (std::fclose(f.out) != 0 && ok) {
      error = "cannot write " + f.temporary + ": " + std::strerror(errno);
      ok = false;
    }
    f.out = nullptr;
  }
  return ok;
}

bool MergedFiles::commit(std::string& error) {
  const StopSignalsHeld held;
  // A name that held a file keeps it as `earlier` (a second link, so that
  // the rename replaces the name in one step; or the file itself renamed,
  // where the file system has no links) until every name is done.
  std::vector<bool> had(files_.size(), false);
  std::size_t done = 0;
  for (; done < files_.size(); ++done) {
    MergedFile& f = files_[done];
    bool exists = false;
    int e = not_a_file(f.name, exists);
    if (e == 0 && exists && ::link(f.name.c_str(), f.earlier.c_str()) != 0 &&
        ::rename(f.name.c_str(), f.earlier.c_str()) != 0)
      e = errno;
    had[done] = exists && e == 0;
    if (e == 0 && ::rename(f.temporary.c_str(), f.name.c_str()) != 0) {
      e = errno;
      if (had[done]) ::rename(f.earlier.c_str(), f.name.c_str());
      had[done] = false;
    }
    if (e != 0) {
      error = "cannot rename " + f.temporary + " to " + f.name + ": " + reason(e);
      break;
    }
  }
  if (done < files_.size()) {
    // Back as it was: each name renamed so far gets its earlier file again,
    // or goes when it had none; the merged files go back to their temporaries.
    for (std::size_t i = done; i-- > 0;) {
      MergedFile& f = files_[i];
      if (had[i])
        ::rename(f.earlier.c_str(), f.name.c_str());
      else
        ::rename(f.name.c_str(), f.temporary.c_str());
    }
    return false;
  }
  for (std::size_t i = 0; i < files_.size(); ++i)
    if (had[i]) ::unlink(files_[i].earlier.c_str());
  committed_ = true;
  int e = 0;
  sync_path(".", e);
  return true;
}

void MergedFiles::discard() {
  for (MergedFile& f : files_) {
    if (f.out != nullptr) std::fclose(f.out);
    f.out = nullptr;
    ::unlink(f.temporary.c_str());
  }
}

}  // namespace sivotka
