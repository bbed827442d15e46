# The packaging checks, run by CTest as cmake -DCHECK=<name> ... -P check.cmake.
#   man      PAGE NAME VERSION GROFF LEXGROG: the page exists, is headed for
#            NAME in section 1 of this release, and groff and lexgrog read it
#            without a complaint
#   options  PAGE PROGRAM: the page names every option of PROGRAM --help
#   release  METAINFO VERSION: the newest release in the metainfo is VERSION
#   icons    ICON_DIR IDS SIZES WORK_DIR RSVG_CONVERT COMPARE: each PNG size
#            is its SVG as rendered now
#   tree     BUILD_DIR TREE SIZES APPSTREAMCLI: the installed desktop files and
#            metainfo pass appstreamcli validate-tree, and every launcher's
#            icon is installed at every size
cmake_minimum_required(VERSION 3.25)

function(check_man_page)
  if(NOT EXISTS "${PAGE}")
    message(FATAL_ERROR "${PAGE} is missing")
  endif()
  file(SIZE "${PAGE}" size)
  if(size EQUAL 0)
    message(FATAL_ERROR "${PAGE} is empty")
  endif()

  file(STRINGS "${PAGE}" headers REGEX "^\\.TH ")
  list(LENGTH headers count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${PAGE} has ${count} .TH lines, not 1")
  endif()
  # help2man writes the name in capitals.
  string(TOUPPER "${headers}" header)
  string(TOUPPER "${NAME}" name)
  string(REPLACE "." "\\." version "${VERSION}")
  if(NOT header MATCHES "^\\.TH \"?${name}\"? \"?1\"? \"[^\"]+\" \"PAVONA ${version}\"")
    message(FATAL_ERROR "${PAGE}: the header ${headers} is not for ${NAME}(1) of Pavona ${VERSION}")
  endif()

  # -ww: every warning, such as an unknown macro or a line that cannot be
  # set; -z: set the page but print nothing.
  execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z "${PAGE}"
                  RESULT_VARIABLE status ERROR_VARIABLE complaints)
  if(NOT status EQUAL 0 OR NOT complaints STREQUAL "")
    message(FATAL_ERROR "groff cannot set ${PAGE} cleanly (status ${status}):\n${complaints}")
  endif()

  # lexgrog reads the NAME section as mandb does for whatis and apropos.
  execute_process(COMMAND ${LEXGROG} "${PAGE}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE whatis ERROR_VARIABLE complaints)
  if(NOT status EQUAL 0 OR NOT whatis MATCHES ": \"${NAME} - [^\"]+\"")
    message(FATAL_ERROR "the NAME section of ${PAGE} gives no whatis line for ${NAME}:\n${whatis}${complaints}")
  endif()
endfunction()

function(check_man_options)
  execute_process(COMMAND "${PROGRAM}" --help RESULT_VARIABLE status OUTPUT_VARIABLE help)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --help failed with ${status}")
  endif()
  # An option is a dash after anything but a letter, digit or dash ("-P" in
  # "[-Pn]", "--run"), not the hyphen of "left-top". A single-dash option is
  # one character ("-Fpalette.bmp" is -F).
  string(REGEX MATCHALL "(^|[^A-Za-z0-9-])--?[A-Za-z0-9][A-Za-z0-9-]*" found "${help}")
  set(options)
  foreach(match IN LISTS found)
    string(REGEX REPLACE "^[^-]" "" option "${match}")
    if(NOT option MATCHES "^--")
      string(SUBSTRING "${option}" 0 2 option)
    endif()
    list(APPEND options "${option}")
  endforeach()
  list(REMOVE_DUPLICATES options)
  if(NOT options)
    message(FATAL_ERROR "found no options in the --help of ${PROGRAM}")
  endif()

  # The page's text without font changes and with its minus signs as dashes.
  file(READ "${PAGE}" text)
  string(REPLACE "\\-" "-" text "${text}")
  string(REGEX REPLACE "\\\\f(\\(..|\\[[^]]*\\]|.)" "" text "${text}")
  string(REPLACE "\\c" "" text "${text}")
  set(missing)
  foreach(option IN LISTS options)
    if(NOT text MATCHES "(^|[^A-Za-z0-9-])${option}([^A-Za-z0-9-]|$)")
      list(APPEND missing "${option}")
    endif()
  endforeach()
  if(missing)
    message(FATAL_ERROR "${PAGE} does not mention these options of ${PROGRAM} --help: ${missing}")
  endif()
endfunction()

function(check_release)
  file(READ "${METAINFO}" text)
  if(NOT text MATCHES "<release version=\"([^\"]+)\"")
    message(FATAL_ERROR "${METAINFO} lists no release")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    message(FATAL_ERROR "the newest release in ${METAINFO} is ${CMAKE_MATCH_1}, the project's version ${VERSION}")
  endif()
endfunction()

function(check_icons)
  string(REPLACE "," ";" ids "${IDS}")
  string(REPLACE "," ";" sizes "${SIZES}")
  file(REMOVE_RECURSE "${WORK_DIR}")
  file(MAKE_DIRECTORY "${WORK_DIR}")
  set(faults)
  foreach(id IN LISTS ids)
    foreach(size IN LISTS sizes)
      set(kept "${ICON_DIR}/${size}x${size}/${id}.png")
      set(fresh "${WORK_DIR}/${id}-${size}.png")
      if(NOT EXISTS "${kept}")
        list(APPEND faults "${kept} is missing")
        continue()
      endif()
      execute_process(COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o "${fresh}" "${ICON_DIR}/${id}.svg"
                      RESULT_VARIABLE status ERROR_VARIABLE complaints)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "rsvg-convert cannot render ${id}.svg:\n${complaints}")
      endif()
      # AE: the number of pixels that differ by more than the fuzz, which
      # allows for another librsvg's antialiasing. Status 1: they differ
      # (a picture of another size too), 2: not comparable at all.
      execute_process(COMMAND ${COMPARE} -metric AE -fuzz 2% "${kept}" "${fresh}" null:
                      RESULT_VARIABLE status ERROR_VARIABLE differing)
      string(STRIP "${differing}" differing)
      if(NOT status EQUAL 0)
        list(APPEND faults "${kept} is not ${id}.svg at ${size} px (${differing})")
      endif()
    endforeach()
  endforeach()
  if(faults)
    list(JOIN faults "\n" faults)
    message(FATAL_ERROR "${faults}\nMake the PNGs again as packaging/CMakeLists.txt says.")
  endif()
