#!/bin/bash
# Builds the Qt that the Windows build links against: Qt Base, Qt Shader Tools
# and Qt Multimedia for x86_64-w64-mingw32, from Debian's own source packages
# of the Qt version installed on the build machine (the host tools, moc, rcc,
# uic and qsb, must be the same version), shared, Release.
#
# The result is a prefix in a cache folder outside the clone, named after a
# hash of this recipe (this script, the toolchain file, the Qt version): a
# second run, or the next CI run on the same machine, finds it and builds
# nothing. The prefix may be moved; pass cmake/mingw-w64-x86_64.cmake as
# QT_CHAINLOAD_TOOLCHAIN_FILE with its lib/cmake/Qt6/qt.toolchain.cmake.
#
#   build-qt.sh                  builds the prefix unless it is there; prints it
#   build-qt.sh --print-prefix   prints where the prefix is (or will be)
#
# RFLINK_QT_CACHE names another cache folder; JOBS the parallel jobs.
# The CPU and wall time of each module are in PREFIX/build-times.txt.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
toolchain=$here/cmake/mingw-w64-x86_64.cmake
script=$here/tools/windows/build-qt.sh
triplet=x86_64-w64-mingw32

die() { echo "build-qt: $*" >&2; exit 1; }

host_qt=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null) ||
    die "qt6-base-dev is not installed (make deps installs it)"
qt_upstream=${host_qt%%[+-]*}

recipe=$({ cat "$script" "$toolchain"; echo "qt6-base $host_qt"; } | sha256sum | cut -c1-16)
if [ -n "${RFLINK_QT_CACHE:-}" ]; then
    cache=$RFLINK_QT_CACHE
elif [ "$(id -u)" -eq 0 ]; then
    cache=/var/cache/rflinksetup
else
    cache=${XDG_CACHE_HOME:-$HOME/.cache}/rflinksetup
fi
prefix=$cache/qt-mingw-$qt_upstream-$recipe
# Debian keeps the host Qt's CMake packages in the multiarch folder.
host_cmake=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)/cmake

if [ "${1:-}" = --print-prefix ]; then
    echo "$prefix"
    exit 0
fi
[ $# -eq 0 ] || die "usage: build-qt.sh [--print-prefix]"

if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi
# One build of a recipe at a time (two clones on one machine share the
# cache); the second finds the first's prefix.
mkdir -p "$cache"
exec 9>"$cache/qt-mingw-$recipe.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

jobs=${JOBS:-$(nproc)}
work=$cache/work-$recipe
src=$cache/src
times=$work/build-times.txt
rm -rf "$prefix" "$work"
mkdir -p "$work" "$src"
echo "build-qt: building Qt $qt_upstream for $triplet into $prefix (log in $work)" >&2

# The sources come through apt: a deb-src entry beside the system's Debian
# list, with the same archive and suites.
fetch_sources() {
    if ! apt-get source --print-uris qt6-base="$host_qt" >/dev/null 2>&1; then
        [ "$(id -u)" -eq 0 ] || die "no deb-src entry for Debian's sources: run as root once"
        local deb822=/etc/apt/sources.list.d/debian.sources
        if [ -f "$deb822" ]; then
            sed 's/^Types: deb$/Types: deb-src/' "$deb822" \
                >/etc/apt/sources.list.d/rflinksetup-deb-src.sources
        elif [ -f /etc/apt/sources.list ]; then
            sed -n 's/^deb /deb-src /p' /etc/apt/sources.list \
                >/etc/apt/sources.list.d/rflinksetup-deb-src.list
        else
            die "no Debian source list to take the archive from"
        fi
        apt-get update -qq
    fi
    (cd "$src" && apt-get source -d -qq qt6-base="$host_qt" qt6-shadertools qt6-multimedia)
}

unpack() { # source package name -> its unpacked folder in $work
    local dsc
    dsc=$(ls "$src/$1"_"$qt_upstream"*.dsc 2>/dev/null | sort -V | tail -1)
    [ -n "$dsc" ] || die "no $1 $qt_upstream source (apt-get source)"
    (cd "$work" && dpkg-source --no-check -x "$dsc" "$1" >/dev/null)
    echo "$work/$1"
}

# Configures, builds and installs one module, its CPU and wall time noted.
build_module() {
    local name=$1 source=$2
    shift 2
    echo "build-qt: $name" >&2
    /usr/bin/time -a -o "$times" -f "$name: %U s user, %S s system, %e s wall" \
        bash -c 'set -e
            cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release \
                -DCMAKE_INSTALL_PREFIX="$3" -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
                "${@:5}"
            cmake --build "$2" --parallel "$4"
            cmake --install "$2"' build "$source" "$work/build-$name" "$prefix" "$jobs" "$@" \
        >"$work/$name.log" 2>&1 || {
        tail -40 "$work/$name.log" >&2
        die "$name failed: $work/$name.log"
    }
}

