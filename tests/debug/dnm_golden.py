#!/usr/bin/env python3
"""Writes small name-map files byte by byte from the documented layout,
independently of the library, with the values a reader must find in them.

Usage: dnm_golden.py OUTDIR

For each fixture NAME it writes OUTDIR/NAME.dnm and one line per field to
OUTDIR/NAME.expect ("field value", numbers in decimal, strings as text or
"(null)").  Fixtures whose name ends in "-rw" are also the exact bytes the
library must write back.
"""
import copy
import os
import struct
import sys

from golden_items import END, Writer, sleb, uleb

ADDRESS_ENCODING = {"32bit": 4, "64bit": 8, "16bit": 2}


def literal_pack(data):
    """LZSS stream of literals only: one flag byte per group of up to eight."""
    out = bytearray()
    for i in range(0, len(data), 8):
        group = data[i:i + 8]
        out.append((1 << len(group)) - 1)
        out += group
    return bytes(out)


def name_map(version, fields, strings, num_tables=36, pack=False, mode="32bit"):
    """Container header, name-map header, directory and the Strings table."""
    w = Writer()
    # Container: magic, format version 1, kind 3 (name map), compressed,
    # address encoding, no descriptors, raw-array order, a zero byte.
    w.b += b"\x7fVEK"
    w.u32(1)
    w.u32(3)
    w.u32(1)
    w.u8(ADDRESS_ENCODING[mode])
    w.u8(0)
    w.u8(2 if version >= 27 else 0)
    w.u8(0)

    f = fields
    w.u32(version)
    if version >= 16:
        w.string(f["magic"])
    if version >= 20:
        w.string(f["origMagic"])
    if version >= 16:
        w.string(f["updateMagic"])
    if version >= 21:
        w.string(f["updateOrigMagic"])
    w.u8(ADDRESS_ENCODING[mode])
    for k in ("endianFlag", "runTimeRelocatable", "optionByteA", "isUpdate"):
        w.u8(f[k])
    if version >= 16:
        w.u8(f["inPlaceUpdate"])
    w.u32(f["textAdrA"])
    if version >= 13:
        w.u32(f["textAdrB"])
    if version >= 19:
        for k in ("optionByteB", "objectModuleFormat", "objectModuleType", "optionByteC"):
            w.u8(f[k])
    if version >= 25:
        for k in ("fileTextDataOverlap", "optionByteD", "optionByteE", "labelsHaveSectionIds"):
            w.u8(f[k])
        if version >= 32:
            w.u8(f["bytesPerTextAddressUnit"])
            w.u8(f["bytesPerDataAddressUnit"])
        else:
            w.u8(f["unitByte"])
        for k in ("optionByteF", "optionByteG", "optionByteH"):
            w.u8(f[k])
    if version >= 29:
        for k in ("strictTextData", "cppAbiStyle", "cppMangleStyle", "optionByteI"):
            w.u8(f[k])
    w.u32(f["execMtime"])
    if version >= 22:
        w.u32(f["iDloFileUpdateLinkBase"])
        w.u32(f["iLinkLabelUpdateLinkBase"])
    if version >= 31:
        w.u32(f["fileNumTextLabelsByAdr"])
        w.u8(f["encodingType"])
        w.u8(f["fileDnmFlags"])
        w.u8(f["optionByteJ"])
        w.u8(f["optionByteK"])
        w.u32(f["optionWordA"])
        w.u32(f["optionWordB"])
    w.u8(num_tables)

    wide = version >= 40
    payload = Writer()
    if pack:
        packed = literal_pack(strings)
        payload.u32(0x5041434B)
        payload.ci32(len(packed))
        payload.b += packed
    else:
        payload.b += strings
    payload.b += END

    entries = [(len(strings), 0, 0, 0)] + [(0, 0, 0, 0)] * (num_tables - 1)
    tail = Writer()
    for m, r, o1, o2 in entries:
        tail.cu32(m)
        tail.cu32(r)
        tail.u8(o1)
        tail.u8(o2)
    offsets_size = num_tables * (8 if wide else 4)
    strings_offset = len(w.b) + offsets_size + len(tail.b) - 0  # from the GFile start
    for i in range(num_tables):
        off = strings_offset if i == 0 else 0
        if wide:
            w.u64(off)
        else:
            w.u32(off)
    w.b += tail.b
    assert len(w.b) == strings_offset
    w.b += payload.b
    return bytes(w.b)


