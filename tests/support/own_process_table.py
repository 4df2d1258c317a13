"""A process table of their own for the programs under test, in the tests
written in Python: the words of tests/support/own_process_table.h, which the
build's `own_process_table` program prints."""

import subprocess


class NoOwnProcessTable(Exception):
    """The programs under test cannot run here; the message says why."""


def launcher(program):
    """The words to place before a command to start it in a PID namespace of
    its own, with its own /proc (an empty list where this system allows none
    and nothing runs that it would matter for). `program` is the build's
    `own_process_table`."""
    answer = subprocess.run([program], capture_output=True, text=True)
    if answer.returncode == 77:
        raise NoOwnProcessTable(answer.stdout.strip())
    if answer.returncode != 0:
        raise RuntimeError(f"{program} ended with status {answer.returncode}: {answer.stderr.strip()}")
    return answer.stdout.splitlines()
