"""Clicks an item of the application's tray menu the way a desktop panel does: through the menu
that the tray icon exports on the session bus (com.canonical.dbusmenu).
    python3 tray_menu.py APP_PID LABEL"""
import re
import subprocess
import sys

DBUS = ["gdbus", "call", "--session"]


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


def menu_paths(dest):
    # A recursive introspection names every node by its whole path.
    tree = subprocess.run(["gdbus", "introspect", "--session", "--dest", dest, "--object-path", "/", "--recurse", "--only-properties"],
                          check=True, capture_output=True, text=True).stdout
    current = "/"
    for line in tree.splitlines():
        node = re.match(r"^\s*node (/\S*)", line)
        if node:
            current = node.group(1)
        elif "interface com.canonical.dbusmenu" in line:
            yield current


def main():
    pid, label = int(sys.argv[1]), sys.argv[2]
    for dest in connections_of(pid):
        for path in menu_paths(dest):
            layout = call(dest, path, "com.canonical.dbusmenu.GetLayout", "0", "-1", "@as []")
            for item_id, props in re.findall(r"\((\d+), \{([^}]*)\}", layout):
                if f"'label': <'{label}'>" in props:
                    call(dest, path, "com.canonical.dbusmenu.Event", item_id, "clicked", "<int32 0>", "uint32 0")
                    print(f"clicked {label} ({dest} {path} item {item_id})")
                    return
    sys.exit(f"no tray item labelled {label} for process {pid}")


if __name__ == "__main__":
    main()
