# What `cmake --install` puts into a prefix, and the packages CPack makes of
# it.  Everything a user's machine needs sits in one directory, <prefix>/bin,
# as in the build's bin/: the driver, the logging library, the SQLite legacy
# driver (native builds) with the driver installed beside it under its name,
# and the host tool.  The README, which holds the installation notes, goes to
# <prefix>/share/doc/vldb_p2s.
#
# Two components: "runtime" (the shipped files) and "debug" (each file's
# <file>.debug from cmake/VldbSeparateDebugInfo.cmake, under
# <prefix>/debug/bin, apart from what is shipped; only with
# VLDB_SEPARATE_DEBUG_INFO).  The release presets are what is installed and
# packaged.
#
# vldb_install(<target>...)   installs each target and its debug file

include(GNUInstallDirs)
set(VLDB_INSTALL_BIN bin)
set(VLDB_INSTALL_DEBUG debug/bin)
set(VLDB_INSTALL_DOC ${CMAKE_INSTALL_DOCDIR})

function(vldb_install)
  foreach(target IN LISTS ARGN)
    install(TARGETS ${target}
            RUNTIME DESTINATION ${VLDB_INSTALL_BIN} COMPONENT runtime
            LIBRARY DESTINATION ${VLDB_INSTALL_BIN} COMPONENT runtime NAMELINK_SKIP)
    if(VLDB_SEPARATE_DEBUG_INFO)
      install(FILES $<TARGET_FILE:${target}>.debug
              DESTINATION ${VLDB_INSTALL_DEBUG} COMPONENT debug)
    endif()
  endforeach()
endfunction()

# The packages: a zip of the Windows files, a tarball of the Linux ones, one
# archive per component (vldb_p2s-<version>-<system>.zip and
# ...-<system>-debug.zip, likewise .tar.gz).  Included at the end of the top
# CMakeLists.txt, after every install() line.
macro(vldb_package)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${VLDB_INSTALL_DOC} COMPONENT runtime)
  set(CPACK_PACKAGE_NAME vldb_p2s)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "vldb_p2s database driver over legacy drivers")
  if(WIN32)
    set(CPACK_SYSTEM_NAME win32)
    set(CPACK_GENERATOR ZIP)
  else()
    set(CPACK_SYSTEM_NAME Linux-${CMAKE_SYSTEM_PROCESSOR})
    set(CPACK_GENERATOR TGZ)
  endif()
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  # Each archive unpacks into a directory named as the archive.
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_COMPONENTS_GROUPING IGNORE)
  set(CPACK_ARCHIVE_RUNTIME_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
  set(CPACK_ARCHIVE_DEBUG_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}-debug)
  if(VLDB_SEPARATE_DEBUG_INFO)
    set(CPACK_COMPONENTS_ALL runtime debug)
  else()
    set(CPACK_COMPONENTS_ALL runtime)
  endif()
  set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
  include(CPack)
endmacro()
