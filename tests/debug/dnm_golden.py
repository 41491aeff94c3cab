#!/usr/bin/env python3
"""Writes small name-map files byte by byte from the documented layout,
independently of the library, with the values a reader must find in them.

Usage: dnm_golden.py OUTDIR

For each fixture NAME it writes OUTDIR/NAME.dnm and one line per field to
OUTDIR/NAME.expect ("field value", numbers in decimal, strings as text or
"(null)").  Fixtures whose name ends in "-rw" are also the exact bytes the
library must write back.
"""
import os
import struct
import sys

END = b"[END" + b"TBL]"


def uleb(v):
    out = bytearray()
    while True:
        b = v & 0x7F
        v >>= 7
        if v:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def sleb(v):
    out = bytearray()
    while True:
        b = v & 0x7F
        v >>= 7
        done = (v == 0 and not (b & 0x40)) or (v == -1 and (b & 0x40))
        out.append(b if done else b | 0x80)
        if done:
            return bytes(out)


class Writer:
    def __init__(self, compressed=True):
        self.b = bytearray()
        self.compressed = compressed

    def u8(self, v):
        self.b += struct.pack(">B", v)

    def u16(self, v):
        self.b += struct.pack(">H", v)

    def u32(self, v):
        self.b += struct.pack(">I", v & 0xFFFFFFFF)

    def u64(self, v):
        self.b += struct.pack(">Q", v)

    def cu32(self, v):
        self.b += uleb(v) if self.compressed else struct.pack(">I", v)

    def ci32(self, v):
        self.b += sleb(v) if self.compressed else struct.pack(">i", v)

    def string(self, s):
        if s is None:
            self.cu32(0)
        else:
            raw = s.encode()
            self.cu32(len(raw) + 1)
            self.b += raw + b"\0"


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


if __name__ == "__main__":
    main()
