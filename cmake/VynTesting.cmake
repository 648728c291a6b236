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
  set(env "QT_QPA_PLATFORM=offscreen")
  vyn_test_paths(${name} "VYN_BUNDLE_DIR=${VYN_BUNDLE_DIR}" "VYN_TEST_DATA_DIR=${T_DATA}"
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
  # tests cannot carry lists. The paths are those given to vyn_test_paths up
  # to the end of the configuration.
  set(env_source ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cpp)
  set(env_text "extern const char *const vyn_test_environment[] = {\n")
  foreach(entry ${env})
    string(APPEND env_text "    \"${entry}\",\n")
  endforeach()
  string(APPEND env_text "    nullptr};\n")
  string(APPEND env_text "extern const char *const vyn_test_paths[] = {\n"
    "    \"$<JOIN:$<TARGET_GENEX_EVAL:${name},$<TARGET_PROPERTY:${name},VYN_TEST_PATHS>>,\",\n    \">\",\n    nullptr};\n")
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

# Test and benchmark programs find files and folders of the build or source
# tree by paths relative to their own folder, made absolute when they start:
# no path of the clone is compiled into them, so their objects are the same
# in every clone and the compiler cache hits.
#
#   vyn_test_paths(<target> NAME=<absolute path or $<TARGET_FILE:...>> ...)
#     environment variables of a test executable, read with vyn_test::Location
#     (a value set from outside wins);
#   vyn_bench_paths(<target> NAME=<absolute path or $<TARGET_FILE:...>> ...)
#     definitions of a benchmark, read with vyn_test::BesideExecutable
#     (testing/build_location.hpp).
function(vyn_relative_paths out target)
  set(entries)
  foreach(entry ${ARGN})
    if(NOT entry MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=(.+)$")
      message(FATAL_ERROR "'${entry}' is not NAME=path")
    endif()
    list(APPEND entries "${CMAKE_MATCH_1}=$<PATH:RELATIVE_PATH,${CMAKE_MATCH_2},$<TARGET_FILE_DIR:${target}>>")
  endforeach()
  set(${out} ${entries} PARENT_SCOPE)
endfunction()

function(vyn_test_paths target)
  vyn_relative_paths(entries ${target} ${ARGN})
  set_property(TARGET ${target} APPEND PROPERTY VYN_TEST_PATHS ${entries})
endfunction()

function(vyn_bench_paths target)
  vyn_relative_paths(entries ${target} ${ARGN})
  foreach(entry ${entries})
    string(REGEX REPLACE "^([^=]+)=(.*)$" "\\1=\"\\2\"" entry "${entry}")
    target_compile_definitions(${target} PRIVATE "${entry}")
  endforeach()
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/testing)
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
