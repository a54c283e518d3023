#!/usr/bin/env python3
"""Drives the built quorbit program from outside, as a person would: the
keyboard and the mouse through xdotool, the clipboard through xclip, on the
display that the test run provides (no window manager needed).

It starts the program in a folder with a map, Tabs to the identifier and
types it, pastes a sequence with the right-button menu, chooses the map by
typing its path into the real file chooser, sees "Prepare Files" come alive
and presses Quit, which must end the program with status 0. What the
program shows is read back the way a user could: text copied out of its
fields with Control A, Control C, and the pixels of the window.

Usage: gui_session.py PROGRAM
"""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time

TIMEOUT = 20.0
MAIN_TITLE = " Quorbit"
CHOOSER_TITLE = " Select map (must be CCP4 or X-PLOR/CNS ASCII format)"
# Widget centres in the main window, from its layout.
CHOOSER_BUTTON = (245, 30)
SEQUENCE_INPUT = (370, 185)
PREPARE_BUTTON = (240, 360, 120, 30)
QUIT_BUTTON = (110, 375)


class Failure(Exception):
    pass


def run(*args, **kwargs):
    return subprocess.run(list(args), check=True, capture_output=True, text=True,
                          timeout=TIMEOUT, **kwargs).stdout


def xdotool(*args):
    return run("xdotool", *args)


def wait_for(what, check, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.05)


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
    # xclip stays behind to serve the clipboard until another program owns it.
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text, text=True,
                   check=True, timeout=TIMEOUT)


def copy_focused_field():
    """The whole text of the focused field, copied out with Control A, C."""
    set_clipboard("<nothing copied>")
    xdotool("key", "ctrl+a", "ctrl+c")
    return wait_for("the copied text", lambda: (lambda t: t if t != "<nothing copied>" else None)(clipboard()))


def focus(window):
    xdotool("windowfocus", "--sync", window)


def click(window, x, y, button=1):
    xdotool("mousemove", "--window", window, str(x), str(y), "click", str(button))


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


def dark_pixels(window, rect):
    """How many near-black pixels the window shows inside rect (x, y, w, h).
    An active button draws its label black, an inactive one grey."""
    xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XGetImage.restype = ctypes.POINTER(XImage)
    xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                               ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(None)
    x, y, w, h = rect
    image = xlib.XGetImage(display, int(window), x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
    if not image:
        raise Failure("could not read the window's pixels")
    img = image.contents
    if img.bits_per_pixel != 32:
        raise Failure("expected a 24-bit display (got %d bits a pixel)" % img.bits_per_pixel)
    raw = ctypes.string_at(img.data, img.bytes_per_line * h)
    count = 0
    for row in range(h):
        for col in range(w):
            b, g, r = raw[row * img.bytes_per_line + 4 * col:][:3]
            if r < 60 and g < 60 and b < 60:
                count += 1
    xlib.XCloseDisplay(display)
    return count


def expect(what, got, wanted):
    if got != wanted:
        raise Failure("%s: got %r, wanted %r" % (what, got, wanted))
    print("ok:", what)


def session(program, workdir):
    maps = os.path.join(workdir, "maps")
    os.makedirs(maps)
    map_path = os.path.join(maps, "sample.map")
    with open(map_path, "w") as f:
        f.write("\n")
    env = dict(os.environ, HOME=workdir)
    proc = subprocess.Popen([program], cwd=workdir, env=env)
    try:
        main = find_window(MAIN_TITLE, proc.pid)
        focus(main)
        # Inactive at start: its label is grey.
        inactive_dark = dark_pixels(main, PREPARE_BUTTON)

        # Focus starts on the map button; Tab, Tab reaches the identifier.
        xdotool("key", "Tab", "Tab")
        xdotool("type", "run1")
        expect("identifier typed after two Tabs", copy_focused_field(), "run1")

        # Tab over the spinner to the sequence, paste with the right button.
        xdotool("key", "Tab", "Tab")
        xdotool("key", "End")
        set_clipboard("MKVLATGG")
        before = shown_windows(proc.pid)
        click(main, *SEQUENCE_INPUT, button=3)
        wait_for("the Paste menu", lambda: shown_windows(proc.pid) > before)
        xdotool("mousemove_relative", "15", "8", "click", "1")
        expect("sequence pasted from the menu", copy_focused_field(), "MKVLATGG")

        # The real chooser opens in the working folder with that folder's
        # path selected in its file name field; type the map's path from
        # there, at a typist's pace (the chooser completes names as they
        # come), and press Return.
        click(main, *CHOOSER_BUTTON)
        chooser = find_window(CHOOSER_TITLE, proc.pid)
        focus(chooser)
        xdotool("type", "--delay", "60", os.path.relpath(map_path, workdir))
        xdotool("key", "Return")
        wait_for("the chooser to close", lambda: window_gone(chooser))
        focus(main)

        # The log pane shows the chosen path: Tab from the sequence field.
        click(main, *SEQUENCE_INPUT)
        xdotool("key", "Tab")
        expect("log pane after the choice", copy_focused_field(), map_path)

        active_dark = wait_for("Prepare Files to become active",
                               lambda: dark_pixels(main, PREPARE_BUTTON) or None)
        if inactive_dark != 0 or active_dark < 20:
            raise Failure("Prepare Files label: %d dark pixels before, %d after"
                          % (inactive_dark, active_dark))
        print("ok: Prepare Files became active")

        click(main, *QUIT_BUTTON)
        status = proc.wait(timeout=TIMEOUT)
        expect("exit status after Quit", status, 0)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    workdir = tempfile.mkdtemp(prefix="quorbit-e2e-")
    try:
        session(program, workdir)
    except (Failure, subprocess.SubprocessError) as problem:
        print("FAILED:", problem)
        sys.exit(1)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
