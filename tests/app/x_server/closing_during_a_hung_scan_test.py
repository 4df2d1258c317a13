#!/usr/bin/python3
"""Closing the window while its scan waits on tools that never answer.

Stand-ins for npm, pnpm and python3 (small shell scripts in an nvm version
folder of a scratch home, where the scan looks for tools first) note their
process id and then sleep for good, as a stuck tool would. The build's
program starts on a private Xvfb server (tests/support/private_x_server.py);
its first scan queries npm. Once the stand-in runs, the window gets the
window manager's close (a WM_DELETE_WINDOW message, sent as a window manager
sends it). A scan removes nothing, so the program ends at once: with status
0, well within a bound that a program waiting for the scan would never meet,
and with no process left of any stand-in's group. The program gets a private
session bus, as on a desktop.

    closing_during_a_hung_scan_test.py <program>

Exits 77 (skipped) when Xvfb is not installed; scripts/install-deps.sh
installs it with xdotool, which finds the window, and dbus-daemon.
"""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

# The shared helper is imported from the source tree, which stays clean.
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "support"))
from private_x_server import XServerFailure, end, start_x_server  # noqa: E402

SKIPPED = 77
STEP_TIMEOUT = 60.0
# A program that waits for the scan never ends; one that cuts it off ends in
# far less than this.
END_BOUND = 20.0
SCREEN = (1606, 1206)
STAND_INS = ("npm", "pnpm", "python3")


class Failure(Exception):
    pass


def wait_for(what, probe, timeout=STEP_TIMEOUT):
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(0.05)


def install_stand_ins(home, noted):
    folder = home / ".nvm/versions/node/v0/bin"
    folder.mkdir(parents=True)
    for name in STAND_INS:
        tool = folder / name
        tool.write_text(f"#!/bin/sh\necho $$ >> '{noted}'\nexec /bin/sleep 100000\n")
        tool.chmod(0o755)


def noted_groups(noted):
    """The process ids the stand-ins noted; each leads its own group."""
    try:
        return [int(line) for line in noted.read_text().split()]
    except FileNotFoundError:
        return []


def live_members(group):
    """The processes of the group that have not ended."""
    members = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        if int(fields[2]) == group and fields[0] != "Z":
            members.append(int(entry.name))
    return members


def send_close(display, window):
    """Sends WM_DELETE_WINDOW to the window, as a window manager's close does."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise Failure(f"could not open display {display}")
    try:
        event = Event()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        if not x11.XSendEvent(connection, window, 0, 0, ctypes.byref(event)):
            raise Failure("the close could not be sent")
        x11.XFlush(connection)
    finally:
        x11.XCloseDisplay(connection)


def run(program):
    if shutil.which("Xvfb") is None:
        print("Xvfb is not installed (scripts/install-deps.sh installs it): skipped")
        return SKIPPED
    for tool in ("xdotool", "dbus-daemon"):
        if shutil.which(tool) is None:
            raise Failure(f"{tool} is not installed; run scripts/install-deps.sh")
    if not os.access(program, os.X_OK):
        raise Failure(f"the program is missing: {program}")

    scratch = Path(tempfile.mkdtemp(prefix="dustlark-closing-"))
    noted = scratch / "stand-ins"
    server = None
    bus = None
    dustlark = None
    try:
        home = scratch / "home"
        home.mkdir()
        install_stand_ins(home, noted)
        environment = {key: value for key, value in os.environ.items()
                       if not key.startswith(("XDG_", "QT_", "WAYLAND_", "DBUS_", "AT_SPI"))}
        environment["HOME"] = str(home)
        environment["XDG_RUNTIME_DIR"] = str(scratch / "runtime")
        (scratch / "runtime").mkdir(mode=0o700)
        environment["QT_QPA_PLATFORM"] = "xcb"

        def start_server(arguments, **options):
            nonlocal server
            server = subprocess.Popen(arguments, **options)
            return server

        with open(scratch / "xvfb.log", "wb") as output:
            try:
                environment["DISPLAY"] = start_x_server(start_server, SCREEN, output)
            except XServerFailure as failure:
                raise Failure(str(failure))

        reader, writer = os.pipe()
        with open(scratch / "bus.log", "wb") as output:
            bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", f"--print-address={writer}"],
                                   pass_fds=(writer,), env=environment, stdout=output, stderr=output)
        os.close(writer)
        with os.fdopen(reader) as stream:
            environment["DBUS_SESSION_BUS_ADDRESS"] = stream.readline().strip()
        if not environment["DBUS_SESSION_BUS_ADDRESS"]:
            raise Failure("the session bus did not start")

        with open(scratch / "dustlark.log", "wb") as output:
            dustlark = subprocess.Popen([program], env=environment, cwd=str(home), stdout=output, stderr=output,
                                        start_new_session=True)
        wait_for("the scan to query the stand-in npm", lambda: noted_groups(noted) or dustlark.poll() is not None)
        if dustlark.poll() is not None:
            raise Failure(f"Dustlark ended with status {dustlark.returncode} before the close")
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(dustlark.pid)],
                               env={**os.environ, "DISPLAY": environment["DISPLAY"]}, capture_output=True,
                               text=True, timeout=STEP_TIMEOUT)
        windows = found.stdout.split()
        if len(windows) != 1:
            raise Failure(f"expected one window of Dustlark, found {windows}: {found.stderr.strip()}")

        closed = time.monotonic()
        send_close(environment["DISPLAY"], int(windows[0]))
        try:
            status = dustlark.wait(timeout=END_BOUND)
        except subprocess.TimeoutExpired:
            raise Failure(f"Dustlark was still running {END_BOUND:.0f} s after the close")
        print(f"Dustlark ended {time.monotonic() - closed:.2f} s after the close", flush=True)
        if status != 0:
            raise Failure(f"Dustlark ended with status {status}")
        left = {group: live_members(group) for group in noted_groups(noted)}
        left = {group: members for group, members in left.items() if members}
        if left:
            raise Failure(f"processes of the stand-ins' groups outlived Dustlark: {left}")
        return 0
    except Failure:
        for log in sorted(scratch.glob("*.log")):
            print(f"{log.name}:\n" + log.read_text(errors="replace"), file=sys.stderr)
        raise
    finally:
        if dustlark is not None and dustlark.poll() is None:
            os.killpg(dustlark.pid, signal.SIGKILL)
            dustlark.wait()
        for group in noted_groups(noted):
            try:
                os.killpg(group, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for child in (bus, server):
            if child is not None:
                end(child)
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        print(f"usage: {sys.argv[0]} <program>", file=sys.stderr)
        return 2
    try:
        return run(os.path.abspath(sys.argv[1]))
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
