"""Controller frames as the slaves see them.

A frame is: start byte, L (index of the checksum byte), slave/status byte,
message code or first answer byte, payload, checksum (8-bit sum of bytes
0..L-1).  Values on the wire:

* 16-bit: low byte first                             (enc16)
* 32-bit: high 16-bit word first, each low byte first (enc32)
* 64-bit read answers: plain little-endian            (le64)
* 64-bit writes: low half enc32, then high half enc32
* addresses: 24 bits, high byte first
"""

import struct

START_PLAIN = 0xAA
PROCESS_UPDATE = 0x33
STATE_D, STATE_E, STATE_F, STATE_G = 0x44, 0x45, 0x46, 0x47
MESSAGE = 0x55

# Message codes of requests.
READ32 = 0
WRITE32_ANSWERED = 1
WRITE16 = 2
WRITE32 = 3
FLASH_BOOT = 4
FLASH = 5
STATE_SWITCH = 6
CALL = 7
RECORD = 8
READ_LIST = 9
BLOCK_READ = 10
BLOCK_WRITE = 11
READ32_ALT = 12
BLOCK_READ_ALT = 13
READ64 = 14
WRITE64 = 15
PACKED_READ = 16
MESSAGE_REQUEST = 17
GET_AND_SET = 18
WORD_DATA = 24

# Codes whose requests never get an answer.
UNANSWERED_CODES = frozenset({WRITE16, WRITE32, FLASH_BOOT, FLASH, WORD_DATA})

# Value of a message request that asks for the state list; every other
# value is an acknowledgement, which slaves never answer.
STATE_LIST_REQUEST = 0x1000


def checksum(data):
    return sum(data) & 0xFF


def frame(start, body):
    """Frame from its start byte and the bytes from byte 2 up to the checksum."""
    body = bytes(body)
    length = len(body) + 2            # index of the checksum byte
    if length > 255:
        raise ValueError("frame too long: L = %d" % length)
    head = bytes([start & 0xFF, length]) + body
    return head + bytes([checksum(head)])


def enc16(value):
    value &= 0xFFFF
    return bytes([value & 0xFF, value >> 8])


def dec16(data, signed=False):
    value = data[0] | data[1] << 8
    if signed and value & 0x8000:
        value -= 0x10000
    return value


def enc32(value):
    value &= 0xFFFFFFFF
    return bytes([(value >> 16) & 0xFF, (value >> 24) & 0xFF,
                  value & 0xFF, (value >> 8) & 0xFF])


def dec32(data, signed=False):
    value = data[0] << 16 | data[1] << 24 | data[2] | data[3] << 8
    if signed and value & 0x80000000:
        value -= 1 << 32
    return value


def le32(value):
    return struct.pack("<I", value & 0xFFFFFFFF)


def le64(value):
    return struct.pack("<Q", value & 0xFFFFFFFFFFFFFFFF)


def addr24(address):
    address &= 0xFFFFFF
    return bytes([address >> 16, (address >> 8) & 0xFF, address & 0xFF])


def dec_addr24(data):
    return data[0] << 16 | data[1] << 8 | data[2]


def float_bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def bits_float(bits):
    return struct.unpack("<f", struct.pack("<I", bits & 0xFFFFFFFF))[0]


def double_bits(value):
    return struct.unpack("<Q", struct.pack("<d", value))[0]


def bits_double(bits):
    return struct.unpack("<d", struct.pack("<Q", bits & 0xFFFFFFFFFFFFFFFF))[0]


# ---- answers ---------------------------------------------------------------

def answer(start, status, data):
    """Answer frame: echoes the request's start byte, status byte, data."""
    return frame(start, bytes([status & 0xFF]) + bytes(data))


def status_answer(start, status, code):
    """Answer of L = 4: byte 3 is 0 for success or the slave's error number."""
    return answer(start, status, bytes([code & 0xFF]))


# ---- unsolicited frames ----------------------------------------------------

def process_update(mask, values):
    """0x33 frame: 24-bit mask (low byte first), one enc32 value per set bit."""
    body = bytes([mask & 0xFF, (mask >> 8) & 0xFF, (mask >> 16) & 0xFF])
    for value in values:
        body += enc32(value)
    return frame(PROCESS_UPDATE, body)


def state_frame_f(slave_status, groups):
    """'F': slave byte, then (group, low, high) per group."""
    body = bytes([slave_status & 0xFF])
    for group, bits in groups:
        body += bytes([group & 0xFF]) + enc16(bits)
    return frame(STATE_F, body)


def state_frame_g(slave_status, tag, groups):
    """'G': slave byte, tag byte (bit 7 asks for an acknowledgement), triples."""
    body = bytes([slave_status & 0xFF, tag & 0xFF])
    for group, bits in groups:
        body += bytes([group & 0xFF]) + enc16(bits)
    return frame(STATE_G, body)


def state_frame_e(entries):
    """'E': (slave, group, low, high) per entry."""
    body = b""
    for slave, group, bits in entries:
        body += bytes([slave & 0xFF, group & 0xFF]) + enc16(bits)
    return frame(STATE_E, body)


def state_frame_d(entries):
    """'D': (slave | group << 4, low, high) per entry."""
    body = b""
    for slave, group, bits in entries:
        body += bytes([(slave | group << 4) & 0xFF]) + enc16(bits)
    return frame(STATE_D, body)


def message_frame(slave_status, number, msg_id, words=()):
    """'U': slave byte, message number (enc16), id, words little-endian."""
    body = bytes([slave_status & 0xFF]) + enc16(number) + bytes([msg_id & 0xFF])
    for word in words:
        body += le32(word)
    return frame(MESSAGE, body)


def hexstr(data):
    return " ".join("%02X" % b for b in data)


def parse_hex(text):
    return bytes.fromhex(text.replace(" ", "").replace(":", ""))


class FrameReader:
    """Cuts a byte stream into frames.

    Feed it whatever a read returned; it yields complete frames and reports
    bytes that cannot start a frame.  Host frames start with a byte of 0x80
    or more (0xAA or 0x80 plus a sequence number); anything else before a
    frame is skipped as garbage.  A partial frame older than `stale_after`
    seconds is dropped when new bytes arrive, so a lost byte cannot swallow
    the next request.
    """

    MIN_L = 3

    def __init__(self, stale_after=0.5):
        self.buf = bytearray()
        self.stale_after = stale_after
        self.partial_since = None

    def feed(self, data, now):
        """Returns a list of (kind, bytes): kind 'frame' or 'garbage'/'stale'."""
        out = []
        if (self.buf and self.partial_since is not None
                and self.stale_after is not None
                and now - self.partial_since > self.stale_after):
            out.append(("stale", bytes(self.buf)))
            self.buf.clear()
        self.buf += data
        garbage = bytearray()
        while self.buf:
            if self.buf[0] < 0x80:
                garbage.append(self.buf.pop(0))
                continue
            if len(self.buf) < 2:
                break
            length = self.buf[1]
            if length < self.MIN_L:
                garbage.append(self.buf.pop(0))
                continue
            if len(self.buf) < length + 1:
                break
            if garbage:
                out.append(("garbage", bytes(garbage)))
                garbage = bytearray()
            out.append(("frame", bytes(self.buf[:length + 1])))
            del self.buf[:length + 1]
        if garbage:
            out.append(("garbage", bytes(garbage)))
        self.partial_since = now if self.buf else None
        return out
