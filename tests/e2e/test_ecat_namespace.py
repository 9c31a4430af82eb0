"""EtherCAT over real raw Ethernet frames, as a smoke test: in a network
namespace of its own the test makes a veth pair, runs the slave simulator on
one end (raw frames, no stand-in) and the link probe on the other end
through Wine's own wpcap.dll, which wraps the host's packet capture
library. Wine lists the interfaces of the namespace in which its server
runs, so the probe runs in a private Wine prefix booted inside the
namespace. Skipped, with the reason, where namespaces cannot be made or
Wine has no wpcap."""
import os
import shutil
import subprocess
import textwrap

import pytest

from winhost import BIN, ROOT
from scripts import wine_env

PROBE = BIN / "linkprobe.exe"
WPCAP_UNIX = {"win64": "/usr/lib/x86_64-linux-gnu/wine/x86_64-unix/wpcap.so",
              "win32": "/usr/lib/i386-linux-gnu/wine/i386-unix/wpcap.so"}


def namespace_command():
    """How to enter a new network namespace here, or None."""
    for cmd in (["unshare", "-n"], ["unshare", "-rn"]):
        if shutil.which(cmd[0]) and subprocess.run(
                cmd + ["ip", "link", "add", "t0", "type", "veth", "peer", "name", "t1"],
                capture_output=True, timeout=30).returncode == 0:
            return cmd
    return None


@pytest.fixture(scope="module")
def unshare():
    if not PROBE.exists():
        pytest.fail(f"{PROBE} is not built (scripts/build.sh)")
    if not os.path.exists(WPCAP_UNIX.get(wine_env.WINTREE, "")):
        pytest.skip("Wine has no wpcap for this build (package of Wine's capture library missing)")
    cmd = namespace_command()
    if cmd is None:
        pytest.skip("no network namespace with a veth pair can be made here (needs root or user namespaces)")
    return cmd


def run_inside(unshare, tmp_path, master_side, timeout):
    """Runs the shell lines master_side in a new network namespace with the
    veth pair ecm0 (the master's end, 192.0.2.1/24: pcap_lookupnet needs an
    IPv4 address) and ecs0, where the simulator runs its chain; its output."""
    script = tmp_path / "inside.sh"
    script.write_text(textwrap.dedent(f"""\
        ip link set lo up
        ip link add ecm0 type veth peer name ecs0
        ip addr add 192.0.2.1/24 dev ecm0
        ip link set ecm0 up
        ip link set ecs0 up
        cd "{ROOT}"
        /usr/bin/python3 -m sim --config examples/config --ecat-raw ecs0 \\
            --control "{tmp_path}/control.sock" > "{tmp_path}/sim.out" 2>&1 &
        sim=$!
        for i in $(seq 100); do grep -q "SIM READY" "{tmp_path}/sim.out" && break; sleep 0.1; done
        """) + textwrap.dedent(master_side) + "kill $sim\n")
    out = subprocess.run(unshare + ["bash", str(script)], capture_output=True, text=True, timeout=timeout)
    return out.stdout + out.stderr


def test_master_finds_and_reads_the_slaves_over_a_veth_pair(unshare, tmp_path):
    text = run_inside(unshare, tmp_path, f"""\
        export WINEPREFIX="{tmp_path}/prefix" WINEARCH={wine_env.WINEARCH} WINEDEBUG=-all
        export WINEDLLOVERRIDES="mscoree,mshtml="
        "{wine_env.WINE}" wineboot -i </dev/null >/dev/null 2>&1
        TAVI_ECAT_ADAPTER=ecm0 timeout 120 "{wine_env.WINE}" "{PROBE}" ecat open read 1 0x40 close
        echo "probe ended $?"
        "{wine_env.WINESERVER}" -k
        """, 300)
    assert "probe ended" in text, text
    # The product's capture binding works with Wine's own library: all its
    # names bound, the namespace's adapters listed by their interface names.
    assert "ecat: libpcap version" in text, text
    assert "(ecm0)" in text and "(ecs0)" in text, text
    if "Can't get netmask for device" in text:
        pytest.skip("this Wine's pcap_lookupnet does not take the adapter names its pcap_findalldevs gives "
                    "(Wine 8.0): the adapter cannot be opened by its name")
    assert "open 0 1" in text, text
    assert "read 1 0x40 returned 0" in text, text


MASTER = textwrap.dedent("""\
    import socket, struct, sys
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x88A4))
    s.bind(("ecm0", 0x88A4))
    s.settimeout(10)
    # APRD of the 26-byte information block at position 1.
    datagram = struct.pack("<BBHHHH", 1, 0x85, 0xFFFF, 0x1700, 26, 0) + bytes(26) + bytes(2)
    frame = (b"\\xff" * 6 + bytes([0, 0x22, 0x44, 0x66, 0x88, 0x20]) + struct.pack(">H", 0x88A4)
             + struct.pack("<H", len(datagram) | 0x1000) + datagram)
    s.send(frame)
    while True:
        data, address = s.recvfrom(2048)
        if address[2] != socket.PACKET_OUTGOING and data[6:12] != frame[6:12]:
            break
    wkc = struct.unpack_from("<H", data, 16 + 10 + 26)[0]
    print("answer", data[6:12].hex(), "adp", struct.unpack_from("<H", data, 18)[0], "wkc", wkc,
          "name", data[26:38].rstrip(b"\\0").decode())
    """)


def test_simulator_answers_raw_frames_on_its_interface(unshare, tmp_path):
    (tmp_path / "master.py").write_text(MASTER)
    text = run_inside(unshare, tmp_path, f"""\
        timeout 60 /usr/bin/python3 "{tmp_path}/master.py"
        """, 120)
    # Read at slave 1, where the address had counted up to 0; each of the
    # three slaves adds 1 on the way (0xFFFF + 3).
    assert "answer 022244668820 adp 2 wkc 1 name axis" in text, text
