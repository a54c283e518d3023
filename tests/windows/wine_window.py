"""Quorbit's main window under Wine, as the walks see it: its titles and
widget rectangles, starting it, filling it in as a person would, choosing a
map through the file chooser and reading the log pane.
"""
import time

from wine_desktop import (Window, chosen_path, clipboard, copy_field, expect, find_window,
                          geometry, screen_rows, set_clipboard, visible_windows, wait_for,
                          window_gone, xdotool)

MAIN_TITLE = " Quorbit"
CHOOSER_TITLE = " Select map"
HELP_TITLE = " Help on Quorbit"
MAP_TITLE = " Map for ZARN"
MAP_WINDOW_SIZE = (960, 680)
# The three section views of the map window, in its client area.
SECTION_VIEWS = ((10, 147, 310, 308), (325, 147, 310, 308), (640, 147, 310, 308))
# Widget rectangles inside the main window's client area, from its layout.
CHOOSER_BUTTON = (30, 15, 430, 30)
HELP_BUTTON = (490, 40, 80, 70)
ID_INPUT = (270, 60, 100, 30)
SEQUENCE_INPUT = (170, 160, 400, 50)
LOG_PANE = (30, 230, 540, 120)
PREPARE_BUTTON = (240, 360, 120, 30)
MAINRUN_BUTTON = (430, 360, 120, 30)
QUIT_BUTTON = (50, 360, 120, 30)
MAP_BUTTON = (490, 115, 80, 30)
# Somewhere to click that takes no input: the label left of the log pane.
LOG_LABEL = (2, 280, 24, 20)
RUN_ID = "run1"
LYSOZYME = ("KVFGRCELAAAMKRHGLDNYRGYSLGNWVCAAKFESNFNTQATNRNTDGSTDYGILQINSRWWCNDGRTP"
            "GSRNLCNIPCSALLSSDITASVNCAKKIVSDGNGMNAWVAWRNRCKGTDVQAWIRGCRL")
FASTA = ">sp|P00698| Lysozyme C, 1-129\n" + LYSOZYME.lower()[:40] + "\n" + LYSOZYME[40:] + "\n"

# The second row of the chooser's file list ("../" is the first), from the
# top-left corner of its frame under Wine.
CHOOSER_SECOND_ROW = (60, 96)


def start_main_window(wine, program, folder, **extra_env):
    proc = wine.start(program, folder, **extra_env)
    main = Window(find_window(MAIN_TITLE + "$"), 600, 400)
    wait_for("the window to be drawn", lambda: main.drawn(QUIT_BUTTON))
    expect("Prepare Files inactive at start", main.active(PREPARE_BUTTON), False)
    return proc, main


def choose_map(main, path):
    """Pastes the map's path into the chooser's name field: typing it would
    fight the chooser's completion. A name outside ASCII is then picked
    from the list with a double click, where the walk puts it as the only
    map of its folder: FLTK 1.3's chooser checks a typed name with the C
    library's narrow access(), which on Windows reads it in the ANSI code
    page and so never finds such a name (a user has to pick it from the
    list too)."""
    main.click(CHOOSER_BUTTON)
    chooser = find_window(CHOOSER_TITLE)
    frame = geometry(chooser)
    set_clipboard(chosen_path(path))
    xdotool("key", "ctrl+a", "ctrl+v")
    if path.isascii():
        time.sleep(0.2)  # the paste is asked for and served before Return
        xdotool("key", "Return")
    else:
        x, y = frame["X"] + CHOOSER_SECOND_ROW[0], frame["Y"] + CHOOSER_SECOND_ROW[1]
        xdotool("mousemove", str(x), str(y), "click", "--repeat", "2", "--delay", "80", "1")
    wait_for("the chooser to close", lambda: window_gone(chooser))


def fill_in(main, map_path):
    main.click(ID_INPUT)
    xdotool("type", RUN_ID)
    expect("identifier typed", copy_field(main, ID_INPUT), RUN_ID)

    set_clipboard(FASTA)
    before = set(visible_windows())
    main.click(SEQUENCE_INPUT, button=3)
    wait_for("the Paste menu", lambda: set(visible_windows()) - before)
    xdotool("mousemove_relative", "15", "8", "click", "1")
    pasted = copy_field(main, SEQUENCE_INPUT)
    expect("sequence pasted from the menu", LYSOZYME[50:90] in pasted, True)

    choose_map(main, map_path)
    # The path line, then the line about the map.
    shown = copy_field(main, LOG_PANE).replace("\r\n", "\n").split("\n")
    expect("log pane after the choice: the path line", shown[0], chosen_path(map_path))
    expect("log pane after the choice: a line about the map", len(shown) == 2 and shown[1] != "",
           True)


def changing_pane_text(main, limit):
    """The log pane's text while the program keeps replacing it. A new text
    between Control A and Control C takes the selection with it, and the
    copy brings nothing: the keys are pressed again until a copy arrives."""
    marker = "<nothing copied>"
    set_clipboard(marker)
    main.click(LOG_PANE)

    def copied():
        xdotool("key", "ctrl+a", "ctrl+c")
        for _ in range(20):
            text = clipboard()
            if text not in (None, marker):
                return text.replace("\r\n", "\n")
            time.sleep(0.05)
        return None
    return wait_for("a copy of the log pane", copied, limit)


def pane_pixels(main):
    return screen_rows(*main.at(LOG_PANE))


def settled_pane(main, before, what, prepare_active=True):
    """Waits until the log pane shows something other than `before` (its
    pixels) with Prepare Files drawn as it is to end (active, unless a
    refusal deactivates it), twice in a row: the click has ended and the
    window has drawn its last text. Read from the screen, so the pane is
    left scrolled where the program put it."""
    state = {"last": None}

    def settled():
        now = pane_pixels(main)
        done = now != before and main.active(PREPARE_BUTTON) == prepare_active
        steady = done and now == state["last"]
        state["last"] = now if done else None
        return steady
    wait_for(what, settled)

