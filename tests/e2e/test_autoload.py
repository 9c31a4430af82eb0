"""The automatic loading through loadRvxSw over a simulated network of three
named slaves of core type 10: one whose flash agrees with its configuration
folder, one whose main program differs, one that does not answer. The run
reports each in order from 31 down, loads only the one that differs (its
flash then holds the file), asks nothing, and returns its error count. The
variants: a slave already in boot mode, a load that fails (the slave stays
in boot mode), Esc during the run, a kind unchecked in the window before its
Run."""
import shutil

import pytest

from winhost import ROOT, Host, Simulator, wait_until, wine_path

COM = 43   # a port number no other test uses
ARTIFACTS = ROOT / "build/artifacts"
VARIABLES = ROOT / "sim/tests/fixtures/loader/dsp10/dsp10.vrs"
SLAVES = {20: "uptodate", 12: "stale", 5: "silent"}
STALE, SILENT = 12, 5
# Attribute blocks of core type 10: BDP, FPGA boot, main program, FPGA core.
BLOCKS = {"bdp": 0x1007F00, "alboot": 0x102FF00, "mdp": 0x10AFF00, "core": 0x1067F00}
MDP_START = 0x10A0000
CORE_START = 0x1040000
DATE = (24, 5, 17, 13, 45, 9)


def words_of(count, seed):
    out, x = [], seed
    for _ in range(count):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out.append((x >> 8) & 0xFFFF)
    return out


def rev_line(name, checksum, size):
    return "/rev %s %08X %d %d %d %d %d %d %d\n" % ((name, checksum, size) + DATE)


def block(name, checksum, size):
    """The 20 cells of an attribute block, as the library writes them."""
    d1, d2, d3, hour, minute, second = DATE
    raw = name.encode().ljust(16, b"\0")[:16]
    return ([checksum & 0xFFFF, checksum >> 16, size & 0xFFFF, size >> 16, second, minute, hour, d1, d2, d3, 0, 0]
            + [raw[i] | raw[i + 1] << 8 for i in range(0, 16, 2)])


def image(name, words):
    return "".join("%04X\n" % w for w in words) + rev_line(name, sum(words) & 0xFFFFFFFF, len(words))


class Network:
    """The configuration folder and what each slave's flash holds."""

    def __init__(self, folder):
        self.folder = folder
        (folder / "system.rvx").write_text("".join("%s %d\n" % (n, s) for s, n in SLAVES.items()))
        board = folder / "boot_ct10"
        board.mkdir()
        self.files = {"bdp": ("boot_ct10", 0x1234, 100), "alboot": ("alboot_c12_ct10", 0x2345, 200)}
        (board / "boot_ct10.edb").write_text("0000\n" + rev_line(*self.files["bdp"]))
        (board / "alboot_c12_ct10.etf").write_text("0000\n" + rev_line(*self.files["alboot"]))
        self.mdp = {}
        for slave, name in SLAVES.items():
            d = folder / name
            d.mkdir()
            words = words_of(64, seed=slave)
            self.mdp[slave] = words
            attrs = (name, sum(words) & 0xFFFFFFFF, len(words))
            (d / f"{name}.edb").write_text(image(name, words))
            (d / f"{name}.vrs").write_text(VARIABLES.read_text() + rev_line(*attrs))
            (d / f"{name}_c.etf").write_text("0000\n" + rev_line(name + "_c", 0x4567, 300))

    def attrs(self, slave, kind):
        name = SLAVES[slave]
        if kind == "mdp":
            words = self.mdp[slave]
            return (name, sum(words) & 0xFFFFFFFF, len(words))
        if kind == "core":
            return (name + "_c", 0x4567, 300)
        return self.files[kind]

    def put_blocks(self, sim, slave, stale_mdp=False):
        for kind, address in BLOCKS.items():
            name, checksum, size = self.attrs(slave, kind)
            if stale_mdp and kind == "mdp":
                checksum += 1
            sim.call("flash_write", slave=slave, address=address, cells=block(name, checksum, size))


@pytest.fixture(scope="module")
def network(tmp_path_factory):
    return Network(tmp_path_factory.mktemp("autoload_cnf"))


