// Buffered text files with a number-to-text conversion of their own.
//
// The result files can hold billions of lines, so numbers are converted
// straight into one large buffer per file, which goes to the file in big
// writes. A failure (cannot create, cannot write, full disk at the last
// flush) is kept with the stream and logged once for the caller, and later
// writes to that stream do nothing.
//
// The files of a run also reach the system at least once a second while the
// run goes on, always as whole lines and in a fixed order, so that a run
// killed at any moment leaves files that end where a later run can take up.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "sivotka/outputs.hpp"
#include "sivotka/uint128.hpp"

namespace sivotka {

inline constexpr std::size_t text_buffer_bytes = std::size_t{1} << 20;
// Room kept free behind the cursor: the text of eight sieve bytes (at most 64
// primes of 20 digits and a line end, plus a prefix copied 24 bytes at a
// time), of one byte of tuplets, or of one gap line fits in it.
inline constexpr std::size_t text_slack_bytes = 2048;

// Text buffers that spools of one run pass on to each other once their text
// is written, shared by its threads: fresh memory would be faulted in and
// zeroed by the system for every buffer, and given back for every one.
struct TextBufferPool {
  TextBufferPool() = default;
  TextBufferPool(const TextBufferPool&) = delete;
  TextBufferPool& operator=(const TextBufferPool&) = delete;
  ~TextBufferPool();
  std::mutex lock;
  std::vector<char*> buffers;  // each text_buffer_bytes long
};

// Text kept in memory in the very buffers it was made in, to be written
// later (the text of a part of a range, until the parts before it are
// written): no copy, no growing buffer. Its buffers come from the pool and
// go back to it when they are cleared, if it has one.
struct TextSpool {
  TextSpool() = default;
  TextSpool(const TextSpool&) = delete;
  TextSpool& operator=(const TextSpool&) = delete;
  ~TextSpool() { clear(); }
  void clear();
  struct Part {
    char* text;
    std::size_t length;
  };
  std::vector<Part> parts;
  TextBufferPool* pool = nullptr;
};

struct TextOutput {
  std::FILE* file = nullptr;
  TextSpool* spool = nullptr;  // instead of a file
  char* buffer = nullptr;
  char* cursor = nullptr;
  char* limit = nullptr;  // flush when the cursor passes it
  const char* name = nullptr;
  int error = 0;  // errno of the first failure, 0 while all is well
  bool is_open = false;
  std::vector<file_error>* error_log = nullptr;  // gets the first failure: the name and the errno
  // A file whose text is always written out before this one's (see
  // text_chain): every flush of this file flushes that one first.
  TextOutput* ahead = nullptr;
  std::uint64_t unsynced = 0;  // bytes written since the chain was last written out when due
};

// Opens (truncating) or creates the file name in directory; a failure is
// recorded and logged.
void text_open(TextOutput& out, const std::string& directory, const char* name, std::vector<file_error>* log);
// The same into a spool in memory.
void text_open_spool(TextOutput& out, const char* name, TextSpool* spool, std::vector<file_error>* log);
// Appends text that is already made (a part's buffer) behind what the stream holds.
void text_append(TextOutput& out, const char* text, std::size_t length);
// Writes out the buffer, after the buffers of the files ahead of it; keeps
// the stream usable.
void text_flush(TextOutput& out);
// Flushes and closes; returns false when anything written to it was lost.
bool text_close(TextOutput& out);

inline bool text_usable(const TextOutput& out) { return out.is_open && out.error == 0; }

// Links the files among `order` that write to the system (not those that
// failed to open, not spools), each behind the one before it, and returns the
// last, or null when there is none. A file is then on the system at least as
// far as every file behind it: when the writer of each block fills the files
// in this order too, the last file's last line tells how far all of them are
// complete, wherever a run is killed (a write cut short leaves a torn last
// line, which is cut off).
TextOutput* text_chain(TextOutput* const* order, std::size_t count);

// The longest a line found waits before it is handed to the system.
inline constexpr std::chrono::milliseconds text_flush_interval{1000};
// A file that got at most this much text in that time has it sent on to the
// disk at once (see text_flush_when_due).
inline constexpr std::uint64_t text_sync_bytes = std::uint64_t{8} << 20;

// When the files of a chain are to be written out next, and the work done
// since the clock was last read.
struct FlushSchedule {
  std::chrono::steady_clock::time_point due = std::chrono::steady_clock::now() + text_flush_interval;
  std::uint64_t work = 0;
};
// Work (sieved bytes) between two readings of the clock: a reading costs some
// 20 ns, a block of 1 KiB a few microseconds; 64 KiB take at most a few
// milliseconds at any height.
inline constexpr std::uint64_t flush_check_work = std::uint64_t{1} << 16;

// Writes out the chain that ends at last (see text_chain) when a second has
// passed since it was last written out. Whole lines only: callers call it
// between blocks.
void text_flush_when_due(TextOutput& last, FlushSchedule& schedule);
// The same, reading the clock only once `work` has added up to flush_check_work.
inline void text_flush_if_due(TextOutput& last, FlushSchedule& schedule, std::uint64_t work) {
  schedule.work += work;
  if (schedule.work < flush_check_work) return;
  schedule.work = 0;
  text_flush_when_due(last, schedule);
}

// Makes sure text_slack_bytes can be written at the cursor.
inline void text_reserve(TextOutput& out) {
  if (out.cursor > out.limit) text_flush(out);
}

inline void text_put(TextOutput& out, const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) out.cursor[i] = text[i];
  out.cursor += length;
}

