// The four commands of sivotka-units, each given the words behind its name.
// They print to standard output and standard error and return the exit
// status: 0 success, 1 failure (the reason on standard error), 2 a wrong
// command line (with the usage text).
#pragma once

#include <string>
#include <vector>

namespace sivotka {

extern const char units_usage_text[];

using Words = std::vector<std::string>;

int plan_command(const Words& words);    // DIR UNITS BOUND [options]
int run_command(const Words& words);     // DIR [INDEX] [-jN]
int status_command(const Words& words);  // DIR
int merge_command(const Words& words);   // DIR

// "sivotka-units: " + text + "\n" on standard error.
void complain(const std::string& text);
int usage_error(const std::string& text);

}  // namespace sivotka
