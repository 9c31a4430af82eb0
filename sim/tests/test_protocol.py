"""Requests worked out by hand and the answers the slaves must give."""

import pytest

from sim import config
from sim import frames as fr
from sim.model import Slave
from sim.protocol import Protocol
from sim.tests.helpers import FIXTURE, h


@pytest.fixture(scope="module")
def cfg():
    return config.load(FIXTURE)


def network(cfg, rs485=False):
    slaves = {n: Slave(c) for n, c in cfg.slaves.items()}
    return slaves, Protocol(slaves, rs485)


def preset(slaves):
    d, axis = slaves[0], slaves[1]
    d.set_value("count", 0x12345678)
    d.set_value("speed", 1.5)
    d.set_value("gain16", -2)
    d.set_value("hidden_x", 0x01020304)
    d.set_value("table[0]", 1.5)
    d.set_value("table[1]", -0.25)
    axis.set_value("wave64", 0x1122334455667788)
    d.set_state(0, 1)      # RUN
    d.set_state(17, 1)     # BRAKE


# (case, request, answer or None, frames that follow the answer)
ANSWERS = [
    ("read 32-bit", "AA 07 00 00 00 01 00 B2", "AA 07 00 34 12 78 56 C5", []),
    ("start byte echoed", "81 07 00 00 00 01 00 89", "81 07 00 34 12 78 56 9C", []),
    ("16-bit cell read sign-extended", "AA 07 00 00 10 00 10 D1",
     "AA 07 00 FF FF FE FF AC", []),
    ("alternate space read", "AA 07 00 0C 00 00 10 CD", "AA 07 00 02 01 04 03 BB", []),
    ("probe read of an empty cell", "AA 07 00 00 02 80 00 33",
     "AA 07 00 00 00 00 00 B1", []),
    ("read list: counter, then values", "AA 0A 00 09 00 01 00 00 01 02 C1",
     "AA 0D 00 00 00 34 12 78 56 C0 3F 00 00 CA", []),
    ("packed read, widths 4 and 2", "AA 0A 00 10 00 01 00 10 00 10 E5",
     "AA 09 00 34 12 78 56 FE FF C4", []),
    ("block read of two floats", "AA 08 00 0A 00 02 00 08 C6",
     "AA 0B 00 C0 3F 00 00 80 BE 00 00 F2", []),
    ("block read of a 64-bit cell on 16-bit-word memory", "AA 08 01 0A 80 00 10 08 55",
     "AA 0B 01 66 55 88 77 22 11 44 33 1A", []),
    ("get and set answers the memory bytes before the write",
     "AA 0F 00 12 00 01 00 04 00 01 02 A5 00 00 00 78", "AA 07 00 78 56 34 12 C5", []),
    ("state list request", "AA 06 00 11 00 10 D1", "AA 07 00 01 00 02 00 B4", []),
    ("state switch of a bit already set", "AA 06 00 06 80 11 47",
     "AA 04 00 00 AE", []),
    ("state switch beyond the state bits", "AA 06 02 06 81 23 5C", "AA 04 02 05 B5", []),
    ("call with default run result", "AA 07 00 07 00 10 00 C8", "AA 04 00 00 AE", []),
    ("call with two 32-bit arguments",
     "AA 12 00 07 00 04 00 00 00 01 00 00 00 02 00 00 10 00 DA", "AA 04 00 00 AE", []),
    ("lst_en := -1 sends all state groups", "AA 0B 00 01 00 00 33 FF FF FF FF E5",
     "AA 04 00 00 AE", ["46 09 00 00 01 00 01 02 00 53"]),
    ("unknown message code", "AA 07 00 20 00 00 00 D1", "AA 04 00 01 AF", []),
    # silence
    ("resynchronisation frame (checksum inverted)", "AA 07 00 00 00 00 00 4E", None, []),
    ("acknowledgement of a G frame", "AA 06 02 11 05 80 48", None, []),
    ("acknowledgement of message id 5", "AA 06 00 11 05 00 C6", None, []),
    ("keep-alive word", "AA 06 01 18 01 00 CA", None, []),
    ("write 32-bit without answer", "AA 0B 00 03 00 00 3B 00 00 00 00 F3", None, []),
    ("write 16-bit", "AA 09 00 02 00 02 00 34 12 FD", None, []),
    ("flash words, boot program kind", "AA 09 00 04 00 80 00 34 12 7D", None, []),
    ("flash words, other kinds", "AA 09 00 05 00 80 00 34 12 7E", None, []),
    ("slave not in the configuration", "AA 07 04 00 02 80 00 37", None, []),
]


@pytest.mark.parametrize("case,request_,answer,after", ANSWERS, ids=[a[0] for a in ANSWERS])
def test_answers(cfg, case, request_, answer, after):
    slaves, p = network(cfg)
    preset(slaves)
    out = p.handle(h(request_))
    assert out.answer == (h(answer) if answer else None)
    assert out.after[:len(after)] == [h(a) for a in after]


def test_state_switch_reports_only_a_change(cfg):
    slaves, p = network(cfg)
    set_state_2 = h("AA 06 00 06 80 02 38")          # state 2, mode 2 (set)
    first = p.handle(set_state_2)
    assert first.after == [h("46 06 00 00 04 00 50")]  # group 0 = 0x0004
    assert p.handle(set_state_2).after == []


