"""fftrun of tavi.dll against numpy: magnitudes |X| and phases atan2(Im, Re)
of X = fft(x) * 2/n over a table of lengths, with the progress window hidden
and shown, with and without the library's GUI thread; the host's samples are
never changed; counts below 1 are refused."""
import struct
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT))
from scripts import wine_env  # noqa: E402

HOST = wine_env.BIN / "ffthost.exe"
WINE_RUN = ROOT / "scripts/wine-run"

# The lengths of the transform's own numpy comparison: 1, 2, primes (small,
# past the largest own radix, large), powers of two, mixed radices, even
# lengths with a large prime factor.
LENGTHS = [1, 2, 3, 7, 61, 67, 97, 10007, 8, 1024, 65536, 12, 100, 2310,
           255255, 2 * 10007, 4 * 59, 3 * 3 * 5 * 5 * 41]


def cases():
    rng = np.random.default_rng(20261218)
    out = [(f"normal-{n}", rng.standard_normal(n)) for n in LENGTHS]
    t = np.arange(1000)
    out += [
        ("constant", np.full(1000, -2.5)),
        ("sine-on-bin", np.sin(2 * np.pi * 37 * t / 1000)),
        ("offset-and-tiny", 1e6 + 1e-3 * rng.standard_normal(997)),
    ]
    return out


def run(show, *extra, data):
    if not HOST.exists():
        pytest.fail(f"{HOST} is not built (scripts/build.sh)")
    stdin = b"".join(struct.pack("<i", len(x)) + np.asarray(x, "<f8").tobytes() for _, x in data)
    proc = subprocess.run([str(WINE_RUN), str(HOST), str(show), *extra], input=stdin,
                          capture_output=True, timeout=300)
    assert proc.returncode == 0, proc.stderr.decode(errors="replace")
    out, pos, results = proc.stdout, 0, []
    for name, x in data:
        rc, unchanged = struct.unpack_from("<ii", out, pos)
        pos += 8
        mag = phase = None
        if rc == 0:
            mag = np.frombuffer(out, "<f8", len(x), pos)
            phase = np.frombuffer(out, "<f8", len(x), pos + 8 * len(x))
            pos += 16 * len(x)
        results.append((name, x, rc, unchanged, mag, phase))
    assert pos == len(out)
    return results


def check(results):
    failures = []
    for name, x, rc, unchanged, mag, phase in results:
        assert rc == 0, f"{name}: result {rc}"
        assert unchanged == 1, f"{name}: the host's samples were changed"
        ref = np.fft.fft(x) * (2.0 / len(x))
        peak = np.max(np.abs(ref))
        mag_err = np.max(np.abs(mag - np.abs(ref))) / peak
        # Phases are compared where the bin is not lost in rounding, as angles.
        big = np.abs(ref) > 1e-9 * peak
        diff = np.angle(np.exp(1j * (phase[big] - np.angle(ref[big]))))
        # A bin of relative size r carries a phase error of about err / r.
        phase_err = np.max(np.abs(diff) * np.abs(ref[big]) / peak) if big.any() else 0.0
        if not (mag_err <= 1e-9 and phase_err <= 1e-9):
            failures.append(f"{name}: magnitude {mag_err:.3g}, phase {phase_err:.3g}")
        assert np.all(np.abs(phase) <= np.pi), name
    assert not failures, failures


@pytest.mark.parametrize("show", [0, 1], ids=["hidden", "shown"])
def test_fftrun_matches_numpy(show):
    check(run(show, data=cases()))


def test_fftrun_on_the_gui_thread():
    # With the library's GUI thread the run takes place there; fftrun still
    # returns the transform's own result.
    check(run(1, "mfc", data=cases()[::4]))


def test_fftrun_refuses_counts_below_one():
    results = run(0, data=[("empty", np.zeros(0)), ("negative", np.zeros(0))])
    assert [r[2] for r in results] == [-11, -11]
    # The count is what the host says: a negative one with no samples behind it.
    stdin = struct.pack("<i", -5)
    proc = subprocess.run([str(WINE_RUN), str(HOST), "0"], input=stdin, capture_output=True, timeout=120)
    assert proc.returncode == 0
    assert struct.unpack("<ii", proc.stdout) == (-11, 1)
