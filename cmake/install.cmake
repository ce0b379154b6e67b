# The installed libraries, their CMake package and pkg-config files, the
# programs and the man pages.
#
# The library is made of the objects of the three 64-bit layers
# sivotka_engine, sivotka_results and sivotka_library (nothing is compiled
# twice), in two forms:
#
# - libsivotka.so (target sivotka_shared), with the SONAME libsivotka.so.N
#   for the major version N, exporting the public API alone: the objects are
#   compiled with hidden visibility, the public headers mark what is exported
#   (SIVOTKA_API), and a version script keeps the C++ standard library's
#   instantiations in it local too;
# - libsivotka.a (target sivotka_static), one relocatable object made of all
#   the layers' objects, whose hidden symbols are localized: a program that
#   links it sees the public API alone and cannot collide with a name of the
#   library's internals. Its objects are position-independent, so it also
#   links into a shared object of the user's.
#
# The layers are a fact of the build, not of the interface: a program that
# links either library needs the headers and one library, with no link order
# to get right. The console layer stays out; it belongs to the programs. The
# 32-bit layers are not installed.

option(SIVOTKA_INSTALL "Generate the install rules" ${PROJECT_IS_TOP_LEVEL})

include(CMakePackageConfigHelpers)

set(sivotka_layer_objects
  $<TARGET_OBJECTS:sivotka_engine> $<TARGET_OBJECTS:sivotka_results> $<TARGET_OBJECTS:sivotka_library>)
# A sanitizer build's objects need the sanitizer's run-time library where
# they are linked: the engine's link options travel with both libraries.
get_target_property(sivotka_engine_link_options sivotka_engine INTERFACE_LINK_OPTIONS)
if(NOT sivotka_engine_link_options)
  set(sivotka_engine_link_options "")
endif()

# What both libraries give the programs that link them: the headers (the
# generated version.h among them), C++20, the threads.
function(sivotka_library_interface target)
  target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${target} INTERFACE cxx_std_20)
  target_link_libraries(${target} INTERFACE Threads::Threads)
  if(sivotka_engine_link_options)
    target_link_options(${target} INTERFACE ${sivotka_engine_link_options})
  endif()
endfunction()

add_library(sivotka_shared SHARED ${sivotka_layer_objects})
set_target_properties(sivotka_shared PROPERTIES
  OUTPUT_NAME sivotka EXPORT_NAME sivotka_shared LINKER_LANGUAGE CXX
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
  LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/sivotka.map)
target_link_libraries(sivotka_shared PRIVATE Threads::Threads)
target_link_options(sivotka_shared PRIVATE ${sivotka_engine_link_options}
  "LINKER:--version-script=${CMAKE_CURRENT_LIST_DIR}/sivotka.map" "LINKER:--no-undefined")
sivotka_library_interface(sivotka_shared)

