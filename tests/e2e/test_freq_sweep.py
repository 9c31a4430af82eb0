"""Frequency sweeps end to end: a host of tavi.dll runs the analyzer's
exports against simulated slaves that hold a discrete second-order low-pass
between `plant_in` and `plant_out` (sim/sweep.py), with the plant's
coefficients made here by scipy. The ".fgr" files the runs write are compared
point by point with the plant's exact response, on a slave with 32-bit sums
(0) and one with 64-bit sums (3); a stop takes the sine out of the slave's
loop; the analyzer window is driven by its buttons."""
import struct

import numpy as np
import pytest
from scipy import signal

from winhost import ROOT, Host, Simulator, wait_until, wine_path

COM = 67   # a port number no other test uses
CONFIG = ROOT / "tests/e2e/fixtures/sweep"
ARTIFACTS = ROOT / "build/artifacts"
FS = 20000.0   # the slaves' sampling frequency (the database's default)
# Frequencies of whole periods at FS (exact as floats).
POINTS = [10, 20, 25, 40, 50, 80, 100, 125, 200, 250, 400, 500, 625, 1000]
# With whole periods and 1000 idle samples (the transient has fallen below
# 1e-8) the measurement equals the plant's response up to the float parts of
# the sums: gain within a relative 1e-6, phase within 1e-6 rad.
GAIN_RTOL, PHASE_TOL = 1e-6, 1e-6
EXPERIMENT = "100 plant_in plant_in plant_out {slave} 3 0.05 0.01"


def plant(fn=200.0, zeta=0.3):
    wn = 2 * np.pi * fn
    return signal.bilinear([wn * wn], [1.0, 2 * zeta * wn, wn * wn], fs=FS)


def response(b, a, freqs):
    _, h = signal.freqz(b, a, worN=2 * np.pi * np.asarray(freqs, dtype=float) / FS)
    return h


def read_fgr(path):
    """Points (frequency, gain, phase, m) and the plot's name of a ".fgr" file."""
    data = path.read_bytes()
    assert data[:16] == b"abc$1)4Ef^^t67R\0"
    (count,) = struct.unpack_from("<I", data, 16)
    points = [struct.unpack_from("<6d4i", data, 20 + 64 * k) for k in range(count)]
    text = 20 + 64 * count + 64 + 4
    name = data[text:text + 40].split(b"\0")[0].decode()
    return [(p[0], p[1], p[3], p[5]) for p in points], name


def check_against_plant(points, b, a, gain_rtol, phase_tol):
    freqs = [p[0] for p in points]
    h = response(b, a, freqs)
    gain = np.array([p[1] for p in points])
    phase = np.array([p[2] for p in points])
    np.testing.assert_allclose(gain, np.abs(h), rtol=gain_rtol)
    wrapped = (phase - np.angle(h) + np.pi) % (2 * np.pi) - np.pi
    assert np.max(np.abs(wrapped)) < phase_tol, wrapped
    # The phases of neighbours are kept within pi of each other.
    assert np.max(np.abs(np.diff(phase))) < np.pi


def status(host, command="status"):
    r, f, percent, error, text = host(command, timeout=150).split("|", 4)
    return int(r), float(f), float(percent), int(error), text


@pytest.fixture
def rig(tmp_path):
    with Simulator(CONFIG, COM, tmp_path) as sim:
        b, a = plant()
        for slave in (0, 3):
            sim.client.call("sweep", slave=slave, plant=[b[0], b[1], b[2], a[1], a[2]], fs=FS)
        with Host("sweephost", CONFIG, COM, tmp_path, wine_path(tmp_path)) as host:
            host.open_port("300 20 3")
            host.sim, host.b, host.a, host.tmp = sim, b, a, tmp_path
            yield host


def point_file(tmp_path, freqs=POINTS):
    path = tmp_path / "points.txt"
    path.write_text("/ whole periods at 20 kHz\n" + "".join("%g\n" % f for f in freqs))
    return path


