"""A Local Net server whose own line is RS485: its slaves send no frames of
their own, so the server builds the 'E' frames of the state bits it learns
and sends them to its clients. The server runs nethost.exe on the two-slave
state network (tests/e2e/fixtures/states) against the simulator on an RS485
line; a raw socket is its client."""
import socket
import struct

# The module's settings file and the server's port, as the Local Net tests
# have them (fixtures taken over by name).
from test_net_link import TIMEOUT, next_message, port, settings  # noqa: F401
from winhost import ROOT, Host, Simulator, install_settings, restore_settings, wait_until

COM = 63   # a port number no other test uses
MSG_COM = 64
FIXTURE = ROOT / "tests/e2e/fixtures/states"
MSGS = ROOT / "tests/e2e/fixtures/msgs"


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


def test_polled_messages_reach_the_clients_as_message_frames(port, tmp_path):
    # The server's line opens from its settings file with message polling
    # on: it polls the slave's message number, reads the message's
    # parameters, and hands each message to its clients as the frame a slave
    # on a full-duplex line would have sent, numbered by the server.
    record = bytearray(608)
    # comPort, baud index, medium 0 (RS485), answer time-out, message polling,
    # message text, local sending, communication on, retries
    struct.pack_into("<9i", record, 0, MSG_COM, 8, 0, TIMEOUT, 1, 0, 1, 1, 2)
    struct.pack_into("<i", record, 60, 20)
    before = install_settings(record)
    try:
        with Simulator(MSGS, MSG_COM, tmp_path, "--line", "rs485") as s:
            sim = s.client
            with Host("nethost", MSGS, 0, tmp_path) as server:
                assert server("serve") == f"0 {port}"
                raw = socket.create_connection(("127.0.0.1", port))
                raw.settimeout(30)
                try:
                    assert wait_until(lambda: server("clients") == "1")
                    assert server("open") == "0"
                    sim.set_mem(0, 0x100, 1234, width=4)   # the parameter of message 5
                    sim.message(0, 1)                  # "drive started": no parameters
                    first = next_message(raw, lambda m: m[0] == 0x55)
                    sim.message(0, 5)                  # "count is %d": its parameter is read
                    second = next_message(raw, lambda m: m[0] == 0x55)
                finally:
                    raw.close()
    finally:
        restore_settings(before)
    seq = first[5]
    expected = bytes([0x55, 6, 0, 1, 0, seq])
    assert first == expected + bytes([sum(expected) & 0xFF])
    expected = bytes([0x55, 10, 0, 5, 0, (seq + 1) & 0xFF]) + (1234).to_bytes(4, "little")
    assert second == expected + bytes([sum(expected) & 0xFF])
