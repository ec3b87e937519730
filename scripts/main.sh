#!/usr/bin/env bash
# The README's main command: installs what is missing of what it needs
# (install-deps.sh main: no cross compiler, no Wine), builds the native
# preset's tool, driver, SQLite legacy driver and sample database, and runs
# a report through the driver installed for the SQLite legacy driver
# (build/native/bin/vldb_p2ssqlite.so) on the bundled sample database:
# revenue per customer over customers, orders and order lines, with a
# selection and a sort (sample/revenue_report.json), printed as a table.
#
#   bash scripts/main.sh                   the revenue report
#   bash scripts/main.sh REQUEST.json      another request file
#   VLDB_FORMAT=json bash scripts/main.sh  the same as JSON (or csv)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh main </dev/null
# Only what the commands below run is built; the build's output goes to a log
# that is shown when the build fails.
log=build/native/main-build.log
mkdir -p build/native
if ! { cmake --preset native && cmake --build --preset native -j "$(nproc)" \
         --target vldb vldb_p2s p2ssqlite vldb_p2ssqlite sample_db; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "main.sh: the build failed; its whole output is in $log" >&2
  exit 1
fi

bin=build/native/bin
tool=$bin/vldb
driver=$bin/vldb_p2ssqlite.so
database=$bin/sample.db
for needed in "$tool" "$driver" "$database"; do
  if [ ! -e "$needed" ]; then
    echo "main.sh: $needed was not built" >&2
    exit 1
  fi
done

# SQLite needs no password; an empty one keeps the tool from asking for it.
export VLDB_PASSWORD="${VLDB_PASSWORD-}"
options=(--driver "$driver" --server "$database" --format "${VLDB_FORMAT:-text}")
"$tool" "${options[@]}" query --request "${1:-sample/revenue_report.json}"
