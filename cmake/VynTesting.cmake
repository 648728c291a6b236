# One GoogleTest executable per folder, labelled by folder.
#
#   vyn_add_test(<name> LABEL <label> SOURCES ... [LIBS ...] [QT] [GL] [MAIN <target>] [DATA <dir>])
#
# QT links the Qt test main (a QApplication on the offscreen platform);
# MAIN links another test main in place of both; DATA is the fixture folder
# (default <folder>/tests/data);
# GL marks tests that draw on Mesa (software rendering; a display or EGL
# surfaceless).
# ctest runs each test suite as one test; the suite's executable gives every
# test a process of its own, forked once the executable has loaded, with its
# own temporary HOME and XDG_CONFIG_HOME (testing/test_runner.hpp).
set(VYN_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/VynTestSuites.cmake)

function(vyn_add_test name)
  if(NOT VYN_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "QT;GL" "LABEL;MAIN;DATA" "SOURCES;LIBS" ${ARGN})
  if(NOT T_DATA)
    set(T_DATA ${CMAKE_CURRENT_SOURCE_DIR}/tests/data)
  endif()
  add_executable(${name} ${T_SOURCES})
  if(T_MAIN)
    target_link_libraries(${name} PRIVATE ${T_MAIN})
  elseif(T_QT)
    target_link_libraries(${name} PRIVATE vyn-test-main-qt)
  else()
    target_link_libraries(${name} PRIVATE vyn-test-main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    BUILD_RPATH "${VYN_BUNDLE_FRAMEWORKS};${VYN_BUNDLE_PLUGINS}")
  # Every test has a HOME of its own, and with it the GL driver's shader
  # cache would start empty in every test: the tests of a build share one.
  set(env "QT_QPA_PLATFORM=offscreen" "VYN_BUNDLE_DIR=${VYN_BUNDLE_DIR}"
          "VYN_TEST_DATA_DIR=${T_DATA}"
          "MESA_SHADER_CACHE_DIR=${CMAKE_BINARY_DIR}/mesa-shader-cache")
  if(T_GL)
    list(APPEND env "LIBGL_ALWAYS_SOFTWARE=1")
  endif()
  # Under ThreadSanitizer Mesa's software rasteriser draws on the thread that
  # makes the GL call. Its own worker threads hand work over through futexes,
  # which ThreadSanitizer cannot see in an uninstrumented Mesa, and would
  # fail a run with races that are not there; our threads stay as they are.
  if(VYN_SANITIZE_THREAD)
    list(APPEND env "LP_NUM_THREADS=0")
  endif()
  # The environment is compiled into the test: ctest properties of discovered
  # tests cannot carry lists.
  set(env_source ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cpp)
  set(env_text "extern const char *const vyn_test_environment[] = {\n")
  foreach(entry ${env})
    string(APPEND env_text "    \"${entry}\",\n")
  endforeach()
  string(APPEND env_text "    nullptr};\n")
  file(GENERATE OUTPUT ${env_source} CONTENT "${env_text}")
  target_sources(${name} PRIVATE ${env_source})

  vyn_unity_build(${name})

  # One ctest test "<label>:<suite>" per test suite, listed when ctest starts
  # (cmake/VynTestSuites.cmake).
  set(suites_include ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake)
  file(GENERATE OUTPUT ${suites_include} CONTENT
    "set(VYN_TEST_EXECUTABLE [==[$<TARGET_FILE:${name}>]==])
set(VYN_TEST_LABEL [==[${T_LABEL}]==])
set(VYN_TEST_SUITES_FILE [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake]==])
include([==[${VYN_TEST_SUITES_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${suites_include})
endfunction()

# Benchmarks are built but never run by ctest.
function(vyn_add_benchmark name)
  if(NOT VYN_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  vyn_unity_build(${name})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench
    BUILD_RPATH "${VYN_BUNDLE_FRAMEWORKS};${VYN_BUNDLE_PLUGINS}")
endfunction()
