# Sourced by the scripts that run Windows programs under Wine: a Wine prefix
# of their own, made fresh in a temporary folder, and ended (its server
# stopped, the folder removed) when the script exits. No Wine debugging
# output, and no offer to install Mono or Gecko.
export WINEPREFIX
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/rflink-wine.XXXXXX")
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rflink_wine_end() {
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
}
trap rflink_wine_end EXIT
wine wineboot --init >/dev/null 2>&1
wineserver -w