def test_writes_land_where_reads_find_them(cfg):
    slaves, p = network(cfg)
    # 32-bit write with answer to slave 1 (16-bit-word memory), then read back
    assert p.handle(h("AA 0B 01 01 00 01 00 34 12 78 56 CC")).answer == h("AA 04 01 00 AF")
    assert fr.dec32(p.handle(fr.frame(0xAA, h("01 00 00 01 00"))).answer[3:7]) == 0x12345678
    # 64-bit write, then 64-bit read
    assert p.handle(h("AA 0F 00 0F 04 00 00 66 55 88 77 22 11 44 33 30")).answer \
        == h("AA 04 00 00 AE")
    assert p.handle(h("AA 07 00 0E 04 00 00 C3")).answer \
        == h("AA 0B 00 88 77 66 55 44 33 22 11 19")
    # block write of two words lands on consecutive addresses of board kind 0
    assert p.handle(h("AA 0F 00 0B 00 02 00 00 00 01 00 00 00 02 00 C9")).answer \
        == h("AA 04 00 00 AE")
    assert [slaves[0].memory.read(0x200 + i, 4) for i in range(2)] == [1, 2]
    # on 16-bit-word memory 32-bit elements step by two addresses
    p.handle(fr.frame(0xAA, h("01 0B 00 03 00") + fr.enc32(7) + fr.enc32(9)))
    assert [slaves[1].memory.read(0x300 + i, 4) for i in (0, 2)] == [7, 9]
    assert slaves[1].resolve("trace[1]") == 0x20000302
    # get-and-set wrote its data after reading, low byte first
    p.handle(h("AA 0F 00 12 00 01 00 04 00 01 02 A5 00 00 00 78"))
    assert slaves[0].memory.read(0x102, 4) == 0xA5
    # on 16-bit-word memory a 32-bit element is two words, low word first
    p.handle(h("AA 13 01 12 00 03 00 04 00 03 00 01 02 03 04 05 06 07 08 FE"))
    assert [slaves[1].memory.read(0x300 + i, 4) for i in (0, 2)] == [0x04030201, 0x08070605]
    # a call with arguments stored them at the argument array
    p.handle(h("AA 12 00 07 00 04 00 00 00 01 00 00 00 02 00 00 10 00 DA"))
    assert [slaves[0].memory.read(0x400 + i, 4) for i in range(2)] == [1, 2]
    assert slaves[0].calls[-1] == (0x1000, [1, 2], 0)


def test_call_run_result_and_counter_bits(cfg):
    slaves, p = network(cfg)
    slaves[0].run_results[0x1000] = 5
    out = p.handle(h("AA 07 40 07 00 10 00 08"))   # call counter 2 in bits 5 to 7
    assert out.answer == h("AA 04 00 05 B3")        # status byte without the counter
    assert slaves[0].calls == [(0x1000, [], 2)]
    unknown = p.handle(fr.frame(0xAA, h("00 07 00 77 77")))
    assert unknown.answer[3] == 0xFF


def test_boot_mode_by_sw_reset_and_back_by_comreboot(cfg):
    slaves, p = network(cfg)
    read_bootst = h("AA 07 00 00 00 00 30 E1")
    assert p.handle(h("AA 0B 00 03 00 00 3B 00 00 01 00 F4")).answer is None
    assert p.handle(read_bootst).answer == h("AA 07 40 0B B0 55 00 01")
    assert p.handle(h("AA 0B 00 03 00 00 32 00 00 01 00 EB")).answer is None
    assert p.handle(read_bootst).answer == h("AA 07 00 00 00 00 00 B1")


def test_boot_switch_without_sw_reset_uses_bootst(cfg):
    slaves, p = network(cfg)
    p.handle(h("AA 0B 01 03 00 00 20 00 00 01 00 DA"))   # slave 1: bootst := 1
    assert slaves[1].boot
    assert p.handle(fr.frame(0xAA, h("01 00 00 00 20"))).answer[2] == 0x41
    assert not slaves[2].boot


def test_message_repeat_resends_unacknowledged_messages(cfg):
    slaves, p = network(cfg)
    first = p.message(slaves[0], 1)
    second = p.message(slaves[0], 3, [31])
    assert (first[5], second[5]) == (0, 1)               # ids count up
    p.handle(fr.frame(0xAA, h("00 11 00 00")))           # acknowledge id 0
    out = p.handle(fr.frame(0xAA, h("00 01 00 00 35") + fr.enc32(0xFFFFFFFF)))
    assert out.answer == h("AA 04 00 00 AE")
    assert out.after == [second]


def test_rs485_message_and_state_numbers_through_s_msgnum(cfg):
    slaves, p = network(cfg, rs485=True)
    read_msgnum = h("AA 07 00 00 00 00 37 E8")
    assert p.message(slaves[0], 3) is None
    assert p.handle(read_msgnum).answer == h("AA 07 00 00 00 03 00 B4")
    assert p.handle(h("AA 06 00 06 80 11 47")).after == []   # no frames on RS485
    assert p.handle(h("AA 09 00 02 00 00 37 00 00 EC")).answer is None   # pop
    value = fr.dec32(p.handle(read_msgnum).answer[3:7])
    assert value == 0x80010002                             # group 1, bit 1 (state 17)
    p.handle(h("AA 09 00 02 00 00 37 00 00 EC"))
    assert p.handle(read_msgnum).answer == h("AA 07 00 00 00 00 00 B1")


@pytest.mark.parametrize("body", [
    "00 00 00 01",              # read with L = 6
    "00 09 00 00 01 00",        # list read with a partial address
    "00 0B 00 02 00 01 02",     # block write of 3 bytes into 32-bit cells
    "00 0A 00 02 00 FD",        # block read of 253 bytes
])
def test_malformed_requests_get_a_format_error(cfg, body):
    slaves, p = network(cfg)
    out = p.handle(fr.frame(0xAA, h(body)))
    assert out.answer[1] == 4 and out.answer[3] == 2
