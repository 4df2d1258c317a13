#!/usr/bin/python3
"""The private X server that the window tests and the README's pictures use
(tests/support/private_x_server.py), started for real: Xvfb, with xdotool as
the passing client.

    private_x_server_test.py

Exits 77 (skipped) when Xvfb is not installed.
"""

import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

SUPPORT = Path(__file__).resolve().parents[2] / "support"
# The helper is imported from the source tree, which stays clean.
sys.dont_write_bytecode = True
sys.path.insert(0, str(SUPPORT))
from private_x_server import end, start_x_server  # noqa: E402

SKIPPED = 77
# Sizes no other server on the machine is likely to have.
SIZES = [(1122, 733), (1124, 735), (1126, 737), (1128, 739)]
WATCHDOG = 60.0


class Failure(Exception):
    pass


class Servers:
    """Starts X servers and ends exactly those."""

    def __init__(self, output):
        self.output = output
        self.started = []

    def start(self, arguments, **options):
        self.started.append(subprocess.Popen(arguments, **options))
        return self.started[-1]

    def display(self, size):
        return start_x_server(self.start, size, self.output)

    def end_all(self):
        for server in self.started:
            end(server)


def geometry(display):
    answer = subprocess.run(["xdotool", "getdisplaygeometry"], env={**os.environ, "DISPLAY": display},
                            capture_output=True, text=True, timeout=WATCHDOG)
    return tuple(int(side) for side in answer.stdout.split()) if answer.returncode == 0 else None


def a_connection_being_set_up_outlives_a_client_that_leaves(servers):
    """The start of a program that connects while another client (a probe,
    the accessibility bus launcher) leaves: an X server that resets when its
    last client goes closes the newcomer's connection, and Qt aborts with
    "could not connect to display"."""
    display = servers.display(SIZES[0])
    # Connection set-up: byte order, protocol 11.0, no authorization.
    setup = struct.pack("<BxHHHHxx", ord("l"), 11, 0, 0, 0)
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as newcomer:
        newcomer.settimeout(WATCHDOG)
        # Clients try the display's abstract socket first, as this one does.
        newcomer.connect("\0/tmp/.X11-unix/X" + display[1:])
        newcomer.sendall(setup[:1])
        # The server takes connections in the order they come, so it holds the
        # newcomer's before it answers the first passing client, and has seen
        # that client leave before it answers the second.
        for _ in range(2):
            if geometry(display) != SIZES[0]:
                raise Failure(f"{display} does not answer a whole client")
        try:
            newcomer.sendall(setup[1:])
            reply = newcomer.recv(8)
        except OSError as error:
            reply = str(error).encode()
        if reply[:1] != b"\x01":
            raise Failure(f"the connection being set up was dropped when another client left: {reply!r}")


def servers_started_together_each_own_their_display(servers):
    """Suites run side by side on one machine each start their server."""
    with tempfile.TemporaryDirectory() as folder:
        hold = Path(folder, "hold")
        hold.touch()
        # Each start in its own process, so that the servers start at once;
        # each command names its display and keeps its server until released.
        starting = [subprocess.Popen([sys.executable, SUPPORT / "private_x_server.py", f"{size[0]}x{size[1]}",
                                      "sh", "-c", 'echo "$DISPLAY"; while [ -e "$0" ]; do sleep 0.1; done', hold],
                                     stdout=subprocess.PIPE, stderr=servers.output, text=True)
                    for size in SIZES]
        try:
            displays = {child.stdout.readline().strip(): size for child, size in zip(starting, SIZES)}
            if "" in displays:
                raise Failure(f"a server did not start: {displays}")
            if len(displays) != len(SIZES):
                raise Failure(f"servers started together share displays: {sorted(displays)}")
            for display, size in displays.items():
                if geometry(display) != size:
                    raise Failure(f"{display} does not answer as the server started for it")
        finally:
            hold.unlink()
            for child in starting:
                child.wait(timeout=WATCHDOG)
                child.stdout.close()


def the_command_runs_on_the_server_which_ends_with_it(servers):
    """The command-line form (scripts/screenshots.sh): the command's status
    is the helper's, and its server is gone afterwards."""
    size = SIZES[1]
    with tempfile.TemporaryDirectory() as folder:
        shown = Path(folder, "display")
        status = subprocess.run(
            [sys.executable, SUPPORT / "private_x_server.py", f"{size[0]}x{size[1]}", "sh", "-c",
             'echo "$DISPLAY" > "$0" && xdotool getdisplaygeometry > "$0.size" && exit 3', shown],
            stdout=servers.output, stderr=servers.output, timeout=WATCHDOG).returncode
        if status != 3:
            raise Failure(f"the helper exited with {status}, not the command's 3")
        if Path(folder, "display.size").read_text().split() != [str(side) for side in size]:
            raise Failure("the command did not run on the helper's server")
        # Another server may take the number at once, but not with this size.
        if geometry(shown.read_text().strip()) == size:
            raise Failure("the server outlived its command")


CASES = [
    a_connection_being_set_up_outlives_a_client_that_leaves,
    servers_started_together_each_own_their_display,
    the_command_runs_on_the_server_which_ends_with_it,
]


def main():
    if shutil.which("Xvfb") is None:
        print("Xvfb is not installed (scripts/install-deps.sh installs it): skipped")
        return SKIPPED
    if shutil.which("xdotool") is None:
        print("FAIL: xdotool is not installed; run scripts/install-deps.sh", file=sys.stderr)
        return 1
    failed = 0
    for case in CASES:
        with tempfile.TemporaryFile() as output:
            servers = Servers(output)
            try:
                case(servers)
                print(f"ok    {case.__name__}")
            except Exception as failure:
                failed += 1
                output.seek(0)
                print(f"FAIL  {case.__name__}: {failure}\n" + output.read().decode(errors="replace"),
                      file=sys.stderr)
            finally:
                servers.end_all()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
