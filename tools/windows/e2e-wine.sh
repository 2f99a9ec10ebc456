#!/bin/bash
# The Windows programs end to end under Wine against the emulated base: the
# Linux emulator on a pseudo-terminal, that terminal mapped to COM7 through
# Wine's mount manager, then
#   - the wizard's whole road through its own windows (tst_winplatform_e2e):
#     identify, write the "Зарит" mode, search the network, poll, end;
#   - the settings it stored, read back with `wine reg query`;
#   - rflink.exe identify --json on the same base;
#   - RFLinkSetup.exe itself started on an X server and its window found.
#
#   e2e-wine.sh BUILD_WIN_DIR LINUX_BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
win=$(cd "${1:?usage: e2e-wine.sh BUILD_WIN_DIR LINUX_BUILD_DIR}" && pwd)
linux=$(cd "${2:?usage: e2e-wine.sh BUILD_WIN_DIR LINUX_BUILD_DIR}" && pwd)
. "$here/wine-prefix.sh"
work=$(mktemp -d)
emulator_pid=
end() {
    [ -n "$emulator_pid" ] && kill "$emulator_pid" 2>/dev/null || true
    rm -rf "$work"
    rflink_wine_end
}
trap end EXIT
fail() { echo "e2e-wine: $*" >&2; exit 1; }

# A pseudo-terminal behind a COM port cannot hold 7 data bits or parity:
# the base runs at 9600 8N1, and the wizard writes the 8-bit "Зарит" mode.
"$linux/rflink-emulator" --baud 9600 --data-bits 8 --parity none --stop-bits 1 \
    --subscribers 4 --search-ms 1500 >"$work/emulator.out" 2>"$work/emulator.err" &
emulator_pid=$!
for _ in $(seq 100); do
    pty=$(grep -o '/dev/pts/[0-9]*' "$work/emulator.out" | head -1 || true)
    [ -n "$pty" ] && break
    sleep 0.1
done
[ -n "$pty" ] || fail "the emulator printed no pseudo-terminal"
wine reg add 'HKLM\Software\Wine\Ports' /v COM7 /t REG_SZ /d "$pty" /f >/dev/null 2>&1
wineserver -k
wineserver -w || true

export WINEQT_QPA_PLATFORM=offscreen WINEQT_FORCE_STDERR_LOGGING=1
export WINEPATH
WINEPATH=$(sed -n 's/.*WINEPATH=\([^"]*\)".*/\1/p' "$win/tests/CTestTestfile.cmake" | head -1 |
    sed 's/\\\\;/;/g')
echo "e2e-wine: the wizard's road on COM7 ($pty)"
RFLINK_E2E_PORT=COM7 wine "$win/tests/tst_winplatform_e2e.exe" 2>&1 | tee "$work/e2e.log"
grep -q '^Totals: .* 0 failed, 0 skipped' "$work/e2e.log" || fail "the wizard's road failed"

echo "e2e-wine: the stored settings"
wine reg query 'HKCU\Software\Zarit\RFLinkSetup\ComPort' >"$work/reg.txt" 2>&1 || true
tr -d '\r' <"$work/reg.txt" >"$work/reg"
cat "$work/reg"
for expect in 'Port +REG_SZ +COM7' 'BaudRate +REG_SZ +19200' 'DataBits +REG_SZ +8' \
    'Parity +REG_SZ +None' 'StopBits +REG_SZ +1' 'Buffer.InputSize +REG_DWORD +0x400' \
    'Timeouts.ReadInterval +REG_DWORD +0xc8' 'FlowControl.ControlDTR +REG_SZ +Enable'; do
    grep -Eq "^ +$expect\$" "$work/reg" || fail "the registry lacks: $expect"
done

echo "e2e-wine: rflink.exe identify --json"
WINEQT_QPA_PLATFORM= wine "$win/cli/rflink.exe" identify --json --port COM7 \
    --line 19200,8,N,1 >"$work/identify.json" 2>"$work/identify.err" ||
    { cat "$work/identify.err"; fail "rflink.exe identify failed"; }
tr -d '\r' <"$work/identify.json"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert "Zarit" in json.dumps(d), d' \
    "$work/identify.json" || fail "rflink.exe identify gave no banner"

if command -v xvfb-run >/dev/null && command -v xwininfo >/dev/null; then
    echo "e2e-wine: RFLinkSetup.exe on an X server"
    # The Wine server started so far knows no display: a new one for this.
    wineserver -k || true
    wineserver -w || true
    WINEQT_QPA_PLATFORM= xvfb-run -a -s '-screen 0 1280x900x24' sh -c '
        wine "$1" & pid=$!
        for i in $(seq 150); do
            xwininfo -root -tree 2>/dev/null | grep -q "\"RFLinkSetup\|Мастер\|Настройка" && break
            sleep 0.2
        done
        xwininfo -root -tree | grep -i "rflink\|Мастер\|Настройка" | head -3
        found=$(xwininfo -root -tree | grep -ci "rflink\|Мастер\|Настройка" || true)
        kill $pid 2>/dev/null; wineserver -k
        [ "$found" -gt 0 ]' sh "$win/RFLinkSetup.exe" || fail "RFLinkSetup.exe showed no window"
fi
echo "e2e-wine: passed"
