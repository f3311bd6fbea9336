# cmake -DBUILD_DIR=<build> -DPREFIX=<empty folder> -P InstallLayoutCheck.cmake
#
# Installs the build into PREFIX as `cmake --install` does for one user and
# checks the layout the programs rely on: service programs in libexec with
# activation files naming them there, the application's desktop entry, icon
# and shipped resources.
foreach(var BUILD_DIR PREFIX)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is required")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

set(expected
  share/applications/com.veltranic.QuarnDrive-Vask.desktop
  share/icons/hicolor/scalable/apps/com.veltranic.QuarnDrive-Vask.svg
  share/quarndrive-vask/support/StdExclusions.plist
  share/dbus-1/services/com.veltranic.QuarnDrive-Vask.qbackup.service)
foreach(relative IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${relative}")
    message(FATAL_ERROR "missing after install: ${relative}")
  endif()
endforeach()

file(GLOB activation_files "${PREFIX}/share/dbus-1/services/*.service")
foreach(activation IN LISTS activation_files)
  file(STRINGS "${activation}" exec_line REGEX "^Exec=")
  string(REGEX REPLACE "^Exec=" "" program "${exec_line}")
  string(FIND "${program}" "${PREFIX}/libexec/quarndrive-vask/" at)
  if(NOT at EQUAL 0 OR NOT EXISTS "${program}" OR IS_DIRECTORY "${program}")
    message(FATAL_ERROR "${activation} names ${program}, not an installed program")
  endif()
endforeach()

find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
  execute_process(COMMAND ${VALIDATE} "${PREFIX}/share/applications/com.veltranic.QuarnDrive-Vask.desktop"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0 OR NOT output STREQUAL "")
    message(FATAL_ERROR "the installed desktop entry is not valid:\n${output}")
  endif()
endif()
file(REMOVE_RECURSE "${PREFIX}")
message(STATUS "install layout checked")
