#!/usr/bin/env python3
"""Writes small debug-object files byte by byte from the documented layout,
independently of the library, with what a reader must find in them.

Usage: dbg_golden.py OUTDIR

For each fixture NAME it writes OUTDIR/NAME.dbg (or .dlo) and
OUTDIR/NAME.expect: one line per header field ("field value"), per
directory entry ("head T offset max reserved option0 option1"), per table
count ("count T n") and per record ("T<table> <index> fields..."), in the
order the tests dump a debug object.  Fixtures whose name ends in "-rw" are
also the exact bytes the library must write back.  Names holding "-plain"
are not compressed.
"""
import os
import struct
import sys

from golden_items import END, Writer as ItemWriter, s32, sleb, uleb

NUM_TABLES = 21
ENCODING = {"16bit": 2, "32bit": 4, "64bit": 8}
MODE = {"16bit": 0, "32bit": 2, "64bit": 3}

STRINGS, FILES, PROCS, SYMS, AUXTYPES, AUXS, FRAMES, TYPEDEFS = range(8)
HASHDEFINEHASHS, HASHDEFINES, LINES, STATICCALLS, CROSSREFS, SYMCOPYFORWARD = range(8, 14)
ATTRIBUTES, REFERENCES, INCLUDEREFS, IAUXINDIRECTS, CODETREES = range(14, 19)
ACTUALCALLS, STACKFRAMES = 19, 20


class Writer(ItemWriter):
    """The container's item encodings; positions count from the file start."""

    def __init__(self, compressed, mode, raw):
        super().__init__(compressed)
        self.mode = mode
        self.raw = raw

    def ci64(self, v):
        self.b += sleb(v) if self.compressed else struct.pack(">q", v)

    def cidx(self, v):
        if self.compressed:
            self.b += uleb((v + 1) & 0xFFFFFFFF)
        else:
            self.u32(v)

    def cidx_n(self, *vs):
        if not self.compressed:
            for v in vs:
                self.u32(v)
            return
        self.cidx(vs[0])
        for prev, v in zip(vs, vs[1:]):
            self.ci32(s32(v - prev))

    def gadr(self, high, low):
        if self.mode == "64bit":
            self.u32(high)
            self.u32(low)
        elif self.mode == "32bit":
            self.u32(low)
        else:
            self.u16(low)

    def words(self, ws):
        if self.raw:
            p = (4 - len(self.b) % 4) % 4
            self.b += bytes(170 + k for k in range(p, 0, -1))
            for w in ws:
                self.b += struct.pack("<I", w & 0xFFFFFFFF)
        else:
            for w in ws:
                self.u32(w)


def header_fields(version, dlo, mode):
    """A header whose every field passes the checks, with distinct values."""
    return {
        "magic": "..bof.a.2Ec..b..5f3e2a10..00001234",
        "addressMode": MODE[mode], "fIsDlOFile": dlo, "fHasAddresses": 1, "fHasSourceInfo": 1,
        "producerInfoA": 7, "producerType": 5, "specialCh": ord("."),
        "producerProperties": 0x1A5 if version >= 21 else 0x85,
        "language": 4, "lcAbiStyle": 1, "lcAbiVersion": 2, "lcMangleStyle": 3,
        "lcMangleVersion": 4, "compilationHostType": 6, "optionByteA": 0xC3,
        "fCodeCoverageAnalysis": 2, "optionFlags": 3, "optionByteB": 0x5A, "iSymGlobal": -1,
        "dnmStringBase": 1000 if dlo else 0, "numDnmStrings": 10 if dlo else 0,
    }


def header_as_read(version, f):
    e = dict(f)
    e["version"] = version
    if version < 15:
        e["fHasAddresses"] = f["fIsDlOFile"]
    if version < 12:
        for k in ("producerInfoA", "producerType", "specialCh", "producerProperties"):
            e[k] = 0
    elif version < 21 and f["producerProperties"] & 0x80:
        e["producerProperties"] = (f["producerProperties"] & 0xFF) | 0x100
    if version < 14:
        e["language"] = 0
    if version < 23:
        for k in ("lcAbiStyle", "lcAbiVersion", "lcMangleStyle", "lcMangleVersion"):
            e[k] = 0
    if version < 27:
        for k in ("compilationHostType", "optionByteA", "fCodeCoverageAnalysis", "optionFlags",
                  "optionByteB"):
            e[k] = 0
    return e


