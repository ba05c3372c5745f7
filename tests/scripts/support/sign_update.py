#!/usr/bin/env python3
"""Signs an update package with the tests' own signing key, in the signing tool's form, as the
release step does: `sign_update.py PACKAGE VERSION [PLATFORM]` prints the manifest's signature
(base64 of the signature file) whose trusted comment names VERSION and PLATFORM (this machine's,
"linux-" and its processor, by default). The key signs nothing but test builds: only
the build against the service double trusts it."""
import base64
import hashlib
import json
import platform as machine
import sys
from pathlib import Path

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

KEY_FILE = Path(__file__).resolve().parents[2] / "fixtures" / "update-signing" / "test-key.json"


def sign(package: bytes, version: str, platform: str) -> str:
    stored = json.loads(KEY_FILE.read_text())
    key = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(stored["seed"]))
    key_id = bytes.fromhex(stored["key_id"])
    signature = key.sign(hashlib.blake2b(package, digest_size=64).digest())
    trusted_comment = f"timestamp:1765000000\tfile:mervalo\tversion:{version}\tplatform:{platform}"
    comment_signature = key.sign(signature + trusted_comment.encode())
    text = (
        "untrusted comment: signature from minisign secret key\n"
        f"{base64.b64encode(b'ED' + key_id + signature).decode()}\n"
        f"trusted comment: {trusted_comment}\n"
        f"{base64.b64encode(comment_signature).decode()}\n"
    )
    return base64.b64encode(text.encode()).decode()


if __name__ == "__main__":
    platform = sys.argv[3] if len(sys.argv) > 3 else f"linux-{machine.machine()}"
    print(sign(Path(sys.argv[1]).read_bytes(), sys.argv[2], platform))
