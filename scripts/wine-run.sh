#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine in the build tree's own prefix.
#
#   wine-run.sh PREFIX PROGRAM.exe [ARGS...]   run a program
#   wine-run.sh PREFIX wine reg add ...        run a Wine tool (wine, wineserver,
#                                              wineboot) against the prefix
#
# This is the build's CMAKE_CROSSCOMPILING_EMULATOR, so every test that ctest
# runs, however it is invoked, lands in the same prefix.  The prefix is a
# 32-bit one, booted on first use (under a lock, as ctest starts tests in
# parallel), without the Mono and Gecko install prompts and without Wine's
# debug chatter.  Programs see the prefix as VLDB_WINEPREFIX, so a test can
# find the registry and the C: drive it runs against.
set -eu

if [ $# -lt 2 ]; then
  echo "usage: $0 PREFIX PROGRAM [ARGS...]" >&2
  exit 2
fi
prefix=$(realpath -m "$1")
shift

export WINEPREFIX="$prefix"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export VLDB_WINEPREFIX="$prefix"
# No display: programs are console programs, and Wine must not try X.
unset DISPLAY

booted="$prefix/.vldb-booted"
if [ ! -f "$booted" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$booted" ]; then
      wineboot -i >/dev/null 2>&1
      touch "$booted"
    fi
  ) 9>"$prefix.lock"
fi

case "$1" in
  wine|wineserver|wineboot) exec "$@" ;;
  *) exec wine "$@" ;;
esac
