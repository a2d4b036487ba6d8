#!/usr/bin/env bash
# Makes the two Debian packages from a built tree (cpack), unpacks them into a throwaway root
# and checks what they hold: the programs and the libraries they need, the menu entry and its
# icon, the service unit (verified by systemd, hardening included), the configuration (a
# conffile that the packaged server accepts) and the maintainer scripts.
# Usage: check-packages.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
server_pid=""
cleanup() {
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/check-lib.sh"

began=$(date +%s%N)
# The packages land in ./packages: run from the throwaway folder, not the build tree.
if ! (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" \
    >"$work/cpack.log" 2>&1); then
    cat "$work/cpack.log"
    exit 1
fi
echo "cpack made the packages in $((($(date +%s%N) - began) / 1000000)) ms"
desktop_deb=$(ls "$work"/packages/korvane_*.deb)
server_deb=$(ls "$work"/packages/korvane-server_*.deb)

root=$work/root
mkdir -p "$root" "$work/control-desktop" "$work/control-server"
dpkg-deb -x "$desktop_deb" "$root"
dpkg-deb -x "$server_deb" "$root"
dpkg-deb -e "$desktop_deb" "$work/control-desktop"
dpkg-deb -e "$server_deb" "$work/control-server"

# --- what each package holds
has() { [ -e "$root/$1" ] || { echo "missing: /$1"; return 1; }; }
check "korvane holds the program, menu entry and icon" \
    bash -c "$(declare -f has); root=$root; has usr/bin/korvane && has usr/share/applications/korvane.desktop && has usr/share/icons/hicolor/scalable/apps/korvane.svg"
check "korvane-server holds the server, its unit and configuration" \
    bash -c "$(declare -f has); root=$root; has usr/bin/korvane-server && has usr/lib/systemd/system/korvane-server.service && has etc/korvane/korvane-server.conf"
check "the programs are executable and find every library they need" \
    bash -c "for b in '$root/usr/bin/korvane' '$root/usr/bin/korvane-server'; do
                 [ -x \"\$b\" ] || exit 1; ! ldd \"\$b\" | grep 'not found'; done"
check "the programs are stripped" \
    bash -c "! readelf -S '$root/usr/bin/korvane' '$root/usr/bin/korvane-server' | grep -q debug_info"

# --- control data
field() { sed -n "s/^$2: //p" "$work/control-$1/control"; }
check "the packages are named korvane and korvane-server" \
    test "$(field desktop Package) $(field server Package)" = "korvane korvane-server"
check "korvane depends on Qt's libraries, its SQLite driver and its fonts" \
    bash -c "d='$(field desktop Depends)'; for p in libqt6widgets6 libqt6sql6-sqlite fonts-inter fonts-liberation2; do
                 echo \"\$d\" | grep -q \"\$p\" || { echo \"no \$p in: \$d\"; exit 1; }; done"
check "korvane-server depends on Qt HttpServer, its SQLite driver and adduser" \
    bash -c "d='$(field server Depends)'; for p in libqt6httpserver6 libqt6sql6-sqlite adduser; do
                 echo \"\$d\" | grep -q \"\$p\" || { echo \"no \$p in: \$d\"; exit 1; }; done"
check "the configuration is a conffile" \
    grep -qx /etc/korvane/korvane-server.conf "$work/control-server/conffiles"
check "the maintainer scripts are executable shell scripts that parse" \
    bash -c "for s in postinst prerm postrm; do f='$work/control-server/'\$s;
                 [ -x \"\$f\" ] && sh -n \"\$f\" || { echo \"bad \$s\"; exit 1; }; done"
check "postinst makes the korvane system user and hides the configuration from others" \
    bash -c "grep -q 'adduser --system' '$work/control-server/postinst' &&
             grep -q 'chmod 0640 /etc/korvane/korvane-server.conf' '$work/control-server/postinst'"
check "postrm never removes the school's data" \
    bash -c "! grep -E 'rm -r|rm -f' '$work/control-server/postrm'"

# The maintainer scripts run with every command that would change this machine replaced by a
# stub that logs its arguments: the first installation, then an upgrade (the user exists).
stubs=$work/stubs
mkdir -p "$stubs"
for c in adduser install chown chmod deb-systemd-helper deb-systemd-invoke systemctl; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/calls.log"\n' "$c" "$work" >"$stubs/$c"
    chmod +x "$stubs/$c"
done
printf '#!/bin/sh\n[ -e "%s/user-exists" ]\n' "$work" >"$stubs/getent"
chmod +x "$stubs/getent"
run_script() { PATH="$stubs:$PATH" sh "$work/control-server/$1" "${@:2}" >/dev/null; }
first_install() {
    run_script postinst configure &&
        grep -qx 'adduser --system --group --home /var/lib/korvane-server --no-create-home --gecos Korvane server korvane' "$work/calls.log" &&
        grep -qx 'install -d -m 0700 -o korvane -g korvane /var/lib/korvane-server' "$work/calls.log" &&
        grep -qx 'chown root:korvane /etc/korvane/korvane-server.conf' "$work/calls.log" &&
        grep -qx 'deb-systemd-helper enable korvane-server.service' "$work/calls.log" ||
        { cat "$work/calls.log"; return 1; }
}
upgrade() {
    : >"$work/calls.log"
    touch "$work/user-exists"
    run_script postinst configure 0.0.9 && ! grep adduser "$work/calls.log" &&
        run_script prerm upgrade 0.1.0 && run_script postrm purge &&
        grep -qx 'deb-systemd-helper purge korvane-server.service' "$work/calls.log"
}
check "postinst of a first installation makes the user, its folders, enables the service" first_install
check "an upgrade keeps the user; a purge forgets the service" upgrade

# --- the service
unit=$root/usr/lib/systemd/system/korvane-server.service
# The unit's default dependencies (sysinit.target, ...) are systemd's own units: those of this
# machine are laid beside it, without replacing anything the packages hold.
cp -rn /usr/lib/systemd/system/. "$root/usr/lib/systemd/system/"
verify_unit() {
    local out
    out=$(systemd-analyze verify --root="$root" --man=no korvane-server.service 2>&1) || {
        echo "$out"
        return 1
    }
    # A value systemd cannot parse is only a warning to it; here it is a fault.
    ! echo "$out" | grep korvane-server
}
check "systemd accepts the unit, its program and every value in it" verify_unit
check "the unit runs the packaged server on the packaged configuration as korvane" \
    bash -c "grep -qx 'ExecStart=/usr/bin/korvane-server --config /etc/korvane/korvane-server.conf' '$unit' &&
             grep -qx 'User=korvane' '$unit' && grep -qx 'StateDirectory=korvane-server' '$unit'"
check "the unit carries the hardening options" \
    bash -c "for o in NoNewPrivileges=yes ProtectSystem=strict ProtectHome=yes PrivateTmp=yes \
                 PrivateDevices=yes ProtectKernelTunables=yes RestrictAddressFamilies= \
                 SystemCallFilter=@system-service CapabilityBoundingSet=; do
                 grep -q \"^\$o\" '$unit' || { echo \"no \$o\"; exit 1; }; done"
security=$(systemd-analyze security --offline=yes --root="$root" --no-pager korvane-server.service 2>&1 |
    sed -n 's/.*Overall exposure level for korvane-server.service: \([0-9.]*\) \(.*\)/\1 \2/p')
echo "     systemd's exposure level of the unit: ${security:-unknown}"
check "systemd rates the unit's exposure OK (below 2.0)" \
    awk -v s="${security%% *}" 'BEGIN { exit !(s != "" && s < 2.0) }'

# --- the packaged server on the packaged configuration (port and data given on the line)
"$root/usr/bin/korvane-server" --config "$root/etc/korvane/korvane-server.conf" --port 0 \
    --data "$work/data" --quiet >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do
    grep -q "listening on" "$work/server.log" && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
done
check "the packaged server starts on the packaged configuration" grep -q "listening on" "$work/server.log"
kill "$server_pid" 2>/dev/null || true
wait "$server_pid" 2>/dev/null || true
server_pid=""

# --- the menu entry
desktop=$root/usr/share/applications/korvane.desktop
if command -v desktop-file-validate >/dev/null; then
    check "the menu entry is a valid desktop file" desktop-file-validate "$desktop"
else
    echo "skip - desktop-file-validate is not installed (scripts/install-deps.sh installs it)"
fi
check "the menu entry starts the packaged program with the packaged icon" \
    bash -c "grep -qx 'Exec=korvane' '$desktop' && grep -qx 'Icon=korvane' '$desktop' &&
             grep -qx 'Categories=Office;Finance;' '$desktop'"

# --- Debian's own checker: no error and no warning on either package
if command -v lintian >/dev/null; then
    check "lintian finds no error or warning in either package" \
        bash -c "out=\$(lintian --no-tag-display-limit '$desktop_deb' '$server_deb' 2>&1 |
                      grep -v 'running with root privileges'); echo \"\$out\";
                 ! echo \"\$out\" | grep -q '^[EW]: '"
    check "each program has a manual page made from its --help" \
        bash -c "zcat '$root/usr/share/man/man1/korvane.1.gz' | grep -q KORVANE_BASE_URL &&
                 zcat '$root/usr/share/man/man1/korvane-server.1.gz' | grep -q 'postgresql:'"
else
    echo "skip - lintian is not installed (scripts/install-deps.sh installs it)"
fi

echo "packaging: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
