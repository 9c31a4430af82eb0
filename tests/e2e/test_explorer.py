"""The network explorer against simulated devices on the service port
30718: a controller with a connected socket, a controller whose firmware
name would climb out of the configuration folder, and a device server,
each on a loopback address of its own. The explorer's broadcasts go to the
simulated network's address (never to the real network). Checked: the tree
fills within the refresh and drops a device that falls silent; the exact
bytes of port status, break, boot, normal and new IP in the simulator's
log; "Connect + switch" refusing the name; one window per controller; the
picture at a few known pixels. On a small network of its own
(tests/e2e/fixtures/explorer, whose controller defines stopcnt): the
splitters dragged with the mouse, the pane's scroll bars, socket labels and
port statuses of two devices whose ports differ, boot holding with boot and
normal mode, and "Connect + switch" loading the controller's configuration
and linking to the device's socket."""
import json
import socket
import struct

import pytest

from winhost import DEMO_CONFIG, ROOT, SAV_DIR, Host, Simulator, read_bmp, restore_settings, wait_until

ARTIFACTS = ROOT / "build/artifacts"
DEVICES = [
    {"kind": "controller", "firmware": "axis", "sockets": 2, "slave": 1, "flags": 4,
     "peers": {"1": ["127.0.0.9", 5000, 2]}},
    {"kind": "controller", "firmware": "..\\x", "sockets": 1, "slave": 2},
    {"kind": "server", "name": "LTX-SRV-10"},    # the longest name: its field ends at the hardware address
]
SW_RESET, COMREBOOT = 0x36, 0x24     # the axis variables of the demo configuration
CONFIG = ROOT / "tests/e2e/fixtures/explorer"
CTL_COMREBOOT, CTL_STOPCNT, CTL_SW_RESET = 0x32, 0x3A, 0x3B   # slave 1 "ctl" of that configuration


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


def select(h, *item):
    """Selects a tree item. An ageing pass that a command runs right after the
    timer's own may take a device out of the tree until its next
    description, so the item is waited for."""
    return wait_until(lambda: h("select " + " ".join(str(i) for i in item)) == "0")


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
        picture = {}

        def list_painted():
            # The screen may show a repaint that has not reached it yet.
            assert h(f"shot Z:{str(shot).replace('/', chr(92))}") == "0"
            width, height, picture["pixel"] = read_bmp(shot)
            picture["border"] = (width - 750) // 2
            picture["top"] = height - 400 - picture["border"]     # caption and menu-less frame
            return picture["pixel"](picture["border"] + 700, picture["top"] + 200) == (0xF5, 0xFF, 0xBE)
        assert wait_until(list_painted)
        pixel, border, top = picture["pixel"], picture["border"], picture["top"]
        tree = (border, top, border + 330, top + 250)
        for rgb in [(0x00, 0x50, 0xA0), (0x20, 0xA0, 0x20), (0xE0, 0x80, 0x00)]:
            assert colour_count(pixel, tree, rgb) >= 20, rgb

        # A device server's name of ten characters, its hardware address intact.
        assert select(h, server)
        rows = h("list")
        assert "Firmware=LTX-SRV-10|" in rows and "Mac address=00 20 22 12 34 56" in rows, rows

        # A device's rows; a socket's port status, asked with a small tag.
        assert select(h, a)
        rows = h("list")
        assert "Company=Olvanta" in rows and "Core S/N=74565" in rows and "Slave id=1" in rows, rows
        assert select(h, a, 0)
        rows = h("waitlist Port=10002")
        assert "Connected to=None" in rows and "Tr buffer size=1024" in rows, rows
        query = [x for x in net_rx(net, a) if x.startswith("04 00 01 F4")][-1].split()
        assert query[4:8] == ["00", "00", "00", "00"]          # socket 0 of device 0
        tag = int("".join(reversed(query[8:12])), 16)
        assert 0 < tag < 0x10000, query                         # a counter, not an address

        # Break the connected socket: "udpclose" with flag 1 to the device.
        assert select(h, a, 1)
        assert h("enabled 7031") == "1" and h("enabled 7029") == "0"
        assert h("cmd 7031") == "0"
        assert wait_until(lambda: "03 00 01 F4 13 27 01 00" in net_rx(net, a))

        # Boot (confirmed) and normal mode: the variables written by address word.
        assert select(h, a)
        assert h("cmd 7027") == "0"
        boot = f"05 00 01 F4 {word_hex(a)} {SW_RESET:02X} 00 00 00 01 00 00 00"
        assert wait_until(lambda: boot in net_rx(net, net.network)), net_rx(net, net.network)
        assert f"{a} axis (BOOT)" in h(f"waitlabel {a} axis (BOOT)").split("|"), "the label follows"
        assert select(h, a)
        assert h("enabled 7028") == "1"
        assert h("cmd 7028") == "0"
        normal = f"05 00 01 F4 {word_hex(a)} {COMREBOOT:02X} 00 00 00 01 00 00 00"
        assert wait_until(lambda: normal in net_rx(net, net.network))
        assert f"{a} axis" in h(f"waitlabel {a} axis").split("|")

        # A temporary new address: command 6, 14 bytes, broadcast.
        assert select(h, a)
        assert h("newip 127.0.0.77 12000") == "0"
        new_ip = f"06 00 01 F4 {word_hex(a)} 7F 00 00 4D E0 2E"
        assert wait_until(lambda: new_ip in net_rx(net, net.network))

        # "Connect + switch" on a firmware name that would leave the
        # configuration folder: refused, nothing loaded, nothing connected.
        assert h(f"waitdevices 3").count("|") == 2
        assert select(h, b, 0)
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


