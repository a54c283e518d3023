"""What the walks through the built programs share, on Linux and under
Wine alike: failures that say what was wanted, polling waits, commands with
a time limit, and pixels read from the X display through Xlib. Each walk
gives its own limits.
"""
import ctypes
import subprocess
import time


class Failure(Exception):
    pass


def expect(what, got, wanted):
    if got != wanted:
        raise Failure("%s: got %r, wanted %r" % (what, got, wanted))
    print("ok:", what)


def wait_for(what, check, limit, interval):
    """The first true value of check(), asked every `interval` seconds."""
    deadline = time.monotonic() + limit
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(interval)


def run(limit, *args, **kwargs):
    """The standard output of a command that must succeed within `limit`."""
    return subprocess.run(list(args), check=True, capture_output=True, text=True,
                          timeout=limit, **kwargs).stdout


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


def image_rows(window, x, y, w, h):
    """The RGB rows of a rectangle of an X window, or of the whole screen
    when `window` is None."""
    xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XGetImage.restype = ctypes.POINTER(XImage)
    xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                               ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(None)
    drawable = xlib.XDefaultRootWindow(display) if window is None else int(window)
    image = xlib.XGetImage(display, drawable, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
    if not image:
        raise Failure("could not read the %s's pixels" % ("screen" if window is None else "window"))
    img = image.contents
    if img.bits_per_pixel != 32:
        raise Failure("expected a 24-bit display (got %d bits a pixel)" % img.bits_per_pixel)
    raw = ctypes.string_at(img.data, img.bytes_per_line * h)
    xlib.XCloseDisplay(display)
    rows = []
    for row in range(h):
        line = raw[row * img.bytes_per_line:][:4 * w]
        rows.append(bytes(c for col in range(w)
                          for c in (line[4 * col + 2], line[4 * col + 1], line[4 * col])))
    return rows


def is_dark(rgb, i):
    """The pixel at byte i of an RGB row is near black."""
    return rgb[i] < 60 and rgb[i + 1] < 60 and rgb[i + 2] < 60
