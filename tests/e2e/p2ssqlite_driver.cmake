# The driver over the SQLite legacy driver: vldb_p2ssqlite.so loaded as a
# host loads it, its exports called, and what comes back compared with what
# SQLite says about the sample database. Native only (the SQLite legacy
# driver is).
if(NOT TARGET p2ssqlite OR NOT TARGET vldb_p2ssqlite)
  return()
endif()
find_package(SQLite3 REQUIRED)
add_executable(p2ssqlite_driver_tests ${CMAKE_CURRENT_LIST_DIR}/p2ssqlite_driver_test.cc)
target_link_libraries(p2ssqlite_driver_tests PRIVATE vldb_text SQLite::SQLite3
  p2ssqlite_test_support GTest::gtest GTest::gtest_main)
target_compile_definitions(p2ssqlite_driver_tests PRIVATE
  P2SSQLITE_DRIVER="$<TARGET_FILE_DIR:vldb_p2s>/vldb_p2ssqlite.so"
  P2SSQLITE_LIBRARY="$<TARGET_FILE:p2ssqlite>"
  P2SSQLITE_SAMPLE_DB="${VLDB_SAMPLE_DB}")
add_dependencies(p2ssqlite_driver_tests vldb_p2ssqlite p2ssqlite sample_db)
add_test(NAME p2ssqlite_driver_tests COMMAND p2ssqlite_driver_tests)
# Its database files (locked, damaged, generated) live in the build tree, so
# that two builds testing at once never share one.
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/p2ssqlite_driver_tests_files)
set_tests_properties(p2ssqlite_driver_tests PROPERTIES
  ENVIRONMENT "TEST_TMPDIR=${CMAKE_CURRENT_BINARY_DIR}/p2ssqlite_driver_tests_files/")

# Reports through the driver over the SQLite legacy driver: every kind of
# query compared with the same SQL straight from SQLite.
add_executable(p2ssqlite_query_tests ${CMAKE_CURRENT_LIST_DIR}/p2ssqlite_query_test.cc)
target_link_libraries(p2ssqlite_query_tests PRIVATE vldb_text vldb_legacy_sql SQLite::SQLite3
  p2ssqlite_test_support GTest::gtest GTest::gtest_main)
target_include_directories(p2ssqlite_query_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(p2ssqlite_query_tests PRIVATE
  P2SSQLITE_DRIVER="$<TARGET_FILE_DIR:vldb_p2s>/vldb_p2ssqlite.so"
  P2SSQLITE_SAMPLE_DB="${VLDB_SAMPLE_DB}")
add_dependencies(p2ssqlite_query_tests vldb_p2ssqlite p2ssqlite sample_db)
add_test(NAME p2ssqlite_query_tests COMMAND p2ssqlite_query_tests)
set_tests_properties(p2ssqlite_query_tests PROPERTIES
  ENVIRONMENT "TEST_TMPDIR=${CMAKE_CURRENT_BINARY_DIR}/p2ssqlite_driver_tests_files/")
