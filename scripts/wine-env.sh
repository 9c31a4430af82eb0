# Sourced by the scripts: which Windows build the tests run, under which
# Wine, with the private prefix inside the build tree.
TAVI_ROOT=${TAVI_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}

# The product is 32-bit (build/win32) and its tests run under 32-bit Wine.
# Some virtual machines' kernels refuse to execute 32-bit processes ("Exec
# format error" from the 32-bit Wine loader); there the same sources are
# built for 64-bit Windows with the test programs (build/win64) and run
# under 64-bit Wine instead. TAVI_WINTREE=win32|win64 forces the choice.
tavi_can_run_32bit() { /usr/lib/wine/wine --version >/dev/null 2>&1; }
if [ -z "${TAVI_WINTREE:-}" ]; then
    if tavi_can_run_32bit; then TAVI_WINTREE=win32; else TAVI_WINTREE=win64; fi
fi
export TAVI_WINTREE
if [ "$TAVI_WINTREE" = win32 ]; then
    export WINEPREFIX=${WINEPREFIX:-$TAVI_ROOT/build/wine/prefix32}
    export WINEARCH=win32
    TAVI_WINE=/usr/lib/wine/wine
else
    export WINEPREFIX=${WINEPREFIX:-$TAVI_ROOT/build/wine/prefix}
    export WINEARCH=win64
    TAVI_WINE=/usr/lib/wine/wine64
fi
# One server serves both kinds of Wine process.
TAVI_WINESERVER=/usr/lib/wine/wineserver64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
# Settings files of the library's windows and the database folder stay inside the build tree.
export TAVI_SAV_DIR=$TAVI_ROOT/build/wine/sav

# Makes the prefix once and writes the registry values the library reads.
wine_prefix_init() {
    mkdir -p "$TAVI_SAV_DIR"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$(dirname "$WINEPREFIX")"
        "$TAVI_WINE" wineboot -i >/dev/null 2>&1 || true
        "$TAVI_WINESERVER" -w || true
    fi
    local sav; sav="Z:$(echo "$TAVI_SAV_DIR" | tr / '\\')\\"
    "$TAVI_WINE" reg add 'HKLM\Software\olvanta' /v RVX_SAV /t REG_SZ /d "$sav" /f >/dev/null 2>&1
    "$TAVI_WINE" reg add 'HKLM\Software\olvanta' /v RVX_DB /t REG_SZ /d "$sav" /f >/dev/null 2>&1
    "$TAVI_WINE" reg add 'HKLM\Software\olvanta' /v RVX_BMM /t REG_SZ /d "$sav" /f >/dev/null 2>&1
    "$TAVI_WINE" reg add 'HKLM\Software\olvanta' /v HXP_PATH /t REG_SZ /d "$sav" /f >/dev/null 2>&1
}

# A virtual screen for windows, on a display nobody else uses.
xvfb_start() {
    if [ -n "${TAVI_XVFB_PID:-}" ]; then return 0; fi
    local f; f=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$f" >/dev/null 2>&1 &
    TAVI_XVFB_PID=$!
    for _ in $(seq 100); do [ -s "$f" ] && break; sleep 0.05; done
    export DISPLAY=":$(cat "$f")"
    rm -f "$f"
}

xvfb_stop() {
    if [ -n "${TAVI_XVFB_PID:-}" ]; then kill "$TAVI_XVFB_PID" 2>/dev/null || true; unset TAVI_XVFB_PID; fi
}
