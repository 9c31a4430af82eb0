"""Two library instances in two Wine processes: one opens its line to the
slave simulator and lends its slaves as Local Net server (the status
window's "Local ..." command, then the setup dialog's Server and Connect),
the others reach the slaves through it as Remote Net clients (openRemote).
The server listens on a free loopback port chosen here, written into the
network setup dialog's settings file that both read."""
import shutil
import socket
import struct

import pytest

from winhost import (DEMO_CONFIG, SAV_DIR, Host, Simulator, config_path, install_settings, restore_settings,
                     wait_until)

COM = 61   # a port number no other test uses
# The answer time-out of the server's line, which the clients take too: the
# silent client's requests fill the line before the others' (they must be
# slow then, not lost), so it leaves seconds of room on a loaded machine.
TIMEOUT = 2000
RELAYED = 0x40000000


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def socdlg(port):
    """socdlg.sav: place, one history entry (the server's address), the port."""
    entry = b"127.0.0.1".ljust(120, b"\0")
    return struct.pack("<3i", 100, 100, 1) + entry + str(port).encode().ljust(120, b"\0")


@pytest.fixture(scope="module", autouse=True)
def settings():
    """The settings file every instance of the module starts with: the
    clients keep its answer time-out and retries (the server sets its own)."""
    record = bytearray(608)
    # comPort, baud index, medium 0, answer time-out, message polling, message
    # text, local sending, communication on, retries
    struct.pack_into("<9i", record, 0, 1, 8, 0, TIMEOUT, 0, 0, 1, 1, 2)
    struct.pack_into("<i", record, 60, 20)                          # retry pause
    before = install_settings(record)
    yield
    restore_settings(before)


@pytest.fixture(scope="module")
def port():
    path = SAV_DIR / "socdlg.sav"
    before = path.read_bytes() if path.exists() else None
    p = free_port()
    SAV_DIR.mkdir(parents=True, exist_ok=True)
    path.write_bytes(socdlg(p))
    yield p
    if before is None:
        path.unlink(missing_ok=True)
    else:
        path.write_bytes(before)


@pytest.fixture(scope="module")
def sim(tmp_path_factory):
    with Simulator(DEMO_CONFIG, COM, tmp_path_factory.mktemp("sim")) as s:
        yield s.client


def start(tmp, name):
    return Host("nethost", DEMO_CONFIG, 0, tmp / name)


@pytest.fixture(scope="module")
def server_config(tmp_path_factory):
    """The demo configuration with a second configuration file beside it."""
    folder = tmp_path_factory.mktemp("cnf") / "config"
    shutil.copytree(DEMO_CONFIG, folder)
    shutil.copy(folder / "system.rvx", folder / "second.rvx")
    return folder


@pytest.fixture(scope="module")
def server(sim, port, server_config, tmp_path_factory):
    tmp = tmp_path_factory.mktemp("server")
    with Host("nethost", server_config, 0, tmp) as h:
        assert h(f"setcom {COM} {TIMEOUT} 20 2") == "0"
        assert h("open") == "0"
        assert h("serve") == f"0 {port}"
        yield h


def connect(tmp_path_factory, name):
    h = start(tmp_path_factory.mktemp(name), "")
    try:
        assert h("remote") == "0 1"
    except BaseException:
        h.close()
        raise
    return h


def long_message(sub, data=b""):
    return bytes([0x66]) + struct.pack("<H", len(data) + 3) + bytes([sub]) + data


