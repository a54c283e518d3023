#!/usr/bin/env python3
"""Walks through the Windows release of Quorbit under Wine, as a person would:
the programs are unpacked from the release archive, a stand-in zarnbatch.exe
is put beside them, and quorbit.exe is driven from outside on the X display
with real input (xdotool for the mouse and the keyboard, xclip for the
clipboard). No window manager runs, so Wine draws its own frames
(Managed=N), and every click is aimed from a window's own geometry.

Each walk: start quorbit.exe, type an identifier, paste a FASTA sequence
with the right-button menu, choose the map by pasting its path into the
file chooser, press Prepare Files with a slow stand-in (the window answers
and a second press is held off meanwhile), check the files in the map
folder byte for byte and what the stand-in saw (hidden console, map folder,
input, the map opened with plain fopen), press Main Run (detached: Task
Manager opens, the buttons go inactive, the log says so and follows the run
to its end; in one walk Quit comes while the complete run still goes on,
which must end by itself), (in the first walk) cancel the chooser, which
keeps the map and the log, and type 1.45 into the cut-off field, which
shows 1.5 once left, paste 2,000,000 characters (they arrive whole) and
12,000,000 (refused whole with a line), open Help, drag its corner far in
(it stops at its minimum size, where the text scrolls) and close it, (in the first
walk) open the map window, see its sections drawn, and close it, and Quit with
exit status 0. Walks: a plain folder; a folder and a map
name with a blank and "%"; a map name with an accent, which must reach the
stand-in's fopen, and then a name that the Windows code page cannot hold,
which must be refused with a PROBLEM line. Then a walk through long map
work, closed mid-work (wine_progress.py). quorbit-prepare.exe gets the same
two names on its command line, and --help names the Windows scripts and
zarnbatch.exe. quorbit-prepare.exe --picture writes the PNG that Linux's
quorbit-prepare writes (wine_picture.py). The archive holds both licences,
and its texts unpack with mode 0644 on Linux. Its README.txt names every
file Quorbit left in the plain walk's map folder and every file the walks
wrote under the Wine user's profile.

Every wait polls with a generous limit; no verdict rests on a fixed sleep.

Usage: wine_session.py ARCHIVE STUB_ZARNBATCH CCP4_MAP WORK_FOLDER [LINUX_PREPARE]
(LINUX_PREPARE: the Linux build's quorbit-prepare, whose picture is compared)
Needs DISPLAY (a virtual one), wine, xdotool and xclip; makes a fresh Wine
prefix in WORK_FOLDER and ends its server when done. Screenshots of the
window go to WORK_FOLDER.
"""
import os
import shutil
import subprocess
import sys
import zipfile

from wine_desktop import (Failure, LIMIT, Wine, chosen_path, copy_field, expect, find_window,
                          find_windows, geometry, pixel_counts, read_bytes, run, screen_rows,
                          set_clipboard, visible_window_names, wait_for, window_gone,
                          windows_path, write_png, xdotool)
from wine_picture import picture_command
from wine_progress import progress_walk
from wine_window import (CHOOSER_BUTTON, CHOOSER_TITLE, HELP_BUTTON, HELP_TITLE, ID_INPUT,
                         LOG_PANE, LYSOZYME, FASTA, MAINRUN_BUTTON, PREPARE_BUTTON, QUIT_BUTTON,
                         MAP_BUTTON, MAP_TITLE, MAP_WINDOW_SIZE, RUN_ID, SECTION_VIEWS, SEQUENCE_INPUT,
                         Window, choose_map, fill_in, pane_pixels, settled_pane, start_main_window)

CUTOFF_INPUT = (400, 100, 38, 40)  # the spinner's text field
STUB_SLEEP_MS = 1000   # each run of the stand-in lasts this long at least
CLOSING_LINE = "Check new files in the map folder before clicking the Main Run button.\n"
RUNNING_LINE = "zarnbatch.exe running & may take several hours - check Windows Task Manager.\n"
ANSI_CODE_PAGE = "cp1252"     # Wine's in a fresh prefix under an English locale
CONSOLE_CODE_PAGE = "cp437"


