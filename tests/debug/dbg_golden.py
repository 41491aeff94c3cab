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

from golden_items import END, Writer as ItemWriter, s32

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

    def gadr(self, high, low):
        if self.mode == "64bit":
            self.u32(high)
            self.u32(low)
        elif self.mode == "32bit":
            self.u32(low)
        else:
            self.u16(low)

    def gadr_range(self, b, e):
        """Begin and end, each (high, low)."""
        if self.mode == "64bit":
            self.u32(b[0])
            self.u32(b[1])
            if self.compressed:
                self.ci32(s32(e[0] - b[0]))
                self.ci32(s32(e[1] - b[1]))
            else:
                self.u32(e[0])
                self.u32(e[1])
        else:
            self.u32(b[1])
            if self.compressed:
                self.ci32(s32(e[1] - b[1]))
            else:
                self.u32(e[1])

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


def mirror(word, widths):
    """The word with its fields, least significant first, placed from the
    most significant end down, each keeping its value."""
    out, pos = 0, 0
    for w in widths:
        field = (word >> pos) & ((1 << w) - 1)
        out |= field << (32 - pos - w)
        pos += w
    return out


TYPE_INFO_FIELDS = [1, 1, 1, 5, 7, 1, 4, 4, 4, 4]
MORE_TYPE_INFO_FIELDS = [4, 4, 4, 4, 1, 1, 2, 4, 4, 4]
MORE_TYPE_INFO2_FIELDS = [4] * 8


def old_type_word(bt, q0):
    """An old-format Type-Info word of a type with basic type bt and one
    qualifier q0, not continued, and the current Type-Info word it reads
    as."""
    # Old layout T: T6-12 bt, T17-19 q0; in the file T6-12 sit at w19-25 and
    # T17-19 at w12-14.
    w = (bt << 19) | (q0 << 12)
    current = (bt << 8) | (q0 << 16)
    return w, current


