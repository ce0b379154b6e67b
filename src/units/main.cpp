// sivotka-units: a range as work units, run on any number of machines (by a
// Slurm job array, GNU parallel, or by hand) and merged into exactly the
// files and counts of one sivotka run of the whole range.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "app/memory_messages.hpp"
#include "sivotka/sivotka.hpp"
#include "units/commands.hpp"

int main(int argc, char** argv) {
  using namespace sivotka;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(units_usage_text, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("sivotka-units (%s)\n", version());
    return 0;
  }
  if (argc < 2) return usage_error("no command");
  const std::string command = argv[1];
  const Words words(argv + 2, argv + argc);
  try {
    if (command == "plan") return plan_command(words);
    if (command == "run") return run_command(words);
    if (command == "status") return status_command(words);
    if (command == "merge") return merge_command(words);
  } catch (const std::bad_alloc& e) {
    complain(memory_message(e));
    return 1;
  } catch (const std::exception& e) {
    complain(e.what());
    return 1;
  }
  return usage_error("no command '" + command + "' (plan, run, status, merge)");
}
