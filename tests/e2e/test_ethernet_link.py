"""The Ethernet link (medium 3) against the simulator's service port 30718
and its data ports, on a loopback address of the simulator's own: which
service commands go out and when, what an acknowledgement that refuses or
never comes does to the link, and port changes through ConnectEthernet.
The host is accesshost.exe; the service frames are read from the
simulator's log."""
import struct

import pytest

from winhost import DEMO_CONFIG, Host, Simulator, eth_com, install_settings, restore_settings, wait_until

INIT_5000 = "02 00 01 F4 88 13 00 00"
INIT_5001 = "02 00 01 F4 89 13 00 00"
CLOSE_5000 = "03 00 01 F4 88 13 00 00"
CLOSE_5000_FLAG = "03 00 01 F4 88 13 01 00"


@pytest.fixture
def sim(tmp_path):
    with Simulator(DEMO_CONFIG, "eth", tmp_path) as s:
        yield s


def service(sim, direction="rx"):
    """The service frames the simulator got (or sent), in order."""
    return [e for e in sim.client.log() if e.get("port") == "service" and e["dir"] == direction]


def data_sources(sim, port):
    """The PC's addresses seen on a data port (from its requests' notes)."""
    return [e for e in sim.client.log() if e.get("port") == port and e["dir"] == "rx"]


def host(sim, tmp_path, port):
    h = Host("accesshost", DEMO_CONFIG, eth_com(sim, port), tmp_path)
    return h


def links(sim):
    return sim.client.call("service")["links"]


@pytest.mark.parametrize("port,kind,frames", [
    (5000, "udp", [INIT_5000]),     # UDP data port: opened through the service port first
    (10001, "tcp:1", []),           # TCP 10001: no service command
])
def test_link_comes_up(sim, tmp_path, port, kind, frames):
    sim.client.set(0, "speed", 2.5)
    with host(sim, tmp_path, port) as h:
        assert h("setcom 200 20 2") == "0"
        assert h("get speed 0") == "0 2.5"
        assert [e["hex"] for e in service(sim)] == frames
        requests = [e for e in sim.client.log() if e["dir"] == "rx" and e.get("kind") == "request"]
        assert requests and {e["port"] for e in requests} == {kind}
        if frames:
            assert list(links(sim)) == ["5000"]
    # Closing the link closes the device's port (flag 0).
    if frames:
        assert wait_until(lambda: [e["hex"] for e in service(sim)][-1:] == [CLOSE_5000])
        assert links(sim) == {}


@pytest.mark.parametrize("rule,tries", [
    ({"action": "result", "result": 3}, 1),   # busy: the first answer ends it
    ({"action": "no_ack"}, 4),                # never answered: four tries
])
def test_refused_or_unanswered_init_leaves_the_link_down(sim, tmp_path, rule, tries):
    sim.client.call("service", command=2, **rule)
    with host(sim, tmp_path, 5000) as h:
        assert h("setcom 200 20 2") == "157"
        inits = service(sim)
        assert [e["hex"] for e in inits] == [INIT_5000] * tries
        if tries == 4:
            gaps = [b["t"] - a["t"] for a, b in zip(inits, inits[1:])]
            assert all(g >= 0.35 for g in gaps), gaps     # 400 ms waits
        assert h("get speed 0") == "157 -12345"
        assert not [e for e in sim.client.log() if e.get("kind") == "request"]
        assert h("open") == "157"


def test_port_change_closes_the_old_port_and_keeps_the_socket(sim, tmp_path):
    with host(sim, tmp_path, 5000) as h:
        assert h("setcom 200 20 2") == "0"
        assert h("get speed 0").startswith("0 ")
        pc = links(sim)["5000"]
        sim.client.clear_log()
        assert h(f"conneth {sim.address} 5001 0") == "0"
        assert [e["hex"] for e in service(sim)] == [CLOSE_5000, INIT_5001]
        # The same socket (the same local port) holds the new link.
        assert links(sim) == {"5001": pc}
        assert h("get speed 0").startswith("0 ")
        # The read went to the new port (the link's own upkeep frames sent
        # just before the change may still be logged on the old one).
        assert {e["port"] for e in sim.client.log() if e.get("kind") == "request" and e.get("code") == 0} \
            == {"udp:5001"}


