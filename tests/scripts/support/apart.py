"""Runs one script test apart from the others that ctest runs beside it:
    python3 apart.py SOURCE_DIR PORT SCRIPT
In a network of its own, the loopback port of the service double (built into the page of the test
build) is free for this test alone, and the test gets a display, an audio server and a keyring of
its own (scripts/test-services.sh), so that no other test's window, tone or secret meets it.
Where the system gives no network of one's own, the tests take turns on the port by a lock."""
import ctypes
import fcntl
import os
import socket
import struct
import sys

CLONE_NEWUSER = 0x10000000
CLONE_NEWNET = 0x40000000
SIOCGIFFLAGS = 0x8913
SIOCSIFFLAGS = 0x8914
IFF_UP = 0x1


def own_network():
    """Enters a network namespace of its own with its loopback up; False when the system refuses."""
    libc = ctypes.CDLL(None, use_errno=True)
    uid, gid = os.getuid(), os.getgid()
    # Without root, a user namespace of its own (in which this user keeps its id) grants the right.
    if libc.unshare(CLONE_NEWNET if uid == 0 else CLONE_NEWUSER | CLONE_NEWNET) != 0:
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


def main():
    source_dir, port, script = sys.argv[1:]
    if not own_network():
        take_turn_on(port)
    sys.stdout.flush()
    os.execvp("bash", ["bash", "-c", WITH_SERVICES, "apart", source_dir, script])


if __name__ == "__main__":
    main()