def read_exactly(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        assert chunk, "the server closed the connection"
        data += chunk
    return data


def read_message(sock):
    """The next message of the socket framing: a long message whole, or a
    frame (the server also passes the slaves' state frames on)."""
    head = read_exactly(sock, 2)
    if head[0] == 0x66:
        rest = read_exactly(sock, 1)
        length = head[1] | rest[0] << 8
        return head + rest + read_exactly(sock, length - 2)
    return head + read_exactly(sock, head[1] - 1)


def next_message(sock, wanted):
    """The next message for which wanted(message) holds; others are passed."""
    while True:
        m = read_message(sock)
        if wanted(m):
            return m


@pytest.fixture(scope="module")
def client(server, tmp_path_factory):
    with connect(tmp_path_factory, "client") as h:
        yield h


def test_link_terminals_have_their_own_window_classes(server, client):
    assert server("termclass local") == "tersoclwin"
    assert client("termclass remote") == "tersocwin"


def read_request(seq):
    """A client's read of slave 0 (address 0x028000) with its sequence byte."""
    frame = bytearray([0xAA, 8, 0, 0, 0x02, 0x80, 0x00, seq])
    return bytes(frame + bytes([sum(frame) & 0xFF]))


def answered(sock, seq):
    """The answer to read_request(seq) comes on sock."""
    answer = next_message(sock, lambda m: m[0] & 0x80 and m[-2] == seq)
    return sum(answer[:-1]) & 0xFF == answer[-1]


def test_client_connecting_while_another_closes_is_served(server, client, port):
    # Each new client connects and sends its request at once, while the
    # server is still closing the previous one: its request may be waiting
    # in the connection before the server's reader is there to see it.
    old = socket.create_connection(("127.0.0.1", port))
    old.settimeout(30)
    try:
        old.sendall(read_request(1))
        assert answered(old, 1)
        for seq in range(2, 8):
            old.close()
            new = socket.create_connection(("127.0.0.1", port))
            new.settimeout(30)
            old = new
            new.sendall(read_request(seq))
            assert answered(new, seq)
    finally:
        old.close()
        assert wait_until(lambda: server("clients") == "1")


def test_variables_reach_the_slave_behind_the_server(server, client, sim):
    sim.clear_log()
    assert client("set count 4321 0") == "0"
    assert sim.get(0, "count") == 4321
    sim.set(1, "pos", -0.5)
    assert client("get pos 1") == "0 -0.5"
    # The frames went over the server's line to the slaves.
    requests = [e for e in sim.log() if e["dir"] == "rx" and e.get("kind") == "request"]
    assert {(e["slave"], e["code"]) for e in requests} >= {(0, 1), (1, 0)}


def test_busy_server_relays_155(server, client):
    assert server("busy 1") == "0"
    try:
        assert client("get count 0").split()[0] == str(155 | RELAYED)
    finally:
        assert server("busy 0") == "0"
    # The stored error ends with the next answer of the slave.
    assert wait_until(lambda: client("get count 0").split()[0] == "0")


def test_two_clients_never_swap_answers(server, client, tmp_path_factory):
    with connect(tmp_path_factory, "second") as other:
        assert server("clients") == "2"
        # Each client writes values of its own and reads them back, from
        # three threads each, on variables of its own.
        client.proc.stdin.write("stress 3 150 0\n")
        client.proc.stdin.flush()
        other.proc.stdin.write("stress 3 150 3\n")
        other.proc.stdin.flush()
        for h in (client, other):
            ok, errors, wrong = map(int, h.read(240).split())
            assert wrong == 0
            assert errors == 0
            assert ok == 450


def test_client_that_stops_reading_cannot_stall_the_others(server, client, port, sim):
    base_done, base_errors = map(int, client("rounds 3000 pos 1").split())
    assert base_done > 0 and base_errors == 0
    # A raw client with a tiny receive window sends read requests and never
    # reads the answers: the server's sends to it fill up.
    stalled = socket.socket()
    stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)
    stalled.connect(("127.0.0.1", port))
    try:
        assert wait_until(lambda: server("clients") == "2")
        read = bytearray([0xAA, 8, 0, 0, 0x02, 0x80, 0x00, 0])
        frames = bytearray()
        for seq in range(256):
            read[7] = seq
            frames += read + bytes([sum(read) & 0xFF])
        stalled.setblocking(False)
        sent_total = 0
        for _ in range(100):
            try:
                sent_total += stalled.send(frames)
            except BlockingIOError:
                break
        assert sent_total > 0
        # The other client's requests all complete meanwhile (the line is
        # shared with what the silent client queued, so they may be slow).
        done, errors = map(int, client("rounds 3000 pos 1").split())
        assert errors == 0 and done > 0
        # The server gives up on the client that does not read, and the
        # other client's round trips are back at their usual pace.
        assert wait_until(lambda: server("clients") == "1")
        done, errors = map(int, client("rounds 3000 pos 1").split())
        assert errors == 0
        assert done * 10 >= base_done
    finally:
        stalled.close()


