// The usage text of sivotka-units (its --help, the manual in short) and the
// two ways its commands complain.
#include <cstdio>
#include <string>

#include "units/commands.hpp"

namespace sivotka {

// The text is one array: the compiler joins the adjacent literals, so each line carries its own
// \n, and leaving one out would run two lines together without an error. It is written with fputs
// and not as a format, so a percent sign in it would need no doubling. A const at namespace scope
// is local to its source file unless an earlier declaration makes it extern, so other sources can
// link to this array only if such a declaration comes before it.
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
    "\t$SLURM_CPUS_PER_TASK, else every processor the process may use, or\n"
    "\tits share of them when other units of the plan run on this host, as\n"
    "\tunder GNU parallel). The result is written to a temporary directory in\n"
    "\tDIR, checked and renamed to DIR/unit-NNNN: nothing that looks done is\n"
    "\tleft when the run dies. A unit that is done already is left as it is\n"
    "\t(exit 0), also when another run finishes it meanwhile; a damaged or\n"
    "\tforeign one is moved aside to DIR/damaged-unit-NNNN-* and run again.\n"
    "\tCopies of the unit under other names (unit-3 beside unit-0003) are\n"
    "\tmoved aside to DIR/duplicate-*; a done copy alone is kept under the\n"
    "\tunit's name. SIGINT, SIGTERM or SIGHUP stops the run and removes what\n"
    "\tit wrote.\n"
    "\n"
    "status DIR\n"
    "\tChecks every unit's result (each file's size and CRC-32) and names\n"
    "\tthe units that are missing, damaged, foreign (of another plan) or\n"
    "\tduplicate, the share of the range done, the units left to run\n"
    "\t('to run: 3,41', the list tools/slurm/submit --only takes) and the\n"
    "\tduplicates to settle ('to settle: 2', which a run of each settles).\n"
    "\tExit 0 only when every unit is done.\n"
    "\n"
    "merge DIR\n"
    "\tChecks every unit as status does; if any is not done, names each on\n"
    "\tstandard error and exits 1 without writing. Otherwise writes, in the\n"
    "\tcurrent directory, every file the plan selects (primes.txt,\n"
    "\tk-tuplets.txt, gaps.txt), byte for byte as one sivotka run of the\n"
    "\twhole range writes it, and prints the count lines as sivotka prints\n"
    "\tthem ('primes: N', each after a line end, in kind order, no banner),\n"
    "\tthen 'cpu time: S sec', the CPU time of all units together. All or\n"
    "\tnothing: a final name held by a directory refuses the merge; the\n"
    "\tfiles are written under temporary names and renamed at the end, and\n"
    "\twhen a rename fails the names renamed before it get their earlier\n"
    "\tfiles back. SIGINT, SIGTERM or SIGHUP stops it and removes its\n"
    "\ttemporaries; those of a merge that died are removed by the next one.\n"
    "\n"
    "Exit status: 0 success, 1 failure (the reason on standard error), 2 a\n"
    "wrong command line, 128+n a run stopped by signal n.\n";

// Adds the program's name in front and the line end behind, so text comes without either: "no
// plan" is printed as "sivotka-units: no plan". The text is passed as an argument to %s and never
// as the format itself, so a percent sign in it, say from a file name, is printed as it stands.
// Standard error keeps complaints out of output that is piped or captured.
void complain(const std::string& text) { std::fprintf(stderr, "sivotka-units: %s\n", text.c_str()); }

// Does not end the process: the caller has to hand the returned status on for it to become the
// exit status.
int usage_error(const std::string& text) {
  // The reason goes first, ahead of the long usage text.
  complain(text);
  // fputs, unlike puts, adds no line end; the text ends with its own.
  std::fputs(units_usage_text, stderr);
  // The status that the end of the usage text promises for a wrong command line, apart from 1 for
  // a failure; the two must change together.
  return 2;
}

}  // namespace sivotka
