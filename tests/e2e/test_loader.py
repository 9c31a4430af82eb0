"""Loads into a simulated slave's flash through the library's loader engine
over a Wine COM port: a load that compares equal with the simulator's flash
word for word, a flipped cell found by the compare, Esc between compare
blocks, refusals that clear nothing (the controller's core type, its
protected firmware name), each injected boot loader fault ending as a
failure, the program-language image of a core type 1 board, whose two
pages carry the 16-bit space bit of its address table, and the main program
of a core type 12 board, whose flash lies outside the special space."""
import time

import pytest

from loader_images import image_text, words_of
from winhost import ROOT, Host, Simulator, wait_until, wine_path

COM = 41   # a port number no other test uses
CONFIG = ROOT / "sim/tests/fixtures/loader"
MDP = (1, 0x420000, 0x427F00)   # kind, start, attribute block of core type 0


@pytest.fixture(scope="module")
def sim(tmp_path_factory):
    with Simulator(CONFIG, COM, tmp_path_factory.mktemp("sim")) as s:
        yield s.client


@pytest.fixture(scope="module")
def host(sim, tmp_path_factory):
    with Host("loaderhost", CONFIG, COM, tmp_path_factory.mktemp("host")) as h:
        h.answer_timeout = 300
        yield h.open_port("1000 20 2")


@pytest.fixture(autouse=True)
def clean(sim):
    sim.clear_faults()
    for slave in (0, 2):
        sim.call("loader", slave=slave, clear_ms=100, sum_ms=10, boot_delay_ms=20,
                 pagenum_differs=0, clear_stuck=0, leave_boot_after=0, write_errors=0,
                 checksum_offset=0, sum_stuck=0, no_boot=0, protected_pages=[])
        sim.boot(slave, True)
    # The controllers' boot programs fit their slaves' core types (0 and 1).
    put_name(sim, 0, BOOT_NAME_AT, "boot_ct00")
    put_name(sim, 2, BOOT_NAME_AT, "boot_ct01")
    yield
    sim.clear_faults()


BOOT_NAME_AT = 0x407F0C         # name words of the boot program's attribute block, core types 0 to 4
NAME_PAGE = 0x43C000            # APPLNAMEADDR of dsp1


def put_name(sim, slave, address, name):
    """Characters into flash, two a cell, the first in the low byte."""
    raw = name.encode().ljust(16, b"\0")[:16]
    sim.call("flash_write", slave=slave, address=address,
             cells=[raw[i] | raw[i + 1] << 8 for i in range(0, 16, 2)])


def loader_events(sim, slave, since=0):
    return [e[1] for e in sim.call("loader", slave=slave)["log"][since:]]


def write(tmp_path, name, text):
    path = tmp_path / name
    path.write_bytes(text.encode())
    return wine_path(path)


def flash(sim, address, count):
    return sim.call("flash_read", slave=0, address=address, count=count)["cells"]


def test_load_compares_equal_word_for_word(host, sim, tmp_path):
    kind, start, end = MDP
    words = words_of(0x7F00)     # the whole area up to the attribute block
    path = write(tmp_path, "dsp0.edb", image_text(words, end="\r\n"))
    began = time.monotonic()
    result = host(f"load {kind} {path} 0")
    took = time.monotonic() - began
    assert result.split(" | ")[0] == "1", result
    assert "Loading ended successfully" in result
    assert flash(sim, start, len(words)) == words
    block = flash(sim, end, 20)
    assert block[:4] == [sum(words) & 0xFFFF, (sum(words) >> 16) & 0xFFFF, 0x7F00, 0]
    assert block[12:15] == [0x7364, 0x3070, 0]     # "dsp0"
    assert host(f"compare {kind} {path} 0").startswith("0 |")
    print("load of %d words: %.1f s" % (len(words), took))


def test_flipped_cell_is_reported_with_word_and_address(host, sim, tmp_path):
    kind, start, _ = MDP
    words = words_of(700, seed=3)
    path = write(tmp_path, "dsp0.edb", image_text(words))
    assert host(f"load {kind} {path} 0").startswith("1 |")
    sim.call("flash_write", slave=0, address=start + 400, cells=[words[400] ^ 0x0010])
    result = host(f"compare {kind} {path} 0")
    assert result.startswith("4 |")
    assert "mismatch  in word 400, address: %08x" % (start + 400) in result


def test_segment_outside_its_pages_is_refused_before_any_clear(host, sim, tmp_path):
    kind, start, _ = MDP
    words = words_of(20)
    path = write(tmp_path, "dsp0.edb", image_text(words, segments=[(start, 10), (start - 0x100, 10)]))
    before = len(sim.call("loader", slave=0)["log"])
    result = host(f"load {kind} {path} 0")
    assert result.startswith("0 |") and "is out of range" in result
    events = [e[1] for e in sim.call("loader", slave=0)["log"][before:]]
    assert not any(e.startswith("clear") for e in events)


