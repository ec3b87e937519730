# Running cross-built Windows programs under Wine.
#
# The prefix lives in the build tree (<build>/wineprefix) so that every build
# has its own registry and C: drive and a fresh clone needs no set-up.  All
# Wine use goes through scripts/wine-run.sh, which boots the prefix on first
# use and keeps Wine quiet.  For test authors:
#
#   VLDB_WINE_PREFIX   the prefix directory (also VLDB_WINEPREFIX in the
#                      environment of every program run under Wine)
#   VLDB_WINE_RUN      the wrapper command with the prefix, for add_test:
#                        add_test(NAME ... COMMAND ${VLDB_WINE_RUN} wine reg add
#                                 "HKLM\\Software\\..." /v Name /d Value /f)
#
# Executable targets named in add_test run through the same wrapper, as the
# build's CMAKE_CROSSCOMPILING_EMULATOR.

if(NOT (WIN32 AND CMAKE_CROSSCOMPILING))
  return()
endif()

find_program(VLDB_WINE wine REQUIRED)
set(VLDB_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(VLDB_WINE_RUN ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh ${VLDB_WINE_PREFIX})
set(CMAKE_CROSSCOMPILING_EMULATOR ${VLDB_WINE_RUN})
