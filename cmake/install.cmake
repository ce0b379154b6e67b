# The installed library, its CMake package and pkg-config file, the programs
# and the man page.
#
# The library is installed as one static archive, libsivotka.a, made of the
# objects of the three layers sivotka_engine, sivotka_results and
# sivotka_library (nothing is compiled twice). The layers are a fact of the
# build, not of the interface: a program that links the library needs the
# header and one archive, with no link order to get right, and the layers may
# be cut differently later without changing what users link. The console
# layer stays out; it belongs to the programs. The 32-bit layers are not
# installed.

option(SIVOTKA_INSTALL "Generate the install rules" ${PROJECT_IS_TOP_LEVEL})

include(CMakePackageConfigHelpers)

add_library(sivotka_archive STATIC
  $<TARGET_OBJECTS:sivotka_engine> $<TARGET_OBJECTS:sivotka_results> $<TARGET_OBJECTS:sivotka_library>)
set_target_properties(sivotka_archive PROPERTIES OUTPUT_NAME sivotka EXPORT_NAME sivotka LINKER_LANGUAGE CXX)
target_include_directories(sivotka_archive INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(sivotka_archive INTERFACE cxx_std_20)
target_link_libraries(sivotka_archive INTERFACE Threads::Threads)
# A sanitizer build's objects need the sanitizer's run-time library where
# they are linked: the engine's link options travel with the archive.
get_target_property(sivotka_engine_link_options sivotka_engine INTERFACE_LINK_OPTIONS)
if(sivotka_engine_link_options)
  target_link_options(sivotka_archive INTERFACE ${sivotka_engine_link_options})
else()
  set(sivotka_engine_link_options "")
endif()
# The same name as the installed target, for a project that adds this one as
# a subdirectory.
add_library(sivotka::sivotka ALIAS sivotka_archive)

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

install(TARGETS sivotka_archive EXPORT sivotka-targets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/sivotka/sivotka.hpp ${PROJECT_SOURCE_DIR}/include/sivotka/outputs.hpp
  ${PROJECT_SOURCE_DIR}/include/sivotka/uint128.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/sivotka)
install(FILES ${PROJECT_SOURCE_DIR}/doc/sivotka.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET sivotka-units)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/sivotka-units.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(TARGET sivotka32)
  # The same page, under the 32-bit program's name.
  file(WRITE ${PROJECT_BINARY_DIR}/sivotka32.1 ".so man1/sivotka.1\n")
  install(FILES ${PROJECT_BINARY_DIR}/sivotka32.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(EXPORT sivotka-targets NAMESPACE sivotka:: DESTINATION ${SIVOTKA_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/sivotka-config.cmake.in
  ${PROJECT_BINARY_DIR}/sivotka-config.cmake INSTALL_DESTINATION ${SIVOTKA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/sivotka-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/sivotka-config.cmake ${PROJECT_BINARY_DIR}/sivotka-config-version.cmake
  DESTINATION ${SIVOTKA_CMAKE_DIR})

# The pkg-config file finds the prefix from its own place (${pcfiledir}), as
# the CMake package does, so that an install under another prefix
# (cmake --install --prefix, DESTDIR) holds a working file. An absolute
# libdir or includedir is written as it is.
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
# The library is a static archive only, so what it needs (the threads, and a
# sanitizer build's run-time library) goes into Libs, which a plain
# pkg-config --libs gives, rather than into Libs.private, which only
# pkg-config --static adds.
set(SIVOTKA_PC_LIBS "-L\${libdir} -lsivotka -pthread")
foreach(flag ${sivotka_engine_link_options})
  string(APPEND SIVOTKA_PC_LIBS " ${flag}")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/sivotka.pc.in ${PROJECT_BINARY_DIR}/sivotka.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/sivotka.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
