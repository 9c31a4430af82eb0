"""Scripted faults: rules that change or withhold the answers to requests.

A rule matches requests by any of slave, message code and address (all
given fields must agree).  `nth` picks the k-th matching request (1-based);
without it every match fires.  `times` limits how often the rule fires
(0 = no limit; default 1 with `nth`, else 0).  Several rules may fire on
one request; their actions combine.

Actions and their parameters:
  no_answer                         the slave stays silent
  delay        ms                   the answer (and what follows it) waits
  bad_checksum                      checksum byte inverted
  wrong_length delta (-1)           data shortened (or padded) by delta bytes,
                                    L and checksum consistent with that
  wrong_start  start (seq + 1)      another start byte, checksum consistent
  error        error (1)            answer of L = 4 with that error number
  duplicate    count (2), gap_ms    the answer is sent count times
  split        parts (2) or at [offsets], gap_ms (5)
                                    the answer goes out in pieces
"""

from . import frames as fr

ACTIONS = ("no_answer", "delay", "bad_checksum", "wrong_length", "wrong_start",
           "error", "duplicate", "split")

# Codes whose requests carry an address in bytes 4 to 6.
ADDRESS_CODES = frozenset({0, 1, 2, 3, 4, 5, 7, 9, 10, 11, 12, 13, 14, 15, 16, 18})


class FaultError(ValueError):
    pass


class Rule:
    def __init__(self, rule_id, fields):
        action = fields.get("action")
        if action not in ACTIONS:
            raise FaultError("unknown fault action %r (known: %s)"
                             % (action, ", ".join(ACTIONS)))
        self.id = rule_id
        self.action = action
        self.slave = _opt_int(fields, "slave")
        self.code = _opt_int(fields, "code")
        self.address = _opt_int(fields, "address")
        self.nth = _opt_int(fields, "nth")
        default_times = 1 if self.nth is not None else 0
        self.times = _opt_int(fields, "times")
        if self.times is None:
            self.times = default_times
        self.params = {k: v for k, v in fields.items()
                       if k not in ("action", "slave", "code", "address", "nth", "times")}
        self.seen = 0
        self.fired = 0

    def describe(self):
        d = {"id": self.id, "action": self.action, "seen": self.seen,
             "fired": self.fired, "times": self.times}
        for key in ("slave", "code", "address", "nth"):
            if getattr(self, key) is not None:
                d[key] = getattr(self, key)
        d.update(self.params)
        return d

    def offer(self, frame):
        """Counts a request; True when the rule fires on it."""
        if len(frame) < 4:
            return False
        if self.slave is not None and frame[2] & 0x1F != self.slave:
            return False
        if self.code is not None and frame[3] != self.code:
            return False
        if self.address is not None:
            if frame[3] not in ADDRESS_CODES or len(frame) < 8:
                return False
            if fr.dec_addr24(frame[4:7]) != self.address & 0xFFFFFF:
                return False
        self.seen += 1
        if self.nth is not None and self.seen != self.nth:
            return False
        if self.times and self.fired >= self.times:
            return False
        self.fired += 1
        return True


def _opt_int(fields, key):
    value = fields.get(key)
    if value is None:
        return None
    if isinstance(value, str):
        return int(value, 0)
    return int(value)


class Faults:
    def __init__(self):
        self.rules = []
        self.next_id = 1

    def add(self, fields):
        rule = Rule(self.next_id, fields)
        self.next_id += 1
        self.rules.append(rule)
        return rule.id

    def remove(self, rule_id=None):
        if rule_id is None:
            self.rules.clear()
        else:
            self.rules = [r for r in self.rules if r.id != rule_id]

    def fire(self, frame):
        """Rules that fire on this request."""
        if not self.rules:
            return []
        return [r for r in self.rules if r.offer(frame)]


class Plan:
    """How one answer goes out: the pieces and the delays before them."""

    def __init__(self, answer):
        self.answer = answer
        self.delay = 0.0
        self.silent = answer is None
        self.copies = 1
        self.copy_gap = 0.0
        self.split = None
        self.split_gap = 0.005
        self.names = []

    def pieces(self):
        """[(offset seconds from now, bytes)] for the answer."""
        if self.silent or self.answer is None:
            return []
        chunks = [self.answer]
        if self.split:
            chunks = _cut(self.answer, self.split)
        out = []
        t = self.delay
        for copy in range(self.copies):
            if copy:
                t += self.copy_gap
            for i, chunk in enumerate(chunks):
                if i:
                    t += self.split_gap
                out.append((t, chunk))
        return out


def _cut(data, split):
    if isinstance(split, int):
        parts = max(1, min(split, len(data)))
        size = -(-len(data) // parts)
        offsets = list(range(size, len(data), size))
    else:
        offsets = sorted(o for o in split if 0 < o < len(data))
    pieces, last = [], 0
    for o in offsets + [len(data)]:
        pieces.append(data[last:o])
        last = o
    return [p for p in pieces if p]


def _rebuild(start, body):
    return fr.frame(start, body)


def apply(rules, request, answer, status):
    """Plan for the answer after the rules that fired."""
    plan = Plan(answer)
    order = {a: i for i, a in enumerate(ACTIONS)}
    for rule in sorted(rules, key=lambda r: (order[r.action] != order["error"],
                                             order[r.action])):
        p = rule.params
        plan.names.append(rule.action)
        if rule.action == "no_answer":
            plan.silent = True
        elif rule.action == "delay":
            plan.delay += float(p.get("ms", 0)) / 1000.0
        elif rule.action == "error":
            plan.answer = fr.status_answer(request[0], status, int(p.get("error", 1)))
            plan.silent = False
        elif plan.answer is None:
            continue
        elif rule.action == "bad_checksum":
            a = bytearray(plan.answer)
            a[-1] ^= 0xFF
            plan.answer = bytes(a)
        elif rule.action == "wrong_length":
            delta = int(p.get("delta", -1))
            body = plan.answer[2:-1]
            body = body[:len(body) + delta] if delta < 0 else body + bytes(delta)
            plan.answer = _rebuild(plan.answer[0], body)
        elif rule.action == "wrong_start":
            start = p.get("start")
            if start is None:
                start = 0x80 | ((plan.answer[0] + 1) & 0x7F)
            plan.answer = _rebuild(int(start), plan.answer[2:-1])
        elif rule.action == "duplicate":
            plan.copies = max(1, int(p.get("count", 2)))
            plan.copy_gap = float(p.get("gap_ms", 0)) / 1000.0
        elif rule.action == "split":
            plan.split = p.get("at") or int(p.get("parts", 2))
            plan.split_gap = float(p.get("gap_ms", 5)) / 1000.0
    return plan
