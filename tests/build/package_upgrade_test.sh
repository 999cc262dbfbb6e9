#!/usr/bin/env bash
# An upgrade from the earlier layout, in which the settings key (0660) and its
# folder (2770) belonged to the group codepregen through dpkg-statoverride, so
# that any operator could change the key or put something else in its place.
# For each thing an operator could have left there, the package is installed
# over that layout with dpkg, and the test checks what the upgrade did:
#   the key as a regular file (changed by an operator): the upgrade takes the
#     key and its folder back (key 0640, folder root's 0755 without the
#     set-group-ID bit, the earlier overrides gone) and says to check GDB;
#     a descriptor the operator opened for writing before the upgrade writes
#     into the old file only, not into the key the upgrade leaves;
#   the key replaced by a symbolic link to /etc/shadow, by an operator's own
#     file, or by a second name of /etc/shadow: the upgrade refuses, says what
#     the administrator should do, and reads, chowns or chmods nothing through
#     it; the folder is taken back all the same; doing what it says ends in a
#     configured package with the package's key.
#
#   package_upgrade_test.sh DEB WORK
# Needs root, unshare and overlayfs, and the package installed on this
# machine (its dependencies are then present). Each case runs in a mount
# namespace of its own, chrooted into an overlay of the whole system whose
# changes stay in a tmpfs on WORK: the machine's package database, users and
# /etc/shadow are never written.
set -euo pipefail
deb=$(realpath "$1")
work=$2
fail() { echo "FAIL (upgrade): $*" >&2; exit 1; }

if [ "${CODEPREGEN_UPGRADE_NAMESPACE:-}" != 1 ]; then
  mkdir -p "$work"
  exec env CODEPREGEN_UPGRADE_NAMESPACE=1 unshare --mount --propagation private \
    bash "$0" "$deb" "$work"
fi

key_folder=/etc/codepregen/registry/HKEY_LOCAL_MACHINE/Software/KALDOR
key=$key_folder/KaldorAdmin
mount -t tmpfs -o size=1g,mode=0700 codepregen-upgrade "$work"

# A root of its own for one case: the system as it is, changes kept apart.
new_root() {  # name -> prints the root's path
  local base=$work/$1
  mkdir -p "$base/upper" "$base/scratch" "$base/root"
  mount -t overlay overlay -o "lowerdir=/,upperdir=$base/upper,workdir=$base/scratch" "$base/root"
  mount -t proc proc "$base/root/proc"
  mount --rbind /dev "$base/root/dev"
  mkdir -p "$base/root/tmp/upgrade"
  cp "$deb" "$base/root/tmp/upgrade/codepregen.deb"
  echo "$base/root"
}

# Runs a shell command as root inside ROOT, in a clean environment.
inside() {  # root command
  chroot "$1" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive sh -c "$2"
}

# Runs a shell command inside ROOT as the operator, with the operator's groups.
as_operator() {  # root command
  inside "$1" "cd / && setpriv --reuid=cpgupgrade --regid=cpgupgrade --init-groups sh -c '$2'"
}

shadow_state() {  # root
  inside "$1" 'sha256sum < /etc/shadow; stat -c "%U:%G %a" /etc/shadow'
}

# What stands in the key's place, its owner, mode, names, size, time and
# inode, and the bytes it leads to.
key_state() {  # root
  inside "$1" "stat -c '%F %U:%G %a %h %s %Y %i' '$key'; sha256sum < '$key'"
}

check_stat() {  # root path expected
  local got
  got=$(inside "$1" "stat -c '%U:%G %a' '$2'")
  [ "$got" = "$3" ] || fail "$2 is $got, expected $3"
}

# The layout the earlier package left, and an operator of the group.
earlier_layout() {  # root
  inside "$1" "
    set -e
    dpkg-statoverride --remove '$key'
    dpkg-statoverride --update --add root codepregen 0660 '$key'
    dpkg-statoverride --update --add root codepregen 2770 '$key_folder'
    useradd --no-create-home --user-group --groups codepregen --shell /usr/sbin/nologin cpgupgrade"
  check_stat "$1" "$key" "root:codepregen 660"
  check_stat "$1" "$key_folder" "root:codepregen 2770"
}

upgrade() {  # root log -> dpkg's status
  local status=0
  inside "$1" "dpkg -i /tmp/upgrade/codepregen.deb" > "$2" 2>&1 || status=$?
  return $status
}

# --- The key as a regular file, changed by an operator ----------------------
# The operator also keeps the key open for reading and writing across the
# upgrade, and writes through that descriptor once it is over: the key the
# upgrade leaves must be another file, which that write does not reach.
root=$(new_root file)
earlier_layout "$root"
as_operator "$root" "echo GDB=/tmp/operators-own.fdb >> $key" \
  || fail "in the earlier layout an operator could not write the key"
inside "$root" "mkdir -m 1777 /tmp/holder"
# The holder writes when told to, or gives up after ten minutes; a failing
# check tells it at once, so that it never outlives the test.
trap 'touch "$root/tmp/holder/write"' EXIT
as_operator "$root" "exec 3<>$key && cat <&3 >/dev/null && touch /tmp/holder/open &&
  waited=0 && while [ ! -e /tmp/holder/write ] && [ \$waited -lt 6000 ]; do
    sleep 0.1; waited=\$((waited + 1)); done &&
  echo GDB=/tmp/evil/own.fdb >&3 && touch /tmp/holder/written" &
holder=$!
for _ in $(seq 300); do
  [ -e "$root/tmp/holder/open" ] && break
  kill -0 "$holder" 2>/dev/null || break
  sleep 0.1