def base_fields():
    return {
        "magic": "M1", "origMagic": "OM", "updateMagic": "UM", "updateOrigMagic": "UOM",
        "endianFlag": 1, "runTimeRelocatable": 1, "optionByteA": 0x11, "isUpdate": 1,
        "inPlaceUpdate": 1, "textAdrA": 0x1000, "textAdrB": 0x2000,
        "optionByteB": 0x21, "objectModuleFormat": 2, "objectModuleType": 3, "optionByteC": 0x23,
        "fileTextDataOverlap": 1, "optionByteD": 0x25, "optionByteE": 0x26,
        "labelsHaveSectionIds": 1, "bytesPerTextAddressUnit": 2, "bytesPerDataAddressUnit": 2,
        "unitByte": 2, "optionByteF": 0x27, "optionByteG": 0x28, "optionByteH": 0x29,
        "strictTextData": 0, "cppAbiStyle": 5, "cppMangleStyle": 4, "optionByteI": 0x2A,
        "execMtime": 0x12345678, "iDloFileUpdateLinkBase": 7, "iLinkLabelUpdateLinkBase": 9,
        "fileNumTextLabelsByAdr": 3, "encodingType": 1, "fileDnmFlags": 0x05,
        "optionByteJ": 0x2B, "optionByteK": 0x2C,
        "optionWordA": 0xA0A0A0A0, "optionWordB": 0xB0B0B0B0,
    }


def expected(version, f):
    """What a reader must find, with the defaults of fields the version lacks."""
    e = {"version": version}
    e["magic"] = f["magic"] if version >= 16 else None
    e["origMagic"] = f["origMagic"] if version >= 20 else e["magic"]
    e["updateMagic"] = f["updateMagic"] if version >= 16 else None
    e["updateOrigMagic"] = f["updateOrigMagic"] if version >= 21 else e["updateMagic"]
    for k in ("endianFlag", "runTimeRelocatable", "optionByteA", "isUpdate", "textAdrA",
              "execMtime"):
        e[k] = f[k]
    e["inPlaceUpdate"] = f["inPlaceUpdate"] if version >= 16 else 0
    e["textAdrB"] = f["textAdrB"] if version >= 13 else 0xFFFFFFFF
    for k in ("optionByteB", "objectModuleFormat", "objectModuleType", "optionByteC"):
        e[k] = f[k] if version >= 19 else 0
    for k in ("fileTextDataOverlap", "optionByteD", "optionByteE", "labelsHaveSectionIds",
              "optionByteF", "optionByteG", "optionByteH"):
        e[k] = f[k] if version >= 25 else 0
    if version >= 32:
        t, d = f["bytesPerTextAddressUnit"], f["bytesPerDataAddressUnit"]
    elif version >= 25:
        b = f["unitByte"] or 1
        t, d = (b & 15, b >> 4) if b & 0xF0 else (b, b)
    else:
        t, d = 1, 1
    e["bytesPerTextAddressUnit"], e["bytesPerDataAddressUnit"] = t, d
    if version >= 29:
        for k in ("strictTextData", "cppAbiStyle", "cppMangleStyle", "optionByteI"):
            e[k] = f[k]
    else:
        e["strictTextData"] = 1 if t == 2 else 0
        for k in ("cppAbiStyle", "cppMangleStyle", "optionByteI"):
            e[k] = 0
    for k in ("iDloFileUpdateLinkBase", "iLinkLabelUpdateLinkBase"):
        e[k] = f[k] if version >= 22 else 0
    if version >= 31:
        for k in ("fileNumTextLabelsByAdr", "encodingType", "optionByteJ", "optionByteK",
                  "optionWordA", "optionWordB"):
            e[k] = f[k]
        flags = f["fileDnmFlags"]
        if version <= 42 and (flags & 0xFE) == 0xFE:
            flags = (flags & 1) | 2
        e["dnmFlags"] = flags
    else:
        for k in ("fileNumTextLabelsByAdr", "encodingType", "optionByteJ", "optionByteK",
                  "dnmFlags"):
            e[k] = 0
        e["optionWordA"] = e["optionWordB"] = 0xFFFFFFFF
    e["textDataOverlap"] = e["fileTextDataOverlap"]
    e["numTextLabelsByAdr"] = e["fileNumTextLabelsByAdr"]
    return e


STRINGS = b"\0\0main\0foo.c\0"

# Every version at which the header or directory layout changes, and its
# neighbours.
BOUNDARIES = [10, 12, 13, 15, 16, 19, 20, 21, 22, 24, 25, 28, 29, 31, 32, 36, 37, 39, 40, 42,
              43, 44]


# ---------------------------------------------------------------------------
# Maps with every table.  The records are given with their in-memory values;
# full_map encodes them at a version and full_dump lists what a reader must
# find (fields the version lacks take their defaults, tables it lacks are
# empty, flag bits follow the version's rules).  The dump has the form the
# C++ test prints: one line per record, then the entries of each index table.

FULL_STRINGS = b"\0\0main\0foo.c\0libz\0/usr/src\0"
MAIN, FOO, LIBZ, SRC = 2, 7, 13, 18
ALL_ONES64 = (1 << 64) - 1

