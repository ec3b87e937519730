# One version number for every shipped file: the project's VERSION
# (CMakeLists.txt, project()).  On Windows each DLL and EXE carries it in a
# version resource compiled by the cross toolchain's windres: file version,
# product version (both the project's version), description and original
# file name.  Other platforms have no version resources; there the call
# does nothing.
#
# vldb_version_resource(<target> <description>)

set(VLDB_VERSION_RC_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/version.rc.in)
if(WIN32)
  enable_language(RC)
endif()

function(vldb_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(VLDB_RC_FILETYPE VFT_APP)
    set(VLDB_RC_FILENAME ${target}.exe)
  else()
    set(VLDB_RC_FILETYPE VFT_DLL)
    set(VLDB_RC_FILENAME ${target}.dll)
  endif()
  set(VLDB_RC_DESCRIPTION "${description}")
  foreach(part MAJOR MINOR PATCH TWEAK)
    set(VLDB_RC_${part} "${PROJECT_VERSION_${part}}")
    if(VLDB_RC_${part} STREQUAL "")
      set(VLDB_RC_${part} 0)
    endif()
  endforeach()
  set(VLDB_RC_TEXT "${PROJECT_VERSION}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${VLDB_VERSION_RC_TEMPLATE} ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
