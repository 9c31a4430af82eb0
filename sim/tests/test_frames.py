"""The simulator's frame encoder against frames worked out by hand."""

import pytest

from sim import frames as fr
from sim.tests.helpers import h

ENCODED = [
    # answers: start byte echoed, status byte, data, checksum
    ("read answer 0x12345678", lambda: fr.answer(0xAA, 3, fr.enc32(0x12345678)),
     "AA 07 03 34 12 78 56 C8"),
    ("read answer, sequence start", lambda: fr.answer(0x81, 3, fr.enc32(0x12345678)),
     "81 07 03 34 12 78 56 9F"),
    ("answer with boot bit", lambda: fr.answer(0xAA, 0x43, fr.enc32(1)),
     "AA 07 43 00 00 01 00 F5"),
    ("error answer 5", lambda: fr.status_answer(0xAA, 3, 5), "AA 04 03 05 B6"),
    ("write acknowledged", lambda: fr.status_answer(0xAA, 1, 0), "AA 04 01 00 AF"),
    ("read64 answer", lambda: fr.answer(0xAA, 0, fr.le64(0x1122334455667788)),
     "AA 0B 00 88 77 66 55 44 33 22 11 19"),
    ("state list of two groups", lambda: fr.answer(0xAA, 0, fr.enc16(5) + fr.enc16(1)),
     "AA 07 00 05 00 01 00 B7"),
    # unsolicited frames
    ("process update, mask 5",
     lambda: fr.process_update(5, [0x11223344, 0x55667788]),
     "33 0D 05 00 00 22 11 44 33 66 55 88 77 A9"),
    ("message 2, id 5, words 1.5f and 7",
     lambda: fr.message_frame(0, 2, 5, [fr.float_bits(1.5), 7]),
     "55 0E 00 02 00 05 00 00 C0 3F 07 00 00 00 70"),
    ("state frame D: slave 3 group 2", lambda: fr.state_frame_d([(3, 2, 5)]),
     "44 05 23 05 00 71"),
    ("state frame G asking for acknowledgement",
     lambda: fr.state_frame_g(2, 0x85, [(0, 1)]), "47 07 02 85 00 01 00 D6"),
    ("state frame F", lambda: fr.state_frame_f(2, [(0, 1)]), "46 06 02 00 01 00 4F"),
    ("state frame E", lambda: fr.state_frame_e([(1, 0, 3)]), "45 06 01 00 03 00 4F"),
]


@pytest.mark.parametrize("what,build,expected", ENCODED, ids=[e[0] for e in ENCODED])
def test_encoder_matches_hand_worked_frames(what, build, expected):
    assert build() == h(expected)


@pytest.mark.parametrize("value,enc,dec,wire", [
    (0x12345678, fr.enc32, fr.dec32, "34 12 78 56"),
    (0x1234, fr.enc16, fr.dec16, "34 12"),
    (fr.float_bits(1.5), fr.enc32, fr.dec32, "C0 3F 00 00"),
    (0xFFFFFFFE, fr.enc32, fr.dec32, "FF FF FE FF"),
])
def test_value_encodings_both_ways(value, enc, dec, wire):
    assert enc(value) == h(wire)
    assert dec(h(wire)) == value


def test_frame_longer_than_one_length_byte_is_refused():
    fr.frame(0xAA, bytes(253))
    with pytest.raises(ValueError):
        fr.frame(0xAA, bytes(254))


class TestFrameReader:
    READ = h("AA 07 00 00 00 01 00 B2")

    def test_request_split_across_reads(self):
        r = fr.FrameReader()
        got = []
        for i, byte in enumerate(self.READ + self.READ):
            got += r.feed(bytes([byte]), now=i * 0.001)
        assert got == [("frame", self.READ), ("frame", self.READ)]

    def test_garbage_before_a_frame_is_reported_and_skipped(self):
        r = fr.FrameReader()
        got = r.feed(b"\x01\x02" + self.READ, now=0)
        assert got == [("garbage", b"\x01\x02"), ("frame", self.READ)]

    def test_stale_partial_frame_is_dropped(self):
        r = fr.FrameReader(stale_after=0.5)
        assert r.feed(self.READ[:4], now=0.0) == []
        got = r.feed(self.READ, now=2.0)
        assert got == [("stale", self.READ[:4]), ("frame", self.READ)]

    def test_partial_frame_within_the_limit_is_completed(self):
        r = fr.FrameReader(stale_after=0.5)
        r.feed(self.READ[:4], now=0.0)
        assert r.feed(self.READ[4:], now=0.3) == [("frame", self.READ)]
