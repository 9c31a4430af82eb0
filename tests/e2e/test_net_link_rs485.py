"""A Local Net server whose own line is RS485: its slaves send no frames of
their own, so the server builds the 'E' frames of the state bits it learns
and sends them to its clients. The server runs nethost.exe on the two-slave
state network (tests/e2e/fixtures/states) against the simulator on an RS485
line; a raw socket is its client."""
import socket

# The module's settings file and the server's port, as the Local Net tests
# have them (fixtures taken over by name).
from test_net_link import TIMEOUT, next_message, port, settings  # noqa: F401
from winhost import ROOT, Host, Simulator, wait_until

COM = 63   # a port number no other test uses
FIXTURE = ROOT / "tests/e2e/fixtures/states"


def test_state_bits_reach_the_clients_as_E_frames(port, tmp_path):
    with Simulator(FIXTURE, COM, tmp_path, "--line", "rs485") as s:
        sim = s.client
        with Host("nethost", FIXTURE, 0, tmp_path) as server:
            assert server(f"setcom {COM} {TIMEOUT} 20 2 0") == "0"
            assert server("serve") == f"0 {port}"
            raw = socket.create_connection(("127.0.0.1", port))
            raw.settimeout(30)
            try:
                assert wait_until(lambda: server("clients") == "1")
                # Slave 3 has no lst_en: the line opened again asks it for
                # its state words, and its answer becomes an 'E' frame per
                # group (slave, group, word low byte first).
                sim.call("state", slave=3, name="DOOR", value=1, report=False)
                assert server("close") == "0"
                assert server("open") == "0"
                e = next_message(raw, lambda m: m[0] == 0x45 and m[2] == 3 and m[3] == 2)
                expected = bytes([0x45, 6, 3, 2, 0x02, 0x00])
                assert e == expected + bytes([sum(expected) & 0xFF])
            finally:
                raw.close()
