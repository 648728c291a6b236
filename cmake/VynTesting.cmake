# One GoogleTest executable per folder, labelled by folder.
#
#   vyn_add_test(<name> LABEL <label> SOURCES ... [LIBS ...] [QT] [GL] [MAIN <target>] [DATA <dir>])
#
# QT links the Qt test main (a QApplication on the offscreen platform);
# MAIN links another test main in place of both; DATA is the fixture folder
# (default <folder>/tests/data);
# GL marks tests that draw on Mesa (software rendering; a display or EGL
# surfaceless).
# Every test runs with its own temporary HOME and XDG_CONFIG_HOME.
include(GoogleTest)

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
  set(env "QT_QPA_PLATFORM=offscreen" "VYN_BUNDLE_DIR=${VYN_BUNDLE_DIR}"
          "VYN_TEST_DATA_DIR=${T_DATA}")
  if(T_GL)
    list(APPEND env "LIBGL_ALWAYS_SOFTWARE=1")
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

  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${T_LABEL}:"
    PROPERTIES LABELS ${T_LABEL} TIMEOUT 120)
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
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench
    BUILD_RPATH "${VYN_BUNDLE_FRAMEWORKS};${VYN_BUNDLE_PLUGINS}")
endfunction()
