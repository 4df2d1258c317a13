#!/usr/bin/python3
"""The installed Dustlark on a real X server, driven by real input events.

Installs the build into a scratch home folder (as `cmake --install` does for a
user), fills that home with a few caches and with files Dustlark must never
touch, starts a private Xvfb server (tests/support/private_x_server.py), a
private session bus and the installed program on the xcb platform, and then
works the window as a user does: pointer clicks made by xdotool (through the X
server's input extension) on "Dry Run", on one file's "Protect" button, on
"Clean Now", on the confirmation's destructive "Clean …" button, and on "Quit
App". Buttons are found by their accessible names and screen extents, which
the program publishes over the accessibility bus, so a change of layout, of
the order of controls or of their mnemonics does not affect the test; a button
below the scrolled part of the dashboard is brought into view with the mouse
wheel. The program runs with a process table of its own
(tests/support/own_process_table.py), so that an application open on this
machine (the user's Claude) blocks none of the fixture's caches.

The outcome is checked where it matters: on disk (the reviewed cache files are
gone, the protected one and every file outside the caches are untouched), in
the maintenance log (a dry run and a real run, the protected file named as
kept) and in the status line.

    installed_window_test.py <build folder> <own_process_table program>

Exits 77 (skipped) when Xvfb is not installed (scripts/install-deps.sh
installs it with the other tools this test needs), or when the program cannot
have a process table of its own and a program named like a catalogued
application runs.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

# The shared helper is imported from the source tree, which stays clean.
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "support"))
from own_process_table import NoOwnProcessTable, launcher  # noqa: E402
from private_x_server import XServerFailure, start_x_server  # noqa: E402

SKIPPED = 77
STEP_TIMEOUT = 30.0
CLEANUP_DONE = "Cleanup finished successfully."


class Failure(Exception):
    pass


def wait_for(what, probe, timeout=STEP_TIMEOUT):
    """Polls `probe` until it returns something truthy; fails naming `what`."""
    started = time.monotonic()
    deadline = started + timeout
    while True:
        result = probe()
        if result:
            print(f"{time.monotonic() - started:5.1f} s  {what}", flush=True)
            return result
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(0.1)


# The fixture home ---------------------------------------------------------

# Cache files the default selection cleans (named as this system places
# them: the Claude application's cache below ~/.config, Codex's below
# ~/.cache). Each name is unique, so a file row can be told by it.
CACHE_FILES = {
    ".config/Claude/Cache/Cache_Data/data_alpha": 300_000,
    ".config/Claude/Cache/Cache_Data/data_bravo": 200_000,
    ".config/Claude/Cache/Cache_Data/data_charlie": 100_000,
    ".cache/Codex/blob_storage/7f3e/blob_delta": 60_000,
    ".cache/Codex/fsCachedData/echo_0E1B2C": 50_000,
}
# The file the user protects: not the largest, so the choice matters.
PROTECTED_FILE = ".config/Claude/Cache/Cache_Data/data_bravo"
PROTECTED_ENTRY = "Claude Cache"
# Files Dustlark must never touch: projects, documents, credentials, the
# Claude sessions beside its cache, and a file outside the home folder.
UNTOUCHED_FILES = {
    "Projects/app/main.c": 2_000,
    "Documents/notes.txt": 1_000,
    ".ssh/id_ed25519": 400,
    ".claude/projects/session.jsonl": 3_000,
    ".config/Claude/Local Storage/leveldb/000003.log": 5_000,
}
OUTSIDE_FILE = "outside/keep.txt"


def write_file(path, size):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(b"d" * size)


def build_fixture(root, home):
    for relative, size in {**CACHE_FILES, **UNTOUCHED_FILES}.items():
        write_file(home / relative, size)
    write_file(root / OUTSIDE_FILE, 700)


def file_states(root):
    """Every regular file below `root` with its size and modification time."""
    states = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = Path(folder) / name
            if path.is_file() and not path.is_symlink():
                info = path.stat()
                states[path] = (info.st_size, info.st_mtime_ns)
    return states


# Processes -----------------------------------------------------------------

class Processes:
    """Starts child processes and ends exactly those, by their ids."""

    def __init__(self):
        self.children = []

    def start(self, arguments, **options):
        child = subprocess.Popen(arguments, start_new_session=True, **options)
        self.children.append(child)
        return child

    def end_all(self):
        for child in reversed(self.children):
            if child.poll() is None:
                try:
                    # The child leads its own group: this also ends what it
                    # started (the bus's activated accessibility services).
                    os.killpg(child.pid, 15)
                except ProcessLookupError:
                    pass
            try:
                child.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(child.pid, 9)
                child.wait()


def read_line_from(processes, arguments, what, output, environment=None):
    """Starts a program that writes one line on a descriptor it is given;
    its own output goes to the file `output`."""
    reader, writer = os.pipe()
    arguments = [argument.replace("{fd}", str(writer)) for argument in arguments]
    with open(output, "wb") as stream:
        processes.start(arguments, pass_fds=(writer,), env=environment, stdout=stream, stderr=stream)
    os.close(writer)
    with os.fdopen(reader) as stream:
        line = stream.readline().strip()
    if not line:
        raise Failure(f"{what} did not start")
    return line


# An uncommon screen size tells our X server from any other.
SCREEN = (1604, 1204)


def start_session_bus(processes, output, environment):
    return read_line_from(
        processes, ["dbus-daemon", "--session", "--nofork", "--print-address={fd}"], "the session bus", output,
        environment)


# The window, seen through the accessibility bus ----------------------------

class Window:
    """The running program's controls, read afresh on every look."""

    def __init__(self, atspi, application, program):
        self.atspi = atspi
        self.application = application
        self.program = program

    def walk(self, accessible):
        yield accessible
        try:
            count = accessible.get_child_count()
        except Exception:  # the widget went away while being read
            return
        for index in range(count):
            try:
                child = accessible.get_child_at_index(index)
            except Exception:
                continue
            if child is not None:
                yield from self.walk(child)

    def has_state(self, accessible, state):
        return accessible.get_state_set().contains(state)

    def is_showing(self, accessible):
        return self.has_state(accessible, self.atspi.StateType.SHOWING)

    def find(self, role, name_matches, enabled=True, showing=True, root=None):
        """The accessibles of that role whose name matches, below `root` (the
        whole application by default). Showing means not hidden; a showing
        control may still lie outside the scrolled part of the dashboard."""
        if self.program.poll() is not None:
            raise Failure(f"Dustlark ended with status {self.program.returncode}")
        found = []
        try:
            for accessible in self.walk(root or self.application):
                try:
                    if accessible.get_role_name() != role or not name_matches(accessible.get_name() or ""):
                        continue
                    if showing and not self.is_showing(accessible):
                        continue
                    if enabled and not self.has_state(accessible, self.atspi.StateType.ENABLED):
                        continue
                    found.append(accessible)
                except Exception:
                    continue
        except Exception:
            return []
        return found

    def button(self, name):
        return self.find("push button", lambda shown: shown == name)

    def names(self):
        shown = set()
        for accessible in self.walk(self.application):
            try:
                shown.add(accessible.get_name() or "")
            except Exception:
                pass
        return shown

    def describe(self):
        """The showing controls, one a line, for a failure's message."""
        lines = []
        for accessible in self.walk(self.application):
            try:
                if not self.has_state(accessible, self.atspi.StateType.SHOWING):
                    continue
                x, y, width, height = self.extents(accessible)
                lines.append(f"{accessible.get_role_name()} {accessible.get_name()!r} "
                             f"{accessible.get_description()!r} at {x},{y} {width}x{height}")
            except Exception:
                continue
        return "\n".join(lines)

    def extents(self, accessible):
        box = accessible.get_extents(self.atspi.CoordType.SCREEN)
        return box.x, box.y, box.width, box.height


