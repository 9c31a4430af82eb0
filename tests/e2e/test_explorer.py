"""The network explorer against simulated devices on the service port
30718: a controller with a connected socket, a controller whose firmware
name would climb out of the configuration folder, and a device server,
each on a loopback address of its own. The explorer's broadcasts go to the
simulated network's address (never to the real network). Checked: the tree
fills within the refresh and drops a device that falls silent; the exact
bytes of port status, break, boot, normal and new IP in the simulator's
log; "Connect + switch" refusing the name; one window per controller; the
picture at a few known pixels."""
import json
import socket
import struct

import pytest

from winhost import DEMO_CONFIG, ROOT, Host, Simulator, read_bmp, wait_until

ARTIFACTS = ROOT / "build/artifacts"
DEVICES = [
    {"kind": "controller", "firmware": "axis", "sockets": 2, "slave": 1, "flags": 4,
     "peers": {"1": ["127.0.0.9", 5000, 2]}},
    {"kind": "controller", "firmware": "..\\x", "sockets": 1, "slave": 2},
    {"kind": "server", "name": "LTX-SRV"},
]
SW_RESET, COMREBOOT = 0x36, 0x24     # the axis variables of the demo configuration


def word_hex(address):
    return " ".join("%02X" % b for b in socket.inet_aton(address))


@pytest.fixture
def net(tmp_path):
    with Simulator(DEMO_CONFIG, "eth", tmp_path, "--net-devices", json.dumps(DEVICES)) as sim:
        sim.network = sim.ready["net"]["network"]
        sim.devices = sim.ready["net"]["devices"]
        yield sim


def net_rx(sim, to=None):
    """The datagrams the simulated network received (hex), in order."""
    return [e["hex"] for e in sim.client.log()
            if e.get("port") == "net" and e["dir"] == "rx" and (to is None or e.get("to") == to)]


def colour_count(pixel, box, rgb):
    x0, y0, x1, y1 = box
    return sum(1 for x in range(x0, x1) for y in range(y0, y1) if pixel(x, y) == rgb)


def test_explorer_finds_acts_on_and_drops_devices(net, tmp_path):
    a, b, server = net.devices
    env = {"TAVI_MSGBOX_ANSWER": "Confirm=1"}
    with Host("explorerhost", DEMO_CONFIG, 0, tmp_path, env=env) as h:
        assert h(f"net {net.network}") == "0"
        assert h("open") == "0"
        assert h("open") == "0"          # the open one comes to the front
        assert h("windows") == "1"
        labels = h("waitdevices 3").split("|")
        assert labels == sorted([f"{a} axis", f"{b} ..\\x", f"{server} Lantronix"]), labels
        assert net_rx(net, net.network)[0] == "00 00 00 F6"     # Refresh, then searches
        assert wait_until(lambda: "00 00 00 F4" in net_rx(net, net.network))

        # The picture: the list's background, and the images of this
        # computer, the controllers and the server in the tree.
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        shot = ARTIFACTS / "explorer.bmp"
        assert h(f"shot Z:{str(shot).replace('/', chr(92))}") == "0"
        width, height, pixel = read_bmp(shot)
        border = (width - 750) // 2
        top = height - 400 - border           # caption and menu-less frame
        assert pixel(border + 700, top + 200) == (0xF5, 0xFF, 0xBE)
        tree = (border, top, border + 330, top + 250)
        for rgb in [(0x00, 0x50, 0xA0), (0x20, 0xA0, 0x20), (0xE0, 0x80, 0x00)]:
            assert colour_count(pixel, tree, rgb) >= 20, rgb

        # A device's rows; a socket's port status, asked with a small tag.
        assert h(f"select {a}") == "0"
        rows = h("list")
        assert "Company=Olvanta" in rows and "Core S/N=74565" in rows and "Slave id=1" in rows, rows
        assert h(f"select {a} 0") == "0"
        rows = h("waitlist Port=10002")
        assert "Connected to=None" in rows and "Tr buffer size=1024" in rows, rows
        query = [x for x in net_rx(net, a) if x.startswith("04 00 01 F4")][-1].split()
        assert query[4:8] == ["00", "00", "00", "00"]          # socket 0 of device 0
        tag = int("".join(reversed(query[8:12])), 16)
        assert 0 < tag < 0x10000, query                         # a counter, not an address

        # Break the connected socket: "udpclose" with flag 1 to the device.
        assert h(f"select {a} 1") == "0"
        assert h("enabled 7031") == "1" and h("enabled 7029") == "0"
        assert h("cmd 7031") == "0"
        assert wait_until(lambda: "03 00 01 F4 13 27 01 00" in net_rx(net, a))

        # Boot (confirmed) and normal mode: the variables written by address word.
        assert h(f"select {a}") == "0"
        assert h("cmd 7027") == "0"
        boot = f"05 00 01 F4 {word_hex(a)} {SW_RESET:02X} 00 00 00 01 00 00 00"
        assert wait_until(lambda: boot in net_rx(net, net.network)), net_rx(net, net.network)
        assert f"{a} axis (BOOT)" in h(f"waitlabel {a} axis (BOOT)").split("|"), "the label follows"
        assert h(f"select {a}") == "0"
        assert h("enabled 7028") == "1"
        assert h("cmd 7028") == "0"
        normal = f"05 00 01 F4 {word_hex(a)} {COMREBOOT:02X} 00 00 00 01 00 00 00"
        assert wait_until(lambda: normal in net_rx(net, net.network))
        assert f"{a} axis" in h(f"waitlabel {a} axis").split("|")

        # A temporary new address: command 6, 14 bytes, broadcast.
        assert h(f"select {a}") == "0"
        assert h("newip 127.0.0.77 12000") == "0"
        new_ip = f"06 00 01 F4 {word_hex(a)} 7F 00 00 4D E0 2E"
        assert wait_until(lambda: new_ip in net_rx(net, net.network))

        # "Connect + switch" on a firmware name that would leave the
        # configuration folder: refused, nothing loaded, nothing connected.
        assert h(f"waitdevices 3").count("|") == 2
        assert h(f"select {b} 0") == "0"
        assert h("cmd 7030") == "0"
        assert h("pane is no configuration file name: not switched") == "1"
        assert not [x for x in net_rx(net, b) if x.startswith("02 00 01 F4")]
        assert "No found configuration file" not in (tmp_path / "boxes.log").read_text() \
            if (tmp_path / "boxes.log").exists() else True

        # A device that falls silent leaves the tree.
        net.client.call("net", action="stop", address=server)
        labels = h("waitdevices 2").split("|")
        assert labels == sorted([f"{a} axis", f"{b} ..\\x"]), labels

        assert h("close") == "0"
        assert h("windows") == "0"
