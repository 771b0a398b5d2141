#!/usr/bin/env bash
# "update" reports per second at 32 clients (bench_server_load: a new TLS connection per
# request) against each store, side by side in one run:
#   - one server on an SQLite file;
#   - one server on PostgreSQL (a server of the run's own, on a Unix socket);
#   - two servers on that PostgreSQL database behind HAProxy (TLS passed through).
# PostgreSQL runs with synchronous_commit=off: a commit is then as durable as in the SQLite
# store (WAL with synchronous=NORMAL), lost to a crash of the machine, not of a process.
# usage: bash bench/devserver/run_store_bench.sh [BUILD_DIR]   (BENCH_SECONDS=10 by default)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
server="$build/tarrowby-server"
load="$build/bench_server_load"
seconds="${BENCH_SECONDS:-10}"
for program in "$server" "$load" /usr/sbin/haproxy /usr/bin/psql /usr/bin/curl; do
  [ -x "$program" ] || { echo "missing $program (build first; scripts/setup installs it)" >&2; exit 1; }
done
source "$root/scripts/lib/cluster-parts.sh"

work="$(mktemp -d /tmp/tarrowby-store-bench-XXXXXX)"
chmod 711 "$work"
pids=()
pg_pid=""
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  postgres_stop
  rm -rf "$work"
}
trap cleanup EXIT

"$server" make-cert "$work/certs" >/dev/null
ca="$work/certs/ca.pem"
tls=(--cert "$work/certs/server.pem" --key "$work/certs/server-key.pem")
postgres_start "$work/postgres" synchronous_commit=off max_connections=200 >/dev/null
for db in "$work/bench.db" "$pg_uri"; do
  echo bench-pw | "$server" user add bench --password-stdin --phone-limit 1000000 --db "$db" >/dev/null
done

# The same load against one port; its req/s.
measure() {
  local result
  result=$("$load" --port "$1" --ca "$ca" --kind update --clients 32 --seconds "$seconds" --expect VALID)
  echo "  $2: $result" >&2
  echo "$result" | sed -n 's/.* rps=\([^ ]*\).*/\1/p'
}

server_start "$work/sqlite.log" --db "$work/bench.db" "${tls[@]}" --max-per-address 256
pids+=("$server_pid")
sqlite_rps=$(measure "$server_port" "SQLite, one server")
kill "$server_pid"

server_start "$work/pg1.log" --db "$pg_uri" "${tls[@]}" --max-per-address 256
pids+=("$server_pid")
first_port=$server_port
pg1_rps=$(measure "$first_port" "PostgreSQL, one server")

server_start "$work/pg2.log" --db "$pg_uri" "${tls[@]}" --max-per-address 256
pids+=("$server_pid")
balancer_port=$((20000 + RANDOM % 30000))
haproxy_start "$work" "$balancer_port" "$ca" "$first_port" "$server_port"
pids+=("$haproxy_pid")
pg2_rps=$(measure "$balancer_port" "PostgreSQL, two servers behind HAProxy")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
echo
echo "== update at 32 clients by store ($(nproc) processors; all parts on this machine)"
echo "SQLite, one server:                       $sqlite_rps req/s"
echo "PostgreSQL, one server:                   $pg1_rps req/s  ($(ratio "$pg1_rps" "$sqlite_rps") of SQLite)"
echo "PostgreSQL, two servers behind HAProxy:   $pg2_rps req/s  ($(ratio "$pg2_rps" "$sqlite_rps") of SQLite)"