SECTIONS = [
    dict(name=MAIN, otherName=FOO, begin=0x1000, end=0x1800, fileOffset=0x200, extraValue64=0x33,
         extraValue=-7, extraWord=0x44, sectionId=1, extraIndexA=5, extraIndexB=6, sc=1,
         flags=(1 << 0) | (1 << 1) | (1 << 2) | (1 << 7) | (1 << 8)),
    # Begins inside the first: text and data may overlap.
    dict(name=FOO, otherName=MAIN, begin=0x1400, end=0x2000, fileOffset=0x300, extraValue64=0,
         extraValue=3, extraWord=0, sectionId=2, extraIndexA=-1, extraIndexB=0, sc=3,
         flags=(1 << 4) | (1 << 9)),
]
DLO_FILES = [
    dict(name=LIBZ, baseName=LIBZ, path=SRC, magic=MAIN, origMagic=FOO, iTopLevelSourceFile=0,
         iLibrary=0, objectFileBaseName=FOO, timeStamp=1000, dlaOffset=0x1234, language=12,
         flags=(1 << 0) | (1 << 1) | (1 << 9) | (1 << 11)),
    dict(name=MAIN, baseName=MAIN, path=MAIN, magic=FOO, origMagic=FOO, iTopLevelSourceFile=-1,
         iLibrary=-1, objectFileBaseName=MAIN, timeStamp=2000, dlaOffset=ALL_ONES64,
         language=30, flags=(1 << 3) | (1 << 5) | (1 << 8)),
]
FILES = [
    dict(baseName=FOO, relName=FOO, fullName=SRC, extraIndex=3, extraValue=-2, iDbg=0, iFile=0,
         language=1, extraByte=9, flags=0x9),
    dict(baseName=MAIN, relName=MAIN, fullName=MAIN, extraIndex=-1, extraValue=5, iDbg=-1,
         iFile=-1, language=255, extraByte=0, flags=0),
]
LABELS = [
    dict(useName=MAIN, mangledName=MAIN, linkName=MAIN, iDbg=0, iSym=5, iFile=0, sectionId=1,
         address=0x1010, size=16, sc=1, llc=3, extraByte=7,
         flags=(1 << 0) | (1 << 2) | (1 << 10) | (1 << 24)),
    dict(useName=FOO, mangledName=FOO, linkName=LIBZ, iDbg=-1, iSym=-1, iFile=-1, sectionId=-1,
         address=0x1020, size=0, sc=2, llc=0, extraByte=0, flags=(1 << 5) | (1 << 7)),
    dict(useName=LIBZ, mangledName=SRC, linkName=LIBZ, iDbg=1, iSym=9, iFile=1, sectionId=2,
         address=0x3000, size=4, sc=3, llc=22, extraByte=255, flags=1 << 18),
]
TYPES = [
    dict(useName=MAIN, mangledName=FOO, iDbg=0, iSym=4, size=8, stm=3, flags=1 << 1),
    # iDbg equal to the Dlo Files count is allowed for types.
    dict(useName=LIBZ, mangledName=LIBZ, iDbg=2, iSym=0, size=0, stm=28, flags=0x9),
]
MEMBERS = [dict(useName=MAIN, iUserType=1, iMember=7)]
LIBRARIES = [dict(name=LIBZ, baseName=LIBZ)]
UPDATES = [dict(baseName=MAIN, magic=FOO, updateMagic=LIBZ, updateOrigMagic=SRC,
                modificationTime=3000, iDloFileBase=1, iLinkLabelBase=2, iLibraryBase=0)]
AGAINSTS = [dict(execBaseName=MAIN, execRelName=FOO, execFullName=LIBZ, magic=SRC)]
STUBS = [dict(linkName=MAIN, iLinkageSection=1, address=0x4000, size=12),
         dict(linkName=FOO, iLinkageSection=-1, address=0x4010, size=0)]
ATTRIBUTES = [dict(name=MAIN, value=FOO), dict(name=LIBZ, value=SRC)]
HASH_HEADS = [1, -1]
DEFINES = [dict(name=MAIN, value=FOO, iFile=0, iLine=3, iCol=4, iPrev=-1),
           dict(name=LIBZ, value=SRC, iFile=1, iLine=0, iCol=-1, iPrev=0)]
TRACES = [dict(adr=0x5000, size=32, kind=4)]
HEADER_SYMBOLS = [(0, 3, 0), (1, 0, 2)]

# Index tables by kind: (entries, first version holding the table).
INDEXES = {
    29: ([1, 0], 30), 17: ([1, 0], 17), 18: ([-1, 0], 22),
    4: ([1, 0], 0), 5: ([0, 1], 0), 6: ([1, 0], 0),
    8: ([0, 1, 2], 0), 9: ([2, 1, 0], 0), 10: ([0, 2, 1], 0), 11: ([1, 0, 2], 0),
    16: ([0], 17), 19: ([-1, 0, 1], 22), 21: ([2], 22), 22: ([1], 23), 23: ([0, 1], 23),
    28: ([0, 1], 28), 13: ([1, 0], 0), 26: ([0, 1], 0), 25: ([1, 0], 0),
}

