#!/usr/bin/env python3
"""Drives the built quorbit program from outside, as a person would: the
keyboard and the mouse through xdotool, the clipboard through xclip, on the
display that the test run provides (no window manager needed).

The program is copied into a folder of its own with the stand-in batch
program beside it as "zarnbatch", where Quorbit looks for it. The stand-in
ends only once the file "go" exists, so the test decides when a run ends.

First session: start the program in a folder with a CCP4 map, Tab to the
identifier and type it, paste a sequence with the right-button menu, choose
the map by typing its path into the real file chooser, see "Prepare Files"
come alive and press it; while the setup run lasts the window opens Help and
both run buttons are held off; then "Main Run" comes alive, the map folder
holds the prepared files, and Main Run starts the complete run. Quit ends
the program with status 0, and the complete run goes on after the test has
killed whatever is left of the program's process group.

Second session: Quit while the setup run lasts hides the window at once,
but the program ends, with status 0, only after the run has ended.

Third session: a sequence of 200,000 residues pasted through the clipboard
with Control V arrives whole, and the sequence file holds every residue.

Fourth session: pastes from another program beyond 1 MB, which FLTK 1.3's
own receiving crashed on: 2,000,000 and exactly 10,000,000 characters arrive
whole; 12,000,000 are refused whole with a PROBLEM line in the log pane, and
the field keeps what it held.

Fifth session: a cancelled map choice keeps the chosen map, and Prepare
Files still prepares it; the cut-off field shows 1.5 once 1.45 is typed and
left with Tab, and zarnsetup.inp gets 1.5; the help window tells the window
manager a minimum size, at which its text can be read, scrolled where it is
too long (the screenshot is kept where QUORBIT_SHOTS names a folder).

Sixth session: the map window, reached by Tab from the log pane and opened
with the space bar, shows sections of the chosen map; the region chosen from
its list with the keyboard, a centre typed into its fields; a click on the
middle of the a-b section puts the centre there, as its fields then show;
the line about the map in the log pane follows the choice; Prepare Files
then writes the map of the box around the clicked centre (screenshots of the
main window and the map window kept where QUORBIT_SHOTS names a folder).

What the program shows is read back the way a user could: text copied out
of its fields with Control A, Control C, and the pixels of the window.

Usage: gui_session.py QUORBIT STUB_ZARNBATCH MAP
"""
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import x_display  # noqa: E402
from x_display import Failure, expect  # noqa: E402,F401

TIMEOUT = 20.0
MAIN_TITLE = " Quorbit"
CHOOSER_TITLE = " Select map (must be CCP4 or X-PLOR/CNS ASCII format)"
# Widget centres in the main window, from its layout.
CHOOSER_BUTTON = (245, 30)
ID_INPUT = (320, 75)
SEQUENCE_INPUT = (370, 185)
LOG_PANE = (300, 290)
PREPARE_BUTTON = (240, 360, 120, 30)
MAINRUN_BUTTON = (430, 360, 120, 30)
QUIT_BUTTON = (110, 375)
HELP_TITLE = " Help on Quorbit"
CUTOFF_INPUT = (415, 120)
MAP_TITLE = " Map for ZARN"
MAP_WINDOW_SIZE = (960, 680)
# Widget centres in the map window, from its layout.
MAP_BORDER_INPUT = (190, 57)
MAP_CENTRE_INPUTS = ((667, 22), (767, 22), (867, 22))
MAP_CLOSE = (905, 654)
# The a-b section's view (x, y, w, h): its image, at most 250 pixels a side,
# is centred across the part right of the axis numbers (46 pixels) and left
# of a 12-pixel margin, under the view's label (26 pixels).
AB_SECTION = (640, 159, 310, 308)
CLOSING_LINE = "Check new files in the map folder before clicking the Main Run button.\n"


def run(*args, **kwargs):
    return x_display.run(TIMEOUT, *args, **kwargs)


def xdotool(*args):
    return run("xdotool", *args)


def wait_for(what, check, timeout=TIMEOUT):
    return x_display.wait_for(what, check, timeout, 0.05)


def posix_regex_literal(text):
    return "".join("\\" + c if c in "\\.[]()*+?{}|^$" else c for c in text)


