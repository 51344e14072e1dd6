# Helpers shared by every folder's CMakeLists.txt.

# farmlink_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [TIMEOUT s] [SHARDS Suite=n ...])
# One GoogleTest executable, run by CTest headless: one CTest test per suite
# ("NAME.Suite"), listed after each build (cmake/DiscoverSuites.cmake); a suite named in
# SHARDS runs as n tests ("NAME.Suite.1" ...), each with its own share of the cases and
# the whole time bound.
function(farmlink_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;SHARDS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # Sanitized code runs a few times slower: the same bound, scaled.
  if(FARMLINK_SANITIZE)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
  endif()
  string(REPLACE ";" "," shards "${T_SHARDS}")
  set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
      ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${name}> -DOUT=${suites_file} -DNAME=${name}
      -DTIMEOUT=${T_TIMEOUT} -DSRC=${PROJECT_SOURCE_DIR} -DSHARDS=${shards}
      -P ${PROJECT_SOURCE_DIR}/cmake/DiscoverSuites.cmake
    VERBATIM)
  file(WRITE ${include_file}
    "if(EXISTS \"${suites_file}\")\n  include(\"${suites_file}\")\nelse()\n  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# farmlink_add_bench(NAME SOURCES a.cpp LIBS lib1)
function(farmlink_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()
