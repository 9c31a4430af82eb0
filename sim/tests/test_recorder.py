"""The simulated record buffer: arming through the recorder's variables,
sample answers of message code 8 compared with the generator functions,
the FIFO pointers of the fall-back read, the trigger modes and overrun."""

import struct

import pytest

from sim import frames as fr
from sim.config import SlaveConfig, Variable
from sim.model import Slave
from sim.protocol import Protocol
from sim.recorder import generator_value

FIFO_BASE = 0x100400
FIFO_LENGTH = 600


def make_slave(core_type=11):
    cfg = SlaveConfig(0, "rec")
    cfg.core_type = core_type
    s16 = 0x100000 if core_type <= 11 else 0x400000
    variables = [
        ("rec_buf", FIFO_BASE if core_type <= 11 else 0x400400, 1, FIFO_LENGTH),
        ("rp_trs", 0x1000, 2, 1), ("rp_fifo", 0x1002, 2, 1), ("rtf", 0x1004, 2, 1),
        ("rtrs_act", 0x1006, 2, 1), ("rnumvar", 0x1008, 2, 1), ("rvar_addr", 0x1010, 2, 16),
        ("rec_trig_mode", 0x1030, 2, 1), ("rec_cnt", 0x1040, 2, 1),
        ("rec_sin", 0x20001044, 3, 1), ("rec_saw", s16 + 0x10, 1, 1), ("status", s16 + 0x20, 1, 1),
    ]
    for name, address, type_byte, size in variables:
        cfg.variables[name] = Variable(name, address, type_byte, size)
    cfg.labels["RecordSync"] = 0x2000
    slave = Slave(cfg)
    return slave, Protocol({0: slave})


def request(p, body):
    out = p.handle(fr.frame(0xAA, body))
    return out.answer


def write16(p, slave, name, value):
    request(p, bytes([0, fr.WRITE16]) + fr.addr24(slave.sysaddr(name)) + fr.enc16(value))


def write32(p, slave, name, value):
    answer = request(p, bytes([0, fr.WRITE32_ANSWERED]) + fr.addr24(slave.sysaddr(name)) + fr.enc32(value))
    assert answer[3] == 0


def read32(p, slave, name):
    answer = request(p, bytes([0, fr.READ32]) + fr.addr24(slave.sysaddr(name)))
    return fr.dec32(answer[3:7])


def arm(p, slave, names, rate, clip=()):
    write32(p, slave, "rtrs_act", -1)
    step = slave.memory.step(4)
    for i, name in enumerate(names):
        entry = slave.var(name).address & 0xFFFFFF
        if name in clip:
            entry |= 0x80000000
        slave.memory.write(slave.sysaddr("rvar_addr") + i * step, 4, entry)
    write32(p, slave, "rnumvar", len(names))
    write32(p, slave, "rtf", rate)


def sample_words(answer):
    """Words of a sample answer in either form."""
    length = answer[1]
    first = 3 if length % 2 else 4
    return [answer[i] | answer[i + 1] << 8 for i in range(first, length - 1, 2)]


def expected(names, k, clip=()):
    words = []
    for name in names:
        value = generator_value(name, k)
        if name in ("rec_saw", "status") or name in clip:
            words.append(value & 0xFFFF)
        else:
            words += [value >> 16 & 0xFFFF, value & 0xFFFF]
    return words


