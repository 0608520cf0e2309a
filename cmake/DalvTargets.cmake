# Shared settings for the project's own targets: warnings, sanitizers, tests, fuzzers, benchmarks.

# lld links the many test programs several times faster than the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld DALV_HAVE_LLD)
if(DALV_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

set(DALV_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)

if(DALV_SANITIZE)
  add_compile_options(${DALV_SANITIZE_FLAGS})
  add_link_options(-fsanitize=address,undefined)
  # -O1 keeps the sanitizers' reports exact and compiles far faster than -O2 (comes after the -O2 of
  # CMAKE_CXX_FLAGS_RELWITHDEBINFO, so it wins).
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-O1>)
endif()

# Warnings for a target of ours (third-party headers come in as system includes).
function(dalv_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(DALV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A seed-corpus writer run by hand: the normal build keeps it compiling, the sanitizer build skips it.
function(dalv_corpus_tool target)
  dalv_target_defaults(${target})
  if(DALV_SANITIZE)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endfunction()

set(DALV_GTEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/DalvGTestSuites.cmake")

# dalv_add_test_support(NAME <name> SOURCES ... [LIBS ...] [DEFINITIONS ...])
# Support sources several test programs share, compiled once into a static library. A program that
# names one of these sources in the SOURCES of dalv_add_test links the library instead of compiling
# the source again. Define it before the programs that use it; its folder is an include folder of
# the programs.
function(dalv_add_test_support)
  cmake_parse_arguments(S "" "NAME" "SOURCES;LIBS;DEFINITIONS" ${ARGN})
  add_library(${S_NAME} STATIC ${S_SOURCES})
  # Built only for the programs that link it.
  set_target_properties(${S_NAME} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  dalv_target_defaults(${S_NAME})
  target_compile_options(${S_NAME} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1>)
  target_compile_definitions(${S_NAME} PRIVATE ${S_DEFINITIONS})
  target_include_directories(${S_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${S_NAME} PUBLIC ${S_LIBS} GTest::gtest GTest::gmock)
  foreach(source IN LISTS S_SOURCES)
    get_filename_component(path "${source}" ABSOLUTE)
    set_property(GLOBAL PROPERTY "DALV_TEST_SUPPORT:${path}" ${S_NAME})
  endforeach()
endfunction()

# dalv_add_test(NAME <name> LABEL <library> SOURCES ... [LIBS ...] [NORMAL_BUILD_ONLY])
# One GoogleTest program; each of its suites is registered with ctest under the library's label.
# NORMAL_BUILD_ONLY: the program tests code that reads no outside bytes (generators, writers, render
# plumbing); the sanitizer build defines it but neither builds nor runs it.
function(dalv_add_test)
  cmake_parse_arguments(T "NORMAL_BUILD_ONLY" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  # Shared support sources come from their library (dalv_add_test_support).
  set(sources "")
  set(supports "")
  foreach(source IN LISTS T_SOURCES)
    get_filename_component(path "${source}" ABSOLUTE)
    get_property(support GLOBAL PROPERTY "DALV_TEST_SUPPORT:${path}")
    if(support)
      list(APPEND supports ${support})
    else()
      list(APPEND sources "${source}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES supports)
  list(APPEND T_LIBS ${supports})
  add_executable(${T_NAME} ${sources})
  if(DALV_SANITIZE AND T_NORMAL_BUILD_ONLY)
    set_target_properties(${T_NAME} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    return()
  endif()
  dalv_target_defaults(${T_NAME})
  # Test programs spend their time in the libraries; -O1 builds them much faster.
  target_compile_options(${T_NAME} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1>)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # One ctest test per GoogleTest suite, listed when ctest starts (see DalvGTestSuites.cmake).
  get_property(emulator TARGET ${T_NAME} PROPERTY CROSSCOMPILING_EMULATOR)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(DALV_TEST_PROGRAM [==[$<TARGET_FILE:${T_NAME}>]==])
set(DALV_TEST_NAME [==[${T_NAME}]==])
set(DALV_TEST_LABEL [==[${T_LABEL}]==])
set(DALV_TEST_EMULATOR [==[${emulator}]==])
include([==[${DALV_GTEST_SUITES_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# dalv_add_fuzzer(NAME <name> LABEL <library> SOURCES ... [LIBS ...] CORPUS <dir> [SECONDS n])
# Built only in the clang sanitizer build; ctest runs it for a bounded time over the seed corpus.
function(dalv_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;LABEL;CORPUS;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT DALV_SANITIZE OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 5)
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  dalv_target_defaults(${F_NAME})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  add_test(NAME ${F_NAME}
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/run-fuzzer.sh $<TARGET_FILE:${F_NAME}> ${F_CORPUS} ${F_SECONDS})
  set_tests_properties(${F_NAME} PROPERTIES LABELS "${F_LABEL};fuzz" TIMEOUT 300)
endfunction()

# dalv_add_benchmark(NAME <name> SOURCES ... [LIBS ...])
function(dalv_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${B_NAME} ${B_SOURCES})
  dalv_target_defaults(${B_NAME})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY DALV_BENCHMARKS ${B_NAME})
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
