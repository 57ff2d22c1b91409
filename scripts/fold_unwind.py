#!/usr/bin/env python3
"""Shares identical unwind records of a 64-bit Windows program, and drops the unused ones of a
32-bit one: fold_unwind.py IMAGE.

64-bit Windows finds the unwind record of every function through the exception directory
(.pdata); GCC writes one record per function into .xdata, though most functions begin alike and
three in four records repeat another. Each function keeps its own entry, now pointing at one
shared copy of its record, but a leaf function (one that neither moves the stack pointer nor
saves a register), which Windows unwinds without one as its record says; the shared records fill
the function table's last file block before the rest stay in theirs, and the file loses the
bytes saved (every section keeps its place in memory). Records this script does not know (with handlers or chained to another) are left as
they are. A 32-bit program has no exception directory; see drop_eh_frame for its tables. The result is read back: every
function must find the same record bytes as before.
"""
import struct
import sys

IMAGE_FILE_MACHINE_I386 = 0x14C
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
        return struct.unpack_from("<II", self.data, self.opt + (112 if self.magic == 0x20B else 96) + 8 * index)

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


def laid_out(image):
    """The sections with bytes in the file, in file order; a reason when they cannot be moved:
    they overlap, or data follows the last."""
    placed = sorted((s for s in image.sections if s["raw_size"]), key=lambda s: s["raw_at"])
    if any(a["raw_at"] + a["raw_size"] > b["raw_at"] for a, b in zip(placed, placed[1:])):
        return placed, "sections overlap in the file"
    if placed[-1]["raw_at"] + placed[-1]["raw_size"] != len(image.data):
        return placed, "data follows the last section"
    return placed, None


def relaid(image, placed, bodies):
    """The image with new bytes for the sections of bodies (by id; empty: none in the file, the
    loader zero-fills the section's memory), their sizes in memory set to their bytes' length
    where given as (bytes, True), every later section moved up in the file, the initialised
    size and any checksum made right. Every section keeps its place in memory."""
    fa = image.file_alignment
    out = bytearray(image.data[:placed[0]["raw_at"]])
    for s in placed:
        body, sized = bodies.get(id(s), (None, False))
        if body is None:
            body = image.data[s["raw_at"]:s["raw_at"] + s["raw_size"]]
        else:
            if sized:
                struct.pack_into("<I", out, s["header"] + 8, len(body))
            body = bytes(body) + bytes(align(len(body), fa) - len(body))
        struct.pack_into("<II", out, s["header"] + 16, len(body), len(out) if body else 0)
        out += body
    saved = len(image.data) - len(out)
    initialized = struct.unpack_from("<I", out, image.opt + 8)[0]
    struct.pack_into("<I", out, image.opt + 8, initialized - saved)
    if struct.unpack_from("<I", out, image.opt + 64)[0]:
        struct.pack_into("<I", out, image.opt + 64, 0)
        struct.pack_into("<I", out, image.opt + 64, checksum(out, image.opt + 64))
    return out


