/*
 * Turns a plan into lines of text and back, refusing text whose units do not cover the range in
 * order. Writer and reader share one fixed order of lines, so a line added to plan_text must be
 * taken at the same place in parse_plan. read_plan loads DIR/plan and hands its text to
 * parse_plan, which fills the caller's plan once the checks have passed. The remaining functions
 * map unit indexes to directory names and back, and options to the files a run writes.
 */
#include "units/plan_file.hpp"

#include <cerrno>
#include <cstring>

#include "app/command_line.hpp"
#include "units/durable_files.hpp"
#include "units/key_lines.hpp"

namespace sivotka {

namespace {

constexpr uint128 two_to_64 = uint128::from_parts(1, 0);

}  // namespace

std::string plan_text(const Plan& plan) {
  const options& o = plan.run;
  std::string t;
  t += std::string(plan_format) + "\n";
  t += "id " + hex64(plan.id) + "\n";
  t += "start " + to_string(o.start) + "\n";
  t += "stop " + to_string(o.stop) + "\n";
  t += "count " + std::to_string(o.count) + "\n";
  t += "write " + std::to_string(o.write) + "\n";
  t += "gaps " + std::to_string(o.gaps ? 1 : 0) + " " + std::to_string(o.gap_threshold) + " " +
       std::to_string(o.every_gap ? 1 : 0) + "\n";
  t += "sieve " + std::to_string(o.segment_bytes) + " " + std::to_string(o.block_bytes) + " " +
       std::to_string(o.presieve_limit) + "\n";
  t += "units " + std::to_string(plan.units.size()) + "\n";
  for (std::size_t i = 0; i < plan.units.size(); ++i)
    t +=
        "unit " + std::to_string(i) + " " + to_string(plan.units[i].start) + " " + to_string(plan.units[i].stop) + "\n";
  // The closing line lets parse_plan tell a whole plan from one cut short.
  t += "end\n";
  return t;
}

bool parse_plan(const std::string& text, Plan& plan, std::string& error) {
  KeyLines in;
  std::vector<std::string> v;
  std::uint64_t n[3] = {};
  auto fail = [&](const std::string& why) {
    error = why;
    return false;
  };
  // Reads the first `count` words of v into n. n has room for three, and v must hold that many, so
  // `count` matches the number asked of take_line just before.
  auto numbers = [&](std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
      if (!parse_decimal(v[i], n[i])) return false;
    return true;
  };
  if (!split_lines(text, in)) return fail(in.error);
  if (in.lines[0] != plan_format)
    return fail("not a plan of this program's format: '" + in.lines[0].substr(0, 60) + "'");
  in.next = 1;
  // Parsed into a local plan, so that a failure at any line leaves the caller's plan as it was.
  Plan p;
  options& o = p.run;
  if (!take_line(in, "id", 1, v)) return fail(in.error);
  if (!parse_hex(v[0], p.id) || v[0].size() != 16) return fail("the id is not 16 hexadecimal digits");
  uint128 start, stop;
  std::uint64_t count, write;
  if (!take_number(in, "start", start) || !take_number(in, "stop", stop) || !take_number(in, "count", count) ||
      !take_number(in, "write", write))
    return fail(in.error);
  // A plan's range lies within the limit of the runs; its units, which
  // must lie within the range, then do too.
  if (start > max_stop || stop > max_stop) return fail("the range lies above " + to_string(max_stop));
  // With seven kinds 127 passes, 128 sets a bit too high, and 126 lacks bit 0, the primes. `write`
  // may be 0: then no kind is written to a file.
  if (count >= (1u << kind_count) || write >= (1u << kind_count) || (count & 1) == 0)
    return fail("the kinds are not bits 0 .. 6 with the primes counted");
  o.start = start;
  o.stop = stop;
  o.count = static_cast<unsigned>(count);
  o.write = static_cast<unsigned>(write);
  if (!take_line(in, "gaps", 3, v)) return fail(in.error);
  // The threshold must fit 32 bits, or the cast below would silently cut it.
  if (!numbers(3) || n[0] > 1 || n[1] > 0xFFFFFFFFu || n[2] > 1)
    return fail("the line 'gaps' is not 'gaps 0|1 THRESHOLD 0|1'");
  o.gaps = n[0] == 1;
  o.gap_threshold = static_cast<std::uint32_t>(n[1]);
  o.every_gap = n[2] == 1;
  if (!take_line(in, "sieve", 3, v)) return fail(in.error);
  if (!numbers(3) || !is_sieve_size(n[0]) || !is_sieve_size(n[1]) || n[1] > n[0] || n[2] < 7 || n[2] > 23)
    return fail("the line 'sieve' does not hold sizes and a pre-sieve limit the sieve takes");
  o.segment_bytes = static_cast<std::uint32_t>(n[0]);
  o.block_bytes = static_cast<std::uint32_t>(n[1]);
  o.presieve_limit = static_cast<std::uint32_t>(n[2]);
  std::uint64_t units;
  if (!take_number(in, "units", units)) return fail(in.error);
  // Each unit takes a line, so a count beyond the lines of the text is refused before the loop. A
  // smaller mismatch shows later: too few unit lines fail in the loop, too many fail where 'end'
  // is expected.
  if (units == 0 || units > in.lines.size()) return fail("the unit count does not match the unit lines");
  for (std::uint64_t i = 0; i < units; ++i) {
    UnitRange u;
    if (!take_line(in, "unit", 3, v)) return fail(in.error);
    // The index must equal the position, so a dropped, repeated or swapped unit line is caught
    // here.
    if (!parse_decimal(v[0], n[0]) || n[0] != i || !parse_decimal(v[1], u.start) || !parse_decimal(v[2], u.stop))
      return fail("unit line " + std::to_string(i) + " is not 'unit " + std::to_string(i) + " START STOP'");
    p.units.push_back(u);
  }
  if (!take_line(in, "end", 0, v)) return fail(in.error);
  if (in.next != in.lines.size()) return fail("lines follow the line 'end'");
  // The units must cover the range in order, each next one beginning behind
  // the one before, so that their results add up.
  const bool whole_empty = o.start > o.stop;
  uint128 next = o.start;
  bool reached_stop = false;  // a unit ended at the range's stop: only empty ones follow
  for (std::uint64_t i = 0; i < units; ++i) {
    const UnitRange& u = p.units[i];
    const bool empty = unit_empty(u);
    // Plans made when the runs ended at 2^64 − 1 put the empty units behind
    // a unit that ends there at [2^64 − 1, 2^64 − 2]; they are read as they are.
    const bool old_empty_at_top = empty && reached_stop && next == two_to_64 && u.start == next - 1u;
    // An empty first unit is accepted only when the whole range is empty; a later empty one must
    // stop just below its start. A unit with numbers must come before the range's stop is reached
    // and end either there or at a border part_may_end_at allows.
    const bool continues = (u.start == next || old_empty_at_top) &&
                           (empty ? (i == 0 ? whole_empty : u.stop + 1u == u.start)
                                  : !reached_stop && u.stop <= o.stop && (u.stop == o.stop || part_may_end_at(u.stop)));
    if (!continues) return fail("unit " + std::to_string(i) + " does not continue the units before it at a border");
    // For an empty range [10, 5] unit 0 starts at 10, above the stop, so `next` is taken from the
    // range: 5 + 1 = 6, and unit 1 must be [6, 5].
    next = empty && i == 0 ? o.stop + 1u : start_after(u.stop);
    if (!empty && u.stop == o.stop) reached_stop = true;
  }
  // An empty range has no unit that could reach its stop; for any other range this catches a plan
  // whose tail is not covered.
  if (!whole_empty && !reached_stop) return fail("the units do not end at the range's stop");
  plan = std::move(p);
  return true;
}

bool read_plan(const std::string& directory, Plan& plan, std::string& error) {
  const std::string path = path_in(directory, plan_file_name);
  std::string text;
  int e = 0;
  if (!read_file(path, text, e)) {
    error = path + ": " + std::strerror(e);
    return false;
  }
  if (!parse_plan(text, plan, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

std::string unit_name(const Plan& plan, std::uint64_t index) {
  std::string digits = std::to_string(index);
  // A plan of 7 units has largest index 6, so index 3 becomes unit-0003; with 12000 units the
  // largest is 11999 and it becomes unit-00003. The plan must have a unit, since size() - 1 would
  // wrap at zero.
  const std::size_t width = std::max<std::size_t>(4, std::to_string(plan.units.size() - 1).size());
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return "unit-" + digits;
}

bool unit_index_of(const std::string& name, std::uint64_t& index) {
  // At most 19 digits are taken: the largest such number is below 2^64, so the sum in the loop
  // cannot overflow. Leading zeros are free, so unit-3 and unit-0003 both give 3. After a false
  // return `index` may hold a partial value.
  if (name.size() <= 5 || name.compare(0, 5, "unit-") != 0 || name.size() > 5 + 19) return false;
  index = 0;
  for (std::size_t i = 5; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    index = index * 10 + static_cast<std::uint64_t>(name[i] - '0');
  }
  return true;
}

std::vector<std::string> selected_files(const options& o) {
  std::vector<std::string> files;
  for (int kind = 0; kind < kind_count; ++kind)
    if (o.write & (1u << kind)) files.push_back(file_names[kind]);
  if (o.gaps) files.push_back(file_names[gaps_file]);
  return files;
}

}  // namespace sivotka