def test_close_flag_sends_udpclose_first(sim, tmp_path):
    with host(sim, tmp_path, 5000) as h:
        # An answer time-out with room: the read after the reconnection is
        # what counts, not how fast a loaded machine answers it.
        assert h("setcom 1000 20 2") == "0"
        sim.client.clear_log()
        assert h(f"conneth {sim.address} 5000 1") == "0"
        assert [e["hex"] for e in service(sim)] == [CLOSE_5000_FLAG, INIT_5000]
        assert h("get speed 0").startswith("0 ")


def test_late_acknowledgement_of_an_earlier_request_does_not_count(sim, tmp_path):
    with host(sim, tmp_path, 5000) as h:
        assert h("setcom 200 20 2") == "0"
        # Every "udpinit" for 5001 is answered "Ok" for the old port 5000.
        sim.client.call("service", action="echo", command=2, echo_port=5000, times=4)
        sim.client.clear_log()
        assert h(f"conneth {sim.address} 5001 0") == "157"
        assert [e["hex"] for e in service(sim)] == [CLOSE_5000] + [INIT_5001] * 4
        assert h("get speed 0") == "157 -12345"


def test_address_that_does_not_fit_is_refused(sim, tmp_path):
    with host(sim, tmp_path, 5000) as h:
        assert h("setcom 200 20 2") == "0"
        sim.client.clear_log()
        for text in ["127.0.0.1.example.org", "bad;name"]:
            assert h(f"conneth {text} 5001 0") == "506"
        assert service(sim) == []
        assert h("get speed 0").startswith("0 ")


def test_burst_of_reads_from_eight_threads(sim, tmp_path):
    sim.client.set(0, "speed", 1.5)
    with host(sim, tmp_path, 5000) as h:
        # A long answer time-out: a stalled simulator must not turn the
        # burst into retries.
        assert h("setcom 5000 20 2") == "0"
        sim.client.clear_log()
        done, failed, _ = h("rate speed 0 8 2000", timeout=300).split()
        assert (done, failed) == ("2000", "0")
        reads = [e for e in sim.client.log() if e.get("kind") == "request" and e.get("code") == 0
                 and e["hex"].replace(" ", "")[8:14] == "000102"]
        assert len(reads) == 2000 and {e["port"] for e in reads} == {"udp"}


def test_udp_to_port_10001_needs_no_udpinit(sim, tmp_path):
    # Only the settings file selects UDP for 10001 (the settings calls take
    # TCP for it).
    record = bytearray(608)
    # comPort, baud index, medium 3, answer time-out, message polling, message
    # text, local sending, communication on, retries
    struct.pack_into("<9i", record, 0, 1, 8, 3, 200, 0, 0, 1, 1, 2)
    record[36:36 + len(sim.address)] = sim.address.encode()
    struct.pack_into("<i", record, 60, 20)                          # retry pause
    struct.pack_into("<hhii", record, 84, 0, 1, 0, 10001)           # local port, UDP, sequence, remote port
    before = install_settings(record)
    try:
        sim.client.set(0, "speed", 4.5)
        with host(sim, tmp_path, 10001) as h:
            assert h("open") == "0"
            assert h("get speed 0") == "0 4.5"
            assert service(sim) == []
            assert {e["port"] for e in sim.client.log() if e.get("kind") == "request"} == {"udp:10001"}
    finally:
        restore_settings(before)


def test_terminal_of_the_link_and_its_medium_text(sim, tmp_path):
    # nethost builds on the library's modules: it reaches the terminal and
    # the controller's own medium text.
    with Host("nethost", DEMO_CONFIG, 0, tmp_path) as h:
        assert h(f"setcometh {sim.address} 5000 200") == "0"
        assert h("termclass eth") == "tersocetrwin"
        assert h("medium") == f"Enet->{sim.address}:5000"
        assert h("get speed 0").split()[0] == "0"


def test_unacknowledged_init_is_told_on_the_terminal(sim, tmp_path):
    sim.client.call("service", command=2, action="no_ack")
    with Host("nethost", DEMO_CONFIG, 0, tmp_path) as h:
        assert h(f"setcometh {sim.address} 5000 200") == "157"
        assert wait_until(lambda: h("termfind eth Time out waiting for UDP init") == "1")
