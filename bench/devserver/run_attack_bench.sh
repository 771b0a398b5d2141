#!/usr/bin/env bash
# The attack run beside the server benchmark: what a stranger on the internet can do to a
# tarrowby-server, each attack from loopback addresses 127.0.0.2 and up while the server's
# memory, database connections and a developer's requests (from 127.0.0.1) are measured:
#   - 8 TLS connections streaming header lines for 6 s (peak memory <= idle + 64 MB, a login
#     beside them <= 1 s); the same on the metrics address;
#   - 1500 idle connections from 50 addresses with --max-connections 2000 (logins beside them
#     <= 1 s);
#   - 200 clients asking /loader/health without pause (<= --threads + 2 database connections);
#   - 30 clients logging in with unknown names (another developer's requests: median <=
#     100 ms, none over 1 s);
#   - 30 wrong passwords for the developer's account from another address (the developer's
#     session and login unaffected);
#   - 20 slow readers of an 8 MiB getds block (peak memory <= idle + 64 MB).
# Beside each, the processor time the server and the attack's clients used: here they share
# the machine's processors, as attackers on the internet would not.
# usage: bash bench/devserver/run_attack_bench.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
server="$build/tarrowby-server"
load="$build/bench_server_load"
attack="$build/bench_server_attack"
for program in "$server" "$load" "$attack"; do
  [ -x "$program" ] || { echo "missing $program (build first)" >&2; exit 1; }
done
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

work="$(mktemp -d /tmp/tarrowby-attack-bench-XXXXXX)"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

threads=4
"$server" make-cert "$work/certs" >/dev/null
db="$work/attack.db"
echo "bench-pw" | "$server" user add bench --password-stdin --phone-limit 1000000 --db "$db" >/dev/null
head -c $((8 * 1024 * 1024)) /dev/urandom >"$work/getds.bin"
"$server" serve --db "$db" --cert "$work/certs/server.pem" --key "$work/certs/server-key.pem" \
  --listen 127.0.0.1:0 --metrics-listen 127.0.0.1:0 --threads "$threads" \
  --max-connections 2000 --max-per-address 2000 --getds-file "$work/getds.bin" \
  >"$work/server.log" 2>"$work/server.err" &
server_pid=$!
for _ in $(seq 100); do grep -q "listening on" "$work/server.log" && break; sleep 0.1; done
port="$(sed -n 's|.*listening on https://127.0.0.1:\([0-9]*\)/.*|\1|p' "$work/server.log")"
metrics_port="$(sed -n 's|.*metrics on http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$work/server.log")"
[ -n "$port" ] && [ -n "$metrics_port" ] || { cat "$work/server.log" "$work/server.err" >&2; exit 1; }
ca="$work/certs/ca.pem"

rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$server_pid/status"; }
# The largest resident size since the last reset_peak: the kernel keeps it, so no short peak
# (a login's password hash holds its memory for a fraction of a second) falls between samples.
peak_kb() { awk '/^VmHWM/ { print $2 }' "/proc/$server_pid/status"; }
reset_peak() { echo 5 >"/proc/$server_pid/clear_refs"; }
db_connections() { ls -l "/proc/$server_pid/fd" 2>/dev/null | grep -c "attack.db$" || true; }
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p"; }
# Samples the server's open database files every 100 ms into $1 until the file $1.stop exists.
sample() {
  : >"$1"
  while [ ! -e "$1.stop" ]; do
    echo "$(db_connections)" >>"$1"
    sleep 0.1
  done
}
peak() { awk -v c="$2" 'BEGIN { m = 0 } { if ($c > m) m = $c } END { print m }' "$1"; }
# A developer's logins from 127.0.0.1 while an attack runs: one a second.
# Prints the logins' median and longest time and their errors as p50_ms=, max_ms=, errors=.
developer_logins() {
  local times="" errors=0 one
  for i in $(seq "$1"); do
    [ "$i" = 1 ] || sleep 1
    one=$("$load" --port "$port" --ca "$ca" --kind login --clients 1 --requests 1 --expect VALID)
    times="$times $(echo "$one" | field p50_ms)"
    errors=$((errors + $(echo "$one" | field errors)))
  done
  echo "$times" | tr ' ' '\n' | sed '/^$/d' | sort -n |
    awk -v e="$errors" '{ v[NR] = $1 } END { printf "logins=%d p50_ms=%s max_ms=%s errors=%d\n", NR, v[int((NR + 1) / 2)], v[NR], e }'
}

