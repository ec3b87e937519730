# Debug information kept beside the optimised programs and libraries rather
# than in them (the release presets turn it on with VLDB_SEPARATE_DEBUG_INFO).
#
# Every link of a program, shared library or module is followed by two
# objcopy steps: the debug information is copied into <file>.debug next to
# the file, and the file itself is stripped of it and given a debug link
# naming <file>.debug, through which gdb and perf find it again.  The PE
# files of the Windows build work the same way with mingw's objcopy.  The
# steps are appended to CMake's own link rules, so every target made
# anywhere in the tree gets them without a line of its own.

option(VLDB_SEPARATE_DEBUG_INFO "Move debug information into <file>.debug after every link" OFF)
if(NOT VLDB_SEPARATE_DEBUG_INFO)
  return()
endif()
if(NOT CMAKE_OBJCOPY)
  message(FATAL_ERROR "VLDB_SEPARATE_DEBUG_INFO needs objcopy (CMAKE_OBJCOPY)")
endif()

set(_vldb_split_debug
  "\"${CMAKE_OBJCOPY}\" --only-keep-debug <TARGET> <TARGET>.debug"
  "\"${CMAKE_OBJCOPY}\" --strip-debug --add-gnu-debuglink=<TARGET>.debug <TARGET>")
foreach(lang C CXX)
  foreach(rule LINK_EXECUTABLE CREATE_SHARED_LIBRARY CREATE_SHARED_MODULE)
    if(DEFINED CMAKE_${lang}_${rule})
      list(APPEND CMAKE_${lang}_${rule} ${_vldb_split_debug})
    endif()
  endforeach()
endforeach()
unset(_vldb_split_debug)
