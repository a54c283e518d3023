"""The X display and Wine, as the walk through the Windows program sees them:
windows found by title and measured by their geometry, clicks and keys
through xdotool, the clipboard through xclip, pixels read from the screen
through Xlib, and a fresh Wine prefix with Wine's own window frames. Every
wait polls with a generous limit.
"""
import os
import shutil
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import x_display  # noqa: E402
from x_display import Failure, expect  # noqa: E402,F401

LIMIT = 90.0  # seconds for anything Wine has to start or draw


def wait_for(what, check, limit=LIMIT):
    return x_display.wait_for(what, check, limit, 0.1)


def run(*args, **kwargs):
    return x_display.run(LIMIT, *args, **kwargs)


def xdotool(*args):
    return run("xdotool", *args)


def windows_path(path):
    """Wine's drive Z: is the Unix root."""
    return "Z:" + path.replace("/", "\\")


def chosen_path(path):
    """A path as FLTK's file chooser gives it on Windows: with "/"."""
    return "Z:" + path


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


# --- the screen -------------------------------------------------------------

def screen_rows(x, y, w, h):
    """The RGB rows of a rectangle of the screen."""
    return x_display.image_rows(None, x, y, w, h)


def write_png(path, rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    width, height = len(rows[0]) // 3, len(rows)
    raw = b"".join(b"\x00" + row for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n"
                + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def pixel_counts(x, y, w, h):
    """Near-black and light pixels in a rectangle of the screen: an active
    button draws its label black on a light face, an inactive one grey; a
    window not drawn yet is black all over."""
    dark = light = 0
    for row in screen_rows(x, y, w, h):
        for i in range(0, len(row), 3):
            if x_display.is_dark(row, i):
                dark += 1
            elif row[i] > 150 and row[i + 1] > 150 and row[i + 2] > 150:
                light += 1
    return dark, light


def dark_pixels(x, y, w, h):
    return pixel_counts(x, y, w, h)[0]


# --- windows, input and the clipboard ----------------------------------------

def find_windows(title_regex):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title_regex],
                           capture_output=True, text=True)
    return found.stdout.split()


def visible_windows():
    """Every shown window, named or not (Wine's menus have no name)."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "."],
                           capture_output=True, text=True)
    return found.stdout.split()


def find_window(title):
    return wait_for("the window '%s'" % title.strip(),
                    lambda: (find_windows("^" + title) or [None])[-1])


def visible_window_names():
    names = []
    for window in visible_windows():
        got = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True)
        names.append(got.stdout.strip())
    return names


def window_gone(window):
    return window not in visible_windows()


def geometry(window):
    values = {}
    for line in xdotool("getwindowgeometry", "--shell", window).split():
        key, _, value = line.partition("=")
        values[key] = int(value)
    return values


class Window:
    """A Wine top-level window where Wine placed it. Windows are not moved:
    Wine keeps its own idea of where an unmanaged window is, and a window
    moved behind its back gets the clicks meant for another place. Wine
    draws its own frame around the client area: a border on every side and
    a caption at the top, worked out from the frame's size and the
    client's."""

    def __init__(self, window, client_w, client_h):
        self.id = window
        frame = geometry(window)
        border = (frame["WIDTH"] - client_w) // 2
        caption = frame["HEIGHT"] - client_h - 2 * border
        self.origin = (frame["X"] + border, frame["Y"] + border + caption)
        self.frame = frame

    def at(self, rect):
        x, y, w, h = rect
        return self.origin[0] + x, self.origin[1] + y, w, h

    def click(self, rect, button=1):
        x, y, w, h = self.at(rect)
        xdotool("mousemove", str(x + w // 2), str(y + h // 2), "click", str(button))

    def active(self, button):
        return dark_pixels(*self.at(button)) > 20

    def drawn(self, button):
        """The button shows: its face is light and its label black."""
        x, y, w, h = self.at(button)
        dark, light = pixel_counts(x, y, w, h)
        return dark > 20 and light > w * h // 2

    def screenshot(self, path):
        f = self.frame
        write_png(path, screen_rows(f["X"], f["Y"], f["WIDTH"], f["HEIGHT"]))
        print("screenshot:", path)


def set_clipboard(text):
    # xclip stays behind to serve the clipboard until another program owns it.
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text.encode("utf-8"),
                   check=True, timeout=LIMIT)


def clipboard():
    got = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                         timeout=LIMIT)
    return got.stdout.decode("utf-8", "replace") if got.returncode == 0 else None


COPY_TRY = 5.0  # seconds for one Control A, Control C to reach the clipboard


def copy_field(window, rect):
    """The whole text of a field, copied out with Control A, Control C. A
    text replaced between the two keys (the log pane, as the run it follows
    changes) leaves nothing selected to copy, so the keys are pressed again
    until a copy arrives."""
    marker = "<nothing copied>"

    def copied():
        set_clipboard(marker)
        window.click(rect)
        xdotool("key", "ctrl+a", "ctrl+c")
        try:
            return x_display.wait_for("the copied text", lambda: (
                lambda t: t if t not in (None, marker) else None)(clipboard()),
                COPY_TRY, 0.2)
        except Failure:
            return None
    return wait_for("the copied text", copied).replace("\r\n", "\n")


# --- Wine ----------------------------------------------------------------------

class Wine:
    """A fresh prefix for this run, with Wine's own window frames."""

    def __init__(self, work):
        self.env = dict(os.environ, WINEPREFIX=os.path.join(work, "wineprefix"),
                        WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                        LC_ALL="C.UTF-8", LANG="C.UTF-8")
        shutil.rmtree(self.env["WINEPREFIX"], ignore_errors=True)
        subprocess.run(["wineboot", "-i"], env=self.env, check=True, capture_output=True,
                       timeout=600)
        subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed",
                        "/d", "N", "/f"], env=self.env, check=True, capture_output=True,
                       timeout=600)

    def start(self, program, cwd, **extra_env):
        env = dict(self.env, **extra_env)
        return subprocess.Popen(["wine", program], cwd=cwd, env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def run(self, args, cwd, **extra_env):
        env = dict(self.env, **extra_env)
        return subprocess.run(["wine"] + args, cwd=cwd, env=env, capture_output=True,
                              timeout=600)

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=LIMIT)
