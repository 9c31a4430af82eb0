"""Command line: python3 -m sim --config FOLDER [--pty] [--pty-link PATH] ...

Prints one line when it listens:
    SIM READY {"pty": "/dev/pts/7", "link": "...", "tcp": 40123, "udp": 40124,
               "control": "unix:/tmp/...", "pid": 1234, "slaves": [0, 1, 2]}
and runs until SIGTERM or SIGINT (or the control command "stop").
"""

import argparse
import json
import os
import sys
import tempfile

from .server import Simulator
from .config import DEFAULT_MARKERS


def main(argv=None):
    ap = argparse.ArgumentParser(prog="python3 -m sim",
                                 description="Simulated slave network for tavi.")
    ap.add_argument("--config", required=True, help="configuration folder")
    ap.add_argument("--config-file", default="system.rvx",
                    help="configuration file in the folder (default system.rvx)")
    ap.add_argument("--pty", action="store_true", help="serve a pseudo-terminal")
    ap.add_argument("--pty-link", metavar="PATH",
                    help="serve a pty and make PATH a symbolic link to it "
                         "(e.g. $WINEPREFIX/dosdevices/com5)")
    ap.add_argument("--line", choices=("rs232", "rs485"), default="rs232",
                    help="serial line kind of the pty (default rs232)")
    ap.add_argument("--tcp", type=int, metavar="PORT",
                    help="TCP data port on 127.0.0.1 (0 = any free port)")
    ap.add_argument("--udp", metavar="PORT[,PORT...]",
                    help="UDP data ports on 127.0.0.1 (0 = any free port)")
    ap.add_argument("--bind", default="127.0.0.1", metavar="ADDRESS",
                    help="loopback address of the TCP, UDP and service ports "
                         "(default 127.0.0.1); auto takes a 127.0.0.N on which "
                         "they all bind, given as address in the ready line")
    ap.add_argument("--service", type=int, metavar="PORT",
                    help="Ethernet service port on 127.0.0.1 that acknowledges "
                         "udpinit/udpclose for the UDP data port (30718 in a "
                         "test's network namespace; 0 = any free port)")
    ap.add_argument("--can", type=int, metavar="PORT",
                    help="virtual CAN bus hub on this UDP port of 127.0.0.1 "
                         "(0 = any free port); canlib32.dll finds it through "
                         "TAVI_CANBUS_PORT")
    ap.add_argument("--can-bases", default="0x120,0x160", metavar="TX,RX",
                    help="CAN identifier bases: the slaves listen on TX + slave "
                         "and answer on RX + slave (default 0x120,0x160)")
    ap.add_argument("--can-bitrate", type=int, default=-1, metavar="CONSTANT",
                    help="the slaves' bit-rate constant, -1 (1000K) .. -8 (83K)")
    ap.add_argument("--ecat", type=int, metavar="PORT",
                    help="EtherCAT slave chain on this UDP port of 127.0.0.1 "
                         "(0 = any free port); the stand-in wpcap.dll finds it "
                         "through TAVI_ECAT_PORT")
    ap.add_argument("--ecat-raw", metavar="INTERFACE",
                    help="EtherCAT slave chain on this network interface (raw "
                         "Ethernet frames; a test's own namespace only)")
    ap.add_argument("--net-devices", metavar="JSON",
                    help="simulated devices on the service port 30718 for the network explorer: a JSON "
                         "list of {kind: controller|server, firmware, name, sockets, base_port, flags, slave, "
                         "peers: {index: [address, port, flags]}}")
    ap.add_argument("--net-bind", default="auto", metavar="ADDRESS",
                    help="the network address of those devices (they take the next addresses); auto: a free block")
    ap.add_argument("--control", metavar="WHERE",
                    help="control channel: a Unix socket path or tcp:PORT "
                         "(default: a socket in a new temporary folder)")
    ap.add_argument("--init", metavar="FILE",
                    help='JSON file of initial values: {"0": {"count": 31, "0x100": 5}}')
    ap.add_argument("--markers", metavar="NAMES",
                    help="comma-separated board-type marker variables for core "
                         "types 1 to 15 (default CORE_T01..CORE_T15)")
    ap.add_argument("--log-limit", type=int, default=200000,
                    help="frame log entries kept (oldest dropped first)")
    args = ap.parse_args(argv)

    markers = DEFAULT_MARKERS
    if args.markers:
        markers = tuple(m.strip() for m in args.markers.split(","))
    init = None
    try:
        if args.init:
            with open(args.init) as f:
                init = json.load(f)
        sim = Simulator(args.config, args.config_file, markers,
                        rs485=args.line == "rs485", log_limit=args.log_limit, init=init)
    except (OSError, ValueError, KeyError) as exc:
        print("sim: %s" % exc, file=sys.stderr)
        return 2
    for w in sim.cfg.warnings:
        print("sim: warning: %s" % w, file=sys.stderr)

    ready = {"pid": os.getpid(), "slaves": sorted(sim.slaves),
             "line": args.line}
    tmpdir = None
    try:
        if args.pty or args.pty_link:
            ready["pty"] = sim.open_pty(args.pty_link)
            ready["link"] = args.pty_link
        udp = [int(p, 0) for p in args.udp.split(",")] if args.udp else []
        if args.tcp is not None or udp or args.service is not None:
            ready.update(sim.open_network(args.bind, args.tcp, udp, args.service))
        if args.net_devices:
            ready["net"] = sim.open_net_devices(json.loads(args.net_devices), args.net_bind)
        if args.can is not None:
            tx, rx = (int(x, 0) for x in args.can_bases.split(","))
            ready["canbus"] = sim.open_can(args.can, tx, rx, args.can_bitrate)
        if args.ecat is not None:
            ready["ecat"] = sim.open_ecat(args.ecat)
        if args.ecat_raw is not None:
            ready["ecat_raw"] = sim.open_ecat_raw(args.ecat_raw)
        control = args.control
        if control is None:
            tmpdir = tempfile.mkdtemp(prefix="tavi-sim-")
            control = os.path.join(tmpdir, "control.sock")
        ready["control"] = sim.open_control(control)
    except OSError as exc:
        print("sim: %s" % exc, file=sys.stderr)
        sim.close()
        return 2
    sim.install_signals()
    print("SIM READY " + json.dumps(ready), flush=True)
    try:
        sim.run()
    finally:
        if tmpdir:
            try:
                os.rmdir(tmpdir)
            except OSError:
                pass
    print("SIM STOPPED", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