@pytest.mark.parametrize("slave,m_positive", [(0, True), (3, False)])
def test_point_list_matches_the_plant(rig, slave, m_positive):
    out = rig.tmp / ("bode%d.v1.txt" % slave)
    command = "startp %s %s %s plant sweep" % (wine_path(point_file(rig.tmp)), EXPERIMENT.format(slave=slave),
                                                wine_path(out))
    assert rig(command) == "0"
    assert status(rig)[0] in (1, 2)   # pending, then running
    r, f, _, error, text = status(rig, "wait")
    assert (r, error, text) == (0, 0, "Save to: %s + .fgr successfuly" % wine_path(out))
    assert f == POINTS[-1]
    assert rig.sim.client.call("sweep", slave=slave)["frequencies"] == POINTS
    points, name = read_fgr(out.with_name(out.name + ".fgr"))
    assert name == "bode%d" % slave
    assert [p[0] for p in points] == POINTS
    check_against_plant(points, rig.b, rig.a, GAIN_RTOL, PHASE_TOL)
    assert all((p[3] > 0) if m_positive else (p[3] == -1) for p in points)
    lines = out.read_text().splitlines()
    assert any("plant sweep" in line for line in lines)   # the comment heads the text export


def test_log_sweep_and_a_second_start_while_pending(rig):
    out = rig.tmp / "log.txt"
    fmin = 10.0123456   # more digits than a "%g" text keeps
    assert rig("start %.9g 1000 0.5 %s %s" % (fmin, EXPERIMENT.format(slave=0), wine_path(out))) == "0"
    # A second start before the first one began is refused and changes nothing.
    assert rig("start 1 10 1 %s %s" % (EXPERIMENT.format(slave=0), wine_path(rig.tmp / "other.txt"))) == "-1"
    assert status(rig)[4] == "Already in proccess"
    r, _, percent, error, _ = status(rig, "wait")
    assert (r, error) == (0, 0)
    assert percent == pytest.approx(100)
    expected = [fmin * 10 ** (0.5 * k) for k in range(4)] + [1000]
    freqs = rig.sim.client.call("sweep", slave=0)["frequencies"]
    np.testing.assert_allclose(freqs, expected, rtol=1e-7)   # as floats on the wire, not as "%g" texts
    assert not (rig.tmp / "other.txt").exists()
    points, _ = read_fgr(rig.tmp / "log.txt.fgr")
    # Periods that are not whole samples: within 2 % and 0.02 rad.
    check_against_plant(points, rig.b, rig.a, 0.02, 0.02)


def test_stop_ends_the_injection_and_saves_nothing(rig):
    rig.sim.client.call("sweep", slave=0, polls=10 ** 9)   # the slave never finishes by itself
    out = rig.tmp / "stopped.txt"
    assert rig("startp %s %s %s" % (wine_path(point_file(rig.tmp)), EXPERIMENT.format(slave=0), wine_path(out))) == "0"
    wait_until(lambda: rig.sim.client.call("sweep", slave=0)["injecting"])
    assert rig("stop") == "0"
    wait_until(lambda: not rig.sim.client.call("sweep", slave=0)["injecting"])
    assert rig.sim.client.call("sweep", slave=0)["stops"] == 1
    r, *_ = status(rig, "wait")
    assert r == 0
    assert not out.exists() and not out.with_name("stopped.txt.fgr").exists()


def test_deleting_the_controller_closes_a_running_analyzer(rig):
    rig.sim.client.call("sweep", slave=0, polls=10 ** 9)
    out = rig.tmp / "deleted.txt"
    assert rig("startp %s %s %s" % (wine_path(point_file(rig.tmp)), EXPERIMENT.format(slave=0), wine_path(out))) == "0"
    wait_until(lambda: rig.sim.client.call("sweep", slave=0)["injecting"])
    rig.close()   # deleteRVX
    assert rig.proc.returncode == 0
    assert not rig.sim.client.call("sweep", slave=0)["injecting"]
    assert (rig.tmp / "wizfranalwin.sav").stat().st_size >= 44 + 24 + 12 * 120
    assert not out.exists()
    assert not rig.box_log.exists() or rig.box_log.read_text() == ""