@pytest.mark.parametrize("fault,value,text", [
    ("pagenum_differs", 1, "Page number mismach"),
    ("leave_boot_after", 3, "NOT in BOOT mode"),
    ("write_errors", 2, "Errors num: 2"),
    ("checksum_offset", 1, "Checksum verified"),
    ("sum_stuck", 1, "Checksum not ready"),
])
def test_each_fault_ends_as_a_failure(host, sim, tmp_path, fault, value, text):
    # A clear that never ends takes the whole 15 s bound: the native engine
    # tests cover it on a virtual clock.
    kind, _, _ = MDP
    words = words_of(200, seed=11)
    path = write(tmp_path, "dsp0.edb", image_text(words))
    sim.call("loader", slave=0, **{fault: value})
    result = host(f"load {kind} {path} 0")
    assert result.startswith("0 |"), result
    assert text in result
    assert "Loading Fail !!! " in result


def test_slave_that_stays_in_normal_mode_gets_no_flash_frames(host, sim, tmp_path):
    sim.boot(0, False)
    sim.call("loader", slave=0, no_boot=1)
    frames = sim.call("loader", slave=0)["frames"]
    words = words_of(50)
    path = write(tmp_path, "dsp0.txt", image_text(words))
    result = host(f"load 4 {path} 0", timeout=120)
    assert result.startswith("0 |"), result
    assert sim.call("loader", slave=0)["frames"] == frames


def test_largest_area_of_a_new_core_loads_and_verifies(host, sim, tmp_path):
    """AL_Boot of core type 10: five pages in the alternate space, cleared top
    first, the write protection lifted around the write, 28 words a frame."""
    start, end = 0x1008000, 0x102FF00
    sim.call("loader", slave=1, clear_ms=50, sum_ms=10, protected_pages=[])
    sim.set(1, "SS2", 1)
    sim.boot(1, True)
    words = words_of(end - start, seed=5)
    path = write(tmp_path, "boot_ct10.etf", image_text(words, name="boot_ct10"))
    began = time.monotonic()
    result = host(f"load 2 {path} 1", timeout=600)
    took = time.monotonic() - began
    assert result.split(" | ")[0] == "1", result[-300:]
    assert [e for e in result.split(" | ") if e.startswith("Clear page")][0].startswith("Clear page: Page 5 ,")
    cells = sim.call("flash_read", slave=1, address=start & 0xFFFFFF, count=len(words))["cells"]
    assert cells == words
    state = sim.call("loader", slave=1)
    assert state["unprotected"] is False and state["errors"] == 0
    began = time.monotonic()
    assert host(f"compare 2 {path} 1", timeout=600).startswith("0 |")
    print("load of %d words: %.1f s, compare %.1f s" % (len(words), took, time.monotonic() - began))


def test_esc_between_compare_blocks_stops_the_compare(host, sim, tmp_path):
    kind, start, _ = MDP
    words = words_of(2000, seed=13)
    path = write(tmp_path, "dsp0.edb", image_text(words))
    assert host(f"load {kind} {path} 0").startswith("1 |")
    # Slow block reads, so that Esc comes while blocks are still to be read.
    rule = sim.fault("delay", ms=150, slave=0, code=10)

    def delayed():
        return next(f["fired"] for f in sim.call("faults")["faults"] if f["id"] == rule)

    host.proc.stdin.write(f"compare {kind} {path} 0 esc\n")
    host.proc.stdin.flush()
    assert wait_until(lambda: delayed() >= 2)
    host.proc.stdin.write("esc\n")
    host.proc.stdin.flush()
    result = host.read(120)
    assert result.startswith("2 |"), result
    assert result.endswith(" | User stop")
    assert "Compare ended successfully" not in result


def test_clear_that_never_ends_fails_the_load(host, sim, tmp_path):
    kind, _, _ = MDP
    path = write(tmp_path, "dsp0.edb", image_text(words_of(100, seed=17)))
    sim.call("loader", slave=0, clear_stuck=1)
    began = time.monotonic()
    result = host(f"load {kind} {path} 0", timeout=120)
    took = time.monotonic() - began
    assert result.startswith("0 |"), result
    assert "Clear page: page4 not ended after" in result
    assert "Loading Fail !!! " in result
    assert 14 < took < 60        # the clear's 15 s bound, no more


@pytest.mark.parametrize("slave,setup,text", [
    (0, lambda sim: put_name(sim, 0, BOOT_NAME_AT, "boot_ct05"),
     "ERROR: try load core(21061) software, to core(21262)"),
    (0, lambda sim: put_name(sim, 0, BOOT_NAME_AT, "nobody's board"), "ERROR: Unknown core type"),
    (2, lambda sim: put_name(sim, 2, NAME_PAGE, "axis1"), "Only firmware 'axis1' can load to this contr'"),
    (2, lambda sim: sim.call("flash_erase", slave=2, address=NAME_PAGE, count=16),
     "Not define firm name 'dsp1' in page 0043c000"),
], ids=["core type", "unknown board", "firmware name", "erased name page"])
def test_controller_checks_refuse_before_anything_is_cleared(host, sim, tmp_path, slave, setup, text):
    setup(sim)
    name = "dsp0" if slave == 0 else "dsp1"
    path = write(tmp_path, name + ".edb", image_text(words_of(64), name=name))
    since = len(sim.call("loader", slave=slave)["log"])
    frames = sim.call("loader", slave=slave)["frames"]
    result = host(f"loadkind 1 {path} {slave}")
    assert result == "0 | " + text
    assert loader_events(sim, slave, since) == []
    assert sim.call("loader", slave=slave)["frames"] == frames