def own_net(tmp_path, devices, *extra):
    sim = Simulator(CONFIG, "eth", tmp_path, *extra, "--net-devices", json.dumps(devices))
    sim.network = sim.ready["net"]["network"]
    sim.devices = sim.ready["net"]["devices"]
    return sim


def rects(h):
    return [tuple(int(v) for v in r.split(",")) for r in h("rects").split("|")]


def test_splitters_drag_within_the_window_and_the_pane_scrolls_only_vertically(tmp_path):
    with own_net(tmp_path, [{"kind": "controller", "firmware": "ctl", "slave": 1}]) as net, \
            Host("explorerhost", CONFIG, 0, tmp_path) as h:
        assert h(f"net {net.network}") == "0" and h("open") == "0"
        tree, lst, pane = rects(h)
        top = tree[1]
        assert tree == (0, top, 330, top + 250), tree
        assert lst[:2] == (336, top) and lst[3] == top + 250 and lst[2] == pane[2] == 750, lst
        assert pane[:2] == (0, top + 256), pane
        bottom = pane[3]
        assert h("panebars") == "v=1 h=0"

        # The bar between the rows, grabbed at its top, dropped 100 higher.
        assert h(f"drag 400 {top + 250} 400 {top + 150}") == "0"
        tree, lst, pane = rects(h)
        assert (tree[3], lst[3], pane[1], pane[3]) == (top + 150, top + 150, top + 156, bottom)
        # The bar between tree and list, grabbed 2 pixels in.
        assert h(f"drag 332 {top + 40} 202 {top + 90}") == "0"
        tree, lst, pane = rects(h)
        assert (tree[2], lst[0], lst[2], tree[3]) == (200, 206, 750, top + 150)
        # Beyond the window the bars stop at its edges.
        assert h(f"drag 400 {top + 150} 400 5000") == "0"
        tree, lst, pane = rects(h)
        assert (tree[3], pane[1], pane[3]) == (bottom - 6, bottom, bottom), (tree, pane)
        assert h(f"drag 200 {top + 10} -300 {top + 10}") == "0"
        tree, lst, pane = rects(h)
        assert (tree[2], lst[0]) == (0, 6)
        # And back: the panes follow again; the pane keeps its one scroll bar.
        assert h(f"drag 400 {bottom - 6} 400 {top + 200}") == "0"
        tree, lst, pane = rects(h)
        assert (tree[3], pane[1], pane[3]) == (top + 200, top + 206, bottom)
        assert h("panebars") == "v=1 h=0"
        # A press elsewhere moves nothing.
        assert h(f"drag 100 {top + 100} 300 {top + 300}") == "0"
        assert rects(h) == [tree, lst, pane]


def test_selecting_a_device_shows_its_own_sockets_and_ports(tmp_path):
    devices = [{"kind": "controller", "firmware": "ctl", "slave": 1, "sockets": 2,
                "peers": {"1": ["127.0.0.9", 5000, 2]}},
               {"kind": "controller", "firmware": "ctl", "slave": 1, "sockets": 3, "base_port": 20010,
                "peers": {"0": ["127.0.0.8", 6000, 0]}}]
    with own_net(tmp_path, devices) as net, Host("explorerhost", CONFIG, 0, tmp_path) as h:
        a, b = net.devices
        assert h(f"net {net.network}") == "0" and h("open") == "0"
        assert h("waitdevices 2") == "|".join(sorted([f"{a} ctl", f"{b} ctl"]))
        labels_a = "Port 10002|Port 10003 -> 127.0.0.9:5000, UDP"
        labels_b = "Port 20010 -> 127.0.0.8:6000, TCP|Port 20011|Port 20012"
        assert wait_until(lambda: h(f"sockets {a}") == labels_a and h(f"sockets {b}") == labels_b)
        # Selecting a device labels its sockets anew from what it reported.
        for device, labels in ((a, labels_a), (b, labels_b)):
            assert h(f"stale {device}") == "0" and h(f"sockets {device}").split("|")[0] == "stale"
            assert select(h, device)
            assert h(f"sockets {device}") == labels
        # Each socket's port status comes from its own device, for its own port.
        for device, socket_index, port in ((a, 0, 10002), (b, 1, 20011), (a, 1, 10003)):
            assert select(h, device, socket_index)
            rows = h(f"waitlist Port={port}")
            assert f"Port={port}|" in rows, rows
            other = [p for p in (10002, 10003, 20010, 20011, 20012) if p != port]
            assert not any(f"Port={p}|" in rows for p in other), rows
        queries = [x for x in net_rx(net, b) if x.startswith("04 00 01 F4")]
        assert queries and all(x.split()[4:6] == ["01", "00"] for x in queries), queries


