#!/usr/bin/env bash
# The Debian package as an operator gets it: builds it with CPack, checks its
# control fields and file list, installs it on this machine, upgrades it from
# the earlier layout in a namespace of its own (package_upgrade_test.sh), runs
# the installed program as two members of the group codepregen who append to
# the same code list file, and as a user outside the group, and removes and
# purges the package, which must leave the code list file in place. lintian,
# with its informational and pedantic tags, must report nothing beyond the
# package's own overrides (no hardening tag among them).
#   package_test.sh BUILD_DIR VERSION WORK_DIR
# Needs root and dpkg. Exits 77 (skipped) when it cannot run here or when
# codepregen is already installed, which it never touches. Every step that
# runs as another user starts in a folder that user may enter: the test may
# be started from a folder only root may enter (a clone under /root).
set -euo pipefail
build=$1
version=$2
work=$3
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
for tool in dpkg-deb dpkg-query apt-get setpriv useradd flock lintian unshare chroot \
            systemd-analyze man; do
  command -v "$tool" >/dev/null || skip "$tool is missing"
done

# One package test at a time on this machine: another would install and
# remove the same package under this one's feet.
exec 9> /run/lock/codepregen-package-test.lock
flock -w 1200 9 || fail "another package test holds the lock"

status=$(dpkg-query -W -f='${Status}' codepregen 2>/dev/null || true)
if [ -n "$status" ] && [[ $status != *not-installed* ]] ||
   [ -e /opt/codepregen ] || [ -e /etc/codepregen ]; then
  skip "codepregen is installed or /opt/codepregen or /etc/codepregen exists; not touching it"
fi

rm -rf "$work"
mkdir -p "$work"
group_existed=0
getent group codepregen >/dev/null && group_existed=1
users=()
installed=0
lint_dir=
cleanup() {
  set +e
  if [ "$installed" -eq 1 ]; then
    apt-get purge -y -qq -o DPkg::Lock::Timeout=600 codepregen >/dev/null 2>&1
  fi
  # Only what this test made: the code list and lock files of its runs.
  rm -f /opt/codepregen/Codes5.lst /opt/codepregen/muCodePreGenFile5 /tmp/codepregen-leak-$$
  rmdir /opt/codepregen 2>/dev/null
  [ -z "$lint_dir" ] || rm -rf "$lint_dir"
  for user in "${users[@]}"; do userdel "$user" >/dev/null 2>&1; done
  if [ "$group_existed" -eq 0 ]; then groupdel codepregen >/dev/null 2>&1; fi
}
trap cleanup EXIT

# --- The package file ------------------------------------------------------
(cd "$build" && cpack -G DEB -B "$work" > "$work/cpack.out") \
  || { cat "$work/cpack.out"; fail "cpack failed"; }
arch=$(dpkg --print-architecture)
deb="$work/codepregen_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $deb; made: $(ls "$work")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = codepregen ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[[ ", $(field Depends), " == *", libfbclient2, "* ]] || fail "Depends: $(field Depends)"
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "Maintainer or Description missing"

# Every path with its type, mode and owner as the package ships it; the
# group and the modes of the shared folders are set when it is installed.
dpkg-deb -c "$deb" | awk '{ name = $6; if ($7 == "->") name = name " -> " $8;
                            print $1, $2, name }' | sort > "$work/contents"
