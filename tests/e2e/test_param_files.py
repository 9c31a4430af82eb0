"""Parameter files asked for by slave messages: the library saves the listed
variables of the slave into a ".prm" file of the slave's folder or loads them
back, and writes 0 or -1 into the slave's `slon`. Runs the host program
slmsghost.exe under Wine against the simulator on COM 35."""

import pytest

from slmsg_env import session
from winhost import PREFIX, wait_until

COM = 35
PENDING = 5   # a value of `slon` no outcome gives

# What a save writes for the demo's "params1" list with these values.
VALUES = {"count": 31, "speed": 0.5, "gain16": -2, "big64": 0x123456789,
          "table[0]": 1.5, "table[1]": -0.25}
SAVED = (
    "count                         = 31; // HexValue=0000001f\n"
    "speed                         = 0.5; // HexValue=3f000000\n"
    "gain16                        = -2; // HexValue=fffe\n"
    "big64                         = 4.88672e9; // HexValue=0000000123456789\n"
    "table[0]                      = 1.5; // HexValue=3fc00000\n"
    "table[1]                      = -0.25; // HexValue=be800000\n"
)


@pytest.fixture(scope="module")
def env(tmp_path_factory):
    with session(tmp_path_factory.mktemp("prm"), COM) as opened:
        yield opened


def run_message(sim, number, timeout=20.0):
    """Sends message `number` of slave 0 and returns `slon` once it changed."""
    sim.set(0, "slon", PENDING)
    sim.message(0, number)
    assert wait_until(lambda: sim.get(0, "slon") != PENDING, timeout), "slon was not written"
    return sim.get(0, "slon")


def text_of(path):
    return path.read_bytes().decode().replace("\r\n", "\n")


def test_save_change_load_restores_the_memory(env):
    config, sim, host = env
    prm = config / "drive/params1.prm"
    for name, value in VALUES.items():
        sim.set(0, name, value)

    assert run_message(sim, 3) == 0                    # save
    assert text_of(prm) == SAVED

    changed = {"count": 7, "speed": -12.0, "gain16": 300, "big64": -1,
               "table[0]": 99.0, "table[1]": 3.0}
    for name, value in changed.items():
        sim.set(0, name, value)
    since = sim.call("clear_log")["last"]
    assert run_message(sim, 4) == 0                    # load
    for name, value in VALUES.items():
        assert sim.get(0, name) == value, name

    # The two table elements went as one block write, the others one by one.
    codes = [e["code"] for e in sim.log(since=since) if e.get("kind") == "request" and e["dir"] == "rx"]
    assert codes.count(11) == 1
    assert codes.count(15) == 1                        # big64


def test_load_takes_hex_bits_and_plain_numbers(env):
    config, sim, host = env
    prm = config / "drive/params1.prm"
    prm.write_text("/ hand-written\n"
                   "count = 0x1F;\n"
                   "gain16 = 12;\n"
                   "speed = 0.25; // HexValue=3f000000\n")
    sim.set(0, "count", 0)
    assert run_message(sim, 4) == 0
    assert sim.get(0, "count") == 31
    assert sim.get(0, "gain16") == 12
    assert sim.get(0, "speed") == 0.5                  # the bits win over the text


@pytest.mark.parametrize("content,slon", [
    ("count\nno_such_name\n", -1),                      # unknown name: the save fails
    ("count\nRUN\n", -1),                               # a state is no memory to read
])
def test_failed_save_keeps_the_file(env, content, slon):
    config, sim, host = env
    prm = config / "drive/params1.prm"
    prm.write_text(content)
    assert run_message(sim, 3) == slon
    assert prm.read_text() == content


def test_save_without_a_list_fails(env):
    config, sim, host = env
    assert run_message(sim, 9) == -1                   # "missing"
    assert not (config / "drive/missing.prm").exists()


@pytest.mark.parametrize("number", [6, 7, 8])          # save "..\evil", save "C:\evil", load "..\evil"
def test_names_outside_the_slave_folder_are_refused(env, number):
    config, sim, host = env
    outside = config / "evil.prm"
    outside.write_text("count = 777;\n")
    drive_c = PREFIX / "drive_c/evil.prm"
    existed = drive_c.exists()
    sim.set(0, "count", 5)

    assert run_message(sim, number) == -1
    assert outside.read_text() == "count = 777;\n"     # neither read nor rewritten
    assert drive_c.exists() == existed
    assert sim.get(0, "count") == 5

    message = host.wait_message(2000)
    if message == "noexport":
        return
    assert message is not None
    code, colour, lost, words, text = message
    assert code == number
    assert "refused" in text and "evil" in text


def test_deleting_the_controller_ends_a_running_save(env):
    """Runs last: it deletes the module's controller while a save runs."""
    config, sim, host = env
    prm = config / "drive/params1.prm"
    names = "".join(f"table[{i % 100}]\n" for i in range(1000))
    prm.write_text(names)
    sim.set(0, "slon", PENDING)
    # Slow answers keep the save running for minutes.
    sim.fault("delay", slave=0, code=0, ms=100)
    since = sim.call("clear_log")["last"]
    sim.message(0, 3)
    sim.wait_log(lambda e: e.get("kind") == "request" and e.get("code") == 0, since=since)

    assert host("delete", timeout=60) == "0"           # does not wait for the save
    assert prm.read_text() == names                    # stopped before every value was read
    assert sim.get(0, "slon") != 0
    host.close()
    assert host.proc.returncode == 0                   # and the host ends normally
