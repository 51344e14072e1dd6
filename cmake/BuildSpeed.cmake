# Build speed (GCC only). Included once, after every folder has added its targets.
#
# Precompiled headers (off by default: with every target in unity batches they
# save little user time, and each compile mapping a 70-195 MB .gch costs more
# system time than that; measured side by side, 37.0 against 32.9 CPU-minutes for
# a clean build, and for the test targets alone 4-6 s more per file compiled
# than without, 1 s less per batch): shared ones (plain C++ or Qt, each with or
# without GoogleTest), each compiled once and reused by every target of its kind.
# FARMLINK_PCH gives them to every target, FARMLINK_TEST_PCH to the GoogleTest
# targets under tests/ only. A PCH is only valid for files compiled with the same
# -fPIC, NDEBUG/QT_NO_DEBUG, optimisation and debug info, and with every macro it
# was built with; so each one is built by a small holder target carrying the
# fewest definitions its users all share (Qt6::Core for
# QT_CORE_LIB/QT_NO_DEBUG/-fPIC, GTest for GTEST_HAS_PTHREAD). GCC says so
# (-Winvalid-pch) when it cannot use one; the file then still builds, only slower.
# With ccache, a PCH needs its sloppiness pch_defines,time_macros to be cached.
#
# Because the PCH is included first everywhere, a file that forgets an include of
# one of these headers still builds there; build once with
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON to find such a file.
#
# Test code (targets under tests/) is compiled with -O0 in Release: most of its
# time is code generation for test bodies that run once (a third less than at
# -O1); the libraries under test keep the Release flags they ship with, and so
# does a helper with FARMLINK_KEEP_OPTIMIZATION set (one that serves benchmarks
# on their measured path).

option(FARMLINK_PCH "Share precompiled headers between targets (GCC)" OFF)
option(FARMLINK_TEST_PCH "Share precompiled headers between the test targets (GCC)" OFF)
option(FARMLINK_UNITY "Unity-build every target" ON)
set(FARMLINK_TEST_OPTIMIZATION "-O0" CACHE STRING "Optimisation of test code in Release builds")

set(FARMLINK_PCH_STD
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstring> <functional>
  <map> <memory> <mutex> <optional> <set> <string> <string_view> <thread>
  <unordered_map> <utility> <vector>)
set(FARMLINK_PCH_QT
  <QByteArray> <QColor> <QDateTime> <QDir> <QFile> <QFont> <QHash> <QImage> <QJsonArray>
  <QJsonDocument> <QJsonObject> <QJsonValue> <QList> <QMap> <QObject> <QPainter>
  <QPainterPath> <QPointer> <QString> <QStringList> <QUrl> <QVariant> <QVariantMap>
  <QWidget>)
set(FARMLINK_PCH_TEST <gtest/gtest.h>)

# Unity builds: every target compiles its files in batches, each batch as one
# file, so that the headers they share are read once per batch. Batches are
# sized by source bytes, not by file count, so that no batch takes much longer
# than the others: a target gets one batch per FARMLINK_UNITY_BYTES of source,
# and its files are dealt out largest first, each to the lightest batch. Which
# files meet in a batch changes as files come and go, so no two files of one
# target may define the same name at file scope, even in an anonymous namespace
# or as `static`: name file-local helpers after what they serve
# (`parseCameraStatus`, not `parseStatus`). A file that must stay alone gets
# SKIP_UNITY_BUILD_INCLUSION; generated files stay alone and weigh nothing: they
# exist only after a build, and counting them then would deal every batch anew at
# the next configure, so that a second configure rebuilds (and relinks) the tree.
set(FARMLINK_UNITY_BYTES 48000 CACHE STRING "Source bytes per unity batch")

