"""Variables, arrays, states and functions of the demo network through the
exports: a host program (accesshost.exe) loads tavi.dll under Wine and runs
one command per line against the slave simulator, on a Wine COM port,
again on the virtual CAN bus and on the simulated EtherCAT chain. Each case
checks the export's result and, where data moves, the slave memory."""
import shutil
import struct

import pytest

from winhost import DEMO_CONFIG, Host, Simulator, eth_com, wait_until

COM = 26   # a port number no other test uses


def f32(x):
    """x as the slave's 32-bit float holds it."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


def start_host(tmp, bus):
    """accesshost.exe on the demo configuration, on the simulator's line. On
    EtherCAT on a copy of it: the library writes the slaves it found there."""
    config = DEMO_CONFIG
    if bus.ecat is not None:
        config = tmp / "config"
        shutil.copytree(DEMO_CONFIG, config)
    return Host("accesshost", config, bus.com, tmp, canbus=bus.canbus, ecat=bus.ecat)


ETH_PORT = {"eth-udp": 5000, "eth-tcp": 10001}


@pytest.fixture(scope="module", params=["serial", "can", "ecat", "eth-udp", "eth-tcp"])
def bus(request, tmp_path_factory):
    """The simulator on a COM port, on the CAN bus, on EtherCAT or over
    Ethernet (UDP data port 5000 opened through the service port, or TCP
    10001)."""
    com = COM if request.param == "serial" else request.param
    with Simulator(DEMO_CONFIG, "eth" if com in ETH_PORT else com, tmp_path_factory.mktemp("sim")) as s:
        s.com = eth_com(s, ETH_PORT[com]) if com in ETH_PORT else com
        yield s


@pytest.fixture(scope="module")
def sim(bus):
    return bus.client


@pytest.fixture(scope="module")
def host(bus, tmp_path_factory):
    with start_host(tmp_path_factory.mktemp("host"), bus) as h:
        # Short answer time-out and few tries keep the silent-slave cases short.
        yield h.open_port("200 20 2")


@pytest.fixture(autouse=True)
def clean(sim):
    sim.clear_faults()
    for slave in range(3):
        sim.boot(slave, False)
    yield
    sim.clear_faults()


# ---- single variables ------------------------------------------------------

@pytest.mark.parametrize("slave,name,written,stored", [
    (0, "speed", 12.5, 12.5),             # float
    (0, "kp", 0.001, f32(0.001)),         # user float: 32-bit precision
    (0, "count", 12.7, 12),               # 32-bit integer: cut towards zero
    (0, "count", -3.9, -3),
    (0, "count", 3e9, 2147483647),        # beyond the range: limited
    (0, "gain16", -7, -7),                # 16-bit
    (0, "gain16", 1e9, 32767),            # 16-bit beyond its range: limited to it
    (0, "gain16", -1e9, -32768),
    (0, "ref_pos", -100000, -100000),     # user 32-bit
    (1, "pos", -0.25, -0.25),
    (1, "local_cal", 2.5, 2.5),           # slave 1 only
    (1, "jog", 3.0, 3.0),
    (2, "jog2", -4.0, -4.0),
    (2, "vel16", 300, 300),
    (2, "vel16", 70000.7, 32767),
])
def test_variable_round_trip(host, sim, slave, name, written, stored):
    assert host(f"set {name} {written!r} {slave}") == "0"
    assert sim.get(slave, name) == stored
    assert host(f"get {name} {slave}") == f"0 {stored:.9g}"
    # A value the slave holds comes back as it is.
    sim.set(slave, name, 7)
    assert host(f"get {name} {slave}") == "0 7"


@pytest.mark.parametrize("slave,name,value", [
    (0, "big64", -5),
    (0, "big64", (1 << 40) + 3),
    (1, "pos64", -(1 << 63)),
    (2, "pos64", (1 << 63) - 1),
])
def test_64bit_round_trip(host, sim, slave, name, value):
    assert host(f"set64 {name} {value} {slave}") == "0"
    assert sim.get(slave, name) == value
    assert host(f"get64 {name} {slave}") == f"0 {value}"


@pytest.mark.parametrize("command,result", [
    ("get nosuch 0", "201 -12345"),         # unknown name: nothing sent
    ("set nosuch 1 0", "201"),
    ("get local_cal 2", "201 -12345"),      # slave 2 does not inherit it
    ("get hidden_x 0", "201 -12345"),       # alternative space is hidden
    ("get big64 0", "221 -12345"),          # 64-bit given to the 32-bit form
    ("set pos64 1 1", "221"),
    ("get64 count 0", "220 -12345"),        # 32-bit given to the 64-bit form
    ("set64 speed 1 0", "220"),
    ("geta S table 2 0", "204 -12345 -12345"),  # 16-bit form on a float array
    ("geta D nosuch 2 0", "201 -12345 -12345"),
    ("geta D big64 1 0", "221 -12345"),
])
def test_lookup_errors_send_nothing(host, sim, command, result):
    sim.clear_log()
    assert host(command) == result
    # (the keep-alive frames of the open link aside)
    assert not [e for e in sim.log() if e["dir"] == "rx" and e.get("code") != 24]


def test_addresses_packed_and_scope_reads(host, sim):
    # The third field of the variable's line (the type byte), then the type code.
    assert host("addr speed 0") == f"{0x20000102} 0 3"
    assert host("addr table 0").split()[:2] == [str(0x20000200), "0"]
    assert host("addr local_cal 1").split()[:2] == [str(0x20000120), str(0x80)]
    assert host("addr nosuch 0") == "-100 -7 0"
    sim.set(0, "speed", 1.5)
    sim.set(0, "count", 31)
    assert host("scope speed,count 0").split()[:3] == ["0", "1.5", "31"]
    assert host("scope speed 0").split()[0] == "301"
    assert host("scope speed,count,gain16 0").split()[0] == "301"
    r = host("pac speed,count 0").split()
    assert r[0] == "0" and r[3:5] == ["0", "0"]
    assert host("pac speed,nosuch 0").split()[0] == "203"


# ---- arrays ---------------------------------------------------------------

@pytest.mark.parametrize("mode,slave,name,count", [
    ("D", 0, "table", 1),
    ("D", 0, "table", 7),
    ("D", 0, "table", 62),      # one full block
    ("D", 0, "table", 63),      # a block and one element
    ("D", 0, "table", 100),
    ("N", 0, "table", 100),     # raw words through a float buffer
    ("D", 0, "coef", 4),
    ("S", 0, "arr16", 32),
    ("D", 1, "trace", 64),      # element step 2
    ("D", 2, "trace", 33),
])
def test_array_round_trip(host, sim, mode, slave, name, count):
    start, step = (-20, 1) if mode == "S" else (-1.5, 0.25)
    values = [start + i * step for i in range(count)]
    assert host(f"ramp {mode} {name} {count} {slave} {start} {step}") == "0"
    for i, v in enumerate(values):
        assert sim.get(slave, f"{name}[{i}]") == v, i
    # Change the slave's copy, read it back element by element.
    for i in range(count):
        sim.set(slave, f"{name}[{i}]", values[count - 1 - i])
    r = host(f"geta {mode} {name} {count} {slave}").split()
    assert r[0] == "0"
    assert [float(x) for x in r[1:]] == values[::-1]


def test_array_edge_counts(host, sim):
    sim.clear_log()
    assert host("seta D table 0") == "0"           # count 0: nothing sent
    assert host("geta D table 0 0") == "0"
    assert not [e for e in sim.log() if e["dir"] == "rx"]
    # 16-bit elements written as doubles are limited to their range.
    assert host("seta D arr16 0 40000 -40000 -7.9") == "0"
    assert [sim.get(0, f"arr16[{i}]") for i in range(3)] == [32767, -32768, -7]


@pytest.mark.parametrize("read,held,write,values,stored,wire", [
    # floats go as the slave's memory holds them, low byte first
    ("table", [1.25, -2.5], "table", [1.5, 2.5], [1.5, 2.5], "00 00 c0 3f 00 00 20 40"),
    ("table", [0.5, 1.5, 2.5], "coef", [9, 8], [9, 8], "00 00 10 41 00 00 00 41"),
    # 16-bit elements as 16-bit integers, limited to their range
    ("arr16", [-2, 300, 7], "arr16", [-7.9, 1e9, -40000], [-7, 32767, -32768], "f9 ff ff 7f 00 80"),
    # one 16-bit element read, floats written
    ("gain16", [-3], "table", [0.25], [0.25], "00 00 80 3e"),
])
def test_get_and_set_doubles(host, sim, read, held, write, values, stored, wire):
    """getAndSetArrayDN reads one array and writes another in one request."""
    def element(name, i):
        return f"{name}[{i}]" if name != "gain16" else name
    for i, v in enumerate(held):
        sim.set(0, element(read, i), v)
    sim.clear_log()
    # The write goes four elements on, so that it never overlaps the read.
    start = 4 if read == write else 0
    args = " ".join(repr(v) for v in values)
    r = host(f"gsd {read} {len(held)} {write}[{start}] 0 {args}")
    assert r == "0 " + " ".join(f"{v:.9g}" for v in held)
    assert [sim.get(0, element(write, start + i)) for i in range(len(values))] == stored
    frames = [bytes.fromhex(e["hex"].replace(" ", "")) for e in sim.log()
              if e["dir"] == "rx" and e.get("code") == 18]
    assert len(frames) == 1
    assert frames[0][11:-1] == bytes.fromhex(wire)


# ---- states and functions -------------------------------------------------

def test_states_by_name(host, sim):
    def bit(slave, number):
        return sim.call("states", slave=slave)["bits"].get(str(number), 0)

    assert host("setstate 0 BRAKE 1") == "0"
    assert bit(0, 17) == 1
    assert host("setstate 0 BRAKE 0") == "0"
    assert bit(0, 17) == 0
    assert host("setstate 1 HOMED 1") == "0"
    assert bit(1, 1) == 1
    assert host("setstate 0 HOMED 1") == "601"      # a state of the axis slaves only
    assert host("state 0 RUN").split()[0] == "0"
    assert host("state 0 NOSTATE").split()[0] == "601"


def test_functions(host, sim):
    sim.call("calls", slave=0, clear=True)
    sim.call("run_result", slave=0, label="run_test", result=3)
    assert host("run run_test 0").split()[0] == "3"
    assert host("run init_fn 0").split()[0] == "0"
    labels = [c["label"] for c in sim.call("calls", slave=0)["calls"]]
    assert labels == [0x1010, 0x1000]
    assert host("run nosuch 0") == "-1 Unrecognized function 'nosuch' in slave 0"
    # Values into an array, then the call.
    assert host("setrun tmask init_fn 0 5 6") .split()[0] == "0"
    assert [sim.get(0, f"tmask[{i}]") for i in range(2)] == [5, 6]
    assert host("setrun nosuch init_fn 0 1").startswith("-1 ")
    assert host("kill 0 9 0 0") == "262"     # beyond the slave's 8 tasks


# ---- the slave's own answers ----------------------------------------------

def test_boot_mode_is_reported(host, sim):
    sim.boot(0, True)
    sim.set(0, "count", 5)
    assert host("get count 0") == "261 5"
    assert host("set count 6 0") == "261"
    assert host("geta D table 2 0").split()[0] == "261"
    assert host("kill 0 1 0 0") == "261"
    sim.boot(0, False)
    assert host("get count 0") == "0 6"


@pytest.mark.parametrize("command", ["get count 0", "set count 1 0", "seta D table 0 1 2", "setstate 0 RUN 1"])
def test_error_answers(host, sim, command):
    sim.fault("error", slave=0, error=7, times=1)
    assert host(command).split()[0] == "407"
    assert host(command).split()[0] == "0"


def last_seq(sim):
    return sim.call("log", since=1 << 62, limit=0)["last"]


def reads_of_pos(sim, since):
    """The reads of slave 1's pos (address 0x100) the slaves received since."""
    return [e for e in sim.log(since=since) if e["dir"] == "rx" and e.get("kind") == "request"
            and e.get("slave") == 1 and e.get("code") == 0 and bytes.fromhex(e["hex"])[4:7] == b"\x00\x01\x00"]


