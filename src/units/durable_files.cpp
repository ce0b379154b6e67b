/*
 * Reads, writes and flushes whole files, and supplies the pieces from which names of temporary
 * entries can be made. write_file_synced flushes the file's content only; its directory entry
 * needs a sync_path of the directory too. The file functions return false with an errno value in
 * error, saved before any close that could overwrite errno.
 */
#include "units/durable_files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>

namespace sivotka {

bool read_file(const std::string& path, std::string& text, int& error) {
  text.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = errno;
    return false;
  }
  char buffer[1 << 16];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
  const bool failed = std::ferror(f) != 0;
  // A failed read must not report 0, so EIO stands in when errno is unset.
  error = failed ? (errno != 0 ? errno : EIO) : 0;
  std::fclose(f);
  return !failed;
}

bool write_file_synced(const std::string& path, const std::string& text, int& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = errno;
    return false;
  }
  std::size_t done = 0;
  // write may take only part of the text, so done marks where the next call resumes. Empty text
  // skips the loop and leaves an empty, flushed file.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, hence EIO.
      error = n < 0 ? errno : EIO;
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    error = errno;
    ::close(fd);
    return false;
  }
  // Some file systems report a write error only at close, so its result decides too.
  if (::close(fd) != 0) {
    error = errno;
    return false;
  }
  return true;
}

bool sync_path(const std::string& path, int& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return false;
  }
  // Some file systems do not flush directories (EINVAL): nothing more can be done there.
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  error = ok ? 0 : errno;
  ::close(fd);
  return ok;
}

std::string path_in(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

unsigned long long random_u64() {
  // random_device may be deterministic on some platforms; the clock and the
  // process id keep two runs started at once apart anyway.
  std::random_device device;
  std::seed_seq seed{device(), device(), static_cast<unsigned>(::getpid()),
                     static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()),
                     static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count())};
  std::mt19937_64 mix(seed);
  return mix();
}

std::string host_name() {
  char name[256] = {};
  // The last byte stays zero, because gethostname need not terminate a name it cuts short.
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "host";
  std::string s(name);
  for (char& c : s)
    if (c == '/' || c == ' ') c = '_';
  return s;
}

// Signal 0 delivers nothing and only checks the target; EPERM therefore still means that the
// process exists.
bool process_alive(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH; }

}  // namespace sivotka