# Tables a version lacks, by first version.
FIRST_VERSION = {16: 17, 17: 17, 18: 22, 19: 22, 20: 35, 21: 22, 22: 23, 23: 23, 28: 28,
                 29: 30, 31: 36, 32: 36, 35: 42}


class TableWriter(Writer):
    """A Writer that knows the file position of its first byte."""

    def __init__(self, start, raw_arrays):
        super().__init__()
        self.start = start
        self.raw_arrays = raw_arrays

    def pos(self):
        return self.start + len(self.b)

    def words(self, entries):
        if self.raw_arrays:
            pad = (4 - self.pos() % 4) % 4
            for i in range(pad, 0, -1):
                self.u8(170 + i)
            for e in entries:
                self.b += struct.pack("<I", e & 0xFFFFFFFF)
        else:
            for e in entries:
                self.u32(e)


def has_table(v, kind):
    return v >= FIRST_VERSION.get(kind, 0)


def full_tables(v, w, fields, offsets, maxes):
    """Writes the tables at w in reading order, noting offsets and maxes."""
    def start(kind, n):
        maxes[kind] = n if has_table(v, kind) else 0
        offsets[kind] = w.pos() if maxes[kind] else 0

    def end(kind):
        if maxes[kind]:
            w.b += END

    def embedded(kind):
        entries, first = INDEXES[kind]
        if v < first:
            return
        maxes[kind] = len(entries)
        offsets[kind] = w.pos()
        w.words(entries)

    # Strings
    start(0, len(FULL_STRINGS))
    if v >= 37 and fields["encodingType"] == 0:
        packed = literal_pack(FULL_STRINGS)
        w.u32(0x5041434B)
        w.ci32(len(packed))
        w.b += packed
    else:
        w.b += FULL_STRINGS
    end(0)

    start(1, len(SECTIONS))
    for r in SECTIONS:
        w.cidx_n(r["name"], r["otherName"])
        w.u32(r["begin"])
        w.ci32(r["end"] - r["begin"])
        if v >= 40:
            w.cu64(r["fileOffset"])
        else:
            w.u32(r["fileOffset"])
        w.ci32(r["extraValue"])
        w.u8(r["sc"])
        if v >= 24:
            w.cidx(r["sectionId"])
            w.cidx(r["extraIndexA"])
        if v >= 30:
            w.cidx(r["extraIndexB"])
            w.cu32(r["flags"])
        elif v >= 23:
            w.u8(r["flags"] & 0xFF)
        else:
            w.u8(r["flags"] & 0x87)  # bits 3 to 6 are not stored
        if v >= 34:
            if v >= 40:
                w.cu64(r["extraValue64"])
            else:
                w.u32(r["extraValue64"])
            w.u32(r["extraWord"])
    if v >= 30:
        embedded(29)
    end(1)

    start(2, len(DLO_FILES))
    for r in DLO_FILES:
        w.cidx_n(r["name"], r["baseName"], r["path"])
        w.cidx_n(r["magic"], r["origMagic"])
        if v >= 11:
            w.cidx(r["iTopLevelSourceFile"])
            w.cidx(r["objectFileBaseName"])
        w.cu32(r["timeStamp"])
        if v >= 40:
            w.cu64(r["dlaOffset"])
        else:
            w.cu32(r["dlaOffset"] & 0xFFFFFFFF)
        if v >= 19:
            w.u8(r["language"])
        if v >= 13:
            w.cidx(r["iLibrary"])
            f = r["flags"]
            if v < 43:
                f = (f | (1 << 8) if f & (1 << 9) else f) & ~(1 << 9)
            if v <= 16:
                f &= ~(1 << 5)
            w.cu32(f)
    for k in (17, 18):
        embedded(k)
    end(2)

    start(3, len(FILES))
    for r in FILES:
        w.cidx_n(r["baseName"], r["relName"], r["fullName"])
        w.cidx(r["extraIndex"])
        w.ci32(r["extraValue"])
        if v >= 15:
            w.u8(r["language"])
            w.u8(r["extraByte"])
        if v >= 17:
            w.cu32(r["flags"])
        w.cidx(r["iDbg"])
        w.cidx(r["iFile"])
    for k in (4, 5, 6):
        embedded(k)
    end(3)

    start(7, len(LABELS))
    for r in LABELS:
        w.cidx_n(r["useName"], r["mangledName"], r["linkName"])
        if v >= 25 and fields["labelsHaveSectionIds"]:
            w.cidx(r["sectionId"])
        w.u32(r["address"])
        if v >= 40:
            w.ci64(r["size"])
        else:
            w.ci32(r["size"])
        w.cidx(r["iDbg"])
        w.cidx(r["iSym"])
        if v >= 14:
            w.cidx(r["iFile"])
        w.u8(r["sc"])
        w.u8(r["llc"])
        w.u8(r["extraByte"])
        if v >= 16:
            w.cu32(r["flags"])
        else:
            w.u8(r["flags"] & 0xFF)
    for k in (8, 9, 10, 11, 16, 19, 21, 22, 23):
        embedded(k)
    end(7)

    start(12, len(TYPES))
    for r in TYPES:
        w.cidx_n(r["useName"], r["mangledName"])
        w.cidx(r["iDbg"])
        w.cidx(r["iSym"])
        if v >= 40:
            w.ci64(r["size"])
        elif v >= 33:
            w.ci32(r["size"])
        w.u8(r["stm"])
        if v >= 18:
            w.cu32(r["flags"])
    for k in (28, 13):
        embedded(k)
    end(12)

    start(27, len(MEMBERS))
    for r in MEMBERS:
        w.cidx(r["useName"])
        w.cidx(r["iUserType"])
        w.ci32(r["iMember"])
    end(27)

    start(14, len(LIBRARIES))
    for r in LIBRARIES:
        w.cidx_n(r["name"], r["baseName"])
    end(14)

    start(15, len(UPDATES))
    for r in UPDATES:
        w.cidx(r["baseName"])
        if v >= 21:
            w.cidx_n(r["magic"], r["updateMagic"], r["updateOrigMagic"])
        else:
            w.cidx_n(r["magic"], r["updateMagic"])
        w.u32(r["modificationTime"])
        w.cidx(r["iDloFileBase"])
        w.cidx(r["iLinkLabelBase"])
        w.cidx(r["iLibraryBase"])
    end(15)

    if v >= 35:
        start(20, len(AGAINSTS))
        for r in AGAINSTS:
            for k in ("execBaseName", "execRelName", "execFullName", "magic"):
                w.cidx(r[k])
            w.u32(0)
            w.u32(0)
        end(20)

    start(24, len(STUBS))
    for r in STUBS:
        w.cidx(r["linkName"])
        w.cidx(r["iLinkageSection"])
        w.u32(r["address"])
        w.ci32(r["size"])
    for k in (26, 25):
        embedded(k)
    if v >= 35:
        end(24)  # older files carry no marker after the stubs

    start(30, len(ATTRIBUTES))
    for r in ATTRIBUTES:
        w.cidx(r["name"])
        w.cidx(r["value"])
    end(30)

    if v >= 36:
        start(31, len(HASH_HEADS))
        for h in HASH_HEADS:
            w.cidx(h)
        end(31)
        start(32, len(DEFINES))
        for r in DEFINES:
            w.cidx_n(r["name"], r["value"])
            if v >= 38:
                w.cidx(r["iPrev"])
            else:
                w.u16(r["iPrev"] & 0xFFFF)
            for k in ("iFile", "iLine", "iCol"):
                w.cu32(r[k] & 0xFFFFFFFF)
        end(32)

    start(34, len(TRACES))
    for r in TRACES:
        w.u32(r["adr"])
        w.ci32(r["size"])
        w.ci32(r["kind"])
    end(34)

    if v >= 42:
        start(35, len(HEADER_SYMBOLS))
        for r in HEADER_SYMBOLS:
            for x in r:
                w.cidx(x)
        end(35)


