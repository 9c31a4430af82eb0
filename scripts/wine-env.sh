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
# TAVI_DLLOVERRIDES adds a test's own, e.g. "wpcap=n" for our stand-in capture library.
export WINEDLLOVERRIDES="mscoree,mshtml=${TAVI_DLLOVERRIDES:+;$TAVI_DLLOVERRIDES}"
# Settings files of the library's windows and the database folder stay inside the build tree.
export TAVI_SAV_DIR=$TAVI_ROOT/build/wine/sav

# One persistent server for the prefix, started before any Wine program of
# the run. A server that a program starts on its own ends a few seconds after
# the last program; a program that starts while it ends fails at once ("wine
# client error ... Connection reset by peer"), so under load any test could.
# `wineserver -p` cannot make a running server persistent, so a server of the
# prefix that is still running is ended first. The server and the system
# programs that the first Wine program starts (services, device manager,
# desktop) live as long as the server: they get null standard handles here,
# or they would hold the output pipe of whichever test started them and that
# test would never see its end of file. TAVI_WINESERVER_KEPT names the prefix
# whose server is kept, so that the scripts and test fixtures a kept run
# starts use it as it stands.
wineserver_keep() {
    if [ "${TAVI_WINESERVER_KEPT:-}" = "$WINEPREFIX" ]; then return 0; fi
    "$TAVI_WINESERVER" -k </dev/null >/dev/null 2>&1 || true
    "$TAVI_WINESERVER" -w </dev/null >/dev/null 2>&1 || true
    "$TAVI_WINESERVER" -p </dev/null >/dev/null 2>&1 || true
    "$TAVI_WINE" cmd /c exit </dev/null >/dev/null 2>&1 || true
    export TAVI_WINESERVER_KEPT=$WINEPREFIX
}

# Ends the kept server (with the system programs) at the end of a run.
wineserver_end() {
    "$TAVI_WINESERVER" -k </dev/null >/dev/null 2>&1 || true
    unset TAVI_WINESERVER_KEPT
}

# Makes the prefix once, keeps its server running (wineserver_keep) and
# writes the registry values the library reads.
wine_prefix_init() {
    mkdir -p "$TAVI_SAV_DIR"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$(dirname "$WINEPREFIX")"
        "$TAVI_WINE" wineboot -i </dev/null >/dev/null 2>&1 || true
        "$TAVI_WINESERVER" -w </dev/null >/dev/null 2>&1 || true
    fi
    wineserver_keep
    local sav; sav="Z:$(echo "$TAVI_SAV_DIR" | tr / '\\')\\"
    local name
    for name in RVX_SAV RVX_DB RVX_BMM HXP_PATH; do
        "$TAVI_WINE" reg add 'HKLM\Software\olvanta' /v "$name" /t REG_SZ /d "$sav" /f </dev/null >/dev/null 2>&1
    done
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
