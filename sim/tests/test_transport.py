"""The running simulator: faults, transports, line discipline, control channel."""

import os
import socket
import time

import pytest

from sim.client import SimError
from sim.tests.helpers import h, read_all, read_frames

READ_COUNT = h("AA 07 00 00 00 01 00 B2")          # read 0x000100 of slave 0
ANSWER = h("AA 07 00 34 12 78 56 C5")              # count = 0x12345678
READ_SPEED = h("AA 07 00 00 00 01 02 B4")          # read 0x000102 of slave 0


@pytest.fixture
def sim(running):
    running.client.set(0, "count", 0x12345678)
    return running


FAULTS = [
    ({"action": "no_answer"}, b""),
    ({"action": "bad_checksum"}, h("AA 07 00 34 12 78 56 3A")),
    ({"action": "wrong_length"}, h("AA 06 00 34 12 78 6E")),
    ({"action": "wrong_start"}, h("AB 07 00 34 12 78 56 C6")),
    ({"action": "wrong_start", "start": 0x81}, h("81 07 00 34 12 78 56 9C")),
    ({"action": "error", "error": 7}, h("AA 04 00 07 B5")),
    ({"action": "duplicate"}, ANSWER + ANSWER),
    ({"action": "split", "parts": 3, "gap_ms": 1}, ANSWER),
]


@pytest.mark.parametrize("rule,expected", FAULTS, ids=[f[0]["action"] + str(i) for i, f in enumerate(FAULTS)])
def test_fault_changes_the_answer_on_the_pty(sim, rule, expected):
    sim.client.fault(slave=0, code=0, **rule)
    os.write(sim.fd, READ_COUNT)
    assert read_all(sim.fd) == expected
    # the rule fired on every match; a rule limited to one request stops
    sim.client.clear_faults()
    os.write(sim.fd, READ_COUNT)
    assert read_all(sim.fd) == ANSWER


def test_fault_on_kth_request_and_by_address(sim):
    sim.client.fault("no_answer", address=0x100, nth=2)
    for _ in range(3):
        os.write(sim.fd, READ_SPEED)          # other address: never affected
        os.write(sim.fd, READ_COUNT)
    frames = read_frames(sim.fd, 5)
    assert frames.count(ANSWER) == 2
    assert read_all(sim.fd, quiet=0.1) == b""
    rule = sim.client.call("faults")["faults"][0]
    assert (rule["seen"], rule["fired"]) == (3, 1)


def test_delayed_answer_keeps_the_slaves_order(sim):
    sim.client.fault("delay", ms=150, address=0x100, times=1)
    t0 = time.monotonic()
    os.write(sim.fd, READ_COUNT + READ_SPEED)
    first, second = read_frames(sim.fd, 2)
    assert time.monotonic() - t0 >= 0.14
    assert first == ANSWER and second[3:7] == h("00 00 00 00")


def test_split_answer_arrives_in_separate_tcp_segments(sim):
    sim.client.fault("split", at=[3, 5], gap_ms=150)
    with socket.create_connection(("127.0.0.1", sim.tcp_port), timeout=2) as s:
        s.sendall(READ_COUNT)
        first = s.recv(100)
        rest = b""
        while len(first) + len(rest) < len(ANSWER):
            rest += s.recv(100)
    assert len(first) < len(ANSWER)
    assert first + rest == ANSWER
    tx = [e["hex"] for e in sim.client.log() if e["dir"] == "tx"]
    assert tx == ["AA 07 00", "34 12", "78 56 C5"]


def test_request_split_across_tcp_segments_and_udp_datagrams(sim):
    with socket.create_connection(("127.0.0.1", sim.tcp_port), timeout=2) as s:
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        for i in range(0, len(READ_COUNT), 3):
            s.sendall(READ_COUNT[i:i + 3])
            time.sleep(0.02)
        assert read_frames(s, 1) == [ANSWER]
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as u:
        u.settimeout(2)
        u.sendto(READ_COUNT + READ_SPEED, ("127.0.0.1", sim.udp_port))
        assert u.recvfrom(300)[0] == ANSWER
        assert u.recvfrom(300)[0][:3] == h("AA 07 00")


def test_unsolicited_frames_on_demand(sim):
    c = sim.client
    c.call("state", slave=0, name="BRAKE", value=1)         # F frame for group 1
    c.message(0, 3, words=[31])
    c.call("process_update", values={"0": 0x11223344, "2": 0x55667788})
    c.call("send_states", slave=0, kind="G", tag=0x85, groups=[0])
    c.inject("44 05 23 05 00 71")
    frames = read_frames(sim.fd, 5)
    assert frames == [
        h("46 06 00 01 02 00 4F"),
        h("55 0A 00 03 00 00 1F 00 00 00 81"),
        h("33 0D 05 00 00 22 11 44 33 66 55 88 77 A9"),
        h("47 07 00 85 00 00 00 D3"),
        h("44 05 23 05 00 71"),
    ]


def test_message_carries_its_parameters_from_memory(sim):
    sim.client.set(0, "speed", 1.5)
    sim.client.set(0, "table[0]", -0.25)
    reply = sim.client.call("message", slave=0, number=2, with_params=True, id=9)
    assert reply["hex"] == "55 0E 00 02 00 09 00 00 C0 3F 00 00 80 BE AB"
    assert read_frames(sim.fd, 1) == [h(reply["hex"])]


