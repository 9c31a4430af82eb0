"""The CAN link end to end: canlib32.dll (our stand-in) joins the virtual CAN
bus that the slave simulator runs. Faults injected on the bus give their
statistics or errors and the link recovers; a second process is asked before
it takes the channel; tavi.dll works without any canlib32.dll."""
import os
import re
import shutil
import subprocess

import pytest

from winhost import BIN, DEMO_CONFIG, WINE_RUN, Host, Simulator, wait_until, wine_path

PROBE = BIN / "linkprobe.exe"
COM = 28   # a port number no other test uses


@pytest.fixture
def bus(tmp_path):
    """The simulator of the demo network on a virtual CAN bus."""
    (tmp_path / "sim").mkdir()
    with Simulator(DEMO_CONFIG, "can", tmp_path / "sim") as s:
        yield s


def boxes(path):
    return path.read_text(errors="replace") if path.exists() else ""


class Probe:
    """linkprobe on the CAN bus; at each "pause" step `on_pause` runs with the
    pause's number (from 0), then the probe goes on."""

    def __init__(self, bus, tmp_path, *steps, on_pause=lambda n: None):
        env = dict(os.environ, TAVI_CANBUS_PORT=str(bus.canbus))
        self.box_log = tmp_path / "probe-boxes.log"
        env["TAVI_MSGBOX_LOG"] = wine_path(self.box_log)
        proc = subprocess.Popen([str(WINE_RUN), str(PROBE), "can", *map(str, steps)], env=env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lines = []
        try:
            pauses = 0
            for line in proc.stdout:
                line = line.rstrip("\n")
                if line == "pause":
                    on_pause(pauses)
                    pauses += 1
                    proc.stdin.write("\n")
                    proc.stdin.flush()
                else:
                    self.lines.append(line)
            assert proc.wait(60) == 0, self.lines
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()

    def stats(self, index):
        """The index-th "stats" line as {code: count, "tx": n, "rx": n}."""
        line = [x for x in self.lines if x.startswith("stats")][index]
        out = {int(c): int(n) for c, n in re.findall(r" (\d+):(\d+)", line)}
        out.update({k: int(v) for k, v in re.findall(r" (tx|rx) (\d+)", line)})
        return out


def read_ok(line):
    return bool(re.fullmatch(r"read 0 0x9000 returned 0 word 0 result 0 value 0x00001234", line))


def test_bus_faults_are_counted_and_the_link_recovers(bus, tmp_path):
    bus.client.set_mem(0, 0x9000, 0x1234, width=4)
    sim = bus.client

    def inject(n):
        if n == 0:
            assert sim.call("can_fault", what="error_frame")["nodes"] == 1
            sim.call("can_fault", what="overrun", kind="hw")
            sim.call("can_fault", what="counters", tx=5, rx=7)
        elif n == 1:
            sim.call("can_fault", what="overrun", kind="sw")
        elif n == 2:
            sim.call("can_fault", what="read_error")

    read = ["read", 0, 0x9000]
    p = Probe(bus, tmp_path, "open", *read, "pause", *read, *read, "stats",
              "pause", *read, *read, "stats",
              "pause", *read, *read, *read, "stats",
              "resetcounters", *read, *read, "stats", "close", on_pause=inject)
    reads = [x for x in p.lines if x.startswith("read")]
    assert p.lines[0] == "open 0 1"
    # An error frame (not kept), a hardware overrun on an answer that is
    # still used, new error counters.
    assert all(read_ok(x) for x in reads[:3]), reads
    assert p.stats(0) == {1: 0, 10: 1, 11: 0, 12: 1, 13: 1, 14: 1, "tx": 5, "rx": 7}
    # A software overrun.
    assert all(read_ok(x) for x in reads[3:5]), reads
    assert p.stats(1)[1] == 1 and p.stats(1)[10] == 1
    # A read error: counted, the link recovers, the last read is answered.
    assert p.stats(2)[11] == 1
    assert read_ok(reads[-3]), reads
    # The statistics reset clears the adapter's counters (a change: counted).
    assert read_ok(reads[-1]), reads
    assert p.stats(3) == {1: 1, 10: 1, 11: 1, 12: 1, 13: 2, 14: 2, "tx": 0, "rx": 0}


@pytest.mark.parametrize("what,caption,text", [
    ("refuse_open", "canOpenChannel: ", "the bus refused the channel"),
    ("refuse_bus_on", "canBusOn: ", "the bus refused bus-on"),
])
def test_refused_open_is_shown_and_the_next_open_succeeds(bus, tmp_path, what, caption, text):
    bus.client.set_mem(0, 0x9000, 0x1234, width=4)
    bus.client.call("can_fault", what=what)
    nodes = []
    p = Probe(bus, tmp_path, "open", "pause", "open", "read", 0, 0x9000, "close",
              on_pause=lambda n: nodes.append(bus.client.call("can")["nodes"]))
    assert p.lines[0] == "open 0 0"
    assert nodes == [[]]   # a channel refused bus-on was closed again
    assert p.lines[1] == "open 0 1"
    assert read_ok(p.lines[2]), p.lines
    log = boxes(p.box_log)
    assert f"{caption}\t{text}\t" in log, log


def test_a_node_on_another_bit_rate_hears_nothing(bus, tmp_path):
    sim = bus.client
    for slave in (0, 1):
        sim.set_mem(slave, 0x9000, 0x1234, width=4)
    # 500K is bit-rate index 6, constant -2. (Slave 0's time-out is stored
    # for it: the last read asks slave 1.)
    p = Probe(bus, tmp_path, "timeout", 300, "open", "read", 0, 0x9000, "pause", "read", 0, 0x9000,
              "bitrate", 6, "read", 1, 0x9000, "close",
              on_pause=lambda n: sim.call("can", bitrate=-2))
    reads = [x for x in p.lines if x.startswith("read")]
    assert read_ok(reads[0]) and read_ok(reads[2].replace("read 1", "read 0")), reads
    assert re.fullmatch(r"read 0 0x9000 returned 0 word 4 result -1 value 0x00000000", reads[1]), reads
    assert "bitrate 6" in p.lines


def can_host(tmp, bus, name="h", **kw):
    folder = tmp / name
    folder.mkdir()
    return Host("accesshost", DEMO_CONFIG, "can", folder, canbus=bus.canbus, **kw)


def test_second_process_is_asked_before_it_takes_the_channel(bus, tmp_path):
    sim = bus.client
    sim.set(0, "count", 31)
    with can_host(tmp_path, bus, "first") as first:
        first.open_port()
        assert first("get count 0") == "0 31"
        # The box's default answer is No: the medium stays closed.
        with can_host(tmp_path, bus, "no") as second:
            assert second("setcom 200 20 2") == "0"
            assert second("open") == "0"
            log = boxes(second.box_log)
            assert "CAN is bussy\tCAN channel already cupture by other proccess\\nContinue?\t0x00040134" in log, log
            assert second("get count 0").split()[0] == "153"
        # Yes: it opens.
        with can_host(tmp_path, bus, "yes", env={"TAVI_MSGBOX_ANSWER": "CAN is bussy=6"}) as third:
            third.open_port()
            assert "CAN is bussy" in boxes(third.box_log)
            assert third("get count 0") == "0 31"
    # Once those processes closed CAN, nobody is asked.
    with can_host(tmp_path, bus, "later") as later:
        later.open_port()
        assert later("get count 0") == "0 31"
        assert "CAN is bussy" not in boxes(later.box_log)


def test_new_bit_rate_from_the_settings_is_applied_on_the_open_channel(bus, tmp_path):
    sim = bus.client
    sim.set(0, "count", 12)
    with can_host(tmp_path, bus) as host:
        host.open_port()
        assert host("get count 0") == "0 12"
        sim.call("can", bitrate=-2)
        assert host("get count 0").split()[0] != "0"
        assert host("setcom 200 20 2 6") == "0"   # 500K
        assert wait_until(lambda: host("get count 0") == "0 12")
        node = sim.call("can")["nodes"]
        assert [n["bitrate"] for n in node] == [-2]


def test_library_works_without_canlib32(tmp_path):
    # tavi.dll and the host in a folder of their own, with no canlib32.dll
    # anywhere the library looks.
    alone = tmp_path / "alone"
    alone.mkdir()
    for name in ("tavi.dll", "accesshost.exe"):
        shutil.copy(BIN / name, alone / name)
    exe = alone / "accesshost.exe"
    with Simulator(DEMO_CONFIG, COM, tmp_path) as s:
        s.client.set(0, "count", 5)
        folder = tmp_path / "serial"
        folder.mkdir()
        with Host("accesshost", DEMO_CONFIG, COM, folder, exe=exe) as h:
            h.open_port()
            assert h("get count 0") == "0 5"
    folder = tmp_path / "can"
    folder.mkdir()
    with Host("accesshost", DEMO_CONFIG, "can", folder, exe=exe, canbus=1) as h:
        # The settings call and openPort give the system's error
        # (ERROR_MOD_NOT_FOUND), as for a COM port that cannot be opened.
        assert h("setcom 200 20 2") == "126"
        assert h("open") == "126"
        assert h("get count 0").split()[0] == "153"
