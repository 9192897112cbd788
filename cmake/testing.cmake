include(GoogleTest)

# quorlix_add_gtest(name SOURCES a.cpp ... LIBS lib ... [THREADED] [TIMEOUT seconds [TIMEOUT_TESTS filter]])
# GoogleTest binaries are labelled "unit", or "threaded" when they start threads of their own;
# the ASan build runs both labels (ctest -L "unit|threaded"), the TSan build the threaded ones.
# (One label each: a list would be split apart on its way through gtest_discover_tests.)
# A folder's tests of one label make one program: each program compiles GoogleTest and the
# standard headers once per batch and is linked once, in each of the three builds of make test.
# TIMEOUT gives each test a deadline of its own, for tests whose fault would be a hang; with
# TIMEOUT_TESTS (a gtest filter, e.g. "Suite.*") only the tests it matches take it.
function(quorlix_add_gtest name)
  cmake_parse_arguments(T "THREADED" "TIMEOUT;TIMEOUT_TESTS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # In an optimised build a test program's own code is compiled at -Og, not the build's level:
  # GoogleTest's expanded cases took half of the build's compile time at -O2, and -Og compiles
  # them in about half of that. The libraries under test keep the build's level, and the
  # sanitizer builds (Debug, -O0) are as they were.
  target_compile_options(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Og>)
  set(label unit)
  if(T_THREADED)
    set(label threaded)
  endif()
  if(QUORLIX_GTEST_SHARDS GREATER 0)
    # A sanitizer build runs each program in a few shards rather than a process per test: an
    # instrumented process takes about a quarter of a second to start and to check for leaks at
    # exit, which over five hundred tests was half of what the suite cost.
    math(EXPR last "${QUORLIX_GTEST_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}/shard-${shard} COMMAND ${name} --gtest_brief=1)
      set_tests_properties(${name}/shard-${shard} PROPERTIES LABELS ${label}
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${QUORLIX_GTEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
  elseif(T_TIMEOUT AND T_TIMEOUT_TESTS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${T_TIMEOUT_TESTS}" PROPERTIES LABELS ${label})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${T_TIMEOUT_TESTS}"
      PROPERTIES LABELS ${label} TIMEOUT ${T_TIMEOUT})
  elseif(T_TIMEOUT)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${label} TIMEOUT ${T_TIMEOUT})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${label})
  endif()
  set_property(GLOBAL APPEND PROPERTY QUORLIX_GTESTS_${label} ${name})
endfunction()

# One target per label, made after every test is added: a sanitizer build compiles only the test
# programs it runs (quorlix_unit_tests, quorlix_threaded_tests), not the programs and benchmarks.
function(quorlix_add_gtest_groups)
  foreach(label unit threaded)
    get_property(names GLOBAL PROPERTY QUORLIX_GTESTS_${label})
    add_custom_target(quorlix_${label}_tests)
    if(names)
      add_dependencies(quorlix_${label}_tests ${names})
    endif()
  endforeach()
endfunction()

# Black-box tests drive build/quorlix-invoke from Python's standard library (no extra packages).
# COST is a rough number of seconds: ctest starts the longest first, so that a long one does not
# start last and run alone while the other cores wait. The deadline, there only to stop a hang, is
# four times that and at least ten minutes: a file of long exports takes over twice its time on
# two loaded cores.
function(quorlix_add_blackbox name script cost)
  add_test(NAME ${name} COMMAND python3 -m unittest -v ${script}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  math(EXPR timeout "${cost} * 4")
  if(timeout LESS 600)
    set(timeout 600)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "blackbox" COST ${cost} TIMEOUT ${timeout}
    ENVIRONMENT "QUORLIX_INVOKE=$<TARGET_FILE:quorlix-invoke>;PYTHONPATH=${CMAKE_SOURCE_DIR}/tests/blackbox")
endfunction()

# A test program that exports Markdown renders it in the renderer the build makes: its own
# folder holds none.
function(quorlix_use_markdown_renderer name)
  target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/export/renderer_for_tests.cpp)
  target_compile_definitions(${name} PRIVATE QUORLIX_MARKDOWN_RENDERER="$<TARGET_FILE:quorlix-markdown>")
  add_dependencies(${name} quorlix-markdown)
endfunction()
