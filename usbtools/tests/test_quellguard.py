"""Quellguard over simulated watchdog devices: output, exit code and the
retriggers it makes."""
import pytest

from conftest import run_table

T5 = "device type=5 version=1 serial=51 switches=2"
T6 = "device type=6 version=1 serial=61 switches=2 state=2"
T7 = "device type=7 version=1 serial=71"
T8_MONITORED = "device type=8 version=1 serial=81 monitored=1"
T8_PLAIN = "device type=8 version=1 serial=82"
OTHER = "device type=48 version=1 serial=91 switches=16"
NONE_FOUND = "No appropriate device found\n"

# command line, devices, stdout, exit code, retriggers and resets
CASES = [
    ("Quellguard", [T7], "", 0, ["Quellguard(0,1,0)=1"]),
    ("Quellguard -d", [T7], "OpenVostrel found 1 devices\nQuellguard(1,0)\n", 0, ["Quellguard(0,1,0)=1"]),
    ("Quellguard -x 3", [T7], "", 0, ["Quellguard(0,3,0)=1"]),
    ("Quellguard 4 2 9 17", [T7], "", 0, ["Quellguard(0,4,2)=1"]),
    ("Quellguard -D 5", [T6], "OpenVostrel found 1 devices\ncurrent state = 1\n", 0, ["Quellguard(0,5,0)=1"]),
    ("Quellguard -d 7 3", [T8_MONITORED],
     "OpenVostrel found 1 devices\nQuellguard(7) Monitored Switch\n", 0, ["Quellguard(0,7,7)=1"]),
    ("Quellguard -d", [T8_PLAIN], "OpenVostrel found 1 devices\n" + NONE_FOUND, 0, []),
    ("Quellguard", [OTHER], NONE_FOUND, 0, []),
    ("Quellguard", [], NONE_FOUND, 0, []),
    ("Quellguard 4 2", [OTHER, T6, T8_MONITORED, T8_PLAIN, T7], "", 0,
     ["Quellguard(1,4,2)=1", "Quellguard(2,4,4)=1", "Quellguard(4,4,2)=1"]),
    ("Quellguard -r 2 2", [T8_MONITORED, T7], "", 0, ["Quellguard(0,2,2)=1", "Quellguard(1,2,2)=1"]),
]


@pytest.fixture(scope="module")
def table_runs(wine, tmp_path_factory):
    return run_table(wine, tmp_path_factory.mktemp("quellguard"), [(d, c) for c, d, *_ in CASES])


@pytest.mark.parametrize("index", range(len(CASES)), ids=[c[0] for c in CASES])
def test_retrigger_pass(table_runs, index):
    command, devices, stdout, code, effects = CASES[index]
    run = table_runs[index]
    assert (run.stdout, run.stderr, run.code) == (stdout, "", code)
    assert run.effects() == effects


@pytest.mark.parametrize("command, stdout", [
    ("Quellguard abc", "illegal timeout 1 (abc)\n"),
    ("Quellguard -l 5 x", "illegal timeout 2 (x)\n"),
    ("Quellguard 5 0 y", "illegal time between calms (y)\n"),
    ("Quellguard -l 5 0 -1", "illegal time between calms (-1)\n"),
])
def test_bad_numbers_open_nothing(usb, command, stdout):
    usb.write_devices([T7])
    run = usb.run(command)
    assert (run.stdout, run.code) == (stdout, 1)
    assert run.log == []


def test_reset_first_waits_a_second(usb):
    usb.write_devices([T5])
    run = usb.run("Quellguard -d -r")
    assert run.stdout == ("OpenVostrel found 1 devices\nfirst do a reset and wait 1 s\n"
                          "current state = 0\n")
    assert [c for c in run.calls if c.startswith(("Reset", "GetSwitch", "Quellguard"))] == [
        "ResetDevice(0)=1", "GetSwitch(0,17)=0", "Quellguard(0,1,0)=1"]
    assert run.times("GetSwitch")[0] - run.times("ResetDevice")[0] >= 995


def test_loop_ends_when_the_device_disappears(usb):
    # A pass costs two calls on the device (type, retrigger): three passes
    # retrigger it, the fourth finds no device of a watchdog type.
    usb.write_devices([OTHER, T7 + " dropafter=6"])
    run = usb.run("Quellguard -l 5 0 0")
    assert (run.stdout, run.code) == (NONE_FOUND, 0)
    assert run.effects() == ["Quellguard(1,5,0)=1"] * 3


def test_loop_pauses_after_each_retrigger(usb):
    usb.write_devices([T7 + " dropafter=4"])
    run = usb.run("Quellguard -l 1 0 1")
    assert (run.stdout, run.code) == (NONE_FOUND, 0)
    first, second = run.times("Quellguard")
    assert second - first >= 995
    assert run.times("CloseVostrel")[0] - second >= 995
