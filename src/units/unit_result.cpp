/*
 * Turns a unit's result into the text of its summary and back, and judges whether a directory
 * holds the result a plan asks for. summary_text and parse_summary share one fixed order of lines,
 * so a change to one needs the same change in the other. check_unit parses the summary, compares
 * it with the plan, then compares the directory with it, leaving the costly reading of files to
 * the end.
 */
#include "units/unit_result.hpp"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "units/durable_files.hpp"
#include "units/key_lines.hpp"

namespace sivotka {

namespace {

std::string seconds_text(double s) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", s);
  return text;
}

// Takes the whole text or nothing: "1.5x" stops short of the end, and an empty text gives an
// error. The test value >= 0 turns down negative times and also "nan", which from_chars can read
// but which fails the comparison.
bool parse_seconds(const std::string& text, double& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= 0;
}

}  // namespace

std::string summary_text(const UnitResult& r) {
  std::string t;
  t += std::string(summary_format) + "\n";
  t += "plan " + hex64(r.plan_id) + "\n";
  t += "index " + std::to_string(r.index) + "\n";
  t += "range " + to_string(r.range.start) + " " + to_string(r.range.stop) + "\n";
  t += "counts";
  for (std::uint64_t c : r.counts) {
    t += ' ';
    t += std::to_string(c);
  }
  t += "\n";
  t += "primes " + to_string(r.first_prime) + " " + to_string(r.last_prime) + "\n";
  t += "threads " + std::to_string(r.threads) + "\n";
  t += "seconds " + seconds_text(r.cpu_seconds) + " " + seconds_text(r.wall_seconds) + "\n";
  for (const PartFile& f : r.files)
    t += "file " + f.name + " " + std::to_string(f.sum.size) + " " + hex32(f.sum.crc) + "\n";
  // The sum is taken before this line is appended, so it covers the text up to and including the
  // newline ahead of "crc".
  t += "crc " + hex32(crc32_of(t)) + "\n";
  return t;
}

// Fills a local result and moves it to r at the very end, so a failed parse leaves r as it was.
bool parse_summary(const std::string& text, UnitResult& r, std::string& error) {
  KeyLines in;
  std::vector<std::string> v;
  auto fail = [&](const std::string& why) {
    error = "summary: " + why;
    return false;
  };
  if (!split_lines(text, in)) return fail(in.error);
  // The CRC line comes first: a summary that fails it is not read further.
  const std::size_t last = text.rfind("\ncrc ");
  std::uint64_t crc = 0;
  // The newline, "crc ", 8 hex digits and one last character make 1 + 4 + 8 + 1 = 14, so no
  // further line can follow the CRC.
  if (last == std::string::npos || text.size() - last != 14 || !parse_hex(text.substr(last + 5, 8), crc))
    return fail("no 'crc' line at the end");
  if (crc32_of(std::string_view(text).substr(0, last + 1)) != crc) return fail("its CRC-32 does not match its lines");
  if (in.lines[0] != summary_format) return fail("not a unit summary of this program's format");
  in.next = 1;
  UnitResult u;
  std::uint64_t n = 0;
  if (!take_line(in, "plan", 1, v) || !parse_hex(v[0], u.plan_id))
    return fail(in.error.empty() ? "bad plan id" : in.error);
  if (!take_number(in, "index", u.index)) return fail(in.error);
  if (!take_line(in, "range", 2, v) || !parse_decimal(v[0], u.range.start) || !parse_decimal(v[1], u.range.stop))
    return fail("bad line 'range'");
  if (!take_line(in, "counts", kind_count, v)) return fail(in.error);
  for (int k = 0; k < kind_count; ++k)
    if (!parse_decimal(v[static_cast<std::size_t>(k)], u.counts[k])) return fail("bad line 'counts'");
  if (!take_line(in, "primes", 2, v) || !parse_decimal(v[0], u.first_prime) || !parse_decimal(v[1], u.last_prime))
    return fail("bad line 'primes'");
  if (!take_number(in, "threads", u.threads)) return fail(in.error);
  if (!take_line(in, "seconds", 2, v) || !parse_seconds(v[0], u.cpu_seconds) || !parse_seconds(v[1], u.wall_seconds))
    return fail("bad line 'seconds'");
  // The last line is the CRC, already checked, so the loop stops short of it: with 10 lines it
  // runs at next = 8 and ends at next = 9. A summary without file lines passes here; check_unit
  // compares the names with the plan.
  while (in.next + 1 < in.lines.size()) {
    if (!take_line(in, "file", 3, v)) return fail(in.error);
    PartFile f;
    f.name = v[0];
    // Eight hex digits are 32 bits, so the cast below loses nothing.
    if (!parse_decimal(v[1], n) || !parse_hex(v[2], crc) || v[2].size() != 8)
      return fail("bad line 'file " + f.name + "'");
    f.sum.size = n;
    f.sum.crc = static_cast<std::uint32_t>(crc);
    u.files.push_back(f);
  }
  r = std::move(u);
  return true;
}

