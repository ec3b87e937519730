#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests of the PostgreSQL legacy driver.
#
#   pg-test-cluster.sh start STATE SCHEMA.sql   makes a cluster in a new
#       temporary directory, starts it on a Unix socket in that directory and
#       on 127.0.0.1 at a free port, loads SCHEMA.sql into the database
#       p2s_test and writes what the tests need into the file STATE
#   pg-test-cluster.sh stop STATE               stops the cluster of STATE and
#       removes its directory and STATE
#
# STATE holds shell assignments: PG_SOCKET_DIR, PG_PORT, PG_DATABASE, the
# password role PG_USER with PG_PASSWORD, PG_CLUSTER_DIR. The server refuses
# to run as root, so under root everything runs as the postgres user, which
# owns the directory. The programs are taken from the PostgreSQL 15 package,
# whose bin directory is not on the PATH. Any failure fails the script: the
# tests that use the cluster then fail too, they never skip.
set -euo pipefail

bin=${PG_BIN:-/usr/lib/postgresql/15/bin}
command=${1:-}
state=${2:-}
if [ -z "$command" ] || [ -z "$state" ]; then
  echo "usage: pg-test-cluster.sh start STATE SCHEMA.sql | stop STATE" >&2
  exit 2
fi

# Runs a command as the cluster's owner.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

stop_cluster() {
  local dir=$1
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf -- "$dir"
}

case "$command" in
  start)
    schema=${3:?the schema file is missing}
    [ -x "$bin/initdb" ] || { echo "PostgreSQL programs not found in $bin" >&2; exit 1; }
    # A stale cluster of an earlier, interrupted run goes first.
    if [ -f "$state" ]; then
      # shellcheck disable=SC1090
      (. "$state" && stop_cluster "$PG_CLUSTER_DIR") || true
      rm -f -- "$state"
    fi
    dir=$(mktemp -d /tmp/p2spg-cluster.XXXXXX)
    # Whatever fails from here on (inside a function too, where an ERR trap
    # would not run) leaves no server running and no directory behind.
    trap 'stop_cluster "$dir"' EXIT
    chmod 0700 "$dir"
    if [ "$(id -u)" -eq 0 ]; then chown postgres: "$dir"; fi
    # A port nobody listens on now; the cluster takes it at once.
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    password=$(python3 -c 'import secrets; print(secrets.token_hex(12))')
    as_owner "$bin/initdb" -D "$dir/data" -U postgres -E UTF8 --locale=C.UTF-8 \
      --auth-local=trust --auth-host=scram-sha-256 >"$dir/initdb.log" 2>&1 ||
      { cat "$dir/initdb.log" >&2; false; }
    # The owner logs on through the socket without a password; every other
    # role needs its password, over the socket and over TCP alike.
    cat >"$dir/hba" <<HBA
local all postgres trust
local all all scram-sha-256
host all all 127.0.0.1/32 scram-sha-256
HBA
    as_owner cp "$dir/hba" "$dir/data/pg_hba.conf"
    as_owner "$bin/pg_ctl" -D "$dir/data" -w -l "$dir/server.log" \
      -o "-k $dir -p $port -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=40" start >/dev/null ||
      { cat "$dir/server.log" >&2; false; }
    psql=("$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" -U postgres)
    as_owner "${psql[@]}" -d postgres -c "CREATE DATABASE p2s_test" >/dev/null
    as_owner "${psql[@]}" -d postgres \
      -c "CREATE ROLE p2s_reader LOGIN PASSWORD '$password'" >/dev/null
    as_owner "${psql[@]}" -d p2s_test -v reader=p2s_reader -f - <"$schema" >/dev/null
    umask 077
    cat >"$state" <<STATE
PG_CLUSTER_DIR=$dir
PG_SOCKET_DIR=$dir
PG_PORT=$port
PG_DATABASE=p2s_test
PG_USER=p2s_reader
PG_PASSWORD=$password
STATE
    trap - EXIT
    ;;
  stop)
    if [ -f "$state" ]; then
      # shellcheck disable=SC1090
      . "$state"
      stop_cluster "$PG_CLUSTER_DIR"
      rm -f -- "$state"
    fi
    ;;
  *)
    echo "usage: pg-test-cluster.sh start STATE SCHEMA.sql | stop STATE" >&2
    exit 2
    ;;
esac
