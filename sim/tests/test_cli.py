"""The command line as the demo and the end-to-end tests start it."""

import json
import os
import signal
import subprocess
import sys
import tty

from sim.tests.helpers import FIXTURE, ROOT, h, read_frames


def test_command_line_answers_a_read_on_its_pty_link_and_stops_cleanly(tmp_path):
    link = tmp_path / "dosdevices" / "com5"
    link.parent.mkdir()
    os.symlink("/dev/ttyS4", link)          # a link that was there before
    init = tmp_path / "init.json"
    init.write_text(json.dumps({"0": {"count": 0x12345678}}))
    proc = subprocess.Popen(
        [sys.executable, "-m", "sim", "--config", FIXTURE, "--pty-link", str(link),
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


def test_command_line_refuses_a_missing_folder(tmp_path):
    proc = subprocess.run([sys.executable, "-m", "sim", "--config", str(tmp_path), "--pty"],
                          cwd=ROOT, capture_output=True, text=True, timeout=10)
    assert proc.returncode == 2
    assert "system.rvx" in proc.stderr
