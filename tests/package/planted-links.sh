#!/usr/bin/env bash
# A member of the group orvane may write /var/lib/orvane. Here one replaces the
# databases, a journal and the built-in manager's folder by symbolic links to
# stand-in system files and folders (existing files, files that do not exist
# yet, a folder), then root upgrades the package. None of the link targets may
# be created, opened for writing, re-owned or re-moded by the package's scripts.
# The stand-ins live on a tmpfs in a private mount namespace, so nothing the
# scripts might do to them outlives the test. Afterwards the installation is
# put back and configured again (dpkg --configure -a) with every row kept.
#
# Called by package-cycle.sh with the package installed and the service stopped:
# usage: planted-links.sh DEB MEMBER   (as root; MEMBER is in the group orvane)
set -euo pipefail
deb=$1
member=$2
data=/var/lib/orvane
say() { printf 'planted links: %s\n' "$*"; }
fail() { printf 'planted links: FAILED: %s\n' "$*" >&2; exit 1; }
as_member() { setpriv --reuid="$member" --regid=nogroup --init-groups "$@"; }
sql() { sqlite3 -batch -cmd '.timeout 10000' "$data/$1" "$2"; }

work=$(mktemp -d /tmp/orvane-planted.XXXXXX)
chmod 0755 "$work"
standin=$work/standin
mkdir "$standin"
# The link name in /var/lib/orvane and the stand-in it points to.
links=(
    "jobs.db:etc/ld.so.preload"
    "errors.db:etc/profile.d/orvane.sh"
    "options.db:etc/shadow"
    "update.db:etc/cron.d/orvane"
    "jobs.db-journal:etc/sudoers"
    "services:etc"
)
# put_back: the links go and what the member moved aside returns (also when
# the test fails, so that the package cycle can purge a whole installation).
put_back() {
    for entry in "${links[@]}"; do
        name=${entry%%:*}
        if [ -L "$data/$name" ]; then
            rm -f "$data/$name"
        elif [ -e "$data/$name.saved" ]; then
            rm -rf "${data:?}/$name"  # made afresh by the scripts; the saved one goes back
        fi
        if [ -e "$data/$name.saved" ]; then mv "$data/$name.saved" "$data/$name"; fi
    done
}
trap 'put_back; rm -rf "$work"' EXIT

jobs_before=$(sql jobs.db "SELECT count(*) FROM Jobs;")
errors_before=$(sql errors.db "SELECT count(*) FROM Errors;")

say "$member moves the databases and the services folder aside and plants links"
for entry in "${links[@]}"; do
    name=${entry%%:*}
    if [ -e "$data/$name" ] || [ -L "$data/$name" ]; then
        as_member mv "$data/$name" "$data/$name.saved" || fail "$member cannot move $name aside"
    fi
    as_member ln -s "$standin/${entry#*:}" "$data/$name" || fail "$member cannot plant $name"
done

# Inside a private mount namespace: the stand-ins on a tmpfs, the upgrade, and
# every stand-in compared with what it was.
unshare --mount --propagation private bash -s "$standin" "$deb" "$work" <<'INNER'
set -uo pipefail
standin=$1 deb=$2 work=$3
mount -t tmpfs -o mode=0755 orvane-standin "$standin" || exit 3
mkdir -p "$standin/etc/profile.d" "$standin/etc/cron.d"
# An empty file is an empty database to SQLite: the shadow stand-in would be
# written to, like the files that do not exist yet.
install -m 0640 /dev/null "$standin/etc/shadow"
printf 'root ALL=(ALL) ALL\n' > "$standin/etc/sudoers"
chmod 0440 "$standin/etc/sudoers"
# Every entry's type, owner, mode and size, and every regular file's content.
snapshot() {
    (cd "$standin" && find . -printf '%p %y %u:%g %m %s\n' | sort &&
        find . -type f -exec sha256sum {} + | sort -k2)
}
snapshot > "$work/before"
(cd "$(dirname "$deb")" && apt-get install --reinstall -y -q -o DPkg::Lock::Timeout=600 "./$(basename "$deb")") \
    > "$work/upgrade.log" 2>&1
echo $? > "$work/upgrade.rc"
snapshot > "$work/after"
INNER
[ -f "$work/upgrade.rc" ] || fail "the private mount namespace could not be set up"

changed=$(diff "$work/before" "$work/after" | grep '^[<>]' || true)
if [ -n "$changed" ]; then
    sed 's/^/planted links:   /' "$work/upgrade.log" | tail -20
    printf '%s\n' "$changed" | sed 's/^/planted links:   stand-in changed: /'
    fail "the package's scripts followed the planted links"
fi
say "every stand-in is untouched ($(grep -c ' [fdl] ' "$work/before") entries; the upgrade ended with status $(cat "$work/upgrade.rc"))"
if [ "$(cat "$work/upgrade.rc")" -ne 0 ]; then
    grep -i 'orvane' "$work/upgrade.log" | grep -i 'link' | sed 's/^/planted links:   /' || true
fi

say "putting the installation back and configuring it again"
put_back
# A refused upgrade leaves the package unconfigured, as the administrator would
# find it.
dpkg --configure -a > "$work/restore.log" 2>&1 || { cat "$work/restore.log"; fail "dpkg --configure -a after putting things back"; }
installed_ok=$(dpkg-query -W -f='${Status}' orvane)
[ "$installed_ok" = "install ok installed" ] || fail "orvane is '$installed_ok' after dpkg --configure -a"
# The service runs again and may have added failure rows since.
jobs_after=$(sql jobs.db "SELECT count(*) FROM Jobs;")
errors_after=$(sql errors.db "SELECT count(*) FROM Errors;")
[ "$jobs_after" = "$jobs_before" ] && [ "$errors_after" -ge "$errors_before" ] ||
    fail "jobs were $jobs_before, now $jobs_after; failure rows were $errors_before, now $errors_after"
say "installation configured again, every row kept ($jobs_after jobs, $errors_after failure rows)"
