# Registers tests that run inside the private test world (run-in-world, see README.md).
#
#   lorvane_add_world_test(NAME <name> COMMAND <target-or-path> [args...]
#                          [WORLD_ARGS ...] [TIMEOUT <s>] [LABELS ...] [PROCESSORS <n>])
#   lorvane_add_world_gtest(TARGET <gtest-target> [WORLD_ARGS ...] [TIMEOUT <s>] [LABELS ...]
#                           [PROCESSORS <n>])
#
# Every test gets a fresh world and the label "world". A world with a display counts as two
# processors (WebKit is heavy), one without as one, so that `ctest -j 15` runs at most seven
# WebKit worlds at once. Artefacts go to <build>/test-artifacts/<test name> unless
# LORVANE_ARTIFACTS names another root.
include_guard(GLOBAL)
include(GoogleTest)

set(LORVANE_RUN_IN_WORLD "${CMAKE_CURRENT_LIST_DIR}/run-in-world" CACHE INTERNAL "The world runner")
set(LORVANE_WORLD_ARTIFACTS_ROOT "${CMAKE_BINARY_DIR}/test-artifacts" CACHE INTERNAL
  "Default root of the world tests' artefact folders")

# Sets `out` to the PROCESSORS a world with these run-in-world arguments should claim.
function(_lorvane_world_processors out explicit)
  if(explicit)
    set(${out} ${explicit} PARENT_SCOPE)
  elseif("--no-display" IN_LIST ARGN)
    set(${out} 1 PARENT_SCOPE)
  else()
    set(${out} 2 PARENT_SCOPE)
  endif()
endfunction()

function(lorvane_add_world_test)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "NAME;TIMEOUT;PROCESSORS" "COMMAND;WORLD_ARGS;LABELS")
  if(NOT ARG_NAME OR NOT ARG_COMMAND)
    message(FATAL_ERROR "lorvane_add_world_test needs NAME and COMMAND")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "lorvane_add_world_test: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  list(POP_FRONT ARG_COMMAND program)
  if(TARGET ${program})
    set(program "$<TARGET_FILE:${program}>")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  _lorvane_world_processors(processors "${ARG_PROCESSORS}" ${ARG_WORLD_ARGS})
  add_test(NAME ${ARG_NAME}
    COMMAND ${LORVANE_RUN_IN_WORLD} --name ${ARG_NAME} ${ARG_WORLD_ARGS} -- ${program} ${ARG_COMMAND})
  set_tests_properties(${ARG_NAME} PROPERTIES
    LABELS "world;${ARG_LABELS}"
    TIMEOUT ${ARG_TIMEOUT}
    PROCESSORS ${processors}
    ENVIRONMENT "LORVANE_ARTIFACTS_DEFAULT=${LORVANE_WORLD_ARTIFACTS_ROOT}")
endfunction()

# Each case of the GoogleTest executable becomes its own ctest test, run in its own world. The
# world runner is the target's CROSSCOMPILING_EMULATOR, which gtest_discover_tests puts in front of
# both the listing (run-in-world runs --gtest_list_tests directly, without a world) and each case
# (--gtest_filter=Suite.Case, which also names the artefact folder).
function(lorvane_add_world_gtest)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "TARGET;TIMEOUT;PROCESSORS" "WORLD_ARGS;LABELS")
  if(NOT ARG_TARGET OR NOT TARGET ${ARG_TARGET})
    message(FATAL_ERROR "lorvane_add_world_gtest needs TARGET naming a GoogleTest executable")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "lorvane_add_world_gtest: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  _lorvane_world_processors(processors "${ARG_PROCESSORS}" ${ARG_WORLD_ARGS})
  set_property(TARGET ${ARG_TARGET} PROPERTY CROSSCOMPILING_EMULATOR
    ${LORVANE_RUN_IN_WORLD} ${ARG_WORLD_ARGS} --)
  # A list value inside PROPERTIES is flattened by the discovery script (and then pairs every
  # later name with the wrong value), so the labels are set by an include file of their own that
  # ctest reads after the discovered tests.
  gtest_discover_tests(${ARG_TARGET}
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${ARG_TARGET}_WORLD_TESTS
    PROPERTIES
      TIMEOUT ${ARG_TIMEOUT}
      PROCESSORS ${processors}
      ENVIRONMENT "LORVANE_ARTIFACTS_DEFAULT=${LORVANE_WORLD_ARTIFACTS_ROOT}")
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}_world_labels.cmake)
  file(GENERATE OUTPUT ${labels_file} CONTENT
    "foreach(test IN LISTS ${ARG_TARGET}_WORLD_TESTS)\n  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"world;${ARG_LABELS}\")\nendforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()