def set_var_writes(net, device, address_word):
    """The values of the set-variable broadcasts for one variable of a device, in order."""
    head = f"05 00 01 F4 {word_hex(device)} {address_word:02X} 00 00 00 "
    return [int("".join(reversed(x[len(head):].split())), 16) for x in net_rx(net, net.network) if x.startswith(head)]


def device_flags(net, device):
    return [d for d in net.client.call("net")["devices"] if d["address"] == device][0]["flags"]


def test_boot_holding_stops_the_counter_after_the_boot_request_and_normal_mode_ends_it(tmp_path):
    env = {"TAVI_MSGBOX_ANSWER": "Confirm=1"}
    with own_net(tmp_path, [{"kind": "controller", "firmware": "ctl", "slave": 1, "flags": 4}]) as net, \
            Host("explorerhost", CONFIG, 0, tmp_path, env=env) as h:
        ctl, = net.devices
        assert h(f"net {net.network}") == "0" and h("open") == "0"
        assert h("waitdevices 1") == f"{ctl} ctl"
        assert h("hold 1") == "0"
        assert select(h, ctl)
        assert h("enabled 7028") == "0"               # not in boot mode yet
        assert h("cmd 7027") == "0"
        # sw_reset 1; the controller comes up in boot mode with its counter
        # running; the explorer holds it there with stopcnt 1.
        assert f"{ctl} ctl (BOOT)" in h(f"waitlabel {ctl} ctl (BOOT)").split("|")
        assert wait_until(lambda: device_flags(net, ctl) == 4 | 3)
        assert set_var_writes(net, ctl, CTL_SW_RESET) == [1]
        assert set_var_writes(net, ctl, CTL_STOPCNT)[:1] == [1]
        writes = [x for x in net_rx(net, net.network) if x.startswith("05 ")]
        first_stop = writes.index(f"05 00 01 F4 {word_hex(ctl)} {CTL_STOPCNT:02X} 00 00 00 01 00 00 00")
        assert writes.index(f"05 00 01 F4 {word_hex(ctl)} {CTL_SW_RESET:02X} 00 00 00 01 00 00 00") < first_stop
        # Once the counter stands (flags bit 1) no more stopcnt goes out.
        held = len(set_var_writes(net, ctl, CTL_STOPCNT))
        assert h("wait 2500") == "0"
        assert len(set_var_writes(net, ctl, CTL_STOPCNT)) == held

        # Normal mode: comreboot 1, without asking; the label follows.
        assert select(h, ctl)
        assert h("enabled 7028") == "1"
        assert h("cmd 7028") == "0"
        assert wait_until(lambda: set_var_writes(net, ctl, CTL_COMREBOOT) == [1])
        assert f"{ctl} ctl" in h(f"waitlabel {ctl} ctl").split("|")
        assert device_flags(net, ctl) == 4

        # Without holding, boot mode is left to its counter: no stopcnt.
        assert h("hold 0") == "0"
        assert select(h, ctl) and h("cmd 7027") == "0"
        assert f"{ctl} ctl (BOOT)" in h(f"waitlabel {ctl} ctl (BOOT)").split("|")
        assert h("wait 2500") == "0"
        assert len(set_var_writes(net, ctl, CTL_STOPCNT)) == held
        assert device_flags(net, ctl) == 4 | 1


def test_connect_and_switch_loads_the_firmware_configuration_and_links_the_socket(tmp_path):
    settings = SAV_DIR / "comtavi.sav"
    before = settings.read_bytes() if settings.exists() else None
    devices = [{"kind": "controller", "firmware": "ctl", "slave": 2, "sockets": 2}]
    try:
        with own_net(tmp_path, devices, "--config-file", "ctl.rvx") as net, \
                Host("explorerhost", CONFIG, 0, tmp_path) as h:
            ctl, = net.devices
            net.client.set(2, "rig_level", 77)
            # Slave 2 belongs to ctl.rvx only.
            assert not h("get rig_level 2").startswith("0 ")
            assert h(f"net {net.network}") == "0" and h("open") == "0"
            assert h("waitdevices 1") == f"{ctl} ctl"
            assert select(h, ctl, 0)
            assert h("enabled 7030") == "1"
            assert h("cmd 7030") == "0"
            # The link asked the device for socket 0 (port 10002) over UDP
            # and reads through it with the configuration that knows slave 2.
            assert "02 00 01 F4 12 27 00 00" in net_rx(net, ctl)
            assert wait_until(lambda: h("get rig_level 2") == "0 77")
            assert [d for d in net.client.call("net")["devices"]][0]["data_ports"] == [10002]
            # The device now reports the socket connected to this computer.
            assert wait_until(lambda: h(f"sockets {ctl}").startswith("Port 10002 -> 127.0.0.1:"))
            assert "No found configuration file" not in (tmp_path / "boxes.log").read_text() \
                if (tmp_path / "boxes.log").exists() else True
    finally:
        restore_settings(before)