def full_map(version, fields):
    """Container, header, directory and every table, as a sound writer lays
    them out; the directory's maxes and offsets follow from the tables."""
    head = name_map(version, fields, b"", num_tables=36)
    # name_map wrote the header, a directory for a lone Strings table and
    # that table: keep the header up to the directory.
    wide = version >= 40
    header_end = len(head) - len(END) - 36 * (8 if wide else 4) - 36 * 4
    header = head[:header_end]
    maxes = [0] * 36
    offsets = [0] * 36
    # The directory's size depends on the maxes only: lay the tables out
    # once to learn them, then again at their final position.
    probe = TableWriter(0, version >= 27)
    full_tables(version, probe, fields, [0] * 36, maxes)
    tail = Writer()
    for i in range(36):
        tail.cu32(maxes[i])
        tail.cu32(0)
        tail.u8(1 if i == 31 and maxes[i] else 0)
        tail.u8(0)
    start = header_end + 36 * (8 if wide else 4) + len(tail.b)
    w = TableWriter(start, version >= 27)
    full_tables(version, w, fields, offsets, [0] * 36)
    out = bytearray(header)
    for off in offsets:
        out += struct.pack(">Q" if wide else ">I", off)
    out += tail.b
    assert len(out) == start
    out += w.b
    return bytes(out), maxes


def flags_at(v, kind, f, rec=None):
    """The flag bits a reader finds for bits f written at version v."""
    if kind == "section":
        if v < 30:
            f &= 0xFF
        if v < 23:
            sc = rec["sc"]
            f &= 0x87
            if sc == 1:
                f |= 1 << 3
            if not (sc == 16 or (sc == 1 and not (f & 2))):
                f |= 1 << 4
            if sc not in (3, 5):
                f |= 1 << 5
            if sc == 5:
                f |= 1 << 6
    elif kind == "dlo":
        if v < 13:
            return 0
        if v < 43 and f & 0x300:
            f |= 0x300
        if v <= 16:
            f = (f & ~0x20) | (0 if f & 1 else 0x20)
    return f


