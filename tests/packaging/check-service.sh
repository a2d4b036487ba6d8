#!/usr/bin/env bash
# Installs the two packages with apt into a small Debian system and boots it under systemd in a
# container: the server must start at boot as its own user, take its first administrator,
# answer, come back after a crash, keep its data over a reboot and stop when removed.
# Needs root, debootstrap, systemd-nspawn and Debian's archive (for the first root; it is kept
# in the build tree). Skipped (77) when the machine cannot make or boot a container; a failure
# after the container is up is a failure.
# Usage: check-service.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
skip() {
    echo "skipped: $*"
    exit 77
}
[ "$(id -u)" -eq 0 ] || skip "booting a container needs root"
for tool in debootstrap systemd-nspawn unshare nsenter cpack; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done

work=$(mktemp -d /var/tmp/korvane-service.XXXXXX)
root=$work/root
nspawn_pid=""
stop_container() {
    [ -n "$nspawn_pid" ] || return 0
    # nspawn asks the container's systemd to shut down cleanly on TERM.
    kill -TERM "$nspawn_pid" 2>/dev/null || true
    for _ in $(seq 1 60); do
        kill -0 "$nspawn_pid" 2>/dev/null || break
        sleep 1
    done
    kill -KILL "$nspawn_pid" 2>/dev/null || true
    wait "$nspawn_pid" 2>/dev/null || true
    nspawn_pid=""
}
cleanup() {
    stop_container
    rm -rf "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/check-lib.sh"

# --- a Debian system of the release we build on, made once and kept in the build tree
. /etc/os-release
suite=${VERSION_CODENAME:-bookworm}
base=$build/service-test-$suite.tar
if [ ! -f "$base" ]; then
    echo "making a $suite system with debootstrap (once for this build tree)"
    debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,curl,ca-certificates \
        "$suite" "$work/base" "${DEBIAN_MIRROR:-http://deb.debian.org/debian}" \
        >"$work/debootstrap.log" 2>&1 || {
        tail -5 "$work/debootstrap.log"
        skip "debootstrap could not make a system (no archive?)"
    }
    tar --numeric-owner -C "$work/base" -cf "$base.part" . && mv "$base.part" "$base"
    rm -rf "$work/base"
fi
mkdir -p "$root"
tar --numeric-owner -C "$root" -xf "$base"

# --- the packages of this build, installed the way an office installs them
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" \
    >"$work/cpack.log" 2>&1) || {
    cat "$work/cpack.log"
    exit 1
}
cp "$work"/packages/*.deb "$root/tmp/"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
if ! unshare --mount --propagation private -- bash -c '
        mount --bind /proc "$0/proc" && mount --bind /dev "$0/dev" &&
        chroot "$0" sh -c "apt-get update -qq &&
            DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /tmp/korvane-server_*.deb /tmp/korvane_*.deb"
    ' "$root" >"$work/apt.log" 2>&1; then
    tail -20 "$work/apt.log"
    if grep -q "Temporary failure\|Could not resolve\|Failed to fetch" "$work/apt.log"; then
        skip "apt could not reach the archive"
    fi
    echo "FAIL - apt could not install the packages"
    exit 1
fi
echo "ok   - apt installed korvane and korvane-server with their declared dependencies"
passed=$((passed + 1))

# --- booting it
init=""
boot() {
    # nspawn keeps state under /run/systemd/nspawn, which must be a tmpfs; mounted in a mount
    # namespace of its own so the host is left as it was. No network of its own beyond
    # loopback, so the server's port cannot meet the host's.
    unshare --mount --propagation private -- bash -c '
        mkdir -p /run/systemd/nspawn && mount -t tmpfs tmpfs /run/systemd/nspawn &&
        exec systemd-nspawn -q -D "$0" -b --machine="korvane-check-$$" --register=no \
            --keep-unit --private-network --console=passive' "$root" >"$work/boot.log" 2>&1 &
    nspawn_pid=$!
    init=""
    for _ in $(seq 1 60); do
        init=$(pgrep -P "$nspawn_pid" | head -1 || true)
        # Only the container's own first process will do: a helper nspawn forks on the way
        # still shares the host's namespaces, and what runs "in the box" must never reach the
        # host (a reboot, a package removal).
        if [ -n "$init" ] && [ "$(readlink "/proc/$init/ns/pid")" = "$(readlink /proc/self/ns/pid)" ]; then
            init=""
        fi
        if [ -n "$init" ] && in_box systemctl is-system-running --wait >/dev/null 2>&1; then
            return 0
        fi
        # "degraded" still answers: a unit of the minimal system may fail in a container.
        if [ -n "$init" ] && [ "$(in_box systemctl is-system-running 2>/dev/null)" = degraded ]; then
            return 0
        fi
        kill -0 "$nspawn_pid" 2>/dev/null || break
        sleep 1
    done
    cat "$work/boot.log"
    return 1
}
in_box() {
    [ -n "$init" ] && [ "$(readlink "/proc/$init/ns/pid")" != "$(readlink /proc/self/ns/pid)" ] ||
        { echo "no container to run in" >&2; return 1; }
    nsenter -t "$init" -a "$@"
}

boot || skip "systemd-nspawn could not boot a container on this machine"
echo "ok   - the container booted with systemd as its first process"

port=$(sed -n 's/^port *= *\([0-9]*\).*/\1/p' "$root/etc/korvane/korvane-server.conf")
port=${port:-8000}
url=http://127.0.0.1:$port
conf=/etc/korvane/korvane-server.conf
password="Check-$(head -c 9 /dev/urandom | od -An -tx1 | tr -d ' \n')"

