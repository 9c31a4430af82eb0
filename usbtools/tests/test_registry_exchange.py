"""Dravelctl with a registry base: the device is reached through values in
the registry (Wine's), never through the device library."""
import pytest

BASE = "08-1f-000012a7-"


def run_registry(usb, command):
    run = usb.run(command)
    assert run.log == [], "the device library must not be used"
    assert run.boxes == []
    return run


@pytest.mark.parametrize("current, command, stdout, code, new_state", [
    (None, f"Dravelctl -n {BASE} 1", "", 1, 1),
    (0, f"Dravelctl -n {BASE} 1", "", 1, 1),
    (1, f"Dravelctl -n {BASE} 0", "", 0, 0),
    (1, f"Dravelctl -n {BASE} 1", "", 1, None),          # nothing to change
    (1, f"Dravelctl -n {BASE} -r", "1\n", 1, None),
    (0, f"Dravelctl -n {BASE} -R", "", 0, None),
    (None, f"Dravelctl -n {BASE} -r", "0\n", -1, None),  # no state served
    (0, f"Dravelctl -d -n {BASE} 1", "old switch setting = 0\n", 1, 1),
    (0, f"Dravelctl -n {BASE} -# 3,5 1", "", 1, 1),        # the switch plays no part
])
def test_exchange(usb, registry, current, command, stdout, code, new_state):
    if current is not None:
        registry.set_dword(BASE + "CurrentState", current)
    run = run_registry(usb, command)
    assert (run.stdout, run.code) == (stdout, code)
    expected = {} if current is None else {BASE + "CurrentState": current}
    if new_state is not None:
        expected.update({BASE + "NewState": new_state, BASE + "DoUpdate": 1})
    assert registry.values() == expected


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
