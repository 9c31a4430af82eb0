"""A record started with the record window's Start button against the
simulator's record buffer: a host program (recwinhost.exe) loads tavi.dll
with its GUI thread, opens session A's window through OpenRecord (its rows,
Samples and Rate come from the session's settings file "rec_win0.sav"),
presses Start and waits for the record files. The samples in the raw files
must be the simulator's generator values of consecutive ticks at the rate.

Network (tests/e2e/fixtures/record): slave 0 "rig" (core type 11) with the
recorder's variables, the 32-bit counter rec_cnt and the 16-bit rec_saw."""
import struct

import pytest

from winhost import ROOT, SAV_DIR, Host as WinHost, Simulator, wait_until, wine_path

COM = 45   # a port number no other test uses
FIXTURE = ROOT / "tests/e2e/fixtures/record"
SAMPLES = 400
RATE = 3


def window_file(rows, samples, rate, slave=0):
    """The 2180 bytes of a record window's settings file: a placement, the
    settings record, 16 row texts and the slave."""
    placement = struct.pack("<11i", 44, 0, 1, 0, 0, 0, 0, 100, 100, 620, 470)
    settings = struct.pack("<ii3B100s100sB", samples, rate, 0, 0, 0, b"", b"", 0)
    texts = b"".join(r.encode().ljust(120, b"\0") for r in rows + [""] * (16 - len(rows)))
    data = placement + settings + texts + struct.pack("<i", slave)
    assert len(data) == 2180
    return data


@pytest.fixture()
def window_settings():
    path = SAV_DIR / "rec_win0.sav"
    before = path.read_bytes() if path.exists() else None
    SAV_DIR.mkdir(parents=True, exist_ok=True)
    path.write_bytes(window_file(["rec_cnt", "rec_saw"], SAMPLES, RATE))
    yield path
    if before is None:
        path.unlink(missing_ok=True)
    else:
        path.write_bytes(before)


def words(path):
    data = path.read_bytes()
    return list(struct.unpack(f"<{len(data) // 2}H", data))


def test_start_button_records_the_generators(window_settings, tmp_path):
    work = tmp_path / "work"
    work.mkdir()
    (tmp_path / "sim").mkdir()
    with Simulator(FIXTURE, COM, tmp_path / "sim") as sim, \
            WinHost("recwinhost", FIXTURE, COM, tmp_path, wine_path(work)) as h:
        h.open_port()
        assert h("openrecord 1") == "1"          # with the GUI thread the request gives 1
        assert wait_until(lambda: h("caption").startswith("Session=A"))
        assert h("start") == "0"
        index = work / "ghxp.rec"
        assert wait_until(lambda: index.exists() and (work / "trivok00_2.dat").exists(), timeout=60)
        artifacts = ROOT / "build/artifacts"
        artifacts.mkdir(parents=True, exist_ok=True)
        assert h(f"shot {wine_path(artifacts / 'record_window_finished.bmp')}") == "0"
        assert sim.client.call("log", since=0, limit=1)["last"] > 0

    counter = words(work / "trivok00_1.dat")    # 2-word variable: low word, then high word
    saw = words(work / "trivok00_2.dat")
    assert len(counter) == 2 * SAMPLES and len(saw) == SAMPLES
    ticks = [counter[2 * i] | counter[2 * i + 1] << 16 for i in range(SAMPLES)]
    assert all(b - a == RATE for a, b in zip(ticks, ticks[1:])), ticks[:10]
    assert saw == [(7 * k) & 0xFFFF for k in ticks]
