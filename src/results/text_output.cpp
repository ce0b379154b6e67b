#include "results/text_output.hpp"

#include <cerrno>
#if defined(__linux__)
#include <fcntl.h>
#endif

#include "engine/memory.hpp"

namespace sivotka {

static void text_fail(TextOutput& out, int error) {
  if (out.error != 0) return;
  out.error = error != 0 ? error : EIO;
  if (out.error_log != nullptr) out.error_log->push_back(file_error{out.name, out.error});
}

void text_open(TextOutput& out, const std::string& directory, const char* name, std::vector<file_error>* log) {
  out.name = name;
  out.is_open = true;
  out.error = 0;
  out.error_log = log;
  const std::string path = directory.empty() || directory == "." ? std::string(name) : directory + "/" + name;
  errno = 0;
  out.file = std::fopen(path.c_str(), "w");
  if (out.file == nullptr) {
    text_fail(out, errno);
    return;
  }
  // The stream's own buffer would only copy ours a second time.
  std::setvbuf(out.file, nullptr, _IONBF, 0);
  out.buffer = static_cast<char*>(allocate_bytes(text_buffer_bytes));
  out.cursor = out.buffer;
  out.limit = out.buffer + (text_buffer_bytes - text_slack_bytes);
}

TextBufferPool::~TextBufferPool() {
  for (char* buffer : buffers) free_bytes(buffer);
}

// A buffer for a spool: from its pool when there is one to take.
static char* spool_take_buffer(TextSpool& spool) {
  if (spool.pool != nullptr) {
    std::lock_guard<std::mutex> hold(spool.pool->lock);
    if (!spool.pool->buffers.empty()) {
      char* const buffer = spool.pool->buffers.back();
      spool.pool->buffers.pop_back();
      return buffer;
    }
  }
  return static_cast<char*>(allocate_bytes(text_buffer_bytes));
}

void TextSpool::clear() {
  if (pool != nullptr) {
    std::lock_guard<std::mutex> hold(pool->lock);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      // A buffer that cannot be kept is freed; the others wait for the next spool.
      try {
        pool->buffers.push_back(parts[i].text);
      } catch (...) {
        for (std::size_t j = i; j < parts.size(); ++j) free_bytes(parts[j].text);
        break;
      }
    }
  } else {
    for (const Part& part : parts) free_bytes(part.text);
  }
  parts.clear();
}

void text_open_spool(TextOutput& out, const char* name, TextSpool* spool, std::vector<file_error>* log) {
  out.name = name;
  out.is_open = true;
  out.error = 0;
  out.error_log = log;
  out.spool = spool;
  out.buffer = spool_take_buffer(*spool);
  out.cursor = out.buffer;
  out.limit = out.buffer + (text_buffer_bytes - text_slack_bytes);
}

// A spool takes the full buffer as it is; the stream goes on in a fresh one
// when `more` text may follow.
static void spool_buffer(TextOutput& out, bool more) {
  const auto length = static_cast<std::size_t>(out.cursor - out.buffer);
  if (length == 0) {
    if (!more) {
      // Kept as an empty part, so that it goes back to the pool with the others.
      out.spool->parts.push_back(TextSpool::Part{out.buffer, 0});
      out.buffer = out.cursor = out.limit = nullptr;
    }
    return;
  }
  out.spool->parts.push_back(TextSpool::Part{out.buffer, length});
  out.buffer = out.cursor = out.limit = nullptr;
  if (!more) return;
  out.buffer = spool_take_buffer(*out.spool);
  out.cursor = out.buffer;
  out.limit = out.buffer + (text_buffer_bytes - text_slack_bytes);
}

void text_append(TextOutput& out, const char* text, std::size_t length) {
  if (!text_usable(out) || length == 0) return;
  text_flush(out);
  out.unsynced += length;
  errno = 0;
  if (std::fwrite(text, 1, length, out.file) != length) text_fail(out, errno);
}

void text_flush(TextOutput& out) {
  if (out.ahead != nullptr) text_flush(*out.ahead);
  if (out.buffer == nullptr) return;
  if (out.spool != nullptr) {
    spool_buffer(out, true);
    return;
  }
  const auto length = static_cast<std::size_t>(out.cursor - out.buffer);
  out.cursor = out.buffer;
  if (out.error != 0 || length == 0) return;
  out.unsynced += length;
  errno = 0;
  if (std::fwrite(out.buffer, 1, length, out.file) != length) text_fail(out, errno);
}

TextOutput* text_chain(TextOutput* const* order, std::size_t count) {
  TextOutput* last = nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    TextOutput& out = *order[i];
    if (out.file == nullptr) continue;
    out.ahead = last;
    last = &out;
  }
  return last;
}

void text_flush_when_due(TextOutput& last, FlushSchedule& schedule) {
  const auto now = std::chrono::steady_clock::now();
  if (now < schedule.due) return;
  text_flush(last);
  // The system keeps written text in memory for up to half a minute before
  // it goes to the disk; a crash of the machine or a power cut would lose
  // that much. For a file that grows slowly (record gaps, the rarer tuplets:
  // the files of a search that runs for days) the writing is started now,
  // without waiting for it, so that such a stop, too, loses only the last
  // seconds. A file that grows by many megabytes a second is left to the
  // system's own pace: started every second, its writing held up the run
  // (a tenth longer for the primes up to 10^10 on all processors).
  for (TextOutput* out = &last; out != nullptr; out = out->ahead) {
#if defined(__linux__)
    if (out->file != nullptr && out->error == 0 && out->unsynced <= text_sync_bytes)
      sync_file_range(fileno(out->file), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    out->unsynced = 0;
  }
  schedule.due = now + text_flush_interval;
}

bool text_close(TextOutput& out) {
  if (!out.is_open) return true;
  if (out.spool != nullptr && out.buffer != nullptr)
    spool_buffer(out, false);
  else
    text_flush(out);
  if (out.file != nullptr) {
    errno = 0;
    if (std::fclose(out.file) != 0) text_fail(out, errno);
  }
  free_bytes(out.buffer);
  const bool written = out.error == 0;
  out = TextOutput{};
  return written;
}

}  // namespace sivotka
