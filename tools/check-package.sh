#!/bin/sh
# Checks the Debian package that `make package` built, as Debian and a
# desktop see it: lintian, the desktop entry, the AppStream data, the version
# the installed program prints (with no display), the versions of the
# changelog and the AppStream release, and the program's window on an X
# server (its icon, and the class the desktop entry names).
#   tools/check-package.sh [build folder]
set -eu

fail() {
    echo "check-package: $*" >&2
    exit 1
}

# Run by xvfb-run (below): start the program, find its window, check it.
if [ "${1:-}" = --window ]; then
    program=$2
    class=$3
    # The X server is the point here, whatever platform the caller chose for Qt.
    QT_QPA_PLATFORM=xcb "$program" --demo >/dev/null 2>&1 &
    pid=$!
    trap 'kill $pid 2>/dev/null || true' EXIT
    window=
    for _ in $(seq 1 100); do
        window=$(xwininfo -root -tree | grep -F "\"$class\")" | head -n 1 | awk '{print $1}')
        [ -n "$window" ] && break
        kill -0 $pid 2>/dev/null || fail "the program ended before it showed its window"
        sleep 0.2
    done
    [ -n "$window" ] || fail "no window of class $class appeared"
    xprop -id "$window" WM_CLASS
    xprop -id "$window" WM_CLASS | grep -qF "\"$class\"" || fail "window class is not $class"
    icons=$(xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')
    echo "_NET_WM_ICON: $icons"
    echo "$icons" | grep -qF 'Icon (48 x 48)' || fail "the window carries no 48x48 icon"
    exit 0
fi

build=${1:-build}
set -- "$build"/rflinksetup_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "want exactly one package in $build (make package)"
deb=$1
version=$(dpkg-deb -f "$deb" Version)

echo "== lintian $deb"
lintian --info --fail-on error,warning "$deb"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root=$tmp/root
dpkg-deb -x "$deb" "$root"

echo "== desktop-file-validate"
set -- "$root"/usr/share/applications/*.desktop
[ -f "$1" ] || fail "no desktop entry"
desktop=$1
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
echo "$(basename "$desktop"): silent"

echo "== appstreamcli validate"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
# The metadata, the desktop entry and the icons as one installation.
appstreamcli validate-tree --no-net "$root"

echo "== versions"
got=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root"/usr/bin/RFLinkSetup --version)
echo "$got"
[ "$got" = "RFLinkSetup $version" ] || fail "the program says '$got', the package is $version"
changelog=$(gzip -dc "$root"/usr/share/doc/rflinksetup/changelog.gz | sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p')
[ "$changelog" = "$version" ] || fail "the changelog's newest entry is $changelog, the package is $version"
release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$root"/usr/share/metainfo/*.metainfo.xml | head -n 1)
[ "$release" = "$version" ] || fail "the newest AppStream release is $release, the package is $version"
echo "package, program, changelog and AppStream release: $version"

echo "== window on an X server"
class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[ -n "$class" ] || fail "the desktop entry names no StartupWMClass"
HOME=$tmp XDG_CONFIG_HOME=$tmp/config xvfb-run -a sh "$0" --window "$root"/usr/bin/RFLinkSetup "$class"
echo "check-package: all good"
