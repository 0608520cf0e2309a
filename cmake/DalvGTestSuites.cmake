# Run by ctest before the tests: registers one ctest test per GoogleTest suite of a program, so a
# program starts once per suite rather than once per test case (each start loads the Qt, FFmpeg and
# sanitizer runtimes). Set by the include file dalv_add_test writes: DALV_TEST_PROGRAM,
# DALV_TEST_NAME, DALV_TEST_LABEL, DALV_TEST_EMULATOR, DALV_TEST_WRAPPER (runs each suite in a mount
# namespace of its own).

if(NOT EXISTS "${DALV_TEST_PROGRAM}")
  add_test("${DALV_TEST_NAME}_NOT_BUILT" "${DALV_TEST_PROGRAM}")
  set_tests_properties("${DALV_TEST_NAME}_NOT_BUILT" PROPERTIES RESOURCE_GROUPS cpu:1)
  return()
endif()

# Listing needs no display: the program runs without its emulator (xvfb-run) here.
execute_process(
  COMMAND "${DALV_TEST_PROGRAM}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_error
  RESULT_VARIABLE listing_result
  TIMEOUT 120)
if(NOT listing_result EQUAL 0)
  message(FATAL_ERROR "${DALV_TEST_PROGRAM} --gtest_list_tests failed (${listing_result}):\n${listing}${listing_error}")
endif()

