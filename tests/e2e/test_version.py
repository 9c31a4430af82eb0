"""The version check and the protected firmware name through their exports,
over a simulated network of three named slaves of core type 10 whose flash
agrees with their configuration folder: what a difference in one slave's
flash or files does to its version error mask and to the error count, a
silent slave, names of 16 and 17 characters, a date-only difference, the
values before any check and without slaves; the firmware name written into
the slave's name page and what the name lock of later loads makes of it,
the refusals that change nothing; the firmware window made on the GUI
thread for a host thread without a message loop, with a screenshot."""
import pytest

from loader_images import attribute_block, image_text, rev_line, words_of
from winhost import ROOT, Host, Simulator, read_bmp, wait_until, wine_path

COM = 47   # a port number no other test uses
ARTIFACTS = ROOT / "build/artifacts"
VARIABLES = ROOT / "sim/tests/fixtures/loader/dsp10/dsp10.vrs"
SLAVES = {0: "alpha", 12: "beta", 5: "gamma"}
ALPHA, BETA, GAMMA = 0, 12, 5
# Attribute blocks of core type 10: BDP, FPGA boot, main program, FPGA core.
BLOCKS = {"bdp": 0x1007F00, "alboot": 0x102FF00, "mdp": 0x10AFF00, "core": 0x1067F00}
NAME_PAGE = 0x10F8000           # APPLNAMEADDR of alpha and beta: a page of its own
NAME_LINES = ["APPLNAMEADDR %08X 00 00000001" % NAME_PAGE, "page30 %08X 00 00000001" % NAME_PAGE]


def variables(with_name_page):
    """The slave's variable file: the boot loader's variables (sorted) and,
    for alpha and beta, the name page."""
    lines = VARIABLES.read_text().splitlines()
    body = lines[1:] + (NAME_LINES if with_name_page else [])
    return "\n".join([lines[0]] + sorted(body)) + "\n"


class Network:
    """The configuration folder and what each slave's flash holds."""

    def __init__(self, folder):
        self.folder = folder
        (folder / "system.rvx").write_text("".join("%s %d\n" % (n, s) for s, n in SLAVES.items()))
        board = folder / "boot_ct10"
        board.mkdir()
        self.boards = {"bdp": ("boot_ct10", 0x1234, 100), "alboot": ("alboot_c12_ct10", 0x2345, 200)}
        (board / "boot_ct10.edb").write_text("0000\n" + rev_line(*self.boards["bdp"]))
        (board / "alboot_c12_ct10.etf").write_text("0000\n" + rev_line(*self.boards["alboot"]))
        for slave in SLAVES:
            self.write_files(slave)

    def dir(self, slave):
        return self.folder / SLAVES[slave]

    def attrs(self, slave, kind):
        name = SLAVES[slave]
        if kind == "mdp":
            words = words_of(64, seed=slave)
            return (name, sum(words) & 0xFFFFFFFF, len(words))
        if kind == "core":
            return (name + "_c", 0x4567, 300)
        return self.boards[kind]

    def write_files(self, slave):
        name, d = SLAVES[slave], self.dir(slave)
        d.mkdir(exist_ok=True)
        (d / f"{name}.edb").write_text(image_text(words_of(64, seed=slave), name=name))
        (d / f"{name}.vrs").write_text(variables(slave != GAMMA) + rev_line(*self.attrs(slave, "mdp")))
        self.core_file(slave, *self.attrs(slave, "core"))

    def core_file(self, slave, name, checksum, size, date=None):
        line = rev_line(name, checksum, size) if date is None else rev_line(name, checksum, size, date)
        (self.dir(slave) / f"{SLAVES[slave]}_c.etf").write_text("0000\n" + line)

    def put_block(self, sim, slave, kind, name, checksum, size):
        sim.call("flash_write", slave=slave, address=BLOCKS[kind], cells=attribute_block(name, checksum, size))

    def put_blocks(self, sim, slave):
        for kind in BLOCKS:
            self.put_block(sim, slave, kind, *self.attrs(slave, kind))


@pytest.fixture(scope="module")
def network(tmp_path_factory):
    return Network(tmp_path_factory.mktemp("version_cnf"))


@pytest.fixture(scope="module")
def sim(network, tmp_path_factory):
    with Simulator(network.folder, COM, tmp_path_factory.mktemp("sim")) as s:
        yield s.client


