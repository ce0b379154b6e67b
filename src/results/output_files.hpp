// The result files: "primes.txt", "2-tuplets.txt" .. "7-tuplets.txt" and
// "gaps.txt" in the current directory, each truncated at the start of a run.
#pragma once

namespace sivotka {

struct SieveContext;

inline constexpr const char* output_file_names[8] = {
    "primes.txt",    "2-tuplets.txt", "3-tuplets.txt", "4-tuplets.txt",
    "5-tuplets.txt", "6-tuplets.txt", "7-tuplets.txt", "gaps.txt",
};

// Opens the selected files, counts and writes what lies below 7, and records
// the gaps below 7. An empty range (start above stop) gets its files, empty.
void open_outputs(SieveContext& context);

}  // namespace sivotka