def find_window(title, pid):
    def search():
        found = subprocess.run(["xdotool", "search", "--all", "--pid", str(pid), "--name",
                                "^" + posix_regex_literal(title) + "$"], capture_output=True, text=True)
        ids = found.stdout.split()
        return ids[-1] if ids else None
    try:
        return wait_for("window '%s'" % title.strip(), search)
    except Failure:
        named = subprocess.run(["xdotool", "search", "--name", posix_regex_literal(title)],
                               capture_output=True, text=True)
        print("windows of that name:", named.stdout.split(), named.stderr.strip())
        raise


def shown_windows(pid):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                           capture_output=True, text=True)
    return len(found.stdout.split())


def window_gone(window):
    return subprocess.run(["xdotool", "getwindowname", window],
                          capture_output=True).returncode != 0


def clipboard():
    return run("xclip", "-o", "-selection", "clipboard")


def set_clipboard(text):
    # xclip stays behind to serve the clipboard until another program owns it;
    # it must not hold the test's output open meanwhile.
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text, text=True,
                   check=True, timeout=TIMEOUT, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def copy_focused_field():
    """The whole text of the focused field, copied out with Control A, C."""
    set_clipboard("<nothing copied>")
    xdotool("key", "ctrl+a", "ctrl+c")
    return wait_for("the copied text", lambda: (lambda t: t if t != "<nothing copied>" else None)(clipboard()))


def focus(window):
    xdotool("windowfocus", "--sync", window)


def click(window, x, y, button=1):
    xdotool("mousemove", "--window", window, str(x), str(y), "click", str(button))


def dark_pixels(window, rect):
    """How many near-black pixels the window shows inside rect (x, y, w, h).
    An active button draws its label black, an inactive one grey."""
    return sum(x_display.is_dark(row, i) for row in x_display.image_rows(window, *rect)
               for i in range(0, len(row), 3))


def centre(rect):
    x, y, w, h = rect
    return x + w // 2, y + h // 2


def active(window, button):
    """A button is drawn active when its label is black, not grey."""
    return dark_pixels(window, button) > 20


def read(path):
    with open(path) as f:
        return f.read()


def file_has(path, text):
    return os.path.exists(path) and text in read(path)


class Setup:
    """A program folder with quorbit and the stand-in batch program, and a
    working folder with a map folder in it."""

    def __init__(self, root, program, stub, map_file):
        self.program_folder = os.path.join(root, "program")
        os.makedirs(self.program_folder)
        self.program = shutil.copy(program, os.path.join(self.program_folder, "quorbit"))
        shutil.copy(stub, os.path.join(self.program_folder, "zarnbatch"))
        self.workdir = os.path.join(root, "work")
        self.maps = os.path.join(self.workdir, "maps")
        os.makedirs(self.maps)
        self.map_path = shutil.copy(map_file, os.path.join(self.maps, "sample.map"))
        self.go = os.path.join(root, "go")
        self.record = os.path.join(self.maps, "zarnbatch-record.txt")

    def start(self):
        env = dict(os.environ, HOME=self.workdir, QUORBIT_STUB_WAIT_FOR=self.go)
        env.pop("QUORBIT_STUB_SLEEP_MS", None)
        env.pop("QUORBIT_STUB_EXIT", None)
        # A session of its own, so the test can kill all that is left of it.
        return subprocess.Popen([self.program], cwd=self.workdir, env=env,
                                start_new_session=True)

    def let_runs_end(self, yes):
        if yes:
            open(self.go, "w").close()
        elif os.path.exists(self.go):
            os.remove(self.go)

    def choose_map(self, main, pid):
        """The real chooser opens in the working folder with that folder's
        path selected in its file name field; type the map's path from there,
        at a typist's pace (the chooser completes names as they come)."""
        click(main, *CHOOSER_BUTTON)
        chooser = find_window(CHOOSER_TITLE, pid)
        focus(chooser)
        xdotool("type", "--delay", "60", os.path.relpath(self.map_path, self.workdir))
        xdotool("key", "Return")
        wait_for("the chooser to close", lambda: window_gone(chooser))
        focus(main)


