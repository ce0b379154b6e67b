// Files that either appear whole or not at all: written aside, flushed to
// the disk, then renamed (or linked) into place, and the directory flushed,
// so that a crash or a SIGKILL never leaves a half-written file under its
// final name. POSIX calls; errors come back as errno values.
#pragma once

#include <string>

namespace sivotka {

// The whole content of a file; false with errno when it cannot be read.
bool read_file(const std::string& path, std::string& text, int& error);

// Writes text to path (created or truncated) and flushes it to the disk.
bool write_file_synced(const std::string& path, const std::string& text, int& error);

// Flushes a file or a directory (its entries) to the disk.
bool sync_path(const std::string& path, int& error);

// "DIR/name", without doubling a slash.
std::string path_in(const std::string& directory, const std::string& name);

// A fresh random 64-bit number (plan ids, names of temporary entries).
unsigned long long random_u64();

// This machine's name, fit for a file name ('/' and ' ' replaced), for the
// names of temporary entries that tell which host made them.
std::string host_name();

// Whether a process of this id lives on this host (or one may, which the
// caller may not signal).
bool process_alive(long pid);

}  // namespace sivotka
