#!/bin/bash
# A Firebird 3 server for the tests, reachable on 127.0.0.1 only.
#
#   tests/firebird_server.sh start   installs firebird3.0-server if needed, sets
#                                    the SYSDBA password, starts the server by
#                                    hand and waits until it accepts connections
#   tests/firebird_server.sh stop    stops the server started here, by its pid
#
# Runs as root. The SYSDBA password comes from CODEPREGEN_FB_PASSWORD (a fixed
# test password when unset); it is fed to isql-fb on its input, never on a
# command line. The tests read the same variable.
set -euo pipefail

PASSWORD=${CODEPREGEN_FB_PASSWORD:-codepregen-test}
STATE=${CODEPREGEN_FB_STATE:-/run/codepregen-firebird}
PORT=3050
CONF=/etc/firebird/3.0/firebird.conf

wait_for_port() {
  local i
  for i in $(seq 1 100); do
    if (exec 3<>/dev/tcp/127.0.0.1/$PORT) 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}

start() {
  if [ -f "$STATE/firebird.pid" ] && kill -0 "$(cat "$STATE/firebird.pid")" 2>/dev/null; then
    echo "firebird_server: already running (pid $(cat "$STATE/firebird.pid"))"
    return 0
  fi
  if ! dpkg-query -W -f='${Status}' firebird3.0-server 2>/dev/null | grep -q "ok installed"; then
    # No service manager here: the package's own start is refused or fails
    # harmlessly, the server is started below.
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q firebird3.0-server
  fi

  # Listen on loopback only.
  sed -i -E '/^[[:space:]]*RemoteBindAddress[[:space:]]*=/d;/^[[:space:]]*RemoteServicePort[[:space:]]*=/d' "$CONF"
  printf 'RemoteBindAddress = 127.0.0.1\nRemoteServicePort = %s\n' "$PORT" >> "$CONF"

  # While the server is down, root reaches the security database through the
  # embedded engine and may set any password.
  printf "create or alter user SYSDBA password '%s' using plugin Srp;\ncommit;\n" \
    "$PASSWORD" | isql-fb -q -user SYSDBA security.db

  mkdir -p "$STATE/lock"
  chown -R firebird:firebird "$STATE"
  chmod 0770 "$STATE" "$STATE/lock"
  # A lock folder of its own: the default one may belong to root already.
  FIREBIRD_LOCK="$STATE/lock" setpriv --reuid=firebird --regid=firebird --init-groups \
    /usr/sbin/firebird >"$STATE/server.log" 2>&1 </dev/null &
  echo $! >"$STATE/firebird.pid"
  if ! wait_for_port; then
    echo "firebird_server: the server did not start; its output:" >&2
    cat "$STATE/server.log" >&2 || true
    stop
    return 1
  fi
  echo "firebird_server: started, pid $(cat "$STATE/firebird.pid"), 127.0.0.1:$PORT"
}

stop() {
  [ -f "$STATE/firebird.pid" ] || { echo "firebird_server: not started here"; return 0; }
  local pid
  pid=$(cat "$STATE/firebird.pid")
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid"
    local i
    for i in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fi
  fi
  rm -f "$STATE/firebird.pid"
  echo "firebird_server: stopped"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
