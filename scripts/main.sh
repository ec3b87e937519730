#!/usr/bin/env bash
# Builds the native preset and runs the host tool over the SQLite legacy
# driver on the bundled sample database.  Arguments go to the host tool.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh </dev/null
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)"

tool=build/native/bin/vldb
if [ ! -x "$tool" ]; then
  echo "the host tool ($tool) is not built yet" >&2
  exit 1
fi
exec "$tool" "$@"