@pytest.fixture(scope="module")
def fresh_host(sim, network, tmp_path_factory):
    """A host that has neither opened its port nor checked."""
    with Host("versionhost", network.folder, COM, tmp_path_factory.mktemp("fresh")) as h:
        yield h


@pytest.fixture(scope="module")
def host(fresh_host, sim, network, tmp_path_factory):
    # Made after fresh_host, which therefore keeps its values from before.
    with Host("versionhost", network.folder, COM, tmp_path_factory.mktemp("host")) as h:
        h.answer_timeout = 300
        assert h("mfc") == "0"
        assert h("disall 1") == "0"
        h.open_port("300 20 2")
        yield h


@pytest.fixture(autouse=True)
def agreeing(request, sim, network):
    """Every slave agrees with its folder, in normal mode, its controller of
    its core type, before each test."""
    sim.clear_faults()
    for slave in SLAVES:
        sim.call("loader", slave=slave, clear_ms=50, sum_ms=10, boot_delay_ms=50, write_errors=0)
        sim.boot(slave, False)
        network.write_files(slave)
        network.put_blocks(sim, slave)
    yield
    sim.clear_faults()


@pytest.fixture(autouse=True)
def answering(request, sim):
    """A slave silenced by a test answers again before the next one (its
    stored error ends with the first answer); the firmware name window that
    a refusal leaves open is closed."""
    yield
    if "host" in request.fixturenames:
        host = request.getfixturevalue("host")
        assert host("closename") == "0"
        sim.clear_faults()
        for slave in SLAVES:
            # 261: the answer came in boot mode.
            assert wait_until(lambda: host(f"read {slave}") in ("0", "261")), (slave, host(f"read {slave}"))


def check(host):
    assert host("compare 0") == "1"
    return host(f"mask {BETA}"), int(host("fwerr"))


def test_values_before_any_check(fresh_host):
    assert fresh_host(f"mask {BETA}") == "0x00055555"
    assert fresh_host("fwerr") == "-1"


def test_no_slave_present_gives_minus_100(tmp_path):
    (tmp_path / "system.rvx").write_text("/ no slave\n")
    with Host("versionhost", tmp_path, COM, tmp_path) as h:
        assert h("fwerr") == "-100"


@pytest.mark.parametrize("change,mask,count", [
    (lambda net, sim: None, "0x00000000", 0),
    # The main program's block differs from both of its files (image and variable file).
    (lambda net, sim: net.put_block(sim, BETA, "mdp", "beta", 0xBAD, 64), "0x000000A0", 1),
    (lambda net, sim: net.core_file(BETA, "beta_c", 0x4568, 300), "0x00020000", 1),
    (lambda net, sim: (net.dir(BETA) / "beta_c.etf").unlink(), "0x00010000", 1),
    (lambda net, sim: sim.fault("no_answer", slave=BETA), "0x80000000", 1),
    (lambda net, sim: (net.core_file(BETA, "sixteen_chars_ab", 0x4567, 300),
                       net.put_block(sim, BETA, "core", "sixteen_chars_ab", 0x4567, 300)), "0x00000000", 0),
    # Only 16 characters reach the flash: a 17-character name differs.
    (lambda net, sim: (net.core_file(BETA, "seventeen_chars_x", 0x4567, 300),
                       net.put_block(sim, BETA, "core", "seventeen_chars_x", 0x4567, 300)), "0x00020000", 1),
    (lambda net, sim: net.core_file(BETA, "beta_c", 0x4567, 300, date=(25, 5, 17, 13, 45, 9)), "0x00020000", 1),
], ids=["all agree", "checksum in flash", "checksum of a file", "missing file", "silent slave",
        "name of 16", "name of 17", "date only"])
def test_version_error_mask_and_count(host, sim, network, change, mask, count):
    change(network, sim)
    assert check(host) == (mask, count)
    # The other slaves agree (the application FPGA file nobody has is not asked for).
    assert host(f"mask {ALPHA}") == "0x00000000"


def write_name(host, name, slave):
    """loadFirmName; the window's status lines tell why when it fails."""
    result = host(f"firmname {name} {slave}")
    assert result == "0", host("namestatus")