service_up() {
    for _ in $(seq 1 30); do
        [ "$(in_box systemctl is-active korvane-server)" = active ] &&
            in_box curl -s -o /dev/null "$url/api/token/" && return 0
        sleep 1
    done
    in_box systemctl status korvane-server --no-pager || true
    in_box journalctl -u korvane-server --no-pager -n 30 || true
    return 1
}
runs_as_korvane() {
    local pid uid
    pid=$(in_box systemctl show -p MainPID --value korvane-server)
    uid=$(in_box awk '/^Uid:/ { print $2 }' "/proc/$pid/status")
    [ "$uid" = "$(in_box id -u korvane)" ] && [ "$uid" != 0 ]
}
signs_in() {
    in_box curl -s -X POST "$url/api/token/" -H 'Content-Type: application/json' \
        -d "{\"username\":\"admin\",\"password\":\"$password\"}" | grep -q '"access"'
}
make_admin() {
    printf '%s\n' "$password" | in_box runuser -u korvane -- korvane-server create-user \
        --config "$conf" --username admin --role admin
}
exposure_ok() {
    local level
    level=$(in_box systemd-analyze security korvane-server --no-pager 2>&1 |
        sed -n 's/.*Overall exposure level for korvane-server.service: \([0-9.]*\).*/\1/p')
    echo "exposure $level"
    awk -v l="$level" 'BEGIN { exit !(l != "" && l + 0 <= 2.0) }'
}
restarts_after_crash() {
    local before
    before=$(in_box systemctl show -p MainPID --value korvane-server)
    in_box systemctl kill -s KILL korvane-server
    for _ in $(seq 1 30); do
        local now
        now=$(in_box systemctl show -p MainPID --value korvane-server)
        if [ "$now" != 0 ] && [ "$now" != "$before" ] &&
            [ "$(in_box systemctl show -p NRestarts --value korvane-server)" -ge 1 ]; then
            service_up && return 0
        fi
        sleep 1
    done
    in_box systemctl status korvane-server --no-pager
    return 1
}

desktop_starts() {
    # Still running after five seconds: it found its libraries, its platform and its driver.
    local rc=0
    in_box env QT_QPA_PLATFORM=offscreen HOME=/tmp timeout 5 korvane || rc=$?
    [ "$rc" = 124 ]
}

check "Korvane is in the menu and starts on the installed system" bash -c "
    $(declare -f in_box desktop_starts); init=$init
    in_box test -f /usr/share/applications/korvane.desktop && desktop_starts"
check "the service is enabled and running after boot" service_up
check "it runs as the korvane user, not root" runs_as_korvane
check "its configuration is root:korvane 0640" \
    test "$(in_box stat -c %U:%G:%a "$conf")" = root:korvane:640
check "create-user makes the first administrator" make_admin
check "the administrator signs in through the running service" signs_in
check "the unit's hardening holds on a running system (exposure 2.0 or less)" exposure_ok
check "a backup is taken while the service runs" \
    in_box runuser -u korvane -- korvane-server backup --config "$conf" \
    /var/lib/korvane-server/check-backup.sqlite3
check "killed, the service is started again by systemd" restarts_after_crash
check "it answers again after the restart" signs_in

stop_container
boot || { echo "FAIL - the container did not boot a second time"; exit 1; }
check "after a reboot the service is running again" service_up
check "and its data is kept: the same administrator signs in" signs_in
check "removing the package stops the service and keeps the data" bash -c "
    $(declare -f in_box); init=$init
    in_box apt-get remove -y -qq korvane-server >/dev/null &&
    ! in_box systemctl is-active --quiet korvane-server &&
    in_box test -s /var/lib/korvane-server/korvane.sqlite3"

stop_container
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
