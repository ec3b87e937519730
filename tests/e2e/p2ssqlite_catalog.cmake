# Links, server functions and expression checks of the driver over the
# SQLite legacy driver, as a host calls them, compared with what SQLite says
# about the sample database. Native only (the SQLite legacy driver is).
if(NOT TARGET p2ssqlite OR NOT TARGET vldb_p2ssqlite)
  return()
endif()
find_package(SQLite3 REQUIRED)
add_executable(p2ssqlite_catalog_tests ${CMAKE_CURRENT_LIST_DIR}/p2ssqlite_catalog_test.cc)
target_link_libraries(p2ssqlite_catalog_tests PRIVATE vldb_text SQLite::SQLite3
  p2ssqlite_test_support GTest::gtest GTest::gtest_main)
target_compile_definitions(p2ssqlite_catalog_tests PRIVATE
  P2SSQLITE_DRIVER="$<TARGET_FILE_DIR:vldb_p2s>/vldb_p2ssqlite.so"
  P2SSQLITE_SAMPLE_DB="${VLDB_SAMPLE_DB}")
add_dependencies(p2ssqlite_catalog_tests vldb_p2ssqlite p2ssqlite sample_db)
add_test(NAME p2ssqlite_catalog_tests COMMAND p2ssqlite_catalog_tests)
