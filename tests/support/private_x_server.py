#!/usr/bin/python3
"""A private Xvfb X server, for the window tests and the README's pictures.

    private_x_server.py WIDTHxHEIGHT COMMAND [ARGUMENT...]

runs COMMAND with DISPLAY naming a new Xvfb server whose screen has that size,
ends the server when COMMAND ends and exits with COMMAND's status. Tests that
manage their own child processes import `start_x_server` instead.

The server chooses a free display number itself (-displayfd): it takes a
number only where it could claim the display's socket, and writes it on the
descriptor once it accepts connections, so nothing is guessed or polled. The
screen's size, which the caller makes uncommon, is read back to confirm that
the display answers as this server.

The server never resets (-noreset). By default an X server resets whenever its
last client leaves and then closes every connection whose set-up it has not
finished: a program that connects just as another client leaves (a probe such
as xdotool, the accessibility bus launcher) is turned away with "could not
connect to display", the more often the busier the machine.
"""

import os
import subprocess
import sys
import tempfile


class XServerFailure(Exception):
    pass


def start_x_server(start, size, output):
    """Starts Xvfb with a screen of `size` (width, height) and returns the
    display's name (":N") once the server accepts connections. `start` starts
    a child as subprocess.Popen does and returns it; the server's messages go
    to `output`, a file open for writing."""
    reader, writer = os.pipe()
    try:
        start(["Xvfb", "-displayfd", str(writer), "-noreset", "-nolisten", "tcp", "-screen", "0",
               f"{size[0]}x{size[1]}x24"], pass_fds=(writer,), stdin=subprocess.DEVNULL, stdout=output,
              stderr=output)
    finally:
        os.close(writer)
    with os.fdopen(reader) as stream:
        number = stream.readline().strip()
    if not number.isdigit():
        raise XServerFailure("Xvfb ended without naming its display")
    display = ":" + number
    answer = subprocess.run(["xdotool", "getdisplaygeometry"], env={**os.environ, "DISPLAY": display},
                            capture_output=True, text=True)
    if answer.stdout.split() != [str(size[0]), str(size[1])]:
        raise XServerFailure(f"display {display} does not answer as the Xvfb started for it: "
                             f"{(answer.stdout + answer.stderr).strip()!r}")
    return display


def end(server):
    if server.poll() is None:
        server.terminate()
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def main():
    if len(sys.argv) < 3 or len(sys.argv[1].split("x")) != 2:
        print(f"usage: {sys.argv[0]} WIDTHxHEIGHT COMMAND [ARGUMENT...]", file=sys.stderr)
        return 2
    size = tuple(int(side) for side in sys.argv[1].split("x"))
    servers = []

    def start(arguments, **options):
        servers.append(subprocess.Popen(arguments, **options))
        return servers[-1]

    with tempfile.TemporaryFile() as output:
        try:
            display = start_x_server(start, size, output)
        except XServerFailure as failure:
            output.seek(0)
            sys.stderr.write(output.read().decode(errors="replace"))
            print(f"{sys.argv[0]}: {failure}", file=sys.stderr)
            for server in servers:
                end(server)
            return 1
        environment = {key: value for key, value in os.environ.items() if key != "WAYLAND_DISPLAY"}
        environment["DISPLAY"] = display
        try:
            status = subprocess.run(sys.argv[2:], env=environment).returncode
            # A command ended by a signal exits as a shell reports it.
            return status if status >= 0 else 128 - status
        finally:
            for server in servers:
                end(server)


if __name__ == "__main__":
    sys.exit(main())
