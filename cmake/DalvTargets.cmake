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
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Coverage counters in the libraries too, so the fuzzers see which paths an input reaches.
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endif()

# ./test.sh's build: its programs are tests, which spend little of their time in the libraries'
# inner loops, so the libraries and tools compile at -O1 there (./run.sh and ./bench.sh keep the
# build type's level). The sanitizer build has its own -O1 above.
option(DALV_TEST_BUILD "Libraries at -O1: the build ./test.sh runs its tests in" OFF)
if(DALV_TEST_BUILD AND NOT DALV_SANITIZE)
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-O1>)
endif()

# Test programs and their support code spend their time in the libraries, so they compile with
# little optimisation: in the normal build -Og (a batch of tests 15-22 % cheaper than -O1, with the
# flow analysis that the maybe-uninitialized warnings need), in the sanitizer build -O0 without
# coverage counters (under the sanitizers clang's optimizer takes more than half of a test source's
# compile): the libraries keep their level and their counters, and the sanitizer checks are the same.
if(DALV_SANITIZE)
  set(DALV_TEST_COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo>:-O0>)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(APPEND DALV_TEST_COMPILE_OPTIONS -fno-sanitize=fuzzer-no-link)
  endif()
else()
  set(DALV_TEST_COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo>:-Og>)
endif()

include(DalvPch)

# Warnings for a target of ours (third-party headers come in as system includes); a library also gets
# the shared precompiled header of its kind (NO_PCH: not).
function(dalv_target_defaults target)
  cmake_parse_arguments(D "NO_PCH" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  get_target_property(type ${target} TYPE)
  if(NOT D_NO_PCH AND type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
    get_target_property(test_support ${target} DALV_TEST_SUPPORT)
    if(NOT test_support)
      dalv_use_pch(${target} library)
    endif()
  endif()
  if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A batch includes sources as headers: a class in a source with a member of its file-local type
    # is not the header fault this warns about.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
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
  set_target_properties(${S_NAME} PROPERTIES EXCLUDE_FROM_ALL TRUE DALV_TEST_SUPPORT TRUE)
  dalv_target_defaults(${S_NAME})
  dalv_use_pch(${S_NAME} test)
  target_compile_options(${S_NAME} PRIVATE ${DALV_TEST_COMPILE_OPTIONS})
  target_compile_definitions(${S_NAME} PRIVATE ${S_DEFINITIONS})
  target_include_directories(${S_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${S_NAME} PUBLIC ${S_LIBS} GTest::gtest GTest::gmock)
  foreach(source IN LISTS S_SOURCES)
    get_filename_component(path "${source}" ABSOLUTE)
    set_property(GLOBAL PROPERTY "DALV_TEST_SUPPORT:${path}" ${S_NAME})
  endforeach()
endfunction()

# Targets whose sources declare no Qt meta-object need no moc step (each costs a compiler run for
# the predefined macros, a scan of the sources and a compile). Run once every folder has added its
# sources: looks at each source, at the header beside it and at included moc files, as moc would.
function(dalv_collect_targets dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    dalv_collect_targets("${subdir}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()
function(dalv_trim_automoc)
  dalv_collect_targets("${CMAKE_SOURCE_DIR}" targets)
  set(pattern "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA|#[ \t]*include[ \t]*[\"<][^\">]*(moc_[^\">]*|\\.moc)[\">]")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(automoc ${target} AUTOMOC)
    if(NOT automoc)
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    set(needed FALSE)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\$<")
        set(needed TRUE)
        break()
      endif()
      get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${dir}")
      get_source_file_property(skip "${path}" TARGET_DIRECTORY ${target} SKIP_AUTOMOC)
      get_source_file_property(skip_all "${path}" TARGET_DIRECTORY ${target} SKIP_AUTOGEN)
      if(skip OR skip_all)
        continue()
      endif()
      if(NOT EXISTS "${path}")
        set(needed TRUE)
        break()
      endif()
      get_filename_component(stem "${path}" NAME_WLE)
      get_filename_component(folder "${path}" DIRECTORY)
      foreach(file IN ITEMS "${path}" "${folder}/${stem}.h" "${folder}/${stem}.hpp" "${folder}/${stem}_p.h")
        if(EXISTS "${file}" AND NOT IS_DIRECTORY "${file}")
          file(STRINGS "${file}" hits REGEX "${pattern}" LIMIT_COUNT 1)
          if(hits)
            set(needed TRUE)
            break()
          endif()
        endif()
      endforeach()
      if(needed)
        break()
      endif()
    endforeach()
    if(NOT needed)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL dalv_trim_automoc)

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
  # First on the link line, so the program's own libraries keep their order after them (the order
  # decides whether an archive member or a shared library provides a symbol).
  list(REMOVE_DUPLICATES supports)
  list(PREPEND T_LIBS ${supports})
  add_executable(${T_NAME} ${sources})
  if(DALV_SANITIZE AND T_NORMAL_BUILD_ONLY)
    set_target_properties(${T_NAME} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    return()
  endif()
  dalv_target_defaults(${T_NAME})
  dalv_use_pch(${T_NAME} test)
  target_compile_options(${T_NAME} PRIVATE ${DALV_TEST_COMPILE_OPTIONS})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # One ctest test per GoogleTest suite, listed when ctest starts (see DalvGTestSuites.cmake).
  get_property(emulator TARGET ${T_NAME} PROPERTY CROSSCOMPILING_EMULATOR)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(DALV_TEST_PROGRAM [==[$<TARGET_FILE:${T_NAME}>]==])
set(DALV_TEST_NAME [==[${T_NAME}]==])
set(DALV_TEST_LABEL [==[${T_LABEL}]==])
set(DALV_TEST_EMULATOR [==[${emulator}]==])
set(DALV_TEST_WRAPPER [==[${CMAKE_SOURCE_DIR}/scripts/private-mounts.sh]==])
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

# Sources that define file-local names another source of their target defines too are compiled on
# their own in a unity build (cmake/UnitySkip.txt, paths from the top folder).
function(dalv_apply_unity_skips)
  if(NOT CMAKE_UNITY_BUILD)
    return()
  endif()
  file(STRINGS "${CMAKE_SOURCE_DIR}/cmake/UnitySkip.txt" skips REGEX "^[^#]")
  set(skip_paths "")
  foreach(skip IN LISTS skips)
    string(STRIP "${skip}" skip)
    list(APPEND skip_paths "${CMAKE_SOURCE_DIR}/${skip}")
  endforeach()
  dalv_collect_targets("${CMAKE_SOURCE_DIR}" targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    if(type STREQUAL "OBJECT_LIBRARY")
      # Its objects go into a shared library and into static ones that executables link beside
      # it: a batch pulled from an archive for one symbol would bring a second copy of the rest.
      set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\$<")
        continue()
      endif()
      get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${dir}")
      if(path IN_LIST skip_paths)
        set_source_files_properties("${path}" TARGET_DIRECTORY ${target}
          PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()
cmake_language(DEFER CALL dalv_apply_unity_skips)
cmake_language(DEFER CALL dalv_apply_pch)
