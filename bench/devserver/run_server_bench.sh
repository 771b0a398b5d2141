#!/usr/bin/env bash
# Measures tarrowby-server against nginx serving fixed answers over the same certificate, side
# by side in one run, with bench_server_load (a new TLS connection per request):
#   - "update" reports at 32 clients, against nginx's fixed answer (target: at least 0.9);
#     beside it, the server's /loader/health (the TLS front alone) and each side's processor
#     time per answer;
#   - the same with 2 more clients logging in without pause (target: at least 0.8 of without;
#     the per-address login rate is raised for the run, so every login is really checked);
#   - a history answer of 100,000 downloads against nginx sending the same bytes (at most
#     2.5x), and 100k against 10k (each side's own figure, beside nginx's);
#   - the server's resident size after 16 answers of 100,000 downloads, against idle.
#   - then run_attack_bench.sh (the attack run, see there) and run_store_bench.sh (skipped
#     with BENCH_STORES=0): "update" at 32 clients on SQLite and on PostgreSQL with one and
#     two servers (behind HAProxy), in the same run.
# usage: bash bench/devserver/run_server_bench.sh [BUILD_DIR]
#        (BENCH_SECONDS=4 per side and round, BENCH_ROUNDS=5 by default)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
server="$build/tarrowby-server"
load="$build/bench_server_load"
seconds="${BENCH_SECONDS:-4}"
for program in "$server" "$load" /usr/sbin/nginx "$(command -v sqlite3)" /usr/bin/curl; do
  [ -x "$program" ] || { echo "missing $program (build first; scripts/setup installs nginx)" >&2; exit 1; }
done

work="$(mktemp -d /tmp/tarrowby-server-bench-XXXXXX)"
chmod 755 "$work"
server_pid=""
nginx_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$server" make-cert "$work/certs" >/dev/null
chmod 755 "$work/certs"
chmod 644 "$work/certs/"*.pem
db="$work/bench.db"
for user in bench hist10k hist100k; do
  echo "$user-pw" | "$server" user add "$user" --password-stdin --phone-limit 1000000 --db "$db" >/dev/null
done
# The histories are written straight into the file: 100,000 reports over HTTPS would take
# minutes. Ten phones each, their downloads interleaved as they would come.
fill_history() {
  sqlite3 "$db" <<SQL
WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < 9)
INSERT INTO phones (account_id, imei)
  SELECT a.id, '35a00000000000' || k.i FROM accounts a, k WHERE a.name = '$1';
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $2 - 1)
INSERT INTO downloads (account_id, phone_id, filename, filesize, date_text, recorded_at)
  SELECT a.id, p.id, 'game-' || n.i || '.jar', 10000 + n.i, '12/13/2026 01:' || printf('%02d', n.i % 60),
         1000000000 + n.i
  FROM n JOIN accounts a ON a.name = '$1'
  JOIN phones p ON p.account_id = a.id AND p.imei = '35a00000000000' || (n.i % 10);
SQL
}
fill_history hist10k 10000
fill_history hist100k 100000

"$server" serve --db "$db" --cert "$work/certs/server.pem" --key "$work/certs/server-key.pem" \
    --listen 127.0.0.1:0 --logins-per-minute 100000 >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do grep -q "listening on" "$work/server.log" && break; sleep 0.1; done
server_port="$(sed -n 's|.*listening on https://127.0.0.1:\([0-9]*\)/.*|\1|p' "$work/server.log")"
[ -n "$server_port" ] || { cat "$work/server.log" >&2; exit 1; }

mkdir -p "$work/www" "$work/nginx-temp"
chmod 755 "$work/www"
fixed_answer="<wddxPacket version='1.0'><header/><data><struct><var name='status'><string>VALID</string></var></struct></data></wddxPacket>"
start_nginx() {
  nginx_port=$((20000 + RANDOM % 30000))
  cat >"$work/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx-temp;
  proxy_temp_path $work/nginx-temp;
  fastcgi_temp_path $work/nginx-temp;
  uwsgi_temp_path $work/nginx-temp;
  scgi_temp_path $work/nginx-temp;
  server {
    listen 127.0.0.1:$nginx_port ssl backlog=511;
    # As the server: the same protocols (this nginx offers at most TLS 1.2 unless told, and a
    # TLS 1.3 handshake costs more) and no session tickets, which no loader would use.
    ssl_protocols TLSv1.2 TLSv1.3;
    ssl_session_tickets off;
    ssl_certificate $work/certs/server.pem;
    ssl_certificate_key $work/certs/server-key.pem;
    location = /loader { default_type text/xml; return 200 "$fixed_answer"; }
    location / { root $work/www; default_type text/xml; }
  }
}
CONF
  : >"$work/nginx-error.log"
  /usr/sbin/nginx -p "$work" -c "$work/nginx.conf" -e "$work/nginx-error.log" -g 'daemon off;' &
  nginx_pid=$!
  # Up once it answers over TLS; nginx keeps retrying a port in use, so that ends the try.
  for _ in $(seq 1 50); do
    kill -0 "$nginx_pid" 2>/dev/null || return 1
    grep -q 'Address already in use' "$work/nginx-error.log" && break
    curl --silent --fail --max-time 1 --cacert "$work/certs/ca.pem" \
      "https://127.0.0.1:$nginx_port/loader" >/dev/null && return 0
    sleep 0.1
  done
  kill "$nginx_pid" 2>/dev/null
  wait "$nginx_pid" 2>/dev/null
  return 1
}
for _ in 1 2 3 4 5; do start_nginx && break; nginx_pid=""; done
[ -n "$nginx_pid" ] || { cat "$work/nginx-error.log" >&2; exit 1; }

