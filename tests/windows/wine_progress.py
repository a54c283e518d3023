"""The walk through long map work under Wine: quorbit.exe converts a CCP4 map
of 32 MB, with QUORBIT_TEST_PROGRESS_PAUSE_MS set so that each progress
report also serves the window for a moment and the work lasts long enough
to watch however fast the machine is. While it runs:

- the log pane is drawn anew with no input from outside (its pixels
  change), and copied out it shows a progress line, later a different one;
- Prepare Files, Main Run and the map chooser are drawn inactive, and
  presses on Prepare Files and on the chooser start nothing: no chooser
  opens, and the map work goes on;
- Escape closes the main window mid-work: the program ends with status 0,
  and the map folder holds only the map and the sequence file, no partial
  converted map and no scratch file (which Windows would keep if a handle
  to it were still open).
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from big_ccp4_map import write_big_ccp4_map  # noqa: E402
from wine_desktop import Failure, expect, find_windows, wait_for, windows_path, xdotool
from wine_window import (CHOOSER_BUTTON, CHOOSER_TITLE, MAINRUN_BUTTON, PREPARE_BUTTON, RUN_ID,
                         changing_pane_text, fill_in, pane_pixels, start_main_window)

WORK_LIMIT = 180.0  # seconds for anything the map work has to show
PAUSE_MS = 200      # each progress report serves the window this much longer
PROGRESS = re.compile(r"^(Converting|Measuring|Rescaling) .*: \d+%$", re.M)


def progress_line(text):
    lines = [line for line in text.splitlines() if PROGRESS.match(line)]
    return lines[-1] if lines else None


def map_work_over(folder):
    """The run files are written once the map steps have ended."""
    return os.path.exists(os.path.join(folder, "zarnsetup.inp"))


def progress_shown(main, folder, other_than=None):
    def seen():
        line = progress_line(changing_pane_text(main, WORK_LIMIT))
        if line and line != other_than:
            return line
        if map_work_over(folder):
            raise Failure("the map work ended before the log pane showed %s progress line"
                          % ("a" if other_than is None else "another"))
        return None
    return wait_for("a progress line in the log pane" if other_than is None else
                    "the progress line to change", seen, WORK_LIMIT)


def pane_redrawn_by_itself(main):
    """The pane's pixels change while nothing is clicked or typed."""
    before = pane_pixels(main)
    wait_for("the log pane to be drawn anew during the map work",
             lambda: pane_pixels(main) != before, WORK_LIMIT)
    print("ok: the log pane is drawn anew during the map work, with no input")


def presses_held_off(main, folder):
    expect("run buttons and chooser drawn inactive during the map work",
           (main.active(PREPARE_BUTTON), main.active(MAINRUN_BUTTON),
            main.active(CHOOSER_BUTTON)), (False, False, False))
    main.click(PREPARE_BUTTON)
    main.click(CHOOSER_BUTTON)
    # Events are served in order: once the pane has answered a copy made
    # after the presses, the presses have been handled.
    text = changing_pane_text(main, WORK_LIMIT)
    expect("no chooser opened during the map work", find_windows("^" + CHOOSER_TITLE), [])
    expect("the map work goes on after the presses (%s)" % text.splitlines()[-1:],
           progress_line(text) is not None and not map_work_over(folder), True)


def progress_walk(wine, program, folder, shots):
    print("--- walk: progress")
    os.makedirs(folder, exist_ok=True)
    big = os.path.join(folder, "big.map")
    write_big_ccp4_map(big)
    gate = os.path.join(os.path.dirname(folder), "progress-go")
    proc, main = start_main_window(wine, program, folder,
                                   QUORBIT_TEST_PROGRESS_PAUSE_MS=str(PAUSE_MS),
                                   QUORBIT_STUB_WAIT_FOR=windows_path(gate))
    try:
        fill_in(main, big)
        main.click(PREPARE_BUTTON)
        first = progress_shown(main, folder)
        print("ok: progress shown:", first)
        pane_redrawn_by_itself(main)
        main.screenshot(os.path.join(shots, "progress.png"))
        print("ok: progress changed to:", progress_shown(main, folder, first))
        presses_held_off(main, folder)

        xdotool("key", "Escape")
        expect("exit status after closing the window mid-work", proc.wait(timeout=WORK_LIMIT), 0)
        expect("map folder after the stopped work", sorted(os.listdir(folder)), ["big.map"])
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()