def full_dump(v, fields):
    lines = []

    def line(*xs):
        lines.append(" ".join(str(x) for x in xs))

    def adr(a):
        return f"0:{a}"

    for r in SECTIONS:
        line("section", r["name"], r["otherName"], adr(r["begin"]), adr(r["end"]),
             r["fileOffset"], r["extraValue64"] if v >= 34 else 0, r["extraValue"],
             r["extraWord"] if v >= 34 else 0, r["sectionId"] if v >= 24 else -1,
             r["extraIndexA"] if v >= 24 else -1, r["extraIndexB"] if v >= 30 else -1, r["sc"],
             flags_at(v, "section", r["flags"], r))
    for r in DLO_FILES:
        line("dlo", r["name"], r["baseName"], r["path"], r["magic"], r["origMagic"],
             r["iTopLevelSourceFile"] if v >= 11 else -1, r["iLibrary"] if v >= 13 else -1,
             r["objectFileBaseName"] if v >= 11 else 0, r["timeStamp"], r["dlaOffset"],
             r["language"] if v >= 19 else 31, flags_at(v, "dlo", r["flags"]))
    for r in FILES:
        line("file", r["baseName"], r["relName"], r["fullName"], r["extraIndex"],
             r["extraValue"], r["iDbg"], r["iFile"], r["language"] if v >= 15 else 255,
             r["extraByte"] if v >= 15 else 0, r["flags"] if v >= 17 else 0)
    for r in LABELS:
        with_ids = v >= 25 and fields["labelsHaveSectionIds"]
        line("label", r["useName"], r["mangledName"], r["linkName"], r["iDbg"], r["iSym"],
             r["iFile"] if v >= 14 else -1, r["sectionId"] if with_ids else -1,
             adr(r["address"]), 0, r["size"], r["sc"], r["llc"], r["extraByte"],
             r["flags"] if v >= 16 else r["flags"] & 0xFF)
    for r in TYPES:
        line("type", r["useName"], r["mangledName"], r["iDbg"], r["iSym"],
             r["size"] if v >= 33 else 0, r["stm"], r["flags"] if v >= 18 else 0)
    for r in MEMBERS:
        line("member", r["useName"], r["iUserType"], r["iMember"])
    for r in LIBRARIES:
        line("library", r["name"], r["baseName"])
    for r in UPDATES:
        line("update", r["baseName"], r["magic"], r["updateMagic"],
             r["updateOrigMagic"] if v >= 21 else r["updateMagic"], r["modificationTime"],
             r["iDloFileBase"], r["iLinkLabelBase"], r["iLibraryBase"])
    if v >= 35:
        for r in AGAINSTS:
            line("against", r["execBaseName"], r["execRelName"], r["execFullName"], r["magic"])
    for r in STUBS:
        line("stub", r["linkName"], r["iLinkageSection"], adr(r["address"]), r["size"])
    for r in ATTRIBUTES:
        line("attribute", r["name"], r["value"])
    if v >= 36:
        for r in DEFINES:
            line("define", r["name"], r["value"], r["iFile"], r["iLine"], r["iCol"], r["iPrev"])
    for r in TRACES:
        line("trace", adr(r["adr"]), r["size"], r["kind"])
    if v >= 42:
        for r in HEADER_SYMBOLS:
            line("header", *r)
    tables = dict((k, e) for k, (e, first) in INDEXES.items() if v >= first)
    if v >= 36:
        tables[31] = HASH_HEADS
    for k in sorted(tables):
        lines.append(f"index {k}: " + " ".join(str(x) for x in tables[k]))
    return "\n".join(lines) + "\n"


# Every version at which a record layout changes.
TABLE_BOUNDARIES = [10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 28, 29,
                    30, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44]


def full_fields():
    f = base_fields()
    f["fileTextDataOverlap"] = 0
    f["bytesPerTextAddressUnit"] = f["bytesPerDataAddressUnit"] = f["unitByte"] = 1
    return f


def write_full_fixtures(out):
    for v in TABLE_BOUNDARIES:
        for pack in ((False, True) if v in (37, 43) else (False,)):
            f = full_fields()
            if pack:
                f["encodingType"] = 0
            name = f"full-v{v}{'-pack' if pack else ''}-rw"
            data, maxes = full_map(v, f)
            with open(os.path.join(out, name + ".dnm"), "wb") as fh:
                fh.write(data)
            e = expected(v, f)
            # Older files learn the overlap from their sections.
            e["textDataOverlap"] = 1 if v < 25 else f["fileTextDataOverlap"]
            with open(os.path.join(out, name + ".expect"), "w") as fh:
                for k, val in e.items():
                    fh.write(f"{k} {'(null)' if val is None else val}\n")
                fh.write(f"strings {FULL_STRINGS.hex()}\n")
            with open(os.path.join(out, name + ".records"), "w") as fh:
                fh.write(full_dump(v, f))