def test_silent_slave_then_recovery(host, sim):
    sim.set(1, "pos", 2.0)
    rule = sim.fault("no_answer", slave=1)
    since = last_seq(sim)
    first = host("get pos 1").split()[0]
    assert first not in ("0", "261")
    assert reads_of_pos(sim, since)
    # The failure is stored: the next call returns it without asking the
    # slave again (only a probe read of another address may go out for it).
    # (The last try may have met the link's recovery pause and been refused
    # with 156, which is not stored: then the stored error is the time-out.)
    since = last_seq(sim)
    assert host("get pos 1").split()[0] == (first if first != "156" else "4")
    # The other slaves are still served. Not every request at once: the
    # recovery from the time-out refuses requests with 156 during its pause,
    # and a probe read that the silent slave leaves unanswered times out in
    # turn when the line is quiet, ending the request then in flight.
    results = []
    assert wait_until(lambda: results.append(host("get count 0").split()[0]) or results[-1] == "0"), results
    assert set(results) <= {"0", "156", "4"}, results
    # That answered read went out after anything the second call sent.
    assert not reads_of_pos(sim, since)
    sim.clear_faults(rule)
    answers = []
    assert wait_until(lambda: answers.append(host("get pos 1")) or answers[-1] == "0 2", step=0.1), answers[-5:]


