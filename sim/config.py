"""Reads a configuration folder: which slaves exist and what they define.

The folder holds the configuration file ("system.rvx") with one line per
slave (name, number, optional second name) and per slave name a folder with
its variable file (<name>.vrs), state file (<name>.stt) and, in the slave's
own folder, the user files user_.vrs / user_.lbl / user_.msg (or the
numbered forms user_<n>.*).  Lines of at most one character and lines that
begin with "/" are comments.

The simulator is lenient: a bad line is skipped and noted in `warnings`,
except in the configuration file, where the first bad line ends reading
(as the host does), so both sides agree on which slaves exist.
"""

import os
import re

DEFAULT_MARKERS = tuple("CORE_T%02d" % k for k in range(1, 16))

# Address-space tables by core type: (16-bit space mask, 64-bit range start,
# alternative space mask).
def space_table(core_type):
    if core_type <= 4:
        return 0x40000, 0, 0xC00000
    if core_type <= 11:
        return 0x100000, 0x40000, 0x1000000
    return 0x400000, 0x800000, 0x1000000


def board_kind(core_type):
    return 1 if 12 <= core_type <= 15 else 0


def access_size(address_word, core_type):
    """Width in bytes of one element at this address."""
    mask16, start64, alt = space_table(core_type)
    m = address_word & 0x1FFFFFF
    if m & alt:
        return 4
    if start64 and start64 <= m < 2 * start64:
        return 8
    if m & mask16:
        return 2
    return 4


def classify(address_word, core_type):
    """Type code and flags of a variable (1 int16, 2 int32, 3 float,
    4 special, 8 int64, 9 double; flags 2 = alternative space)."""
    mask16, start64, alt = space_table(core_type)
    if address_word & 0x10000000:
        return 4, 0
    if address_word & alt:
        return (1 if address_word & 0x40000000 else 2), 2
    if address_word & mask16:
        return 1, 0
    a = address_word & 0xFFFFFF
    if start64 and start64 <= a < 2 * start64:
        return (9 if address_word & 0x20000000 else 8), 0
    return (3 if address_word & 0x20000000 else 2), 0


def is_comment(line):
    return len(line) <= 1 or line.startswith("/")


def find_path(folder, *parts):
    """Joins parts below folder, matching each part without regard to case
    (the files come from Windows tools).  Returns None when missing."""
    path = folder
    for part in parts:
        direct = os.path.join(path, part)
        if os.path.exists(direct):
            path = direct
            continue
        try:
            names = os.listdir(path)
        except OSError:
            return None
        low = part.lower()
        match = [n for n in names if n.lower() == low]
        if not match:
            return None
        path = os.path.join(path, sorted(match)[0])
    return path


def read_lines(path):
    with open(path, "rb") as f:
        data = f.read()
    text = data.decode("latin-1")
    return [line.rstrip("\r\n") for line in text.split("\n")]


_HEX = re.compile(r"[0-9A-Fa-f]+")


def scan_hex(token, width):
    """Reads a hexadecimal field like scanf's %0<width>x: an optional 0x,
    then at most `width` digits. Returns (value, rest) or (None, token)."""
    t = token
    if t[:2].lower() == "0x":
        t = t[2:]
    m = _HEX.match(t[:width])
    if not m:
        return None, token
    return int(m.group(0), 16), t[len(m.group(0)):]


class Variable:
    __slots__ = ("name", "address", "type_byte", "size", "values",
                 "type_code", "flags")

    def __init__(self, name, address, type_byte, size, values=(0.0, 0.0)):
        self.name = name
        self.address = address
        self.type_byte = type_byte
        self.size = size
        self.values = values
        self.type_code = 0
        self.flags = 0


class Message:
    __slots__ = ("count", "params", "flags", "code", "text")

    def __init__(self, count, params, flags, code, text):
        self.count, self.params, self.flags = count, params, flags
        self.code, self.text = code, text