endfunction()

function(check_tree)
  file(REMOVE_RECURSE "${TREE}")
  foreach(component desktop man)
    execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --component ${component}
                            --prefix "${TREE}/usr"
                    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE complaints)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "installing the ${component} files failed:\n${complaints}")
    endif()
  endforeach()
  execute_process(COMMAND ${APPSTREAMCLI} validate-tree --no-net --strict "${TREE}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE complaints)
  message("${report}${complaints}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "appstreamcli validate-tree failed with ${status}")
  endif()

  # validate-tree does not look for the icons: each launcher's icon must be
  # there as the SVG and at every PNG size.
  string(REPLACE "," ";" sizes "${SIZES}")
  set(hicolor "${TREE}/usr/share/icons/hicolor")
  file(GLOB launchers "${TREE}/usr/share/applications/*.desktop")
  if(NOT launchers)
    message(FATAL_ERROR "no desktop file was installed")
  endif()
  set(missing)
  foreach(launcher IN LISTS launchers)
    file(STRINGS "${launcher}" icon REGEX "^Icon=")
    string(REGEX REPLACE "^Icon=" "" icon "${icon}")
    set(wanted "${hicolor}/scalable/apps/${icon}.svg")
    foreach(size IN LISTS sizes)
      list(APPEND wanted "${hicolor}/${size}x${size}/apps/${icon}.png")
    endforeach()
    foreach(file IN LISTS wanted)
      if(NOT EXISTS "${file}")
        list(APPEND missing "${file}")
      endif()
    endforeach()
  endforeach()
  if(missing)
    list(JOIN missing "\n" missing)
    message(FATAL_ERROR "icons named by the desktop files were not installed:\n${missing}")
  endif()
endfunction()

if(CHECK STREQUAL "man")
  check_man_page()
elseif(CHECK STREQUAL "options")
  check_man_options()
elseif(CHECK STREQUAL "release")
  check_release()
elseif(CHECK STREQUAL "icons")
  check_icons()
elseif(CHECK STREQUAL "tree")
  check_tree()
else()
  message(FATAL_ERROR "unknown check \"${CHECK}\"")
endif()