def fill_in_by_keyboard_and_menu(setup, main, pid):
    # Focus starts on the map button; Tab, Tab reaches the identifier.
    xdotool("key", "Tab", "Tab")
    xdotool("type", "run1")
    expect("identifier typed after two Tabs", copy_focused_field(), "run1")

    # Tab over the spinner to the sequence, paste with the right button.
    xdotool("key", "Tab", "Tab")
    set_clipboard("mkvla tgg")
    before = shown_windows(pid)
    click(main, *SEQUENCE_INPUT, button=3)
    wait_for("the Paste menu", lambda: shown_windows(pid) > before)
    xdotool("mousemove_relative", "15", "8", "click", "1")
    expect("sequence pasted from the menu", copy_focused_field(), "mkvla tgg")

    setup.choose_map(main, pid)
    # The log pane shows the chosen path: Tab from the sequence field.
    click(main, *SEQUENCE_INPUT)
    xdotool("key", "Tab")
    expect("log pane after the choice: the path line first",
           copy_focused_field().split("\n")[0], setup.map_path)


def log_pane_text(main):
    click(main, *LOG_PANE)
    return copy_focused_field()


def prepare_with_a_live_window(setup, main, pid):
    setup.let_runs_end(False)
    click(main, *centre(PREPARE_BUTTON))
    wait_for("the setup run to start",
             lambda: os.path.exists(os.path.join(setup.maps, "zarnsetup.log")))
    expect("run buttons held off during the setup run",
           (active(main, PREPARE_BUTTON), active(main, MAINRUN_BUTTON)), (False, False))
    click(main, 530, 75)  # Help
    help_window = find_window(HELP_TITLE, pid)
    print("ok: Help opens while the setup run lasts")
    focus(help_window)
    xdotool("key", "Escape")
    wait_for("the help window to close", lambda: window_gone(help_window))
    focus(main)
    expect("setup run still waited for", os.path.exists(setup.record), False)

    setup.let_runs_end(True)
    wait_for("Main Run to become active", lambda: active(main, MAINRUN_BUTTON))
    expect("Prepare Files active again", active(main, PREPARE_BUTTON), True)


def check_prepared_files(setup, main):
    names = sorted(os.listdir(setup.maps))
    for name in ["run1.zarnpdbsequence", "run1_xplor.map", "zarnsetup.inp", "zarnsetup.sh",
                 "zarncomplete.sh", "zarnsetup.log", "zarnbatch-record.txt"]:
        if name not in names:
            raise Failure("%s missing from the map folder: %s" % (name, names))
    print("ok: prepared files in the map folder")
    expect("sequence file", read(os.path.join(setup.maps, "run1.zarnpdbsequence")), "1\nMKVLATGG\n")
    record = read(setup.record)
    expect("setup run's record", record,
           "arguments: run1 setup\nfolder: %s\ninput:\n%s\nend\n"
           % (setup.maps, read(os.path.join(setup.maps, "zarnsetup.inp"))))
    log = log_pane_text(main)
    expect("closing log text", (log.startswith("Selected: " + setup.map_path + "\n"),
                                log.endswith(CLOSING_LINE)), (True, True))
    return log


def main_run_that_outlives_quorbit(setup, main, proc, closing):
    setup.let_runs_end(False)
    click(main, *centre(MAINRUN_BUTTON))
    wait_for("the complete run to start",
             lambda: os.path.exists(os.path.join(setup.maps, "zarncomplete.log")))
    expect("run buttons after Main Run",
           (active(main, PREPARE_BUTTON), active(main, MAINRUN_BUTTON)), (False, False))
    running = log_pane_text(main)
    expect("running text extends the closing text",
           (running.startswith(closing), len(running) > len(closing)), (True, True))

    click(main, *QUIT_BUTTON)
    expect("exit status after Quit", proc.wait(timeout=TIMEOUT), 0)
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    setup.let_runs_end(True)
    wait_for("the complete run to end after Quorbit is gone",
             lambda: file_has(setup.record, "arguments: run1.zarn complete\n"))
    print("ok: the complete run outlived Quorbit")


