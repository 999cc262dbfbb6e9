#!/bin/bash
# A private Firebird 3 server for the tests, reachable on 127.0.0.1 only.
#
#   tests/firebird_server.sh start   installs firebird3.0-server if needed,
#                                    makes a private instance in the state
#                                    folder and starts it on a free loopback
#                                    port, which it writes into the file
#                                    "port" of the state folder
#   tests/firebird_server.sh stop    stops that server by its pid and removes
#                                    the state folder
#
# The instance shares nothing with the machine's own Firebird: its
# configuration folder (FIREBIRD), its security database (holding only SYSDBA
# with the run's password), its lock folder (FIREBIRD_LOCK) and its port are
# its own, so /etc/firebird and the system's security database are never
# written, a server already running on the machine is never used, and several
# test runs at once never meet. Read only: the packaged plugins and character
# set modules.
#
# Runs as root. CODEPREGEN_FB_STATE names the state folder (default
# /run/codepregen-firebird; scripts/test.sh gives each run a fresh one). The
# SYSDBA password comes from CODEPREGEN_FB_PASSWORD (a fixed test password when
# unset) and is fed to isql-fb on its input, never on a command line. The
# tests read the same variable and the port from CODEPREGEN_FB_PORT.
set -euo pipefail

PASSWORD=${CODEPREGEN_FB_PASSWORD:-codepregen-test}
STATE=${CODEPREGEN_FB_STATE:-/run/codepregen-firebird}
ROOT=$STATE/root
LOCKS=$STATE/lock
SECURITY_DB=$STATE/security3.fdb

# Prints a loopback port nobody listens on: one the kernel hands out for a
# moment (from its ephemeral range, so never Firebird's usual 3050).
free_port() {
  perl -MSocket -e '
    socket(my $s, PF_INET, SOCK_STREAM, 0) or die "socket: $!";
    bind($s, pack_sockaddr_in(0, inet_aton("127.0.0.1"))) or die "bind: $!";
    my ($port) = unpack_sockaddr_in(getsockname($s));
    print "$port\n";'
}

# True when process $1 owns the socket listening on 127.0.0.1:$2, so that the
# tests are known to reach this server and not whatever else took the port.
listens_on() {
  local pid=$1 port=$2 hex inode
  hex=$(printf '0100007F:%04X' "$port")
  for inode in $(awk -v local="$hex" '$2 == local && $4 == "0A" {print $10}' /proc/net/tcp); do
    if ls -l "/proc/$pid/fd" 2>/dev/null | grep -q "socket:\[$inode\]"; then return 0; fi
  done
  return 1
}

write_configuration() {
  local port=$1
  # Only what differs from the built-in defaults; the machine's firebird.conf
  # is deliberately not read, so that its settings cannot change the tests.
  cat >"$ROOT/firebird.conf" <<EOF
RemoteBindAddress = 127.0.0.1
RemoteServicePort = $port
SecurityDatabase = $SECURITY_DB
UdfAccess = None
EOF
}

start() {
  if [ -f "$STATE/firebird.pid" ] && kill -0 "$(cat "$STATE/firebird.pid")" 2>/dev/null; then
    echo "firebird_server: already running (pid $(cat "$STATE/firebird.pid"))"
    return 0
  fi
  # Installs nothing (and needs no root) when the package is there. Without
  # a service manager the package's own start is refused or fails
  # harmlessly; the tests never use that server anyway.
  bash "$(dirname "${BASH_SOURCE[0]}")/../scripts/install-deps.sh" --only firebird3.0-server
  local intl
  intl=$(dpkg -L firebird3.0-server-core | grep '/intl/libfbintl\.so$' | head -n 1)
  [ -n "$intl" ] || { echo "firebird_server: libfbintl.so not found" >&2; return 1; }

  mkdir -p "$STATE"
  rm -rf "$ROOT" "$LOCKS" "$SECURITY_DB"
  mkdir -p "$ROOT" "$LOCKS"
  # The engine looks for its character sets beside its configuration.
  ln -s "$(dirname "$intl")" "$ROOT/intl"
  : >"$ROOT/databases.conf"
  write_configuration 0

  export FIREBIRD=$ROOT FIREBIRD_LOCK=$LOCKS
  # The security database, made through the embedded engine, which reads the
  # private configuration; SYSDBA is its only user.
  local quoted=${PASSWORD//\'/\'\'}
  printf "create database '%s';\ncommit;\n" "$SECURITY_DB" | isql-fb -q
  printf "create or alter user SYSDBA password '%s' using plugin Srp;\ncommit;\n" \
    "$quoted" | isql-fb -q -user SYSDBA "$SECURITY_DB"

  chown -R firebird:firebird "$STATE"
  chmod 0770 "$STATE" "$LOCKS"

  # The port is free when chosen but may be taken before the server binds it:
  # then the server ends or someone else answers, and another port is tried.
  local attempt port pid i
  for attempt in 1 2 3 4 5; do
    port=$(free_port)
    write_configuration "$port"
    setpriv --reuid=firebird --regid=firebird --init-groups \
      /usr/sbin/firebird >"$STATE/server.log" 2>&1 </dev/null &
    pid=$!
    echo "$pid" >"$STATE/firebird.pid"
    for i in $(seq 1 100); do
      if listens_on "$pid" "$port"; then
        echo "$port" >"$STATE/port"
        echo "firebird_server: started, pid $pid, 127.0.0.1:$port, folder $STATE"
        return 0
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    stop_server
  done
  echo "firebird_server: the server did not start; its output:" >&2
  cat "$STATE/server.log" >&2 || true
  return 1
}

stop_server() {
  [ -f "$STATE/firebird.pid" ] || return 0
  local pid i
  pid=$(cat "$STATE/firebird.pid")
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid"
    for i in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fi
    # Reap it when this shell started it.
    wait "$pid" 2>/dev/null || true
  fi
  rm -f "$STATE/firebird.pid"
}

stop() {
  if [ ! -d "$STATE" ]; then
    echo "firebird_server: not started here"
    return 0
  fi
  stop_server
  # Only what start made, so that a mistaken CODEPREGEN_FB_STATE costs nothing.
  rm -rf "$ROOT" "$LOCKS"
  rm -f "$SECURITY_DB" "$STATE/server.log" "$STATE/port"
  rmdir "$STATE"
  echo "firebird_server: stopped, folder removed"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
