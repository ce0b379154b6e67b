// sivotka-units merge DIR: the units' results, checked first, written into
// the current directory as one sivotka run of the whole range writes them.
//
// Files of the kinds are the units' parts one after the other. The units are
// parts of the range as the library's header sets them out, and gaps.txt is
// their gaps merged as it says (gap_merge): unit 0 ran as the whole run,
// every later one from its first prime; the merge reports, unit by unit, the
// gap across the unit's lower border and then the unit's own gaps, each when
// it lies above the running threshold. Unit 0's gaps (2, 3 and 3, 5, or the
// gap from a start above 5) pass the same filter, which lets them all
// through.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/report.hpp"
#include "app/stop_signals.hpp"
#include "sivotka/sivotka.hpp"
#include "units/commands.hpp"
#include "units/crc32.hpp"
#include "units/durable_files.hpp"
#include "units/key_lines.hpp"
#include "units/merged_files.hpp"
#include "units/plan_file.hpp"
#include "units/unit_census.hpp"

namespace sivotka {

namespace {

constexpr std::size_t chunk_bytes = std::size_t{1} << 20;

// Reads a unit's part file in chunks, checking its CRC-32 and size at the
// end against the summary (the files may have changed since the check).
struct PartReader {
  std::FILE* in = nullptr;
  std::unique_ptr<char[]> buffer{new char[chunk_bytes]};
  FileSum seen;
  ~PartReader() {
    if (in != nullptr) std::fclose(in);
  }
  // The next chunk; none once a stop signal came, which the merge then reports.
  std::size_t next() {
    if (stop_requested.load()) return 0;
    const std::size_t got = std::fread(buffer.get(), 1, chunk_bytes, in);
    seen.crc = crc32_extend(seen.crc, reinterpret_cast<const unsigned char*>(buffer.get()), got);
    seen.size += got;
    return got;
  }
};

bool open_part(PartReader& r, const std::string& path, std::string& error) {
  r.in = std::fopen(path.c_str(), "rb");
  if (r.in == nullptr) error = path + ": " + std::strerror(errno);
  return r.in != nullptr;
}

bool same_as_summary(const PartReader& r, const PartFile& part, const std::string& path, std::string& error) {
  if (stop_requested.load()) {
    error = "interrupted";
    return false;
  }
  if (std::ferror(r.in) != 0) {
    error = path + ": a read failed";
    return false;
  }
  if (r.seen.size != part.sum.size || r.seen.crc != part.sum.crc) {
    error = path + ": changed since it was checked";
    return false;
  }
  return true;
}

const PartFile* part_named(const UnitResult& u, const std::string& name) {
  for (const PartFile& f : u.files)
    if (f.name == name) return &f;
  return nullptr;
}

struct GapMerge {
  gap_merge merge;
  std::FILE* out;
  int write_error = 0;  // errno of the first failed write
  char line[64];
};

// errno of a write that came up short (a full disk), caught where it happens.
int short_write_error() { return errno != 0 ? errno : EIO; }

constexpr std::uint64_t ten19 = 10000000000000000000ull;  // the largest power of ten below 2^64

// A number as text: above 2^64, the digits of its quotient by 10^19, then
// the 19 of the remainder.
char* write_number(char* at, const uint128& n) {
  if (n.fits_uint64()) return std::to_chars(at, at + 20, n.low()).ptr;
  const uint128::division d = uint128::divide(n, ten19);
  at = std::to_chars(at, at + 20, d.quotient.low()).ptr;
  char low[20];
  const char* end = std::to_chars(low, low + 20, d.remainder.low()).ptr;
  const auto digits = static_cast<std::size_t>(end - low);
  std::memset(at, '0', 19 - digits);
  std::memcpy(at + 19 - digits, low, digits);
  return at + 19;
}

// Writes the line of a gap that the merge keeps.
void write_gap(GapMerge& g, const wide_gap& kept) {
  char* end = write_number(g.line, kept.prime);
  *end++ = ',';
  *end++ = ' ';
  end = std::to_chars(end, g.line + 60, kept.length).ptr;
  *end++ = '\n';
  const auto n = static_cast<std::size_t>(end - g.line);
  if (std::fwrite(g.line, 1, n, g.out) != n && g.write_error == 0) g.write_error = short_write_error();
}

// A number of the whole of [begin, end): the digits above the last 19 read
// as one 64-bit number, then those 19 (so up to 38 digits, far more than a
// number of a range has).
bool parse_number(const char* begin, const char* end, uint128& value) {
  const std::ptrdiff_t digits = end - begin;
  if (digits <= 0 || digits > 38 || (digits > 1 && *begin == '0')) return false;
  const char* low_begin = digits > 19 ? end - 19 : begin;
  std::uint64_t high = 0, low = 0;
  if (low_begin != begin) {
    const auto h = std::from_chars(begin, low_begin, high);
    if (h.ec != std::errc() || h.ptr != low_begin) return false;
  }
  for (const char* c = low_begin; c != end; ++c)
    if (*c < '0' || *c > '9') return false;
  std::from_chars(low_begin, end, low);  // 19 digits at most: below 2^64
  value = uint128::multiply(high, ten19) + low;
  return true;
}

// One gap line "p, length" of a unit's gaps.txt.
bool parse_gap_line(const char* begin, const char* end, uint128& p, std::uint64_t& length) {
  const char* comma = static_cast<const char*>(std::memchr(begin, ',', static_cast<std::size_t>(end - begin)));
  if (comma == nullptr || end - comma < 3 || comma[1] != ' ' || !parse_number(begin, comma, p)) return false;
  auto b = std::from_chars(comma + 2, end, length);
  return b.ec == std::errc() && b.ptr == end;
}

bool merge_gaps(GapMerge& g, const UnitResult& u, const std::string& path, std::string& error) {
  if (u.index > 0) {
    if (u.first_prime == 0) return true;
    wide_gap across{};
    if (g.merge.open_part(u.first_prime, across)) write_gap(g, across);
  }
  PartReader r;
  if (!open_part(r, path, error)) return false;
  std::string carry;  // a line cut by the chunk's end
  for (std::size_t got; (got = r.next()) > 0;) {
    const char* p = r.buffer.get();
    const char* const end = p + got;
    while (p < end) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (nl == nullptr) {
        carry.append(p, end);
        break;
      }
      wide_gap found{};
      bool ok;
      if (!carry.empty()) {
        carry.append(p, nl);
        ok = parse_gap_line(carry.data(), carry.data() + carry.size(), found.prime, found.length);
        carry.clear();
      } else {
        ok = parse_gap_line(p, nl, found.prime, found.length);
      }
      if (!ok) {
        error = path + ": a line that is not 'prime, gap'";
        return false;
      }
      if (g.merge.take(found)) write_gap(g, found);
      p = nl + 1;
    }
  }
  if (!carry.empty() && !stop_requested.load()) {
    error = path + ": its last line has no line end";
    return false;
  }
  if (!same_as_summary(r, *part_named(u, file_names[gaps_file]), path, error)) return false;
  if (g.write_error != 0) {
    error = std::string("cannot write gaps.txt: ") + std::strerror(g.write_error);
    return false;
  }
  g.merge.close_part(u.last_prime);
  return true;
}

bool append_part(std::FILE* out, const PartFile& part, const std::string& path, std::string& error) {
  PartReader r;
  if (!open_part(r, path, error)) return false;
  for (std::size_t got; (got = r.next()) > 0;) {
    if (std::fwrite(r.buffer.get(), 1, got, out) != got) {
      error = "cannot write " + part.name + ": " + std::strerror(short_write_error());
      return false;
    }
  }
  return same_as_summary(r, part, path, error);
}

// Every selected file in turn, from every unit's part of it.
bool write_files(const Plan& plan, const Census& census, const std::string& directory, MergedFiles& out,
                 std::string& error) {
  for (MergedFile& f : out.files()) {
    const bool gaps = f.name == file_names[gaps_file];
    GapMerge g{gap_merge(plan.run.gap_threshold, !plan.run.every_gap), f.out, 0, {}};
    for (const UnitReport& u : census.units) {
      const std::string path = path_in(path_in(directory, u.names[0]), f.name);
      if (!(gaps ? merge_gaps(g, u.result, path, error)
                 : append_part(f.out, *part_named(u.result, f.name), path, error)))
        return false;
    }
  }
  return true;
}

// The count lines, as sivotka prints them, and the units' CPU time.
int print_totals(const Plan& plan, const Census& census) {
  std::uint64_t counts[kind_count] = {};
  double cpu = 0;
  for (const UnitReport& u : census.units) {
    for (int k = 0; k < kind_count; ++k) counts[k] += u.result.counts[k];
    cpu += u.result.cpu_seconds;
  }
  print_counts(stdout, plan.run.count, counts);
  std::printf("\ncpu time: %.3f sec\n", cpu);
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    complain(std::string("cannot write standard output: ") + std::strerror(errno != 0 ? errno : EIO));
    return 1;
  }
  return 0;
}

}  // namespace