def first_session(setup):
    proc = setup.start()
    try:
        main = find_window(MAIN_TITLE, proc.pid)
        focus(main)
        expect("Prepare Files inactive at start", active(main, PREPARE_BUTTON), False)
        fill_in_by_keyboard_and_menu(setup, main, proc.pid)
        expect("Prepare Files active", wait_for("Prepare Files to become active",
                                                lambda: active(main, PREPARE_BUTTON)), True)
        prepare_with_a_live_window(setup, main, proc.pid)
        closing = check_prepared_files(setup, main)
        main_run_that_outlives_quorbit(setup, main, proc, closing)
    finally:
        stop(proc)


def fill_in(setup, proc, run_id):
    """The main window with `run_id` typed, a short sequence and the map
    chosen, as a person fills it in."""
    main = find_window(MAIN_TITLE, proc.pid)
    focus(main)
    click(main, *ID_INPUT)
    xdotool("type", run_id)
    click(main, *SEQUENCE_INPUT)
    xdotool("type", "MKV")
    setup.choose_map(main, proc.pid)
    return main


def second_session(setup):
    """Quit while the setup run lasts."""
    os.remove(setup.record)
    setup.let_runs_end(False)
    proc = setup.start()
    try:
        main = fill_in(setup, proc, "run2")
        click(main, *centre(PREPARE_BUTTON))
        wait_for("the setup run to start", lambda: file_has(
            os.path.join(setup.maps, "zarnsetup.log"), "run2 setup"))
        click(main, *QUIT_BUTTON)
        wait_for("the window to hide", lambda: window_gone(main))
        expect("program still running with the setup run", proc.poll(), None)
        setup.let_runs_end(True)
        expect("exit status after Quit during the setup run", proc.wait(timeout=TIMEOUT), 0)
        expect("the setup run ended first", file_has(setup.record, "arguments: run2 setup\n"),
               True)
    finally:
        stop(proc)


def third_session(setup):
    """A paste far beyond FLTK's default limit of 32,767 characters."""
    setup.let_runs_end(True)
    residues = "ACDEFGHIKLMNPQRSTVWY" * 10000
    proc = setup.start()
    try:
        main = find_window(MAIN_TITLE, proc.pid)
        focus(main)
        click(main, *ID_INPUT)
        xdotool("type", "run3")
        set_clipboard(residues)
        click(main, *SEQUENCE_INPUT)
        xdotool("key", "ctrl+v")
        # Copying it out also hands the clipboard back from xclip to Quorbit.
        expect("the whole paste in the sequence field", copy_focused_field() == residues, True)
        setup.choose_map(main, proc.pid)
        wait_for("Prepare Files to become active", lambda: active(main, PREPARE_BUTTON))
        click(main, *centre(PREPARE_BUTTON))
        wait_for("Main Run to become active", lambda: active(main, MAINRUN_BUTTON))
        written = read(os.path.join(setup.maps, "run3.zarnpdbsequence"))
        expect("residues in the sequence file after a 200,000-residue paste",
               "".join(c for c in written if c.isalpha()), residues)
        click(main, *QUIT_BUTTON)
        expect("exit status after Quit", proc.wait(timeout=TIMEOUT), 0)
    finally:
        stop(proc)


def fourth_session(setup):
    """Pastes from another program far beyond 1 MB."""
    proc = setup.start()
    try:
        main = find_window(MAIN_TITLE, proc.pid)
        focus(main)
        two_million = "ACDEFGHIKLMNPQRSTVWY" * 100000
        set_clipboard(two_million)
        click(main, *SEQUENCE_INPUT)
        xdotool("key", "ctrl+v")
        expect("2,000,000 pasted characters arrive whole",
               copy_focused_field() == two_million, True)

        set_clipboard("MKVLA" * 2400000)
        click(main, *SEQUENCE_INPUT)
        xdotool("key", "ctrl+a", "ctrl+v")
        expect("the log after 12,000,000 characters",
               wait_for("the refusal", lambda: (lambda t: t if "PROBLEM" in t else None)(
                   log_pane_text(main))),
               "\nPROBLEM: The pasted text of 12000000 characters does not fit in the "
               "sequence field (room for 10000000 more), so nothing was pasted.\n")
        expect("the program still runs", proc.poll(), None)
        click(main, *SEQUENCE_INPUT)
        expect("the field keeps its text", copy_focused_field() == two_million, True)

        whole_room = "MKVLA" * 2000000
        set_clipboard(whole_room)
        click(main, *SEQUENCE_INPUT)
        xdotool("key", "ctrl+a", "ctrl+v")
        expect("10,000,000 pasted characters arrive whole",
               copy_focused_field() == whole_room, True)
        click(main, *QUIT_BUTTON)
        expect("exit status after Quit", proc.wait(timeout=TIMEOUT), 0)
    finally:
        stop(proc)


