"""Commands of the control channel.

The channel carries one JSON object per line each way.  A request names
its command in "cmd"; the reply carries "ok" (true/false), on failure
"error", otherwise the command's fields.  See README.md for the list.
"""

from . import canbus
from . import frames as fr
from .bootloader import page_size


def _slave(sim, request):
    number = int(request.get("slave", 0))
    slave = sim.slaves.get(number)
    if slave is None:
        raise KeyError("no slave %d in the configuration" % number)
    return slave


def _int(value):
    return int(value, 0) if isinstance(value, str) else int(value)


def _label_address(slave, label):
    if isinstance(label, str) and label in slave.cfg.labels:
        return slave.cfg.labels[label] & 0xFFFFFF
    return _int(label) & 0xFFFFFF


def cmd_ping(sim, r):
    return {}


def cmd_info(sim, r):
    slaves = []
    for n, s in sorted(sim.slaves.items()):
        slaves.append({"number": n, "name": s.cfg.name, "core_type": s.core_type,
                       "board_kind": s.cfg.board_kind, "protocol": s.protocol,
                       "boot": s.boot, "state_groups": s.state_groups,
                       "labels": s.cfg.labels, "messages": len(s.cfg.messages)})
    ports = {name: {"kind": p.kind, "rs485": p.rs485} for name, p in sim.ports.items()}
    if sim.pty is not None:
        ports.setdefault("pty", {})["path"] = sim.pty.path
    return {"slaves": slaves, "ports": ports, "rs485": sim.rs485,
            "warnings": sim.cfg.warnings}


def cmd_get(sim, r):
    slave = _slave(sim, r)
    return {"value": slave.get_value(r["var"]), "address": slave.resolve(r["var"])}


def cmd_set(sim, r):
    slave = _slave(sim, r)
    slave.set_value(r["var"], r["value"])
    return {}


def cmd_get_mem(sim, r):
    slave = _slave(sim, r)
    width = int(r.get("width", 4))
    return {"value": slave.memory.read(_int(r["address"]), width, int(r.get("space", 0)))}


def cmd_set_mem(sim, r):
    slave = _slave(sim, r)
    width = int(r.get("width", 4))
    slave.memory.write(_int(r["address"]), width, _int(r["value"]), int(r.get("space", 0)))
    return {}


def cmd_boot(sim, r):
    slave = _slave(sim, r)
    slave.boot = bool(r.get("on", True))
    return {"boot": slave.boot}


def cmd_loader(sim, r):
    """Boot loader settings and faults of a slave (any of the keys of
    bootloader.BootLoader.configure); the reply is its state."""
    slave = _slave(sim, r)
    settings = {k: v for k, v in r.items() if k not in ("cmd", "slave")}
    slave.loader.configure(**settings)
    return slave.loader.state()


def cmd_flash_read(sim, r):
    """16-bit flash cells from address (erased cells 0xFFFF)."""
    slave = _slave(sim, r)
    address = _int(r["address"])
    count = int(r.get("count", 1))
    if not 0 <= count <= 0x100000:
        raise ValueError("count %d outside 0..0x100000" % count)
    return {"cells": [slave.loader.cell(address + i) for i in range(count)]}


def cmd_flash_write(sim, r):
    """Sets flash cells as they stand (no NOR rule, no error count), to
    prepare or damage a flash image."""
    slave = _slave(sim, r)
    address = _int(r["address"]) & 0xFFFFFF
    for i, value in enumerate(r["cells"]):
        slave.loader.cells[address + i] = _int(value) & 0xFFFF
    return {}


def cmd_flash_erase(sim, r):
    """Erases the pages that hold address .. address + count - 1 at once."""
    slave = _slave(sim, r)
    loader = slave.loader
    address = _int(r["address"]) & 0xFFFFFF
    end = address + max(int(r.get("count", 1)), 1)
    page = loader.page_of(address)
    size = page_size(slave.core_type)
    while page < end:
        loader.erased_pages.add(page)
        for a in [a for a in loader.cells if page <= a < page + size]:
            del loader.cells[a]
        page += size
    return {}


def _state_number(slave, r):
    if "name" in r:
        for number, entry in slave.cfg.states.items():
            if entry[0] == r["name"]:
                return number
        raise KeyError("slave %d has no state '%s'" % (slave.number, r["name"]))
    return int(r["number"])