def xdotool(*arguments):
    subprocess.run(["xdotool", *map(str, arguments)], check=True, env=os.environ)


def move_pointer(x, y):
    # Waiting for a move that is not needed would only end by time-out.
    shown = subprocess.run(["xdotool", "getmouselocation", "--shell"], check=True, capture_output=True,
                           text=True).stdout
    if f"X={x}\n" in shown and f"Y={y}\n" in shown:
        return
    xdotool("mousemove", "--sync", x, y)


def click_at(x, y):
    move_pointer(x, y)
    xdotool("click", "1")


def bring_into_view(window, target):
    """Turns the mouse wheel over the part of the window that clips `target`
    (the scrolled dashboard) until the whole of `target` lies inside it."""
    for _ in range(100):
        clip = clipping_ancestor(window, target)
        if clip is None:
            return
        _, y, _, height = window.extents(target)
        cx, cy, cwidth, cheight = window.extents(clip)
        move_pointer(cx + cwidth // 2, cy + cheight // 2)
        # Buttons 4 and 5 are the wheel's steps up and down.
        xdotool("click", "5" if y + height > cy + cheight else "4")
        time.sleep(0.05)
    raise Failure(f"could not scroll {target.get_name()!r} into view")


def clipping_ancestor(window, target):
    """The nearest ancestor that does not hold all of `target`, if any."""
    x, y, width, height = window.extents(target)
    ancestor = target.get_parent()
    while ancestor is not None and ancestor.get_role_name() not in ("frame", "dialog", "alert", "application"):
        ax, ay, awidth, aheight = window.extents(ancestor)
        if awidth > 0 and aheight > 0 and not (ay <= y and y + height <= ay + aheight):
            return ancestor
        ancestor = ancestor.get_parent()
    return None


def click(window, accessible):
    bring_into_view(window, accessible)
    x, y, width, height = window.extents(accessible)
    if width <= 0 or height <= 0:
        raise Failure(f"{accessible.get_name()!r} has no place on screen")
    click_at(x + width // 2, y + height // 2)


def file_button(window, label, file_name, showing=True):
    """The button with that label in the file row that shows `file_name`."""
    for button in window.find("push button", lambda name: name == label, showing=showing):
        texts = [button.get_description() or ""]
        row = button.get_parent()
        if row is not None:
            texts += [text.get_name() or "" for text in window.walk(row)]
        if any(text.endswith(file_name) for text in texts):
            return button
    return None


# The test ------------------------------------------------------------------

def run(build_folder, own_process_table):
    if shutil.which("Xvfb") is None:
        print("Xvfb is not installed (scripts/install-deps.sh installs it): skipped")
        return SKIPPED
    try:
        in_own_process_table = launcher(own_process_table)
    except NoOwnProcessTable as reason:
        print(f"{reason}: skipped")
        return SKIPPED
    for tool in ("xdotool", "dbus-daemon"):
        if shutil.which(tool) is None:
            raise Failure(f"{tool} is not installed; run scripts/install-deps.sh")

    processes = Processes()
    scratch = Path(tempfile.mkdtemp(prefix="dustlark-x-server-"))
    try:
        root = scratch / "root"
        home = root / "home"
        home.mkdir(parents=True)
        subprocess.run(["cmake", "--install", build_folder, "--prefix", str(home)], check=True,
                       stdout=subprocess.DEVNULL)
        program = home / "Applications/Dustlark.app/Contents/MacOS/Dustlark"
        if not os.access(program, os.X_OK):
            raise Failure(f"the installed program is missing: {program}")
        build_fixture(root, home)
        before = file_states(root)

        environment = {key: value for key, value in os.environ.items()
                       if not key.startswith(("XDG_", "QT_", "WAYLAND_", "DBUS_", "AT_SPI"))}
        environment["HOME"] = str(home)
        environment["XDG_RUNTIME_DIR"] = str(scratch / "runtime")
        (scratch / "runtime").mkdir(mode=0o700)
        with open(scratch / "xvfb.log", "wb") as output:
            try:
                environment["DISPLAY"] = start_x_server(processes.start, SCREEN, output)
            except XServerFailure as failure:
                raise Failure(str(failure))
        environment["DBUS_SESSION_BUS_ADDRESS"] = start_session_bus(processes, scratch / "bus.log", environment)
        environment["QT_QPA_PLATFORM"] = "xcb"
        environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        # This process reads the window over the same buses.
        for key in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            os.environ[key] = environment[key]
        try:
            import gi
            gi.require_version("Atspi", "2.0")
            from gi.repository import Atspi
        except (ImportError, ValueError) as error:
            raise Failure(f"the accessibility client library is missing ({error}); run scripts/install-deps.sh")
        Atspi.init()

        dustlark = processes.start([*in_own_process_table, str(program)], env=environment, cwd=str(home))

        def application():
            desktop = Atspi.get_desktop(0)
            for index in range(desktop.get_child_count()):
                candidate = desktop.get_child_at_index(index)
                if candidate is not None and candidate.get_name() == "Dustlark":
                    candidate.set_cache_mask(Atspi.Cache.NONE)
                    return candidate
            if dustlark.poll() is not None:
                raise Failure(f"Dustlark ended with status {dustlark.returncode}")
            return None

        window = Window(Atspi, wait_for("the window on the accessibility bus", application), dustlark)
        try:
            drive(window, dustlark)
        except Failure:
            print("The window's controls:\n" + window.describe(), file=sys.stderr)
            raise

        check_files(root, home, before)
        check_log(home)
        return 0
    except Failure:
        for log in sorted(scratch.glob("*.log")):
            print(f"{log.name}:\n" + log.read_text(errors="replace"), file=sys.stderr)
        raise
    finally:
        processes.end_all()
        shutil.rmtree(scratch, ignore_errors=True)


def drive(window, dustlark):
    """Dry run, protect one file, "Clean Now", confirm, quit."""
    # The first scan ends with "Dry Run" enabled for the default selection.
    click(window, wait_for('"Dry Run" enabled after the scan', lambda: window.button("Dry Run"))[0])
    wait_for('"Clean Now" enabled after the dry run', lambda: window.button("Clean Now"))

    protected_name = Path(PROTECTED_FILE).name

    # The results list the files of an entry once it is opened: its arrow
    # button bears the entry's name.
    if file_button(window, "Protect", protected_name) is None:
        click(window, wait_for(f'the "{PROTECTED_ENTRY}" entry of the results',
                               lambda: window.button(PROTECTED_ENTRY))[0])
    click(window, wait_for(f'the "Protect" button of {protected_name}',
                           lambda: file_button(window, "Protect", protected_name)))
    wait_for(f'{protected_name} shown as "Protected"',
             lambda: file_button(window, "Protected", protected_name))
    click(window, window.button("Clean Now")[0])

    # The confirmation: its destructive button reads "Clean " and the size.
    confirm = wait_for('the confirmation\'s "Clean …" button',
                       lambda: window.find("push button", lambda name: re.fullmatch(r"Clean \d.*", name) is not None))
    click(window, confirm[0])

    wait_for(f'"{CLEANUP_DONE}" in the status line', lambda: CLEANUP_DONE in window.names(), timeout=60)
    wait_for('"Scan Again" enabled after the cleanup', lambda: window.button("Scan Again"))

    click(window, window.button("Quit App")[0])
    try:
        status = dustlark.wait(timeout=STEP_TIMEOUT)
    except subprocess.TimeoutExpired:
        raise Failure('"Quit App" did not end the program')
    if status != 0:
        raise Failure(f"Dustlark ended with status {status}")


def check_files(root, home, before):
    after = file_states(root)
    problems = []
    cleaned = {home / relative for relative in CACHE_FILES} - {home / PROTECTED_FILE}
    for path in sorted(cleaned):
        if path in after:
            problems.append(f"still present: {path}")
    log = home / ".local/state/Dustlark/maintenance.log"
    preferences = home / ".config/com.orvel.Dustlark.json"
    for path, state in sorted(before.items()):
        if path in cleaned or path in (log, preferences):
            continue
        if after.get(path) != state:
            problems.append(f"touched: {path}")
    if problems:
        raise Failure("files after the cleanup:\n  " + "\n  ".join(problems))


def check_log(home):
    """The maintenance log holds the reviewed dry run, then the verification
    dry run and the real run, both keeping the protected file."""
    log = (home / ".local/state/Dustlark/maintenance.log").read_text(encoding="utf-8")
    runs = re.findall(r"Maintenance started \(dryRun=(true|false)", log)
    protected = str(home / PROTECTED_FILE)
    real_run = log[log.rfind("dryRun=false"):]
    expected = [
        (runs == ["true", "true", "false"], f"a dry run, a verification dry run and a real run (found {runs})"),
        (f"Protected for this cleanup: {protected}" in real_run, "the protected file kept by the real run"),
        (f"CLEANED: {PROTECTED_ENTRY}" in real_run, f"{PROTECTED_ENTRY} cleaned by the real run"),
    ]
    missing = [what for holds, what in expected if not holds]
    if missing:
        raise Failure("the maintenance log lacks " + "; ".join(missing) + ":\n" + log)


def main():
    if len(sys.argv) != 3:
        print(f"usage: {sys.argv[0]} <build folder> <own_process_table program>", file=sys.stderr)
        return 2
    try:
        return run(sys.argv[1], sys.argv[2])
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
