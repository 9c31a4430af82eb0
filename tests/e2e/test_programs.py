"""The program slots end to end: a host starts the operator application and
named programs through the exports; a stand-in program logs its command
line, its current folder and the thread messages it receives."""
import shutil
import socket
import struct
import subprocess

import pytest

from winhost import BIN, DEMO_CONFIG, SAV_DIR, WINE_RUN, Host, config_path, program, wait_until, wine_path


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture
def env(tmp_path):
    """The programs copied into the program folder ("HXP_PATH" of the test
    prefix), the Local Net server on a free loopback port, and the
    configuration in a folder with a blank in its name."""
    double = program("progdouble")
    socdlg = SAV_DIR / "socdlg.sav"
    before = socdlg.read_bytes() if socdlg.exists() else None
    entry = b"127.0.0.1".ljust(120, b"\0")
    SAV_DIR.mkdir(parents=True, exist_ok=True)
    socdlg.write_bytes(struct.pack("<3i", 100, 100, 1) + entry + str(free_port()).encode().ljust(120, b"\0"))
    names = ["zodavu", "stubborn", "s", "vexbuild", "chronvue"] + [f"prog{i}" for i in range(11)]
    for n in names:
        shutil.copy(double, SAV_DIR / f"{n}.exe")
    config = tmp_path / "my cfg"
    shutil.copytree(DEMO_CONFIG, config)
    log = tmp_path / "programs.log"
    quit_file = tmp_path / "quit"
    variables = {"TAVI_PROG_LOG": wine_path(log), "TAVI_PROG_QUIT": wine_path(quit_file),
                 "TAVI_PROG_IGNORE_STOP": "stubborn"}
    yield dict(config=config, log=log, vars=variables, tmp=tmp_path)
    quit_file.write_text("")   # every stand-in still running ends
    for n in names:
        exe = SAV_DIR / f"{n}.exe"
        wait_until(lambda: not exe.exists() or _unlinked(exe), 30)
    if before is None:
        socdlg.unlink(missing_ok=True)
    else:
        socdlg.write_bytes(before)


def _unlinked(path):
    try:
        path.unlink()
        return True
    except OSError:
        return False


def lines(log, kind):
    if not log.exists():
        return []
    return [line for line in log.read_text(errors="replace").splitlines() if line.startswith(kind)]


def starts(log):
    return [line.split("|") for line in lines(log, "start ")]


def messages(log, pid):
    return [tuple(int(x) for x in line.split()[2:]) for line in lines(log, f"msg {pid} ")]


def test_operator_application_runs_once_and_is_told_of_a_second_start(env):
    with Host("proghost", env["config"], 0, env["tmp"], env=env["vars"]) as h:
        tid = int(h("tid"))
        assert h("runhxp") == "ok"
        assert wait_until(lambda: len(starts(env["log"])) == 1, 30)
        head, command, folder = starts(env["log"])[0]
        pid = head.split()[1]
        program_folder = wine_path(SAV_DIR)
        # The program by its full path, quoted; the blank of the database folder as '*'.
        assert command == f'"{program_folder}\\zodavu.exe" 1 {wine_path(env["config"]).replace(" ", "*")}\\ system.rvx 0'
        assert folder.rstrip("\\").lower() == program_folder.lower()
        assert h("running 0") == "1"
        assert h("runhxp") == "ok"
        assert wait_until(lambda: (3025, tid, 0) in messages(env["log"], pid), 30)
        assert len(starts(env["log"])) == 1
        assert h("killhxp 0") == "0"
        assert (3024, 0, 0) in messages(env["log"], pid)
        assert h("running 0") == "0"
        assert h("killhxp 0") == "-1"   # the kept slot is gone: nothing to stop


