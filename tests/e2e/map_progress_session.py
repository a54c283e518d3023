#!/usr/bin/env python3
"""Drives the built quorbit program from outside through long map work, as a
person would, with xdotool and xclip (see gui_session.py, whose helpers this
uses).

A CCP4 map of 32 MB is made in the map folder, and the program runs with
QUORBIT_TEST_PROGRESS_PAUSE_MS set, so each progress report of the map steps
also serves the window for a moment: the work lasts long enough to watch on
any machine. After Prepare Files:

- the log pane shows a progress line, and later a different one;
- "Prepare Files", "Main Run" and the map chooser are drawn inactive, and
  presses on Prepare Files and on the chooser start nothing;
- Escape closes the main window mid-work: the program ends with status 0,
  and the map folder holds only the map and the sequence file: no partial
  converted map, no run files.

Usage: map_progress_session.py QUORBIT STUB_ZARNBATCH
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_session as gs  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from big_ccp4_map import write_big_ccp4_map  # noqa: E402

WORK_TIMEOUT = 120.0
PROGRESS = re.compile(r"^(Converting|Measuring|Rescaling) .*: \d+%$", re.M)
CHOOSER_BUTTON_RECT = (30, 15, 430, 30)


class Setup(gs.Setup):
    def __init__(self, root, program, stub):
        big = os.path.join(root, "big.map")
        write_big_ccp4_map(big)
        super().__init__(root, program, stub, big)
        os.remove(big)

    def start(self):
        os.environ["QUORBIT_TEST_PROGRESS_PAUSE_MS"] = "100"
        try:
            return super().start()
        finally:
            del os.environ["QUORBIT_TEST_PROGRESS_PAUSE_MS"]


def pane_text(main):
    """The log pane's text, copied out with Control A, C. A progress report
    between the two keys replaces the text and with it the selection, so a
    copy that brought nothing is made again."""
    gs.click(main, *gs.LOG_PANE)
    gs.set_clipboard("<nothing copied>")

    def copied():
        gs.xdotool("key", "ctrl+a", "ctrl+c")
        for _ in range(20):
            text = gs.clipboard()
            if text != "<nothing copied>":
                return text
        return None
    return gs.wait_for("the copied text", copied)


def progress_line(text):
    found = PROGRESS.findall(text)
    lines = [line for line in text.splitlines() if PROGRESS.match(line)]
    return lines[-1] if found else None


def map_work_over(setup):
    """The run files are written once the map steps have ended."""
    return os.path.exists(os.path.join(setup.maps, "zarnsetup.inp"))


def first_progress(setup, main):
    def seen():
        line = progress_line(pane_text(main))
        if line:
            return line
        return "over" if map_work_over(setup) else None
    return gs.wait_for("a progress line in the log pane", seen, WORK_TIMEOUT)


def later_progress(main, first):
    def seen():
        line = progress_line(pane_text(main))
        return line if line and line != first else None
    return gs.wait_for("the progress line to change", seen, WORK_TIMEOUT)


def chooser_windows(pid):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name",
                           "^" + gs.posix_regex_literal(gs.CHOOSER_TITLE) + "$"],
                          capture_output=True, text=True).stdout.split()


def presses_are_held_off(main, pid):
    gs.expect("run buttons and chooser drawn inactive during the map work",
              (gs.active(main, gs.PREPARE_BUTTON), gs.active(main, gs.MAINRUN_BUTTON),
               gs.active(main, CHOOSER_BUTTON_RECT)), (False, False, False))
    choosers = chooser_windows(pid)
    gs.click(main, *gs.centre(gs.PREPARE_BUTTON))
    gs.click(main, *gs.CHOOSER_BUTTON)
    # Events are served in order: once the pane has answered a copy made
    # after the presses, the presses have been handled.
    text = pane_text(main)
    gs.expect("no chooser opened during the map work", chooser_windows(pid), choosers)
    gs.expect("the map work goes on after the presses", progress_line(text) is not None, True)


def session(setup):
    setup.let_runs_end(False)
    proc = setup.start()
    try:
        main = gs.find_window(gs.MAIN_TITLE, proc.pid)
        gs.focus(main)
        gs.click(main, *gs.ID_INPUT)
        gs.xdotool("type", "run1")
        gs.click(main, *gs.SEQUENCE_INPUT)
        gs.xdotool("type", "MKVLAT")
        setup.choose_map(main, proc.pid)
        gs.wait_for("Prepare Files to become active", lambda: gs.active(main, gs.PREPARE_BUTTON))
        gs.click(main, *gs.centre(gs.PREPARE_BUTTON))

        first = first_progress(setup, main)
        if first == "over":
            raise gs.Failure("the map work ended without a progress line in the log pane")
        print("ok: progress shown:", first)
        print("ok: progress changed to:", later_progress(main, first))
        presses_are_held_off(main, proc.pid)

        gs.focus(main)
        gs.xdotool("key", "Escape")
        gs.expect("exit status after closing the window mid-work",
                  proc.wait(timeout=WORK_TIMEOUT), 0)
        gs.expect("map folder after the stopped work", sorted(os.listdir(setup.maps)),
                  ["sample.map"])
        return 0
    finally:
        setup.let_runs_end(True)
        gs.stop(proc)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    program, stub = (os.path.abspath(a) for a in sys.argv[1:])
    root = tempfile.mkdtemp(prefix="quorbit-e2e-progress-")
    try:
        status = session(Setup(os.path.realpath(root), program, stub))
    except (gs.Failure, subprocess.SubprocessError) as problem:
        print("FAILED:", problem)
        status = 1
    finally:
        shutil.rmtree(root, ignore_errors=True)
    sys.exit(status)


if __name__ == "__main__":
    main()