class SlaveConfig:
    def __init__(self, number, name, second=""):
        self.number = number
        self.name = name
        self.second = second
        self.core_type = 11
        self.variables = {}          # name -> Variable (first definition wins)
        self.labels = {}             # name -> address word
        self.messages = []           # index = message number - 1
        self.states = {}             # number -> (name, value word, type, flags)
        self.state_words = 0
        self.protocol = 0
        self.folder = ""
        self.numbered_user_files = False

    @property
    def board_kind(self):
        return board_kind(self.core_type)

    def address_of(self, name):
        var = self.variables.get(name)
        return None if var is None else var.address


class Configuration:
    def __init__(self):
        self.folder = ""
        self.slaves = {}             # number -> SlaveConfig
        self.warnings = []

    def warn(self, text):
        self.warnings.append(text)


def load(folder, config_file="system.rvx", markers=DEFAULT_MARKERS):
    cfg = Configuration()
    cfg.folder = folder
    path = find_path(folder, config_file)
    if path is None:
        raise FileNotFoundError("configuration file %s not found in %s"
                                % (config_file, folder))
    _read_configuration(cfg, path)
    by_name = {}
    for number in sorted(cfg.slaves):
        slave = cfg.slaves[number]
        first = by_name.get(slave.name)
        if first is None:
            by_name[slave.name] = slave
            _load_variables(cfg, slave, markers)
        else:
            _share_description(slave, first)
        _load_user_variables(cfg, slave)
        _finish_variables(slave)
        _load_states(cfg, slave, first)
        _load_user_table(cfg, slave, "lbl")
        _load_user_table(cfg, slave, "msg")
    return cfg


def _read_configuration(cfg, path):
    for lineno, line in enumerate(read_lines(path), 1):
        if is_comment(line):
            continue
        fields = line.split()
        try:
            number = int(fields[1])
        except (IndexError, ValueError):
            cfg.warn("%s:%d: syntax error" % (path, lineno))
            return
        if not 0 <= number <= 31:
            cfg.warn("%s:%d: slave number out of range" % (path, lineno))
            return
        if number in cfg.slaves:
            cfg.warn("%s:%d: duplicate slave number" % (path, lineno))
            return
        second = fields[2][:24] if len(fields) > 2 else ""
        cfg.slaves[number] = SlaveConfig(number, fields[0][:24], second)


def _parse_vrs(cfg, path):
    result = []
    for lineno, line in enumerate(read_lines(path), 1):
        if is_comment(line):
            continue
        fields = line.split()
        if len(fields) < 4:
            cfg.warn("%s:%d: format error" % (path, lineno))
            continue
        address, _ = scan_hex(fields[1], 8)
        type_byte, _ = scan_hex(fields[2], 2)
        size, _ = scan_hex(fields[3], 8)
        if address is None or type_byte is None or size is None:
            cfg.warn("%s:%d: format error" % (path, lineno))
            continue
        values = (0.0, 0.0)
        if len(fields) >= 6:
            try:
                values = (float(fields[4]), float(fields[5]))
            except ValueError:
                pass
        result.append(Variable(fields[0], address, type_byte, size, values))
    return result


def _load_variables(cfg, slave, markers):
    path = find_path(cfg.folder, slave.name, slave.name + ".vrs")
    if path is None:
        cfg.warn("slave %d: variable file of '%s' missing" % (slave.number, slave.name))
        return
    for var in _parse_vrs(cfg, path):
        slave.variables.setdefault(var.name, var)
    core = 11 if "fclk" not in slave.variables else 0
    for k, marker in enumerate(markers, 1):
        if marker in slave.variables:
            core = k
            break
    slave.core_type = core
    slave.main_names = [v for v in slave.variables]


def _share_description(slave, first):
    slave.core_type = first.core_type
    for name in getattr(first, "main_names", []):
        var = first.variables[name]
        if not var.type_byte & 0x80:
            slave.variables[name] = Variable(var.name, var.address,
                                             var.type_byte, var.size, var.values)
    slave.main_names = list(slave.variables)


