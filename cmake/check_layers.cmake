# Checks that every include in src/ points down the layers (cmake -P, run by
# ctest as layer_check):
#
#   platform <- text <- support <- model <- driver <- exports
#
# "text" is the part of support/ that vldb_text builds (code pages and the
# UTF-16 helpers, named by VLDB_TEXT_FILES without their suffix): it may
# include the platform layer and itself only. The
# link order of the layer libraries (CMakeLists.txt) keeps symbols from
# reaching up; this keeps headers from doing it.
#
#   cmake -DVLDB_SOURCE_DIR=<source tree> "-DVLDB_TEXT_FILES=code_pages;..." -P check_layers.cmake

cmake_minimum_required(VERSION 3.20)

set(ranks platform text support model driver exports)
set(text_files ${VLDB_TEXT_FILES})

function(layer_of path out)
  string(REGEX MATCH "^([a-z_]+)/([a-z_0-9]+)\\.(h|cc)$" matched "${path}")
  if(NOT matched)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  set(layer ${CMAKE_MATCH_1})
  if(layer STREQUAL "support" AND CMAKE_MATCH_2 IN_LIST text_files)
    set(layer text)
  endif()
  set(${out} ${layer} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${VLDB_SOURCE_DIR}/src
     ${VLDB_SOURCE_DIR}/src/*.h ${VLDB_SOURCE_DIR}/src/*.cc)
set(faults "")
foreach(file IN LISTS files)
  layer_of(${file} layer)
  list(FIND ranks "${layer}" rank)
  if(rank LESS 0)
    continue()
  endif()
  file(STRINGS ${VLDB_SOURCE_DIR}/src/${file} includes REGEX "^#include \"[a-z_]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*$" "\\1" included "${line}")
    layer_of(${included} target)
    list(FIND ranks "${target}" target_rank)
    if(target_rank GREATER rank)
      string(APPEND faults "  src/${file} (${layer}) includes ${included} (${target})\n")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "Includes that point up the layers:\n${faults}")
endif()