def cmd_state(sim, r):
    """Sets one state bit (by number or name); reports its group unless
    report is false."""
    slave = _slave(sim, r)
    number = _state_number(slave, r)
    if not 0 <= number < slave.state_count():
        raise ValueError("state %d outside 0..%d" % (number, slave.state_count() - 1))
    group = slave.set_state(number, int(r.get("value", 1)))
    sent = []
    if r.get("report", True):
        for frame in sim.protocol.state_report(slave, [group], sim.rs485):
            sent = sim.send_unsolicited(frame, r.get("port"))
    return {"group": group, "word": slave.group_word(group), "sent": sent}


def cmd_states(sim, r):
    slave = _slave(sim, r)
    return {"words": [slave.group_word(g) for g in range(slave.state_groups)],
            "bits": {str(k): v for k, v in sorted(slave.state_bits.items()) if v}}


def cmd_send_states(sim, r):
    """A state frame 'F', 'G', 'E' or 'D' built from the current state words."""
    kind = r.get("kind", "F").upper()
    slave = _slave(sim, r)
    groups = r.get("groups")
    if groups is None:
        groups = list(range(slave.state_groups))
    words = [(int(g), slave.group_word(int(g))) for g in groups]
    if kind == "F":
        frame = fr.state_frame_f(slave.status(), words)
    elif kind == "G":
        frame = fr.state_frame_g(slave.status(), _int(r.get("tag", 0x80)), words)
    elif kind == "E":
        frame = fr.state_frame_e([(slave.number, g, w) for g, w in words])
    elif kind == "D":
        frame = fr.state_frame_d([(slave.number, g, w) for g, w in words])
    else:
        raise ValueError("state frame kind must be F, G, E or D")
    return {"hex": fr.hexstr(frame), "sent": sim.send_unsolicited(frame, r.get("port"))}


def cmd_run_result(sim, r):
    slave = _slave(sim, r)
    if "label" in r:
        slave.run_results[_label_address(slave, r["label"])] = int(r["result"])
    else:
        slave.default_run_result = int(r["result"])
    return {}


def cmd_record(sim, r):
    """The record buffer of a slave: settings (even, overrun, ahead), the
    hardware trigger input (trigger: true), and its counts."""
    slave = _slave(sim, r)
    rec = slave.recorder
    if "even" in r:
        rec.even_form = bool(r["even"])
    if "overrun" in r:
        rec.overrun = bool(r["overrun"])
    if "ahead" in r:
        rec.ahead = max(0, int(r["ahead"]))
    fired = rec.fire_trigger() if r.get("trigger") else False
    return {"active": rec.active, "armed": rec.trigger_armed, "fired": fired, "k0": rec.k0,
            "tick": rec.tick, "written": rec.written, "sent": rec.sent,
            "answers": rec.answers, "records": rec.records, "entries": rec.entries(),
            "rate": rec.rate()}


def cmd_sweep(sim, r):
    """The frequency sweep of a slave: settings (plant: [b0, b1, b2, a1, a2],
    fs, polls, numeric_error) and its state (injecting, measurements,
    frequencies, stops)."""
    sweep = _slave(sim, r).sweep
    if "plant" in r:
        b0, b1, b2, a1, a2 = (float(v) for v in r["plant"])
        sweep.b, sweep.a = [b0, b1, b2], [1.0, a1, a2]
    if "fs" in r:
        sweep.fs = float(r["fs"])
    if "polls" in r:
        sweep.polls = max(0, int(r["polls"]))
    if "numeric_error" in r:
        sweep.numeric_error = bool(r["numeric_error"])
    return sweep.state()


def cmd_calls(sim, r):
    slave = _slave(sim, r)
    calls = [{"label": l, "args": a, "counter": c} for l, a, c in slave.calls]
    if r.get("clear"):
        slave.calls.clear()
    return {"calls": calls}


def cmd_keepalive(sim, r):
    slave = _slave(sim, r)
    counts = {str(k): v for k, v in slave.keepalive.items()}
    if r.get("clear"):
        slave.keepalive.clear()
    return {"counts": counts, "last": slave.last_word}


def cmd_message(sim, r):
    """Slave message: 'U' frame on full duplex, s_msgnum entry on RS485."""
    slave = _slave(sim, r)
    words = [_int(w) & 0xFFFFFFFF for w in r.get("words", [])]
    if r.get("with_params"):
        number = int(r["number"])
        if not 1 <= number <= len(slave.cfg.messages):
            raise ValueError("slave %d has no message %d" % (slave.number, number))
        params = slave.cfg.messages[number - 1].params
        words = [slave.read32(a & 0xFFFFFF, slave.space_of(a)) for a in params]
    if len(words) > 8:
        raise ValueError("at most 8 parameter words")
    msg_id = r.get("id")
    frame = sim.protocol.message(slave, int(r["number"]), words,
                                 None if msg_id is None else int(msg_id))
    if frame is None:
        return {"queued": list(slave.msgnum_queue)}
    return {"hex": fr.hexstr(frame), "sent": sim.send_unsolicited(frame, r.get("port"))}