file(GLOB sivotka_public_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/sivotka/*.h
  ${PROJECT_SOURCE_DIR}/include/sivotka/*.hpp)
# The static archive: one object, joined from the layers' objects, whose
# internal symbols are local (cmake/join_objects.cmake says which and why).
set(sivotka_joined ${PROJECT_BINARY_DIR}/sivotka_joined.o)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/sivotka_objects.txt
  CONTENT "$<JOIN:${sivotka_layer_objects},\n>\n")
add_custom_command(OUTPUT ${sivotka_joined}
  COMMAND ${CMAKE_COMMAND} -DLINKER=${CMAKE_LINKER} -DOBJCOPY=${CMAKE_OBJCOPY} -DREADELF=${CMAKE_READELF}
    -DOBJECTS=${PROJECT_BINARY_DIR}/sivotka_objects.txt -DHEADERS=${PROJECT_SOURCE_DIR}/include/sivotka
    -DOUTPUT=${sivotka_joined}
    -P ${CMAKE_CURRENT_LIST_DIR}/join_objects.cmake
  DEPENDS sivotka_engine sivotka_results sivotka_library ${CMAKE_CURRENT_LIST_DIR}/join_objects.cmake
    ${sivotka_public_headers}
  VERBATIM
  COMMENT "Joining the library's objects into one with its internal symbols local")
set_source_files_properties(${sivotka_joined} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
add_library(sivotka_static STATIC ${sivotka_joined})
set_target_properties(sivotka_static PROPERTIES OUTPUT_NAME sivotka EXPORT_NAME sivotka_static LINKER_LANGUAGE CXX)
sivotka_library_interface(sivotka_static)

# sivotka::sivotka, for a project that adds this one as a subdirectory: the
# shared library when BUILD_SHARED_LIBS is on, the static one otherwise, as
# CMake's own add_library chooses; both are there by their own names too. The
# installed package chooses the same way (sivotka-config.cmake).
if(BUILD_SHARED_LIBS)
  add_library(sivotka::sivotka ALIAS sivotka_shared)
else()
  add_library(sivotka::sivotka ALIAS sivotka_static)
endif()
add_library(sivotka::sivotka_shared ALIAS sivotka_shared)
add_library(sivotka::sivotka_static ALIAS sivotka_static)

if(NOT SIVOTKA_INSTALL)
  return()
endif()

set(SIVOTKA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/sivotka)

install(TARGETS sivotka RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(program sivotka32 sivotka-units)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(TARGETS sivotka_shared sivotka_static EXPORT sivotka-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Unspecified
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# Every public header, and the generated one.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/sivotka DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
install(FILES ${PROJECT_BINARY_DIR}/include/sivotka/version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/sivotka)

install(FILES ${PROJECT_BINARY_DIR}/man/sivotka.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/man/sivotka.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
if(TARGET sivotka-units)
  install(FILES ${PROJECT_BINARY_DIR}/man/sivotka-units.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(TARGET sivotka32)
  # The same page, under the 32-bit program's name.
  file(WRITE ${PROJECT_BINARY_DIR}/man/sivotka32.1 ".so man1/sivotka.1\n")
  install(FILES ${PROJECT_BINARY_DIR}/man/sivotka32.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(EXPORT sivotka-targets NAMESPACE sivotka:: DESTINATION ${SIVOTKA_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/sivotka-config.cmake.in
  ${PROJECT_BINARY_DIR}/sivotka-config.cmake INSTALL_DESTINATION ${SIVOTKA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/sivotka-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/sivotka-config.cmake ${PROJECT_BINARY_DIR}/sivotka-config-version.cmake
  DESTINATION ${SIVOTKA_CMAKE_DIR})

# The pkg-config files find the prefix from their own place (${pcfiledir}),
# as the CMake package does, so that an install under another prefix
# (cmake --install --prefix, DESTDIR) holds working files. An absolute libdir
# or includedir is written as it is.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(SIVOTKA_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(SIVOTKA_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH sivotka_pc_up "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
  string(REGEX REPLACE "/$" "" sivotka_pc_up "${sivotka_pc_up}")
  set(SIVOTKA_PC_PREFIX "\${pcfiledir}/${sivotka_pc_up}")
  set(SIVOTKA_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(SIVOTKA_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(SIVOTKA_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
# Three files: sivotka.pc for the shared library (-lsivotka, which the
# linker takes as libsivotka.so), sivotka-static.pc for the archive, named by
# its path, since -lsivotka would find the shared library first, and
# sivotka-c.pc for programs in C (the C interface, <sivotka/sivotka.h>, with
# the shared library). The C++ header needs C++20, hence -std=c++20 in the
# first two's Cflags (a later -std of the user's own wins); a C compiler
# would take it for an error. What the archive needs where it is linked (the
# threads, and a sanitizer build's run-time library) goes into its Libs,
# which a plain pkg-config --libs gives; the shared library carries its own.
set(SIVOTKA_PC_EXTRA "")
foreach(flag ${sivotka_engine_link_options})
  string(APPEND SIVOTKA_PC_EXTRA " ${flag}")
endforeach()
set(SIVOTKA_PC_DESCRIPTION "C++20, shared library")
set(SIVOTKA_PC_CFLAGS "-I\${includedir} -std=c++20")
set(SIVOTKA_PC_LIBS "-L\${libdir} -lsivotka${SIVOTKA_PC_EXTRA}")
set(SIVOTKA_PC_LIBS_PRIVATE "-pthread")
configure_file(${CMAKE_CURRENT_LIST_DIR}/sivotka.pc.in ${PROJECT_BINARY_DIR}/sivotka.pc @ONLY)
set(SIVOTKA_PC_DESCRIPTION "C++20, static library")
set(SIVOTKA_PC_LIBS "\${libdir}/libsivotka.a -pthread${SIVOTKA_PC_EXTRA}")
set(SIVOTKA_PC_LIBS_PRIVATE "")
configure_file(${CMAKE_CURRENT_LIST_DIR}/sivotka.pc.in ${PROJECT_BINARY_DIR}/sivotka-static.pc @ONLY)
set(SIVOTKA_PC_DESCRIPTION "C interface, shared library")
set(SIVOTKA_PC_CFLAGS "-I\${includedir}")
set(SIVOTKA_PC_LIBS "-L\${libdir} -lsivotka${SIVOTKA_PC_EXTRA}")
set(SIVOTKA_PC_LIBS_PRIVATE "")
configure_file(${CMAKE_CURRENT_LIST_DIR}/sivotka.pc.in ${PROJECT_BINARY_DIR}/sivotka-c.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/sivotka.pc ${PROJECT_BINARY_DIR}/sivotka-static.pc ${PROJECT_BINARY_DIR}/sivotka-c.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
