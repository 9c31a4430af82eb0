"""One simulated slave: memory, boot mode, states, labels, messages.

Memory is keyed by (space, address); space 1 is the alternate space that
codes 12 and 13 reach (address bit 24).  How wide one element is and how
far an array advances per element follow the slave's core type:

* board kind 0 (core types 0 to 11): one address holds one element of the
  width its address gives (2, 4 or 8 bytes); arrays step by 1;
* board kind 1 (core types 12 to 15): memory is made of 16-bit words, a
  32-bit value takes two of them (low word first), a 64-bit value four;
  arrays step by 1, 2 or 4.
"""

import collections

from . import frames as fr
from .bootloader import BootLoader, VARIABLES as LOADER_VARIABLES
from .config import access_size, classify
from .recorder import Recorder
from .sweep import Sweep

BOOT_MAGIC = 0xB00B0055
DEFAULT_BOOT_ADDRESS = 0x30024      # boot switch of core types 5 to 11
MASK = {2: 0xFFFF, 4: 0xFFFFFFFF, 8: 0xFFFFFFFFFFFFFFFF}


def sign(value, width):
    bits = width * 8
    value &= (1 << bits) - 1
    return value - (1 << bits) if value >> (bits - 1) else value


class Memory:
    def __init__(self, core_type):
        self.core_type = core_type
        self.words = core_type >= 12          # board kind 1: 16-bit words
        self.cells = {}

    def width(self, address, space=0):
        if space:
            return 4
        return access_size(address, self.core_type)

    def step(self, width):
        return width // 2 if self.words else 1

    def read(self, address, width, space=0):
        address &= 0xFFFFFF
        if self.words:
            value = 0
            for i in range(width // 2):
                value |= self.cells.get((space, address + i), 0) << (16 * i)
            return value
        return self.cells.get((space, address), 0) & MASK[width]

    def write(self, address, width, value, space=0):
        address &= 0xFFFFFF
        value &= MASK[width]
        if self.words:
            for i in range(width // 2):
                self.cells[(space, address + i)] = (value >> (16 * i)) & 0xFFFF
        else:
            self.cells[(space, address)] = value


class Slave:
    """State of one slave plus the rules that tie memory to behaviour."""

    def __init__(self, cfg):
        self.cfg = cfg
        self.number = cfg.number
        self.core_type = cfg.core_type
        self.protocol = cfg.protocol
        self.memory = Memory(cfg.core_type)
        self.boot_now = False              # boot mode as it stands (see `boot`)
        self.loader = BootLoader(self)
        self.state_bits = {}               # state number -> 0/1
        self.run_results = {}              # label address -> signed run byte
        self.default_run_result = 0
        self.unknown_label_result = -1
        self.calls = []                    # (label, args, counter bits)
        self.keepalive = collections.Counter()
        self.last_word = None              # last code-24 word
        self.msg_id = 0
        self.outbox = collections.OrderedDict()   # id -> frame, not acknowledged
        self.msgnum_queue = collections.deque()   # RS485 message numbers
        self.list_counter = 0
        self.state_report = True
        self.recorder = Recorder(self)
        self.sweep = Sweep(self)

    @property
    def boot(self):
        """Boot mode, with a mode change that has fallen due applied."""
        self.loader.tick()
        return self.boot_now

    @boot.setter
    def boot(self, on):
        self.loader.set_boot(bool(on))

    # ---- names -------------------------------------------------------------
    def var(self, name):
        return self.cfg.variables.get(name)

    def sysaddr(self, name):
        var = self.cfg.variables.get(name)
        return None if var is None else var.address & 0xFFFFFF

    def resolve(self, name_or_addr):
        """Address word of a name ('x', 'arr[3]') or a number."""
        if isinstance(name_or_addr, int):
            return name_or_addr
        text = str(name_or_addr).strip()
        if text[:2].lower() == "0x" or text.isdigit():
            return int(text, 0)
        index = 0
        if text.endswith("]") and "[" in text:
            text, idx = text[:-1].split("[", 1)
            index = int(idx, 0)
        var = self.cfg.variables.get(text)
        if var is None:
            raise KeyError("slave %d has no variable '%s'" % (self.number, text))
        if index:
            if not 0 <= index < max(var.size, 1):
                raise KeyError("index %d outside '%s'" % (index, text))
            width = self.memory.width(var.address & 0xFFFFFF,
                                      1 if var.flags == 2 else 0)
            return var.address + index * self.memory.step(width)
        return var.address

    def space_of(self, address_word):
        return 1 if address_word & 0x1000000 and self.core_type >= 5 else 0

    def get_value(self, name_or_addr):
        """Typed value of a variable: int, or float for float kinds."""
        word = self.resolve(name_or_addr)
        space = self.space_of(word)
        address = word & 0xFFFFFF
        width = self.memory.width(address, space)
        raw = self.read_cell(address, width, space)
        type_code, _ = classify(word, self.core_type)
        if type_code == 3 or (width == 4 and word & 0x20000000 and type_code != 9):
            return fr.bits_float(raw)
        if type_code == 9:
            return fr.bits_double(raw)
        return sign(raw, width)

    def set_value(self, name_or_addr, value):
        word = self.resolve(name_or_addr)
        space = self.space_of(word)
        address = word & 0xFFFFFF
        width = self.memory.width(address, space)
        type_code, _ = classify(word, self.core_type)
        if isinstance(value, float) or type_code in (3, 9):
            if width == 8:
                raw = fr.double_bits(float(value)) if type_code == 9 else int(value)
            elif word & 0x20000000 or type_code == 3:
                raw = fr.float_bits(float(value))
            else:
                raw = int(value)
        else:
            raw = int(value)
        self.write_cell(address, width, raw, space, notify=False)

    # ---- memory with side effects ------------------------------------------
    def loader_name(self, address, space):
        """Name of the boot loader variable at an address, or None."""
        if space:
            return None
        for name in LOADER_VARIABLES:
            if self.sysaddr(name) == address:
                return name
        return None

    def read_plain(self, name):
        address = self.sysaddr(name)
        if address is None:
            return 0
        return self.memory.read(address, self.memory.width(address))

    def read_cell(self, address, width, space=0):
        if space == 0 and address == self.sysaddr("bootst") and self.boot:
            return BOOT_MAGIC & MASK[width]
        if self.loader.holds(address, space):
            if width == 2:
                return self.loader.cell(address)
            value = self.loader.read32(address)
            if width == 8:
                value |= self.loader.read32(address + 2) << 32
            return value
        name = self.loader_name(address, space)
        if name is not None:
            value = self.loader.read_var(name, self.memory.read(address, width, space))
            if value is not None:
                return value & MASK[width]
        if space == 0 and address == self.sysaddr("s_msgnum") and self.msgnum_queue:
            return self.msgnum_queue[0] & MASK[width]
        if space == 0:
            value = self.sweep.read(address)
            if value is not None:
                return value & MASK[width]
            for name in ("rp_trs", "rp_fifo"):
                if address == self.sysaddr(name):
                    pointer = self.recorder.pointer(name)
                    if pointer is not None:
                        return pointer & MASK[width]
        return self.memory.read(address, width, space)

    def read32(self, address, space=0):
        """Value of a 32-bit read: 16-bit cells sign-extended, 64-bit cells
        give their low half."""
        if self.loader.holds(address, space):
            return self.loader.read32(address)
        width = self.memory.width(address, space)
        value = self.read_cell(address, width, space)
        if width == 2:
            return sign(value, 2) & 0xFFFFFFFF
        return value & 0xFFFFFFFF

    def write_cell(self, address, width, value, space=0, notify=True):
        """Stores a value; returns the list of side-effect events."""
        self.memory.write(address, width, value, space)
        if not notify or space:
            return []
        return self.on_write(address, sign(value, width))

    def on_write(self, address, value):
        events = []
        if address == self.sysaddr("comreboot") and value == 1:
            self.loader.request_mode(False)
            events.append(("boot", False))
        if value == 1 and address == self.boot_address():
            self.loader.request_mode(True)
            events.append(("boot", True))
        name = self.loader_name(address, 0)
        if name is not None:
            self.loader.write_var(name, value, self.read_plain("pagenum"))
        if address == self.sysaddr("lst_en") and value == -1:
            events.append(("states", None))
        if address == self.sysaddr("pr_repeat"):
            events.append(("repeat", value))
        if address == self.sysaddr("s_msgnum") and value == 0 and self.msgnum_queue:
            self.msgnum_queue.popleft()
        self.recorder.on_write(address, value)
        self.sweep.on_write(address, value)
        return events

    def boot_address(self):
        for name in ("sw_reset",):
            if self.sysaddr(name) is not None:
                return self.sysaddr(name)
        if 5 <= self.core_type <= 11:
            return DEFAULT_BOOT_ADDRESS
        return self.sysaddr("bootst")

    def status(self):
        return self.number | (0x40 if self.boot else 0)

    def flash_words(self, address, words, two_addresses):
        return self.loader.write_frame(address, words, two_addresses)

    # ---- states ------------------------------------------------------------
    @property
    def state_groups(self):
        return self.cfg.state_words

    def state_count(self):
        return self.cfg.state_words * 16

    def group_word(self, group):
        word = 0
        for k in range(16):
            if self.state_bits.get(group * 16 + k):
                word |= 1 << k
        return word

    def set_state(self, number, value):
        self.state_bits[number] = 1 if value else 0
        return number // 16

    # ---- messages ----------------------------------------------------------
    def next_message_id(self):
        msg_id = self.msg_id
        self.msg_id = (self.msg_id + 1) & 0xFF
        return msg_id
