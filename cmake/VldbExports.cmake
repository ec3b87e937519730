# What a shipped binary shows the outside world.
#
# vldb_export_list(<target> <listfile>)
#   Exports from the shared library <target> exactly the names in <listfile>
#   (one a line; blank lines and '#' comments skipped), and adds a test that
#   reads the built library's export table and compares it with the list.
#   Windows: a generated .def file with the names undecorated; the stdcall
#   symbols of the objects (_Name@N) are matched to them and the @N is not
#   exported.  ELF: a linker version script making only the listed names
#   global and everything else local.
#
# vldb_check_system_imports(<target>)
#   Windows only (nothing elsewhere): adds a test that the built program or
#   library is 32-bit i386 code and imports only system DLLs, i.e. that the
#   compiler runtime really was linked in statically.

set(VLDB_CHECK_BINARY ${CMAKE_CURRENT_LIST_DIR}/check_binary.py)
find_program(VLDB_PYTHON NAMES python3 REQUIRED)
if(WIN32)
  find_program(VLDB_PE_OBJDUMP NAMES ${CMAKE_OBJDUMP} i686-w64-mingw32-objdump REQUIRED)
else()
  find_program(VLDB_NM NAMES ${CMAKE_NM} nm REQUIRED)
endif()

function(vldb_export_list target listfile)
  get_filename_component(listfile ${listfile} ABSOLUTE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${listfile})
  file(STRINGS ${listfile} lines)
  set(names)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line AND NOT line MATCHES "^#")
      list(APPEND names ${line})
    endif()
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "${listfile} lists no names")
  endif()

  if(WIN32)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
    list(JOIN names "\n  " body)
    file(CONFIGURE OUTPUT ${out} CONTENT "EXPORTS\n  ${body}\n" @ONLY)
    target_sources(${target} PRIVATE ${out})
    target_link_options(${target} PRIVATE -Wl,--enable-stdcall-fixup -Wl,--kill-at)
    set(kind pe)
    set(tool --objdump ${VLDB_PE_OBJDUMP})
  else()
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    list(JOIN names ";\n    " body)
    file(CONFIGURE OUTPUT ${out}
      CONTENT "{\n  global:\n    ${body};\n  local:\n    *;\n};\n" @ONLY)
    target_link_options(${target} PRIVATE -Wl,--version-script=${out})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${out})
    set(kind elf)
    set(tool --nm ${VLDB_NM})
  endif()

  add_test(NAME ${target}_exports
    COMMAND ${VLDB_PYTHON} ${VLDB_CHECK_BINARY} $<TARGET_FILE:${target}>
            --kind ${kind} --exports ${listfile} ${tool})
endfunction()

function(vldb_check_system_imports target)
  if(WIN32)
    add_test(NAME ${target}_imports
      COMMAND ${VLDB_PYTHON} ${VLDB_CHECK_BINARY} $<TARGET_FILE:${target}>
              --kind pe --objdump ${VLDB_PE_OBJDUMP})
  endif()
endfunction()