def name_in_flash(sim, slave):
    cells = sim.call("flash_read", slave=slave, address=NAME_PAGE, count=8)["cells"]
    raw = b"".join(bytes([c & 0xFF, c >> 8]) for c in cells)
    return raw.split(b"\0")[0].decode("latin-1")


def modes(sim, slave, since=0):
    return [e[1] for e in sim.call("loader", slave=slave)["log"][since:] if e[1] in ("boot", "normal")]


def test_firmware_name_is_written_and_locks_later_loads(host, sim):
    since = len(sim.call("loader", slave=BETA)["log"])
    write_name(host, "abc", BETA)
    assert name_in_flash(sim, BETA) == "abc"
    assert modes(sim, BETA, since) == ["boot", "normal"]
    assert wait_until(lambda: not sim.call("loader", slave=BETA)["boot"])
    assert not sim.call("loader", slave=BETA)["unprotected"]
    # beta's loads are refused now: the page names another firmware.
    assert host(f"lock {BETA}") == "-1|Only firmware 'abc' can load to this contr'"
    # Without a name the slave's own is written; loads go ahead again.
    write_name(host, "-", BETA)
    assert name_in_flash(sim, BETA) == "beta"
    assert host(f"lock {BETA}") == "0|"


def test_slave_number_outside_the_network_means_slave_0(host, sim):
    write_name(host, "abc", 40)
    assert name_in_flash(sim, ALPHA) == "abc"
    write_name(host, "-", 0)
    assert name_in_flash(sim, ALPHA) == "alpha"


def test_cleared_name_blocks_every_name_checked_load(host, sim):
    assert host(f"clearname {ALPHA}") == "1"
    assert sim.call("flash_read", slave=ALPHA, address=NAME_PAGE, count=8)["cells"] == [0xFFFF] * 8
    assert host(f"lock {ALPHA}") == "-1|Not define firm name 'alpha' in page %08x" % NAME_PAGE
    write_name(host, "alpha", ALPHA)
    assert host(f"lock {ALPHA}") == "0|"


def test_slave_without_the_name_page_is_refused_without_flash_traffic(host, sim):
    before = sim.call("loader", slave=GAMMA)
    assert host(f"firmname abc {GAMMA}") == "-2"
    assert "Not found page name: APPLNAMEADDR in gamma(5)" in host("namestatus")
    after = sim.call("loader", slave=GAMMA)
    assert after["log"] == before["log"]          # no boot mode, no clear, no write
    assert after["frames"] == before["frames"]


def test_controller_of_another_core_type_is_left_protected(host, sim, network):
    sim.call("flash_write", slave=BETA, address=BLOCKS["bdp"], cells=attribute_block("boot_ct05", 0x1234, 100))
    sim.call("flash_write", slave=BETA, address=NAME_PAGE, cells=attribute_block("old", 0, 0)[12:])
    before = sim.call("loader", slave=BETA)
    assert host(f"firmname abc {BETA}") == "-2"
    assert host("namestatus").startswith("Mismach: firmware type: core type 10, core type: core type 5")
    after = sim.call("loader", slave=BETA)
    assert after["log"] == before["log"]
    assert not after["unprotected"] and not after["boot"]
    assert name_in_flash(sim, BETA) == "old"


def test_compare_from_a_thread_without_message_loop(host, sim, network):
    network.core_file(BETA, "beta_c", 0x4568, 300)
    sim.fault("no_answer", slave=GAMMA)
    assert host("disall 0") == "1"
    try:
        # Mode 1 opens the firmware window; it belongs to the GUI thread.
        assert host("threadcompare 1") == "1 gui"
    finally:
        assert host("disall 1") == "0"
    icons = dict(item.split(":") for item in host("firmwin").split()[1:])
    assert icons == {"0": "10", "5": "11", "12": "13"}
    assert host(f"select {GAMMA}") == str(GAMMA)
    assert host("view").startswith("5|Slave  5 ( gamma )  not respond|")
    assert host(f"select {BETA}") == str(BETA)
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    shot = ARTIFACTS / "version_window.bmp"
    assert host(f"shot {wine_path(shot)}") == "0"
    width, height, pixel = read_bmp(shot)
    assert width > 800 and height > 500
    assert host("closefirm") == "0"
    assert host("firmwin") == "0"
