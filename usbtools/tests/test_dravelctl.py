"""Dravelctl over the simulated device set: output, exit code and the device
library calls of each command line."""
import pytest

from conftest import STANDARD_DEVICES, run_table

USAGE = (
    "Usage: Dravelctl [-n device] [0 | 1] [-...]\n"
    "       -n device   use device with this serial number or registry base\n"
    "       0 | 1       turns switch off(0) or on(1)\n"
    "   r | y | g | o   turns red, yellow, green on or all off\n"
    "       -r          read the current setting\n"
    "       -R          return the current setting\n"
    "       -# switch#  select switch for multiple switch device, first=0, multiple comma seperated\n"
    "       -b\t\t\t binary mode, set or read all channels together, channel binary coded (1,2,4,8,16,....)\n"
    "       -i nnn      interval test, turn endless on/off and wait nnn ms between state change\n"
    "       -I nnn      interval test, turn once on/off and wait nnn ms between state change\n"
    "       -p t1 .. tn pulse, turn the switch 0.5 sec. on, then off wait t1 sec., turn on,off wait t2 sec.etc\n"
    "       -s          secure switching - wait and ask if switching was done\n"
    "       -v          print version\n"
    "       -h          print command usage\n"
    "       -l          list devices\n"
    "       -t          reseT the device\n"
    "       -d          print debug infos\n"
)


def devices(*changes):
    """The standard set with extra settings for some devices: (index, "k=v ...")."""
    lines = list(STANDARD_DEVICES)
    for index, extra in changes:
        lines[index] += " " + extra
    return lines


NOT_FOUND = "Dravel not found\n"
UNREACHABLE = "Dravel cannot be reached\n"

