#!/bin/sh
# Checks the two Debian packages that `make package` built (rflinksetup, the
# wizard; rflink, the command line and the emulated base), as Debian and a
# desktop see them: lintian, the wizard's dependency on rflink and rflink's
# on no widget or audio library, the desktop entry, the AppStream data, the
# versions the installed programs print (with no display), the versions of
# the changelogs and the AppStream release, and the wizard's window on an X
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
[ $# -eq 1 ] && [ -f "$1" ] || fail "want exactly one rflinksetup package in $build (make package)"
deb=$1
set -- "$build"/rflink_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "want exactly one rflink package in $build (make package)"
clideb=$1
version=$(dpkg-deb -f "$deb" Version)
[ "$(dpkg-deb -f "$clideb" Version)" = "$version" ] || fail "the two packages' versions differ"

echo "== lintian $deb $clideb"
lintian --info --fail-on error,warning "$deb" "$clideb"

echo "== dependencies"
depends=$(dpkg-deb -f "$deb" Depends)
echo "rflinksetup: $depends"
echo "$depends" | grep -qF "rflink (= $version)" || fail "the wizard's package does not depend on rflink $version"
clidepends=$(dpkg-deb -f "$clideb" Depends)
echo "rflink: $clidepends"
for lib in libqt6widgets6 libqt6multimedia6 libqt6charts6; do
    case "$clidepends" in *"$lib"*) fail "rflink depends on $lib" ;; esac
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root=$tmp/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -x "$clideb" "$root"
# The wizard starts without the audio libraries: they come with the tone's
# module, which it loads from its library folder when the tone is wanted.
[ -f "$root"/usr/lib/rflinksetup/plugins/rflinksetup-tone.so ] || fail "no tone module"
if readelf -d "$root"/usr/bin/RFLinkSetup | grep NEEDED | grep -q Multimedia; then
    fail "RFLinkSetup links the audio library itself"
fi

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
for program in RFLinkSetup rflink rflink-emulator; do
    got=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root"/usr/bin/$program --version)
    echo "$got"
    [ "$got" = "$program $version" ] || fail "$program says '$got', the packages are $version"
done
for package in rflinksetup rflink; do
    changelog=$(gzip -dc "$root"/usr/share/doc/$package/changelog.gz | sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p')
    [ "$changelog" = "$version" ] || fail "$package's newest changelog entry is $changelog, the package is $version"
done
release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$root"/usr/share/metainfo/*.metainfo.xml | head -n 1)
[ "$release" = "$version" ] || fail "the newest AppStream release is $release, the package is $version"
echo "packages, programs, changelogs and AppStream release: $version"

echo "== bash completion"
completion=$root/usr/share/bash-completion/completions/rflink
[ -f "$completion" ] || fail "no bash completion for rflink"
bash -n "$completion" || fail "the bash completion does not parse"
bash -c ". '$completion'; complete -p rflink" || fail "the bash completion does not register rflink"

echo "== window on an X server"
class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[ -n "$class" ] || fail "the desktop entry names no StartupWMClass"
HOME=$tmp XDG_CONFIG_HOME=$tmp/config xvfb-run -a sh "$0" --window "$root"/usr/bin/RFLinkSetup "$class"
echo "check-package: all good"
