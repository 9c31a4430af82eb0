"""What a slave answers to a request frame.

`handle` takes one complete request and returns an `Outcome`: the answer
frame (or None for silence), the unsolicited frames that follow it, and a
note for the frame log.  Transport, timing and faults are the server's
business; this module only knows the protocol.
"""

from . import frames as fr
from .config import classify

# Error numbers of the simulated firmware (byte 3 of an answer of L = 4).
ERR_UNKNOWN_CODE = 1
ERR_FORMAT = 2
ERR_RANGE = 5


class Outcome:
    __slots__ = ("slave", "code", "answer", "after", "note", "expects_answer")

    def __init__(self, slave=None, code=None, answer=None, after=(), note="",
                 expects_answer=False):
        self.slave = slave
        self.code = code
        self.answer = answer
        self.after = list(after)
        self.note = note
        self.expects_answer = expects_answer


def expects_answer(frame):
    """Whether the host waits for an answer to this request."""
    if len(frame) < 4:
        return False
    code = frame[3]
    if code in fr.UNANSWERED_CODES:
        return False
    if code == fr.MESSAGE_REQUEST:
        return len(frame) >= 6 and fr.dec16(frame[4:6]) == fr.STATE_LIST_REQUEST
    return True


class Protocol:
    def __init__(self, slaves, rs485=False):
        self.slaves = slaves        # number -> model.Slave
        self.rs485 = rs485

    def handle(self, frame, rs485=None):
        rs485 = self.rs485 if rs485 is None else rs485
        length = frame[1]
        if fr.checksum(frame[:length]) != frame[length]:
            return Outcome(note="bad checksum")
        slave_no = frame[2] & 0x1F
        code = frame[3] if length >= 4 else None
        slave = self.slaves.get(slave_no)
        if slave is None:
            return Outcome(slave_no, code, note="no such slave")
        out = Outcome(slave_no, code, expects_answer=expects_answer(frame))
        handler = _HANDLERS.get(code)
        if handler is None:
            out.answer = fr.status_answer(frame[0], slave.status(), ERR_UNKNOWN_CODE)
            out.note = "unknown code"
            return out
        try:
            handler(self, slave, frame, out, rs485)
        except _FormatError as exc:
            out.note = "format: %s" % exc
            if out.expects_answer:
                out.answer = fr.status_answer(frame[0], slave.status(), ERR_FORMAT)
        return out

    # ---- unsolicited frames caused by side effects -------------------------
    def state_report(self, slave, groups, rs485):
        """Frames (full duplex) or s_msgnum entries (RS485) for state groups."""
        groups = [g for g in groups if 0 <= g < slave.state_groups]
        if not groups:
            return []
        if rs485:
            for g in groups:
                slave.msgnum_queue.append(0x80000000 | g << 16 | slave.group_word(g))
            return []
        return [fr.state_frame_f(slave.number,
                                 [(g, slave.group_word(g)) for g in groups])]

    def apply_events(self, slave, events, rs485):
        after = []
        for kind, value in events:
            if kind == "states":
                after += self.state_report(slave, range(slave.state_groups), rs485)
            elif kind == "repeat" and not rs485:
                after += self.repeat_messages(slave, value)
        return after

    def repeat_messages(self, slave, value):
        frames = list(slave.outbox.values())
        if value < 0:
            if slave.protocol < 16:
                slave.outbox.clear()
                return []
            return frames
        return frames[-value:] if value else []

    def message(self, slave, number, words=None, msg_id=None, rs485=None):
        """A slave message: 'U' frame on full duplex, s_msgnum entry on RS485."""
        rs485 = self.rs485 if rs485 is None else rs485
        if rs485:
            slave.msgnum_queue.append(number & 0xFFFF)
            return None
        if msg_id is None:
            msg_id = slave.next_message_id()
        frame = fr.message_frame(slave.status(), number, msg_id, words or ())
        slave.outbox[msg_id & 0xFF] = frame
        slave.outbox.move_to_end(msg_id & 0xFF)
        while len(slave.outbox) > 256:
            slave.outbox.popitem(last=False)
        return frame


class _FormatError(Exception):
    pass


def _need(frame, cond, what):
    if not cond:
        raise _FormatError(what)


def _addr(frame, at=4):
    return fr.dec_addr24(frame[at:at + 3])


def _block_layout(slave, address, space):
    """(element bytes, address step, encoding) of block data at an address."""
    mem = slave.memory
    if slave.loader.holds(address, space):
        # Two 16-bit cells an element. In the special space of the core
        # type's address table (all flash of core types 0 to 11) they go as
        # plain little-endian words; the flash of core types 12 to 15 lies
        # outside it and goes in the frame encoding of 32-bit values.
        word = address | (0x1000000 if space else 0)
        if classify(word, slave.core_type)[1] & 2:
            return 4, 2, "le32"
        return 4, 2, "enc32"
    if space:
        return 4, mem.step(4), "le32"      # alternate space: raw words
    width = mem.width(address)
    if width == 8:
        if mem.words:
            return 4, 2, "enc32"           # 64-bit cells as pairs of 32-bit words
        return 8, 1, "le64"
    return width, mem.step(width), ("enc16" if width == 2 else "enc32")