# command line, device changes, stdout, exit code, calls that change a device
CASES = [
    # switching channel 0 of the first accepted device (device 1)
    ("Dravelctl 1", [], "", 1, ["SetSwitch(1,16,1)=1"]),
    ("Dravelctl 1", [(1, "state=1")], "", 1, []),
    ("Dravelctl 0", [(1, "state=1")], "", 0, ["SetSwitch(1,16,0)=1"]),
    ("Dravelctl 1 -r", [(1, "state=1")], "", 1, []),
    ("Dravelctl -t 1", [], "", 1, ["SetSwitch(1,16,1)=1", "ResetDevice(1)=1"]),
    # several channels, higher channel numbers, choice by serial number
    ("Dravelctl -n 43981 -# 1,3 0", [(2, "state=0xa")], "", 0, ["SetSwitch(2,17,0)=1", "SetSwitch(2,19,0)=1"]),
    ("Dravelctl -n 43981 -# 123 1", [], "", 1, ["SetSwitch(2,28,1)=1"]),
    ("Dravelctl -N 43981 -# 15 1", [], "", 1, ["SetSwitch(2,31,1)=1"]),
    # traffic light: every lamp is written, the asked ones on
    ("Dravelctl -n 100 r g", [], "", 0, ["SetSwitch(3,16,1)=1", "SetSwitch(3,18,1)=1", "SetSwitch(3,17,0)=1"]),
    ("Dravelctl -n 100 Y", [(3, "state=7")], "", 0,
     ["SetSwitch(3,16,0)=1", "SetSwitch(3,18,0)=1", "SetSwitch(3,17,1)=1"]),
    ("Dravelctl -n 100 o", [(3, "state=7")], "", 0,
     ["SetSwitch(3,16,0)=1", "SetSwitch(3,18,0)=1", "SetSwitch(3,17,0)=1"]),
    # reading
    ("Dravelctl -r", [(1, "state=1")], "1\n", 1, []),
    ("Dravelctl -r", [], "0\n", 0, []),
    ("Dravelctl -R", [(1, "state=1")], "", 1, []),
    ("Dravelctl -r", [(1, "getfail=1")], "0\n", -1, []),
    # binary mode on the 16-channel switch
    ("Dravelctl -n 43981 -b 5", [], "", 5, ["SetMultiSwitch(2,5)=0"]),
    ("Dravelctl -n 43981 -b -r", [(2, "state=0x8001")], "32769", 32769, []),
    ("Dravelctl -n 4711 -b 1", [], "-b not supported by this device\n", -1, []),
    ("Dravelctl -n 43981 -b 5", [(2, "multifail=1")], UNREACHABLE, -1, ["SetMultiSwitch(2,5)=-1"]),
    # the Tervane form
    ("Tervane 4711 ON", [], "", 1, ["SetSwitch(1,16,1)=1"]),
    ("Tervane OFF", [(1, "state=1")], "", 0, ["SetSwitch(1,16,0)=1"]),
    ("Tervane 43981 ON", [], "", 1, ["SetSwitch(2,16,1)=1"]),
    ("Tervane 4711 -r", [], "", -1, []),
    # no device to take
    ("Dravelctl -n 999 1", [], NOT_FOUND, -1, []),
    ("Dravelctl -n 5 1", [], NOT_FOUND, -1, []),
    ("Tervane 999 ON", [], NOT_FOUND, -1, []),
    # failed writes: any failed write of a command fails it
    ("Dravelctl 1", [(1, "setfail=all")], UNREACHABLE, -1, ["SetSwitch(1,16,1)=0"]),
    ("Dravelctl -n 43981 -# 0,1 1", [(2, "setfail=16")], UNREACHABLE, -1,
     ["SetSwitch(2,16,1)=0", "SetSwitch(2,17,1)=1"]),
    ("Dravelctl -n 100 r", [(3, "setfail=16")], UNREACHABLE, -1,
     ["SetSwitch(3,16,1)=0", "SetSwitch(3,18,0)=1", "SetSwitch(3,17,0)=1"]),
    ("Dravelctl -t 1 -r", [(1, "setfail=all")], UNREACHABLE, -1, ["SetSwitch(1,16,1)=0"]),
    # a failed pulse skips the interval test: only the setting is tried again
    ("Dravelctl -p -I 20", [(1, "setfail=all")], UNREACHABLE, -1, ["SetSwitch(1,16,1)=0"] * 2),
    # usage, version, list
    ("Dravelctl -h", [], USAGE, -1, []),
    ("Dravelctl -h 1", [], USAGE, 1, ["SetSwitch(1,16,1)=1"]),   # the usage does not end the program
    ("Dravelctl -v", [], "Dravelctl version 5.0.0\n", -1, []),
    ("Dravelctl -h -v", [], USAGE + "Dravelctl version 5.0.0\n", -1, []),
    ("Dravelctl -l", [], "Device 0: Type=20, Version=1, SerNum=5\n"
                         "Device 1: Type=8, Version=31, SerNum=4711\n"
                         "Device 2: Type=48, Version=2, SerNum=43981\n"
                         "Device 3: Type=40, Version=1, SerNum=100\n", -1, []),
    # debug output
    ("Dravelctl -d 1", [],
     "Dravelctl version 5.0.0, Pelvaro version 513, expected 513\n"
     "OpenVostrel found 4 devices\n"
     "Device 0: Type=20, Version=1, SerNum=5\n"
     "Registry base : 14-01-00000005-\n"
     "Device 1: Type=8, Version=31, SerNum=4711\n"
     "Registry base : 08-1f-00001267-\n"
     "switch config got 1 switches, 0 buttons\n"
     "old switch setting = 0\n", 1, ["SetSwitch(1,16,1)=1"]),
    ("Dravelctl -n 43981 -d -b -r", [(2, "state=0x12")],
     "Dravelctl version 5.0.0, Pelvaro version 513, expected 513\n"
     "OpenVostrel found 4 devices\n"
     "Device 0: Type=20, Version=1, SerNum=5\n"
     "Registry base : 14-01-00000005-\n"
     "Device 1: Type=8, Version=31, SerNum=4711\n"
     "Registry base : 08-1f-00001267-\n"
     "Device 2: Type=48, Version=2, SerNum=43981\n"
     "Registry base : 30-02-0000abcd-\n"
     "switch config got 16 switches, 0 buttons\n"
     "old switch setting = 18\n"
     "state = 0x0012  -  18", 18, []),
]


@pytest.fixture(scope="module")
def table_runs(wine, tmp_path_factory):
    return run_table(wine, tmp_path_factory.mktemp("dravelctl"),
                     [(devices(*changes), command) for command, changes, *_ in CASES])


@pytest.mark.parametrize("index", range(len(CASES)), ids=[c[0] for c in CASES])
def test_command_line(table_runs, index):
    command, changes, stdout, code, effects = CASES[index]
    run = table_runs[index]
    assert (run.stdout, run.code) == (stdout, code)
    assert run.stderr == ""
    assert run.effects() == effects
    assert run.boxes == []


ARGUMENT_ERRORS = [
    ("Dravelctl -i 0", "illegal interval 0\n"),
    ("Dravelctl -I x", "illegal interval x\n"),
    ("Dravelctl -i", "missing interval -i\n"),
    ("Dravelctl -n", "missing serial number -n\n"),
    ("Dravelctl -n abc", "illegal serial number abc\n"),
    ("Dravelctl -# x", "illegal switch number x\n"),
    ("Dravelctl -# 1,x", "illegal switch number 1,x\n"),
    ("Dravelctl -#", "missing switch -#\n"),
    ("Dravelctl -p", "missing pulse delay -p\n"),
    ("Dravelctl -q", "illegal argument -q\n"),
    ("Dravelctl 1 xyz -v", "illegal argument xyz\n"),
    ("Tervane", ""),
    ("Tervane on", ""),
    ("Tervane 4711", ""),
]