def _slave_folder(cfg, slave):
    if slave.second:
        return [slave.name, slave.second]
    if slave.board_kind == 1:
        return [slave.name, "vexa%02d" % slave.number]
    return [slave.name]


def _load_user_variables(cfg, slave):
    parts = _slave_folder(cfg, slave)
    slave.folder = find_path(cfg.folder, *parts) or os.path.join(cfg.folder, *parts)
    path = find_path(cfg.folder, *parts, "user_.vrs")
    if path is None:
        path = find_path(cfg.folder, *parts, "user_%d.vrs" % slave.number)
        if path is not None:
            slave.numbered_user_files = True
    if path is None:
        return
    user = {}
    for var in _parse_vrs(cfg, path):
        user.setdefault(var.name, var)
    # A user variable comes before a main variable of the same name.
    user.update({k: v for k, v in slave.variables.items() if k not in user})
    slave.variables = user


def _finish_variables(slave):
    for var in slave.variables.values():
        var.type_code, var.flags = classify(var.address, slave.core_type)
    for name in sorted(slave.variables):
        if name.startswith("com_ver"):
            digits = re.match(r"\d+", name[7:])
            slave.protocol = int(digits.group(0)) if digits else 0
            break
    for name in ("status_bak", "lstatus_bak"):
        var = slave.variables.get(name)
        if var is not None:
            slave.state_words = var.size
            break


def _load_states(cfg, slave, first):
    path = find_path(cfg.folder, slave.name, slave.name + ".stt")
    if path is None:
        return
    bits = slave.state_words * 16
    next_free = bits
    for lineno, line in enumerate(read_lines(path), 1):
        if is_comment(line):
            continue
        body = line.split("//", 1)[0]
        fields = body.split()
        try:
            number = int(fields[1])
        except (IndexError, ValueError):
            cfg.warn("%s:%d: format error" % (path, lineno))
            continue
        if number == -1:
            number = next_free
            next_free += 1
        if not 0 <= number < bits + 20 or number in slave.states:
            cfg.warn("%s:%d: bad state number" % (path, lineno))
            continue
        value = _int_or(fields, 2, 10)
        stype = _int_or(fields, 3, 16)
        flags = _int_or(fields, 4, 16)
        slave.states[number] = (fields[0][:19], value, stype, flags)


def _int_or(fields, index, base):
    try:
        return int(fields[index], base)
    except (IndexError, ValueError):
        return 0


_QUOTED = re.compile(r'"([^"]*)"')


def _load_user_table(cfg, slave, ext):
    parts = _slave_folder(cfg, slave)
    name = ("user_%d.%s" % (slave.number, ext) if slave.numbered_user_files
            else "user_.%s" % ext)
    path = find_path(cfg.folder, *parts, name)
    if path is None:
        return
    for lineno, line in enumerate(read_lines(path), 1):
        if is_comment(line):
            continue
        if ext == "lbl":
            fields = line.split()
            address = scan_hex(fields[1], 8)[0] if len(fields) >= 2 else None
            if address is None:
                cfg.warn("%s:%d: format error" % (path, lineno))
                continue
            slave.labels.setdefault(fields[0], address)
        else:
            quoted = _QUOTED.search(line)
            head = line[:quoted.start()].split() if quoted else []
            try:
                count = int(head[0])
            except (IndexError, ValueError):
                cfg.warn("%s:%d: format error" % (path, lineno))
                continue
            words = []
            for token in head[1:11]:
                value = scan_hex(token, 8)[0]
                if value is None:
                    break
                words.append(value)
            if count < 0 or count > 7:
                count = 8
            words += [0] * (10 - len(words))
            slave.messages.append(Message(count, words[:count], words[count],
                                          words[count + 1], quoted.group(1)[:99]))