@pytest.mark.parametrize("even", [False, True])
@pytest.mark.parametrize("core_type,per_answer", [(11, 125), (13, 60)])
def test_samples_follow_the_generators(even, core_type, per_answer):
    slave, p = make_slave(core_type)
    slave.recorder.even_form = even
    names = ["rec_cnt", "rec_sin", "rec_saw", "status"]
    arm(p, slave, names, rate=3)
    assert request(p, bytes([0, fr.RECORD])) == fr.status_answer(0xAA, 0, 0)   # not started
    write16(p, slave, "rtrs_act", 1)
    stream = []
    for _ in range(10):
        answer = request(p, bytes([0, fr.RECORD]))
        assert (answer[1] % 2 == 0) == even
        words = sample_words(answer)
        assert len(words) == per_answer
        stream += words
    k0 = slave.recorder.k0
    per_sample = 6
    for i in range(len(stream) // per_sample):
        assert stream[i * per_sample:(i + 1) * per_sample] == expected(names, k0 + 3 * i), i


def test_clipped_entry_is_one_word_and_stop_drains():
    slave, p = make_slave()
    arm(p, slave, ["rec_cnt"], rate=1, clip=("rec_cnt",))
    write16(p, slave, "rtrs_act", 2)        # a group member starts alike
    words = sample_words(request(p, bytes([0, fr.RECORD])))
    assert words == [k & 0xFFFF for k in range(125)]
    write16(p, slave, "rtrs_act", 0xFFFF)
    assert not slave.recorder.active
    rest = sample_words(request(p, bytes([0, fr.RECORD])))
    assert 0 < len(rest) < 125                # what was sampled before the stop
    assert request(p, bytes([0, fr.RECORD])) == fr.status_answer(0xAA, 0, 0)


@pytest.mark.parametrize("core_type", [11, 13])
def test_fifo_pointers_cover_the_words_sent(core_type):
    slave, p = make_slave(core_type)
    arm(p, slave, ["rec_cnt", "rec_saw"], rate=1)
    write16(p, slave, "rtrs_act", 1)
    sent = []
    for _ in range(6):                        # 750 words: the FIFO has wrapped
        sent += sample_words(request(p, bytes([0, fr.RECORD])))
    base = slave.var("rec_buf").address & 0xFFFFFF
    offset = 0 if core_type >= 12 else base
    trs, fifo = read32(p, slave, "rp_trs"), read32(p, slave, "rp_fifo")
    assert trs == offset + len(sent) % FIFO_LENGTH
    assert fifo == offset + slave.recorder.written % FIFO_LENGTH
    assert slave.recorder.written > len(sent)
    # The last 100 words sent, read back from the FIFO with a block read as
    # the host's fall-back does.
    start = base + (len(sent) - 100) % FIFO_LENGTH
    answer = request(p, bytes([0, fr.BLOCK_READ]) + fr.addr24(start) + bytes([200]))
    words = [fr.dec16(answer[3 + 2 * i:5 + 2 * i]) for i in range(100)]
    assert words == sent[-100:]


def test_hardware_trigger_and_sync_start_the_record():
    slave, p = make_slave()
    arm(p, slave, ["rec_saw"], rate=1)
    write32(p, slave, "rec_trig_mode", 1)
    assert request(p, bytes([0, fr.RECORD])) == fr.status_answer(0xAA, 0, 0)
    assert slave.recorder.fire_trigger()
    assert len(sample_words(request(p, bytes([0, fr.RECORD])))) == 125

    slave, p = make_slave()
    arm(p, slave, ["rec_saw"], rate=1)
    assert not slave.recorder.fire_trigger()   # not armed
    count_array = fr.addr24(slave.sysaddr("rnumvar"))
    answer = request(p, bytes([0, fr.CALL]) + count_array + fr.enc32(1) + fr.addr24(0x2000))
    assert answer[3] == 0
    assert slave.recorder.active
    assert len(sample_words(request(p, bytes([0, fr.RECORD])))) == 125


def test_overrun_reports_a_full_buffer():
    slave, p = make_slave()
    arm(p, slave, ["rec_saw"], rate=1)
    write16(p, slave, "rtrs_act", 1)
    slave.recorder.overrun = True
    assert request(p, bytes([0, fr.RECORD])) == fr.status_answer(0xAA, 0, 1)
    assert not slave.recorder.active


def test_wrong_length_is_a_format_error():
    slave, p = make_slave()
    out = p.handle(fr.frame(0xAA, bytes([0, fr.RECORD, 1])))
    assert "format" in out.note
