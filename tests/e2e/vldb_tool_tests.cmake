# The host tool end to end: inspect over tiny legacy libraries built here
# (each with its own set of entry points, the driver copied beside each as
# vldb_<name>), the error exits, and - natively, where the SQLite legacy
# driver is built - the catalog of the sample database compared with what
# SQLite itself says. The tests are vldb_tool_test.py, run once per group.
if(NOT TARGET vldb OR NOT TARGET vldb_p2s)
  return()
endif()

set(vldb_tool_dir ${CMAKE_CURRENT_BINARY_DIR}/vldb_tool)
set(vldb_tool_json ${CMAKE_CURRENT_LIST_DIR}/vldb_tool_tiny_libraries.json)
set(vldb_tool_suffix ${CMAKE_SHARED_LIBRARY_SUFFIX})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vldb_tool_json})
file(READ ${vldb_tool_json} vldb_tool_libraries)

# A JSON array of numbers as a C initialiser list with a trailing comma.
function(vldb_tool_number_list out json)
  string(JSON count LENGTH "${json}")
  set(text "")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON item GET "${json}" ${i})
      string(APPEND text "${item},")
    endforeach()
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A copy of the file of `target` as `copy`, made at build time (after the
# targets named after it are built) and listed in vldb_tool_copies.
set(vldb_tool_copies)
macro(vldb_tool_copy target copy comment)
  add_custom_command(OUTPUT ${copy}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${copy}
    DEPENDS ${target} ${ARGN}
    COMMENT "${comment}")
  list(APPEND vldb_tool_copies ${copy})
endmacro()
string(JSON count LENGTH "${vldb_tool_libraries}" libraries)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name MEMBER "${vldb_tool_libraries}" libraries ${i})
  string(JSON entry GET "${vldb_tool_libraries}" libraries ${name})

  string(JSON entry_points GET "${entry}" entry_points)
  string(JSON n LENGTH "${entry_points}")
  math(EXPR n_last "${n} - 1")
  set(exports "# the entry points ${name} exports\n")
  foreach(j RANGE ${n_last})
    string(JSON entry_point GET "${entry_points}" ${j})
    string(APPEND exports "${entry_point}\n")
  endforeach()
  set(export_list ${CMAKE_CURRENT_BINARY_DIR}/vldb_tool_${name}.exports)
  file(CONFIGURE OUTPUT ${export_list} CONTENT "${exports}" @ONLY)

  string(JSON major GET "${entry}" version 0)
  string(JSON minor GET "${entry}" version 1)
  string(JSON mode GET "${entry}" thread_safe_mode)
  string(JSON capabilities GET "${entry}" capabilities)
  string(JSON join_options GET "${entry}" join_options)
  string(JSON quote GET "${entry}" quote)
  string(JSON database GET "${entry}" database)
  vldb_tool_number_list(capability_list "${capabilities}")
  vldb_tool_number_list(join_option_list "${join_options}")
  string(HEX "${quote}" quote_hex)

  set(target vldb_tool_${name})
  add_library(${target} SHARED ${CMAKE_CURRENT_LIST_DIR}/vldb_tool_tiny_legacy.cc)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/include)
  target_compile_definitions(${target} PRIVATE
    TINY_VERSION_MAJOR=${major} TINY_VERSION_MINOR=${minor} TINY_THREAD_SAFE_MODE=${mode}
    "TINY_CAPABILITIES=${capability_list}" "TINY_JOIN_OPTIONS=${join_option_list}"
    "TINY_QUOTE_HEX=\"${quote_hex}\"" "TINY_DATABASE_NAME=\"${database}\"")
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${vldb_tool_dir} RUNTIME_OUTPUT_DIRECTORY ${vldb_tool_dir})
  vldb_export_list(${target} ${export_list})

  vldb_tool_copy(vldb_p2s ${vldb_tool_dir}/vldb_${name}${vldb_tool_suffix}
    "Installing the driver as vldb_${name}" ${target})
endforeach()

# A driver installed without its legacy library.
vldb_tool_copy(vldb_p2s ${vldb_tool_dir}/absent/vldb_vtabsent${vldb_tool_suffix}
  "Installing the driver without a legacy library")
# A driver library with only some of the driver's exports, beside a copy of
# the tiny legacy library tinyfull.
add_library(vldb_tool_partial_driver SHARED ${CMAKE_CURRENT_LIST_DIR}/vldb_tool_partial_driver.cc)
target_include_directories(vldb_tool_partial_driver PRIVATE ${CMAKE_SOURCE_DIR}/include)
set_target_properties(vldb_tool_partial_driver PROPERTIES OUTPUT_NAME vldb_tinyfull
  LIBRARY_OUTPUT_DIRECTORY ${vldb_tool_dir}/partial RUNTIME_OUTPUT_DIRECTORY ${vldb_tool_dir}/partial)
vldb_export_list(vldb_tool_partial_driver ${CMAKE_CURRENT_LIST_DIR}/vldb_tool_partial_driver.exports)
vldb_tool_copy(vldb_tool_tinyfull ${vldb_tool_dir}/partial/tinyfull${vldb_tool_suffix}
  "Installing tinyfull beside the partial driver")
# A driver library that answers queries from made-up rows (no legacy
# driver), for the report tests natively and under Wine.
add_library(vldb_tool_rows_driver SHARED ${CMAKE_CURRENT_LIST_DIR}/vldb_tool_rows_driver.cc)
target_include_directories(vldb_tool_rows_driver PRIVATE ${CMAKE_SOURCE_DIR}/include)
set_target_properties(vldb_tool_rows_driver PROPERTIES OUTPUT_NAME vldb_rows PREFIX ""
  LIBRARY_OUTPUT_DIRECTORY ${vldb_tool_dir}/rows RUNTIME_OUTPUT_DIRECTORY ${vldb_tool_dir}/rows)
vldb_export_list(vldb_tool_rows_driver ${CMAKE_CURRENT_LIST_DIR}/vldb_tool_rows_driver.exports)
add_custom_target(vldb_tool_test_drivers ALL DEPENDS ${vldb_tool_copies} vldb_tool_partial_driver
  vldb_tool_rows_driver)

set(vldb_tool_test ${VLDB_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/vldb_tool_test.py
  --tool $<TARGET_FILE:vldb> --dir ${vldb_tool_dir} --libraries ${vldb_tool_json}
  --suffix ${vldb_tool_suffix})
if(VLDB_WINE_RUN)
  list(GET VLDB_WINE_RUN 0 wine_script)
  list(GET VLDB_WINE_RUN 1 wine_prefix)
  list(APPEND vldb_tool_test --wine ${wine_script} --wine-prefix ${wine_prefix})
endif()
set(vldb_tool_groups Inspect ErrorExits Help LogonValues DriverFiles PartialDriver PasswordPrompt
  CommandLine OutputForms OutputErrors InstallScripts ReportRequests MadeUpReports)
if(TARGET p2ssqlite AND VLDB_SAMPLE_DB)
  list(APPEND vldb_tool_groups SampleDatabase ProcessLanguage DescribeDetails LongLists ErrorMeanings
    Reports ServerCommands)
  list(APPEND vldb_tool_test
    --sqlite-driver $<TARGET_FILE_DIR:p2ssqlite>/vldb_p2ssqlite${vldb_tool_suffix}
    --sample-db ${VLDB_SAMPLE_DB})
endif()

foreach(group IN LISTS vldb_tool_groups)
  add_test(NAME vldb_tool_${group} COMMAND ${vldb_tool_test} ${group})
endforeach()