def test_program_language_image_of_a_core_type_1_board(host, sim, tmp_path):
    """Vexa of core types 1, 3 and 4 lies at 0x448000..0x457F00: its addresses
    carry 0x40000, the 16-bit space mask of the address table, but also
    0x400000 of the alternate space mask, which the table tests first, so the
    compare reads 32-bit elements there like everywhere in flash. The load
    starts from normal mode, clears both pages and compares equal."""
    start, end = 0x448000, 0x457F00
    put_name(sim, 2, NAME_PAGE, "dsp1")
    sim.boot(2, False)
    words = words_of(0xC000, seed=19)        # into the second page
    path = write(tmp_path, "dsp1.txt", image_text(words, name="dsp1"))
    since = len(sim.call("loader", slave=2)["log"])
    result = host(f"loadkind 4 {path} 2", timeout=600)
    assert result.split(" | ")[0] == "1", result[-400:]
    # The switch back to normal mode is posted: the load may return before
    # the slave has taken it.
    def modes():
        return [e for e in loader_events(sim, 2, since) if e in ("boot", "normal")]
    assert wait_until(lambda: modes() == ["boot", "normal"]), modes()
    events = loader_events(sim, 2, since)
    assert [e for e in events if e.startswith("clear ")] == ["clear 450000", "clear 448000"]
    assert sim.call("flash_read", slave=2, address=start, count=len(words))["cells"] == words
    assert sim.call("flash_read", slave=2, address=end, count=4)["cells"] == \
        [sum(words) & 0xFFFF, sum(words) >> 16 & 0xFFFF, len(words) & 0xFFFF, 0]
    assert host(f"compare 4 {path} 2", timeout=600).startswith("0 |")


def test_questions_go_through_the_message_boxes(host, sim, tmp_path):
    """Logged boxes take their default button: the file name conflict has
    Cancel preselected (the load ends with -1, nothing cleared), the
    protected page OK (the boot program loads)."""
    boxes = host.box_log
    before = boxes.read_text(errors="replace") if boxes.exists() else ""
    path = write(tmp_path, "axis1.edb", image_text(words_of(64), name="axis1"))
    since = len(sim.call("loader", slave=0)["log"])
    assert host(f"loadkind 1 {path} 0") == "-1"
    assert loader_events(sim, 0, since) == []
    path = write(tmp_path, "boot.edb", image_text(words_of(64, seed=23), name="boot_ct00"))
    result = host(f"loadkind 0 {path} 0")
    assert result.split(" | ")[0] == "1", result
    new = boxes.read_text(errors="replace")[len(before):].splitlines()
    # caption, text, style (OK/Cancel, top-most, task-modal, user icon 0;
    # Cancel preselected for the conflict); the beep before the protected page.
    assert new[0].startswith("Warnning, File name conflict\tSlave name 'dsp0' in system.rvx file not match "
                             "the slave name 'axis1' in 'edb' file \\n \\t\\tDo you want to continue ?\t")
    assert int(new[0].rsplit("\t", 1)[1], 16) == 0x1 | 0x100 | 0x40000 | 0x2000 | 0x80
    assert new[1].startswith("(beep)")
    assert new[2].startswith("Warnning, Write to protected page\tAre you sure you want to overwrite page0 ?\t")
    assert int(new[2].rsplit("\t", 1)[1], 16) == 0x1 | 0x40000 | 0x2000 | 0x80


def test_main_program_of_a_core_type_12_board(host, sim, tmp_path):
    """Core types 12 to 15 keep their flash outside the special space of their
    address table: its blocks come in the frame encoding of 32-bit values."""
    start, end = 0x330000, 0x337F00
    sim.call("loader", slave=3, clear_ms=50, sum_ms=10, protected_pages=[])
    sim.boot(3, True)
    words = words_of(3000, seed=29)
    path = write(tmp_path, "dsp12.edb", image_text(words, name="dsp12"))
    result = host(f"load 1 {path} 3")
    assert result.split(" | ")[0] == "1", result[-300:]
    assert sim.call("flash_read", slave=3, address=start, count=len(words))["cells"] == words
    assert host(f"compare 1 {path} 3").startswith("0 |")
    sim.call("flash_write", slave=3, address=start + 1001, cells=[words[1001] ^ 0x8000])
    assert "mismatch  in word 1001, address: %08x" % (start + 1001) in host(f"compare 1 {path} 3")