def test_array_block_lost_once_is_sent_again(host, sim):
    # The second block read of the transfer goes unanswered once: the block
    # times out, is asked again, and the data arrive whole.
    values = [i * 0.5 for i in range(64)]
    for i, v in enumerate(values):
        sim.set(2, f"trace[{i}]", v)
    sim.fault("no_answer", slave=2, code=10, nth=2)
    # The tries after the time-out meet the recovery pause (156, each
    # counted as a try, 20 ms apart) for as long as the reader needs to get
    # through it, which a loaded machine stretches: thirty tries leave room
    # for the one that succeeds.
    assert host("setcom 200 20 30") == "0"
    try:
        r = host("geta D trace 64 2").split()
    finally:
        assert host("setcom 200 20 2") == "0"
    assert r[0] == "0"
    assert [float(x) for x in r[1:]] == values
    assert [f["fired"] for f in sim.call("faults")["faults"]] == [1]


# ---- result texts ------------------------------------------------------------

@pytest.mark.parametrize("command,text", [
    ("err 201 foo 1", "Unrecognized variable 'foo' in axis(1)"),
    ("err 201 foo 5", "Unrecognized variable 'foo' in (5)"),    # no slave 5 in the database
    ("err 252 - 31", "(31) is not defined in cnf file"),
    ("err 201 foo 32", "Unrecognized variable 'foo' in slave 32"),
])
def test_error_texts_name_the_slave(host, command, text):
    assert host(command) == text


