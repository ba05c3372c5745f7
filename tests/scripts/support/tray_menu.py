"""Clicks an item of the application's tray menu the way a desktop panel does: through the menu
that the tray icon exports on the session bus (com.canonical.dbusmenu).
    python3 tray_menu.py APP_PID LABEL"""
import re
import subprocess
import sys
import time

DBUS = ["gdbus", "call", "--session"]
# Where the tray icon's library puts its items, each with its menu beneath it.
TRAY_ITEMS = "/org/ayatana/NotificationItem"


def call(dest, path, method, *args):
    done = subprocess.run([*DBUS, "--dest", dest, "--object-path", path, "--method", method, "--", *args], capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{method} on {dest} {path}: {done.stderr.strip()}")
    return done.stdout


def connections_of(pid):
    names = re.findall(r"'(:[0-9.]+)'", call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"))
    for name in names:
        try:
            owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID", name)
        except RuntimeError:  # the connection closed meanwhile
            continue
        if re.search(r"\b%d\b" % pid, owner):
            yield name


def menu_paths(tree):
    # A recursive introspection names every node by its whole path.
    current = TRAY_ITEMS
    for line in tree.splitlines():
        node = re.match(r"^\s*node (/\S*)", line)
        if node:
            current = node.group(1)
        elif "interface com.canonical.dbusmenu" in line:
            yield current


def tray_menu(pid):
    """The tray's connection and its menu's path. The application has other connections on the bus,
    some of which may never answer (the accessibility bridge's, on a busy machine): all are asked at
    once, and the tray's own answer is taken as soon as it comes."""
    asked = {
        dest: subprocess.Popen(["gdbus", "introspect", "--session", "--dest", dest, "--object-path", TRAY_ITEMS, "--recurse", "--only-properties"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        for dest in connections_of(pid)
    }
    try:
        while asked:
            for dest, introspection in list(asked.items()):
                if introspection.poll() is None:
                    continue
                del asked[dest]
                path = next(menu_paths(introspection.stdout.read()), None)
                if path:
                    return dest, path
            time.sleep(0.05)
        return None
    finally:
        for introspection in asked.values():
            introspection.kill()
            introspection.wait()


def main():
    pid, label = int(sys.argv[1]), sys.argv[2]
    # The tray may still be setting up its menu: it is looked for again for up to a minute.
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        found = tray_menu(pid)
        if found:
            dest, path = found
            layout = call(dest, path, "com.canonical.dbusmenu.GetLayout", "0", "-1", "@as []")
            for item_id, props in re.findall(r"\((\d+), \{([^}]*)\}", layout):
                if f"'label': <'{label}'>" in props:
                    call(dest, path, "com.canonical.dbusmenu.Event", item_id, "clicked", "<int32 0>", "uint32 0")
                    print(f"clicked {label} ({dest} {path} item {item_id})")
                    return
        time.sleep(0.5)
    sys.exit(f"no tray item labelled {label} for process {pid}")


if __name__ == "__main__":
    main()
