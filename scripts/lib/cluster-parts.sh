# The parts of a cluster on loopback, for scripts/cluster and the store benchmark (sourced):
# PostgreSQL in a folder of its own, tarrowby-server instances, HAProxy in front of them.
# Each start function sets variables naming what it started; the stop functions end it by
# PID. Needs: $server (the tarrowby-server program).

pgbin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)"

# PostgreSQL refuses to run as root: as root, its folder belongs to nobody and it runs as nobody.
as_postgres() { "$@"; }
if [ "$(id -u)" -eq 0 ]; then as_postgres() { runuser -u nobody -- "$@"; }; fi

# postgres_start DIR [SETTING=VALUE...]: a cluster in DIR (made when absent) listening only on
# a Unix socket in DIR, with the database "tarrowby". Sets pg_pid, pg_socket and pg_uri.
postgres_start() {
  local pgdir="$1"
  shift
  local options="-c listen_addresses= -c unix_socket_directories=$pgdir"
  for setting in "$@"; do options="$options -c $setting"; done
  mkdir -p "$pgdir"
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$pgdir"
    if ! runuser -u nobody -- test -x "$pgdir"; then
      echo "the user nobody cannot reach $pgdir; use a folder under /tmp" >&2
      return 1
    fi
  fi
  chmod 700 "$pgdir"
  if [ ! -f "$pgdir/data/PG_VERSION" ]; then
    as_postgres "$pgbin/initdb" --pgdata="$pgdir/data" --username=postgres --auth=trust \
      --encoding=UTF8 --locale=C --no-sync >"$pgdir/initdb.log" 2>&1 ||
      { cat "$pgdir/initdb.log" >&2; return 1; }
  fi
  as_postgres "$pgbin/pg_ctl" --pgdata="$pgdir/data" --log="$pgdir/postgres.log" --wait \
    --options="$options" start >/dev/null ||
    { cat "$pgdir/postgres.log" >&2; return 1; }
  pg_pid="$(head -n1 "$pgdir/data/postmaster.pid")"
  pg_socket="$pgdir"
  local psql=(psql --no-psqlrc --quiet --tuples-only --host="$pgdir" --username=postgres --dbname=postgres)
  if [ -z "$("${psql[@]}" --command="SELECT 1 FROM pg_database WHERE datname='tarrowby'")" ]; then
    "${psql[@]}" --command="CREATE DATABASE tarrowby" >/dev/null
  fi
  pg_uri="postgresql:///tarrowby?host=$pgdir&user=postgres"
}

# postgres_standby_start PRIMARY_DIR DIR NAME: a second PostgreSQL in DIR, made from a base
# backup of the one in PRIMARY_DIR (pg_basebackup) and streaming from it as the standby NAME,
# read-only until promoted; then the primary waits for it on every commit
# (synchronous_standby_names), so a commit it answered is on both. Sets standby_pid and
# standby_dir.
postgres_standby_start() {
  local primary="$1" sbdir="$2" name="$3"
  standby_dir="$sbdir"
  mkdir -p "$sbdir"
  if [ "$(id -u)" -eq 0 ]; then chown nobody "$sbdir"; fi
  chmod 700 "$sbdir"
  if [ -f "$sbdir/data/PG_VERSION" ] && [ ! -f "$sbdir/data/standby.signal" ]; then
    echo "the standby in $sbdir was promoted earlier: start the cluster in a fresh folder" >&2
    return 1
  fi
  if [ ! -f "$sbdir/data/PG_VERSION" ]; then
    as_postgres "$pgbin/pg_basebackup" --pgdata="$sbdir/data" --host="$primary" \
      --username=postgres --wal-method=stream --checkpoint=fast --write-recovery-conf >"$sbdir/basebackup.log" 2>&1 ||
      { cat "$sbdir/basebackup.log" >&2; return 1; }
  fi
  as_postgres "$pgbin/pg_ctl" --pgdata="$sbdir/data" --log="$sbdir/postgres.log" --wait \
    --options="-c listen_addresses= -c unix_socket_directories=$sbdir -c 'primary_conninfo=host=$primary user=postgres application_name=$name'" \
    start >/dev/null || { cat "$sbdir/postgres.log" >&2; return 1; }
  standby_pid="$(head -n1 "$sbdir/data/postmaster.pid")"
  local psql=(psql --no-psqlrc --quiet --tuples-only --no-align --host="$primary" --username=postgres --dbname=postgres)
  "${psql[@]}" --command="ALTER SYSTEM SET synchronous_standby_names = '$name'" >/dev/null
  "${psql[@]}" --command="SELECT pg_reload_conf()" >/dev/null
  for _ in $(seq 1 300); do
    if [ "$("${psql[@]}" --command="SELECT sync_state FROM pg_stat_replication WHERE application_name = '$name'")" = sync ]; then
      return 0
    fi
    sleep 0.1
  done
  echo "the standby did not become synchronous:" >&2
  cat "$sbdir/postgres.log" >&2
  return 1
}

