# GoogleTest: Debian's package on Linux; for a mingw cross build, the
# sources Debian ships in /usr/src/googletest, built with the cross compiler.
if(CMAKE_CROSSCOMPILING)
  set(QUORBIT_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${QUORBIT_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# quorbit_add_test(NAME SOURCES... LIBS ...): one GoogleTest program, one CTest
# entry per test case. Cross builds run through CMAKE_CROSSCOMPILING_EMULATOR.
function(quorbit_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  quorbit_target_options(${name})
  if(CMAKE_CROSSCOMPILING)
    # Listing tests would need the emulator at build time; one entry per program.
    add_test(NAME ${name} COMMAND ${name})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30)
  endif()
endfunction()

# The single-node SLURM cluster of the tests (Linux): the test "cluster_start"
# starts it in QUORBIT_TEST_CLUSTER and "cluster_stop" stops it, as the CTest
# fixture "slurm_cluster" around every test that requires it.
# quorbit_add_cluster_test(NAME SOURCES... LIBS ...) adds a GoogleTest
# program whose tests run against it, with SLURM_CONF set; another test joins
# with the properties FIXTURES_REQUIRED slurm_cluster and
# ENVIRONMENT SLURM_CONF=${QUORBIT_TEST_CLUSTER}/slurm.conf.
set(QUORBIT_TEST_CLUSTER ${CMAKE_BINARY_DIR}/test-cluster)
set(QUORBIT_TEST_CLUSTER_SCRIPT ${PROJECT_SOURCE_DIR}/tests/cluster/test-cluster)
function(quorbit_add_cluster_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    QUORBIT_TEST_CLUSTER_SCRIPT="${QUORBIT_TEST_CLUSTER_SCRIPT}")
  quorbit_target_options(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES
    FIXTURES_REQUIRED slurm_cluster
    ENVIRONMENT "SLURM_CONF=${QUORBIT_TEST_CLUSTER}/slurm.conf"
    TIMEOUT 300)
endfunction()