key=etc/codepregen/registry/HKEY_LOCAL_MACHINE/Software/KALDOR
sort > "$work/expected" <<CONTENTS
drwxr-xr-x root/root ./etc/
drwxr-xr-x root/root ./etc/codepregen/
drwxr-xr-x root/root ./etc/codepregen/registry/
drwxr-xr-x root/root ./etc/codepregen/registry/HKEY_LOCAL_MACHINE/
drwxr-xr-x root/root ./etc/codepregen/registry/HKEY_LOCAL_MACHINE/Software/
drwxr-xr-x root/root ./$key/
-rw-r----- root/root ./$key/KaldorAdmin
-rw-r--r-- root/root ./etc/codepregen/service.conf
drwxr-xr-x root/root ./lib/
drwxr-xr-x root/root ./lib/systemd/
drwxr-xr-x root/root ./lib/systemd/system/
-rw-r--r-- root/root ./lib/systemd/system/codepregen@.service
drwxr-xr-x root/root ./opt/
drwxr-xr-x root/root ./opt/codepregen/
-rwxr-xr-x root/root ./opt/codepregen/codepregen
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/codepregen
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/codepregen/
-rw-r--r-- root/root ./usr/share/doc/codepregen/README.md
-rw-r--r-- root/root ./usr/share/doc/codepregen/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/codepregen/copyright
drwxr-xr-x root/root ./usr/share/lintian/
drwxr-xr-x root/root ./usr/share/lintian/overrides/
-rw-r--r-- root/root ./usr/share/lintian/overrides/codepregen
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/codepregen.1.gz
CONTENTS
diff -u "$work/expected" "$work/contents" || fail "file list differs (- expected, + package)"
for conffile in "/$key/KaldorAdmin" /etc/codepregen/service.conf; do
  dpkg-deb -I "$deb" conffiles | grep -qx "$conffile" || fail "$conffile is not a conffile"
done
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - "./$key/KaldorAdmin" | grep -q '^#GDB=' \
  || fail "the settings key has no commented GDB= line"
# lintian runs as a user of its own, from a folder that user may enter; it
# says nothing when the package is clean, even of informational and pedantic
# tags (hardening-no-bindnow, hardening-no-fortify-functions,
# binary-has-unneeded-section among them), and the overridden tags carry
# their reasons in the package.
lintian_user="cpg$$l"
useradd --no-create-home --user-group --shell /usr/sbin/nologin "$lintian_user"
users+=("$lintian_user")
lint_dir=$(mktemp -d /tmp/codepregen-lintian.XXXXXX)
chmod 0755 "$lint_dir"
install -m 0644 "$deb" "$lint_dir/"
env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME=/nonexistent \
  setpriv --reuid="$lintian_user" --regid="$(id -g "$lintian_user")" --init-groups \
  sh -c 'cd / && exec lintian -I --pedantic --fail-on error,warning "$1"' sh \
  "$lint_dir/$(basename "$deb")" > "$work/lintian.out" 2>&1 \
  || { cat "$work/lintian.out"; fail "lintian failed"; }
[ ! -s "$work/lintian.out" ] || { cat "$work/lintian.out"; fail "lintian has findings"; }

# --- Installed ---------------------------------------------------------------
installed=1
apt-get install -y -qq -o DPkg::Lock::Timeout=600 "$deb" > "$work/install.out" 2>&1 \
  || { cat "$work/install.out"; fail "installing the package failed"; }
getent group codepregen >/dev/null || fail "postinst made no group codepregen"
check_stat() {  # path expected "owner:group mode"
  local got
  got=$(stat -c '%U:%G %a' "$1")
  [ "$got" = "$2" ] || fail "$1 is $got, expected $2"
}
check_stat /opt/codepregen "root:codepregen 3770"
# Only root changes the settings key: GDB decides which database every
# operator's run opens. The group reads it.
check_stat "/$key/KaldorAdmin" "root:codepregen 640"
folder=/$key
while [ "$folder" != /etc ]; do
  check_stat "$folder" "root:root 755"
  folder=$(dirname "$folder")
done
grep -qx "CodeGen=/opt/codepregen/" "/$key/KaldorAdmin" \
  || { cat "/$key/KaldorAdmin"; fail "the install did not record CodeGen"; }
[ -f /usr/bin/codepregen ] && [ ! -L /usr/bin/codepregen ] || fail "/usr/bin/codepregen is no launcher"
gzip -t /usr/share/man/man1/codepregen.1.gz || fail "the manual page is not gzip"
# Built with the hardening flags, without the compilers' notes.
if readelf -S /opt/codepregen/codepregen | grep -q '\.comment'; then fail "the program has a .comment section"; fi
readelf -d /opt/codepregen/codepregen | grep -q 'BIND_NOW' || fail "the program is not bound at start"

