// The files a merge writes into the current directory, all or nothing.
//
// Each file is written under a temporary name, .tmp-merge-HOST-PID-NAME, and
// renamed to its name only once every one of them is written and flushed to
// the disk. Before anything is written, every final name is checked: one
// held by anything but a file (a directory named gaps.txt) refuses the
// merge. If a rename fails even so, the names renamed before it are given
// their earlier files back (kept meanwhile as .tmp-merge-HOST-PID-old-NAME),
// so that the directory holds either every merged file or none. A merge that
// dies leaves its temporaries, named with its host and process id: a later
// merge in the directory on that host removes those whose process is gone.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace sivotka {

struct MergedFile {
  std::string name;       // "primes.txt"
  std::string temporary;  // ".tmp-merge-HOST-PID-primes.txt"
  std::string earlier;    // ".tmp-merge-HOST-PID-old-primes.txt": what the name held, while the renames go on
  std::FILE* out = nullptr;
};

class MergedFiles {
 public:
  explicit MergedFiles(const std::vector<std::string>& names);
  ~MergedFiles();  // removes the temporaries, unless committed
  MergedFiles(const MergedFiles&) = delete;
  MergedFiles& operator=(const MergedFiles&) = delete;

  // Removes the temporaries of merges on this host whose process is gone,
  // saying so on standard error.
  static void remove_stale();

  // Every final name free for a file; else false with the reason.
  bool names_free(std::string& error) const;
  // Creates the temporaries; false with the reason.
  bool open(std::string& error);
  std::vector<MergedFile>& files() { return files_; }
  // Flushes every file to the disk and closes it; false with the reason.
  bool finish(std::string& error);
  // Renames every temporary to its name, or restores the names already
  // renamed when one fails (false, with the reason). The stop signals wait
  // until it is done.
  bool commit(std::string& error);
  // Closes and removes the temporaries (also done when the object ends).
  void discard();

 private:
  std::vector<MergedFile> files_;
  bool committed_ = false;
};

}  // namespace sivotka
