#!/bin/bash
# Lays the Windows programs out in one folder with every DLL they load, as
# an installer takes them: the programs, Qt's plugins they need, then each
# DLL named in the import table of a file already there, found in Qt's
# prefix or the compiler's runtime (what is in neither is Windows' own).
# Everything is stripped: Debian's libstdc++-6.dll alone carries 22 MB of
# debugging data.
#
#   deploy.sh QT_PREFIX OUT_DIR PROGRAM.exe...
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: deploy.sh QT_PREFIX OUT_DIR PROGRAM.exe..." >&2; exit 2; }
prefix=$1
out=$2
shift 2
triplet=x86_64-w64-mingw32
cxx=$triplet-g++-posix
search=("$prefix/bin")
for dll in libstdc++-6.dll libwinpthread-1.dll; do
    search+=("$(dirname "$(readlink -f "$($cxx -print-file-name=$dll)")")")
done

# The platform (windows; offscreen for runs without a display), the native
# style, the picture formats the program shows (the GIF animation, icons)
# and the audio backend of the alignment tone.
plugins=(platforms/qwindows.dll platforms/qoffscreen.dll styles/qwindowsvistastyle.dll
    imageformats/qgif.dll imageformats/qico.dll)
for p in "$prefix"/plugins/multimedia/*.dll; do
    [ -e "$p" ] && plugins+=("multimedia/${p##*/}")
done

rm -rf "$out"
mkdir -p "$out"
queue=()
for exe in "$@"; do
    cp "$exe" "$out/"
    queue+=("$out/${exe##*/}")
done
for p in "${plugins[@]}"; do
    [ -f "$prefix/plugins/$p" ] || { echo "deploy: no Qt plugin $p in $prefix" >&2; exit 1; }
    mkdir -p "$out/plugins/${p%/*}"
    cp "$prefix/plugins/$p" "$out/plugins/$p"
    queue+=("$out/plugins/$p")
done

declare -A seen=()
system=()
while [ ${#queue[@]} -gt 0 ]; do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    for dll in $($triplet-objdump -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
        key=${dll,,}
        [ -z "${seen[$key]:-}" ] || continue
        seen[$key]=1
        found=$(find "${search[@]}" -maxdepth 1 -iname "$dll" -print -quit)
        if [ -n "$found" ]; then
            cp "$found" "$out/"
            queue+=("$out/${found##*/}")
        else
            system+=("$dll")
        fi
    done
done
find "$out" -iname '*.dll' -o -iname '*.exe' | xargs $triplet-strip --strip-unneeded

# Plugins and translations beside the programs, not in the build machine's
# prefix; Qt's own Russian texts are the build machine's (the same release).
printf '[Paths]\nPrefix = .\nPlugins = plugins\nTranslations = translations\n' >"$out/qt.conf"
mkdir -p "$out/translations"
for qm in qtbase_ru.qm qtmultimedia_ru.qm; do
    [ -f "/usr/share/qt6/translations/$qm" ] && cp "/usr/share/qt6/translations/$qm" "$out/translations/"
done
echo "deploy: $out ($(du -sh "$out" | cut -f1)); Windows' own: ${system[*]}"
