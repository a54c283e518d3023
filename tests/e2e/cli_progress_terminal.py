#!/usr/bin/env python3
"""quorbit-prepare's progress on standard error: one line that rewrites
itself when standard error is a terminal (a pseudo-terminal here), nothing
at all when it is a file. The log on standard output is the same in both.

Usage: cli_progress_terminal.py QUORBIT_PREPARE MAP
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 120


def prepare(program, folder, run_id, stderr):
    return subprocess.run([program, "--map", os.path.join(folder, "m.map"), "--id", run_id,
                           "--sequence", os.path.join(folder, "seq.txt"), "--no-setup"],
                          stdout=subprocess.PIPE, stderr=stderr, timeout=TIMEOUT)


def on_terminal(program, folder):
    """Status, standard output and what the terminal received."""
    master, slave = os.openpty()
    try:
        done = prepare(program, folder, "run1", slave)
    finally:
        os.close(slave)
    received = b""
    try:
        while True:
            chunk = os.read(master, 4096)
            if not chunk:
                break
            received += chunk
    except OSError:  # Linux: the other end has closed
        pass
    os.close(master)
    return done.returncode, done.stdout, received.decode()


def check(program, map_file):
    folder = tempfile.mkdtemp(prefix="quorbit-cli-progress-")
    try:
        shutil.copy(map_file, os.path.join(folder, "m.map"))
        with open(os.path.join(folder, "seq.txt"), "w") as f:
            f.write("MKVLAT\n")
        in_file = prepare(program, folder, "run1", subprocess.PIPE)
        if in_file.returncode != 0 or in_file.stderr != b"":
            return "standard error in a file: status %d, %r" % (in_file.returncode,
                                                                in_file.stderr)
        status, out, terminal = on_terminal(program, folder)
        if status != 0 or out != in_file.stdout:
            return "on a terminal: status %d, standard output %r" % (status, out)
        if terminal == "":
            return "no progress on a terminal"
        # Carriage returns only: every report overwrites the one before.
        reports = terminal.split("\r")
        if "\n" in terminal or reports[0] != "":
            return "not one rewriting line: %r" % terminal
        if not any(re.fullmatch(r"Converting m\.map to X-PLOR: \d+%", r) for r in reports):
            return "no conversion progress in %r" % terminal
        if reports[-1] != "" or reports[-2].strip() != "":
            return "the progress line is not blanked out at the end: %r" % terminal
        print("ok: %d progress reports on one terminal line" % (len(reports) - 3))
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    outcome = check(*(os.path.abspath(a) for a in sys.argv[1:]))
    if isinstance(outcome, str):
        print("FAILED:", outcome)
        sys.exit(1)
    sys.exit(outcome)


if __name__ == "__main__":
    main()
