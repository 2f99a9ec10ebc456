#!/bin/bash
# Installs and uninstalls the Windows installer silently (/S) under Wine, in
# a fresh Wine prefix, and checks what each leaves: the programs and their
# DLLs, the Start-menu entry, the uninstall key with the version, the
# programs' console and window subsystems, rflink.exe --version; then
# nothing of it after the uninstaller.
#
#   check-installer.sh [BUILD_DIR]      (build-win by default)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-build-win}
setup=$(ls "$(cd "$build" && pwd)"/RFLinkSetup-setup-*.exe 2>/dev/null | head -1)
[ -n "$setup" ] || { echo "check-installer: no installer in $build (make windows)" >&2; exit 1; }
version=${setup##*/RFLinkSetup-setup-}
version=${version%.exe}
. "$here/wine-prefix.sh"

passed=0
failed=0
check() { # description, command...
    local what=$1
    shift
    if "$@" >/dev/null 2>&1; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: $what"
    fi
}
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\RFLinkSetup'
dir="$WINEPREFIX/drive_c/Program Files/RFLinkSetup"
link="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Настройка Зарит-540-03.lnk"
subsystem() { # file, "Windows GUI" or "Windows CUI"
    local headers
    headers=$(x86_64-w64-mingw32-objdump -p "$1")
    grep -q "^Subsystem.*($2)" <<<"$headers"
}

wine "$setup" /S
wineserver -w
for f in RFLinkSetup.exe rflink.exe rflinksetup-tone.dll uninstall.exe Qt6Core.dll Qt6Widgets.dll \
    libstdc++-6.dll qt.conf plugins/platforms/qwindows.dll translations/qtbase_ru.qm; do
    check "installed: $f" test -f "$dir/$f"
done
check "Start-menu entry" test -f "$link"
check "uninstall key: DisplayVersion $version" \
    sh -c "wine reg query '$key' /v DisplayVersion | grep -q 'REG_SZ.*$version'"
check "uninstall key: UninstallString" \
    sh -c "wine reg query '$key' /v UninstallString | grep -qi 'uninstall.exe'"
check "the wizard is a window program" subsystem "$dir/RFLinkSetup.exe" "Windows GUI"
check "rflink.exe is a console program" subsystem "$dir/rflink.exe" "Windows CUI"
out=$(wine "$dir/rflink.exe" --version 2>&1 | tr -d '\r')
check "rflink.exe --version prints \"rflink $version\" (got \"$out\")" test "$out" = "rflink $version"

wine "$dir/uninstall.exe" /S
wineserver -w
check "uninstalled: the program folder" test ! -e "$dir"
check "uninstalled: the Start-menu entry" test ! -e "$link"
check "uninstalled: the uninstall key" sh -c "! wine reg query '$key'"

echo "installer: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
