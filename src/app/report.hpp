// The count lines and the time lines that end a run on the console.
#pragma once

#include <cstdint>
#include <cstdio>

#include "app/command_line.hpp"

namespace sivotka {

inline constexpr const char* kind_labels[kind_count] = {
    "primes", "2-tuplets", "3-tuplets", "4-tuplets", "5-tuplets", "6-tuplets", "7-tuplets",
};

// Each line after a line end: "primes: N" and the other kinds of count_kinds
// (bit k: kind k), in kind order.
void print_counts(std::FILE* console, unsigned count_kinds, const std::uint64_t counts[kind_count]);

// Each line after a line end: "primes: N" and the other counted kinds, then
// "time: S sec", for each phase with -d, else for the sieve.
void print_report(std::FILE* console, const ProgramOptions& program, const result& r);

}  // namespace sivotka
