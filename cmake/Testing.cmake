# qv_add_test(<name> LABEL <component> SOURCES ... [LIBS ...] [GUI] [OWN_SESSION] [LAUNCHER command...]
#             [TIMEOUT s] [SHARDS n])
#
# One GoogleTest program per call, registered with CTest as one test carrying
# the component's label, so `ctest -L core` runs one component. The program's
# main() creates a QCoreApplication (a QApplication with GUI) before the tests
# run, so Qt event loops, timers and queued calls work inside them. A
# LAUNCHER command, when given, starts the program (its path comes last).
# OWN_SESSION runs the program (each shard) in a session bus and home of its
# own: for programs that start the services of the bus or change the settings
# they read, which would otherwise have to run one at a time.
enable_testing()

function(qv_add_test name)
  cmake_parse_arguments(T "GUI;OWN_SESSION" "LABEL;TIMEOUT;SHARDS" "SOURCES;LIBS;LAUNCHER" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "qv_add_test(${name}): LABEL is required")
  endif()
  add_executable(${name} ${T_SOURCES})
  if(T_GUI)
    target_link_libraries(${name} PRIVATE qvtestmain_gui)
  else()
    target_link_libraries(${name} PRIVATE qvtestmain)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(environment "QV_BUILD_DIR=${CMAKE_BINARY_DIR};QV_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(T_OWN_SESSION)
    list(APPEND environment "QV_TEST_SESSION=own")
  endif()
  if(NOT T_SHARDS OR T_SHARDS LESS 2)
    add_test(NAME ${name} COMMAND ${T_LAUNCHER} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${environment}")
    return()
  endif()
  # A long program of independent cases runs as SHARDS tests (name-1 ..
  # name-N), each with its share of the cases, so that ctest can run them side
  # by side.
  math(EXPR last "${T_SHARDS} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    add_test(NAME ${name}-${number} COMMAND ${T_LAUNCHER} $<TARGET_FILE:${name}>)
    set_tests_properties(${name}-${number} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
      ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()