// Two decimal digits per table entry: "00", "01", .. "99".
struct DigitPairs {
  char text[200];
};
constexpr DigitPairs make_digit_pairs() {
  DigitPairs t{};
  for (int i = 0; i < 100; ++i) {
    t.text[2 * i] = static_cast<char>('0' + i / 10);
    t.text[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}
inline constexpr DigitPairs digit_pairs = make_digit_pairs();

// Writes the decimal text of v at p and returns the end of the text.
inline char* write_decimal(char* p, std::uint64_t v) {
  char tmp[20];
  char* t = tmp + 20;
  while (v >= 100) {
    const auto pair = static_cast<unsigned>(v % 100);
    v /= 100;
    t -= 2;
    t[0] = digit_pairs.text[2 * pair];
    t[1] = digit_pairs.text[2 * pair + 1];
  }
  if (v >= 10) {
    t -= 2;
    t[0] = digit_pairs.text[2 * v];
    t[1] = digit_pairs.text[2 * v + 1];
  } else {
    *--t = static_cast<char>('0' + v);
  }
  const auto n = static_cast<std::size_t>(tmp + 20 - t);
  for (std::size_t i = 0; i < n; ++i) p[i] = t[i];
  return p + n;
}

// Numbers above 2^64 are written as high·10^19 + low, low below 10^19 (10^19
// is the largest power of ten below 2^64): high's digits (1 to 10 below
// 10^20), then low's 19 digits, leading zeros included. A writer splits a
// block's base once and adds each number's offset to the split, carrying
// into high when low passes 10^19, so that a line above 2^64 costs what it
// costs below: 64-bit arithmetic only, and no division of 128 bits.
inline constexpr std::uint64_t ten_to_19 = 10'000'000'000'000'000'000ull;

struct DecimalSplit {
  std::uint64_t high;
  std::uint64_t low;  // below 10^19

  // The number plus an offset below 8·10^18 (a block's span is far less):
  // low + offset then stays below 2^64 (10^19 + 8·10^18 < 1.8·10^19), so it
  // does not wrap, and below 2·10^19, so one carry is all it needs.
  friend DecimalSplit operator+(DecimalSplit a, std::uint64_t offset) {
    a.low += offset;
    if (a.low >= ten_to_19) {
      a.low -= ten_to_19;
      ++a.high;
    }
    return a;
  }
  DecimalSplit& operator+=(std::uint64_t offset) { return *this = *this + offset; }
};

// h·2^64 as q·10^19 + r for the high words h below 16 (numbers below
// 2.9·10^20): a number's split is then that of its low word plus these.
struct HighWordSplits {
  DecimalSplit of[16];
};
constexpr HighWordSplits make_high_word_splits() {
  HighWordSplits t{};
  for (std::uint64_t h = 0; h < 16; ++h) {
    const uint128::division d = uint128::divide(uint128::from_parts(h, 0), ten_to_19);
    t.of[h] = DecimalSplit{d.quotient.low(), d.remainder.low()};
  }
  return t;
}
inline constexpr HighWordSplits high_word_splits = make_high_word_splits();
// 2^64 = 18446744073709551616.
static_assert(high_word_splits.of[1].high == 1 && high_word_splits.of[1].low == 8446744073709551616ull);
// 5·2^64 = 92233720368547758080.
static_assert(high_word_splits.of[5].high == 9 && high_word_splits.of[5].low == 2233720368547758080ull);

// n as high·10^19 + low, for every n below 10^19·2^64 (high fits 64 bits).
inline DecimalSplit split_decimal(const uint128& n) {
  const DecimalSplit low_word{n.low() / ten_to_19, n.low() % ten_to_19};
  if (n.high() == 0) return low_word;
  if (n.high() < 16) {
    // Both lows are below 10^19; their sum is compared without forming it,
    // since it may pass 2^64.
    const DecimalSplit& h = high_word_splits.of[n.high()];
    const std::uint64_t room = ten_to_19 - h.low;
    if (low_word.low >= room) return DecimalSplit{h.high + low_word.high + 1, low_word.low - room};
    return DecimalSplit{h.high + low_word.high, low_word.low + h.low};
  }
  const uint128::division d = uint128::divide(n, ten_to_19);
  return DecimalSplit{d.quotient.low(), d.remainder.low()};
}

// The nine digits of v below 10^9, leading zeros included.
inline char* write_9_digits(char* p, std::uint32_t v) {
  for (int i = 7; i >= 1; i -= 2) {
    const std::uint32_t pair = v % 100;
    v /= 100;
    p[i] = digit_pairs.text[2 * pair];
    p[i + 1] = digit_pairs.text[2 * pair + 1];
  }
  p[0] = static_cast<char>('0' + v);
  return p + 9;
}

// The 19 digits of v below 10^19, leading zeros included: its first digit,
// then two halves of nine in 32-bit arithmetic.
inline char* write_19_digits(char* p, std::uint64_t v) {
  constexpr std::uint64_t ten_to_9 = 1'000'000'000, ten_to_18 = ten_to_9 * ten_to_9;
  p[0] = static_cast<char>('0' + v / ten_to_18);
  v %= ten_to_18;
  p = write_9_digits(p + 1, static_cast<std::uint32_t>(v / ten_to_9));
  return write_9_digits(p, static_cast<std::uint32_t>(v % ten_to_9));
}

inline char* write_decimal(char* p, const DecimalSplit& v) {
  if (v.high == 0) return write_decimal(p, v.low);
  return write_19_digits(write_decimal(p, v.high), v.low);
}

inline char* write_decimal(char* p, const uint128& v) {
  if (v.fits_uint64()) return write_decimal(p, v.low());
  return write_decimal(p, split_decimal(v));
}

inline char* write_decimal_signed(char* p, std::int64_t v) {
  if (v < 0) {
    *p++ = '-';
    return write_decimal(p, 0 - static_cast<std::uint64_t>(v));
  }
  return write_decimal(p, static_cast<std::uint64_t>(v));
}

}  // namespace sivotka