def test_a_stubborn_program_frees_its_slot_and_runs_on(env):
    with Host("proghost", env["config"], 0, env["tmp"], env=env["vars"]) as h:
        slot = h("runappl stubborn")
        assert slot == "0"
        assert wait_until(lambda: len(starts(env["log"])) == 1, 30)
        pid = starts(env["log"])[0][0].split()[1]
        assert h(f"killappl {slot} 0") == "-1"
        assert (3024, 0, 0) in messages(env["log"], pid)
        assert h(f"running {slot}") == "0"
        assert h("killappl 12 0") == "12"
        assert h("killappl -1 0") == "-1"
        # The slot is free again: a new program takes it.
        assert h("runappl prog0") == slot
        assert wait_until(lambda: len(starts(env["log"])) == 2, 30)


def test_ten_slots_and_the_eleventh_program_is_refused(env):
    with Host("proghost", env["config"], 0, env["tmp"], env=env["vars"]) as h:
        assert [h(f"runappl prog{i}") for i in range(10)] == [str(i) for i in range(10)]
        assert h("runappl prog10") == "-1"
        assert wait_until(lambda: len(starts(env["log"])) == 10, 30)
        assert not any("prog10.exe" in s[1] for s in starts(env["log"]))
        assert h("runappl PROG3") == "3"   # the running one, by any case
        assert [h(f"killappl {i} 0") for i in range(10)] == ["0"] * 10
        assert h("runappl prog10") == "0"


def test_a_program_missing_from_its_folder_is_never_found_elsewhere(env):
    planted = env["tmp"] / "planted"
    planted.mkdir()
    shutil.copy(program("progdouble"), planted / "ghost.exe")
    with Host("proghost", env["config"], 0, env["tmp"], env=env["vars"]) as h:
        assert h(f"cd {wine_path(planted)}") == "ok"
        h("runappl ghost")
        box = (env["tmp"] / "boxes.log").read_text(errors="replace")
        assert f"Fail to run '\"{wine_path(SAV_DIR)}\\ghost.exe\"" in box.replace("\\\\", "\\")
        assert h("runappl ..\\zodavu") == "-1"   # no way out of the program folder
    assert starts(env["log"]) == []


def test_editor_and_compiler_hear_of_each_other(env):
    source = env["tmp"] / "main.c"
    source.write_text("")
    sav = wine_path(SAV_DIR)
    config = wine_path(env["config"])
    with Host("proghost", env["config"], 0, env["tmp"], env=env["vars"]) as h:
        tid = int(h("tid"))
        assert h(f"edit {wine_path(source)} {wine_path(env['tmp'])} 0 0") == "0"   # a new editor
        assert wait_until(lambda: len(starts(env["log"])) == 1, 30)
        head, command, folder = starts(env["log"])[0]
        editor_pid, editor_tid = head.split()[1:3]
        assert command == f'"{sav}\\s.exe" {wine_path(source)}'
        assert folder.lower() == wine_path(env["tmp"]).lower()
        assert h(f"edit {wine_path(source)} {wine_path(env['tmp'])} 0 0") == "1"   # the running one is told
        assert wait_until(lambda: (2026, tid, 0) in messages(env["log"], editor_pid), 30)

        assert h(f"compile {wine_path(source)} 0 2 1") == "1"
        assert wait_until(lambda: len(starts(env["log"])) == 2, 30)
        head, command, folder = starts(env["log"])[1]
        compiler_pid, compiler_tid = head.split()[1:3]
        # Three slaves: the compiler gets the one slave's configuration.
        assert (env["config"] / "SingleSlave.rvx").read_text() == "drive 0 \n"
        assert command == (f'"{sav}\\vexbuild.exe" *{wine_path(source)}* 2 *{config}\\* *SingleSlave.rvx* '
                           f"{editor_tid} 1 0")
        assert folder.lower().rstrip("\\") == (config + "\\drive").lower()
        assert wait_until(lambda: (2039, int(compiler_tid), 0) in messages(env["log"], editor_pid), 30)
        assert (2025, 0, 0) in messages(env["log"], editor_pid)

        # A second compile stops the first compiler.
        assert h(f"compile {wine_path(source)} 0 2 1") == "1"
        assert (2033, 0, 0) in messages(env["log"], compiler_pid)
        # A compiler given by bare name is not looked for in the current folder.
        planted = env["tmp"] / "planted"
        planted.mkdir()
        shutil.copy(program("progdouble"), planted / "nothere.exe")
        assert h("compiler nothere") == "ok"
        assert h(f"cd {wine_path(planted)}") == "ok"
        assert h(f"compile {wine_path(source)} 0 2 1") == "0"
        assert "Fail to run 'nothere'" in (env["tmp"] / "boxes.log").read_text(errors="replace")
    assert len(starts(env["log"])) == 3