def write_header(w, version, f):
    w.u32(version)
    w.string(f["magic"])
    w.u8(ENCODING[w.mode])
    w.u8(f["fIsDlOFile"])
    if version >= 15:
        w.u8(f["fHasAddresses"])
    w.u8(f["fHasSourceInfo"])
    if version >= 12:
        w.u8(f["producerInfoA"])
        w.u8(f["producerType"])
        w.u8(f["specialCh"])
        if version >= 21:
            w.u32(f["producerProperties"])
        else:
            w.u8(f["producerProperties"])
    if version >= 14:
        w.u8(f["language"])
    if version >= 23:
        for k in ("lcAbiStyle", "lcAbiVersion", "lcMangleStyle", "lcMangleVersion"):
            w.u8(f[k])
    if version >= 27:
        for k in ("compilationHostType", "optionByteA", "fCodeCoverageAnalysis", "optionFlags",
                  "optionByteB"):
            w.u8(f[k])
    w.u32(f["iSymGlobal"])
    if f["fIsDlOFile"]:
        w.u32(f["dnmStringBase"])
        w.u32(f["numDnmStrings"])


class Obj:
    """The records of a fixture, as a reader of its version finds them."""

    def __init__(self, version, frame_format):
        v = version
        self.version = v
        self.frame_format = frame_format
        self.strings = b"\0\0main\0x.c\0FOO\0" + b"1\0"
        self.frames = [(-16, 32, 7, 9), (0, 1 << 20, 0, 0xFFFFFFFF)] if frame_format else []
        if v >= 36 and frame_format:
            self.frames.append((-(1 << 40), 1 << 33, 1, 2))
        self.typedefs = [(2, -1), (7, -1)]
        self.hash_buckets = [-1, 1, 0]
        col = 4 if v >= 32 else -1
        # iFile and iLine are stored from 28, iCol from 32.
        old = v < 28
        self.hash_defines = [(11, 15, -1 if old else 0, -1 if old else 9, col, -1),
                             (7, 0, -1 if old else 0, -1 if old else 3, col, 0)]
        # Below 33 the flags are not stored: a call after one with a target
        # reads flag 0.
        if v >= 33:
            self.static_calls = [(0x11, 2), (0, 0), (0x1D, 7)]
        else:
            self.static_calls = [(0, 2), (1, 0), (0, 7)]
        self.xrefs = [(-1, -1, 10, 2, 3), (-1, -1, 0, -1, 17), (-1, -1, 300, 70000, 0)]
        self.include_refs = [-1, -1]
        self.code_trees = [(-1, 5, 1, 24, 15, 48), (-1, 0, 0, 0, 0, 0)] if v >= 32 else []
        self.attributes = [(2, 11), (0, 7)]
        self.actual_calls = [(0x1FFD, -5, 7), (0, 1 << 31 if v >= 36 else 1 << 30, 0)]
        # adr high, adr low, iFrame, iSym, reg
        self.stack_frames = [(0, 0x400123, 1 if frame_format else -1, -1, 31),
                             (1, 0x10, -1, -1, -1)]

    def counts(self):
        c = [0] * NUM_TABLES
        c[STRINGS] = len(self.strings)
        c[FRAMES] = len(self.frames)
        c[TYPEDEFS] = len(self.typedefs)
        c[HASHDEFINEHASHS] = len(self.hash_buckets)
        c[HASHDEFINES] = len(self.hash_defines)
        c[STATICCALLS] = len(self.static_calls)
        c[CROSSREFS] = len(self.xrefs)
        c[ATTRIBUTES] = len(self.attributes)
        c[INCLUDEREFS] = len(self.include_refs)
        c[CODETREES] = len(self.code_trees)
        c[ACTUALCALLS] = len(self.actual_calls)
        c[STACKFRAMES] = len(self.stack_frames)
        return c


