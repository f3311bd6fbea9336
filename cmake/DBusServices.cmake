# D-Bus activation of the service programs.
#
# qv_add_dbus_service(<target> <bus name> [TEST_ONLY]) writes the activation
# file "<bus name>.service" into ${QV_DBUS_SERVICE_DIR} (or, for a program
# that only tests use, ${QV_DBUS_TEST_SERVICE_DIR}), naming the built program
# by its absolute path, so the first call to the name starts the program.
#
# The private bus of the tests (scripts/test runs them inside
# `dbus-run-session --config-file=<build>/test-session-bus.conf`) activates
# from these two folders only: no service of the machine is started behind a
# test's back. For running the programs from the build tree on the desktop's own
# session bus, `cmake --build <build> --target install-dbus-services` copies
# the activation files into $XDG_DATA_HOME/dbus-1/services.
include(BusInterfaces)

set(QV_DBUS_SERVICE_DIR ${CMAKE_BINARY_DIR}/dbus-1/services
  CACHE INTERNAL "Where the activation files of the service programs are generated")
set(QV_DBUS_TEST_SERVICE_DIR ${CMAKE_BINARY_DIR}/dbus-1/test-services
  CACHE INTERNAL "Where the activation files of programs only the tests use are generated")
file(MAKE_DIRECTORY ${QV_DBUS_SERVICE_DIR} ${QV_DBUS_TEST_SERVICE_DIR})

function(qv_add_dbus_service target bus_name)
  cmake_parse_arguments(S "TEST_ONLY" "" "" ${ARGN})
  if(NOT TARGET ${target})
    message(FATAL_ERROR "qv_add_dbus_service: no target ${target}")
  endif()
  set(folder ${QV_DBUS_SERVICE_DIR})
  if(S_TEST_ONLY)
    set(folder ${QV_DBUS_TEST_SERVICE_DIR})
  endif()
  file(GENERATE OUTPUT ${folder}/${bus_name}.service
    CONTENT "[D-BUS Service]\nName=${bus_name}\nExec=$<TARGET_FILE:${target}>\n")
  if(NOT S_TEST_ONLY)
    qv_install_dbus_service(${target} ${bus_name})
  endif()
endfunction()

configure_file(${CMAKE_CURRENT_LIST_DIR}/test-session-bus.conf.in
  ${CMAKE_BINARY_DIR}/test-session-bus.conf @ONLY)

if(NOT TARGET install-dbus-services)
  add_custom_target(install-dbus-services
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${QV_DBUS_SERVICE_DIR}
            -P ${CMAKE_CURRENT_LIST_DIR}/InstallDBusServices.cmake
    COMMENT "Installing the D-Bus activation files of the service programs"
    VERBATIM)
endif()