# Damaged maps: a version-43 map with every table where one record field
# breaks one rule of the record checks, with the message the reader must
# give.  S is the Strings size, D the Dlo Files count, F the Files count, T
# the Types count and B the Libraries count.
S, D, F, T, B = len(FULL_STRINGS), len(DLO_FILES), len(FILES), len(TYPES), len(LIBRARIES)


def iss_rows(check, table, fields):
    return [(table, 0, f, S, f"[{check}] Invalid {label} (0x{S:x})") for f, label in fields]


BAD_ROWS = (
    [(SECTIONS, 0, "sc", 43, "[STDnm_CheckSectionSanity] Invalid sc (43)")]
    + iss_rows("STDnm_CheckLinkLabelSanity", LABELS,
               [("useName", "useName"), ("mangledName", "mangleName"), ("linkName", "linkName")])
    + [(LABELS, 0, "iDbg", D, f"[STDnm_CheckLinkLabelSanity] Invalid link label iDbg ({D})"),
       (LABELS, 0, "iSym", -2, "[STDnm_CheckLinkLabelSanity] Invalid link label iSym (-2)"),
       (LABELS, 0, "iFile", F, f"[STDnm_CheckLinkLabelSanity] Invalid link label iFile ({F})"),
       (LABELS, 0, "size", -1, "[STDnm_CheckLinkLabelSanity] Invalid link label size (-1)"),
       (LABELS, 0, "sc", 43, "[STDnm_CheckLinkLabelSanity] Invalid link label sc (43)"),
       (LABELS, 0, "llc", 23, "[STDnm_CheckLinkLabelSanity] Invalid link label llc (23)"),
       (LABELS, 1, "llc", 30, "[STDnm_CheckLinkLabelSanity] Invalid link label llc (30)")]
    + iss_rows("STDnm_CheckLinkageStubSanity", STUBS, [("linkName", "linkName")])
    + [(STUBS, 0, "iLinkageSection", -2,
        "[STDnm_CheckLinkageStubSanity] Invalid linkage section index (-2)"),
       (STUBS, 0, "size", -1, "[STDnm_CheckLinkageStubSanity] Invalid size (-1)")]
    + iss_rows("STDnm_CheckSourceFileSanity", FILES,
               [("baseName", "baseName"), ("relName", "relName"), ("fullName", "fullName")])
    + [(FILES, 0, "iDbg", D, f"[STDnm_CheckSourceFileSanity] Invalid source file iDbg ({D})"),
       (FILES, 0, "iFile", -2, "[STDnm_CheckSourceFileSanity] Invalid source file iFile (-2)"),
       (FILES, 0, "language", 17,
        "[STDnm_CheckSourceFileSanity] Invalid source file language (17)")]
    + iss_rows("STDnm_CheckTypeSanity", TYPES,
               [("useName", "useName"), ("mangledName", "mangledName")])
    + [(TYPES, 0, "iDbg", D + 1, f"[STDnm_CheckTypeSanity] Invalid iDbg index ({D + 1})"),
       (TYPES, 0, "iDbg", -1, "[STDnm_CheckTypeSanity] Invalid iDbg index (-1)"),
       (TYPES, 0, "iSym", -1, "[STDnm_CheckTypeSanity] Invalid iSym index (-1)"),
       (TYPES, 0, "size", -1, "[STDnm_CheckTypeSanity] Invalid type size (-1)"),
       (TYPES, 0, "stm", 29, "[STDnm_CheckTypeSanity] Invalid type stm (29)")]
    + iss_rows("STDnm_CheckUnqualifiedMemberSanity", MEMBERS, [("useName", "useName")])
    + [(MEMBERS, 0, "iUserType", T,
        f"[STDnm_CheckUnqualifiedMemberSanity] Invalid user type index ({T})"),
       (MEMBERS, 0, "iMember", -1,
        "[STDnm_CheckUnqualifiedMemberSanity] Invalid symbol member index (-1)")]
    + iss_rows("STDnm_CheckLibrarySanity", LIBRARIES,
               [("name", "name"), ("baseName", "baseName")])
    + iss_rows("STDnm_CheckUpdateInfoSanity", UPDATES,
               [("baseName", "baseName"), ("magic", "magic"), ("updateMagic", "updateMagic"),
                ("updateOrigMagic", "updateOrigMagic")])
    + [(UPDATES, 0, "modificationTime", 0xFFFFFFFF,
        "[STDnm_CheckUpdateInfoSanity] Invalid modificationTime (0xffffffff)"),
       (UPDATES, 0, "iDloFileBase", D,
        f"[STDnm_CheckUpdateInfoSanity] Invalid update info iDloFleBase ({D})"),
       (UPDATES, 0, "iLinkLabelBase", len(LABELS),
        f"[STDnm_CheckUpdateInfoSanity] Invalid update info iLinkLabelBase ({len(LABELS)})"),
       (UPDATES, 0, "iLibraryBase", B,
        f"[STDnm_CheckUpdateInfoSanity] Invalid update info iLibraryBase ({B})")]
    + iss_rows("STDnm_CheckLinkAgainstSanity", AGAINSTS,
               [("execBaseName", "execBaseName"), ("execRelName", "execRelName"),
                ("execFullName", "execFullName"), ("magic", "magic")])
    + iss_rows("STDnm_CheckDloFileSanity", DLO_FILES,
               [("name", "name"), ("baseName", "baseName"), ("path", "path"),
                ("objectFileBaseName", "objectFileBaseName")])
    + [(DLO_FILES, 0, "iTopLevelSourceFile", F,
        f"[STDnm_CheckDloFileSanity] Invalid iTopLevelSourceFile ({F})"),
       (DLO_FILES, 0, "iLibrary", B, f"[STDnm_CheckDloFileSanity] Invalid iLibrary ({B})"),
       (DLO_FILES, 0, "timeStamp", 0x80000000,
        "[STDnm_CheckDloFileSanity] Invalid timeStamp (0x80000000)"),
       (DLO_FILES, 0, "language", 254,
        "[STDnm_CheckDloFileSanity] Invalid dlo file language (254)")]
    + iss_rows("STDnm_CheckAttribuateSanity", ATTRIBUTES, [("name", "name"), ("value", "value")])
    + iss_rows("STDnm_CheckHashDefineSanity", DEFINES, [("name", "name"), ("value", "value")])
    + [(DEFINES, 0, k, -2, f"[STDnm_CheckHashDefineSanity] Invalid {k} (-2)")
       for k in ("iFile", "iLine", "iCol", "iPrev")]
    + [(TRACES, 0, "adr", 0xFFFFFFFF, "[STDnm_CheckTraceRegionSanity] Invalid adr (nil)"),
       (TRACES, 0, "size", -1, "[STDnm_CheckTraceRegionSanity] Invalid size (-1)"),
       (TRACES, 0, "kind", 11, "[STDnm_CheckTraceRegionSanity] Invalid kind (11)")]
    + [(HEADER_SYMBOLS, 0, 0, F, f"[STDnm_CheckHeaderSymbolSanity] Invalid iSourceFile ({F})"),
       (HEADER_SYMBOLS, 0, 1, -1, "[STDnm_CheckHeaderSymbolSanity] Invalid iLine (-1)"),
       (HEADER_SYMBOLS, 0, 2, D + 1,
        f"[STDnm_CheckHeaderSymbolSanity] Invalid iDbg index ({D + 1})")]
)