def write_tables(w, o, starts):
    """The tables in the order the library writes them; starts[t] receives
    each table's offset."""
    v = o.version

    def table(t, n, body):
        starts[t] = len(w.b) if n else 0
        if n:
            body()
            w.b += END

    def frames():
        for a, b, c, d in o.frames:
            (w.ci64 if v >= 36 else w.ci32)(a)
            (w.ci64 if v >= 36 else w.ci32)(b)
            w.u32(c)
            if o.frame_format == 2:
                w.u32(d)

    def typedefs():
        for name, isym in o.typedefs:
            w.cidx(name)
            w.cidx(isym)

    def buckets():
        for b in o.hash_buckets:
            w.cidx(b)

    def hash_defines():
        for name, value, ifile, iline, icol, iprev in o.hash_defines:
            if v < 32:
                w.gadr(0, 0)
            w.cidx_n(name, value)
            if v < 34:
                w.u16(iprev)
            else:
                w.cidx(iprev)
            if v >= 28:
                w.cu32(ifile)
                w.cu32(iline)
            if v >= 32:
                w.cu32(icol)

    def static_calls():
        for flags, target in o.static_calls:
            if v >= 33:
                w.cu32(flags)
            w.cidx(target)

    def xrefs():
        for isym, ifile, iline, icol, ref in o.xrefs:
            for x in (isym, ifile, iline, icol):
                w.cidx(x)
            w.u8(ref)

    def include_refs():
        for f in o.include_refs:
            w.cidx(f)

    def code_trees():
        for isym, link, is_type, sk, ek, ok in o.code_trees:
            w.ci32(isym)
            w.cu32(link)
            for x in (is_type, sk, ek, ok):
                w.u8(x)

    def attributes():
        for name, value in o.attributes:
            w.cidx(name)
            w.cidx(value)

    def strings():
        w.b += o.strings

    def actual_calls():
        for flags, value, target in o.actual_calls:
            w.cu32(flags)
            (w.ci64 if v >= 36 else w.ci32)(value)
            w.cidx(target)

    def stack_frames():
        for high, low, iframe, isym, reg in o.stack_frames:
            w.gadr(high, low)
            w.cu32(iframe)
            w.cu32(isym)
            w.cu32(reg)

    c = o.counts()
    for t, body in ((TYPEDEFS, typedefs), (FRAMES, frames), (HASHDEFINEHASHS, buckets),
                    (HASHDEFINES, hash_defines), (STATICCALLS, static_calls), (CROSSREFS, xrefs),
                    (INCLUDEREFS, include_refs), (CODETREES, code_trees),
                    (ATTRIBUTES, attributes), (STRINGS, strings), (ACTUALCALLS, actual_calls),
                    (STACKFRAMES, stack_frames)):
        table(t, c[t], body)


def debug_object(version, dlo=0, compressed=True, mode="64bit", frame_format=2,
                 frame_option=1, num_tables=NUM_TABLES, magic=None):
    raw = version >= 18
    w = Writer(compressed, mode, raw)
    w.b += b"\x7fVEK"
    w.u32(1)
    w.u32(2 if dlo else 1)
    w.u32(1 if compressed else 0)
    w.u8(ENCODING[mode])
    w.u8(0)
    w.u8(2 if raw else 0)
    w.u8(0)
    f = header_fields(version, dlo, mode)
    if magic is not None:
        f["magic"] = magic or None
    write_header(w, version, f)
    o = Obj(version, frame_format)
    counts = o.counts()
    # Directory entries: max, reserved, option bytes.
    entries = []
    for t in range(num_tables):
        m = counts[t] if t < NUM_TABLES else 9
        r = t % 3 if t < NUM_TABLES else 0
        o1, o2 = (frame_format, frame_option) if t == FRAMES else (0, 0)
        entries.append([m, r, o1, o2])
    w.u8(num_tables)
    wide = version >= 36
    at = len(w.b)
    w.b += bytes(num_tables * (8 if wide else 4))
    for m, r, o1, o2 in entries:
        w.cu32(m)
        w.cu32(r)
        w.u8(o1)
        w.u8(o2)
    starts = [0] * NUM_TABLES
    write_tables(w, o, starts)
    offsets = starts + [0] * (num_tables - NUM_TABLES)
    packed = b"".join(struct.pack(">Q" if wide else ">I", x) for x in offsets[:num_tables])
    w.b[at:at + len(packed)] = packed

    e = header_as_read(version, f)
    lines = [f"{k} {e[k] if e[k] is not None else '(null)'}" for k in (
        "version", "magic", "addressMode", "fIsDlOFile", "fHasAddresses", "fHasSourceInfo",
        "producerInfoA", "producerType", "specialCh", "producerProperties", "language",
        "lcAbiStyle", "lcAbiVersion", "lcMangleStyle", "lcMangleVersion",
        "compilationHostType", "optionByteA", "fCodeCoverageAnalysis", "optionFlags",
        "optionByteB", "iSymGlobal", "dnmStringBase", "numDnmStrings")]
    lines.append(f"numTables {num_tables}")
    lines.append(f"frameFormat {frame_format}")
    lines.append(f"frameOption {frame_option & 1}")
    for t in range(NUM_TABLES):
        m, r, o1, o2 = entries[t] if t < num_tables else (0, 0, 0, 0)
        lines.append(f"head {t} {starts[t]} {m} {r} {o1} {o2}")
    for t in range(NUM_TABLES):
        lines.append(f"count {t} {counts[t]}")
    lines += record_lines(o, mode)
    return bytes(w.b), lines