# --- what the program writes -----------------------------------------------------

def sequence_file_text():
    lines = [LYSOZYME[i:i + 60] for i in range(0, len(LYSOZYME), 60)]
    return ("1\r\n" + "".join(line + "\r\n" for line in lines)).encode("ascii")


def script_texts(folder, program_folder, run_id):
    """The two run scripts for a map folder and a program folder (Windows
    paths), in the console code page, "%" doubled for cmd."""
    folder = folder.replace("%", "%%")
    batch = '"' + program_folder.replace("%", "%%") + '\\zarnbatch.exe" '
    cd_line = 'cd /d "' + folder + '\\"\r\n'
    setup = cd_line + batch + run_id + " setup < zarnsetup.inp > zarnsetup.log"
    complete = (cd_line + "start taskmgr\r\n" + batch + run_id +
                ".zarn complete > zarncomplete.log")
    return setup.encode(CONSOLE_CODE_PAGE), complete.encode(CONSOLE_CODE_PAGE)


def record_entries(folder):
    path = os.path.join(folder, "zarnbatch-record.txt")
    if not os.path.exists(path):
        return []
    entries = read_bytes(path).split(b"\nend\n")
    return [e for e in entries if e]


def parse_entry(entry):
    head, _, given = entry.partition(b"\ninput:\n")
    fields = dict(line.split(": ", 1) for line in head.decode("utf-8").split("\n"))
    fields["input"] = given
    return fields


def check_stub_view(entry, case, program_folder, arguments, input_bytes):
    seen = parse_entry(entry)
    expect(case.name + ": the batch program's command line",
           seen["command line"].strip(),
           '"%s\\zarnbatch.exe" %s' % (program_folder, arguments))
    expect(case.name + ": the batch program's folder", seen["folder"],
           windows_path(case.folder))
    expect(case.name + ": the batch program's console", seen["console"] in ("hidden", "none"),
           True)
    if input_bytes is not None:
        expect(case.name + ": the batch program's input", seen["input"], input_bytes)
        expect(case.name + ": the map named in the input opens with plain fopen",
               seen["map opens"], "yes")


# --- the walks -------------------------------------------------------------------

class Case:
    """A map folder with one map in it: a CCP4 map, or an X-PLOR map that
    needs no rescaling, which ZARN then reads under its own name."""

    def __init__(self, name, folder, map_name, map_source, xplor=False):
        self.name = name
        self.xplor = xplor
        self.folder = folder
        self.map_name = map_name
        self.map_path = os.path.join(folder, map_name)
        os.makedirs(folder, exist_ok=True)
        shutil.copy(map_source, self.map_path)



def prepare_with_a_live_window(main, case, gate, shots):
    """The stand-in's runs end only once the file `gate` exists."""
    wait_for("Prepare Files to become active", lambda: main.active(PREPARE_BUTTON))
    main.click(PREPARE_BUTTON)
    wait_for("the setup run to start",
             lambda: os.path.exists(os.path.join(case.folder, "zarnsetup.log")))
    # The stand-in does not end before the gate opens, so the run lasts
    # until the buttons show their state, however slowly the window draws.
    wait_for(case.name + ": run buttons held off during the setup run",
             lambda: not main.active(PREPARE_BUTTON) and not main.active(MAINRUN_BUTTON))
    print("ok: %s: run buttons held off during the setup run" % case.name)
    # The map work held the chooser off; the setup run does not.
    wait_for(case.name + ": map chooser drawn active again during the setup run",
             lambda: main.active(CHOOSER_BUTTON))
    print("ok: %s: map chooser drawn active again during the setup run" % case.name)
    typing_is_drawn(main, case)
    # Before any copy: Control A scrolls the pane to its top.
    main.screenshot(os.path.join(shots, case.name + "-setup-run.png"))
    main.click(PREPARE_BUTTON)  # a second press, which must do nothing
    log = copy_field(main, LOG_PANE)
    expect(case.name + ": the window answers during the setup run, showing the opening text",
           log.startswith("Selected: " + chosen_path(case.map_path) + "\n"), True)
    expect(case.name + ": setup run still going", record_entries(case.folder), [])
    shown = [n for n in visible_window_names()
             if any(word in n.lower() for word in ("cmd", "zarn", "console", ".bat"))]
    expect(case.name + ": no console window shown for the setup run", shown, [])
    open(gate, "w").close()
    wait_for("Main Run and Prepare Files to become active",
             lambda: main.active(MAINRUN_BUTTON) and main.active(PREPARE_BUTTON))
    print("ok: %s: Main Run active, Prepare Files active again" % case.name)
    main.screenshot(os.path.join(shots, case.name + "-prepared.png"))
    log = copy_field(main, LOG_PANE)
    expect(case.name + ": closing log text", log.endswith(CLOSING_LINE), True)


