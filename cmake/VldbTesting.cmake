# GoogleTest for every build, and the helper that makes a test program.
#
# Natively the system's packaged GoogleTest is used.  Cross-built, it is
# compiled from the sources the distribution ships under /usr/src/googletest,
# with the same compiler and flags as the code under test.  Either way the
# targets are GTest::gtest, GTest::gtest_main, GTest::gmock, GTest::gmock_main.
#
# VLDB_TESTS says whether the tests are built: ON (GoogleTest required, as
# scripts/test.sh asks), OFF, or AUTO (the default) when GoogleTest is
# installed, so that scripts/main.sh, which installs only what the tool and
# the drivers need, configures too. VLDB_BUILD_TESTS is the answer.

set(VLDB_TESTS AUTO CACHE STRING "Build the tests: ON (GoogleTest required), OFF, or AUTO (when GoogleTest is installed)")
set_property(CACHE VLDB_TESTS PROPERTY STRINGS ON OFF AUTO)
set(VLDB_BUILD_TESTS OFF)
if(NOT VLDB_TESTS STREQUAL "OFF")
  if(CMAKE_CROSSCOMPILING)
    set(VLDB_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
    if(EXISTS ${VLDB_GOOGLETEST_SOURCE}/CMakeLists.txt)
      set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
      set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
      add_subdirectory(${VLDB_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
      foreach(lib gtest gtest_main gmock gmock_main)
        if(NOT TARGET GTest::${lib})
          add_library(GTest::${lib} ALIAS ${lib})
        endif()
      endforeach()
      set(VLDB_BUILD_TESTS ON)
    endif()
  else()
    find_package(GTest)
    set(VLDB_BUILD_TESTS ${GTest_FOUND})
  endif()
  if(NOT VLDB_BUILD_TESTS)
    if(VLDB_TESTS STREQUAL "AUTO")
      message(STATUS "GoogleTest not found: the tests are left out (bash scripts/install-deps.sh test installs it)")
    else()
      message(FATAL_ERROR "GoogleTest not found: bash scripts/install-deps.sh test installs it")
    endif()
  endif()
endif()

# vldb_test_program(<name> <dir> [extra sources...])
#   One test program per test directory: every *.cc in <dir> (relative to the
#   calling CMakeLists.txt) joins by name, linked with every layer of the core
#   (vldb_driver and what it links) and GoogleTest
#   and run by ctest as one test.  Files ending in _win32_test.cc or
#   _posix_test.cc join only on that platform.  A directory without sources
#   yet makes no program.
function(vldb_test_program name dir)
  if(NOT VLDB_BUILD_TESTS)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cc)
  # A test that only one platform can run carries its name as a suffix.
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix_test\\.cc$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win32_test\\.cc$")
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources} ${ARGN})
  target_link_libraries(${name} PRIVATE vldb_driver GTest::gmock GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  add_test(NAME ${name} COMMAND ${name})
endfunction()