# Suite lines start in the first column ("Suite." or "Prefix/Suite.  # TypeParam = ..."), test lines
# are indented.
string(REPLACE ";" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ .#][^ .]*)\\.")
    list(APPEND suites "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES suites)

list(LENGTH DALV_TEST_EMULATOR emulator_length)
if(emulator_length GREATER 0)
  list(GET DALV_TEST_EMULATOR 0 emulator_program)
else()
  set(emulator_program "")
endif()

# Seconds the long suites take (cmake/TestCosts.txt): without costs of its own from an earlier run, ctest
# starts tests in the order they are listed, and a long suite started last holds the run's end.
if(NOT DEFINED DALV_TEST_COSTS_READ)
  set(DALV_TEST_COSTS_READ TRUE)
  if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/TestCosts.txt")
    file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/TestCosts.txt" cost_lines REGEX "^[^# ]+ +[0-9.]+$")
    foreach(cost_line IN LISTS cost_lines)
      string(REGEX MATCH "^([^ ]+) +([0-9.]+)$" cost_match "${cost_line}")
      set("DALV_TEST_COST_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
    endforeach()
  endif()
  # How much of a core a suite takes when ./test.sh runs ctest with its resource file (two slots of "cpu"
  # per core, more jobs than cores): a suite that computes takes a core (2 slots), one that mostly waits
  # half of one (1), one that holds tight time bounds 3, so on two cores beside it runs at most a
  # waiting suite (cmake/TestSlots.txt). Without the resource file ctest ignores the slots.
  if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/TestSlots.txt")
    file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/TestSlots.txt" slot_lines REGEX "^[^# ]+ +(computes|waits|timed)$")
    foreach(slot_line IN LISTS slot_lines)
      string(REGEX MATCH "^([^ ]+) +([a-z]+)$" slot_match "${slot_line}")
      set("DALV_TEST_KIND_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
      list(APPEND DALV_TEST_SLOT_NAMES "${CMAKE_MATCH_1}")
    endforeach()
  endif()
  # Programs whose suites may run in the idle class beside other work, and the suites kept out of it
  # (cmake/TestIdle.txt).
  if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/TestIdle.txt")
    file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/TestIdle.txt" idle_lines REGEX "^[^# ]+( +bounded)?$")
    foreach(idle_line IN LISTS idle_lines)
      if(idle_line MATCHES "^([^ ]+) +bounded$")
        set("DALV_TEST_BOUNDED_${CMAKE_MATCH_1}" TRUE)
        list(APPEND DALV_TEST_BOUNDED_NAMES "${CMAKE_MATCH_1}")
      else()
        set("DALV_TEST_IDLE_${idle_line}" TRUE)
      endif()
    endforeach()
  endif()
endif()

# A line naming a suite this program does not have would be ignored: the run stops instead.
foreach(slot_name IN LISTS DALV_TEST_SLOT_NAMES)
  string(FIND "${slot_name}" "." dot)
  string(SUBSTRING "${slot_name}" 0 ${dot} program)
  math(EXPR dot "${dot} + 1")
  string(SUBSTRING "${slot_name}" ${dot} -1 suite)
  list(FIND suites "${suite}" found)  # no IN_LIST: ctest reads this without a policy version
  if(program STREQUAL DALV_TEST_NAME AND found EQUAL -1)
    message(FATAL_ERROR "${CMAKE_CURRENT_LIST_DIR}/TestSlots.txt: ${slot_name} is no suite of ${DALV_TEST_PROGRAM}")
  endif()
endforeach()
foreach(bounded_name IN LISTS DALV_TEST_BOUNDED_NAMES)
  string(FIND "${bounded_name}" "." dot)
  string(SUBSTRING "${bounded_name}" 0 ${dot} program)
  math(EXPR dot "${dot} + 1")
  string(SUBSTRING "${bounded_name}" ${dot} -1 suite)
  list(FIND suites "${suite}" found)
  if(program STREQUAL DALV_TEST_NAME AND found EQUAL -1)
    message(FATAL_ERROR "${CMAKE_CURRENT_LIST_DIR}/TestIdle.txt: ${bounded_name} is no suite of ${DALV_TEST_PROGRAM}")
  endif()
endforeach()

foreach(suite IN LISTS suites)
  set(name "${DALV_TEST_NAME}.${suite}")
  set(emulator ${DALV_TEST_EMULATOR})
  if(emulator_program MATCHES "xvfb-run$")
    # Suites started together would race for the first free display number with xvfb-run -a
    # alone: each starts its search at a number of its own.
    string(MD5 digest "${name}")
    string(SUBSTRING "${digest}" 0 4 digest)
    math(EXPR display "200 + 0x${digest} % 30000")
    # The server must not reset when one test closes its connection: the next test of the suite
    # would connect during the reset.
    list(FIND emulator "-s" server_args)
    if(server_args EQUAL -1)
      list(INSERT emulator 1 -s "-screen 0 1280x1024x24 -noreset")  # xvfb-run's own screen
    else()
      math(EXPR server_args "${server_args} + 1")
      list(GET emulator ${server_args} args)
      list(REMOVE_AT emulator ${server_args})
      list(INSERT emulator ${server_args} "${args} -noreset")
    endif()
    list(INSERT emulator 1 -n ${display})
  endif()
  add_test("${name}" ${DALV_TEST_WRAPPER} ${emulator} "${DALV_TEST_PROGRAM}" "--gtest_filter=${suite}.*")
  set(labels "${DALV_TEST_LABEL}")
  if(DEFINED "DALV_TEST_IDLE_${DALV_TEST_NAME}" AND NOT DEFINED "DALV_TEST_BOUNDED_${name}")
    list(APPEND labels idle)
  endif()
  set_tests_properties("${name}" PROPERTIES
    LABELS "${labels}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(DEFINED "DALV_TEST_KIND_${name}")
    set(kind "${DALV_TEST_KIND_${name}}")
  else()
    set(kind computes)
  endif()
  if(kind STREQUAL "waits")
    set_tests_properties("${name}" PROPERTIES RESOURCE_GROUPS cpu:1)
  elseif(kind STREQUAL "timed")
    set_tests_properties("${name}" PROPERTIES RESOURCE_GROUPS cpu:3)
  else()
    set_tests_properties("${name}" PROPERTIES RESOURCE_GROUPS cpu:2)
  endif()
  if(DEFINED "DALV_TEST_COST_${name}")
    set(cost "${DALV_TEST_COST_${name}}")
  else()
    set(cost 0)
  endif()
  # Timed suites first: each fits only once the slots are nearly all free.
  if(kind STREQUAL "timed")
    string(REGEX REPLACE "\\..*$" "" cost "${cost}")
    math(EXPR cost "10000 + ${cost}")
  endif()
  if(NOT cost STREQUAL "0")
    set_tests_properties("${name}" PROPERTIES COST "${cost}")
  endif()
endforeach()
