# Precompiled headers shared across targets: the standard library, nlohmann-json, GoogleTest and the
# Qt modules a target links are parsed once per kind of target rather than once per source batch.
#
# A kind is a role (a library, or a test program with its support code) and the Qt a target reaches
# (Core, Gui, Widgets; with g++ targets without Qt compile without, unless DALV_PCH_WITHOUT_QT). Each
# kind has one small donor target that builds the header; every target of that kind reuses it. A header is only valid with the compile options it was built with
# (optimisation, debug information, -fpic/-fpie, sanitizers; clang also wants the macros it saw), so
# the donor is compiled exactly as its kind, and a target or source with options of its own compiles
# without it.
#
# Libraries join through dalv_target_defaults, test programs and test support through dalv_add_test
# and dalv_add_test_support; dalv_use_pch(<target> library|test) adds any other target, and the
# target property DALV_NO_PCH leaves one out (one that defines a macro the shared headers read).
# DALV_PRECOMPILED_HEADERS=OFF builds without them (every source must still include what it uses).

option(DALV_PRECOMPILED_HEADERS "Precompiled headers for the standard library, JSON, GoogleTest and Qt" ON)
# clang reads a precompiled header lazily, so one pays without Qt too (measured in the sanitizer
# build: batches of cliplib and image SDK tests 8-23 % cheaper, a small SDK source 14 %); g++ reads
# all of it for every source.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(dalv_pch_without_qt_default ON)
else()
  set(dalv_pch_without_qt_default OFF)
endif()
option(DALV_PCH_WITHOUT_QT "Shared precompiled headers for targets without Qt too" ${dalv_pch_without_qt_default})

