#!/usr/bin/env python3
"""Drives the built quorbit program from outside through the map window, as
a person would, with xdotool and xclip (see gui_session.py, whose helpers
this uses).

A CCP4 map of 32 MB is chosen, and the program runs with
QUORBIT_TEST_MAP_READING_GATE naming a file that does not exist yet, so that
the map window's reading waits at its first report until the test makes it:
what the test does meanwhile happens while the map is surely being read.

First session: the map window opens beside the main window where the screen
allows, not over its identifier field or its map button; while the map is
read, the identifier typed into the main window arrives in full (the time
from the keys to the copied text is printed, not judged); once the gate is
open the sections are drawn. A border of 500 pasted through the clipboard
into the map window's border field is refused: the log pane ends with a
PROBLEM line, and Prepare Files then stops with that sentence and writes no
map.

Second session: closing the map window while its map is being read stops
the reading: Quit then ends the program with status 0 while the gate is
still shut.

Usage: map_window_session.py QUORBIT STUB_ZARNBATCH
"""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_session as gs  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from big_ccp4_map import write_big_ccp4_map  # noqa: E402

MAP_BUTTON = (530, 130)
MAP_KIND_CHOICE = (295, 22)
BORDER_SENTENCE = "The border of 500.0 Angstrom is outside the range 0 to 100 Angstrom."


class Setup(gs.Setup):
    def __init__(self, root, program, stub):
        big = os.path.join(root, "big.map")
        write_big_ccp4_map(big)
        super().__init__(root, program, stub, big)
        os.remove(big)
        self.gate = os.path.join(root, "gate")

    def start(self):
        os.environ["QUORBIT_TEST_MAP_READING_GATE"] = self.gate
        try:
            return super().start()
        finally:
            del os.environ["QUORBIT_TEST_MAP_READING_GATE"]


def geometry(window):
    """x, y, w, h of the window on the screen."""
    out = gs.xdotool("getwindowgeometry", "--shell", window)
    values = dict(line.split("=") for line in out.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def inside(point, rect):
    x, y = point
    return rect[0] <= x < rect[0] + rect[2] and rect[1] <= y < rect[1] + rect[3]


def section_drawn(form):
    x, y, w, h = gs.AB_SECTION
    rows = gs.x_display.image_rows(form, x + 50, y + 30, w - 70, h - 40)
    return len(set(row[i:i + 3] for row in rows for i in range(0, len(row), 3))) > 3


def open_map_window(setup, proc):
    main = gs.find_window(gs.MAIN_TITLE, proc.pid)
    gs.focus(main)
    setup.choose_map(main, proc.pid)
    gs.click(main, *MAP_BUTTON)
    return main, gs.find_window(gs.MAP_TITLE, proc.pid)


def first_session(setup):
    setup.let_runs_end(True)
    proc = setup.start()
    try:
        main, form = open_map_window(setup, proc)
        placed, under = geometry(form), geometry(main)
        for name, (x, y) in (("identifier field", gs.ID_INPUT), ("map button", MAP_BUTTON)):
            gs.expect("the main window's %s in sight beside the map window" % name,
                      inside((under[0] + x, under[1] + y), placed), False)

        gs.focus(main)
        gs.click(main, *gs.ID_INPUT)
        sent = time.monotonic()
        gs.xdotool("type", "run7")
        gs.expect("the identifier typed while the map is read", gs.copy_focused_field(), "run7")
        print("ok: four keys and a copy answered in %.0f ms during the reading"
              % (1000 * (time.monotonic() - sent)))
        gs.expect("no sections before the reading is done", section_drawn(form), False)
        open(setup.gate, "w").close()
        gs.wait_for("the sections once the map is read", lambda: section_drawn(form), 120)

        # A box around a centre, with a border pasted from the clipboard.
        gs.focus(form)
        gs.click(form, *MAP_KIND_CHOICE)
        gs.xdotool("key", "--delay", "100", "Down", "Down", "Down", "Return")
        for (x, y) in gs.MAP_CENTRE_INPUTS:
            gs.click(form, x, y)
            gs.xdotool("type", "50")
        gs.set_clipboard("500")
        gs.click(form, *gs.MAP_BORDER_INPUT)
        gs.xdotool("key", "ctrl+a", "ctrl+v")
        gs.focus(main)
        gs.expect("the log pane's last line", gs.log_pane_text(main).rstrip("\n").split("\n")[-1],
                  "PROBLEM: " + BORDER_SENTENCE)

        gs.click(main, *gs.SEQUENCE_INPUT)
        gs.xdotool("type", "MKVLAT")
        gs.wait_for("Prepare Files to become active", lambda: gs.active(main, gs.PREPARE_BUTTON))
        gs.click(main, *gs.centre(gs.PREPARE_BUTTON))
        gs.wait_for("Prepare Files to refuse the border",
                    lambda: BORDER_SENTENCE in gs.log_pane_text(main))
        gs.expect("the map folder after the refusal", sorted(os.listdir(setup.maps)),
                  ["sample.map"])
        gs.click(main, *gs.QUIT_BUTTON)
        gs.expect("exit status after Quit", proc.wait(timeout=gs.TIMEOUT), 0)
    finally:
        gs.stop(proc)


def second_session(setup):
    os.remove(setup.gate)
    proc = setup.start()
    try:
        main, form = open_map_window(setup, proc)
        gs.click(form, *gs.MAP_CLOSE)
        gs.wait_for("the map window to close", lambda: gs.window_gone(form))
        gs.focus(main)
        gs.click(main, *gs.QUIT_BUTTON)
        gs.expect("exit status after Quit, the gate still shut", proc.wait(timeout=gs.TIMEOUT), 0)
    finally:
        gs.stop(proc)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    program, stub = (os.path.abspath(a) for a in sys.argv[1:])
    root = tempfile.mkdtemp(prefix="quorbit-map-window-")
    try:
        setup = Setup(os.path.realpath(root), program, stub)
        first_session(setup)
        second_session(setup)
    except (gs.Failure, gs.subprocess.SubprocessError) as problem:
        print("FAILED:", problem)
        sys.exit(1)
    finally:
        open(os.path.join(root, "go"), "w").close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
