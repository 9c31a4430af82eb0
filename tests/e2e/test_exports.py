"""The export tables of tavi.dll (the 32-bit product, and its 64-bit twin
where the tests run that) against tavi/tavi.def:
every export under its name and its ordinal, and nothing else."""
import os
import re
import subprocess

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

BUILDS = [
    ("build/win32/bin/tavi.dll", "i686-w64-mingw32-objdump"),
]
if os.path.exists(os.path.join(ROOT, "build/win64/bin/tavi.dll")):
    BUILDS.append(("build/win64/bin/tavi.dll", "x86_64-w64-mingw32-objdump"))


def def_exports():
    """Names and ordinals listed in tavi/tavi.def."""
    exports = {}
    with open(os.path.join(ROOT, "tavi", "tavi.def")) as f:
        in_exports = False
        for line in f:
            line = line.split(";")[0].strip()
            if not line:
                continue
            if line.upper() == "EXPORTS":
                in_exports = True
                continue
            if in_exports:
                m = re.fullmatch(r"(\w+)\s+@(\d+)(\s+NONAME)?", line)
                assert m, "unreadable line in tavi.def: %r" % line
                assert m.group(1) not in exports, "listed twice: " + m.group(1)
                exports[m.group(1)] = int(m.group(2))
    return exports


def dll_exports(dll, objdump):
    """Names and ordinals of a DLL's export table, as objdump -p prints it."""
    out = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True).stdout
    base_match = re.search(r"Ordinal Base (\d+)", out)
    assert base_match, "no export table in " + dll
    base = int(base_match.group(1))
    table = out.split("[Ordinal/Name Pointer] Table", 1)[1]
    exports = {}
    for line in table.splitlines():
        m = re.match(r"\s*\[\s*(\d+)\]\s+(?:\+base\[\s*(\d+)\]\s+[0-9a-fA-F]+\s+)?(\S+)\s*$", line)
        if not m:
            if exports and line.strip() == "":
                break
            continue
        ordinal = int(m.group(2)) if m.group(2) else int(m.group(1)) + base
        exports[m.group(3)] = ordinal
    return exports


def test_def_file_ordinals_are_in_the_assigned_ranges():
    exports = def_exports()
    assert exports, "tavi.def lists no export"
    for name, ordinal in exports.items():
        assert 1 <= ordinal <= 50 or 60 <= ordinal <= 87, (name, ordinal)
    assert len(set(exports.values())) == len(exports), "an ordinal is used twice"


@pytest.mark.parametrize("dll,objdump", BUILDS, ids=[b[0].split("/")[1] for b in BUILDS])
def test_dll_exports_match_def_file(dll, objdump):
    path = os.path.join(ROOT, dll)
    if not os.path.exists(path):
        pytest.fail(dll + " is not built (scripts/build.sh)")
    assert dll_exports(path, objdump) == def_exports()


# Exports whose names and ordinals hosts link against by ordinal: checked
# against this table as well as against tavi.def, so that an edit of the
# .def file cannot move them unnoticed.
MESSAGE_EXPORTS = {
    "waitOnMsgP": 7, "releaseWaitMessage": 8, "disAllErrMsgBox": 42, "insertEvent": 63,
    "getLastEventData": 64, "setEventCode": 65, "closeEvent": 67, "getEvent": 68,
    "setCallBackStEvnt": 71, "setCallBackPuUpd": 72,
}


def test_message_exports_keep_their_ordinals():
    exports = def_exports()
    assert {name: exports.get(name) for name in MESSAGE_EXPORTS} == MESSAGE_EXPORTS
