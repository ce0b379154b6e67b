// The usage text of sivotka-units (its --help, the manual in short) and the
// two ways its commands complain.
#include <cstdio>
#include <string>

#include "units/commands.hpp"

namespace sivotka {

// One string holds the whole manual: the compiler joins the adjacent literals, so each line must
// carry its own \n, and a dropped one would run two lines together. The exit statuses in its last
// lines are a promise to scripts, and the 2 among them is what usage_error returns, so the two
// must change together. A const array at namespace scope is visible to other sources only if an
// earlier declaration makes it extern.
const char units_usage_text[] =
    "usage: sivotka-units plan DIR UNITS BOUND [options]\n"
    "       sivotka-units run DIR [INDEX] [-jN]\n"
    "       sivotka-units status DIR\n"
    "       sivotka-units merge DIR\n"
    "\n"
    "Splits the range of a sivotka run into work units that run anywhere (a\n"
    "Slurm job array, GNU parallel, several machines sharing DIR) and merges\n"
    "their results into the files and counts that one sivotka run of the whole\n"
    "range gives.\n"
    "\n"
    "plan DIR UNITS BOUND [options]\n"
    "\tWrites DIR/plan (DIR is made when missing): the range [start, BOUND],\n"
    "\tthe options and UNITS units of about equal expected cost, cut so that\n"
    "\ttheir results add up exactly. BOUND and the options are sivotka's:\n"
    "\t-n[nr] start, -t[k] count k-tuplets, -p[k] write primes (1) or\n"
    "\tk-tuplets, -g[nr] gaps above nr, -c every gap above it, -s[s;u]\n"
    "\tsizes, -r[nr] pre-sieve limit. A DIR that holds a plan or unit\n"
    "\tresults is refused. More units than the range can use are allowed\n"
    "\t(some are then empty). Prints the plan's id and 'units UNITS'.\n"
    "\n"
    "run DIR [INDEX] [-jN]\n"
    "\tRuns unit INDEX (default: $SLURM_ARRAY_TASK_ID) on N threads (default:\n"
    "\t$SLURM_CPUS_PER_TASK, else every processor the process may use). The\n"
    "\tresult is written to a temporary directory in DIR, checked and renamed\n"
    "\tto DIR/unit-NNNN: nothing that looks done is left when the run dies.\n"
    "\tA unit that is done already is left as it is (exit 0); a damaged or\n"
    "\tforeign one is moved aside to DIR/damaged-unit-NNNN-* and run again.\n"
    "\tSIGINT or SIGTERM stops the run and removes what it wrote.\n"
    "\n"
    "status DIR\n"
    "\tChecks every unit's result (each file's size and CRC-32) and names\n"
    "\tthe units that are missing, damaged, foreign (of another plan) or\n"
    "\tduplicate, the share of the range done, and the units left to run\n"
    "\t('to run: 3,41', the list tools/slurm/submit --only takes). Exit 0\n"
    "\tonly when every unit is done.\n"
    "\n"
    "merge DIR\n"
    "\tChecks every unit as status does; if any is not done, names each on\n"
    "\tstandard error and exits 1 without writing. Otherwise writes, in the\n"
    "\tcurrent directory, every file the plan selects (primes.txt,\n"
    "\tk-tuplets.txt, gaps.txt), byte for byte as one sivotka run of the\n"
    "\twhole range writes it (each under a temporary name first, renamed at\n"
    "\tthe end), and prints the count lines as sivotka prints them ('primes:\n"
    "\tN', each after a line end, in kind order, no banner), then\n"
    "\t'cpu time: S sec', the CPU time of all units together.\n"
    "\n"
    "Exit status: 0 success, 1 failure (the reason on standard error), 2 a\n"
    "wrong command line, 128+n a run stopped by signal n.\n";

// The text goes in as an argument of %s and not as the format, so a percent sign in a path or
// option is printed as it stands. The prefix and the line end are added here, so callers pass the
// bare reason. Nothing exits here: the caller still has to choose the status.
void complain(const std::string& text) { std::fprintf(stderr, "sivotka-units: %s\n", text.c_str()); }

// The reason comes first and the manual after it, both on standard error, so standard output holds
// no usage text that a script could take for results. For the text "no DIR" it prints
// "sivotka-units: no DIR", then the manual, and returns 2. It does not end the process, so the
// caller must pass the value on as the exit status.
int usage_error(const std::string& text) {
  complain(text);
  // fputs adds no line end of its own; the manual's last literal already has one.
  std::fputs(units_usage_text, stderr);
  return 2;
}

}  // namespace sivotka
