"""The loader windows of a controller that talks to the simulated boot loader
over a Wine COM port: the Boot and Normal buttons switch the slave and the
mode label follows the loader poll's reports; a load through the DSP
loader window leaves the simulator's flash equal to the file and starts the
compiler on the slave's main program with the exact command line; the poll
list loses a window's entry however the window ends; a slave number out of
range is refused; a file picked from the history list becomes the current
file and the head of the history; a restart of the communication's
statistics refreshes the mode label. A picture of the window goes to
build/artifacts."""
import shutil

import pytest

from loader_images import image_text, words_of
from winhost import ROOT, SAV_DIR, Host, Simulator, program, read_bmp, wait_until, wine_path

COM = 53   # a port number no other test uses
FIXTURE = ROOT / "sim/tests/fixtures/loader"
ARTIFACTS = ROOT / "build/artifacts"
MDP_START = 0x420000
BOOT_NAME_AT = 0x407F0C   # name words of the boot program's attribute block
SETTINGS = ("mbdpwin.sav", "altwin.sav", "mcpwin.sav")
LANGUAGE_VARS = ["pp 00000330 00 00000001", "task_st 00000331 00 00000001", "tmask 00000332 00 00000001"]


@pytest.fixture(scope="module")
def config(tmp_path_factory):
    """The loader network; slave dsp0 also runs programs of the program
    language, and its main-file list names its main source."""
    folder = tmp_path_factory.mktemp("cfg") / "loader cfg"
    shutil.copytree(FIXTURE, folder)
    vrs = folder / "dsp0" / "dsp0.vrs"
    lines = vrs.read_text().splitlines()
    body = sorted(lines[1:] + LANGUAGE_VARS, key=lambda l: l.split()[0].encode())
    vrs.write_text("\n".join([lines[0]] + body) + "\n")
    (folder / "dsp0" / "dsp0.fst").write_text("main.spl\r\nother.spl\r\n")
    (folder / "dsp0" / "main.spl").write_text("task main\r\n")
    return folder


@pytest.fixture(scope="module")
def sim(config, tmp_path_factory):
    with Simulator(config, COM, tmp_path_factory.mktemp("sim")) as s:
        yield s.client


@pytest.fixture(scope="module")
def compiler(tmp_path_factory):
    """The stand-in compiler in the program folder: it logs its command line."""
    tmp = tmp_path_factory.mktemp("compiler")
    SAV_DIR.mkdir(parents=True, exist_ok=True)
    exe = SAV_DIR / "vexbuild.exe"
    shutil.copy(program("progdouble"), exe)
    saved = {n: (SAV_DIR / n).read_bytes() for n in SETTINGS if (SAV_DIR / n).exists()}
    yield dict(log=tmp / "programs.log", quit=tmp / "quit")
    (tmp / "quit").write_text("")
    wait_until(lambda: _unlinked(exe), 30)
    for n in SETTINGS:
        (SAV_DIR / n).unlink(missing_ok=True)
        if n in saved:
            (SAV_DIR / n).write_bytes(saved[n])


def _unlinked(path):
    try:
        path.unlink(missing_ok=True)
        return True
    except OSError:
        return False


@pytest.fixture(scope="module")
def host(config, sim, compiler, tmp_path_factory):
    env = {"TAVI_PROG_LOG": wine_path(compiler["log"]), "TAVI_PROG_QUIT": wine_path(compiler["quit"])}
    with Host("loaderwinhost", config, COM, tmp_path_factory.mktemp("host"), env=env) as h:
        h.answer_timeout = 120
        h.open_port("1000 20 2")
        yield h


@pytest.fixture(autouse=True)
def clean(sim):
    sim.clear_faults()
    sim.call("loader", slave=0, clear_ms=100, sum_ms=10, boot_delay_ms=20, pagenum_differs=0, clear_stuck=0,
             leave_boot_after=0, write_errors=0, checksum_offset=0, sum_stuck=0, no_boot=0, protected_pages=[])
    # The controller's boot program fits the slave's core type (0).
    raw = b"boot_ct00".ljust(16, b"\0")
    sim.call("flash_write", slave=0, address=BOOT_NAME_AT, cells=[raw[i] | raw[i + 1] << 8 for i in range(0, 16, 2)])
    yield
    sim.clear_faults()