@pytest.fixture(scope="module")
def sim(network, tmp_path_factory):
    with Simulator(network.folder, COM, tmp_path_factory.mktemp("sim")) as s:
        yield s.client


@pytest.fixture(scope="module")
def host(sim, network, tmp_path_factory):
    with Host("autoloadhost", network.folder, COM, tmp_path_factory.mktemp("host")) as h:
        h.answer_timeout = 300
        h.open_port("300 20 2")
        assert h("mfc") == "0"
        yield h


@pytest.fixture
def asked():
    """Texts of the questions a test expects a box for."""
    return []


@pytest.fixture(autouse=True)
def fresh(sim, network, host, asked):
    sim.clear_faults()
    sim.fault("no_answer", slave=SILENT)
    for slave in (20, STALE):
        sim.call("loader", slave=slave, clear_ms=50, sum_ms=10, boot_delay_ms=100, write_errors=0)
        sim.boot(slave, False)
        network.put_blocks(sim, slave, stale_mdp=slave == STALE)
    boxes_before = boxes(host)
    yield
    sim.clear_faults()
    # No question and no message box in any host run (the run's end beeps).
    new = boxes(host)[len(boxes_before):]
    assert [b for b in new if not any(q in b for q in asked)] == []


def boxes(host):
    text = host.box_log.read_text() if host.box_log.exists() else ""
    return [line for line in text.splitlines() if not line.startswith("(beep)")]


def screen(host):
    return host("screen").split(" | ")


def in_order(lines, expected):
    """Each expected text begins some line, in this order."""
    at = 0
    for text in expected:
        while at < len(lines) and not lines[at].lstrip().startswith(text):
            at += 1
        assert at < len(lines), "%r missing in order in %r" % (text, lines)
        at += 1


def mode_events(sim, slave):
    return [e[1] for e in sim.call("loader", slave=slave)["log"] if e[1] in ("boot", "normal")]


def test_only_the_slave_that_differs_is_loaded(host, sim, network):
    events_before = {s: len(mode_events(sim, s)) for s in (20, STALE)}
    assert host("run 1") == "1"
    lines = screen(host)
    in_order(lines, ["20: uptodate", "12: stale", "Go to boot mode", "Start loading MDP ...",
                     "Go back to normal mode", "5: silent", "Slave 5, silent not respound",
                     "loaded ended with 1 errors"])
    assert any(l.strip().startswith("Start loading MDP ...") and l.rstrip().endswith("Ok") for l in lines)
    assert sum(l.lstrip().startswith("Start loading") for l in lines) == 1
    words = network.mdp[STALE]
    assert sim.call("flash_read", slave=STALE, address=MDP_START, count=len(words))["cells"] == words
    assert sim.call("flash_read", slave=STALE, address=BLOCKS["mdp"], count=20)["cells"] == \
        block(*network.attrs(STALE, "mdp"))
    assert mode_events(sim, STALE)[events_before[STALE]:] == ["boot", "normal"]
    assert mode_events(sim, 20)[events_before[20]:] == []
    assert host("window") == "1"   # errors: the window stays open
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    shot = ARTIFACTS / "autoload.bmp"
    assert host("shot " + wine_path(shot)) == "0"
    assert shot.stat().st_size > 0


def test_slave_already_in_boot_mode_is_loaded_without_request(host, sim):
    sim.boot(STALE, True)
    before = len(mode_events(sim, STALE))
    assert host("run 0") == "1"
    lines = screen(host)
    assert not any(l.lstrip().startswith("Go to boot mode") for l in lines)
    in_order(lines, ["12: stale", "Start loading MDP ...", "Go back to normal mode"])
    assert mode_events(sim, STALE)[before:] == ["normal"]


def test_failed_load_stays_in_boot_mode(host, sim):
    sim.call("loader", slave=STALE, write_errors=2)
    assert int(host("run 0")) >= 2   # the silent slave and the failed load
    lines = screen(host)
    assert any(l.lstrip().startswith("Start loading MDP ...") and l.rstrip().endswith("Fail") for l in lines)
    assert not any(l.lstrip().startswith("Go back to normal mode") for l in lines)
    assert sim.call("loader", slave=STALE)["boot"] is True