sleep 1
idle_rss=$(rss_kb)
# A login's password hash takes its own memory (64 MiB) while it runs; every attack has a
# developer's login beside it, so its peak is reported beside that of a login alone.
reset_peak
developer_logins 1 >/dev/null
login_kb=$(( $(peak_kb) - idle_rss ))
echo "== attack run (server idle: $((idle_rss / 1024)) MB, a login alone: idle + $((login_kb / 1024)) MB; --threads $threads)"

# The server's processor time so far, in seconds.
server_cpu() {
  awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$server_pid/stat"
}

run_attack() {  # name, then the attack's arguments; a developer's logins beside it
  local name="$1"; shift
  rm -f "$work/samples.stop"
  local before cpu_before
  before=$(rss_kb)
  cpu_before=$(server_cpu)
  reset_peak
  sample "$work/samples" &
  local sampler=$!
  "$attack" --port "$@" >"$work/attack.txt" &
  local attacker=$!
  sleep 1
  local beside
  beside=$(developer_logins 3)
  wait "$attacker"
  touch "$work/samples.stop"; wait "$sampler"
  echo "$name:"
  echo "  attack:          $(cat "$work/attack.txt")"
  echo "  login beside it: p50 $(echo "$beside" | field p50_ms) ms, max $(echo "$beside" | field max_ms) ms, errors $(echo "$beside" | field errors)  [<= 1000 ms]"
  # The attackers share this machine's processors with the server, as they would not from
  # the internet: their share is shown beside the server's.
  echo "  processor time:  server $(awk -v a="$cpu_before" -v b="$(server_cpu)" 'BEGIN { printf "%.2f", b - a }') s, the attack's clients $(field cpu_s <"$work/attack.txt") s"
  local top
  top=$(peak_kb)
  echo "  peak memory:     $((top / 1024)) MB (idle + $(( (top - idle_rss) / 1024 )) MB; the attack's own, without the login's hash: $(( (top - idle_rss - login_kb) / 1024 )) MB)  [<= idle + 64 MB]"
  sleep 2  # the server gives memory back once a burst is over
  echo "  resident before it / 2 s after it: $((before / 1024)) MB / $(( $(rss_kb) / 1024 )) MB"
  echo "  database files:  at most $(peak "$work/samples" 1) open"
}

run_attack "8 TLS connections streaming header lines for 6 s" \
  "$port" --ca "$ca" --mode headers --clients 8 --seconds 6
run_attack "8 connections streaming header lines to the metrics address for 6 s" \
  "$metrics_port" --mode plain-headers --clients 8 --seconds 6
run_attack "1500 idle connections from 50 addresses (--max-connections 2000)" \
  "$port" --mode idle --clients 1500 --addresses 50 --seconds 8
run_attack "200 clients asking /loader/health without pause" \
  "$port" --ca "$ca" --mode health --clients 200 --seconds 5
echo "  (database connections allowed: --threads + 2 = $((threads + 2)); SQLite keeps one open file per connection)"

# Unknown names: another developer's requests beside them (logged in before the flood, as a
# login during it may find the login queue full and be answered 503).
"$load" --port "$port" --ca "$ca" --kind update --clients 1 --seconds 7 --expect VALID >"$work/other.txt" &
other_pid=$!
sleep 1
"$attack" --port "$port" --ca "$ca" --mode unknown-logins --clients 30 --seconds 6 >"$work/attack.txt"
wait "$other_pid"
other=$(cat "$work/other.txt")
echo "30 clients logging in with unknown names:"
echo "  attack:          $(cat "$work/attack.txt")"
echo "  a developer's updates beside it: p50 $(echo "$other" | field p50_ms) ms, max $(echo "$other" | field max_ms) ms, errors $(echo "$other" | field errors)  [median <= 100 ms, none over 1000 ms]"

# Wrong passwords from another address: the developer's session and login go on.
"$load" --port "$port" --ca "$ca" --kind update --clients 1 --seconds 12 --expect VALID >"$work/session.txt" &
session=$!
sleep 1
"$attack" --port "$port" --ca "$ca" --mode wrong --clients 30 --addresses 1 --user bench >"$work/attack.txt"
login_after=$(developer_logins 1)
wait "$session"
echo "30 wrong passwords for the developer's account from 127.0.0.2:"
echo "  attack:          $(cat "$work/attack.txt")"
echo "  the developer's session through it: $(cat "$work/session.txt")"
echo "  the developer's login after it:     errors $(echo "$login_after" | field errors), $(echo "$login_after" | field p50_ms) ms  [no errors]"

run_attack "20 slow readers of an 8 MiB getds block" \
  "$port" --ca "$ca" --mode slow-getds --clients 20 --seconds 8
echo
echo "refused and cut connections the server logged: $(grep -c 'refused a connection\|cut a connection' "$work/server.err" || true) lines"
