// A unit's result: DIR/unit-NNNN/ with its part of every selected file
// (primes.txt, 2-tuplets.txt .. 7-tuplets.txt, gaps.txt, the names of the
// program's files) and a summary, which is written last and names them all:
//
//   sivotka-units unit 1
//   plan 3f09c2a1d4e5b687            the plan's id
//   index 3
//   range 1571440 1857159            the unit's [start, stop]
//   counts 20149 1431 0 0 0 0 0      by kind (uncounted kinds 0)
//   primes 1571453 1857143           the unit's first prime (0: none) and the
//                                    lower end of the next gap when it ended
//   threads 15
//   seconds 2.340 0.161              CPU (all threads) and wall time of the run
//   file primes.txt 163401 9a0c31d2  each part file: size in bytes, CRC-32
//   crc 5be0f4a1                     CRC-32 of every line above
//
// The directory appears under its final name only when complete: it is
// written as a temporary directory in DIR, checked, then renamed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "units/crc32.hpp"
#include "units/plan_file.hpp"

namespace sivotka {

inline constexpr const char* summary_file_name = "summary";
inline constexpr const char* summary_format = "sivotka-units unit 1";

struct PartFile {
  std::string name;
  FileSum sum;
};

struct UnitResult {
  std::uint64_t plan_id = 0;
  std::uint64_t index = 0;
  UnitRange range;
  std::uint64_t counts[kind_count] = {};
  uint128 first_prime = 0;
  uint128 last_prime = 0;
  std::uint64_t threads = 1;
  double cpu_seconds = 0;
  double wall_seconds = 0;
  std::vector<PartFile> files;
};

std::string summary_text(const UnitResult& r);
bool parse_summary(const std::string& text, UnitResult& r, std::string& error);

enum class UnitState { done, damaged, foreign };

struct UnitCheck {
  UnitState state = UnitState::damaged;
  std::string reason;  // why it is damaged or foreign
  UnitResult result;
};

// The unit directory at path, as unit `index` of the plan: a summary that
// parses and carries its own CRC, the plan's id (else foreign), the index
// and range of the plan, exactly the selected files, each of the size (and,
// with read_files, the CRC-32) the summary gives.
UnitCheck check_unit(const Plan& plan, std::uint64_t index, const std::string& path, bool read_files);

}  // namespace sivotka