fetch_sources
base=$(unpack qt6-base)
shadertools=$(unpack qt6-shadertools)
multimedia=$(unpack qt6-multimedia)

# Only what the program and its tests use, the build being most of the
# Windows build's time: no SQL, OpenGL, D-Bus, OpenSSL, printing, Qt Xml,
# graphics view, JPEG, ODF or Markdown, session management. Network and
# Concurrent stay: Qt Multimedia and its Windows backend use them. Debian's sources drop the Wintab
# headers, so tablet events go too. The third-party libraries are Qt's own
# copies: MinGW has none of them. Direct2D stays on (without it the Windows
# platform lacks its DirectWrite font database and does not link), and so
# does FreeType: the offscreen platform (the tests under Wine) draws with it.
build_module qtbase "$base" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR="$host_cmake" -DBUILD_SHARED_LIBS=ON \
    -DFEATURE_sql=OFF -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_dbus=OFF \
    -DINPUT_openssl=no -DFEATURE_openssl=OFF -DFEATURE_networkinformation=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_xml=OFF \
    -DFEATURE_graphicsview=OFF -DFEATURE_jpeg=OFF -DFEATURE_textodfwriter=OFF \
    -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF \
    -DFEATURE_sessionmanager=OFF -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=ON \
    -DFEATURE_freetype=ON \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_doubleconversion=OFF

qt_toolchain=(-DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake"
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$toolchain")

build_module qtshadertools "$shadertools" "${qt_toolchain[@]}"

# Qt Multimedia's Windows backend: its Media Foundation libraries are looked
# up by names MinGW spells otherwise (amstrmid is in strmiids, mfcore in mf),
# and it includes headers in mixed case that MinGW has in lower case. Spatial
# audio is not used: its engine (Resonance Audio), built whether or not,
# is left out with it.
sed -i 's/^add_subdirectory(resonance-audio)$/if(QT_FEATURE_spatialaudio)\n    add_subdirectory(resonance-audio)\nendif()/' \
    "$multimedia/src/CMakeLists.txt"
mingw_lib=/usr/$triplet/lib
wmf=()
for pair in STRMIIDS:strmiids AMSTRMID:strmiids DMOGUIDS:dmoguids UUID:uuid MSDMO:msdmo \
    OLE32:ole32 OLEAUT32:oleaut32 MF:mf MFUUID:mfuuid MFPLAT:mfplat MFCORE:mf PROPSYS:propsys; do
    wmf+=("-DWMF_${pair%%:*}_LIBRARY=$mingw_lib/lib${pair#*:}.a")
done
lower=$work/lower-case-include
mkdir -p "$lower"
grep -rhoE '#[[:space:]]*include[[:space:]]*[<"][A-Za-z0-9_]*[A-Z][A-Za-z0-9_]*\.h[>"]' \
    "$multimedia/src" | sed -E 's/.*[<"](.*)[>"]/\1/' | sort -u |
    while read -r header; do
        lc=$(echo "$header" | tr '[:upper:]' '[:lower:]')
        for dir in /usr/$triplet/include "$prefix"/include/Qt*; do
            if [ -f "$dir/$lc" ] && [ ! -e "$dir/$header" ]; then
                ln -sf "$dir/$lc" "$lower/$header"
                break
            fi
        done
    done
build_module qtmultimedia "$multimedia" "${qt_toolchain[@]}" "${wmf[@]}" \
    -DCMAKE_CXX_FLAGS="-isystem $lower" -DFEATURE_ffmpeg=OFF -DFEATURE_spatialaudio=OFF

cp "$times" "$prefix/build-times.txt"
touch "$prefix/.complete"
rm -rf "$work"
cat "$prefix/build-times.txt" >&2
echo "$prefix"