done
[ -e "$root/tmp/holder/open" ] || fail "the operator could not open the key for writing"
inode_before=$(inside "$root" "stat -c %i '$key'")
upgrade "$root" "$work/file.log" || { cat "$work/file.log"; fail "the upgrade failed"; }
key_after=$(key_state "$root")
[ "$(inside "$root" "stat -c %i '$key'")" != "$inode_before" ] \
  || fail "the upgrade kept the key's inode, which the operator still holds open"
touch "$root/tmp/holder/write"
wait "$holder" || fail "the operator's write through the held descriptor failed"
[ -e "$root/tmp/holder/written" ] || fail "the operator's held descriptor wrote nothing"
[ "$(key_state "$root")" = "$key_after" ] \
  || fail "a write through a descriptor from before the upgrade changed the key"
if inside "$root" "grep -q evil '$key'"; then fail "the held descriptor wrote into the key"; fi
trap - EXIT
check_stat "$root" "$key" "root:codepregen 640"
check_stat "$root" "$key_folder" "root:root 755"
[ "$(inside "$root" "dpkg-statoverride --list '$key'")" = "root codepregen 640 $key" ] \
  || fail "the key's override is: $(inside "$root" "dpkg-statoverride --list '$key'")"
[ -z "$(inside "$root" "dpkg-statoverride --list '$key_folder' || true")" ] \
  || fail "the folder's earlier override stayed"
inside "$root" "grep -qx 'CodeGen=/opt/codepregen/' '$key'" || fail "CodeGen was not recorded"
grep -q "check that GDB still names" "$work/file.log" \
  || { cat "$work/file.log"; fail "the upgrade did not say to check GDB"; }
if as_operator "$root" "echo GDB=/tmp/again.fdb >> $key" 2>/dev/null ||
   as_operator "$root" "touch $key_folder/planted" 2>/dev/null; then
  fail "after the upgrade an operator still changed the key or its folder"
fi
# Installing again changes nothing and says nothing more.
upgrade "$root" "$work/again.log" || { cat "$work/again.log"; fail "installing again failed"; }
check_stat "$root" "$key" "root:codepregen 640"
if grep -q "check that GDB" "$work/again.log"; then fail "a second install spoke of the earlier layout"; fi
echo "ok (upgrade): the key as a file: taken back, 0640 in a folder root's alone;" \
     "a descriptor held across the upgrade writes into the old file only"

# --- Whatever else an operator could have put in the key's place -----------
plant_link() {  # root
  as_operator "$1" "ln -s /etc/shadow $key_folder/new && mv -f $key_folder/new $key"
}
plant_operators_file() {  # root
  as_operator "$1" "cp $key $key_folder/new && mv -f $key_folder/new $key"
}
plant_second_name() {  # root
  # What an operator could do where hard links to others' files are allowed
  # (fs.protected_hardlinks=0); here root stands in.
  inside "$1" "ln -f /etc/shadow '$key'"
}
cases=(
  "link|plant_link|is a symbolic link (to /etc/shadow)"
  "operators-file|plant_operators_file|belongs to cpgupgrade, not to root"
  "second-name|plant_second_name|has 2 names (hard links)"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name plant says <<<"$entry"
  root=$(new_root "$name")
  earlier_layout "$root"
  "$plant" "$root" || fail "$name: it could not be planted"
  shadow_before=$(shadow_state "$root")
  key_before=$(key_state "$root")
  if upgrade "$root" "$work/$name.log"; then
    cat "$work/$name.log"
    fail "$name: the upgrade went through"
  fi
  grep -qF "the settings key $key $says" "$work/$name.log" \
    || { cat "$work/$name.log"; fail "$name: the refusal does not say what it found"; }
  grep -qF "apt-get install --reinstall -o Dpkg::Options::=--force-confmiss codepregen" \
    "$work/$name.log" || { cat "$work/$name.log"; fail "$name: no advice for the administrator"; }
  [ "$(shadow_state "$root")" = "$shadow_before" ] || fail "$name: /etc/shadow was changed"
  [ "$(key_state "$root")" = "$key_before" ] \
    || fail "$name: the key was changed: $(key_state "$root")"
  # The folder is the administrator's again before anything is refused.
  check_stat "$root" "$key_folder" "root:root 755"
  [ -z "$(inside "$root" "dpkg-statoverride --list '$key' || true")" ] \
    || fail "$name: the earlier 0660 override of the key stayed"
  # What the administrator is told to do, with the package file at hand.
  inside "$root" "rm -- '$key' && dpkg --configure codepregen && apt-get install -y -qq \
      --reinstall -o Dpkg::Options::=--force-confmiss /tmp/upgrade/codepregen.deb" \
    > "$work/$name-fixed.log" 2>&1 \
    || { cat "$work/$name-fixed.log"; fail "$name: the administrator's steps did not configure"; }
  [ "$(inside "$root" "dpkg-query -W -f='\${Status}' codepregen")" = "install ok installed" ] \
    || fail "$name: the package is not configured after the administrator's steps"
  check_stat "$root" "$key" "root:codepregen 640"
  inside "$root" "test -f '$key' && ! test -L '$key' && grep -q '^#GDB=' '$key'" \
    || fail "$name: the package's key did not come back"
  [ "$(shadow_state "$root")" = "$shadow_before" ] || fail "$name: /etc/shadow was changed"
  echo "ok (upgrade): $name: refused, nothing read or changed through it; the advice works"
done