def typing_is_drawn(main, case):
    """A letter typed into the identifier during the setup run reaches the
    field and is drawn at once; it is taken back with BackSpace."""
    before = screen_rows(*main.at(ID_INPUT))
    main.click(ID_INPUT)
    xdotool("key", "End", "x")
    wait_for(case.name + ": a letter typed during the setup run drawn",
             lambda: screen_rows(*main.at(ID_INPUT)) != before)
    expect(case.name + ": a letter typed during the setup run", copy_field(main, ID_INPUT),
           RUN_ID + "x")
    main.click(ID_INPUT)
    xdotool("key", "End", "BackSpace")
    expect(case.name + ": the letter taken back", copy_field(main, ID_INPUT), RUN_ID)


def check_prepared_files(case, program_folder):
    folder = case.folder
    map_in_input = case.map_name
    if not case.xplor:
        map_in_input = RUN_ID + "_normalised.map"
        if not os.path.exists(os.path.join(folder, map_in_input)):
            map_in_input = RUN_ID + "_xplor.map"
    inp = read_bytes(os.path.join(folder, "zarnsetup.inp"))
    expect(case.name + ": zarnsetup.inp", inp,
           (map_in_input + "\r\nno\r\n1.4").encode(ANSI_CODE_PAGE))
    setup, complete = script_texts(windows_path(folder), program_folder, RUN_ID)
    expect(case.name + ": zarnsetup.bat", read_bytes(os.path.join(folder, "zarnsetup.bat")), setup)
    expect(case.name + ": zarncomplete.bat",
           read_bytes(os.path.join(folder, "zarncomplete.bat")), complete)
    expect(case.name + ": sequence file",
           read_bytes(os.path.join(folder, RUN_ID + ".zarnpdbsequence")), sequence_file_text())
    entries = record_entries(folder)
    expect(case.name + ": one setup run for two presses", len(entries), 1)
    check_stub_view(entries[0], case, program_folder, RUN_ID + " setup", inp)
    return os.path.join(folder, map_in_input)


