#!/usr/bin/env bash
# Installs what is missing, then configures, builds and runs every test:
# natively, under AddressSanitizer + UndefinedBehaviorSanitizer, cross-built
# for 32-bit Windows under Wine, and the optimised builds of both platforms
# (plus the fuzz preset once fuzz/ exists); the tsan preset builds and runs
# only the tests labelled "threads", under ThreadSanitizer.  Fails when any build or test
# fails.
#
#   bash scripts/test.sh              every preset
#   bash scripts/test.sh native win32 just those
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

bash scripts/install-deps.sh test </dev/null || { echo "installing packages failed" >&2; exit 1; }

if [ $# -gt 0 ]; then
  presets=("$@")
else
  presets=(native asan tsan win32 release win32-release)
  if [ -f fuzz/CMakeLists.txt ]; then
    presets+=(fuzz)
  fi
fi

# The Windows presets (win32*) run their tests under Wine, each build in a
# prefix of its own.
wine_run=()
stop_wine() {
  "${wine_run[@]}" wineserver -k >/dev/null 2>&1 || true
}

# Totals over every preset, from ctest's own summary line.
total_passed=0
total_failed=0
summary_log=$(mktemp)
count_tests() {
  local line failed total
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1)
  [ -n "$line" ] || return 0
  failed=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  total_failed=$((total_failed + failed))
  total_passed=$((total_passed + total - failed))
}

# Builds and tests one preset; returns non-zero on the first failing step.
run_preset() {
  local preset=$1
  echo "=== $preset: configure"
  # The tests are required here (a build made by scripts/main.sh may lack them).
  cmake --preset "$preset" -DVLDB_TESTS=ON </dev/null || return 1
  echo "=== $preset: build"
  cmake --build --preset "$preset" -j "$jobs" </dev/null || return 1
  echo "=== $preset: test"
  local windows=false
  case $preset in win32*) windows=true ;; esac
  if $windows; then
    wine_run=("$root/scripts/wine-run.sh" "$root/build/$preset/wineprefix")
    # One wine server for the whole run instead of one per test program;
    # the first use also boots the prefix.
    trap stop_wine EXIT
    "${wine_run[@]}" wineserver -p 2>/dev/null || true  # fails when one already runs
    # The prefix's system processes live as long as that server. Started
    # here, with no output of their own; started by a test, they would keep
    # its output pipe open, and ctest would wait for it until its timeout.
    "${wine_run[@]}" wineboot </dev/null >/dev/null 2>&1 || true
  fi
  local rc=0
  ctest --preset "$preset" -j "$jobs" </dev/null | tee "$summary_log" || rc=1
  count_tests "$summary_log"
  if $windows; then
    stop_wine
    trap - EXIT
  fi
  return $rc
}

failed=()
for preset in "${presets[@]}"; do
  run_preset "$preset" || failed+=("$preset")
done

rm -f "$summary_log"
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}" >&2
  echo "tests: $total_passed passed, $total_failed failed"
  exit 1
fi
echo "all presets passed: ${presets[*]}"
echo "tests: $total_passed passed, $total_failed failed"