ca="$work/certs/ca.pem"
rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$server_pid/status"; }
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
# Processor time used so far, in clock ticks, by the given processes and all their threads.
cpu_ticks() {
  local total=0 stat
  for stat in $(for pid in "$@"; do echo /proc/"$pid"/task/*/stat; done); do
    [ -r "$stat" ] && total=$((total + $(awk '{ print $14 + $15 }' "$stat" 2>/dev/null || echo 0)))
  done
  echo "$total"
}
ticks_per_second=$(getconf CLK_TCK)
# nginx's master and its workers (the processes whose parent it is).
nginx_pids() {
  echo "$nginx_pid"
  awk -v parent="$nginx_pid" '$4 == parent { print $1 }' /proc/[0-9]*/stat 2>/dev/null || true
}
# One load run against a side, with the side's processor time per answer added to its line:
#   measured "server"|"nginx" load-options...
measured() {
  local side=$1 pids before line
  shift
  if [ "$side" = server ]; then pids="$server_pid"; else pids="$(nginx_pids)"; fi
  before=$(cpu_ticks $pids)
  line=$("$load" "$@")
  echo "$line cpu_ms=$(awk -v t=$(($(cpu_ticks $pids) - before)) -v hz="$ticks_per_second" \
    -v n="$(echo "$line" | field requests)" 'BEGIN { printf "%.3f", (n > 0 ? t * 1000 / hz / n : 0) }')"
}

sleep 1
idle_rss=$(rss_kb)

echo "== history answers (1 client, one after another; figures are each side's median)"
# The server's answers, saved for nginx to send the same bytes.
"$load" --port "$server_port" --ca "$ca" --kind history --user hist10k --password hist10k-pw \
  --requests 1 --expect "</wddxPacket>" --save "$work/www/h10k.xml" >/dev/null
"$load" --port "$server_port" --ca "$ca" --kind history --user hist100k --password hist100k-pw \
  --requests 1 --expect "</wddxPacket>" --save "$work/www/h100k.xml" >/dev/null
chmod 644 "$work/www/"*.xml
# Each side's median over rounds of 8 answers, the sides alternating.
history_round() {  # user path -> "server_p50 nginx_p50"
  local sv ng
  sv=$("$load" --port "$server_port" --ca "$ca" --kind history --user "$1" --password "$1-pw" --requests 8 --expect "</wddxPacket>")
  ng=$("$load" --port "$nginx_port" --ca "$ca" --kind get --path "$2" --requests 8 --expect "</wddxPacket>")
  echo "  server: $sv" >&2
  echo "  nginx:  $ng" >&2
  echo "$(echo "$sv" | field p50_ms) $(echo "$ng" | field p50_ms)"
}
: >"$work/h10" ; : >"$work/h100"
for round in 1 2; do
  echo "round $round, 10k:" ; history_round hist10k /h10k.xml 2>&1 >>"$work/h10"
  echo "round $round, 100k:"; history_round hist100k /h100k.xml 2>&1 >>"$work/h100"
done
after_rss=$(rss_kb)  # after 16 answers of 100,000 downloads
s10ms=$(awk '{ print $1 }' "$work/h10" | median); n10ms=$(awk '{ print $2 }' "$work/h10" | median)
s100ms=$(awk '{ print $1 }' "$work/h100" | median); n100ms=$(awk '{ print $2 }' "$work/h100" | median)

# The machine may be shared and its speed may drift: each comparison runs its two sides back
# to back in every round, and its figure is the median of the rounds' ratios, so a slow spell
# weighs on both sides of a ratio alike. Each side's median rate is shown beside it.
rounds="${BENCH_ROUNDS:-5}"
echo "== update reports, 32 clients, $rounds rounds of ${seconds}s per side"
# Beside them, the server's /loader/health (no database, no worker: the TLS front alone), and
# each side's processor time per answer (cpu_ms), to show where the time goes.
: >"$work/su" ; : >"$work/nu" ; : >"$work/sl" ; : >"$work/sh" ; : >"$work/su_nu" ; : >"$work/sl_su"
: >"$work/su_cpu" ; : >"$work/nu_cpu" ; : >"$work/sh_cpu"
for round in $(seq "$rounds"); do
  # Each compared pair runs side by side (nginx and the server; the server without and with
  # logins), so a change in the machine's speed between them stays small.
  nu=$(measured nginx --port "$nginx_port" --ca "$ca" --kind update --bare 1 --clients 32 --seconds "$seconds" --expect VALID)
  su=$(measured server --port "$server_port" --ca "$ca" --kind update --clients 32 --seconds "$seconds" --expect VALID)
  "$load" --port "$server_port" --ca "$ca" --kind login --clients 2 --seconds "$seconds" --expect VALID >"$work/logins.txt" &
  logins_pid=$!
  sl=$("$load" --port "$server_port" --ca "$ca" --kind update --clients 32 --seconds "$seconds" --expect VALID)
  wait "$logins_pid"
  sh=$(measured server --port "$server_port" --ca "$ca" --kind get --path /loader/health --clients 32 --seconds "$seconds")
  echo "round $round server:                $su"
  echo "round $round nginx:                 $nu"
  echo "round $round server /loader/health:  $sh"
  echo "round $round server + 2 logging in: $sl"
  echo "round $round   the 2 logging in:    $(cat "$work/logins.txt")"
  echo "$su" | field rps >>"$work/su"; echo "$nu" | field rps >>"$work/nu"; echo "$sl" | field rps >>"$work/sl"
  echo "$sh" | field rps >>"$work/sh"
  echo "$(ratio "$(echo "$su" | field rps)" "$(echo "$nu" | field rps)")" >>"$work/su_nu"
  echo "$(ratio "$(echo "$sl" | field rps)" "$(echo "$su" | field rps)")" >>"$work/sl_su"
  echo "$su" | field cpu_ms >>"$work/su_cpu"; echo "$nu" | field cpu_ms >>"$work/nu_cpu"
  echo "$sh" | field cpu_ms >>"$work/sh_cpu"
  refused_server=$(( ${refused_server:-0} + $(echo "$su" | field refused) + $(echo "$sl" | field refused) ))
  refused_nginx=$(( ${refused_nginx:-0} + $(echo "$nu" | field refused) ))
done
su_rps=$(median <"$work/su"); nu_rps=$(median <"$work/nu"); sl_rps=$(median <"$work/sl")
sh_rps=$(median <"$work/sh")
su_cpu=$(median <"$work/su_cpu"); nu_cpu=$(median <"$work/nu_cpu"); sh_cpu=$(median <"$work/sh_cpu")
echo
echo "== figures (targets in brackets)"
echo "update at 32 clients vs nginx:            $(median <"$work/su_nu")  [>= 0.9]  (rounds: $(paste -sd' ' "$work/su_nu"); medians $su_rps vs $nu_rps req/s)"
echo "  /loader/health (the front alone) vs nginx: $(ratio "$sh_rps" "$nu_rps")  ($sh_rps req/s)"
echo "  processor time per answer, update / health / nginx: $su_cpu / $sh_cpu / $nu_cpu ms"
echo "update with 2 logging in vs without:      $(median <"$work/sl_su")  [>= 0.8]  (rounds: $(paste -sd' ' "$work/sl_su"); medians $sl_rps vs $su_rps req/s)"
echo "history 100k vs nginx (same bytes):       $(ratio "$s100ms" "$n100ms")  [<= 2.5]  ($s100ms vs $n100ms ms)"
echo "history 100k vs 10k:                      $(ratio "$s100ms" "$s10ms")  (nginx: $(ratio "$n100ms" "$n10ms"))"
echo "history 10k vs nginx:                     $(ratio "$s10ms" "$n10ms")"
echo "resident size idle / after 16 x 100k:     $((idle_rss / 1024)) MB / $((after_rss / 1024)) MB  (growth $(((after_rss - idle_rss) / 1024)) MB) [<= 64 MB]"
echo "refused connections (server, nginx):      $refused_server, $refused_nginx"

echo
kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true
server_pid=""
bash "$root/bench/devserver/run_attack_bench.sh" "$build"

echo
if [ "${BENCH_STORES:-1}" = 1 ]; then
  echo "== the stores side by side (SQLite, PostgreSQL with one and two servers)"
  bash "$root/bench/devserver/run_store_bench.sh" "$build"
fi
