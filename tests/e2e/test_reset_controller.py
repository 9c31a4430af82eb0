"""resetController against the simulated boot loader: the slave enters boot
mode and returns to normal mode, in the caller's thread and on the GUI
thread; a slave that does not answer, a medium that is closed and a slave
number outside 0..31 each give their own result, in bounded time."""
import time

import pytest

from winhost import ROOT, Host, Simulator, wait_until

COM = 43   # a port number no other test uses
CONFIG = ROOT / "sim/tests/fixtures/loader"


@pytest.fixture(scope="module")
def sim(tmp_path_factory):
    with Simulator(CONFIG, COM, tmp_path_factory.mktemp("sim")) as s:
        yield s.client


@pytest.fixture(autouse=True)
def clean(sim):
    sim.clear_faults()
    for slave in (0, 1):
        sim.call("loader", slave=slave, boot_delay_ms=0, normal_delay_ms=0)
        sim.boot(slave, False)
    yield
    sim.clear_faults()


def modes_after(sim, slave, since):
    return [e[1] for e in sim.call("loader", slave=slave)["log"][since:] if e[1] in ("boot", "normal")]


def log_length(sim, slave):
    return len(sim.call("loader", slave=slave)["log"])


@pytest.mark.parametrize("gui_thread", [False, True], ids=["caller thread", "GUI thread"])
def test_slave_enters_boot_mode_and_returns(sim, tmp_path, gui_thread):
    with Host("loaderhost", CONFIG, COM, tmp_path) as host:
        host.open_port("1000 20 2")
        if gui_thread:
            assert host("mfc") == "0"
        for slave in (0, 1):    # sw_reset of a core type 0 and of a core type 10 slave
            since = log_length(sim, slave)
            # With a GUI thread the export returns 1 (the request ran there).
            assert host(f"reset {slave}") == ("1" if gui_thread else "0")
            assert wait_until(lambda: modes_after(sim, slave, since) == ["boot", "normal"]), \
                modes_after(sim, slave, since)
            assert sim.call("loader", slave=slave)["boot"] is False


def test_slave_that_does_not_answer_gives_no_answer(sim, tmp_path):
    with Host("loaderhost", CONFIG, COM, tmp_path) as host:
        host.open_port("1000 20 2")
        sim.fault("no_answer", slave=0)
        since = log_length(sim, 0)
        began = time.monotonic()
        assert host("reset 0", timeout=90) == "4"
        print("reset of a silent slave: %.1f s" % (time.monotonic() - began))
        # The switch back was still asked for.
        assert wait_until(lambda: modes_after(sim, 0, since)[-1:] == ["normal"])


def test_closed_medium_and_slave_out_of_range(sim, tmp_path):
    with Host("loaderhost", CONFIG, COM, tmp_path) as host:
        assert host("reset 0") == "153"
        host.open_port("1000 20 2")
        assert host("reset 32") == "31"
        assert host("reset -1") == "31"
