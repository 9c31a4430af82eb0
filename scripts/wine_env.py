"""What scripts/wine-env.sh chooses, for Python: the Windows build tree the
tests run (build/win32 under 32-bit Wine, or build/win64 under 64-bit Wine
where this machine cannot execute 32-bit processes), its bin folder, the
Wine loader and server and the prefix. Read once from the shell script, so
that both languages always agree."""
import os
import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


def _read():
    out = subprocess.run(
        ["bash", "-c", 'source "$1/scripts/wine-env.sh" && '
         'printf "%s\\n" "$TAVI_WINTREE" "$WINEPREFIX" "$TAVI_WINE" "$TAVI_WINESERVER" "$WINEARCH"',
         "wine-env", str(ROOT)],
        check=True, capture_output=True, text=True, timeout=60).stdout.splitlines()
    return out


WINTREE, PREFIX, WINE, WINESERVER, WINEARCH = _read()
PREFIX = Path(PREFIX)
BIN = ROOT / "build" / WINTREE / "bin"