# Absolute paths of a target's sources.
function(farmlink_source_paths target out)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(paths "")
  foreach(src IN LISTS sources)
    if(src MATCHES "^\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE path)
    list(APPEND paths ${path})
  endforeach()
  set(${out} ${paths} PARENT_SCOPE)
endfunction()

# `shared`: files that more than one library compiles.
function(farmlink_unity target shared)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # In a batch each file is an included one, so GCC takes a test fixture in an
  # anonymous namespace for one declared in a header and warns; it is not.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  # A file compiled into two libraries stays its own object in each, so that a
  # program linking both takes its symbols from one object only.
  farmlink_source_paths(${target} paths)
  list(REMOVE_DUPLICATES paths)
  set(entries "")
  set(total 0)
  foreach(path IN LISTS paths)
    if(NOT path MATCHES "\\.(cpp|cc|cxx|c)$" OR path IN_LIST shared)
      continue()
    endif()
    get_source_file_property(alone ${path} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(generated ${path} TARGET_DIRECTORY ${target} GENERATED)
    if(alone OR generated)
      continue()
    endif()
    file(SIZE ${path} size)
    math(EXPR total "${total} + ${size}")
    # Fixed width, so that sorting the text sorts by size.
    math(EXPR key "10000000000 + ${size}")
    list(APPEND entries "${key}|${path}")
  endforeach()
  if(NOT entries)
    return()
  endif()
  math(EXPR count "(${total} + ${FARMLINK_UNITY_BYTES} - 1) / ${FARMLINK_UNITY_BYTES}")
  list(LENGTH entries files)
  if(count GREATER files)
    set(count ${files})
  endif()
  set(loads "")
  foreach(i RANGE 1 ${count})
    list(APPEND loads 0)
  endforeach()
  list(SORT entries ORDER DESCENDING)
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^1([0-9]+)[|](.*)$" "\\1;\\2" parts "${entry}")
    list(GET parts 0 size)
    list(GET parts 1 path)
    math(EXPR size "${size} + 0")
    set(best 0)
    list(GET loads 0 least)
    set(i 0)
    foreach(load IN LISTS loads)
      if(load LESS least)
        set(least ${load})
        set(best ${i})
      endif()
      math(EXPR i "${i} + 1")
    endforeach()
    math(EXPR least "${least} + ${size}")
    list(REMOVE_AT loads ${best})
    list(INSERT loads ${best} ${least})
    set_source_files_properties(${path} TARGET_DIRECTORY ${target}
      PROPERTIES UNITY_GROUP "batch_${best}")
  endforeach()
endfunction()

# Moc runs only for a target with a Q_OBJECT (or Q_GADGET, Q_NAMESPACE) in one of
# its listed files: for the others it would scan every file and compile an empty
# file, on each build. The files are read when CMake configures, so the first
# Q_OBJECT of a target takes a configure (scripts/test always configures).
function(farmlink_moc_only_where_needed target)
  get_target_property(automoc ${target} AUTOMOC)
  if(NOT automoc)
    return()
  endif()
  farmlink_source_paths(${target} paths)
  foreach(path IN LISTS paths)
    if(path MATCHES "\\.(h|hpp|cpp|cc|cxx)$" AND EXISTS ${path})
      file(STRINGS ${path} found REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
      if(found)
        return()
      endif()
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()

# Every target defined in `dir` and its subfolders.
function(farmlink_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    farmlink_collect_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Whether `target` compiles with Qt and with GoogleTest: its own link libraries,
# then their public link libraries, transitively.
function(farmlink_uses target out_qt out_gtest)
  set(qt OFF)
  set(gtest OFF)
  get_target_property(todo ${target} LINK_LIBRARIES)
  if(NOT todo)
    set(todo "")
  endif()
  set(seen "")
  while(todo)
    list(POP_FRONT todo lib)
    if(lib MATCHES "^\\$<" OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    if(lib MATCHES "^Qt6::")
      set(qt ON)
    elseif(lib MATCHES "^GTest::")
      set(gtest ON)
    endif()
    if(TARGET ${lib})
      get_target_property(more ${lib} INTERFACE_LINK_LIBRARIES)
      if(more)
        list(APPEND todo ${more})
      endif()
    endif()
  endwhile()
  set(${out_qt} ${qt} PARENT_SCOPE)
  set(${out_gtest} ${gtest} PARENT_SCOPE)
endfunction()

function(farmlink_pch_holder name qt gtest)
  set(src ${PROJECT_BINARY_DIR}/pch/${name}.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// Holds a shared precompiled header.\n")
  endif()
  add_library(${name} OBJECT ${src})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  set(headers ${FARMLINK_PCH_STD})
  if(qt)
    # Qt6::Core brings QT_CORE_LIB, QT_NO_DEBUG and -fPIC, which every Qt user has;
    # the Gui and Widgets headers come by path only, without their definitions.
    target_link_libraries(${name} PRIVATE Qt6::Core)
    target_include_directories(${name} SYSTEM PRIVATE
      $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
    list(APPEND headers ${FARMLINK_PCH_QT})
  endif()
  if(gtest)
    # Only test code uses GoogleTest: compiled like it.
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock)
    target_compile_options(${name} PRIVATE $<$<CONFIG:Release>:${FARMLINK_TEST_OPTIMIZATION}>)
    list(APPEND headers ${FARMLINK_PCH_TEST})
  endif()
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

function(farmlink_speed_up_build)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  farmlink_collect_targets(${PROJECT_SOURCE_DIR} targets)
  set(seen "")
  set(shared "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY)$")
      farmlink_source_paths(${target} paths)
      list(REMOVE_DUPLICATES paths)
      foreach(path IN LISTS paths)
        if(path MATCHES "\\.(cpp|cc|cxx)$" AND path IN_LIST seen)
          list(APPEND shared ${path})
        endif()
      endforeach()
      list(APPEND seen ${paths})
    endif()
  endforeach()
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "MODULE_LIBRARY")
      farmlink_moc_only_where_needed(${target})
    endif()
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|OBJECT_LIBRARY|SHARED_LIBRARY)$")
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(keep_optimization ${target} FARMLINK_KEEP_OPTIMIZATION)
    if(dir MATCHES "^${PROJECT_SOURCE_DIR}/tests(/|$)" AND NOT keep_optimization)
      target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:${FARMLINK_TEST_OPTIMIZATION}>)
    endif()
    farmlink_moc_only_where_needed(${target})
    if(FARMLINK_UNITY)
      farmlink_unity(${target} "${shared}")
    endif()
    if(NOT FARMLINK_PCH AND NOT FARMLINK_TEST_PCH)
      continue()
    endif()
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reuse ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(skip ${target} FARMLINK_NO_PCH)
    if(own OR reuse OR skip)
      continue()
    endif()
    farmlink_uses(${target} qt gtest)
    # Test code is compiled like the GoogleTest holders (FARMLINK_TEST_OPTIMIZATION); the
    # few helpers under tests/ without GoogleTest take no precompiled header.
    set(test_code OFF)
    if(dir MATCHES "^${PROJECT_SOURCE_DIR}/tests(/|$)")
      set(test_code ON)
    endif()
    if(NOT test_code STREQUAL gtest)
      continue()
    endif()
    if(NOT FARMLINK_PCH AND NOT test_code)
      continue()
    endif()
    set(holder farmlink_pch)
    if(qt)
      string(APPEND holder _qt)
    endif()
    if(gtest)
      string(APPEND holder _gtest)
    endif()
    if(NOT TARGET ${holder})
      farmlink_pch_holder(${holder} ${qt} ${gtest})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${holder})
  endforeach()
endfunction()
