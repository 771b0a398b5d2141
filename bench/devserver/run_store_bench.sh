#!/usr/bin/env bash
# "update" reports per second at 32 clients (bench_server_load: a new TLS connection per
# request) against each store, side by side in one run:
#   - one server on an SQLite file;
#   - one server on PostgreSQL (a server of the run's own, on a Unix socket);
#   - two servers on that PostgreSQL database behind HAProxy (TLS passed through).
# PostgreSQL runs with synchronous_commit=off: a commit is then as durable as in the SQLite
# store (WAL with synchronous=NORMAL), lost to a crash of the machine, not of a process.
# usage: bash bench/devserver/run_store_bench.sh [BUILD_DIR]
#        (BENCH_SECONDS=5 per set-up and round, BENCH_ROUNDS=3 by default)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
server="$build/tarrowby-server"
load="$build/bench_server_load"
seconds="${BENCH_SECONDS:-5}"
rounds="${BENCH_ROUNDS:-3}"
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
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# All three set-ups run at once and take turns over the rounds, so a shared machine's
# changing load hits each alike.
server_start "$work/sqlite.log" --db "$work/bench.db" "${tls[@]}" --max-per-address 256
pids+=("$server_pid")
sqlite_port=$server_port
server_start "$work/pg1.log" --db "$pg_uri" "${tls[@]}" --max-per-address 256
pids+=("$server_pid")
pg1_port=$server_port
server_start "$work/pg2.log" --db "$pg_uri" "${tls[@]}" --max-per-address 256
pids+=("$server_pid")
balancer_port=$((20000 + RANDOM % 30000))
haproxy_start "$work" "$balancer_port" "$ca" "$pg1_port" "$server_port"
pids+=("$haproxy_pid")

sqlite_runs=()
pg1_runs=()
pg2_runs=()
for round in $(seq 1 "$rounds"); do
  echo "round $round:" >&2
  sqlite_runs+=("$(measure "$sqlite_port" "SQLite, one server")")
  pg1_runs+=("$(measure "$pg1_port" "PostgreSQL, one server")")
  pg2_runs+=("$(measure "$balancer_port" "PostgreSQL, two servers behind HAProxy")")
done
sqlite_rps=$(median "${sqlite_runs[@]}")
pg1_rps=$(median "${pg1_runs[@]}")
pg2_rps=$(median "${pg2_runs[@]}")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
echo
echo "== update at 32 clients by store, median of $rounds rounds ($(nproc) processors; all parts on this machine)"
echo "SQLite, one server:                       $sqlite_rps req/s"
echo "PostgreSQL, one server:                   $pg1_rps req/s  ($(ratio "$pg1_rps" "$sqlite_rps") of SQLite)"
echo "PostgreSQL, two servers behind HAProxy:   $pg2_rps req/s  ($(ratio "$pg2_rps" "$sqlite_rps") of SQLite)"
