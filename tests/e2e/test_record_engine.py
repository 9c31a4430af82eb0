"""The record engine over a controller's own link to the slave simulator
(tests/host/rechost, no record window): linear and circular records and a
lost sample answer recovered from the slave's FIFO, each compared sample by
sample with the simulator's generator functions through the data files and
the index the record leaves."""
import struct

import pytest

from sim.frames import float_bits
from sim.recorder import generator_value
from winhost import ROOT, Host, Simulator, wine_path

COM = 57   # a port number no other test uses
CONFIG = ROOT / "tests/e2e/fixtures/recengine"
NAMES = ["rec_cnt", "rec_sin", "rec_saw"]


def data_file(folder, position, fmt):
    raw = (folder / ("trivok00_%d.dat" % position)).read_bytes()
    size = struct.calcsize(fmt)
    return [struct.unpack_from(fmt, raw, i)[0] for i in range(0, len(raw), size)]


def check_against_generators(folder, rate, stored):
    index = (folder / "ghxp.rec").read_bytes()
    count, _, samples = struct.unpack_from("<iii", index)
    assert (count, samples) == (3, stored)
    assert struct.unpack_from("<d", index, 16)[0] == pytest.approx(rate / 20000.0)
    counter = data_file(folder, 1, "<i")
    sine = data_file(folder, 2, "<I")
    saw = data_file(folder, 3, "<h")
    assert len(counter) == len(sine) == len(saw) == stored
    k0 = counter[0]
    for i in range(stored):
        k = k0 + rate * i
        assert counter[i] == k, i
        assert sine[i] == generator_value("rec_sin", k), i
        assert saw[i] == struct.unpack("<h", struct.pack("<H", generator_value("rec_saw", k)))[0], i


def record(tmp_path, command, faults=()):
    with Simulator(CONFIG, COM, tmp_path) as sim:
        for action, match in faults:
            sim.client.fault(action, **match)
        with Host("rechost", CONFIG, COM, tmp_path, wine_path(tmp_path)) as host:
            host.open_port("300 20 3")
            return host(command, timeout=120).split()


def test_linear_record(tmp_path):
    result = record(tmp_path, "rec 3000 2 0 0 " + " ".join(NAMES))
    assert result[:2] == ["1", "3000"], result
    assert result[3:] == ["0", "0", "0"]
    check_against_generators(tmp_path, 2, 3000)


def test_circular_record_keeps_the_last_samples(tmp_path):
    result = record(tmp_path, "rec 500 1 1 40 " + " ".join(NAMES))
    assert result[0] == "1", result
    stored, total = int(result[1]), int(result[2])
    assert total > 500 and stored in (499, 500)
    check_against_generators(tmp_path, 1, stored)


def test_lost_answer_is_read_back_from_the_fifo(tmp_path):
    result = record(tmp_path, "rec 2000 1 0 0 " + " ".join(NAMES),
                    faults=[("no_answer", {"slave": 0, "code": 8, "nth": 5})])
    assert result[:2] == ["1", "2000"], result
    assert result[3:5] == ["1", "1"]       # one failed answer, one fall-back read
    check_against_generators(tmp_path, 1, 2000)