// index must be below plan.units.size(), which run_command tests before it gets here. The first
// test that fails sets the state and the reason.
UnitCheck check_unit(const Plan& plan, std::uint64_t index, const std::string& path, bool read_files) {
  UnitCheck c;
  auto damaged = [&](const std::string& why) {
    c.state = UnitState::damaged;
    c.reason = why;
    return c;
  };
  std::string text;
  int e = 0;
  if (!read_file(path_in(path, summary_file_name), text, e))
    return damaged(std::string("no summary: ") + std::strerror(e));
  if (!parse_summary(text, c.result, c.reason)) return damaged(c.reason);
  const UnitResult& r = c.result;
  // This comes before the index and range, which can be compared only within one plan.
  if (r.plan_id != plan.id) {
    c.state = UnitState::foreign;
    c.reason = "a result of plan " + hex64(r.plan_id) + ", not of plan " + hex64(plan.id);
    return c;
  }
  if (r.index != index) return damaged("its summary is of unit " + std::to_string(r.index));
  const UnitRange& u = plan.units[index];
  if (r.range.start != u.start || r.range.stop != u.stop)
    return damaged("its range [" + to_string(r.range.start) + ", " + to_string(r.range.stop) + "] is not the plan's");
  const std::vector<std::string> expected = selected_files(plan.run);
  std::set<std::string> listed;
  for (const PartFile& f : r.files) listed.insert(f.name);
  // Sets make the order of the lines irrelevant but hide repeats, hence the second test: a, b, b
  // gives 2 names for 3 lines.
  if (listed != std::set<std::string>(expected.begin(), expected.end()) || listed.size() != r.files.size())
    return damaged("its summary does not list the plan's files");
  // The directory holds the summary and the listed files, nothing else: an
  // extra file means two runs were mixed.
  std::error_code ec;
  // A directory that cannot be opened gives a loop of no steps, with the error left in ec for the
  // test after it.
  for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
    const std::string name = entry.path().filename().string();
    if (name != summary_file_name && listed.count(name) == 0) return damaged("holds a file it should not: " + name);
  }
  if (ec) return damaged("cannot be listed: " + ec.message());
  for (const PartFile& f : r.files) {
    const std::string file = path_in(path, f.name);
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) return damaged(f.name + ": " + std::strerror(errno));
    if (static_cast<std::uint64_t>(st.st_size) != f.sum.size)
      return damaged(f.name + ": " + std::to_string(st.st_size) + " bytes, the summary says " +
                     std::to_string(f.sum.size));
    // Without read_files a file is judged by its name and size alone.
    if (read_files) {
      FileSum sum;
      if (!file_sum(file, sum, e)) return damaged(f.name + ": " + std::strerror(e));
      if (sum.crc != f.sum.crc || sum.size != f.sum.size)
        return damaged(f.name + ": CRC-32 " + hex32(sum.crc) + ", the summary says " + hex32(f.sum.crc));
    }
  }
  c.state = UnitState::done;
  c.reason.clear();
  return c;
}

}  // namespace sivotka
