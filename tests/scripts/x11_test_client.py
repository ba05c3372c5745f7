#!/usr/bin/env python3
"""An X11 client for the detection tests: shows windows with the given titles (and, with --extra N,
N more with ordinary titles), publishes them in _NET_CLIENT_LIST as a window manager would, prints
"ready" and keeps them until it is killed. Talks to the display in DISPLAY through libX11."""
import argparse
import ctypes
import ctypes.util
import signal
import sys

xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XDefaultRootWindow.restype = ctypes.c_ulong
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
xlib.XInternAtom.restype = ctypes.c_ulong
xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
xlib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
xlib.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

PROP_MODE_REPLACE = 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("titles", nargs="*")
    parser.add_argument("--class", dest="wm_class", default="mervalo-test")
    parser.add_argument("--extra", type=int, default=0)
    args = parser.parse_args()

    display = xlib.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    root = xlib.XDefaultRootWindow(display)
    atom = lambda name: xlib.XInternAtom(display, name.encode(), 0)
    utf8, net_wm_name, wm_class, string = atom("UTF8_STRING"), atom("_NET_WM_NAME"), atom("WM_CLASS"), atom("STRING")

    def set_bytes(window, prop, kind, data):
        xlib.XChangeProperty(display, window, prop, kind, 8, PROP_MODE_REPLACE, ctypes.c_char_p(data), len(data))

    windows = []
    titles = args.titles + [f"Terminal {i} - ~/work" for i in range(args.extra)]
    for title in titles:
        window = xlib.XCreateSimpleWindow(display, root, 0, 0, 20, 20, 0, 0, 0)
        set_bytes(window, net_wm_name, utf8, title.encode())
        wm_class_name = args.wm_class if title in args.titles else "xterm"
        set_bytes(window, wm_class, string, f"{wm_class_name}\0{wm_class_name}\0".encode())
        xlib.XMapWindow(display, window)
        windows.append(window)
    # Format-32 properties are passed as C longs.
    client_list = (ctypes.c_ulong * len(windows))(*windows)
    xlib.XChangeProperty(display, root, atom("_NET_CLIENT_LIST"), atom("WINDOW"), 32, PROP_MODE_REPLACE, client_list, len(windows))
    xlib.XSync(display, 0)
    print("ready", flush=True)
    signal.sigwait({signal.SIGTERM, signal.SIGINT})


if __name__ == "__main__":
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
    main()