def record_lines(o, mode):
    out = []
    if o.strings:
        out.append("T0 " + o.strings.hex())
    for i, (a, b, c, d) in enumerate(o.frames):
        out.append(f"T6 {i} {a} {b} {c}" + (f" {d}" if o.frame_format == 2 else ""))
    out += [f"T7 {i} {n} {s}" for i, (n, s) in enumerate(o.typedefs)]
    out += [f"T8 {i} {b}" for i, b in enumerate(o.hash_buckets)]
    out += [f"T9 {i} " + " ".join(str(x) for x in r) for i, r in enumerate(o.hash_defines)]
    out += [f"T11 {i} {f} {t}" for i, (f, t) in enumerate(o.static_calls)]
    out += [f"T12 {i} " + " ".join(str(x) for x in r) for i, r in enumerate(o.xrefs)]
    out += [f"T14 {i} {n} {v}" for i, (n, v) in enumerate(o.attributes)]
    out += [f"T16 {i} {f}" for i, f in enumerate(o.include_refs)]
    out += [f"T18 {i} " + " ".join(str(x) for x in r) for i, r in enumerate(o.code_trees)]
    out += [f"T19 {i} {f} {v} {t}" for i, (f, v, t) in enumerate(o.actual_calls)]
    for i, (high, low, iframe, isym, reg) in enumerate(o.stack_frames):
        # Below 64 bits only the low word is stored; the rest stays 0.
        if mode != "64bit":
            high = 0
        if mode == "16bit":
            low &= 0xFFFF
        out.append(f"T20 {i} {high} {low} {iframe} {isym} {reg}")
    return out


# Every version at which the header, the directory or a stored table
# changes, with neighbours.
BOUNDARIES = [5, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 25, 26, 27, 28, 29, 30, 31,
              32, 33, 34, 35, 36, 37, 41, 42]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    fixtures = []
    for v in BOUNDARIES:
        fixtures.append((f"v{v}-rw", v, {}))
    for v in (14, 15, 27, 36, 41):
        fixtures.append((f"dlo-v{v}-rw", v, {"dlo": 1}))
    for v in (17, 18, 32, 35, 36):
        fixtures.append((f"v{v}-plain-rw", v, {"compressed": False}))
    fixtures.append(("mode32-v30-rw", 30, {"mode": "32bit"}))
    fixtures.append(("mode32-v37-plain-rw", 37, {"mode": "32bit", "compressed": False}))
    fixtures.append(("frames1-v33-rw", 33, {"frame_format": 1, "frame_option": 0}))
    fixtures.append(("frames0-v36-rw", 36, {"frame_format": 0, "frame_option": 0}))
    fixtures.append(("tables30-v31", 31, {"num_tables": 30}))
    fixtures.append(("tables30-v40", 40, {"num_tables": 30}))
    fixtures.append(("nullmagic-v30-rw", 30, {"magic": ""}))
    for name, v, opts in fixtures:
        data, lines = debug_object(v, **opts)
        ext = ".dlo" if opts.get("dlo") else ".dbg"
        with open(os.path.join(out, name + ext), "wb") as fh:
            fh.write(data)
        with open(os.path.join(out, name + ".expect"), "w") as fh:
            fh.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
