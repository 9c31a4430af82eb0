"""Client of the simulator's control channel, for tests and scripts.

    from sim.client import SimClient
    with SimClient("unix:/tmp/sim.sock") as sim:
        sim.set(0, "count", 31)
        sim.fault(action="no_answer", slave=0, code=0, nth=2)
        frames = sim.frames(direction="rx")
"""

import json
import socket
import time

from .frames import parse_hex


class SimError(RuntimeError):
    pass


class SimClient:
    def __init__(self, address, timeout=10.0):
        if address.startswith("unix:"):
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.sock.settimeout(timeout)
            self.sock.connect(address[5:])
        else:
            if address.startswith("tcp:"):
                address = address[4:]
            host, _, port = address.rpartition(":")
            self.sock = socket.create_connection((host or "127.0.0.1", int(port)), timeout)
        self.file = self.sock.makefile("rb")

    def close(self):
        self.file.close()
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def call(self, cmd, **args):
        args["cmd"] = cmd
        self.sock.sendall(json.dumps(args).encode() + b"\n")
        line = self.file.readline()
        if not line:
            raise SimError("simulator closed the control channel")
        reply = json.loads(line)
        if not reply.pop("ok", False):
            raise SimError(reply.get("error", "failed"))
        return reply

    # ---- convenience -----------------------------------------------------
    def info(self):
        return self.call("info")

    def get(self, slave, var):
        return self.call("get", slave=slave, var=var)["value"]

    def set(self, slave, var, value):
        self.call("set", slave=slave, var=var, value=value)

    def get_mem(self, slave, address, width=4, space=0):
        return self.call("get_mem", slave=slave, address=address, width=width,
                         space=space)["value"]

    def set_mem(self, slave, address, value, width=4, space=0):
        self.call("set_mem", slave=slave, address=address, value=value, width=width,
                  space=space)

    def boot(self, slave, on=True):
        self.call("boot", slave=slave, on=on)

    def fault(self, action, **match):
        """Adds a fault rule; returns its id. See sim/faults.py."""
        return self.call("fault", action=action, **match)["id"]

    def clear_faults(self, rule_id=None):
        self.call("clear_faults", id=rule_id)

    def message(self, slave, number, words=(), msg_id=None, port=None):
        args = {"slave": slave, "number": number, "words": list(words)}
        if msg_id is not None:
            args["id"] = msg_id
        if port is not None:
            args["port"] = port
        return self.call("message", **args)

    def inject(self, data, port=None):
        if isinstance(data, (bytes, bytearray)):
            data = data.hex()
        return self.call("inject", hex=data, port=port)

    def log(self, clear=False, since=0):
        return self.call("log", clear=clear, since=since)["entries"]

    def clear_log(self):
        self.call("clear_log")

    def frames(self, direction=None, kind=None, since=0, clear=False):
        """[(entry, bytes)] of the log, filtered by direction and kind."""
        out = []
        for e in self.log(clear=clear, since=since):
            if "hex" not in e:
                continue
            if direction and e["dir"] != direction:
                continue
            if kind and e.get("kind") != kind:
                continue
            out.append((e, parse_hex(e["hex"])))
        return out

    def wait_log(self, predicate, timeout=5.0, since=0):
        """Polls the log until predicate(entry) holds for an entry; returns it."""
        end = time.monotonic() + timeout
        while True:
            for e in self.log(since=since):
                if predicate(e):
                    return e
            if time.monotonic() > end:
                raise SimError("timed out waiting for a log entry")
            time.sleep(0.01)

    def stop(self):
        self.call("stop")
