"""The command line as the demo and the end-to-end tests start it."""

import json
import os
import signal
import subprocess
import sys
import tty

import pytest

from sim.tests.helpers import FIXTURE, ROOT, h, read_frames


# The simulator's own fixture and the demo network that the library's tests use;
# both have a 32-bit variable "count" at address 0x100 on slave 0.
@pytest.mark.parametrize("config", [FIXTURE, os.path.join(ROOT, "examples", "config")])
def test_command_line_answers_a_read_on_its_pty_link_and_stops_cleanly(tmp_path, config):
    link = tmp_path / "dosdevices" / "com5"
    link.parent.mkdir()
    os.symlink("/dev/ttyS4", link)          # a link that was there before
    init = tmp_path / "init.json"
    init.write_text(json.dumps({"0": {"count": 0x12345678}}))
    proc = subprocess.Popen(
        [sys.executable, "-m", "sim", "--config", config, "--pty-link", str(link),
         "--init", str(init), "--control", str(tmp_path / "c.sock")],
        cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        line = proc.stdout.readline()
        assert line.startswith("SIM READY "), line + proc.stderr.read()
        ready = json.loads(line[len("SIM READY "):])
        assert ready["control"] == "unix:%s" % (tmp_path / "c.sock")
        assert os.path.realpath(link) == ready["pty"]
        fd = os.open(link, os.O_RDWR | os.O_NOCTTY)
        try:
            tty.setraw(fd)
            os.write(fd, h("AA 07 00 00 00 01 00 B2"))
            assert read_frames(fd, 1) == [h("AA 07 00 34 12 78 56 C5")]
        finally:
            os.close(fd)
        proc.send_signal(signal.SIGTERM)
        assert proc.wait(timeout=5) == 0
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert os.readlink(link) == "/dev/ttyS4"
    assert not os.path.exists(tmp_path / "c.sock")


@pytest.mark.parametrize("folder,init,reason", [
    ("empty", None, "system.rvx"),
    ("fixture", {"7": {}}, "slave 7"),
    ("fixture", {"0": {"nosuch": 1}}, "nosuch"),
])
def test_command_line_refuses_bad_input_with_a_reason(tmp_path, folder, init, reason):
    args = [sys.executable, "-m", "sim", "--pty",
            "--config", FIXTURE if folder == "fixture" else str(tmp_path)]
    if init is not None:
        (tmp_path / "init.json").write_text(json.dumps(init))
        args += ["--init", str(tmp_path / "init.json")]
    proc = subprocess.run(args, cwd=ROOT, capture_output=True, text=True, timeout=10)
    assert proc.returncode == 2
    assert reason in proc.stderr
    assert proc.stdout == ""