@pytest.fixture(scope="module")
def error_runs(wine, tmp_path_factory):
    return run_table(wine, tmp_path_factory.mktemp("errors"),
                     [(STANDARD_DEVICES, command) for command, _ in ARGUMENT_ERRORS])


@pytest.mark.parametrize("index", range(len(ARGUMENT_ERRORS)), ids=[c[0] for c in ARGUMENT_ERRORS])
def test_command_line_errors_open_nothing(error_runs, index):
    stdout = ARGUMENT_ERRORS[index][1]
    run = error_runs[index]
    assert (run.stdout, run.code) == (stdout, -1)
    assert run.log == []


def test_state_persists_between_runs(usb):
    assert usb.run("Dravelctl -n 43981 -# 2,4 1").code == 1
    assert usb.states()[2] == 0b10100
    run = usb.run("Dravelctl -n 43981 -b -R")
    assert run.code == 0b10100


def test_device_object_refused(usb):
    usb.write_devices(["refuse"] + STANDARD_DEVICES)
    for command in ("Dravelctl 1", "Dravelctl -l"):
        run = usb.run(command)
        assert (run.stdout, run.stderr, run.code) == ("", "Can't open Pelvaro!\n", -1)
        assert run.calls == ["new=0"]


def test_interval_once_switches_on_then_off(usb):
    run = usb.run("Dravelctl -I 200")
    assert (run.stdout, run.code) == ("", 1)
    assert run.effects() == ["SetSwitch(1,16,1)=1", "SetSwitch(1,16,0)=1"]
    on, off = run.times("SetSwitch")
    assert off - on >= 195
    assert run.times("CloseVostrel")[0] - off >= 195


def test_endless_interval_ends_when_the_device_disappears(usb):
    # 3 calls find the device and read its state; then 3 writes succeed.
    usb.write_devices(devices((1, "dropafter=6")))
    run = usb.run("Dravelctl -i 20")
    assert (run.stdout, run.code) == (UNREACHABLE + UNREACHABLE, -1)
    assert run.effects() == ["SetSwitch(1,16,1)=1", "SetSwitch(1,16,0)=1", "SetSwitch(1,16,1)=1",
                             "SetSwitch(1,16,0)=0", "SetSwitch(1,16,0)=0"]


def test_pulses_with_delays(usb):
    run = usb.run("Dravelctl -d -p 1")
    assert run.code == 0
    assert run.stdout.endswith("old switch setting = 0\n\rShot 2 in 1 sec.   \rs h o t ******                ")
    assert run.effects() == ["SetSwitch(1,16,1)=1", "SetSwitch(1,16,0)=1"] * 2
    on1, off1, on2, off2 = run.times("SetSwitch")
    assert off1 - on1 >= 495 and off2 - on2 >= 495
    assert on2 - off1 >= 995


def test_pulse_list_end_is_read_as_an_argument(usb):
    # "-r" ends the pulse list and still asks for the read; no value was
    # given, so the read runs although the state is unchanged.
    run = usb.run("Dravelctl -p -r")
    assert (run.stdout, run.code) == ("0\n", 0)
    assert run.effects() == ["SetSwitch(1,16,1)=1", "SetSwitch(1,16,0)=1"]


def test_pulse_write_failure_fails_the_command(usb):
    usb.write_devices(devices((1, "setfail=all")))
    run = usb.run("Dravelctl -p 1")
    assert (run.stdout, run.code) == ("", -1)
    assert run.effects() == ["SetSwitch(1,16,1)=0"]


def test_secure_switching_repeats_an_ignored_setting(usb):
    usb.write_devices(devices((1, "ignoreset=1")))
    run = usb.run("Dravelctl -d -s 1")
    assert run.code == 1
    assert run.stdout.endswith("old switch setting = 0\nretry switch!\n")
    assert [c for c in run.calls if c.startswith(("SetSwitch(", "GetSwitch("))] == [
        "GetSwitch(1,16)=0", "SetSwitch(1,16,1)=1", "GetSwitch(1,16)=0",
        "SetSwitch(1,16,1)=1", "GetSwitch(1,16)=1"]
    assert run.times("GetSwitch(")[1] - run.times("SetSwitch")[0] >= 495
    assert usb.states()[1] == 1
