#!/usr/bin/env python3
"""Stands in for a publisher's signing tool in the packer's tests.

fake_signer.py LOG BEHAVIOUR FILE [OUT]

Appends each FILE it is given to LOG, then "signs" it as a signing tool does: pads the file to
eight bytes, appends a certificate table and points the PE headers' certificate entry at it;
in place, or into OUT when given. BEHAVIOUR is "sign", or "<what>:<target>" where target is
"uninstaller" or "installer" (told by the packer's temporary names) and what is one of
  fail      exit 3 without touching anything
  unsigned  exit 0 without touching anything
  break     cut the file short and exit 0
  noout     exit 0 without writing OUT
"""
import struct
import sys


def sign(data: bytes) -> bytes:
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    magic = struct.unpack_from("<H", data, pe + 24)[0]
    directories = pe + 24 + (112 if magic == 0x20B else 96)
    body = b"FAKE-SIGNATURE"
    table = struct.pack("<IHH", 8 + len(body), 0x0200, 0x0002) + body
    table += b"\0" * (-len(table) % 8)
    image = bytearray(data + b"\0" * (-len(data) % 8))
    struct.pack_into("<II", image, directories + 4 * 8, len(image), len(table))
    return bytes(image) + table


def main() -> int:
    log, behaviour, path = sys.argv[1:4]
    out = sys.argv[4] if len(sys.argv) > 4 else path
    with open(log, "a", encoding="utf-8") as f:
        f.write(path + "\n")
    target = "uninstaller" if ".uninstaller." in path else "installer"
    what, _, only = behaviour.partition(":")
    if what != "sign" and only == target:
        if what == "fail":
            return 3
        if what in ("unsigned", "noout"):
            return 0
        if what == "break":
            with open(path, "r+b") as f:
                f.truncate(100)
            return 0
    with open(path, "rb") as f:
        data = f.read()
    with open(out, "wb") as f:
        f.write(sign(data))
    return 0


sys.exit(main())