def ended(log, pid):
    return f"end {pid}" in lines(log, "end ")


def test_the_main_source_opens_its_project_list_and_other_files_open_as_they_are(env):
    config = wine_path(env["config"])
    sav = wine_path(SAV_DIR)
    fst = f"{config}\\drive\\drive.fst"
    with Host("proghost", env["config"], 0, env["tmp"], env=env["vars"]) as h:
        tid = int(h("tid"))
        assert h("mainsrc 0") == f"1||{fst}"            # no list yet
        (env["config"] / "drive" / "drive.fst").write_bytes(b"src\\main.vx\r\nutil.vx\r\n")
        main = f"{config}\\drive\\src\\main.vx"
        assert h("mainsrc 0") == f"0|{main}|{fst}"
        assert h("mainsrc 5") == "1||"                  # a slave without a name has no list

        # The main source (any case): the editor opens the project list.
        assert h(f"editsrc 0 5 {main.upper()}") == "1"
        assert wait_until(lambda: len(starts(env["log"])) == 1, 30)
        head, command, folder = starts(env["log"])[0]
        pid = head.split()[1]
        assert command == f'"{sav}\\s.exe" -o {fst}* 0 0 5'
        assert folder.lower() == f"{config}\\drive".lower()
        assert wait_until(lambda: (2038, 0, 0) in messages(env["log"], pid), 30)
        # The running editor is told (2026 with the caller's thread id); nothing new starts.
        assert h(f"editsrc 0 5 {config}\\drive\\util.vx") == "0"
        assert wait_until(lambda: (2026, tid, 0) in messages(env["log"], pid), 30)
        assert len(starts(env["log"])) == 1
        assert messages(env["log"], pid).count((2038, 0, 0)) == 1

        # Any other file opens as it is, in the folder of the slave's list.
        other = f"{config}\\axis\\vexa01\\filter.vx"
        assert h(f"editsrc 1 0 {other}") == "0"
        assert wait_until(lambda: len(starts(env["log"])) == 2, 30)
        head, command, folder = starts(env["log"])[1]
        assert command == f'"{sav}\\s.exe" {other}'
        assert folder.lower() == f"{config}\\axis\\vexa01".lower()
        assert wait_until(lambda: (2038, 0, 0) in messages(env["log"], head.split()[1]), 30)


def test_the_main_program_compiles_from_its_list(env):
    config = wine_path(env["config"])
    sav = wine_path(SAV_DIR)
    lst = env["config"] / "drive" / "drive.fst"
    with Host("proghost", env["config"], 0, env["tmp"], env=env["vars"]) as h:
        assert h("compilemain 5 2") == "-1"             # no program language there
        assert h("compilemain 0 2") == "1"              # no list: nothing starts
        for bad in (b"", b"\r\nmain.vx\r\n", b"a" * 350):
            lst.write_bytes(bad)
            assert h("compilemain 0 2") == "1"
        assert starts(env["log"]) == []
        lst.write_bytes(b"main.vx")                     # a single line without its end
        assert h("compilemain 0 2") == "0"
        assert wait_until(lambda: len(starts(env["log"])) == 1, 30)
        assert starts(env["log"])[0][1] == (f'"{sav}\\vexbuild.exe" *{config}\\drive\\main.vx* 2 *{config}\\* '
                                            f"*SingleSlave.rvx* -1 1 0")