def test_malformed_frames_from_a_client_are_dropped(server, client, port, sim):
    raw = socket.create_connection(("127.0.0.1", port))
    try:
        assert wait_until(lambda: server("clients") == "2")
        sim.clear_log()
        bad = [
            bytes([0x33, 4, 0, 1, 0x38]),                    # an unsolicited start byte
            bytes([0xAA, 8, 0, 0, 0x02, 0x80, 0x00, 5, 0]),  # a wrong checksum
            bytes([0xAA, 4, 0, 0, 0xAE]),                    # no room for a sequence byte
        ]
        for b in bad:
            raw.sendall(b)
        good = bytearray([0xAA, 8, 0, 0, 0x02, 0x80, 0x00, 9])
        good.append(sum(good) & 0xFF)
        raw.sendall(good)
        raw.settimeout(30)
        answer = next_message(raw, lambda m: m[0] & 0x80)
        # The good request's answer, with its sequence byte before the checksum.
        assert answer[0] & 0x80 and answer[1] == len(answer) - 1
        assert answer[-2] == 9 and sum(answer[:-1]) & 0xFF == answer[-1]
        requests = [e for e in sim.log() if e["dir"] == "rx" and e.get("kind") == "request"]
        assert len([e for e in requests if e["slave"] == 0 and e["code"] == 0]) == 1
    finally:
        raw.close()
        assert wait_until(lambda: server("clients") == "1")


def test_control_requests_of_a_client(server, client, port, server_config):
    raw = socket.create_connection(("127.0.0.1", port))
    raw.settimeout(30)
    try:
        assert wait_until(lambda: server("clients") == "2")
        # Asked for its settings, the server sends its 608-byte record.
        raw.sendall(long_message(0))
        settings = next_message(raw, lambda m: m[0] == 0x66)
        assert settings[:4] == bytes([0x66, 0x63, 0x02, 0x01])
        record = settings[4:]
        assert struct.unpack_from("<i", record, 8)[0] == 1   # its medium: RS232
        # A configuration file is taken only as a bare .rvx name of the
        # server's own configuration folder.
        before = server("cnf")
        assert before.endswith("system.rvx")
        # Each of these names the existing second file: taken, it would load.
        absolute = (config_path(server_config) + "second.rvx").encode()
        for name in (b"..\\config\\second.rvx", absolute, b"..\\config/second.rvx"):
            raw.sendall(long_message(6, b"\x55\xD9" + name.ljust(248, b"\0")))
        # Requests are carried out in order: once the settings asked for
        # after them have come, the names above have been refused.
        raw.sendall(long_message(0))
        assert next_message(raw, lambda m: m[0] == 0x66)[:4] == bytes([0x66, 0x63, 0x02, 0x01])
        assert server("cnf") == before
        raw.sendall(long_message(6, b"\x55\xD9" + b"second.rvx".ljust(248, b"\0")))
        assert wait_until(lambda: server("cnf").endswith("second.rvx"))
        assert server("cnf") == before[:-len("system.rvx")] + "second.rvx"
        raw.sendall(long_message(6, b"\x55\xD9" + b"system.rvx".ljust(248, b"\0")))
        assert wait_until(lambda: server("cnf") == before)
        # Each request carried out is told on the server's terminal, with the
        # client that asked: this one holds the second place (a disconnect of
        # an Ethernet link the server does not have changes nothing).
        index = 2
        raw.sendall(long_message(4, b"\x55\xD9\x00\x00\x00"))
        assert wait_until(lambda: server(f"termfind local REMORE RQ id={index}: Diconnect") == "1")
        assert server(f"termfind local REMORE RQ id={index}: , new DB: second.rvx") == "1"
        assert server(f"termfind local REMORE RQ id={index}: , new DB: system.rvx") == "1"
    finally:
        raw.close()
        assert wait_until(lambda: server("clients") == "1")


