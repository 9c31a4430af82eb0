"""Dravelctl with a registry base: the device is reached through values in
the registry (Wine's), never through the device library."""
from concurrent.futures import ThreadPoolExecutor

import pytest

from conftest import Registry, run_table

BASE = "08-1f-000012a7-"


def run_registry(usb, command):
    run = usb.run(command)
    assert run.log == [], "the device library must not be used"
    assert run.boxes == []
    return run


# state served before the run, arguments after the base, stdout, exit code,
# "NewState" asked for (None: nothing written)
CASES = [
    (None, "1", "", 1, 1),
    (0, "1", "", 1, 1),
    (1, "0", "", 0, 0),
    (1, "1", "", 1, None),          # nothing to change
    (1, "-r", "1\n", 1, None),
    (0, "-R", "", 0, None),
    (None, "-r", "0\n", -1, None),  # no state served
    (0, "-d 1", "old switch setting = 0\n", 1, 1),
    (0, "-# 3,5 1", "", 1, 1),       # the switch plays no part
]


def case_base(index):
    """Each case its own device, so that the cases can run side by side."""
    return "08-1f-%08x-" % (0x1000 + index)


@pytest.fixture(scope="module")
def exchange_runs(wine, tmp_path_factory):
    registry = Registry(wine)
    registry.clear()
    with ThreadPoolExecutor(max_workers=8) as pool:
        list(pool.map(lambda i: registry.set_dword(case_base(i) + "CurrentState", CASES[i][0]),
                      [i for i, case in enumerate(CASES) if case[0] is not None]))
    runs = run_table(wine, tmp_path_factory.mktemp("registry"),
                     [([], f"Dravelctl -n {case_base(i)} {case[1]}") for i, case in enumerate(CASES)])
    values = registry.values()
    registry.clear()
    return runs, values


@pytest.mark.parametrize("index", range(len(CASES)), ids=[c[1] + f" ({c[0]})" for c in CASES])
def test_exchange(exchange_runs, index):
    current, _, stdout, code, new_state = CASES[index]
    runs, values = exchange_runs
    run = runs[index]
    assert run.log == [], "the device library must not be used"
    assert run.boxes == []
    assert (run.stdout, run.code) == (stdout, code)
    base = case_base(index)
    expected = {} if current is None else {base + "CurrentState": current}
    if new_state is not None:
        expected.update({base + "NewState": new_state, base + "DoUpdate": 1})
    assert {k: v for k, v in values.items() if k.startswith(base)} == expected


def test_state_of_another_type_is_unreadable(usb, registry):
    registry.set_string(BASE + "CurrentState", "1")
    run = run_registry(usb, f"Dravelctl -n {BASE} -R")
    assert run.code == -1


def test_traffic_light_through_the_registry(usb, registry):
    # Each lamp write sets the same two values; the last lamp written
    # (yellow, off) leaves its state.
    registry.set_dword(BASE + "CurrentState", 1)
    run = run_registry(usb, f"Dravelctl -n {BASE} r")
    assert run.code == 0
    assert registry.values() == {BASE + "CurrentState": 1, BASE + "NewState": 0, BASE + "DoUpdate": 1}
