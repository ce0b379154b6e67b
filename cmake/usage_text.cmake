# The usage text of sivotka, made from its man page: the lines between
# ".\" usage text begins" and ".\" usage text ends" in doc/sivotka.1.in, in
# roff with "\-" for a "-" and a tab between an option and its text. The man
# page is where the options are described; the program's usage text and the
# README's table of the options follow it.
#
# include()d by the build: sivotka_usage_text(MAN OUTPUT) writes the text
# as a C++ string literal into OUTPUT (app/usage_text.inc, which
# src/app/command_line.cpp includes).
#
# Run as a script, it checks the README:
#   cmake -DMAN=doc/sivotka.1.in -DREADME=README.md -P cmake/usage_text.cmake
# The README must hold the synopsis (the first line) and the table of the
# options, one row per further line, "| `-c` | keep the gap threshold ... |",
# in the text's order and with its words. Fails with the first difference.

# The text's lines, from the man page; each "\-" becomes "-", and any other
# escape is refused, so that a change to the page cannot slip into the
# program's text unread.
# CMake keeps lists in strings separated by ";" and reads "[" and "]" as
# brackets, all of which the usage text has: the lines carry them encoded
# (sivotka_usage_decode gives one back as it is).
function(sivotka_usage_decode text out_var)
  string(REPLACE "<semicolon>" ";" text "${text}")
  string(REPLACE "<open>" "[" text "${text}")
  string(REPLACE "<close>" "]" text "${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

function(sivotka_usage_lines man out_var)
  file(READ "${man}" whole)
  string(REPLACE ";" "<semicolon>" whole "${whole}")
  string(REPLACE "[" "<open>" whole "${whole}")
  string(REPLACE "]" "<close>" whole "${whole}")
  string(REPLACE "\n" ";" page "${whole}")
  set(inside FALSE)
  set(found FALSE)
  set(lines "")
  foreach(line IN LISTS page)
    if(line STREQUAL ".\\\" usage text begins")
      set(inside TRUE)
      set(found TRUE)
    elseif(line STREQUAL ".\\\" usage text ends")
      set(inside FALSE)
    elseif(inside)
      string(REPLACE "\\-" "-" text "${line}")
      if(text MATCHES "\\\\" OR text MATCHES "^[.']")
        message(FATAL_ERROR "${man}: the usage text has a roff escape or request other than \\- : ${line}")
      endif()
      list(APPEND lines "${text}")
    endif()
  endforeach()
  if(NOT found OR inside OR lines STREQUAL "")
    message(FATAL_ERROR "${man}: no usage text between \".\\\" usage text begins\" and \".\\\" usage text ends\"")
  endif()
  set(${out_var} "${lines}" PARENT_SCOPE)
endfunction()

function(sivotka_usage_text man output)
  sivotka_usage_lines("${man}" lines)
  set(literal "// Made by cmake/usage_text.cmake from the man page doc/sivotka.1.in; edit it there.\n")
  foreach(line IN LISTS lines)
    sivotka_usage_decode("${line}" line)
    string(REPLACE "\\" "\\\\" line "${line}")
    string(REPLACE "\"" "\\\"" line "${line}")
    string(REPLACE "\t" "\\t" line "${line}")
    string(APPEND literal "\"${line}\\n\"\n")
  endforeach()
  # Written only when it changed, so that a reconfigure rebuilds nothing.
  file(CONFIGURE OUTPUT "${output}" CONTENT "${literal}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND NOT CMAKE_PARENT_LIST_FILE)
  if(NOT MAN OR NOT README)
    message(FATAL_ERROR "usage: cmake -DMAN=doc/sivotka.1.in -DREADME=README.md -P cmake/usage_text.cmake")
  endif()
  sivotka_usage_lines("${MAN}" lines)
  file(READ "${README}" readme)
  list(POP_FRONT lines synopsis)
  sivotka_usage_decode("${synopsis}" synopsis)
  string(FIND "${readme}" "\n${synopsis}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${README} lacks the synopsis of ${MAN}:\n${synopsis}")
  endif()
  set(table "| option | what it does |\n|---|---|\n")
  foreach(line IN LISTS lines)
    sivotka_usage_decode("${line}" line)
    string(FIND "${line}" "\t" tab)
    if(tab EQUAL -1)
      message(FATAL_ERROR "${MAN}: a usage line without a tab between the option and its text: ${line}")
    endif()
    string(SUBSTRING "${line}" 0 ${tab} option)
    math(EXPR rest "${tab} + 1")
    string(SUBSTRING "${line}" ${rest} -1 what)
    string(APPEND table "| `${option}` | ${what} |\n")
  endforeach()
  string(FIND "${readme}" "\n${table}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${README}'s table of the options differs from the usage text of ${MAN}; it should read:\n${table}")
  endif()
  message(STATUS "${README}: the synopsis and the table of the options follow ${MAN}")
endif()