def test_boot_button_switches_the_slave_and_the_mode_label_follows(host, sim):
    sim.boot(0, False)
    assert host("win mbdp 0") == "0"
    assert host("waitmode mbdp 2") == "2|Normal mode "
    assert host("enabled mbdp 6032") == "0", "Load waits for boot mode"
    assert host("enabled mbdp 6033") == "1"
    assert host("cmd mbdp 6024") == "0"          # Boot
    assert host("waitmode mbdp 4") == "4|Boot Mode "
    assert wait_until(lambda: sim.call("loader", slave=0)["boot"], 30)
    assert host("enabled mbdp 6032") == "1"
    assert host("enabled mbdp 6035") == "0", "BDP only with boot access"
    assert host("check mbdp 6029 1") == "0"
    assert host("enabled mbdp 6035") == "1"
    assert host("check mbdp 6029 0") == "0"

    shot = ARTIFACTS / "loader_window_boot.bmp"
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    assert host(f"shot mbdp {wine_path(shot)}") == "0"
    width, height, pixel = read_bmp(shot)
    assert width >= 450 and height >= 380

    assert host("cmd mbdp 6025") == "0"          # Normal
    assert host("waitmode mbdp 2") == "2|Normal mode "
    # After a refresh from the handler the next report shows the mode again.
    assert host("notify") == "0"
    assert host("waitmode mbdp 2") == "2|Normal mode "


def test_slave_number_out_of_range_keeps_the_slave(host):
    assert host("win mbdp 0") == "0"
    assert host("slavefield mbdp 2") == "2"
    assert host("slavefield mbdp 40") == "2"
    assert host("state mbdp").startswith("2 1 edb|")
    assert host("slavefield mbdp 0") == "0"
    # The slave-named default file of the main program.
    assert host("state mbdp").endswith("dsp0\\dsp0.edb")


def test_load_through_the_window_fills_the_flash_and_compiles_the_main_program(host, sim, config, compiler, tmp_path):
    sim.boot(0, True)
    words = words_of(1500, seed=11)
    image = tmp_path / "dsp0.edb"
    image.write_bytes(image_text(words, end="\r\n").encode())
    assert host("win mbdp 0") == "0"
    assert host("waitmode mbdp 4").startswith("4|")
    assert host(f"file mbdp {wine_path(image)}") == "0"
    assert host("cmd mbdp 6032") == "0"          # Load, MDP chosen
    status = host("status mbdp")
    assert "Loading ended successfully" in status, status
    assert host("cleartext mbdp") == "[]", "the page clear's text is gone"
    cells = sim.call("flash_read", slave=0, address=MDP_START, count=len(words))["cells"]
    assert cells == words
    # The compiler is started on the main source named by dsp0.fst, with
    # the database folder and configuration file between stars.
    assert wait_until(lambda: compiler["log"].exists() and "start " in compiler["log"].read_text(errors="replace"), 30)
    start = [l for l in compiler["log"].read_text(errors="replace").splitlines() if l.startswith("start ")][-1]
    command = start.split("|")[1]
    folder = wine_path(config) + "\\"
    main = folder + "dsp0\\main.spl"
    assert command.endswith(f" *{main}* 2 *{folder}* *SingleSlave.rvx* -1 1 0"), command


def test_poll_list_loses_the_entry_however_the_window_ends(host):
    for kind in ("mbdp", "altera", "mcp"):
        assert host(f"win {kind} 0") == "0"
    entries, base = (int(x) for x in host("polls").split())
    assert entries == 3
    assert host("close altera") == "2"
    entries, moved = (int(x) for x in host("polls").split())
    assert moved == (base + 16 if base + 31 <= 8191 else 4096)
    assert host("closeall") == "0"
    assert host("polls").split()[0] == "0"
    # Opened again, the window is a new one in the list.
    assert host("win mbdp 0") == "0"
    assert host("polls").split()[0] == "1"
    # The status window's Boot menu opens the other two.
    assert host("menu 1425") == "1 1 0"
    assert host("menu 1426") == "1 1 1"
    assert host("polls").split()[0] == "3"
    assert host("closeall") == "0"