def write_bad_fixtures(out):
    with open(os.path.join(out, "bad.list"), "w") as listing:
        for n, (table, i, field, value, message) in enumerate(BAD_ROWS):
            saved = copy.deepcopy(table)
            if isinstance(table[i], tuple):
                row = list(table[i])
                row[field] = value
                table[i] = tuple(row)
            else:
                table[i][field] = value
            data, _ = full_map(43, full_fields())
            table[:] = saved
            name = f"bad-{n:02d}"
            with open(os.path.join(out, name + ".dnm"), "wb") as fh:
                fh.write(data)
            listing.write(f"{name}\t{message}\n")


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    fixtures = []
    for v in BOUNDARIES:
        fixtures.append((f"v{v}-rw", v, base_fields(), {}))
    f = base_fields()
    f["unitByte"] = 0x12
    fixtures.append(("units12-v28-rw", 28, f, {}))
    f = base_fields()
    f["unitByte"] = 0
    fixtures.append(("units0-v25", 25, f, {}))
    for v in (31, 42, 43):
        f = base_fields()
        f["fileDnmFlags"] = 0xFF
        fixtures.append((f"flagsff-v{v}", v, f, {}))
    fixtures.append(("tables40-v40", 40, base_fields(), {"num_tables": 40}))
    f = base_fields()
    f["encodingType"] = 0
    fixtures.append(("pack-v37", 37, f, {"pack": True}))
    fixtures.append(("pack-v43", 43, f, {"pack": True}))
    for name, v, fields, opts in fixtures:
        with open(os.path.join(out, name + ".dnm"), "wb") as fh:
            fh.write(name_map(v, fields, STRINGS, **opts))
        with open(os.path.join(out, name + ".expect"), "w") as fh:
            for k, val in expected(v, fields).items():
                fh.write(f"{k} {'(null)' if val is None else val}\n")
            fh.write(f"strings {STRINGS.hex()}\n")
    write_full_fixtures(out)
    write_bad_fixtures(out)


if __name__ == "__main__":
    main()
