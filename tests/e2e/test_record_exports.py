"""The record exports end to end: a host of tavi.dll records variables of the
simulated slaves (tests/e2e/fixtures/recengine, whose recorders sample the
simulator's generator functions) into its arrays or into a text table with
its package, and the results are compared sample by sample with the
generators. Also: a lost sample answer read back from the slave's FIFO, and
StopRecord ending every session of a group."""
import contextlib
import struct

import pytest

from sim.recorder import generator_value
from winhost import ROOT, Host, Simulator, wine_path

COM = 58   # a port number no other test uses
CONFIG = ROOT / "tests/e2e/fixtures/recengine"
FR = 20000.0   # the slaves' sampling frequency (the database's default)


def as_float(bits):
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def as_int16(bits):
    return struct.unpack("<h", struct.pack("<H", bits & 0xFFFF))[0]


def expected(name, k):
    value = generator_value(name, k)
    return {"rec_cnt": float(value), "rec_sin": as_float(value), "rec_saw": float(as_int16(value))}[name]


@contextlib.contextmanager
def record_host(tmp_path, faults=(), *extra):
    with Simulator(CONFIG, COM, tmp_path) as sim:
        for action, match in faults:
            sim.client.fault(action, **match)
        with Host("recapihost", CONFIG, COM, tmp_path, wine_path(tmp_path), *extra) as host:
            host.open_port("300 20 3")
            host.sim = sim
            yield host


@pytest.fixture
def rec(tmp_path, request):
    with record_host(tmp_path, getattr(request, "param", ())) as host:
        yield host


def start(host, command):
    answer = host(command)
    if answer == "missing":
        pytest.skip("the library has no record exports")
    return answer


def check_arrays(host, names, rate, samples):
    rows = [[float(v) for v in host("values %d 0 %d" % (k, samples)).split()] for k in range(len(names))]
    k0 = int(rows[names.index("rec_cnt")][0])
    for k, name in enumerate(names):
        for i in range(samples):
            assert rows[k][i] == expected(name, k0 + rate * i), (name, i)


def test_arrays_of_three_variables(rec):
    names = ["rec_saw", "rec_cnt", "rec_sin"]
    assert start(rec, "data 2 1500 " + " ".join(names)).startswith("0 Start record ok")
    assert rec("wait") == "0 1500"
    check_arrays(rec, names, 2, 1500)


def test_host_without_message_loop_gets_its_record(tmp_path):
    """No GUI thread: the session windows belong to the host's thread, which
    only polls the status; the status call delivers the windows' messages."""
    with record_host(tmp_path, (), "nogui") as host:
        names = ["rec_cnt", "rec_sin"]
        assert start(host, "data 3 600 " + " ".join(names)).startswith("0 Start record ok")
        assert host("wait") == "0 600"
        check_arrays(host, names, 3, 600)


@pytest.mark.parametrize("rec", [[("no_answer", {"slave": 0, "code": 8, "nth": 4})]], indirect=True)
def test_lost_answer_is_recovered(rec):
    names = ["rec_cnt", "rec_saw"]
    assert start(rec, "datan 1 2000 " + " ".join(names)).startswith("0")
    assert rec("wait") == "0 2000"
    check_arrays(rec, names, 1, 2000)


def test_text_table_of_two_slaves(rec, tmp_path):
    out = tmp_path / "two.txt"
    names = ["rec_cnt", "3^rec_sin", "rec_saw", "3^rec_cnt"]
    assert start(rec, "filen 4 800 %s 0 %s" % (wine_path(out), " ".join(names))).startswith("0")
    # The group ends when its first member has its samples: the others stop
    # then, and the results hold what all of them have.
    status, samples = rec("wait").split()
    n = int(samples)
    assert status == "0" and 0 < n <= 800
    lines = out.read_bytes().split(b"\r\n")
    header = lines[0].decode()
    assert header.split() == ["Time(sec)", "0^rec_cnt", "3^rec_sin", "0^rec_saw", "3^rec_cnt"]
    assert len(header) == 5 * 20
    rows = [line.decode().split() for line in lines[1:] if line]
    assert len(rows) == n
    k0 = int(rows[0][1])   # each slave counts its own ticks
    for i, row in enumerate(rows):
        assert float(row[0]) == pytest.approx(i * 4 / FR, abs=1e-6)
        k_slave0, k_slave3 = int(row[1]), int(row[4])
        assert k_slave0 == k0 + 4 * i
        assert k_slave3 == int(rows[0][4]) + 4 * i
        assert float(row[2]) == pytest.approx(as_float(generator_value("rec_sin", k_slave3)), abs=1e-6)
        assert int(row[3]) == as_int16(generator_value("rec_saw", k_slave0))
    # The package: magic words, the index of the group and the data files.
    package = (tmp_path / "two.gpp").read_bytes()
    assert package[:8] == bytes.fromhex("22 45 AF 13 22 45 AF 13")
    count, _, samples = struct.unpack_from("<iii", package, 8)
    assert (count, samples) == (4, n)
    captions = [package[32 + 120 * s + 60:32 + 120 * s + 90].split(b"\0")[0].decode() for s in range(4)]
    assert sorted(captions) == ["0^rec_cnt", "0^rec_saw", "3^rec_cnt", "3^rec_sin"]


def test_stop_record_ends_the_group(rec, tmp_path):
    out = tmp_path / "stop.txt"
    assert start(rec, "filen 1 1000000 %s 0 rec_cnt 3^rec_cnt" % wine_path(out)).startswith("0")
    assert rec("status").split()[0] == "2"
    assert rec("stop") == "0"
    status, samples = rec("wait").split()
    assert status == "0" and int(samples) > 0
    rows = [line.split() for line in out.read_text().splitlines()[1:] if line.strip()]
    assert len(rows) == int(samples)