def test_program_load_for_a_slave_without_the_program_language_warns_and_loads_nothing(host, sim):
    assert host("win mcp 2") == "0"
    assert host("state mcp").startswith("2 1 vexa|")
    before = len(sim.call("loader", slave=2)["log"])
    assert host("cmd mcp 6034") == "0"          # Load
    boxes = host.box_log.read_text(errors="replace")
    assert "Slave dsp1(2) not support Vexa" in boxes
    assert len(sim.call("loader", slave=2)["log"]) == before, "nothing went to the boot loader"


def test_boot_access_guards_the_boot_program_choice(host, sim):
    sim.boot(0, True)
    assert host("win mbdp 0") == "0"
    assert host("waitmode mbdp 4").startswith("4|")
    assert host("check mbdp 6029 1") == "0"      # Boot access
    assert host("check mbdp 6035 1") == "0"      # BDP
    state = host("state mbdp")
    assert state.startswith("0 0 edb|") and state.endswith("\\boot_ct00\\boot_ct00.edb"), state
    # Unchecking it while BDP is chosen goes back to MDP and its file.
    assert host("check mbdp 6029 0") == "0"
    state = host("state mbdp")
    assert state.startswith("0 1 edb|") and state.endswith("dsp0\\dsp0.edb"), state
    assert host("enabled mbdp 6035") == "0"


def test_window_keeps_its_slave_and_file_history_in_its_settings_file(host, tmp_path):
    assert host("closeall") == "0"
    assert host("win mbdp 0") == "0"
    assert host("slavefield mbdp 2") == "2"
    first = tmp_path / "first.edb"
    assert host(f"file mbdp {wine_path(first)}") == "0"
    assert host("close mbdp") == "0"
    saved = (SAV_DIR / "mbdpwin.sav").read_bytes()
    assert int.from_bytes(saved[44:48], "little") == 2
    count = int.from_bytes(saved[48:52], "little")
    assert 1 <= count <= 40 and len(saved) == 52 + 140 * count
    assert saved[52:52 + 140].split(b"\0")[0].decode() == wine_path(first)
    # Opened from the menu (no slave given), the window starts where it was.
    assert host("win mbdp -1") == "0"
    assert host("state mbdp") == "2 1 edb|" + wine_path(first)
    assert host("closeall") == "0"


def test_file_picked_from_the_history_list_becomes_the_first(host, tmp_path):
    assert host("closeall") == "0"
    assert host("win mbdp 0") == "0"
    files = [wine_path(tmp_path / ("f%02d.edb" % i)) for i in range(41)]
    for f in files:
        assert host(f"file mbdp {f}") == "0"
    newest, oldest_kept = files[40], files[1]
    # Esc closes the list and changes nothing.
    assert host("histpick mbdp -1") == f"1 40|{newest}|40|{newest}|0"
    # The last of the 40 entries is picked: it is the file and the head of
    # the history, which keeps 40 entries.
    assert host("histpick mbdp 39") == f"1 40|{oldest_kept}|40|{oldest_kept}|0"
    assert host("histpick mbdp 1") == f"1 40|{newest}|40|{newest}|0"
    # A path longer than the field shows is kept whole.
    folder = wine_path(tmp_path) + "\\"
    deep = folder + "d" * (139 - len(folder) - 4) + ".edb"
    assert len(deep) == 139
    assert host(f"file mbdp {deep}") == "0"
    assert host("state mbdp") == "0 1 edb|" + deep
    assert host("histpick mbdp 1") == f"1 40|{newest}|40|{newest}|0"
    assert host("histpick mbdp 1") == f"1 40|{deep}|40|{deep}|0"
    assert host("closeall") == "0"


def test_restarted_statistics_refresh_the_mode_label(host, sim):
    sim.boot(0, False)
    assert host("win mbdp 0") == "0"
    host("statuscmd mbdp 0")                     # the status window opened
    assert host("waitmode mbdp 2") == "2|Normal mode "
    assert host("statuscmd mbdp 1027") == "8|"   # Reset: the communication starts anew
    assert host("waitmode mbdp 2") == "2|Normal mode "
