# Installs the build into an empty prefix and uses what was installed, as a
# user's machine would: the installed host tool inspects the installed
# driver (on Windows reading the version resources of both), and natively
# lists the sample database's tables through the installed driver over the
# installed SQLite legacy driver with the installed logging library.
#
#   cmake -DBUILD=<build dir> -DPREFIX=<empty dir> -DVERSION=<x.y.z>
#         -DWINDOWS=ON|OFF -DSEPARATE_DEBUG=ON|OFF [-DSAMPLE_DB=<file>]
#         [-DRUN=<wrapper;prefix>] -P install_test.cmake

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

file(REMOVE_RECURSE ${PREFIX})
foreach(component runtime debug)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                          --component ${component}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    fail("cmake --install --component ${component} failed (${rc}):\n${out}")
  endif()
endforeach()

if(WINDOWS)
  set(shipped vldb_p2s.dll vllogger.dll vldb.exe)
  set(driver vldb_p2s.dll)
else()
  set(shipped vldb_p2s.so vllogger.so vldb p2ssqlite.so vldb_p2ssqlite.so)
  set(driver vldb_p2ssqlite.so)
endif()
foreach(file IN LISTS shipped)
  if(NOT EXISTS ${PREFIX}/bin/${file})
    fail("not installed: bin/${file}")
  endif()
  if(SEPARATE_DEBUG AND NOT IS_SYMLINK ${PREFIX}/bin/${file}
     AND NOT EXISTS ${PREFIX}/debug/bin/${file}.debug)
    fail("the debug information of ${file} is not installed as debug/bin/${file}.debug")
  endif()
endforeach()
file(GLOB_RECURSE docs ${PREFIX}/share/doc/*/README.md)
if(NOT docs)
  fail("the README (installation notes) is not installed under share/doc")
endif()
file(GLOB stray ${PREFIX}/bin/*.debug)
if(stray)
  fail("debug information among the shipped files: ${stray}")
endif()

# On Windows the driver looks for p2s.dll beside it; a copy of the installed
# logging library stands in for a legacy library there, so that inspect
# shows a legacy library's version resource too.
if(WINDOWS)
  configure_file(${PREFIX}/bin/vllogger.dll ${PREFIX}/bin/p2s.dll COPYONLY)
endif()

# Only what was installed is used: the logging library is looked for in the
# prefix, and the tool and the driver come from it.
set(ENV{VLDB_COMMONFILES} ${PREFIX}/bin/)
set(ENV{VLDB_PASSWORD} "")
set(tool ${PREFIX}/bin/vldb)
set(driver_path ${PREFIX}/bin/${driver})
if(WINDOWS)
  set(tool ${PREFIX}/bin/vldb.exe)
  # Wine maps the root of the build machine to Z:.
  string(REPLACE "/" "\\" driver_path "Z:${driver_path}")
endif()
execute_process(COMMAND ${RUN} ${tool} --driver ${driver_path} --format json inspect
                RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_VARIABLE errors)
# Windows: the driver has no legacy library beside it (exit 4); natively it
# finds the installed SQLite legacy driver.
string(JSON found ERROR_VARIABLE bad GET "${report}" driver exports_found)
if(bad)
  fail("vldb inspect (exit ${rc}) wrote no report: ${bad}\n${report}\n${errors}")
endif()
if(NOT found GREATER 0)
  fail("the installed driver shows no exports\n${report}")
endif()
string(JSON tool_version GET "${report}" driver tool_version)
if(NOT tool_version STREQUAL "vldb ${VERSION}")
  fail("the installed tool says \"${tool_version}\", not \"vldb ${VERSION}\"")
endif()
string(JSON file_version GET "${report}" driver file_version)
string(JSON product_version GET "${report}" driver product_version)
string(JSON description GET "${report}" driver description)
if(WINDOWS)
  if(NOT file_version STREQUAL "${VERSION}.0" OR NOT product_version STREQUAL "${VERSION}.0"
     OR NOT description MATCHES "driver")
    fail("the installed driver's version resource reads ${file_version}, ${product_version}, "
         "\"${description}\"; expected ${VERSION}.0 twice and its description")
  endif()
  string(JSON legacy_version GET "${report}" legacy_library file_version)
  string(JSON legacy_description GET "${report}" legacy_library description)
  if(NOT legacy_version STREQUAL "${VERSION}.0" OR NOT legacy_description MATCHES "logging")
    fail("the legacy library's version resource reads ${legacy_version}, \"${legacy_description}\"")
  endif()
else()
  string(JSON file_version_type TYPE "${report}" driver file_version)
  if(NOT file_version_type STREQUAL "NULL")
    fail("a posix file has no version resource, yet inspect shows ${file_version}")
  endif()
  if(NOT rc EQUAL 0)
    fail("vldb inspect of the installed driver failed (${rc}):\n${report}\n${errors}")
  endif()
  execute_process(COMMAND ${tool} --driver ${driver_path} --server ${SAMPLE_DB}
                          --format csv tables
                  RESULT_VARIABLE rc OUTPUT_VARIABLE tables ERROR_VARIABLE errors)
  if(NOT rc EQUAL 0 OR NOT tables MATCHES "customers")
    fail("listing tables through the installed driver failed (${rc}):\n${tables}\n${errors}")
  endif()
endif()