# --- The service unit codepregen@LENGTH.service ----------------------------
# systemd's own check of the template and of an instance: every setting
# known and valid, the programs it runs executable, its manual page there.
unit=/lib/systemd/system/codepregen@.service
for name in "$unit" codepregen@12.service; do
  systemd-analyze verify --man=yes "$name" > "$work/verify.out" 2>&1 \
    || { cat "$work/verify.out"; fail "systemd-analyze verify $name"; }
  [ ! -s "$work/verify.out" ] || { cat "$work/verify.out"; fail "systemd-analyze verify $name warns"; }
done
# What the unit promises, as systemd reads it: the settings of [Service] with
# continuation lines joined (a setting given twice shows twice).
service_settings=$(awk '
  /^\[/ { section = $0; next }
  section == "[Service]" && /^[A-Za-z]+=/ { print }' "$unit")
expected_settings=(
  "User="  # none: the administrator's drop-in names the operator account
  "StandardInput=null"  # the final wait for Enter ends
  "StandardOutput=journal"
  "StandardError=journal"
  "Environment=CODEPREGEN_PASSWORD_FILE=/etc/codepregen/service.password"
  "EnvironmentFile=/etc/codepregen/service.conf"
  "EnvironmentFile=-/etc/codepregen/service-%i.conf"
  "ExecStart=/opt/codepregen/codepregen %i \$CODEPREGEN_SWITCHES"
  "MemoryMax=50%"  # the ceiling the run reads from its control group
  "TimeoutStopSec=120"  # a stopped run's last append under the lock
  "SuccessExitStatus=143"
  "KillSignal="  # none: SIGTERM, on which the run saves its codes
  "Restart="  # none: a saturated or failed run is not started again
)
for expected in "${expected_settings[@]}"; do
  if [ "${expected: -1}" = = ]; then
    if grep -q "^$expected" <<< "$service_settings"; then fail "the unit sets ${expected%=}"; fi
  else
    grep -qxF "$expected" <<< "$service_settings" || fail "the unit lacks $expected: $service_settings"
  fi
done
grep -qx "WantedBy=multi-user.target" "$unit" || fail "the unit cannot be enabled"
# The unit refuses to run as root: the check it runs first, as systemd would
# run it for a length (%i), with $$ read as a plain $.
guard=$(sed -n 's/^ExecStartPre=//p' "$unit" | sed 's/%i/12/g; s/\$\$/$/g')
[[ $guard == "/bin/sh -c '"*"'" ]] || fail "the unit's first command is not a shell check: $guard"
guard=${guard#"/bin/sh -c '"}
guard=${guard%"'"}
status=0
sh -c "$guard" > "$work/guard.out" 2>&1 || status=$?
[ "$status" -eq 1 ] && grep -qF "codepregen@12: учётная запись оператора не задана: укажите User=" \
  "$work/guard.out" || { cat "$work/guard.out"; fail "the unit would run as root (status $status)"; }

# --- An upgrade from the earlier layout, apart from this machine -------------
bash "$(dirname "$0")/package_upgrade_test.sh" "$deb" "$work/upgrade" \
  || fail "the upgrade from the earlier layout"

# Two operators, each with a primary group of their own, both in codepregen,
# one user outside it, and one just added to it whose session began before.
for role in a b x n; do
  user="cpg$$$role"
  if [ "$role" = x ]; then
    useradd --no-create-home --user-group --shell /usr/sbin/nologin "$user"
  else
    useradd --no-create-home --user-group --groups codepregen --shell /usr/sbin/nologin "$user"
  fi
  users+=("$user")
done
as() {  # user command...: runs with that user's groups, a umask of 022, an empty environment
  local user=$1; shift
  env -i PATH=/usr/bin:/bin LANG=C.UTF-8 setpriv --reuid="$user" --regid="$(id -g "$user")" \
    --init-groups sh -c 'umask 022; cd /; exec "$@"' sh "$@"
}
operator_a=${users[-4]} operator_b=${users[-3]} outsider=${users[-2]} newcomer=${users[-1]}

# An operator reads the key and can neither change it nor put another in its
# place.
as "$operator_a" cat "/$key/KaldorAdmin" > /dev/null || fail "an operator cannot read the key"
if as "$operator_a" sh -c 'echo GDB=/tmp/mine.fdb >> "$1"' sh "/$key/KaldorAdmin" 2>/dev/null ||
   as "$operator_a" touch "/$key/planted" 2>/dev/null; then
  fail "an operator changed the settings key or its folder"
fi

# The unit's first check lets an operator account go on.
as "$operator_a" sh -c "$guard" || fail "the unit's check refuses an operator account"

version_output=$(as "$operator_a" codepregen --version)
[ "${version_output%%$'\n'*}" = "codepregen $version" ] || fail "codepregen --version: $version_output"
# Outside the group the launcher says who may run the program and what the
# administrator must do; a member whose session began before being added is
# told to log in again.
status=0
as "$outsider" codepregen --version > "$work/outsider.out" 2>&1 || status=$?
[ "$status" -eq 1 ] || { cat "$work/outsider.out"; fail "outside the group: exit $status, not 1"; }
for text in "могут запускать только члены группы codepregen" \
            "usermod -aG codepregen $outsider" "заново войти в систему"; do
  grep -qF "$text" "$work/outsider.out" || { cat "$work/outsider.out"; fail "the outsider was not told: $text"; }
done
status=0
env -i PATH=/usr/bin:/bin LANG=C.UTF-8 setpriv --reuid="$newcomer" --regid="$(id -g "$newcomer")" \
  --groups="$(id -g "$newcomer")" sh -c 'cd / && exec codepregen --version' \
  > "$work/newcomer.out" 2>&1 || status=$?
[ "$status" -eq 1 ] && grep -qF "войдите в систему заново" "$work/newcomer.out" \
  || { cat "$work/newcomer.out"; fail "a member from before was not told to log in again"; }

# A short local-mode run: the installed settings key names no database, so
# "No Data Base" and the question come, answered Yes.
record=6  # five digits and a zero byte
file=/opt/codepregen/Codes5.lst
local_run() {  # user log
  printf 'y\n' | as "$1" codepregen 5 /local 1 > "$2" 2>&1 || { cat "$2"; fail "the run of $1 failed"; }
  grep -q "^No Data Base$" "$2" || { cat "$2"; fail "the run of $1 found a database"; }
  grep -q "^Stopped. $" "$2" || { cat "$2"; fail "the run of $1 did not stop normally"; }
  if grep -q "Failure" "$2"; then cat "$2"; fail "the run of $1 reported a failure"; fi
}
local_run "$operator_a" "$work/run-a.out"
[ -f "$file" ] || fail "no $file beside the program"
check_stat "$file" "$operator_a:codepregen 660"
check_stat /opt/codepregen/muCodePreGenFile5 "$operator_a:codepregen 660"
size_a=$(stat -c %s "$file")
[ "$size_a" -gt 0 ] && [ $((size_a % record)) -eq 0 ] || fail "after the first run $file has $size_a bytes"
written_a=$((size_a / record))
# A run ends saturated, and whether a later run's random draws still find one
# of the few free codes left is chance: the list is cut back to its first 100
# codes (owner and mode stay), so that the second operator surely has room.
[ "$written_a" -gt 100 ] || fail "the first run wrote only $written_a codes"
truncate -s $((100 * record)) "$file"
size_a=$(stat -c %s "$file")

local_run "$operator_b" "$work/run-b.out"
grep -q "^Reading $((size_a / record)) previosly pregenerated codes$" "$work/run-b.out" \
  || { cat "$work/run-b.out"; fail "the second operator did not read the first one's codes"; }
size_b=$(stat -c %s "$file")
[ "$size_b" -gt "$size_a" ] && [ $((size_b % record)) -eq 0 ] \
  || fail "the second operator did not append: $size_a then $size_b bytes"
check_stat "$file" "$operator_a:codepregen 660"
tr '\0' '\n' < "$file" | grep -cvx '[0-9]\{5\}' > "$work/bad" || true
[ "$(cat "$work/bad")" -eq 0 ] || fail "$(cat "$work/bad") records are not five digits"
[ -z "$(tr '\0' '\n' < "$file" | sort | uniq -d | head -1)" ] || fail "a code is in the file twice"

# --- What one operator can do to the shared file, met by the other's run -----
refused_run() {  # user log: the run must end with status 1 before reading
  local status=0
  printf 'y\n' | as "$1" codepregen 5 /local 1 > "$2" 2>&1 || status=$?
  [ "$status" -eq 1 ] || { cat "$2"; fail "the run of $1 ended with $status, not 1"; }
  if grep -q "^Reading " "$2"; then cat "$2"; fail "the run of $1 read the file"; fi
}
# The file's owner closes it to the group: the next run names the file, its
# owner and mode, and what the administrator should do; doing that helps.
as "$operator_a" chmod 600 "$file"
refused_run "$operator_b" "$work/closed.out"
# The system's reason comes first, as for every failure to open this file.
[ "$(grep -B1 -F "Не удалось открыть файл кодов $file: Permission denied" "$work/closed.out" |
     head -1)" = "Permission denied" ] \
  || { cat "$work/closed.out"; fail "the system's reason does not come first"; }
for text in "Не удалось открыть файл кодов $file: Permission denied" \
            "владелец $operator_a, группа codepregen, права 0600" \
            "chgrp codepregen '$file' && chmod 0660 '$file'"; do
  grep -qF "$text" "$work/closed.out" || { cat "$work/closed.out"; fail "not said: $text"; }
done
chgrp codepregen "$file" && chmod 0660 "$file"
local_run "$operator_b" "$work/reopened.out"
size_b=$(stat -c %s "$file")
# A second name for the file outside the folder, where others could read the
# codes appended to it: refused, and nothing goes into it.
if as "$operator_a" ln "$file" /tmp/codepregen-leak-$$ 2>/dev/null; then
  leak_sum=$(sha256sum < /tmp/codepregen-leak-$$)
  refused_run "$operator_b" "$work/linked.out"
  grep -qF "Не удалось открыть файл кодов $file: у файла 2 имени" "$work/linked.out" \
    || { cat "$work/linked.out"; fail "a second name of the file was not refused"; }
  [ "$(sha256sum < /tmp/codepregen-leak-$$)" = "$leak_sum" ] || fail "codes went into the second name"
  rm -f /tmp/codepregen-leak-$$
  check_stat "$file" "$operator_a:codepregen 660"
else
  echo "note: /tmp is on another file system than /opt; the hard link case is left out"
fi

# --- Removed and purged: the operators' codes stay ---------------------------
apt-get remove -y -qq -o DPkg::Lock::Timeout=600 codepregen > "$work/remove.out" 2>&1 \
  || { cat "$work/remove.out"; fail "removing the package failed"; }
[ ! -e /opt/codepregen/codepregen ] && [ ! -e /usr/bin/codepregen ] || fail "remove left the program"
[ "$(stat -c %s "$file")" -eq "$size_b" ] || fail "remove changed or deleted $file"
apt-get purge -y -qq -o DPkg::Lock::Timeout=600 codepregen > "$work/purge.out" 2>&1 \
  || { cat "$work/purge.out"; fail "purging the package failed"; }
installed=0
[ ! -e "/$key/KaldorAdmin" ] || fail "purge left the settings key"
[ "$(stat -c %s "$file")" -eq "$size_b" ] || fail "purge changed or deleted $file"
echo "ok: package $(basename "$deb"); two operators appended $written_a and" \
     "$(((size_b - size_a) / record)) codes to one file, which outlived remove and purge"
