"""The transform against numpy: X = fft(x) * 2/n for a table of lengths and
inputs, through the native build and the Windows build under Wine."""
import struct
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT))
from scripts import wine_env  # noqa: E402

NATIVE = ROOT / "build/native/bin/fft_cli"
WINDOWS = wine_env.BIN / "fft_cli.exe"

# 1, 2, primes (small, past the largest own radix, large), powers of two,
# mixed radices, even lengths with a large prime factor.
LENGTHS = [1, 2, 3, 7, 61, 67, 97, 10007, 8, 1024, 65536, 12, 100, 2310,
           255255, 2 * 10007, 4 * 59, 3 * 3 * 5 * 5 * 41]


def cases():
    rng = np.random.default_rng(20261217)
    out = []
    for n in LENGTHS:
        out.append((f"normal-{n}", rng.standard_normal(n)))
    t = np.arange(1000)
    out += [
        ("constant", np.full(1000, -2.5)),
        ("impulse", np.eye(1, 999, 5)[0]),
        ("alternating", (-1.0) ** t),
        ("sine-on-bin", np.sin(2 * np.pi * 37 * t / 1000)),
        ("offset-and-tiny", 1e6 + 1e-3 * rng.standard_normal(997)),
        ("wide-range", rng.standard_normal(4096) * 10.0 ** rng.integers(-200, 200, 4096)),
    ]
    return out


def run(command):
    data = cases()
    stdin = b"".join(struct.pack("<q", len(x)) + x.astype("<f8").tobytes() for _, x in data)
    proc = subprocess.run(command, input=stdin, capture_output=True, timeout=120)
    assert proc.returncode == 0, proc.stderr.decode(errors="replace")
    out, pos, results = proc.stdout, 0, []
    for name, x in data:
        (rc,) = struct.unpack_from("<i", out, pos)
        pos += 4
        assert rc == 0, f"{name}: result {rc}"
        bins = np.frombuffer(out, dtype="<c16", count=len(x), offset=pos)
        pos += 16 * len(x)
        results.append((name, x, bins))
    assert pos == len(out)
    return results


def check(results):
    failures = []
    for name, x, bins in results:
        ref = np.fft.fft(x) * (2.0 / len(x))
        scale = np.max(np.abs(ref))
        err = np.max(np.abs(bins - ref)) / scale if scale else np.max(np.abs(bins))
        if not err <= 1e-9:
            failures.append(f"{name}: relative error {err:.3g}")
        # A real input gives X[n-k] = conj X[k], X[0] real.
        assert bins[0].imag == 0, name
        assert np.array_equal(bins[1:], np.conj(bins[1:][::-1])), name
    assert not failures, failures


def test_native_build_matches_numpy():
    assert NATIVE.exists(), f"build the native tree first ({NATIVE})"
    check(run([str(NATIVE)]))


def test_windows_build_matches_numpy():
    if not WINDOWS.exists():
        pytest.skip("no 64-bit Windows build")
    check(run([str(ROOT / "scripts/wine-run"), str(WINDOWS)]))
