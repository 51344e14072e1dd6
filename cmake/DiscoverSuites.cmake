# Run after a test executable is built: registers one CTest test per GoogleTest suite
# ("<exe>.<Suite>", run with --gtest_filter=<Suite>.*), so `ctest -R LoginTest` runs one
# group and gtest's output names the failing case. One process per suite keeps the run
# about as quick as one per executable. An executable that cannot list its tests is
# registered whole, so it still runs and fails visibly. A suite named in SHARDS ("Suite=n",
# comma-separated) is registered as n tests ("<exe>.<Suite>.<k>"), each running its share of
# the cases (GoogleTest's sharding) within the whole time bound.
# Arguments: EXE, OUT, NAME, TIMEOUT, SRC, SHARDS.
execute_process(COMMAND "${EXE}" --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_QUIET TIMEOUT 120)
set(env "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;FARMLINK_SOURCE_DIR=${SRC}")
set(suites "")
if(rc EQUAL 0)
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # Suite lines start at column 0 and end with "."; cases are indented.
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
      list(APPEND suites "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endif()
set(script "")
if(suites)
  string(REPLACE "," ";" shardList "${SHARDS}")
  foreach(suite IN LISTS suites)
    set(parts 1)
    foreach(shard IN LISTS shardList)
      if(shard MATCHES "^${suite}=([0-9]+)$")
        set(parts ${CMAKE_MATCH_1})
      endif()
    endforeach()
    if(parts GREATER 1)
      foreach(k RANGE 1 ${parts})
        math(EXPR index "${k} - 1")
        set(test "${NAME}.${suite}.${k}")
        string(APPEND script "add_test([=[${test}]=] \"${EXE}\" [=[--gtest_filter=${suite}.*]=])\n")
        string(APPEND script "set_tests_properties([=[${test}]=] PROPERTIES TIMEOUT ${TIMEOUT} ENVIRONMENT [=[${env};GTEST_TOTAL_SHARDS=${parts};GTEST_SHARD_INDEX=${index}]=])\n")
      endforeach()
    else()
      string(APPEND script "add_test([=[${NAME}.${suite}]=] \"${EXE}\" [=[--gtest_filter=${suite}.*]=])\n")
      string(APPEND script "set_tests_properties([=[${NAME}.${suite}]=] PROPERTIES TIMEOUT ${TIMEOUT} ENVIRONMENT [=[${env}]=])\n")
    endif()
  endforeach()
else()
  string(APPEND script "add_test([=[${NAME}]=] \"${EXE}\")\n")
  string(APPEND script "set_tests_properties([=[${NAME}]=] PROPERTIES TIMEOUT ${TIMEOUT} ENVIRONMENT [=[${env}]=])\n")
endif()
file(WRITE "${OUT}" "${script}")