def cmd_process_update(sim, r):
    values = r.get("values", {})
    if isinstance(values, dict):
        items = sorted((int(k), _int(v)) for k, v in values.items())
        mask = 0
        for k, _ in items:
            if not 0 <= k < 24:
                raise ValueError("process value index %d outside 0..23" % k)
            mask |= 1 << k
        data = [v for _, v in items]
    else:
        mask = _int(r["mask"])
        data = [_int(v) for v in values]
    frame = fr.process_update(mask, data)
    return {"hex": fr.hexstr(frame), "sent": sim.send_unsolicited(frame, r.get("port"))}


def cmd_inject(sim, r):
    data = fr.parse_hex(r["hex"])
    return {"sent": sim.send_unsolicited(data, r.get("port"))}


def cmd_fault(sim, r):
    fields = {k: v for k, v in r.items() if k != "cmd"}
    return {"id": sim.faults.add(fields)}


def cmd_service(sim, r):
    """A rule for the service port's acknowledgements (action no_ack,
    result, delay or echo; match command, nth, times), or with clear the
    rules removed; returns the rules and the open links."""
    service = sim.service
    if service is None:
        raise ValueError("the simulator has no service port")
    reply = {}
    if r.get("clear"):
        service.rules = []
    if r.get("action"):
        reply["id"] = service.add_rule({k: v for k, v in r.items() if k not in ("cmd", "clear")})
    reply["rules"] = service.rules
    reply["links"] = {str(port): list(peer) for port, peer in service.links.items()}
    return reply


def cmd_net(sim, r):
    """The simulated network devices: action "stop" or "start" of the
    device at `address`; returns the devices."""
    if sim.net is None:
        raise ValueError("the simulator has no network devices")
    action = r.get("action")
    if action in ("stop", "start"):
        d = sim.net.find(address=r.get("address"))
        if d is None:
            raise ValueError("no device at %r" % r.get("address"))
        d.running = action == "start"
    return {"network": sim.net.network, "devices": sim.net.info()}


def cmd_faults(sim, r):
    return {"faults": [rule.describe() for rule in sim.faults.rules]}


def cmd_clear_faults(sim, r):
    sim.faults.remove(r.get("id"))
    return {}


def cmd_log(sim, r):
    since = int(r.get("since", 0))
    entries = [e for e in sim.log if e["seq"] > since]
    if r.get("limit") is not None:
        entries = entries[:int(r["limit"])]
    reply = {"entries": entries, "dropped": sim.log_dropped, "last": sim.log_seq}
    if r.get("clear"):
        # forget what was handed out (and what came before it), keep the rest
        upto = entries[-1]["seq"] if entries else since
        while sim.log and sim.log[0]["seq"] <= upto:
            sim.log.popleft()
    return reply


def cmd_clear_log(sim, r):
    sim.log.clear()
    sim.log_dropped = 0
    return {"last": sim.log_seq}


def _can(sim):
    if sim.can is None:
        raise KeyError("the simulator runs no CAN bus (--can)")
    return sim.can


def cmd_can(sim, r):
    """The CAN bus: its nodes; with "bitrate" the slaves' bit rate changes."""
    can = _can(sim)
    if "bitrate" in r:
        can.bitrate = int(r["bitrate"])
    return can.state()


def cmd_can_fault(sim, r):
    """A CAN fault: "refuse_open" / "refuse_bus_on" (the next call, status
    "status"), "error_frame", "overrun" (kind hw or sw, on the slaves' next
    message), "counters" (tx, rx), "read_error" (status)."""
    can = _can(sim)
    what = r["what"]
    if what in ("refuse_open", "refuse_bus_on"):
        default = canbus.STATUS_REFUSED if what == "refuse_open" else canbus.STATUS_BUSON_REFUSED
        can.refuse[what[7:]].append(int(r.get("status", default)))
        return {"nodes": 0}
    args = {k: v for k, v in r.items() if k not in ("cmd", "what")}
    return {"nodes": can.inject(what, **args)}


def cmd_stop(sim, r):
    sim.stop()
    return {}


COMMANDS = {name[4:]: fn for name, fn in globals().items() if name.startswith("cmd_")}


def execute(sim, request):
    name = request.get("cmd")
    fn = COMMANDS.get(name)
    if fn is None:
        raise ValueError("unknown command %r" % name)
    return fn(sim, request)
