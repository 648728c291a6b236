# One GoogleTest executable per folder, labelled by folder.
#
#   vyn_add_test(<name> LABEL <label> SOURCES ... [LIBS ...] [QT] [GL])
#
# QT links the Qt test main (a QApplication on the offscreen platform);
# GL marks tests that draw on Mesa (they need a display or EGL surfaceless).
# Every test runs with its own temporary HOME and XDG_CONFIG_HOME.
include(GoogleTest)

function(vyn_add_test name)
  if(NOT VYN_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "QT;GL" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_QT)
    target_link_libraries(${name} PRIVATE vyn-test-main-qt)
  else()
    target_link_libraries(${name} PRIVATE vyn-test-main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    BUILD_RPATH "${VYN_BUNDLE_FRAMEWORKS};${VYN_BUNDLE_PLUGINS}")
  set(env "QT_QPA_PLATFORM=offscreen" "VYN_BUNDLE_DIR=${VYN_BUNDLE_DIR}"
          "VYN_TEST_DATA_DIR=${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  set(labels ${T_LABEL})
  if(T_GL)
    list(APPEND env "LIBGL_ALWAYS_SOFTWARE=1")
    list(APPEND labels gl)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${T_LABEL}:"
    PROPERTIES LABELS "${labels}" ENVIRONMENT "${env}" TIMEOUT 120)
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