def main_run(wine, main, case, program_folder, gate, shots, proc=None):
    """Main Run, and the complete run's lines in the log. Given `proc`,
    Quorbit is quit while the complete run still waits for `gate`: the run
    must go on without it and end by itself."""
    if proc:
        os.remove(gate)
    main.click(MAINRUN_BUTTON)
    wait_for("the complete run to start",
             lambda: os.path.exists(os.path.join(case.folder, "zarncomplete.log")))
    # The script starts Task Manager; it is closed again, as it may cover
    # the window.
    wait_for("Task Manager", lambda: find_windows("^Task Manager$"))
    wine.run(["taskkill", "/f", "/im", "taskmgr.exe"], case.folder)
    wait_for("Task Manager to close", lambda: not find_windows("^Task Manager$"))
    wait_for(case.name + ": both run buttons inactive after Main Run",
             lambda: not main.active(PREPARE_BUTTON) and not main.active(MAINRUN_BUTTON))
    print("ok: %s: both run buttons inactive after Main Run" % case.name)
    log = copy_field(main, LOG_PANE)
    expect(case.name + ": running line after the closing text, then the run's state line",
           CLOSING_LINE + RUNNING_LINE + "Complete run: " in log, True)
    if proc:
        quit_with_status_0(main, proc, case.name + " with the complete run going")
        expect(case.name + ": the complete run still going after Quit",
               len(record_entries(case.folder)), 1)
        open(gate, "w").close()
    entries = wait_for("the complete run to end", lambda: (lambda e: e if len(e) == 2 else None)(
        record_entries(case.folder)))
    check_stub_view(entries[1], case, program_folder, RUN_ID + ".zarn complete", None)
    if proc:
        print("ok: %s: the complete run outlived Quorbit" % case.name)
        return
    # The stand-in writes no PDB file: the end says so, with its status.
    end = "Complete run: ended without its last file after "
    log = wait_for(case.name + ": the complete run's end in the log",
                   lambda: (lambda text: text if end in text else None)(copy_field(main, LOG_PANE)))
    expect(case.name + ": the end line (%r)" % log[log.find(end):],
           log.endswith(" with exit status 0; it wrote no PDB file.\n"), True)
    # The copy selected the text and scrolled the pane to its top: Control
    # End brings its last lines back for the picture.
    selected = pane_pixels(main)
    xdotool("key", "ctrl+End")
    state = {"last": None}

    def scrolled():
        now = pane_pixels(main)
        steady = now != selected and now == state["last"]
        state["last"] = now
        return steady
    wait_for(case.name + ": the log pane back at its end", scrolled)
    main.screenshot(os.path.join(shots, case.name + "-run-ended.png"))
    print("ok: %s: the complete run's end in the log" % case.name)


def smallest_help(help_window, frame, shots):
    """Dragging the help window's corner far up and left stops at its
    minimum size (the one FLTK gives Windows), not at the pointer."""
    corner_x, corner_y = frame["X"] + frame["WIDTH"] - 2, frame["Y"] + frame["HEIGHT"] - 2
    xdotool("mousemove", str(corner_x), str(corner_y), "mousedown", "1")
    for step in range(1, 11):
        xdotool("mousemove", str(corner_x - 45 * step), str(corner_y - 50 * step))
    xdotool("mouseup", "1")
    wait_for("the help window to be made smaller",
             lambda: geometry(help_window)["WIDTH"] < frame["WIDTH"])
    small = geometry(help_window)
    expect("the help window stops at its minimum width",
           480 <= small["WIDTH"] - (frame["WIDTH"] - 640) < frame["WIDTH"], True)
    expect("the help window stops above the pointer's height",
           small["HEIGHT"] > frame["HEIGHT"] - 500, True)
    area = (small["X"], small["Y"], small["WIDTH"], small["HEIGHT"])
    write_png(os.path.join(shots, "help-smallest.png"), screen_rows(*area))


