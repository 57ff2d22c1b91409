#!/usr/bin/env python3
"""Shares identical unwind records of a 64-bit Windows program: fold_unwind.py IMAGE.

64-bit Windows finds the unwind record of every function through the exception directory
(.pdata); GCC writes one record per function into .xdata, though most functions begin alike and
three in four records repeat another. Each function keeps its own entry, now pointing at one
shared copy of its record, and the file loses the bytes saved (the section keeps its place in
memory). Images without an exception directory (32-bit ones) and records this script does not
know (with handlers or chained to another) are left as they are. The result is read back: every
function must find the same record bytes as before.
"""
import struct
import sys

IMAGE_FILE_MACHINE_AMD64 = 0x8664
EXCEPTION_DIRECTORY = 3
BASERELOC_DIRECTORY = 5


class Image:
    def __init__(self, data):
        self.data = bytearray(data)
        self.pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[self.pe:self.pe + 4] != b"PE\0\0":
            raise ValueError("not a PE image")
        self.machine, self.nsections = struct.unpack_from("<HH", self.data, self.pe + 4)
        self.symbols = struct.unpack_from("<I", self.data, self.pe + 12)[0]
        self.opt = self.pe + 24
        opt_size = struct.unpack_from("<H", self.data, self.pe + 20)[0]
        self.magic = struct.unpack_from("<H", self.data, self.opt)[0]
        self.file_alignment = struct.unpack_from("<I", self.data, self.opt + 36)[0]
        self.headers = self.opt + opt_size
        self.sections = []
        for i in range(self.nsections):
            at = self.headers + 40 * i
            vsize, va, raw_size, raw_at = struct.unpack_from("<IIII", self.data, at + 8)
            self.sections.append({"header": at, "name": bytes(self.data[at:at + 8]).rstrip(b"\0").decode(),
                                  "va": va, "vsize": vsize, "raw_size": raw_size, "raw_at": raw_at})

    def directory(self, index):
        return struct.unpack_from("<II", self.data, self.opt + 112 + 8 * index)

    def section_of(self, rva):
        for s in self.sections:
            if s["va"] <= rva < s["va"] + max(s["vsize"], s["raw_size"]):
                return s
        return None

    def offset(self, rva):
        s = self.section_of(rva)
        if s is None or rva - s["va"] >= s["raw_size"]:
            raise ValueError(f"RVA {rva:#x} has no bytes in the file")
        return rva - s["va"] + s["raw_at"]

    def functions(self):
        """(entry offset, unwind RVA) of every function of the exception directory."""
        rva, size = self.directory(EXCEPTION_DIRECTORY)
        first = self.offset(rva)
        return [(first + 12 * i, struct.unpack_from("<I", self.data, first + 12 * i + 8)[0]) for i in range(size // 12)]

    def record(self, rva):
        """The unwind record at rva; None for one with a handler or chained to another."""
        at = self.offset(rva)
        version_flags, _, codes = self.data[at], self.data[at + 1], self.data[at + 2]
        if version_flags >> 3:
            return None
        return bytes(self.data[at:at + 4 + 2 * ((codes + 1) & ~1)])

    def relocated_places(self):
        """RVAs the loader patches."""
        rva, size = self.directory(BASERELOC_DIRECTORY)
        places = []
        if not rva:
            return places
        at, end = self.offset(rva), self.offset(rva) + size
        while at + 8 <= end:
            page, block = struct.unpack_from("<II", self.data, at)
            if block < 8:
                break
            for i in range((block - 8) // 2):
                entry = struct.unpack_from("<H", self.data, at + 8 + 2 * i)[0]
                if entry >> 12:
                    places.append(page + (entry & 0xFFF))
            at += block
        return places


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def fold(data):
    """The folded image, or (data, reason) when it is left as it is."""
    image = Image(data)
    if image.machine != IMAGE_FILE_MACHINE_AMD64 or image.magic != 0x20B:
        return data, "not a 64-bit image"
    if image.symbols:
        return data, "the image carries a symbol table"
    functions = image.functions()
    if not functions:
        return data, "no exception directory"
    records = {}
    for _, rva in functions:
        record = image.record(rva)
        if record is None:
            return data, f"the unwind record at {rva:#x} has a handler or a chain"
        records[rva] = record
    homes = {id(image.section_of(rva)) for rva in records}
    if len(homes) != 1:
        return data, "the unwind records lie in more than one section"
    xdata = image.section_of(next(iter(records)))
    start, end = xdata["va"], xdata["va"] + xdata["vsize"]
    # Nothing but the records (and zeros between them) may lie in the section, and nothing may
    # point into it but the exception directory.
    covered = bytearray(xdata["vsize"])
    for rva, record in records.items():
        covered[rva - start:rva - start + len(record)] = b"\1" * len(record)
    raw = image.data[xdata["raw_at"]:xdata["raw_at"] + xdata["vsize"]]
    if any(b and not c for b, c in zip(raw, covered)):
        return data, f"{xdata['name']} holds more than unwind records"
    if any(start <= place < end for place in image.relocated_places()):
        return data, f"{xdata['name']} holds addresses"
    if any(s["raw_at"] > xdata["raw_at"] and s["raw_size"] and s["raw_at"] < xdata["raw_at"] + xdata["raw_size"]
           for s in image.sections):
        return data, "sections overlap in the file"

    shared, folded, where = {}, bytearray(), {}
    for rva in sorted(records):
        record = records[rva]
        if record not in shared:
            shared[record] = start + len(folded)
            folded += record
        where[rva] = shared[record]
    new_raw = align(len(folded), image.file_alignment)
    saved = xdata["raw_size"] - new_raw
    if saved <= 0:
        return data, "nothing to gain"

    out = image.data
    for entry, rva in functions:
        struct.pack_into("<I", out, entry + 8, where[rva])
    old_at, old_end = xdata["raw_at"], xdata["raw_at"] + xdata["raw_size"]
    out[old_at:old_end] = bytes(folded) + bytes(new_raw - len(folded))
    struct.pack_into("<II", out, xdata["header"] + 8, len(folded), xdata["va"])
    struct.pack_into("<I", out, xdata["header"] + 16, new_raw)
    for s in image.sections:
        if s["raw_size"] and s["raw_at"] > old_at:
            struct.pack_into("<I", out, s["header"] + 20, s["raw_at"] - saved)
    initialized = struct.unpack_from("<I", out, image.opt + 8)[0]
    struct.pack_into("<I", out, image.opt + 8, initialized - saved)
    if struct.unpack_from("<I", out, image.opt + 64)[0]:
        struct.pack_into("<I", out, image.opt + 64, 0)
        struct.pack_into("<I", out, image.opt + 64, checksum(out, image.opt + 64))
    return bytes(out), None


def checksum(data, field):
    total = 0
    for i in range(0, len(data) - len(data) % 2, 2):
        if field <= i < field + 4:
            continue
        total += data[i] | data[i + 1] << 8
        total = (total & 0xFFFF) + (total >> 16)
    if len(data) % 2:
        total += data[-1]
        total = (total & 0xFFFF) + (total >> 16)
    return (total & 0xFFFF) + len(data)


def same_records(before, after):
    """Every function of after finds the record bytes it had in before."""
    a, b = Image(before), Image(after)
    fa, fb = a.functions(), b.functions()
    return len(fa) == len(fb) and all(a.record(ra) == b.record(rb) for (_, ra), (_, rb) in zip(fa, fb))


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        before = f.read()
    after, why = fold(before)
    if why:
        print(f"{argv[1]}: unwind records left as they are ({why})")
        return 0
    if not same_records(before, after):
        print(f"{argv[1]}: the folded records differ from the originals; left as it was", file=sys.stderr)
        return 1
    with open(argv[1], "wb") as f:
        f.write(after)
    print(f"{argv[1]}: unwind records shared, {len(before) - len(after)} bytes saved")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