def minimum_size(window):
    """The minimum size in the window's WM_NORMAL_HINTS, or None."""
    hints = run("xprop", "-id", window, "WM_NORMAL_HINTS")
    for line in hints.splitlines():
        if "minimum size:" in line:
            words = line.split()
            return int(words[-3]), int(words[-1])
    return None


def keep_screenshot(window, name, width, height):
    shots = os.environ.get("QUORBIT_SHOTS")
    if not shots:
        return
    os.makedirs(shots, exist_ok=True)
    rows = x_display.image_rows(window, 0, 0, width, height)
    raw = b"".join(b"\x00" + row for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    with open(os.path.join(shots, name), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n"
                + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def fifth_session(setup):
    """Cancelled choice, the cut-off field and the help window's least size."""
    setup.let_runs_end(True)
    proc = setup.start()
    try:
        main = fill_in(setup, proc, "run5")
        wait_for("Prepare Files to become active", lambda: active(main, PREPARE_BUTTON))

        click(main, *CHOOSER_BUTTON)
        chooser = find_window(CHOOSER_TITLE, proc.pid)
        focus(chooser)
        xdotool("key", "Escape")
        wait_for("the chooser to close", lambda: window_gone(chooser))
        focus(main)
        expect("the log pane after a cancelled choice",
               log_pane_text(main).split("\n")[0], setup.map_path)

        click(main, *CUTOFF_INPUT)
        xdotool("key", "ctrl+a")
        xdotool("type", "1.45")
        xdotool("key", "Tab")
        click(main, *CUTOFF_INPUT)
        expect("the cut-off shown once the field was left", copy_focused_field(), "1.5")

        expect("Prepare Files still active", active(main, PREPARE_BUTTON), True)
        click(main, *centre(PREPARE_BUTTON))
        wait_for("Main Run to become active", lambda: active(main, MAINRUN_BUTTON))
        expect("zarnsetup.inp after the cancelled choice",
               read(os.path.join(setup.maps, "zarnsetup.inp")), "run5_normalised.map\nno\n1.5")

        click(main, 530, 75)  # Help
        help_window = find_window(HELP_TITLE, proc.pid)
        least = minimum_size(help_window)
        expect("the help window has a minimum size", least is not None, True)
        expect("it opens no smaller", least[0] <= 640 and least[1] <= 660, True)
        xdotool("windowsize", "--sync", help_window, str(least[0]), str(least[1]))
        keep_screenshot(help_window, "help-at-its-minimum.png", *least)
        focus(help_window)
        xdotool("key", "Escape")
        wait_for("the help window to close", lambda: window_gone(help_window))
        focus(main)
        click(main, *QUIT_BUTTON)
        expect("exit status after Quit", proc.wait(timeout=TIMEOUT), 0)
    finally:
        stop(proc)


def grid_line(path):
    """The X-PLOR map's grid line: the first line of nine integers."""
    with open(path) as f:
        for line in f:
            words = line.split()
            if len(words) == 9 and all(w.lstrip("-").isdigit() for w in words):
                return words
    return None


def section_middle(cell_across, cell_up):
    """Where the middle of the a-b section's image lies in the map window,
    for a picture of the whole cell: the longer edge gets 250 pixels."""
    x, y, w, h = AB_SECTION
    scale = 250.0 / max(cell_across, cell_up)
    width, height = round(cell_across * scale), round(cell_up * scale)
    return x + 46 + (w - 46 - 12 - width) // 2 + width // 2, y + 26 + height // 2, scale


def sixth_session(setup):
    """The map window from the keyboard and the mouse, and Prepare Files
    with its box."""
    setup.let_runs_end(True)
    proc = setup.start()
    try:
        main = fill_in(setup, proc, "run6")
        wait_for("Prepare Files to become active", lambda: active(main, PREPARE_BUTTON))
        as_stored = log_pane_text(main)

        # From the log pane, Tab passes Prepare Files (Main Run is inactive)
        # and Quit to the Map... button, last in the Tab order.
        xdotool("key", "Tab", "Tab", "Tab", "space")
        form = find_window(MAP_TITLE, proc.pid)
        focus(form)
        # The list of regions has the focus: open it, go down to the centre.
        xdotool("key", "space")
        xdotool("key", "--delay", "100", "Down", "Down", "Down", "Return")
        for (x, y), value in zip(MAP_CENTRE_INPUTS, ("5", "5", "5")):
            click(form, x, y)
            xdotool("type", value)
        click(form, *MAP_BORDER_INPUT)
        xdotool("key", "ctrl+a")
        xdotool("type", "3")
        xdotool("key", "Tab")

        # The example map's cell is 24 x 32 x 20 Angstrom on a 2 Angstrom
        # grid; with the small box the picture holds the cell's grid points
        # and the half step each owns, a from -1 to 23 and b from -1 to 31:
        # the middle of the a-b section is at a = 11, b = 15, give or take
        # a pixel or two.
        x, y, scale = section_middle(24.0, 32.0)
        wait_for("the a-b section to be drawn", lambda: len(set(
            row[i:i + 3] for row in x_display.image_rows(form, x - 80, y - 100, 160, 200)
            for i in range(0, len(row), 3))) > 3)
        click(form, x, y)
        clicked = []
        for field in MAP_CENTRE_INPUTS:
            click(form, *field)
            clicked.append(float(copy_focused_field()))
        expect("the centre after a click on the a-b section's middle",
               [abs(clicked[0] - 11) <= 3 / scale + 0.05, abs(clicked[1] - 15) <= 3 / scale + 0.05,
                clicked[2]],
               [True, True, 5.0])
        keep_screenshot(form, "map-window.png", *MAP_WINDOW_SIZE)
        click(form, *MAP_CLOSE)
        wait_for("the map window to close", lambda: window_gone(form))
        focus(main)
        around = log_pane_text(main)
        expect("the path line stays first", around.split("\n")[0], setup.map_path)
        expect("the line about the map follows the region", around != as_stored, True)
        keep_screenshot(main, "main-window-with-map-button.png", 600, 400)

        click(main, *centre(PREPARE_BUTTON))
        wait_for("Main Run to become active", lambda: active(main, MAINRUN_BUTTON))
        written = os.path.join(setup.maps,
                               read(os.path.join(setup.maps, "zarnsetup.inp")).split("\n")[0])
        expect("a map of the box was written", os.path.exists(written), True)
        # The example map is the whole of a 24 x 32 x 20 Angstrom cell on a
        # 12 x 16 x 10 grid; the box holds the clicked centre give or take 3
        # Angstrom.
        box = grid_line(written)
        expect("the box's grid line", box is not None, True)
        for axis, edge in enumerate((24.0, 32.0, 20.0)):
            step = edge / int(box[3 * axis])
            start, end = int(box[3 * axis + 1]) * step, int(box[3 * axis + 2]) * step
            expect("axis %d of the box holds the centre and border" % axis,
                   start <= clicked[axis] - 3 + step and end >= clicked[axis] + 3 - step
                   and end - start < 6 + 3 * step, True)
        click(main, *QUIT_BUTTON)
        expect("exit status after Quit", proc.wait(timeout=TIMEOUT), 0)
    finally:
        stop(proc)


def stop(proc):
    if proc.poll() is None:
        proc.kill()
        proc.wait()


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    program, stub, map_file = (os.path.abspath(a) for a in sys.argv[1:])
    root = tempfile.mkdtemp(prefix="quorbit-e2e-")
    try:
        setup = Setup(os.path.realpath(root), program, stub, map_file)
        first_session(setup)
        second_session(setup)
        third_session(setup)
        fourth_session(setup)
        fifth_session(setup)
        sixth_session(setup)
    except (Failure, subprocess.SubprocessError) as problem:
        print("FAILED:", problem)
        sys.exit(1)
    finally:
        open(os.path.join(root, "go"), "w").close()  # no stand-in waits for ever
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