def help_and_back(main, shots):
    main.click(HELP_BUTTON)
    help_window = find_window(HELP_TITLE)
    frame = geometry(help_window)
    area = (frame["X"], frame["Y"], frame["WIDTH"], frame["HEIGHT"])
    wait_for("the help window to be drawn",
             lambda: (lambda dark, light: dark > 100 and light > area[2] * area[3] // 2)(
                 *pixel_counts(*area)))
    write_png(os.path.join(shots, "help.png"), screen_rows(*area))
    smallest_help(help_window, frame, shots)
    # A click inside it, for the keyboard focus.
    frame = geometry(help_window)
    xdotool("mousemove", str(frame["X"] + frame["WIDTH"] // 2), str(frame["Y"] + 60), "click", "1")
    xdotool("key", "Escape")
    wait_for("the help window to close", lambda: window_gone(help_window))
    print("ok: Help opens and closes")


def colours(x, y, w, h):
    """How many colours a rectangle of the screen shows."""
    return len(set(row[i:i + 3] for row in screen_rows(x, y, w, h) for i in range(0, len(row), 3)))


def map_window_and_back(main, shots):
    """The Map... button opens the map window, which draws the sections of
    the chosen map (more than the few colours of an empty view: the grey
    of the density, the cell's edges and the axes); Escape closes it."""
    main.click(MAP_BUTTON)
    form = Window(find_window(MAP_TITLE), *MAP_WINDOW_SIZE)
    for number, view in enumerate(SECTION_VIEWS):
        wait_for("section %d of the map window to be drawn" % number,
                 lambda: colours(*form.at(view)) > 8)
    form.screenshot(os.path.join(shots, "map-window.png"))
    # A click on its empty bottom-left corner, for the keyboard focus.
    form.click((5, MAP_WINDOW_SIZE[1] - 25, 10, 10))
    xdotool("key", "Escape")
    wait_for("the map window to close", lambda: window_gone(form.id))
    print("ok: the map window opens, draws its sections and closes")


def cancel_keeps_the_map_and_cutoff_shows_its_value(main, case):
    """After Main Run, typing makes Prepare Files active again; a cancelled
    chooser then keeps the map and the log, so Prepare Files still has its
    map. The cut-off field, left with Tab, shows the value it will write."""
    main.click(ID_INPUT)
    xdotool("key", "End", "BackSpace")
    xdotool("type", "1")
    wait_for("Prepare Files to become active", lambda: main.active(PREPARE_BUTTON))
    before = copy_field(main, LOG_PANE)
    main.click(CHOOSER_BUTTON)
    chooser = find_window(CHOOSER_TITLE)
    xdotool("key", "Escape")
    wait_for("the chooser to close", lambda: window_gone(chooser))
    expect(case.name + ": the log after a cancelled choice", copy_field(main, LOG_PANE), before)
    expect(case.name + ": Prepare Files after a cancelled choice", main.active(PREPARE_BUTTON),
           True)
    main.click(CUTOFF_INPUT)
    xdotool("key", "ctrl+a")
    xdotool("type", "1.45")
    xdotool("key", "Tab")
    expect(case.name + ": the cut-off once left", copy_field(main, CUTOFF_INPUT), "1.5")


def large_pastes(main, proc, case):
    """2,000,000 characters from another program arrive whole; 12,000,000,
    beyond the field's room of ten million, are refused whole with a line
    in the log. The keys that copy the field out are served after the
    paste, so no wait is needed between them."""
    two_million = "ACDEFGHIKL" * 200000
    set_clipboard(two_million)
    main.click(SEQUENCE_INPUT)
    xdotool("key", "ctrl+a", "ctrl+v")
    expect(case.name + ": 2,000,000 pasted characters arrive whole",
           copy_field(main, SEQUENCE_INPUT) == two_million, True)
    set_clipboard("MKVLA" * 2400000)
    main.click(SEQUENCE_INPUT)
    xdotool("key", "ctrl+a", "ctrl+v")
    expect(case.name + ": the field keeps its text after 12,000,000",
           copy_field(main, SEQUENCE_INPUT) == two_million, True)
    expect(case.name + ": the program still runs", proc.poll(), None)
    expect(case.name + ": the log after 12,000,000 characters",
           copy_field(main, LOG_PANE).endswith(
               "\nPROBLEM: The pasted text of 12000000 characters does not fit in the "
               "sequence field (room for 10000000 more), so nothing was pasted.\n"), True)


def quit_with_status_0(main, proc, what):
    main.click(QUIT_BUTTON)
    expect(what + ": exit status after Quit", proc.wait(timeout=LIMIT), 0)



def walk(wine, program, program_folder, case, shots, refused=None, quit_during_run=False):
    print("--- walk:", case.name)
    gate = os.path.join(os.path.dirname(case.folder), "go")
    if os.path.exists(gate):
        os.remove(gate)
    proc, main = start_main_window(wine, program, case.folder,
                                   QUORBIT_STUB_SLEEP_MS=str(STUB_SLEEP_MS),
                                   QUORBIT_STUB_WAIT_FOR=windows_path(gate))
    try:
        fill_in(main, case.map_path)
        prepare_with_a_live_window(main, case, gate, shots)
        prepared_map = check_prepared_files(case, program_folder)
        if quit_during_run:
            main_run(wine, main, case, program_folder, gate, shots, proc)
            return prepared_map
        main_run(wine, main, case, program_folder, gate, shots)
        if case.name == "plain":
            cancel_keeps_the_map_and_cutoff_shows_its_value(main, case)
            large_pastes(main, proc, case)
        help_and_back(main, shots)
        if case.name == "plain":
            map_window_and_back(main, shots)
        if refused:
            refuse_through_the_window(main, refused, shots)
        quit_with_status_0(main, proc, case.name)
        return prepared_map
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def refuse_through_the_window(main, refused, shots):
    """A map name that the ANSI code page cannot hold: refused with a
    sentence before any file is put in place, Prepare Files off until the
    map is chosen again, and Main Run stays off."""
    choose_map(main, refused.map_path)
    wait_for("Prepare Files to become active", lambda: main.active(PREPARE_BUTTON))
    before = pane_pixels(main)
    main.click(PREPARE_BUTTON)
    settled_pane(main, before, "the refusal to be drawn", prepare_active=False)
    main.screenshot(os.path.join(shots, "refused-name.png"))
    log = copy_field(main, LOG_PANE)
    expect("refused name: the sentence names zarnsetup.inp",
           "PROBLEM: Cannot write " + windows_path(refused.folder) + "\\zarnsetup.inp: " in log,
           True)
    expect("refused name: Main Run stays inactive", main.active(MAINRUN_BUTTON), False)
    expect("refused name: no run file or sequence file written, no setup run",
           sorted(n for n in os.listdir(refused.folder)
                  if n.startswith("zarn") or n.endswith(".zarnpdbsequence")), [])


def prepare_command(wine, program_folder, case, sequence_file):
    print("--- quorbit-prepare.exe:", case.name)
    done = wine.run([os.path.join(program_folder, "quorbit-prepare.exe"),
                     "--map", windows_path(case.map_path), "--id", "r2",
                     "--sequence", windows_path(sequence_file)], case.folder,
                    QUORBIT_STUB_SLEEP_MS="0")
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode(
        "utf-8", "replace")


def check_programs(program_folder):
    """What is shipped: a GUI program with icon group 101 and a console
    program, neither needing a mingw DLL."""
    for name, subsystem in (("quorbit.exe", "(Windows GUI)"),
                            ("quorbit-prepare.exe", "(Windows CUI)")):
        dump = run("x86_64-w64-mingw32-objdump", "-p", os.path.join(program_folder, name))
        subsystems = [line.split()[-2:] for line in dump.splitlines()
                      if line.startswith("Subsystem")]
        expect(name + ": subsystem", " ".join(subsystems[0]) if subsystems else None, subsystem)
        dlls = sorted(line.split(":", 1)[1].strip().lower() for line in dump.splitlines()
                      if "DLL Name:" in line)
        mingw = [d for d in dlls if d.startswith(("libstdc++", "libgcc", "libwinpthread"))]
        expect(name + ": no mingw DLLs among its imports (%s)" % ", ".join(dlls), mingw, [])
    expect("quorbit.exe: icon group 101", icon_groups(
        run("x86_64-w64-mingw32-objdump", "-p", os.path.join(program_folder, "quorbit.exe"))),
        [101])


def icon_groups(dump):
    """The names of the icon group resources (type 14) in objdump's listing
    of the resource directory: the entries one level below that type."""
    lines = dump[dump.index("The .rsrc Resource Directory section:"):].splitlines()
    groups, in_groups, type_indent = [], False, None
    for line in lines:
        if "Entry: ID: " not in line:
            continue
        indent = len(line.split("Entry:")[0])
        number = int(line.split("Entry: ID: ")[1].split(",")[0], 16)
        if type_indent is None:
            type_indent = indent
        if indent == type_indent:
            in_groups = number == 14
        elif in_groups and indent == type_indent + 2:
            groups.append(number)
    return groups


def check_archive(zip_file):
    """The licences beside the programs, and texts readable by all once
    unpacked on Linux."""
    top = zip_file.namelist()[0].split("/")[0]
    names = sorted(n.split("/", 1)[1] for n in zip_file.namelist())
    expect("the files in the archive", names,
           ["FLTK-COPYING.txt", "LICENSE.txt", "README.txt", "quorbit-prepare.exe",
            "quorbit.exe"])
    for name in ("FLTK-COPYING.txt", "LICENSE.txt", "README.txt"):
        info = zip_file.getinfo(top + "/" + name)
        expect(name + ": mode when unpacked on Linux",
               (info.create_system, oct(info.external_attr >> 16 & 0o777)), (3, "0o644"))
    licence = zip_file.read(top + "/LICENSE.txt").decode("utf-8")
    expect("LICENSE.txt: BSD 3-Clause of the Quorbit developers",
           licence.startswith("BSD 3-Clause License\r\n\r\nCopyright (c) 2026, "
                              "The Quorbit developers\r\n"), True)


def check_help(wine, program_folder, work):
    """quorbit-prepare.exe --help names what the Windows build writes and
    needs; to a pipe it comes as UTF-8."""
    done = wine.run([os.path.join(program_folder, "quorbit-prepare.exe"), "--help"], work)
    expect("quorbit-prepare.exe --help: exit status", done.returncode, 0)
    text = done.stdout.decode("utf-8")
    for name in ("zarnsetup.inp", "zarnsetup.bat", "zarncomplete.bat", "zarnbatch.exe"):
        expect("quorbit-prepare.exe --help names " + name, name in text, True)
    expect("quorbit-prepare.exe --help names no Linux script",
           ".sh" in text or "zarnbatch," in text, False)


def shipped_readme(archive):
    with zipfile.ZipFile(archive) as zip_file:
        top = zip_file.namelist()[0].split("/")[0]
        return zip_file.read(top + "/README.txt").decode("utf-8").replace("\r\n", "\n")


def profile_files(wine):
    """Every file in the Wine users' profile folders, as its path below the
    user's own folder (Windows separators), with its size and time."""
    users = os.path.join(wine.env["WINEPREFIX"], "drive_c", "users")
    found = {}
    for root, _, names in os.walk(users):
        for name in names:
            path = os.path.join(root, name)
            parts = os.path.relpath(path, users).split(os.sep)[1:]
            if os.path.isfile(path):
                info = os.stat(path)
                found["\\".join(parts)] = (info.st_size, info.st_mtime_ns)
    return found


def check_written_outside(readme, before, after):
    """README.txt names every file that the walks wrote outside the map
    folders (the system's temporary folder aside, which Wine's programs use)."""
    written = sorted(p for p in after if after[p] != before.get(p)
                     and not p.startswith("AppData\\Local\\Temp\\"))
    expect("README.txt names every file written outside the map folders (%s)" % written,
           [p for p in written if p not in readme], [])


def check_map_folder_named(readme, case):
    """README.txt's "What Quorbit writes" names, with <id> for the
    identifier, every file that Quorbit left in the plain walk's folder; the
    chosen map, ZARN's logs and the stand-in's record are not Quorbit's."""
    listing = readme[readme.index("What Quorbit writes"):readme.index("ZARN itself writes")]
    named = {line.split()[0] for line in listing.splitlines() if line.startswith("  ")}
    theirs = {case.map_name, "zarnsetup.log", "zarncomplete.log", "zarnbatch-record.txt"}
    left = sorted(n.replace(RUN_ID, "<id>", 1) for n in os.listdir(case.folder)
                  if n not in theirs)
    expect("README.txt names every file Quorbit left in the map folder (%s)" % left,
           [n for n in left if n not in named], [])


def unpack(archive, work, stub):
    with zipfile.ZipFile(archive) as zip_file:
        check_archive(zip_file)
        zip_file.extractall(os.path.join(work, "program"))
        top = zip_file.namelist()[0].split("/")[0]
    folder = os.path.join(work, "program", top)
    shutil.copy(stub, os.path.join(folder, "zarnbatch.exe"))
    return folder


def main():
    if len(sys.argv) not in (5, 6):
        sys.exit(__doc__)
    archive, stub, ccp4_map, work = (os.path.abspath(a) for a in sys.argv[1:5])
    linux_prepare = os.path.abspath(sys.argv[5]) if len(sys.argv) == 6 and sys.argv[5] else None
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    shots = work
    wine = None
    try:
        folder = unpack(archive, work, stub)
        check_programs(folder)
        program = os.path.join(folder, "quorbit.exe")
        program_folder = windows_path(folder)
        wine = Wine(work)
        readme = shipped_readme(archive)
        profile_before = profile_files(wine)
        check_help(wine, folder, work)
        picture_command(wine, folder, ccp4_map, work, linux_prepare)
        maps = os.path.join(work, "maps")

        plain = Case("plain", os.path.join(maps, "plain"), "sample.map", ccp4_map)
        xplor = walk(wine, program, program_folder, plain, shots)
        check_map_folder_named(readme, plain)
        walk(wine, program, program_folder,
             Case("blank-and-percent", os.path.join(maps, "maps 100% sure"), "my map%1.map",
                  ccp4_map), shots, quit_during_run=True)
        accented = Case("accented", os.path.join(maps, "donn\u00e9es \u00e9t\u00e9"),
                        "carte_\u00e9.map", xplor, xplor=True)
        refused = Case("refused", os.path.join(maps, "refused"),
                       "\u043a\u0430\u0440\u0442\u0430.map", xplor, xplor=True)
        walk(wine, program, program_folder, accented, shots, refused)
        progress_walk(wine, program, os.path.join(maps, "progress"), shots)

        sequence = os.path.join(work, "sequence.txt")
        with open(sequence, "w") as f:
            f.write(FASTA)
        prepare_accented = Case("prepare-accented", os.path.join(maps, "donn\u00e9es 2"),
                                "carte_\u00e9.map", xplor, xplor=True)
        status, out, err = prepare_command(wine, folder, prepare_accented, sequence)
        expect("quorbit-prepare.exe, accented name: exit status (%s)" % err.strip(), status, 0)
        entries = record_entries(prepare_accented.folder)
        expect("quorbit-prepare.exe, accented name: one setup run", len(entries), 1)
        check_stub_view(entries[0], prepare_accented, program_folder, "r2 setup",
                        ("carte_\u00e9.map\r\nno\r\n1.4").encode(ANSI_CODE_PAGE))

        prepare_refused = Case("prepare-refused", os.path.join(maps, "donn\u00e9es 3"),
                               "\u043a\u0430\u0440\u0442\u0430.map", xplor, xplor=True)
        status, out, err = prepare_command(wine, folder, prepare_refused, sequence)
        expect("quorbit-prepare.exe, refused name: exit status", status, 1)
        expect("quorbit-prepare.exe, refused name: the sentence (%s)" % err.strip(),
               "PROBLEM: Cannot write " + windows_path(prepare_refused.folder) +
               "\\zarnsetup.inp: " in out and
               err.startswith("quorbit-prepare: Cannot write "), True)
        expect("quorbit-prepare.exe, refused name: no setup run",
               record_entries(prepare_refused.folder), [])
        check_written_outside(readme, profile_before, profile_files(wine))
    except (Failure, subprocess.SubprocessError, OSError) as problem:
        print("FAILED:", problem)
        sys.exit(1)
    finally:
        if wine:
            wine.stop()
    print("wine_session: all walks passed")


if __name__ == "__main__":
    main()