int merge_command(const Words& words) {
  if (words.size() != 1) return usage_error("merge wants DIR");
  const std::string& directory = words[0];
  Plan plan;
  std::string error;
  if (!read_plan(directory, plan, error)) {
    complain(error);
    return 1;
  }
  // Everything is checked before anything is written.
  const Census census = take_census(plan, directory, true);
  if (!census_complete(census)) {
    for (const std::string& line : census_problems(plan, census)) complain("merge: " + line);
    complain("merge: nothing written; run the units named above (sivotka-units status " + directory + ")");
    return 1;
  }
  MergedFiles::remove_stale();
  MergedFiles out(selected_files(plan.run));
  // SIGINT, SIGTERM and SIGHUP stop the merge between reads of 1 MiB and
  // up to the renames; its temporaries are removed, and no final name is
  // touched. Once the renames have begun, the merge completes.
  catch_stop_signals();
  const bool written =
      out.names_free(error) && out.open(error) && write_files(plan, census, directory, out, error) && out.finish(error);
  if (!written || stop_requested.load()) {
    out.discard();
    if (stop_requested.load()) {
      complain("merge: interrupted; its temporary files are removed and nothing is written");
      return stopped_status(128 + SIGINT);
    }
    complain("merge: " + error + "; nothing written");
    return 1;
  }
  if (!out.commit(error)) {
    out.discard();
    complain("merge: " + error + "; the files renamed before it have their earlier content again, nothing written");
    return 1;
  }
  return print_totals(plan, census);
}

}  // namespace sivotka