if(DALV_PRECOMPILED_HEADERS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # A clang header names the absolute paths of the files it was built from, and one built in another
  # folder (a cached copy in a fresh clone) fails every compile that reads it ("could not find file ...
  # referenced by AST file"). Built with /proc/self/cwd as clang's working directory (its donor, below)
  # it names /proc/self/cwd/CMakeFiles/<donor>/... instead, the same in every clone, which each compile
  # resolves in its own build folder (ninja runs them there). The driver's -include and -include-pch
  # rather than -Xclang's: ccache rewrites their paths relative to the clone, so the header's compile
  # and its users are cached across clones. The header is not called *.pch, else the driver would take
  # it for the precompiled form of the file named by -include while building it; a *.pch left by an
  # older build folder goes for the same reason.
  set(CMAKE_PCH_EXTENSION .clangpch)
  foreach(lang C CXX)
    set(CMAKE_${lang}_COMPILE_OPTIONS_USE_PCH -include-pch <PCH_FILE> -include <PCH_HEADER>)
  endforeach()
  set(CMAKE_C_COMPILE_OPTIONS_CREATE_PCH -Xclang -emit-pch -include <PCH_HEADER> -x c-header)
  set(CMAKE_CXX_COMPILE_OPTIONS_CREATE_PCH -Xclang -emit-pch -include <PCH_HEADER> -x c++-header)
  file(GLOB dalv_stale_pch "${CMAKE_BINARY_DIR}/CMakeFiles/dalv_pch_*.dir/cmake_pch.h*.pch")
  if(dalv_stale_pch)
    file(REMOVE ${dalv_stale_pch})
  endif()
endif()

set(DALV_PCH_STD_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstddef> <cstdint> <cstdio>
  <cstdlib> <cstring> <deque> <exception> <filesystem> <fstream> <functional> <iterator> <limits>
  <map> <memory> <mutex> <new> <optional> <set> <sstream> <stdexcept> <string> <string_view>
  <thread> <unordered_map> <utility> <variant> <vector>
  <nlohmann/json.hpp>)
set(DALV_PCH_TEST_HEADERS <gtest/gtest.h> <gmock/gmock.h>)
set(DALV_PCH_QT_CORE_HEADERS
  <QByteArray> <QCoreApplication> <QDebug> <QDir> <QElapsedTimer> <QFile> <QFileInfo> <QHash>
  <QList> <QMap> <QMetaObject> <QObject> <QPointer> <QSet> <QSettings> <QString> <QStringList>
  <QTemporaryDir> <QThread> <QTimer> <QVariant>)
set(DALV_PCH_QT_GUI_HEADERS
  <QColor> <QFont> <QGuiApplication> <QIcon> <QImage> <QPainter> <QPixmap> <QStandardItemModel>)
set(DALV_PCH_QT_WIDGETS_HEADERS
  <QAction> <QApplication> <QComboBox> <QDialog> <QDockWidget> <QFileDialog> <QFileSystemModel>
  <QFrame> <QHBoxLayout> <QLabel> <QLineEdit> <QMainWindow> <QMenu> <QPushButton> <QToolBar>
  <QToolButton> <QTreeView> <QVBoxLayout> <QWidget>)

# dalv_use_pch(<target> library|test): the target gets the shared header of its kind once the
# whole tree is configured (its Qt is known then). "library" is for libraries only (position-
# independent code); "test" for test programs and the libraries only they link.
function(dalv_use_pch target role)
  get_target_property(type ${target} TYPE)
  if(role STREQUAL "library" AND NOT type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
    message(FATAL_ERROR "dalv_use_pch: ${target} is no library")
  elseif(NOT role MATCHES "^(library|test)$")
    message(FATAL_ERROR "dalv_use_pch: role ${role} is neither library nor test")
  endif()
  if(DALV_PRECOMPILED_HEADERS)
    set_property(GLOBAL APPEND PROPERTY DALV_PCH_TARGETS ${target})
    set_target_properties(${target} PROPERTIES DALV_PCH_ROLE ${role})
  endif()
endfunction()

# The targets whose usage requirements (include folders, definitions) reach a target: what it links
# and, through them, what they link publicly. Link-only dependencies and other generator expressions
# are not followed.
function(_dalv_pch_link_closure target out)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    # Qt's imported targets belong to the folders that looked for Qt: they are known by name.
    if(current MATCHES "^Qt6?::" OR NOT TARGET ${current})
      continue()
    endif()
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      list(APPEND queue ${aliased})
    endif()
    set(links "")
    if(current STREQUAL target)
      get_target_property(links ${current} LINK_LIBRARIES)
    else()
      get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
    endif()
    foreach(link IN LISTS links)
      if(link MATCHES "^[A-Za-z0-9_:.+-]+$")
        list(APPEND queue ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# none, core, gui or widgets: the highest Qt module whose usage requirements reach the target.
function(_dalv_pch_qt_level target out)
  _dalv_pch_link_closure(${target} closure)
  set(level none)
  foreach(candidate IN ITEMS Core Gui Widgets)
    if("Qt6::${candidate}" IN_LIST closure OR "Qt::${candidate}" IN_LIST closure)
      string(TOLOWER ${candidate} level)
    endif()
  endforeach()
  set(${out} ${level} PARENT_SCOPE)
endfunction()

# The options that decide whether a header may be shared: all but the warnings.
function(_dalv_pch_options target out)
  get_target_property(options ${target} COMPILE_OPTIONS)
  if(NOT options)
    set(options "")
  endif()
  list(FILTER options EXCLUDE REGEX "^(\\$<\\$<COMPILE_LANGUAGE:CXX>:)?-W|-fno-pch-timestamp|^-working-directory=")
  list(REMOVE_DUPLICATES options)
  list(SORT options)
  foreach(property IN ITEMS POSITION_INDEPENDENT_CODE CXX_VISIBILITY_PRESET VISIBILITY_INLINES_HIDDEN)
    get_target_property(value ${target} ${property})
    if(NOT value)
      set(value OFF)
    elseif(value MATCHES "^(ON|TRUE|True|true|YES|Y|1)$")
      set(value ON)
    endif()
    list(APPEND options "${property}=${value}")
  endforeach()
  set(${out} "${options}" PARENT_SCOPE)
endfunction()

function(_dalv_pch_donor role level hidden out)
  set(donor dalv_pch_${role}_${level})
  if(hidden)
    string(APPEND donor _hidden)
  endif()
  if(NOT TARGET ${donor})
    # A C source too: a target with C sources needs a C header of its donor, though its C sources
    # compile without one.
    set(source "${CMAKE_BINARY_DIR}/pch/${donor}.cpp")
    file(GENERATE OUTPUT "${source}" CONTENT "// Builds the shared precompiled header.\n")
    file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/pch/${donor}.c" CONTENT "/* Builds the C header. */\n")
    add_library(${donor} STATIC "${source}" "${CMAKE_BINARY_DIR}/pch/${donor}.c")
    set_target_properties(${donor} PROPERTIES EXCLUDE_FROM_ALL TRUE UNITY_BUILD OFF)
    dalv_target_defaults(${donor} NO_PCH)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      # No build time in the header, so a cached compile that used it stays valid.
      target_compile_options(${donor} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
      # Only here: the users' header paths hold "..", which /proc/self/cwd/.. would turn into other
      # folders for ninja, which shortens paths as text.
      target_compile_options(${donor} PRIVATE -working-directory=/proc/self/cwd)
    endif()
    if(hidden)
      set_target_properties(${donor} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    endif()
    set(headers ${DALV_PCH_STD_HEADERS})
    if(role STREQUAL "test")
      dalv_drop_test_build_option(${donor})
      target_compile_options(${donor} PRIVATE ${DALV_TEST_COMPILE_OPTIONS})
      set_target_properties(${donor} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_link_libraries(${donor} PRIVATE GTest::gtest GTest::gmock)
      list(APPEND headers ${DALV_PCH_TEST_HEADERS})
    endif()
    if(NOT level STREQUAL "none")
      find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets)
    endif()
    if(level STREQUAL "core")
      target_link_libraries(${donor} PRIVATE Qt6::Core)
      list(APPEND headers ${DALV_PCH_QT_CORE_HEADERS})
    elseif(level STREQUAL "gui")
      target_link_libraries(${donor} PRIVATE Qt6::Gui)
      list(APPEND headers ${DALV_PCH_QT_CORE_HEADERS} ${DALV_PCH_QT_GUI_HEADERS})
    elseif(level STREQUAL "widgets")
      target_link_libraries(${donor} PRIVATE Qt6::Widgets)
      list(APPEND headers ${DALV_PCH_QT_CORE_HEADERS} ${DALV_PCH_QT_GUI_HEADERS} ${DALV_PCH_QT_WIDGETS_HEADERS})
    endif()
    # A library donor reaching Qt compiles at the test build's level for Qt, as its kind does.
    dalv_test_build_qt_level(${donor})
    # <name> in a generator expression: its ">" would end the expression.
    list(TRANSFORM headers REPLACE ">$" "$<ANGLE-R>")
    list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
    list(TRANSFORM headers APPEND ">")
    list(APPEND headers "$<$<COMPILE_LANGUAGE:C>:<stddef.h$<ANGLE-R>>")
    target_precompile_headers(${donor} PRIVATE ${headers})
  endif()
  set(${out} ${donor} PARENT_SCOPE)
endfunction()

function(dalv_apply_pch)
  get_property(targets GLOBAL PROPERTY DALV_PCH_TARGETS)
  list(REMOVE_DUPLICATES targets)
  foreach(target IN LISTS targets)
    get_target_property(role ${target} DALV_PCH_ROLE)
    get_target_property(opted_out ${target} DALV_NO_PCH)
    if(opted_out)
      continue()
    endif()
    if(role STREQUAL "test")
      # Test programs and their support libraries share one header: both compile with the
      # compiler's default position-independent code (programs).
      set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    endif()
    get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
    set(hidden FALSE)
    if(visibility STREQUAL "hidden")
      set(hidden TRUE)
    endif()
    _dalv_pch_qt_level(${target} level)
    # Without Qt, with g++, the header costs more than it saves: g++ reads all of a header of the
    # standard library, JSON and GoogleTest (over 100 MB) for every source, about as long as parsing
    # what a source includes of them (measured on one batch of tests -10 %, on a small source +230 %);
    # with Qt's headers it halves a batch's compile.
    if(level STREQUAL "none" AND NOT DALV_PCH_WITHOUT_QT)
      continue()
    endif()
    _dalv_pch_donor(${role} ${level} ${hidden} donor)
    # A target with options of its own (a fuzzer, extra machine flags) compiles without.
    _dalv_pch_options(${target} mine)
    _dalv_pch_options(${donor} theirs)
    if(NOT mine STREQUAL theirs)
      message(VERBOSE "${target} compiles without a shared header: options ${mine}, its kind's ${theirs}")
      continue()
    endif()
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${donor})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # g++ 12 reports its own false array-bounds and string-overflow findings inside the standard
      # library's inline functions when they come from a precompiled header (the system header that
      # silences them in a plain include is lost): they stay warnings, not errors.
      target_compile_options(${target} PRIVATE
        $<$<COMPILE_LANGUAGE:CXX>:-Wno-error=array-bounds -Wno-error=stringop-overflow -Wno-error=stringop-overread -Wno-error=restrict>)
    endif()
    # So does a source with options of its own.
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\$<")
        continue()
      endif()
      get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${dir}")
      get_source_file_property(options "${path}" TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
      get_source_file_property(flags "${path}" TARGET_DIRECTORY ${target} COMPILE_FLAGS)
      # The shared headers are C++ only.
      if(options OR flags OR path MATCHES "\\.c$")
        set_source_files_properties("${path}" TARGET_DIRECTORY ${target}
          PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endforeach()
endfunction()
