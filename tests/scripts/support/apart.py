"""Runs one script test apart from the others that ctest runs beside it:
    python3 apart.py SOURCE_DIR PORT SCRIPT
In a network of its own, the loopback port of the service double (built into the page of the test
build) is free for this test alone, and the test gets a display, an audio server and a keyring of
its own (scripts/test-services.sh), so that no other test's window, tone or secret meets it. It sees
only its own processes too: meeting detection reads the process list, and another test's stand-in
for a meeting program (a process named like Zoom's) would make this test's application announce a
meeting over its window. Whatever the test leaves running ends with it.
Where the system gives no network of one's own, the tests take turns on the port by a lock."""
import ctypes
import fcntl
import os
import signal
import socket
import struct
import sys

CLONE_NEWNS = 0x00020000
CLONE_NEWPID = 0x20000000
CLONE_NEWUSER = 0x10000000
CLONE_NEWNET = 0x40000000
MS_NOSUID, MS_NODEV, MS_NOEXEC = 0x2, 0x4, 0x8
MS_REC, MS_PRIVATE = 0x4000, 0x40000
SIOCGIFFLAGS = 0x8913
SIOCSIFFLAGS = 0x8914
IFF_UP = 0x1


libc = ctypes.CDLL(None, use_errno=True)


def own_network():
    """Enters namespaces of its own: a network with its loopback up, and where the system allows,
    processes (which the children enter) with the mounts to show them; False when it refuses both."""
    uid, gid = os.getuid(), os.getgid()
    # Without root, a user namespace of its own (in which this user keeps its id) grants the right.
    user = 0 if uid == 0 else CLONE_NEWUSER
    if libc.unshare(user | CLONE_NEWNET | CLONE_NEWPID | CLONE_NEWNS) != 0 and libc.unshare(user | CLONE_NEWNET) != 0:
        print(f"apart: no network of its own ({os.strerror(ctypes.get_errno())})", file=sys.stderr)
        return False
    if uid != 0:
        for name, text in (("uid_map", f"{uid} {uid} 1"), ("setgroups", "deny"), ("gid_map", f"{gid} {gid} 1")):
            with open(f"/proc/self/{name}", "w") as file:
                file.write(text)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        flags = struct.unpack("16sh", fcntl.ioctl(probe, SIOCGIFFLAGS, struct.pack("16sh", b"lo", 0)))[1]
        fcntl.ioctl(probe, SIOCSIFFLAGS, struct.pack("16sh", b"lo", flags | IFF_UP))
    return True


def take_turn_on(port):
    """Holds the port's lock for as long as the test runs: the descriptor passes on to it."""
    lock = os.open(f"/tmp/mervalo-test-port-{port}.lock", os.O_CREAT | os.O_RDWR, 0o666)
    print(f"apart: waiting for the turn on port {port}", file=sys.stderr)
    fcntl.flock(lock, fcntl.LOCK_EX)
    os.set_inheritable(lock, True)


# The services are the run's own, started afresh; what the outer run exported would point at its
# shared ones, so that is dropped first.
WITH_SERVICES = """
unset DISPLAY PULSE_SERVER MERVALO_TEST_PULSE DBUS_SESSION_BUS_ADDRESS MERVALO_TEST_KEYRING
here=$PWD
cd "$1" || exit 1
source scripts/test-services.sh
cd "$here" || exit 1
bash "$2"
"""


def show_own_processes():
    """In a process namespace of its own, mounts its /proc, seen by this process alone."""
    if os.getpid() != 1:
        return
    if libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) != 0 or \
            libc.mount(b"proc", b"/proc", b"proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, None) != 0:
        print(f"apart: /proc of its own not mounted ({os.strerror(ctypes.get_errno())})", file=sys.stderr)


def run(source_dir, script):
    os.execvp("bash", ["bash", "-c", WITH_SERVICES, "apart", source_dir, script])


def main():
    source_dir, port, script = sys.argv[1:]
    if not own_network():
        take_turn_on(port)
    sys.stdout.flush()
    sys.stderr.flush()
    # The first child is the first process of the new process namespace (when there is one); all the
    # test's processes end when it does. Ended from outside (ctest's time limit), this ends it.
    child = os.fork()
    if child == 0:
        show_own_processes()
        run(source_dir, script)
    for ending in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(ending, lambda number, frame: os.kill(child, signal.SIGKILL))
    _, status = os.waitpid(child, 0)
    sys.exit(os.waitstatus_to_exitcode(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status))


if __name__ == "__main__":
    main()