def test_esc_stops_the_run(host, sim):
    sim.fault("no_answer", slave=20)   # the run is busy with slave 20 when Esc comes
    result = host("runesc 0 20")
    assert result == "1", result
    lines = screen(host)
    assert lines[-1] == "User stop"
    in_order(lines, ["20: uptodate", "Slave 20, uptodate not respound", "User stop"])
    assert not any(l.lstrip().startswith("12: stale") for l in lines)
    assert host("buttons") == "run 1 stop 0 close 1"


def test_slow_switch_to_boot_mode_is_waited_for(host, sim, network):
    # Far longer than 200 probes a millisecond apart: each slave gets its own
    # bound in time.
    sim.call("loader", slave=STALE, boot_delay_ms=3000)
    assert host("run 0") == "1"
    lines = screen(host)
    assert not any("Time out waiting to boot mode" in l for l in lines)
    in_order(lines, ["12: stale", "Start loading MDP ...", "Go back to normal mode"])
    words = network.mdp[STALE]
    assert sim.call("flash_read", slave=STALE, address=MDP_START, count=len(words))["cells"] == words


def test_window_shows_no_slave_labels_and_green_fields(host):
    assert host("run 0") == "1"
    state, name, colour = host("look").split("|")
    assert (state, colour) == ("", "006400")
    # Emptied when the window is made; each slave the run serves shows its
    # name, the last one (5) stays.
    assert name == "silent"


def test_full_loader_poll_list_is_reported_without_a_box(host, sim, network):
    """The window is made for the run while every entry of the loader poll
    list is taken: the failure to register goes to its status lines and its
    report, never to a box (the fixture checks the box log), and the run
    still loads."""
    assert host("close") == "0"
    assert wait_until(lambda: host("window") == "0", 30)
    assert host("fillpoll") == "16"
    try:
        assert host("run 0") == "1"
        assert "Fail to register boot window" in host("status")
        lines = screen(host)
        assert "Fail to register boot window" in lines
        in_order(lines, ["12: stale", "Start loading MDP ...", "Go back to normal mode"])
        words = network.mdp[STALE]
        assert sim.call("flash_read", slave=STALE, address=MDP_START, count=len(words))["cells"] == words
        assert host("close") == "0"
    finally:
        assert host("emptypoll") == "0"


def test_unchecked_kind_is_neither_loaded_nor_compared(host, sim, network, asked):
    """"load MDP" unchecked in the window before its Run: the main program
    that differs on slave 12 is reported not loaded, and slave 12 sees no boot
    request, no page clear and no checksum; the FPGA core image that differs
    on slave 20 is loaded."""
    core_file = network.folder / SLAVES[20] / (SLAVES[20] + "_c.etf")
    saved = core_file.read_text()
    words = words_of(64, seed=99)
    core_file.write_text(image(SLAVES[20] + "_c", words))
    mdp = sim.call("flash_read", slave=STALE, address=MDP_START, count=len(network.mdp[STALE]))["cells"]
    before = {s: len(sim.call("loader", slave=s)["log"]) for s in (20, STALE)}
    asked.append("Start auto loading")
    try:
        assert host("openwin") == "1"
        assert host("click 6035") == "0"      # load MDP
        assert host("click 6034") == "0"      # Run, asked and confirmed
        lines = screen(host)
        in_order(lines, ["20: uptodate", "Go to boot mode", "Start loading AL_Core ...", "Go back to normal mode",
                         "12: stale", "MDP Not loaded", "5: silent"])
        assert any(l.strip().startswith("Start loading AL_Core ...") and l.rstrip().endswith("Ok") for l in lines)
        assert not any(l.lstrip().startswith("Start loading MDP") for l in lines)
        assert sim.call("loader", slave=STALE)["log"][before[STALE]:] == []
        assert sim.call("flash_read", slave=STALE, address=MDP_START, count=len(mdp))["cells"] == mdp
        events = [e[1].split()[0] for e in sim.call("loader", slave=20)["log"][before[20]:]]
        assert events[0] == "boot" and events[-1] == "normal" and "sum" in events, events
        assert sim.call("flash_read", slave=20, address=CORE_START, count=len(words))["cells"] == words
    finally:
        core_file.write_text(saved)
        if host("window") == "1":
            assert host("click 6035") == "1"