# The record of a function that neither moves the stack pointer nor saves a register: 64-bit
# Windows unwinds a function without an entry exactly so (the return address on top of the stack).
LEAF_RECORD = b"\x01\x00\x00\x00"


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
    directory_rva, _ = image.directory(EXCEPTION_DIRECTORY)
    pdata = image.section_of(directory_rva)
    if pdata is None or pdata is xdata or directory_rva != pdata["va"]:
        return data, "the exception directory does not begin a section of its own"
    start, end = xdata["va"], xdata["va"] + xdata["vsize"]
    # Nothing but the records (and zeros between them) may lie in the section, and nothing may
    # point into it or into the function table but the exception directory.
    covered = bytearray(xdata["vsize"])
    for rva, record in records.items():
        covered[rva - start:rva - start + len(record)] = b"\1" * len(record)
    raw = image.data[xdata["raw_at"]:xdata["raw_at"] + xdata["vsize"]]
    if any(b and not c for b, c in zip(raw, covered)):
        return data, f"{xdata['name']} holds more than unwind records"
    if any(s["va"] <= place < s["va"] + s["vsize"] for place in image.relocated_places() for s in (xdata, pdata)):
        return data, "the unwind sections hold addresses"
    placed, why = laid_out(image)
    if why:
        return data, why

    # A leaf function's entry goes; every other one points at one shared copy of its record.
    kept = [(entry, rva) for entry, rva in functions if records[rva] != LEAF_RECORD]
    table = bytearray()
    for entry, _ in kept:
        table += image.data[entry:entry + 12]
    shared = []
    for rva in sorted(records):
        if records[rva] != LEAF_RECORD and records[rva] not in shared:
            shared.append(records[rva])

    # The records fill the function table's section to the file block that ends it, then the
    # padding that ends the last block of the read-only sections (data, code, resources; the
    # records are read only where the stack is walked), and the rest stay where they were:
    # whichever split takes the fewest blocks, within the room each section has in memory.
    def room(section):
        later = [s["va"] for s in image.sections if s["va"] > section["va"]]
        return (min(later) if later else section["va"] + align(section["vsize"], 4096)) - section["va"]

    fa = image.file_alignment
    hosts = [s for name in (".rdata", ".text", ".rsrc") for s in image.sections if s["name"] == name and s["raw_size"]]
    spare_at = {id(s): align(s["vsize"], 4) for s in hosts}
    spare = [max(0, min(s["raw_size"], room(s)) - spare_at[id(s)]) for s in hosts]
    best = None
    for extra in range(0, room(pdata), fa):
        capacity = align(len(table), fa) + extra
        if capacity > room(pdata):
            break
        # The table's section, each host's padding, the records' own section.
        groups, used = [[] for _ in range(len(hosts) + 2)], [len(table)] + [0] * len(hosts)
        for record in shared:
            for i, free in enumerate([capacity] + spare):
                if used[i] + len(record) <= free:
                    groups[i].append(record)
                    used[i] += len(record)
                    break
            else:
                groups[-1].append(record)
        outer_size = sum(map(len, groups[-1]))
        if outer_size > room(xdata):
            continue
        blocks = align(used[0], fa) + align(outer_size, fa)
        if best is None or blocks < best[0]:
            best = (blocks, groups)
    if best is None:
        return data, "the records do not fit"
    _, groups = best
    where = {}
    contents = {id(pdata): bytearray(table), id(xdata): bytearray()}
    for host, group in zip(hosts, groups[1:-1]):
        if group:
            contents[id(host)] = bytearray(image.data[host["raw_at"]:host["raw_at"] + spare_at[id(host)]])
    for home, group in zip([pdata] + hosts + [xdata], groups):
        for record in group:
            where[record] = home["va"] + len(contents[id(home)])
            contents[id(home)] += record
    for i, (_, rva) in enumerate(kept):
        struct.pack_into("<I", contents[id(pdata)], 12 * i + 8, where[records[rva]])

    out = relaid(image, placed, {key: (body, True) for key, body in contents.items()})
    struct.pack_into("<I", out, image.opt + 112 + 8 * EXCEPTION_DIRECTORY + 4, len(table))
    if len(out) >= len(image.data):
        return data, "nothing to gain"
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