# postgres_standby_stop: as postgres_stop, for the standby.
postgres_standby_stop() {
  [ -n "${standby_pid:-}" ] || return 0
  local signal
  for signal in INT QUIT KILL; do
    kill -"$signal" "$standby_pid" 2>/dev/null || true
    for _ in $(seq 1 100); do process_runs "$standby_pid" || break; sleep 0.1 || true; done
    process_runs "$standby_pid" || break
  done
  standby_pid=""
}

# Whether a process still runs. One that has ended but is not yet reaped (PostgreSQL is
# nobody's child once pg_ctl is gone, and may linger so) does not.
process_runs() {
  local state
  state="$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)"
  [ -n "$state" ] && [ "$state" != Z ]
}

# postgres_stop: its fast shutdown, then its immediate one if it does not end in time, and
# last a kill; it returns once the server has ended, so nothing of it outlives the caller.
postgres_stop() {
  [ -n "${pg_pid:-}" ] || return 0
  local signal
  for signal in INT QUIT KILL; do
    kill -"$signal" "$pg_pid" 2>/dev/null || true
    for _ in $(seq 1 100); do process_runs "$pg_pid" || break; sleep 0.1 || true; done
    process_runs "$pg_pid" || break
  done
  pg_pid=""
}

# server_start LOG ARGS...: "tarrowby-server serve ARGS" on a free loopback port, its output
# in LOG. Sets server_pid and server_port.
server_start() {
  local log="$1"
  shift
  : >"$log"
  "$server" serve --listen 127.0.0.1:0 "$@" >>"$log" 2>&1 &
  server_pid=$!
  server_port=""
  for _ in $(seq 1 100); do
    server_port="$(sed -n 's/.*listening on https:\/\/127\.0\.0\.1:\([0-9]*\)\/.*/\1/p' "$log" | head -n1)"
    [ -n "$server_port" ] && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "tarrowby-server did not start:" >&2
  cat "$log" >&2
  return 1
}

# haproxy_start DIR PORT CA_FILE SERVER_PORT...: HAProxy on 127.0.0.1:PORT passing TLS
# through to the servers round robin, checking each one's /loader/health over TLS. Sets
# haproxy_pid.
haproxy_start() {
  local dir="$1" port="$2" ca="$3"
  shift 3
  {
    cat <<CONFIG
global
  log stderr format short local0 notice
defaults
  mode tcp
  log global
  timeout connect 2s
  timeout client 60s
  timeout server 60s
frontend loader
  bind 127.0.0.1:$port
  default_backend servers
backend servers
  balance roundrobin
  option httpchk
  http-check send meth GET uri /loader/health ver HTTP/1.1 hdr Host 127.0.0.1
  http-check expect status 200
  default-server check check-ssl verify required ca-file $ca inter 1s fall 2 rise 2
CONFIG
    local n=0
    for backend in "$@"; do
      n=$((n + 1))
      echo "  server server$n 127.0.0.1:$backend"
    done
  } >"$dir/haproxy.cfg"
  /usr/sbin/haproxy -db -f "$dir/haproxy.cfg" >"$dir/haproxy.log" 2>&1 &
  haproxy_pid=$!
  # Up once a health request passes through it to a server.
  for _ in $(seq 1 100); do
    if curl --silent --fail --cacert "$ca" --max-time 2 \
      "https://127.0.0.1:$port/loader/health" >/dev/null; then
      return 0
    fi
    kill -0 "$haproxy_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "HAProxy did not pass a request to a healthy server:" >&2
  cat "$dir/haproxy.log" >&2
  return 1
}