def test_failures_reach_the_status(rig):
    out = rig.tmp / "bad.txt"
    assert rig("startp %s 100 plant_in plant_in nothere 0 3 0.05 0.01 %s" % (wine_path(point_file(rig.tmp)),
                                                                         wine_path(out))) == "0"
    assert status(rig, "wait")[3:] == (201, "Variable 'nothere' not found")
    rig.sim.client.call("sweep", slave=0, numeric_error=True)
    assert rig("startp %s %s %s" % (wine_path(point_file(rig.tmp)), EXPERIMENT.format(slave=0), wine_path(out))) == "0"
    assert status(rig, "wait")[3:] == (-1, "!!! Detect numeric error")
    assert not out.exists()
    empty = rig.tmp / "empty.txt"
    empty.write_text("/ no frequency\n")
    assert rig("startp %s %s %s" % (wine_path(empty), EXPERIMENT.format(slave=0), wine_path(out))) == "-1"


def test_window_buttons(rig):
    assert rig("anal 1") == "1"
    shown = rig("window").split(" ", 1)
    assert shown[0] == "1"
    assert " Start " in shown[1] + " " and " Stop" not in shown[1]
    # The experiment comes from a host run; the window's Start then sweeps
    # logarithmically over the same range in steps of 0.1 decades.
    out = rig.tmp / "first.txt"
    assert rig("startp %s %s %s" % (wine_path(point_file(rig.tmp)), EXPERIMENT.format(slave=0), wine_path(out))) == "0"
    assert status(rig, "wait")[3] == 0
    before = rig.sim.client.call("sweep", slave=0)["measurements"]
    assert rig("click Start") == "0"
    r, _, _, error, text = status(rig, "wait")
    assert (r, error, text) == (0, 0, "Frequency analyzing ended successfuly")
    freqs = rig.sim.client.call("sweep", slave=0)["frequencies"][before:]
    assert len(freqs) == 21 and freqs[0] == 10 and freqs[-1] == 1000
    # Single measures the frequency the "Fr." field shows (the last one).
    assert rig("click Single") == "0"
    assert status(rig, "wait")[0] == 0
    assert rig.sim.client.call("sweep", slave=0)["frequencies"][-1] == 1000

    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    shot = ARTIFACTS / "freqanal.bmp"
    assert rig("shot " + wine_path(shot)) == "0"
    assert shot.stat().st_size > 0

    # Stop from the window ends the injection.
    rig.sim.client.call("sweep", slave=0, polls=10 ** 9)
    assert rig("click Start") == "0"
    wait_until(lambda: rig.sim.client.call("sweep", slave=0)["injecting"])
    assert " Stop" in rig("window")
    assert rig("click Stop") == "0"
    wait_until(lambda: not rig.sim.client.call("sweep", slave=0)["injecting"])

    # Closing during a host run only hides the window; the run still saves.
    rig.sim.client.call("sweep", slave=0, polls=5)
    out = rig.tmp / "closed.txt"
    assert rig("startp %s %s %s" % (wine_path(point_file(rig.tmp)), EXPERIMENT.format(slave=0), wine_path(out))) == "0"
    assert rig("closewin") == "0"
    assert rig("window").startswith("0")
    assert status(rig, "wait")[3] == 0
    assert out.exists() and out.with_name("closed.txt.fgr").exists()
    wait_until(lambda: rig("closewin") == "0" and rig("window") == "-")
    assert status(rig)[0] == -1
    assert (rig.tmp / "wizfranalwin.sav").exists()
