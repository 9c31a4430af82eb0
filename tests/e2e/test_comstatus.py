"""The status, statistics and setup windows of a controller that talks to the
slave simulator over a Wine COM port: the counters the status window shows
against the simulator's frame log, the statistics window's rates while a
host thread reads, the window opened by the export from the GUI thread, and
a setting edited in the setup window, applied and used on the wire and in
"comtavi.sav"."""
import os
import struct
from contextlib import contextmanager
from pathlib import Path

from winhost import DEMO_CONFIG, ROOT, Host, Simulator, read_bmp, wine_path

SAV_DIR = Path(os.environ.get("TAVI_SAV_DIR", ROOT / "build/wine/sav"))
ARTIFACTS = ROOT / "build/artifacts"
COM_A, COM_B = 57, 58   # port numbers no other test uses
PROBE_ADDR, CSUM_ADDR = 0x28000, 0x28002

# Label rows of the status window and their colours.
ROW_CSUM, ROW_NOANS = 9, 10


def reddish(rgb):
    """Red ink, also where the font's edges blend it with the background."""
    r, g, b = rgb
    return r > 180 and g < 140 and b < 140 and r - g > 80


@contextmanager
def line_open(tmp_path):
    """The simulator on COM_A and a host whose line is open to it."""
    with Simulator(DEMO_CONFIG, COM_A, tmp_path) as sim, \
            Host("statushost", DEMO_CONFIG, COM_A, tmp_path) as host:
        assert host(f"setcom {COM_A} 500 6") == "0"
        assert host("open") == "0"
        yield sim, host


def faulted(sim, action):
    return sum(1 for e in sim.log() if action in e.get("faults", ()))


def read_requests(sim, address):
    """The reads of an address the slaves received (message code 0)."""
    out = 0
    for e, b in sim.frames(direction="rx"):
        if e.get("kind") == "request" and len(b) > 6 and b[3] == 0 and \
                (b[4] << 16 | b[5] << 8 | b[6]) == address:
            out += 1
    return out


def test_status_counters_match_the_frame_log_and_the_picture_shows_them(tmp_path):
    with line_open(tmp_path) as (sim, host):
        assert host("show") == "0", "without a GUI thread the window's own result"
        assert host("shown") == "1"
        # Each spoilt answer is asked for again, and the read succeeds.
        for _ in range(3):
            sim.client.fault("no_answer", slave=0, code=0, address=PROBE_ADDR, times=1)
            assert host(f"reads 2 0 {PROBE_ADDR:#x}") == "2 0"
        for _ in range(2):
            sim.client.fault("bad_checksum", slave=0, code=0, address=CSUM_ADDR, times=1)
            assert host(f"reads 2 0 {CSUM_ADDR:#x}") == "2 0"
        no_answers = faulted(sim.client, "no_answer")
        bad_sums = faulted(sim.client, "bad_checksum")
        assert (no_answers, bad_sums) == (3, 2)
        assert read_requests(sim.client, PROBE_ADDR) == 6 + no_answers
        assert read_requests(sim.client, CSUM_ADDR) == 4 + bad_sums
        assert host(f"waitvalue {ROW_NOANS} {no_answers}") == str(no_answers)
        assert host(f"waitvalue {ROW_CSUM} {bad_sums}") == str(bad_sums)

        shot = ARTIFACTS / "comstatus_live.bmp"
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        assert host(f"shot {wine_path(shot)}") == "0"
        width, height, pixel = read_bmp(shot)
        assert (width, height) == (330, 554)
        for row, what in ((7, "Csum err"), (8, "No ans")):
            y0 = 153 + 12 * row
            ink = sum(1 for y in range(y0, y0 + 12) for x in range(112, 200) if reddish(pixel(x, y)))
            assert ink > 8, f"the live {what} count in red"
        y0 = 153 + 12 * 9   # "Netsync:": 0 in dark blue
        assert not any(reddish(pixel(x, y)) for y in range(y0, y0 + 12) for x in range(112, 200))
        assert pixel(200, 100) == (0xE6, 0xE6, 0xE6), "the window's background"


def test_traffic_rates_move_while_a_host_thread_reads(tmp_path):
    with line_open(tmp_path) as (_, host):
        assert host("traffic") == "0"
        assert int(host("ratewhile 60", timeout=120)) > 0


def test_the_export_opens_the_window_in_the_gui_thread_once(tmp_path):
    with Host("statushost", DEMO_CONFIG, COM_A, tmp_path) as host:
        assert host("gui") == "0"
        assert host("show") == "1", "with a GUI thread the request's own 1"
        assert host("shown") == "1"
        assert host("show") == "1", "a second call brings the same window to the front"
        assert host("shown") == "1"


def test_closing_the_window_opens_the_line_but_not_while_the_controller_closes_it(tmp_path):
    with line_open(tmp_path) as (_, host):
        assert host("show") == "0"
        assert host("close") == "0"
        assert host("isopen") == "0"
        assert host("closewindow") == "0"
        assert host("shown") == "0"
        assert host("isopen") == "1", "closing the status window opens the line"

        assert host("show") == "0"
        assert host("close") == "0"
        assert host("closetools") == "0"
        assert host("shown") == "0"
        assert host("isopen") == "0", "a controller closing its windows keeps its line closed"
        assert host("show") == "0", "a new window opens after that"
        assert host("shown") == "1"


def settings_file():
    data = (SAV_DIR / "comtavi.sav").read_bytes()
    assert len(data) == 608
    com_port, = struct.unpack_from("<i", data, 0)
    retries, = struct.unpack_from("<i", data, 32)
    local_port, = struct.unpack_from("<h", data, 84)
    return com_port, retries, local_port


def test_the_setup_window_moves_the_line_to_another_port(tmp_path):
    (tmp_path / "a").mkdir()
    (tmp_path / "b").mkdir()
    with Simulator(DEMO_CONFIG, COM_A, tmp_path / "a") as sim_a, \
            Simulator(DEMO_CONFIG, COM_B, tmp_path / "b") as sim_b, \
            Host("statushost", DEMO_CONFIG, COM_A, tmp_path) as host:
        assert host(f"setcom {COM_A} 500 6") == "0"
        assert host("open") == "0"
        assert host(f"reads 2 0 {PROBE_ADDR:#x}") == "2 0"
        assert read_requests(sim_a.client, PROBE_ADDR) == 2
        assert host("setup") == "0"
        local_port = int(host("text 1333"))
        assert host(f"pick 6624 {COM_B - 1}") == "0"    # the port list: COM<B>
        assert host("box 1324 0") == "0"                 # retries 0: corrected to 8
        assert host("box 1333 70000") == "0"             # no port: refused
        assert host("click 2024") == "0"                 # Apply

        assert host(f"reads 3 0 {PROBE_ADDR:#x}") == "3 0"
        assert read_requests(sim_b.client, PROBE_ADDR) == 3, "the line was opened again on the new port"
        assert read_requests(sim_a.client, PROBE_ADDR) == 2
        assert settings_file() == (COM_B, 8, local_port)