_ENC = {"enc16": fr.enc16, "enc32": fr.enc32, "le16": fr.enc16, "le32": fr.le32, "le64": fr.le64}


def _decode(kind, data):
    if kind == "enc16":
        return fr.dec16(data)
    if kind == "enc32":
        return fr.dec32(data)
    return int.from_bytes(data, "little")


def _read_block(slave, address, count, space, raw=False):
    """count bytes of elements from address on; raw: as the memory holds
    them (low byte first) instead of in the frame encoding."""
    size, step, kind = _block_layout(slave, address, space)
    if raw:
        kind = "le%d" % (8 * size)
    data = bytearray()
    a = address
    while len(data) < count:
        data += _ENC[kind](slave.read_cell(a, size, space))
        a += step
    return bytes(data[:count])


def _write_block(slave, address, data, space=0, raw=False):
    size, step, kind = _block_layout(slave, address, space)
    if raw:
        kind = "le%d" % (8 * size)
    if len(data) % size:
        raise _FormatError("block of %d bytes for %d-byte elements" % (len(data), size))
    events = []
    a = address
    for i in range(0, len(data), size):
        events += slave.write_cell(a, size, _decode(kind, data[i:i + size]), space)
        a += step
    return events


def _ok(slave, frame):
    return fr.status_answer(frame[0], slave.status(), 0)


def _read32(p, slave, frame, out, rs485):
    _need(frame, frame[1] == 7, "L must be 7")
    space = 1 if frame[3] == fr.READ32_ALT else 0
    value = slave.read32(_addr(frame), space)
    out.answer = fr.answer(frame[0], slave.status(), fr.enc32(value))


def _read64(p, slave, frame, out, rs485):
    _need(frame, frame[1] == 7, "L must be 7")
    value = slave.read_cell(_addr(frame), 8)
    out.answer = fr.answer(frame[0], slave.status(), fr.le64(value))


def _write32(p, slave, frame, out, rs485):
    _need(frame, frame[1] == 11, "L must be 11")
    address = _addr(frame)
    width = min(slave.memory.width(address), 4)
    events = slave.write_cell(address, width, fr.dec32(frame[7:11]))
    if frame[3] == fr.WRITE32_ANSWERED:
        out.answer = _ok(slave, frame)
    out.after += p.apply_events(slave, events, rs485)


def _write16(p, slave, frame, out, rs485):
    _need(frame, frame[1] == 9, "L must be 9")
    events = slave.write_cell(_addr(frame), 2, fr.dec16(frame[7:9]))
    out.after += p.apply_events(slave, events, rs485)


def _write64(p, slave, frame, out, rs485):
    _need(frame, frame[1] == 15, "L must be 15")
    value = fr.dec32(frame[7:11]) | fr.dec32(frame[11:15]) << 32
    events = slave.write_cell(_addr(frame), 8, value)
    out.answer = _ok(slave, frame)
    out.after += p.apply_events(slave, events, rs485)