def test_deleting_the_controller_asks_its_programs_to_end_and_kills_none(env):
    source = env["tmp"] / "main.c"
    source.write_text("")
    with Host("proghost", env["config"], 0, env["tmp"], env=env["vars"]) as h:
        assert h(f"edit {wine_path(source)} {wine_path(env['tmp'])} 0 0") == "0"
        assert h(f"compile {wine_path(source)} 0 2 1") == "1"
        assert h("runappl stubborn") == "0"
        assert wait_until(lambda: len(starts(env["log"])) == 3, 30)
        editor, compiler, stubborn = (s[0].split()[1] for s in starts(env["log"]))
        ms = int(h("delete"))
        # The editor and the compiler hear 2033 and end; the slot program
        # hears 3024, ignores it and runs on: the delete does not wait for it
        # beyond its bound.
        assert (2033, 0, 0) in messages(env["log"], editor)
        assert (2033, 0, 0) in messages(env["log"], compiler)
        assert (3024, 0, 0) in messages(env["log"], stubborn)
        assert wait_until(lambda: ended(env["log"], editor) and ended(env["log"], compiler), 30)
        assert ms < 15000
        assert not ended(env["log"], stubborn)
    assert not ended(env["log"], stubborn)


def test_unloading_the_library_lets_its_programs_run_on(env):
    with Host("unloadhost", env["config"], 0, env["tmp"], env=env["vars"]) as h:
        base = int(h("threads"))
        assert h("second") == "ok"
        assert h("hisview") == "1"                   # on the first controller, which unloading does not delete
        assert wait_until(lambda: len(starts(env["log"])) == 1, 30)
        # A slot program of the first controller: its Local Net server
        # listens, with a reader thread of its own.
        assert h("runappl prog0") == "0"
        assert wait_until(lambda: len(starts(env["log"])) == 2, 30)
        assert h("runappl stubborn 2") == "0"        # on the default controller, deleted by the unload
        assert wait_until(lambda: len(starts(env["log"])) == 3, 30)
        first, third, second = (s[0].split()[1] for s in starts(env["log"]))
        ms = h("unload", timeout=90)
        assert ms != "hung" and int(ms) < 15000
        assert (3024, 0, 0) in messages(env["log"], second)
        assert not any(ended(env["log"], p) for p in (first, second, third))
        # Every thread the library made has ended; none runs its unmapped code.
        assert int(h("settle " + str(base), timeout=90)) <= base
        (env["tmp"] / "quit").write_text("")
        assert wait_until(lambda: all(ended(env["log"], p) for p in (first, second, third)), 30)
        assert h("threads") != ""                    # still alive after the programs ended
    assert h.proc.returncode == 0


def test_a_program_folder_with_a_blank_runs_the_program_in_it(env):
    tools = env["tmp"] / "my tools"
    tools.mkdir()
    shutil.copy(program("progdouble"), tools / "zodavu.exe")
    shutil.copy(program("progdouble"), env["tmp"] / "my.exe")   # what an unquoted line would run
    folder = wine_path(tools) + "\\"
    reg = [str(WINE_RUN), "reg", "add", "HKLM\\Software\\olvanta", "/v", "HXP_PATH", "/t", "REG_SZ", "/f", "/d"]
    subprocess.run(reg + [folder], check=True, capture_output=True)
    try:
        with Host("proghost", env["config"], 0, env["tmp"], env=env["vars"]) as h:
            assert h("runhxp") == "ok"
            assert wait_until(lambda: len(starts(env["log"])) == 1, 30)
            head, command, cwd = starts(env["log"])[0]
            pid = head.split()[1]
            assert command.startswith(f'"{folder}zodavu.exe" 1 ')
            assert cwd.rstrip("\\").lower() == wine_path(tools).lower()
            assert [line.split(" ", 2)[2].lower() for line in lines(env["log"], f"exe {pid} ")] == \
                [f"{folder}zodavu.exe".lower()]
            assert h("killhxp 0") == "0"
    finally:
        subprocess.run(reg + [wine_path(SAV_DIR) + "\\"], check=True, capture_output=True)
    assert len(starts(env["log"])) == 1