def test_lines_typed_to_a_client_that_does_not_read_hold_nobody(server, client, port):
    # A raw client with a tiny receive window, made the server's active
    # client, never reads what the server's terminal sends it.
    stalled = socket.socket()
    stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)
    stalled.connect(("127.0.0.1", port))
    try:
        assert wait_until(lambda: server("clients") == "2")
        # The status window's client menu is rebuilt after the connection
        # was taken: pick from it once it lists both.
        assert wait_until(lambda: server("menuclients").split()[0] == "2")
        assert server("pickclient 1") == "0"
        assert server("menuclients").split()[2] != "1"
        # Far more lines than the connection holds: typing goes on at once.
        assert server("type 1500 60", timeout=120) == "0"
        # The server gives up on the client, and the other one is served.
        assert wait_until(lambda: server("clients") == "1")
        assert client("get count 0").split()[0] == "0"
    finally:
        stalled.close()


def test_remote_setup_window_shows_and_applies_the_servers_settings(server, client):
    settings = SAV_DIR / "comtavi.sav"
    before = settings.read_bytes() if settings.exists() else None
    try:
        assert client("remotesetup") == "0"
        assert wait_until(lambda: client("remotetimeout") == str(TIMEOUT))
        # Apply sends the record to the server, which applies and saves it.
        other = TIMEOUT + 50
        assert client(f"remoteapply {other}") == "0"
        assert wait_until(lambda: server("timeout") == str(other))
        assert wait_until(lambda: client("remotetimeout") == str(other))
        assert struct.unpack_from("<i", settings.read_bytes(), 12)[0] == other
        assert client(f"remoteapply {TIMEOUT}") == "0"
        assert wait_until(lambda: server("timeout") == str(TIMEOUT))
    finally:
        if before is None:
            settings.unlink(missing_ok=True)
        else:
            settings.write_bytes(before)


def test_status_window_lists_and_chooses_the_servers_clients(server, client, tmp_path_factory):
    with connect(tmp_path_factory, "listed") as other:
        assert wait_until(lambda: server("menuclients").split()[:2] == ["2", "1"])
        assert server("pickclient 1") == "0"
        assert server("menuclients").split()[2] == "2"
        assert server("pickclient 0") == "0"
        assert server("menuclients").split()[2] == "1"
        assert other("get count 0").split()[0] == "0"
    assert wait_until(lambda: server("menuclients").split()[:2] == ["1", "1"])


def test_slaves_unsolicited_frames_reach_every_client(server, client, port, sim):
    raw = socket.create_connection(("127.0.0.1", port))
    raw.settimeout(30)
    try:
        assert wait_until(lambda: server("clients") == "2")
        update = bytearray([0x33, 5, 0, 0x12, 0x34])
        update.append(sum(update) & 0xFF)
        sim.inject(bytes(update))
        assert next_message(raw, lambda m: m[0] == 0x33) == bytes(update)
    finally:
        raw.close()
        assert wait_until(lambda: server("clients") == "1")


def test_closed_server_gives_154(server, client, sim, tmp_path_factory):
    with connect(tmp_path_factory, "last") as last:
        assert last("get count 0").split()[0] == "0"
        stops = int(last("stops"))
        # A request is on its way when the server goes: its slave does not
        # answer, and the server closes meanwhile.
        rule = sim.fault("no_answer", slave=0)
        try:
            sim.clear_log()
            last.proc.stdin.write("get count 0\n")
            last.proc.stdin.flush()
            assert wait_until(lambda: any(e["dir"] == "rx" and e.get("kind") == "request" and e["slave"] == 0
                                          for e in sim.log()))
            assert server("closeserver") == "0"
            # The request ends (no hang), the communication is reported
            # stopped, and every later request is refused at once.
            assert last.read(60).split()[0] == "154"
        finally:
            sim.clear_faults(rule)
        assert wait_until(lambda: int(last("stops")) > stops)
        assert last("get count 0").split()[0] == "154"