def _flash(p, slave, frame, out, rs485):
    _need(frame, frame[1] >= 7 and (frame[1] - 7) % 2 == 0, "odd flash frame")
    words = [fr.dec16(frame[7 + 2 * i:9 + 2 * i]) for i in range((frame[1] - 7) // 2)]
    out.note = slave.flash_words(_addr(frame), words, frame[3] == fr.FLASH_BOOT)


def _state_switch(p, slave, frame, out, rs485):
    _need(frame, frame[1] == 6, "L must be 6")
    number = (frame[4] & 0x3F) << 8 | frame[5]
    mode = frame[4] >> 6
    if number >= slave.state_count():
        out.answer = fr.status_answer(frame[0], slave.status(), ERR_RANGE)
        out.note = "state %d out of range" % number
        return
    old = slave.state_bits.get(number, 0)
    new = {0: 0, 1: old ^ 1}.get(mode, 1)
    group = slave.set_state(number, new)
    out.answer = _ok(slave, frame)
    if new != old and slave.state_report:
        out.after += p.state_report(slave, [group], rs485)


def _call(p, slave, frame, out, rs485):
    length = frame[1]
    _need(frame, length >= 7, "L below 7")
    args = []
    if length == 7:
        label = _addr(frame)
    else:
        _need(frame, length >= 10, "L of a call with arguments below 10")
        array = _addr(frame)
        label = _addr(frame, length - 3)
        data = frame[7:length - 3]
        size, step, kind = _block_layout(slave, array, 0)
        _write_block(slave, array, data)
        args = [_decode(kind, data[i:i + size]) for i in range(0, len(data), size)]
    if label in slave.run_results:
        result = slave.run_results[label]
    elif label in slave.cfg.labels.values():
        result = slave.default_run_result
    else:
        result = slave.unknown_label_result
    slave.calls.append((label, args, frame[2] >> 5))
    sync = slave.cfg.labels.get("RecordSync")
    if sync is not None and label == sync & 0xFFFFFF and result >= 0:
        slave.recorder.start()
    out.answer = fr.status_answer(frame[0], slave.status(), result)
    out.note = "call %06X" % label


def _read_list(p, slave, frame, out, rs485):
    length = frame[1]
    _need(frame, length >= 7 and (length - 4) % 3 == 0, "bad list length")
    n = (length - 4) // 3
    _need(frame, 5 + 4 * n <= 255, "answer too long")
    data = fr.enc16(slave.list_counter)
    slave.list_counter = (slave.list_counter + 1) & 0xFFFF
    for i in range(n):
        data += fr.enc32(slave.read32(_addr(frame, 4 + 3 * i)))
    out.answer = fr.answer(frame[0], slave.status(), data)


def _packed_read(p, slave, frame, out, rs485):
    length = frame[1]
    _need(frame, length >= 7 and (length - 4) % 3 == 0, "bad packed length")
    data = b""
    for i in range((length - 4) // 3):
        address = _addr(frame, 4 + 3 * i)
        width = slave.memory.width(address)
        enc = {2: fr.enc16, 4: fr.enc32, 8: fr.le64}[width]
        data += enc(slave.read_cell(address, width))
    _need(frame, len(data) <= 252, "answer too long")
    out.answer = fr.answer(frame[0], slave.status(), data)


def _block_read(p, slave, frame, out, rs485):
    _need(frame, frame[1] == 8, "L must be 8")
    count = frame[7]
    _need(frame, count <= 252, "count above 252")
    space = 1 if frame[3] == fr.BLOCK_READ_ALT else 0
    out.answer = fr.answer(frame[0], slave.status(),
                           _read_block(slave, _addr(frame), count, space))


def _block_write(p, slave, frame, out, rs485):
    _need(frame, frame[1] >= 7, "L below 7")
    events = _write_block(slave, _addr(frame), frame[7:frame[1]])
    out.answer = _ok(slave, frame)
    out.after += p.apply_events(slave, events, rs485)


def _message_request(p, slave, frame, out, rs485):
    _need(frame, frame[1] == 6, "L must be 6")
    value = fr.dec16(frame[4:6])
    if value == fr.STATE_LIST_REQUEST:
        data = b"".join(fr.enc16(slave.group_word(g))
                        for g in range(min(slave.state_groups, 126)))
        out.answer = fr.answer(frame[0], slave.status(), data)
        out.note = "state list"
    elif value < 0x100:
        slave.outbox.pop(value, None)
        out.note = "message %d acknowledged" % value
    else:
        out.note = "acknowledgement %04X" % value


def _get_and_set(p, slave, frame, out, rs485):
    length = frame[1]
    _need(frame, length >= 11, "L below 11")
    count = frame[7]
    _need(frame, count <= 252, "count above 252")
    # The element bytes go both ways as the memory holds them, not in the
    # frame encoding of single values and blocks.
    data = _read_block(slave, _addr(frame), count, 0, raw=True)
    events = _write_block(slave, _addr(frame, 8), frame[11:length], raw=True) if length > 11 else []
    out.answer = fr.answer(frame[0], slave.status(), data)
    out.after += p.apply_events(slave, events, rs485)


def _record(p, slave, frame, out, rs485):
    _need(frame, frame[1] == 4, "L must be 4")
    out.answer = slave.recorder.answer(frame[0])
    out.note = "samples %d/%d" % (slave.recorder.sent, slave.recorder.written)


def _word_data(p, slave, frame, out, rs485):
    _need(frame, frame[1] >= 6, "L below 6")
    word = fr.dec16(frame[4:6])
    slave.keepalive[word] += 1
    slave.last_word = word
    out.note = "word %d" % word


_HANDLERS = {
    fr.READ32: _read32, fr.READ32_ALT: _read32, fr.READ64: _read64,
    fr.WRITE32_ANSWERED: _write32, fr.WRITE32: _write32, fr.WRITE16: _write16,
    fr.WRITE64: _write64, fr.FLASH_BOOT: _flash, fr.FLASH: _flash,
    fr.STATE_SWITCH: _state_switch, fr.CALL: _call, fr.READ_LIST: _read_list,
    fr.PACKED_READ: _packed_read, fr.BLOCK_READ: _block_read,
    fr.BLOCK_READ_ALT: _block_read, fr.BLOCK_WRITE: _block_write,
    fr.MESSAGE_REQUEST: _message_request, fr.GET_AND_SET: _get_and_set,
    fr.WORD_DATA: _word_data, fr.RECORD: _record,
}