def drop_eh_frame(data):
    """A 32-bit image without the DWARF unwind tables of the runtime's and libgcc's few functions
    (GCC writes them where the program's own are off), or (data, reason). Only an unwinder that
    the start-up registers them with reads them, and the program's start-up is its own: the
    section keeps its place in memory, zeros, and loses its bytes in the file and its addresses
    in the relocations."""
    image = Image(data)
    if image.machine != IMAGE_FILE_MACHINE_I386 or image.magic != 0x10B:
        return data, "not a 32-bit image"
    if image.symbols:
        return data, "the image carries a symbol table"
    frames = next((s for s in image.sections if s["name"] == ".eh_fram"), None)  # ".eh_frame", cut to 8
    if frames is None or not frames["raw_size"]:
        return data, "no unwind tables"
    relocs_rva, relocs_size = image.directory(BASERELOC_DIRECTORY)
    relocs = image.section_of(relocs_rva) if relocs_rva else None
    if relocs is None or relocs_rva != relocs["va"]:
        return data, "the relocations do not begin a section of their own"
    base = struct.unpack_from("<I", image.data, image.opt + 28)[0]
    start, end = frames["va"], frames["va"] + frames["vsize"]
    inside = lambda rva: start <= rva < end
    for place in image.relocated_places():
        if not inside(place) and inside(struct.unpack_from("<I", image.data, image.offset(place))[0] - base):
            return data, f"the address at {place:#x} points into the unwind tables"
    placed, why = laid_out(image)
    if why:
        return data, why

    # The relocation blocks again, without the places in the tables.
    blocks = bytearray()
    at, stop = image.offset(relocs_rva), image.offset(relocs_rva) + relocs_size
    while at + 8 <= stop:
        page, size = struct.unpack_from("<II", image.data, at)
        if size < 8:
            break
        entries = [e for e in struct.unpack_from(f"<{(size - 8) // 2}H", image.data, at + 8)
                   if e >> 12 and not inside(page + (e & 0xFFF))]
        if entries:
            entries += [0] * (len(entries) % 2)
            blocks += struct.pack(f"<II{len(entries)}H", page, 8 + 2 * len(entries), *entries)
        at += size

    out = relaid(image, placed, {id(frames): (b"", False), id(relocs): (blocks, True)})
    struct.pack_into("<I", out, image.opt + 96 + 8 * BASERELOC_DIRECTORY + 4, len(blocks))
    return bytes(out), None


def zero_data(data):
    """The image without the bytes of an initialised data section that holds nothing but zeros
    (the handles of the DLLs loaded when first called, counters): the loader zero-fills its
    memory as it does for uninitialised data. Or (data, reason)."""
    image = Image(data)
    if image.symbols:
        return data, "the image carries a symbol table"
    section = next((s for s in image.sections if s["name"] == ".data"), None)
    if section is None or not section["raw_size"]:
        return data, "no initialised data"
    if any(image.data[section["raw_at"]:section["raw_at"] + min(section["vsize"], section["raw_size"])]):
        return data, "the data is not all zeros"
    if any(section["va"] <= place < section["va"] + section["vsize"] for place in image.relocated_places()):
        return data, "the data holds addresses"
    placed, why = laid_out(image)
    if why:
        return data, why
    return bytes(relaid(image, placed, {id(section): (b"", False)})), None


def same_records(before, after):
    """Every function of before finds the record bytes it had in after, and only a leaf function
    is left without an entry."""
    a, b = Image(before), Image(after)

    def table(image):
        out = {}
        for entry, rva in image.functions():
            begin, end = struct.unpack_from("<II", image.data, entry)
            out[begin] = (end, image.record(rva))
        return out

    ta, tb = table(a), table(b)
    return set(tb) <= set(ta) and all(tb.get(begin) == (end, record) if record != LEAF_RECORD else begin not in tb
                                      for begin, (end, record) in ta.items())


def same_relocations(before, after):
    """The relocated places of after are those of before but the ones in the dropped tables."""
    a, b = Image(before), Image(after)
    frames = next(s for s in b.sections if s["name"] == ".eh_fram")
    dropped = range(frames["va"], frames["va"] + frames["vsize"])
    return sorted(b.relocated_places()) == sorted(p for p in a.relocated_places() if p not in dropped)


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        image = f.read()
    # Each step, what it does, and the check that the program finds what it found before.
    steps = [(fold, "unwind records shared", same_records),
             (drop_eh_frame, "unwind tables dropped", same_relocations),
             (zero_data, "zero data left to the loader", lambda before, after: True)]
    for step, done, same in steps:
        after, why = step(image)
        if why:
            continue
        if not same(image, after):
            print(f"{argv[1]}: {step.__name__} changed what the program finds; left as it was", file=sys.stderr)
            return 1
        print(f"{argv[1]}: {done}, {len(image) - len(after)} bytes saved")
        image = after
    with open(argv[1], "wb") as f:
        f.write(image)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
