# SPDX-License-Identifier: MIT
# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) once the files are staged in
# CPACK_TEMPORARY_DIRECTORY: the package's Depends, worked out by
# dpkg-shlibdeps from every ELF file it ships. The libraries in
# CPACK_PAVONA_PRIVATE_LIBDIR (/usr/lib/pavona) are given as private (-l):
# they are in the package itself.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps REQUIRED)

file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
set(elf_files)
foreach(file IN LISTS staged)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    list(APPEND elf_files "${file}")
  endif()
endforeach()
if(NOT elf_files)
  message(FATAL_ERROR "no programs or libraries were staged in ${CPACK_TEMPORARY_DIRECTORY}")
endif()

# dpkg-shlibdeps wants to run in a source tree: a control file naming the
# package is all it reads.
set(work "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
file(REMOVE_RECURSE "${work}")
file(WRITE "${work}/debian/control" "Source: ${CPACK_PACKAGE_NAME}\n\nPackage: ${CPACK_PACKAGE_NAME}\nArchitecture: any\n")
execute_process(COMMAND ${DPKG_SHLIBDEPS} -O "-l${CPACK_TEMPORARY_DIRECTORY}${CPACK_PAVONA_PRIVATE_LIBDIR}" ${elf_files}
                WORKING_DIRECTORY "${work}"
                RESULT_VARIABLE status OUTPUT_VARIABLE substvars ERROR_VARIABLE complaints)
if(NOT status EQUAL 0 OR NOT substvars MATCHES "shlibs:Depends=([^\n]+)")
  message(FATAL_ERROR "dpkg-shlibdeps failed (${status}):\n${complaints}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
message(STATUS "Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