# ---- the configuration folder -------------------------------------------------

def test_overlong_configuration_folder_is_refused(host):
    # 199 characters with the closing backslash fit; one more is refused
    # whole (no controller), with a box that names the limit.
    assert host("openlong 200") == "null"
    boxes = host.box_log.read_text(errors="replace")
    assert "Configuration folder too long" in boxes
    assert "limit is 199 characters" in boxes
    # The host's own controller is untouched.
    assert host("get count 0").split()[0] == "0"


# ---- without a controller -------------------------------------------------

def test_null_handle_without_controller(bus, tmp_path):
    h = start_host(tmp_path, bus)
    try:
        assert h("delete") == "0"
        for command in ["get speed 0", "set speed 1 0", "get64 big64 0", "set64 big64 1 0", "geta D table 2 0",
                        "seta N table 0 1", "geta S arr16 1 0", "pac speed 0", "scope speed,count 0",
                        "gsd table 1 coef 0 1", "state 0 RUN", "setstate 0 RUN 1", "run init_fn 0",
                        "setrun tmask init_fn 0 1", "kill 0 1 0 0", "addr speed 0"]:
            assert h(command).split()[0] == "-1", command
        # Without a controller a slave has only its number.
        assert h("err 201 foo 1") == "Unrecognized variable 'foo' in slave 1"
    finally:
        h.close()