def test_frame_log_is_time_stamped_and_clearable(sim):
    os.write(sim.fd, READ_COUNT + h("AA 07 00 00 00 00 00 4E"))   # read + resync
    read_frames(sim.fd, 1)
    log = sim.client.log()
    rx = [e for e in log if e["dir"] == "rx"]
    assert [e["hex"] for e in rx] == ["AA 07 00 00 00 01 00 B2", "AA 07 00 00 00 00 00 4E"]
    assert rx[1]["note"] == "bad checksum"
    assert all(log[i]["t"] <= log[i + 1]["t"] for i in range(len(log) - 1))
    last = sim.client.call("clear_log")["last"]
    assert sim.client.log() == []
    os.write(sim.fd, READ_COUNT)
    read_frames(sim.fd, 1)
    assert sim.client.log()[0]["seq"] == last + 1


def test_control_errors_are_reported_not_fatal(sim):
    c = sim.client
    for bad in [dict(cmd="nosuch"), dict(cmd="get", slave=9, var="x"),
                dict(cmd="get", slave=0, var="nosuch"), dict(cmd="fault", action="explode"),
                dict(cmd="get", slave=0, var="table[100]")]:
        with pytest.raises(SimError):
            c.call(**bad)
    c.sock.sendall(b"not json\n")
    assert b'"ok": false' in c.file.readline()
    assert c.call("ping") == {}


def test_slave_values_through_the_control_channel(sim):
    c = sim.client
    c.set(0, "speed", -2.5)
    c.set(1, "wave64[1]", -5)
    c.set(0, "gain16", 0x1FFFF)
    assert c.get(0, "speed") == -2.5
    assert c.get(1, "wave64[1]") == -5
    assert c.get_mem(1, 0x800014, width=8) == (1 << 64) - 5
    assert c.get(0, "gain16") == -1
    c.boot(1)
    os.write(sim.fd, h("AA 07 01 00 00 00 20 D2"))           # slave 1 reads bootst
    assert read_frames(sim.fd, 1)[0] == h("AA 07 41 0B B0 55 00 02")


class TestRs485:
    def test_only_the_addressed_slave_answers_in_request_order(self, running485):
        r = running485
        r.client.fault("delay", ms=100, slave=1, times=1)
        os.write(r.fd, h("AA 07 01 00 00 01 00 B3"))          # slave 1, delayed
        time.sleep(0.01)
        assert read_all(r.fd, quiet=0.02, timeout=0.05) == b""
        frames = read_frames(r.fd, 1)
        os.write(r.fd, h("AA 07 00 00 00 01 00 B2"))
        frames += read_frames(r.fd, 1)
        os.write(r.fd, h("AA 07 09 00 00 01 00 BB"))
        assert [f[2] for f in frames] == [1, 0]
        assert read_all(r.fd, quiet=0.1) == b""            # slave 9 does not exist
        assert not [e for e in r.client.log() if e.get("kind") == "violation"]

    def test_frame_sent_while_the_line_is_busy_is_a_violation(self, running485):
        r = running485
        r.client.fault("delay", ms=300, slave=0, times=1)
        os.write(r.fd, h("AA 07 00 00 00 01 00 B2"))
        time.sleep(0.02)
        os.write(r.fd, h("AA 07 01 00 00 01 00 B3"))          # answer 0 still due
        frames = read_frames(r.fd, 2)
        assert [f[2] for f in frames] == [0, 1]               # strictly in order
        violations = [e for e in r.client.log() if e.get("kind") == "violation"]
        assert [v["hex"] for v in violations] == ["AA 07 01 00 00 01 00 B3"]

    def test_state_change_queued_instead_of_sent(self, running485):
        r = running485
        reply = r.client.call("state", slave=0, number=1, value=1)
        assert reply["sent"] == []
        os.write(r.fd, h("AA 07 00 00 00 00 37 E8"))          # read s_msgnum
        assert read_frames(r.fd, 1)[0] == h("AA 07 00 00 80 02 00 33")


def test_service_port_acknowledges_udpinit_and_udpclose():
    from sim.tests.helpers import Running
    r = Running()
    try:
        service = r.sim.open_service(0)
        data_port = r.udp_port.to_bytes(2, "little")
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as u:
            u.settimeout(2)
            u.bind(("127.0.0.1", 0))
            me = u.getsockname()[1].to_bytes(2, "little")
            results = []
            for command, port in [(2, data_port), (2, data_port), (3, data_port),
                                  (3, data_port), (2, b"\x01\x00")]:
                u.sendto(bytes([command, 0, 1, 0xF4]) + port + b"\x00\x00",
                         ("127.0.0.1", service))
                ack = u.recvfrom(100)[0]
                assert ack[:2] == h("AA 55") and ack[2] == command
                results.append(ack[4])
            # controller range starts at the data port; PC and peer 127.0.0.1:me, UDP
            assert ack[6:8] == data_port and ack[12:16] == h("7F 00 00 01")
            assert ack[16:18] == me and ack[18:22] == h("7F 00 00 01") and ack[24] == 2
        assert results == [0, 1, 6, 5, 2]     # ok, already, closed, already closed, range
    finally:
        r.close()