class Program:
    """Symbols, aux entries, procedures, files and line stabs of a fixture,
    as a reader of its version finds them."""

    def __init__(self, v, dlo, has_addresses, mode, options):
        self.v = v
        self.has_addresses = has_addresses
        self.dlo = dlo
        self.options = options
        wide = v >= 36
        adr = lambda high, low: (high, low) if mode == "64bit" else (0, low)
        # useName, mangledName, linkName, value, offset, index, index2, sc, st, stm,
        # accessFlags
        syms = [
            (2, 0, 7, 0x1000 if v >= 25 else 0x1000, 0, -1, -1, 2, 2, 0, 0),  # a static
            (11, 0, 0, -5, 0, 0, -1, 11, 9, 9, 0),                            # an enum value
            (15, 2, 0, 12345, 0, 3, -1, 11, 36, 9, 0),                        # a constant one
            (2, 7, 11, -7 if wide or v < 11 else -7, 0, 4, 2, 11, 4, 5, 0),   # a tag
            (7, 11, 0, 0, 0, 1, -1, 11, 28, 0, 0),                            # a using
            (11, 0, 0, 24, 0, 2, -1, 6, 9, 0, 0),                             # a member
            (5, 3, 0, 5, -8, 0, -1, 19, 4, 0, 0),                             # reg 5 + -8
            (2, 0, 0, -2, 0, -1, -1, 6, 15, 0, 0),                            # a variant tag
        ]
        if v >= 30:
            syms.append((7, 0, 0, 8, 0, 0, -1, 11, 20, 0, 3))   # parent class, access 3
        elif v >= 11:
            syms.append((7, 0, 2, 8, 0, 0, -1, 11, 20, 0, 2))   # access in the pair
        if v >= 25:
            syms.append((0, 0, 0, -1, 0, -1, -1, 20, 2, 0, 0))  # optimized away: invalid
        if v >= 32:
            syms.append((2, 0, 0, 0x400921FB54442D18, 0, 0, -1, 11, 38, 16, 0))  # a double
        if v < 11:
            # Every record carries all fields; index2 and the access byte are
            # stored as they are.
            syms = [(a, b, c, d if sc == 19 or d >= 0 else d & 0xFFFFFFFF, e, f, g, sc, st, stm,
                     acc)
                    for (a, b, c, d, e, f, g, sc, st, stm, acc) in syms]
        self.syms = syms
        self.scf = [-1, 0, len(syms)] + [-1] * (len(syms) - 3) if v >= 16 else []
        # Aux entries in memory: kinds and words.
        if v >= 30:
            self.aux_kinds = [0, 1, 3, 4, 0]
            self.aux_words = [(10 << 8) | (1 << 16) | 2, 0x00030002, 7, 5, 5 << 8]
            self.iaux = [0, 2, 3, 4] if options.get("iaux", 1) else []
            self.old_aux = None
        else:
            t1, c1 = old_type_word(10, 1)
            t2, c2 = old_type_word(5, 0)
            self.old_aux = ([0, 3, 4, 0], [t1, 7, 5, t2])
            self.aux_kinds = [0, 3, 4, 0]
            self.aux_words = [c1, 7, 5, c2]
            self.iaux = [0, 1, 2, 3]
        inv = (0xFFFFFFFF, 0xFFFFFFFF)
        n_lines = 3
        b0 = adr(0, 0x400100) if has_addresses else inv
        e0 = adr(0, 0x400180) if has_addresses else inv
        b1 = adr(1, 0x10) if has_addresses else inv
        e1 = adr(1, 0x20) if has_addresses else inv
        flags_u8 = 0xB5
        if v >= 26:
            flags, legacy = 0x10021, 0
        elif v >= 7:
            f = 0
            for bit, flag in ((0, 0), (1, 5), (2, 2), (3, 7), (5, 6), (6, 3), (7, 4)):
                if flags_u8 >> bit & 1:
                    f |= 1 << flag
            legacy = 0
            if options.get("proc_option"):
                f |= 1 << 1
            else:
                legacy = 1
            flags = f
        else:
            flags, legacy = 0, 0
        self.proc_flags_u8 = flags_u8
        # useName, mangledName, begin, end, preData, postData, iSym, iSymMax,
        # iLineStab, iLineStabFirstByILine, iLineStabMax, iLine, iLineFirstLbrac,
        # iLineMax, iFile, iFrameInfo, procCode, procFlags, legacyProcFlag
        self.procs = [
            (2, 7, b0, e0, 4, 8 if v >= 9 else 0, 0, 3, 0, 1 if v >= 22 else -1, 2, 10, 11, 20,
             0, -1, 3 if v >= 6 else 0, flags, legacy),
            (11, 0, b1, e1, 0, 0, 3, len(syms), 2, 2 if v >= 22 else -1, n_lines, 30, -1, 40,
             0, -1, 0, 0, 0),
        ]
        # baseName, relName, fullName, iProc, iProcMax, language, extraByte,
        # iSourceFile, iLineMax, iLineStabBaseForSourceLineLabels, extraValue
        self.files = [(2, 7, 11, 0, 2, 4, 9, 5 if dlo else -1, 40, 1 if v >= 10 else 0, -3)]
        # iLine, dadr, magic, next, prev, five small fields, lck, one-bit flags
        if v >= 24:
            lck, onebit = 27, (1 << 15) | (1 << 16) | (1 << 19) | (1 << 24) | (1 << 25) | (1 << 27)
        elif v >= 17:
            lck, onebit = 0, (1 << 15) | (1 << 17) | (1 << 19) | (1 << 25)
        elif v >= 7:
            lck, onebit = 0, (1 << 15) | (1 << 19) | (1 << 25)
        else:
            lck, onebit = 0, (1 << 15) | (1 << 19)
        small = (1, 2, 0, 1, 2) if v >= 7 else (0, 0, 0, 0, 0)
        magic_stored = (not has_addresses) and options.get("line_magic") and v >= 13
        lines = []
        for i in range(n_lines):
            if has_addresses:
                if v >= 17:
                    nxt = 1 if i < 2 else 0
                    prv = (-1 if i > 0 else 0) if v >= 19 else -1
                elif v >= 9:
                    nxt, prv = (1 if i < 2 else 0), 0
                else:
                    nxt, prv = 1, -1
                magic = None
            else:
                nxt = prv = None
                magic = 100 + i if magic_stored else -1
            lines.append((10 + i, 4 * i, magic, nxt, prv) + small + (lck, onebit))
        self.lines = lines

    def counts(self, c):
        c[SYMS] = len(self.syms)
        c[SYMCOPYFORWARD] = len(self.scf)
        c[AUXTYPES] = c[AUXS] = len(self.aux_kinds)
        c[IAUXINDIRECTS] = len(self.iaux)
        c[PROCS] = len(self.procs)
        c[FILES] = len(self.files)
        c[LINES] = len(self.lines)

    def file_counts(self, c):
        """The directory maxes as the file stores them."""
        self.counts(c)
        if self.old_aux is not None:
            c[IAUXINDIRECTS] = 0

    def write(self, w, starts):
        v = self.v

        def value_of(sym, wide_fn, fixed_fn):
            pass

        # Syms, with Sym Copy Forward embedded after the records.
        starts[SYMS] = len(w.b)
        for (un, mn, ln, val, off, idx, idx2, sc, st, stm, acc) in self.syms:
            if sc == 19:
                stored = (off << 8) | (val & 0xFF)
            else:
                stored = val
            if v < 11:
                w.cidx_n(un, mn, ln)
                w.u32(stored)
                w.cidx_n(idx, idx2)
                w.u8(sc)
                w.u8(st)
                w.u8(stm)
                w.u8(acc)
                continue
            w.u8(st)
            w.u8(stm)
            if stm == 9:
                if v >= 36:
                    w.ci64(stored)
                elif v >= 34:
                    w.u64(stored)
                else:
                    w.ci32(stored)
                w.cidx_n(un, mn)
                if st == 36:
                    w.cidx(idx)
            elif stm == 16:
                w.cu32(stored & 0xFFFFFFFF)
                w.cu32((stored >> 32) & 0xFFFFFFFF)
                w.cidx_n(un, mn)
                if st == 38:
                    w.cidx(idx)
            elif stm in (5, 6, 7, 8, 20, 11):
                w.u8(sc)
                (w.ci64 if v >= 36 else w.u32)(stored)
                w.cidx_n(un, mn, ln)
                w.cidx_n(idx, idx2)
            elif st == 28:
                w.cidx_n(un, mn)
                w.cidx(idx)
            elif st == 9:
                w.u8(sc)
                (w.ci64 if v >= 36 else w.ci32)(stored)
                w.cidx_n(un, mn)
                w.cidx(idx)
            elif st == 20 and v >= 30:
                w.u8(sc)
                (w.ci64 if v >= 36 else w.ci32)(stored)
                w.cidx_n(un, mn)
                w.cidx(idx)
                w.cu32(acc)
            elif st == 20:
                w.u8(sc)
                w.u32(stored)
                w.cidx_n(un, mn, ln)
                w.cidx_n(idx, acc)
            else:
                w.u8(sc)
                if sc == 19:
                    (w.ci64 if v >= 36 else w.u32)(stored)
                elif v < 25:
                    w.u32(stored)
                elif sc in (1, 2, 3, 5, 16):
                    w.gadr((stored >> 32) & 0xFFFFFFFF, stored & 0xFFFFFFFF)
                elif st in (15, 18, 19, 22, 23, 31, 34):
                    (w.ci64 if v >= 36 else w.u32)(stored)
                else:
                    w.u32(stored)
                w.cidx_n(un, mn, ln)
                w.cidx_n(idx, idx2)
        if self.scf:
            starts[SYMCOPYFORWARD] = len(w.b)
            w.words(self.scf)
        w.b += END
        # Aux tables.
        if self.old_aux is None:
            if self.iaux:
                starts[IAUXINDIRECTS] = len(w.b)
                w.words(self.iaux)
            kinds, words = self.aux_kinds, []
            for k, x in zip(self.aux_kinds, self.aux_words):
                fields = {0: TYPE_INFO_FIELDS, 1: MORE_TYPE_INFO_FIELDS,
                          13: MORE_TYPE_INFO2_FIELDS}.get(k)
                words.append(mirror(x, fields) if fields else x)
        else:
            kinds, words = self.old_aux
        starts[AUXTYPES] = len(w.b)
        w.b += bytes(kinds)
        w.b += END
        starts[AUXS] = len(w.b)
        for x in words:
            w.u32(x)
        w.b += END
        # Files.
        starts[FILES] = len(w.b)
        for (bn, rn, fn, ip, ipm, lang, extra, isrc, ilm, base, ev) in self.files:
            w.cidx_n(bn, rn, fn)
            w.cidx(ilm)
            w.ci32(ev)
            if self.dlo:
                w.cidx(isrc)
            if v < 8:
                w.cidx_n(-1, -1)
            w.cidx_n(ip, ipm)
            if v >= 10:
                w.cu32(base)
            w.u8(lang)
            w.u8(extra)
        w.b += END
        # Lines.
        starts[LINES] = len(w.b)
        for i, (il, dadr, magic, nxt, prv, a, b, c, d, e, lck, onebit) in enumerate(self.lines):
            w.cu32(il)
            w.ci32(dadr)
            if not self.has_addresses and self.options.get("line_magic") and v >= 13:
                w.cidx(magic)
            elif self.has_addresses and 9 <= v <= 16:
                w.cidx(nxt + i)
            elif self.has_addresses and v >= 17:
                w.ci32(nxt)
                if v >= 19:
                    w.ci32(prv)
            if v >= 7:
                if v < 19:
                    w.cu32(0)
                f = a | b << 3 | c << 6 | d << 9 | e << 12 | onebit
                f |= (lck & 15) << 20 | (lck >> 4 & 1) << 26
                w.cu32(f)
        w.b += END
        # Procs.
        starts[PROCS] = len(w.b)
        for (un, mn, beg, end, pre, post, isym, isymmax, ils, ilsf, ilsm, il, ilb, ilm, ifile,
             iframe, code, flags, legacy) in self.procs:
            w.cidx_n(un, mn)
            if self.has_addresses:
                w.gadr_range(beg, end)
            w.ci32(pre)
            if v >= 9:
                w.cu32(post)
            w.cidx_n(isym, isymmax)
            if v >= 22:
                w.cidx_n(ils, ilsf, ilsm)
            else:
                w.cidx_n(ils, ilsm)
            w.cidx_n(il, ilb, ilm)
            w.cidx(ifile)
            w.cidx(iframe)
            if v >= 6:
                w.cu32(code)
            if v >= 26:
                w.cu32(flags)
            elif v >= 7:
                w.u8(self.proc_flags_u8 if flags or legacy else 0)
        w.b += END

    def lines_out(self, mode):
        out = []
        for i, (bn, rn, fn, ip, ipm, lang, extra, isrc, ilm, base, ev) in enumerate(self.files):
            out.append(f"T1 {i} {bn} {rn} {fn} {ip} {ipm} {lang} {extra} {isrc} {ilm} {base} {ev}")
        for i, p in enumerate(self.procs):
            (un, mn, beg, end, pre, post, isym, isymmax, ils, ilsf, ilsm, il, ilb, ilm, ifile,
             iframe, code, flags, legacy) = p
            out.append(f"T2 {i} {un} {mn} {beg[0]} {beg[1]} {end[0]} {end[1]} {pre} {post} "
                       f"{isym} {isymmax} {ils} {ilsf} {ilsm} {il} {ilb} {ilm} {ifile} {iframe} "
                       f"{code} {flags} {legacy}")
        for i, (un, mn, ln, val, off, idx, idx2, sc, st, stm, acc) in enumerate(self.syms):
            if self.v < 11 and sc != 19:
                val &= 0xFFFFFFFF
            out.append(f"T3 {i} {un} {mn} {ln} {val} {off} {idx} {idx2} {sc} {st} {stm} {acc} "
                       f"{i} 0")
        for i, (k, x) in enumerate(zip(self.aux_kinds, self.aux_words)):
            out.append(f"T4 {i} {k} {x}")
        for i, (il, dadr, magic, nxt, prv, a, b, c, d, e, lck, onebit) in enumerate(self.lines):
            pos = f"{nxt} {prv}" if self.has_addresses else f"{magic}"
            out.append(f"T10 {i} {il} {dadr} {pos} {a} {b} {c} {d} {e} {lck} {onebit}")
        return out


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
                 frame_option=1, num_tables=NUM_TABLES, magic=None, **options):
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
    has_addresses = f["fHasAddresses"] if version >= 15 else dlo
    prog = Program(version, dlo, has_addresses, mode, options)
    counts = o.counts()
    file_counts = list(counts)
    prog.counts(counts)
    prog.file_counts(file_counts)
    iaux_stored = version >= 30 and prog.iaux
    # Directory entries: max, reserved, option bytes.
    entries = []
    for t in range(num_tables):
        m = file_counts[t] if t < NUM_TABLES else 9
        r = t % 3 if t < NUM_TABLES else 0
        o1, o2 = (frame_format, frame_option) if t == FRAMES else (0, 0)
        if t == PROCS:
            o1 = 1 if options.get("proc_option") else 0
        if t == LINES:
            o1 = 1 if options.get("line_magic") else 0
        if t == IAUXINDIRECTS:
            o1 = 1 if iaux_stored else 0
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
    prog.write(w, starts)
    write_tables(w, o, starts)
    offsets = starts + [0] * (num_tables - NUM_TABLES)
    packed = b"".join(struct.pack(">Q" if wide else ">I", x) for x in offsets[:num_tables])
    w.b[at:at + len(packed)] = packed

    e = header_as_read(version, f)
    if version < 14:
        e["language"] = prog.files[0][5]  # from the first file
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
        if prog.old_aux is not None and t == IAUXINDIRECTS:
            # The old aux format is read into the current one, with the
            # IAux Indirects that map the old indexes.
            m, o1 = counts[t], 1
        lines.append(f"head {t} {starts[t]} {m} {r} {o1} {o2}")
    for t in range(NUM_TABLES):
        lines.append(f"count {t} {counts[t]}")
    recs = record_lines(o, mode) + prog.lines_out(mode)
    recs += [f"T13 {i} {x}" for i, x in enumerate(prog.scf)]
    recs += [f"T17 {i} {x}" for i, x in enumerate(prog.iaux)]
    # In table order, each table's records in index order.
    recs.sort(key=lambda l: int(l.split()[0][1:]))
    lines += recs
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
BOUNDARIES = [5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
              26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 41, 42]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    fixtures = []
    for v in BOUNDARIES:
        fixtures.append((f"v{v}-rw", v, {}))
    for v in (8, 9, 14, 15, 16, 27, 36, 41):
        fixtures.append((f"dlo-v{v}-rw", v, {"dlo": 1}))
    fixtures.append(("procoption-v20-rw", 20, {"proc_option": 1}))
    fixtures.append(("linemagic-v14-rw", 14, {"line_magic": 1}))
    fixtures.append(("linemagic-v12-rw", 12, {"line_magic": 1}))
    fixtures.append(("noiaux-v36-rw", 36, {"iaux": 0}))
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
