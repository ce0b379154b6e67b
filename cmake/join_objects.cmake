# Joins the library's objects into the one object of the static archive and
# keeps its internal symbols to itself:
#
#   cmake -DLINKER=ld -DOBJCOPY=objcopy -DREADELF=readelf -DOBJECTS=list.txt
#         -DHEADERS=include/sivotka -DOUTPUT=joined.o -P cmake/join_objects.cmake
#
# OBJECTS names a file with one object per line. `ld -r` joins them; then
# every symbol that the visibility marks hid (every name that the public
# headers do not mark SIVOTKA_API) is made local, so that a program linking
# the archive sees the public API alone and none of the library's internal
# names can collide with its own.
#
# Except what a program's own objects may hold too, in a COMDAT group of the
# same name: the inline functions and variables of the public headers
# (file_names, gap_merge, uint128), the standard library's templates
# (std::vector<file_error>), and the DW.ref.* words through which the unwind
# tables reach the personality routine and the types of catch clauses. The
# linker keeps one group of a name and drops the others; were the archive's
# symbols local, its code would still point into its dropped copy (the link
# fails with "defined in discarded section", or an exception crashes the
# unwinder). Kept global they stay hidden and weak, and any copy serves,
# since they are the same everywhere. The groups of the library's internal
# inline code and tables, which no program can hold, are made local too.
foreach(var LINKER OBJCOPY READELF OBJECTS HEADERS OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "join_objects.cmake: -D${var}=... missing")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " shown)
    message(FATAL_ERROR "join_objects.cmake: ${shown} failed (${status}):\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(STRINGS "${OBJECTS}" objects)
set(joined "${OUTPUT}.joined")
run(${LINKER} -r -o ${joined} ${objects})

# The sections that belong to a COMDAT group.
run(${READELF} -gW ${joined})
string(REGEX MATCHALL "\n +\\[ *[0-9]+\\] +[^\n]*" members "${run_output}")
set(grouped "")
foreach(member IN LISTS members)
  if(member MATCHES "\\[ *([0-9]+)\\]")
    list(APPEND grouped "${CMAKE_MATCH_1}")
  endif()
endforeach()

# The names that the public headers spell, outside comments.
file(GLOB headers "${HEADERS}/*.h" "${HEADERS}/*.hpp")
set(public "")
foreach(header IN LISTS headers)
  file(READ "${header}" text)
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" words "${text}")
  list(APPEND public ${words})
endforeach()
list(REMOVE_DUPLICATES public)

# Whether a symbol of a COMDAT group may be in a program's objects too: the
# unwind tables' words, the standard library's entities (std, __gnu_cxx, and
# the manglings' abbreviations for std::allocator and the strings and
# streams), and the entities of namespace sivotka whose first name is one of
# the public headers'.
function(shared_with_programs name out_var)
  set(shared FALSE)
  if(name MATCHES "^DW\\.ref\\."
     OR name MATCHES "^_Z(Z|T[ISV])?N?K?(St|Sa|Sb|Ss|Si|So|Sd|9__gnu_cxx)")
    set(shared TRUE)
  elseif(name MATCHES "^_Z(Z|T[ISV])?N?K?7sivotka([0-9]+)(.*)$")
    set(length ${CMAKE_MATCH_2})
    string(SUBSTRING "${CMAKE_MATCH_3}" 0 ${length} first)
    list(FIND public "${first}" at)
    if(NOT at EQUAL -1)
      set(shared TRUE)
    endif()
  endif()
  set(${out_var} ${shared} PARENT_SCOPE)
endfunction()

# The defined global or weak symbols of hidden or internal visibility: local
# unless a program may share their group.
run(${READELF} -sW ${joined})
string(REPLACE ";" "," table "${run_output}")
string(REPLACE "\n" ";" lines "${table}")
set(localize "")
foreach(line IN LISTS lines)
  if(line MATCHES "^ *[0-9]+: +[0-9a-f]+ +[0-9]+ +[A-Z_]+ +(GLOBAL|WEAK) +(HIDDEN|INTERNAL) +([0-9]+) +([^ ]+)$")
    set(name "${CMAKE_MATCH_4}")
    list(FIND grouped "${CMAKE_MATCH_3}" at)
    set(shared FALSE)
    if(NOT at EQUAL -1)
      shared_with_programs("${name}" shared)
    endif()
    if(NOT shared)
      string(APPEND localize "${name}\n")
    endif()
  endif()
endforeach()
file(WRITE "${OUTPUT}.local" "${localize}")
run(${OBJCOPY} --localize-symbols=${OUTPUT}.local ${joined} ${OUTPUT})
file(REMOVE ${joined} ${OUTPUT}.local)
