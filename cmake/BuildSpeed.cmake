# Build speed (GCC only). Included once, after every folder has added its targets.
#
# Precompiled headers (off by default: with every target in unity batches they
# saved little user time, and eight compiles at once each mapping a 70-195 MB
# .gch cost more system time than that; measured side by side, 37.0 against
# 32.9 CPU-minutes for a clean build): four shared ones (plain C++ or Qt, each with or without
# GoogleTest), each compiled once and reused by every target of its kind. A PCH is
# only valid for files compiled with the same -fPIC, NDEBUG/QT_NO_DEBUG and debug
# info, and with every macro it was built with; so each one is built by a small
# holder target carrying the fewest definitions its users all share (Qt6::Core
# for QT_CORE_LIB/QT_NO_DEBUG/-fPIC, GTest for GTEST_HAS_PTHREAD). GCC says so
# (-Winvalid-pch) when it cannot use one; the file then still builds, only slower.
#
# Because the PCH is included first everywhere, a file that forgets an include of
# one of these headers still builds here; build once with
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON to find such a file.
#
# Test code (targets under tests/) is compiled with -O1 in Release: most of its
# time is code generation for test bodies that run once; the libraries under test
# keep the Release flags they ship with.

option(FARMLINK_PCH "Share precompiled headers between targets (GCC)" OFF)
option(FARMLINK_UNITY "Unity-build every target" ON)
set(FARMLINK_TEST_OPT "-O1" CACHE STRING "Optimisation of test code in Release builds")

set(FARMLINK_PCH_STD
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstring> <functional>
  <map> <memory> <mutex> <optional> <set> <string> <string_view> <thread>
  <unordered_map> <utility> <vector>)
set(FARMLINK_PCH_QT
  <QByteArray> <QColor> <QDateTime> <QDir> <QFile> <QFont> <QHash> <QImage> <QJsonArray>
  <QJsonDocument> <QJsonObject> <QJsonValue> <QList> <QMap> <QObject> <QPainter>
  <QPainterPath> <QPointer> <QString> <QStringList> <QUrl> <QVariant> <QVariantMap>
  <QWidget>)
set(FARMLINK_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)

# Unity builds: every target compiles its files in batches, each batch as one
# file, so that the headers they share are read once per batch. Two files of one
# batch must not define the same name at file scope, even in an anonymous
# namespace or as `static`: name file-local helpers after what they serve
# (`parseCameraStatus`, not `parseStatus`). A file that must stay alone gets
# SKIP_UNITY_BUILD_INCLUSION.
set(FARMLINK_UNITY_BATCH 8 CACHE STRING "Files per unity batch")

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
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
    UNITY_BUILD_BATCH_SIZE ${FARMLINK_UNITY_BATCH})
  # In a batch each file is an included one, so GCC takes a test fixture in an
  # anonymous namespace for one declared in a header and warns; it is not.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  # A file compiled into two libraries stays its own object in each, so that a
  # program linking both takes its symbols from one object only.
  farmlink_source_paths(${target} paths)
  foreach(path IN LISTS paths)
    if(path IN_LIST shared)
      set_source_files_properties(${path} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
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
    target_compile_options(${name} PRIVATE $<$<CONFIG:Release>:${FARMLINK_TEST_OPT}>)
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
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|OBJECT_LIBRARY|SHARED_LIBRARY)$")
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    if(dir MATCHES "^${PROJECT_SOURCE_DIR}/tests(/|$)")
      target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:${FARMLINK_TEST_OPT}>)
    endif()
    if(FARMLINK_UNITY)
      farmlink_unity(${target} "${shared}")
    endif()
    if(NOT FARMLINK_PCH)
      continue()
    endif()
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reuse ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(skip ${target} FARMLINK_NO_PCH)
    if(own OR reuse OR skip)
      continue()
    endif()
    farmlink_uses(${target} qt gtest)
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
