"""The container's item encodings, written byte by byte from the documented
layout for the independent fixture writers of the symbol-file formats."""
import struct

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


def s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


class Writer:
    """Fixed-width items big-endian; compressible ones LEB128 when
    compressed."""

    def __init__(self, compressed=True):
        self.b = bytearray()
        self.compressed = compressed

    def u8(self, v):
        self.b += struct.pack(">B", v & 0xFF)

    def u16(self, v):
        self.b += struct.pack(">H", v & 0xFFFF)

    def u32(self, v):
        self.b += struct.pack(">I", v & 0xFFFFFFFF)

    def u64(self, v):
        self.b += struct.pack(">Q", v & 0xFFFFFFFFFFFFFFFF)

    def cu32(self, v):
        v &= 0xFFFFFFFF
        self.b += uleb(v) if self.compressed else struct.pack(">I", v)

    def ci32(self, v):
        v = s32(v)
        self.b += sleb(v) if self.compressed else struct.pack(">i", v)

    def string(self, s):
        if s is None:
            self.cu32(0)
        else:
            raw = s.encode()
            self.cu32(len(raw) + 1)
            self.b += raw + b"\0"

    def cu64(self, v):
        self.b += uleb(v) if self.compressed else struct.pack(">Q", v)

    def ci64(self, v):
        self.b += sleb(v) if self.compressed else struct.pack(">q", v)

    def cidx(self, v):
        if self.compressed:
            self.b += uleb((v + 1) & 0xFFFFFFFF)
        else:
            self.u32(v)

    def cidx_n(self, *vs):
        """A cidx pair or triple: the first index, then each next one as a
        difference from the one before it (fixed u32 each uncompressed)."""
        if not self.compressed:
            for v in vs:
                self.u32(v)
            return
        self.cidx(vs[0])
        for prev, v in zip(vs, vs[1:]):
            self.ci32(s32(v - prev))
