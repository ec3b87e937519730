#!/usr/bin/env bash
# The host tool's report command over the PostgreSQL legacy driver: one
# report (a join, a selection, grouping with aggregates, non-ASCII names) run
# by `vldb query` through the installed driver on the tests' cluster, and the
# same SQL run by psql over libpq; the rows must be the same.
#
#   vldb_query_test.sh VLDB DRIVER STATE PG_BIN
set -euo pipefail
vldb=$1 driver=$2 state=$3 bin=$4
# shellcheck disable=SC1090
. "$state"
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

VLDB_PASSWORD=$PG_PASSWORD "$vldb" --driver "$driver" --server "127.0.0.1:$PG_PORT" \
  --database "$PG_DATABASE" --user "$PG_USER" --format csv query \
  --table c=sales.customers --table o=sales.orders --join 'c.customer_id = o.customer_id' \
  --field c.city --field 'c.straße' --field 'count(o.order_id)' --field 'sum(o.freight)' \
  --group c.city --group 'c.straße' --where 'c.is_active = true and o.freight > 5' \
  --sort c.city --sort 'c.straße' </dev/null | tr -d '\r' >"$work/vldb.csv"
PGPASSWORD=$PG_PASSWORD "$bin/psql" -X --csv -v ON_ERROR_STOP=1 -h "$PG_SOCKET_DIR" -p "$PG_PORT" \
  -U "$PG_USER" -d "$PG_DATABASE" -c 'SELECT c.city, c."straße", count(o.order_id),
    sum(o.freight)::float8 FROM sales.customers c JOIN sales.orders o ON c.customer_id = o.customer_id
    WHERE c.is_active AND o.freight > 5 GROUP BY c.city, c."straße" ORDER BY c.city, c."straße"' \
  </dev/null | tr -d '\r' >"$work/libpq.csv"

# The tool's output: a title line, the header, the rows; psql's: the header,
# the rows (line ends compared without carriage returns).
[ "$(sed -n 2p "$work/vldb.csv")" = 'c.city,c.straße,count(o.order_id),sum(o.freight)' ] ||
  { echo "unexpected header:"; cat "$work/vldb.csv"; exit 1; } >&2
tail -n +3 "$work/vldb.csv" >"$work/vldb.rows"
tail -n +2 "$work/libpq.csv" >"$work/libpq.rows"
[ -s "$work/libpq.rows" ] || { echo "the report has no rows" >&2; exit 1; }
diff -u "$work/libpq.rows" "$work/vldb.rows"
