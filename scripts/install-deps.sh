#!/usr/bin/env bash
# Installs the Debian packages one purpose needs, and only those that are
# missing: a machine that has them all pays one dpkg query each.
# Non-interactive; needs root (or sudo) only when it does install.
#
#   bash scripts/install-deps.sh main   what scripts/main.sh builds and runs:
#                                       the native tool, driver, SQLite legacy
#                                       driver and sample database
#   bash scripts/install-deps.sh test   (the default) that and what the tests
#                                       add: GoogleTest, Google Benchmark, the
#                                       i686 cross compiler, Wine (32-bit, so
#                                       the i386 architecture), clang for fuzz,
#                                       a PostgreSQL server and libpq
set -euo pipefail

purpose=${1:-test}
main_packages=(
  cmake make g++ python3
  libsqlite3-dev
  libcli11-dev nlohmann-json3-dev
)
test_packages=(
  pkg-config file sqlite3
  postgresql libpq-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix binutils-mingw-w64-i686
  wine wine32:i386
  clang libclang-rt-14-dev
)
case "$purpose" in
  main) packages=("${main_packages[@]}") ;;
  test) packages=("${main_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: install-deps.sh [main|test]" >&2
    exit 2
    ;;
esac

missing=()
for package in "${packages[@]}"; do
  # "Status: install ok installed" is what an installed package reports.
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo -n)
fi
export DEBIAN_FRONTEND=noninteractive
# Packages of another architecture (wine32:i386) need it added first.
for package in "${missing[@]}"; do
  if [[ $package == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${as_root[@]}" dpkg --add-architecture i386
    break
  fi
done
# Another apt run (an unattended upgrade, a second build) may hold the lock
# for a while: wait for it rather than fail.
apt_get=("${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600)
"${apt_get[@]}" update -q </dev/null
"${apt_get[@]}" install -y -q --no-install-recommends "${missing[@]}" </dev/null
