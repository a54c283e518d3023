#!/usr/bin/env python3
"""Large pastes and drops into every text field of the built program, from
another program, driven from outside as a person would: the keys and the
mouse through xdotool; the text handed over by the tests' own text source,
which holds the clipboard or the selection for one paste, or drops the text
with X's drag-and-drop protocol, and ends once the whole text has gone over
(more than about 1 MB goes in chunks, which FLTK 1.3's own receiving crashed
on).

Each field gets 2,000,000 and 12,000,000 characters by Control V, by its
menu where it has one, by the middle button and by a drop: the main
window's identifier, sequence and cut-off, the map window's coordinate
file, centre, border and resolution, the runs window's cut-offs, runs at
once, template and options, and the map chooser's file name. A text too
long for the field leaves it as it was (the identifier says so in the log;
the sequence takes 2,000,000 whole). The program serves on
after each: the time from the paste to the field's answer is printed, and
only the answer is checked.

Usage: large_paste_session.py QUORBIT STUB_ZARNBATCH TEXT_SOURCE MAP
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_session as g  # noqa: E402
from gui_session import Failure, expect  # noqa: E402

LIMIT = 60.0
SIZES = (2_000_000, 12_000_000)
# Widget centres, from the windows' layouts.
MAP_BUTTON = (530, 130)
RUNS_BUTTON = (430, 75)
RUNS_TITLE = "Quorbit runs"
MAP_MODEL_INPUT = (295, 92)
MAP_BORDER_INPUT = g.MAP_BORDER_INPUT
MAP_CENTRE_X = g.MAP_CENTRE_INPUTS[0]
MAP_RESOLUTION_INPUT = (867, 92)
RUNS_CUTOFFS = (310, 52)
RUNS_AT_ONCE = (185, 192)
RUNS_WHERE = (240, 157)
RUNS_TEMPLATE = (515, 157)
RUNS_OPTIONS = (515, 192)
CHOOSER_FILE_NAME = (297, 317)


def window_origin(window):
    """Where the window lies on the screen (no window manager moves it)."""
    for line in g.run("xdotool", "getwindowgeometry", window).splitlines():
        if "Position:" in line:
            x, y = line.split()[1].split(",")
            return int(x), int(y)
    raise Failure("no position for window %s" % window)


class Texts:
    """The texts handed over, one file each, written once."""

    def __init__(self, folder):
        self.folder = folder
        self.paths = {}

    def path(self, length):
        if length not in self.paths:
            path = os.path.join(self.folder, "text-%d" % length)
            with open(path, "w") as f:
                f.write(("ACDEFGHIKLMNPQRSTVWY" * (length // 20 + 1))[:length])
            self.paths[length] = path
        return self.paths[length]


class Session:
    def __init__(self, setup, proc, text_source, texts):
        self.setup, self.proc, self.text_source, self.texts = setup, proc, text_source, texts

    def source(self, *args):
        return subprocess.Popen([self.text_source] + list(args), stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)

    def hand_over(self, window, xy, way, length):
        """The text of `length` characters handed to the field at xy of
        `window` by `way`; the seconds until the text source was done."""
        path = self.texts.path(length)
        if way == "drop":
            x, y = window_origin(window)
            started = time.monotonic()
            source = self.source("drop", path, str(x + xy[0]), str(y + xy[1]))
        else:
            selection = "primary" if way == "middle button" else "clipboard"
            source = self.source("offer", path, selection)
            expect_line = source.stdout.readline().strip()
            if expect_line != "holding":
                raise Failure("the text source does not hold the text: %r" % expect_line)
            started = time.monotonic()
            if way == "Control V":
                g.xdotool("key", "ctrl+v")
            elif way == "middle button":
                g.click(window, *xy, button=2)
            elif way == "menu":
                before = g.shown_windows(self.proc.pid)
                g.click(window, *xy, button=3)
                g.wait_for("the Paste menu", lambda: g.shown_windows(self.proc.pid) > before)
                g.xdotool("mousemove_relative", "15", "8", "click", "1")
        try:
            status = source.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            source.kill()
            raise Failure("the text source was not done within %d s" % LIMIT)
        if status != 0:
            raise Failure("the text source ended with status %d" % status)
        return time.monotonic() - started

    def check_field(self, name, window, xy, ways, kept=None, arrives=()):
        """Every way and size into one field: it keeps `kept` (what it held
        before, when None), or takes the text whole for the sizes in
        `arrives`. The program must still run and answer."""
        for way in ways:
            for length in SIZES:
                g.focus(window)
                g.click(window, *xy)
                before = g.copy_focused_field() if kept is None else kept
                if kept is not None:
                    g.xdotool("key", "ctrl+a", "BackSpace")
                    g.xdotool("type", kept)
                # The caret at the end, nothing selected.
                g.click(window, *xy)
                g.xdotool("key", "End")
                seconds = self.hand_over(window, xy, way, length)
                answered = time.monotonic()
                g.click(window, *xy)
                now = g.copy_focused_field()
                waited = seconds + time.monotonic() - answered
                wanted = before + ("ACDEFGHIKLMNPQRSTVWY" * (length // 20 + 1))[:length] \
                    if length in arrives else before
                expect("%s, %s, %d characters: %s (answered after %.1f s)"
                       % (name, way, length, "whole" if length in arrives else "refused whole",
                          waited), now == wanted, True)
                expect("the program still runs", self.proc.poll(), None)


def main_window_fields(session, main):
    session.check_field("identifier", main, g.ID_INPUT,
                        ("Control V", "menu", "middle button", "drop"), kept="run1")
    log = g.log_pane_text(main)
    expect("the log says the identifier's paste was refused",
           "does not fit in the identifier field" in log, True)
    # Control V into the sequence is walked by gui_session.py.
    session.check_field("sequence", main, g.SEQUENCE_INPUT, ("menu", "middle button", "drop"),
                        kept="MKV", arrives=(2_000_000,))
    session.check_field("cut-off", main, g.CUTOFF_INPUT, ("Control V", "middle button", "drop"),
                        kept="1.4")


def map_window_fields(session, main):
    g.focus(main)
    g.click(main, *MAP_BUTTON)
    form = g.find_window(g.MAP_TITLE, session.proc.pid)
    g.focus(form)
    # The list of regions has the focus: a box around a model, two down.
    g.xdotool("key", "space")
    g.xdotool("key", "--delay", "100", "Down", "Down", "Return")
    ways = ("Control V", "middle button", "drop")
    session.check_field("coordinate file", form, MAP_MODEL_INPUT, ways, kept="model.pdb")
    session.check_field("border", form, MAP_BORDER_INPUT, ways, kept="12")
    session.check_field("resolution", form, MAP_RESOLUTION_INPUT, ways, kept="2.5")
    # A box around a centre, one further down.
    g.click(form, 295, 22)
    g.xdotool("key", "--delay", "100", "Down", "Return")
    session.check_field("centre x", form, MAP_CENTRE_X, ways, kept="5")
    g.click(form, *g.MAP_CLOSE)
    g.wait_for("the map window to close", lambda: g.window_gone(form))


def runs_window_fields(session, main):
    g.focus(main)
    g.click(main, *RUNS_BUTTON)
    runs = g.find_window(RUNS_TITLE, session.proc.pid)
    g.focus(runs)
    ways = ("Control V", "middle button", "drop")
    session.check_field("cut-offs", runs, RUNS_CUTOFFS, ways, kept="1.2,1.4")
    session.check_field("runs at once", runs, RUNS_AT_ONCE, ways, kept="2")
    # Runs go to a site template, two down: the template and the options.
    g.click(runs, *RUNS_WHERE)
    g.xdotool("key", "--delay", "100", "Down", "Down", "Return")
    session.check_field("template", runs, RUNS_TEMPLATE, ways, kept="site.template")
    session.check_field("options", runs, RUNS_OPTIONS, ways, kept="partition=long")
    g.focus(runs)
    g.xdotool("key", "Escape")
    g.wait_for("the runs window to close", lambda: g.window_gone(runs))


def chooser_file_name(session, main):
    g.focus(main)
    g.click(main, *g.CHOOSER_BUTTON)
    chooser = g.find_window(g.CHOOSER_TITLE, session.proc.pid)
    session.check_field("file name", chooser, CHOOSER_FILE_NAME,
                        ("Control V", "middle button", "drop"))
    g.focus(chooser)
    g.xdotool("key", "Escape")
    g.wait_for("the chooser to close", lambda: g.window_gone(chooser))


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    program, stub, text_source, map_file = (os.path.abspath(a) for a in sys.argv[1:])
    root = tempfile.mkdtemp(prefix="quorbit-paste-")
    try:
        setup = g.Setup(os.path.realpath(root), program, stub, map_file)
        setup.let_runs_end(True)
        proc = setup.start()
        try:
            main_window = g.fill_in(setup, proc, "run1")
            session = Session(setup, proc, text_source, Texts(root))
            main_window_fields(session, main_window)
            map_window_fields(session, main_window)
            runs_window_fields(session, main_window)
            chooser_file_name(session, main_window)
            g.focus(main_window)
            g.click(main_window, *g.QUIT_BUTTON)
            expect("exit status after Quit", proc.wait(timeout=g.TIMEOUT), 0)
        finally:
            g.stop(proc)
    except (Failure, subprocess.SubprocessError) as problem:
        print("FAILED:", problem)
        sys.exit(1)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
