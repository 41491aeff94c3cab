#!/usr/bin/python3
"""Independent encoder of STP packets for the golden-bytes tests.

Built from the wire format alone with struct, sharing no code with the
library.  Prints one line per vector: the name, a space, the packet in hex.
"""
import struct
import sys


def align(buf, n):
    while len(buf) % n:
        buf.append(0)


class Body:
    """A binary body; offsets count from the packet start (44-byte header)."""

    def __init__(self, hl=44):
        self.buf = bytearray(hl)

    def word(self, v):
        align(self.buf, 4)
        self.buf += struct.pack('<I', v & 0xFFFFFFFF)

    def opening(self, tag, code):
        self.word(((tag & 0xFFFFFF) << 8) | code)

    def u8(self, tag, v):
        self.opening(tag, 0x21)
        self.buf.append(v)

    def u16(self, tag, v):
        self.opening(tag, 0x22)
        self.buf += struct.pack('<H', v)

    def u32(self, tag, v):
        self.opening(tag, 0x24)
        self.word(v)

    def u64(self, tag, v, low_first=False):
        self.opening(tag, 0x28)
        hi, lo = v >> 32, v & 0xFFFFFFFF
        self.word(lo if low_first else hi)
        self.word(hi if low_first else lo)

    def f32(self, tag, v):
        self.opening(tag, 0x34)
        self.buf += struct.pack('<f', v)

    def f64(self, tag, v):
        self.opening(tag, 0x38)
        bits = struct.unpack('<Q', struct.pack('<d', v))[0]
        self.word(bits >> 32)
        self.word(bits & 0xFFFFFFFF)

    def string(self, tag, s):
        self.opening(tag, 0x10)
        if s is None:
            self.word(0)
            return
        data = s.encode() + b'\0'
        self.word(len(data))
        self.buf += data

    def begin(self, tag, code=0x40):
        self.opening(tag, code)
        self.word(0)
        return len(self.buf)

    def end(self, pos):
        struct.pack_into('<I', self.buf, pos - 4, len(self.buf) - pos)

    def counted_u32_array(self, tag, values):
        pos = self.begin(tag, 0x50)
        self.word(len(values))
        for v in values:
            self.word(v)
        self.end(pos)

    def packet(self, sender, receiver, serial, reply, typ, mid, flags, ctx, depth):
        self.word(0)
        body_len = len(self.buf) - 44
        hdr = struct.pack('<11I', 44, body_len, sender, receiver, serial, reply,
                          typ, mid, flags, ctx, depth)
        self.buf[0:44] = hdr
        return bytes(self.buf)


def golden_binary():
    b = Body()
    b.u8(1, 0x7F)
    b.string(2, "ab")
    b.u64(3, 0x1122334455667788)
    g = b.begin(4)
    b.u32(5, 9)
    b.end(g)
    g = b.begin(6)
    b.u32(7, 2)
    b.u32(22, 2)
    b.string(23, "x")
    b.string(23, None)
    b.end(g)
    return b.packet(1, 2, 2, 0, 15, 7, 0x2, 1, 1)


def every_field():
    # Every field code with its alignment, a typed and a counted array.
    b = Body()
    b.u8(1, 0xAB)
    b.u16(2, 0xBEEF)
    b.u8(3, 1)
    b.u32(4, 0xDEADBEEF)
    b.u64(5, 0x0102030405060708)
    b.f32(6, 1.5)
    b.f64(7, -2.25)
    b.string(8, "")
    b.string(9, None)
    b.string(10, "hello")
    pos = b.begin(11, 0x50)   # typed array of three u16
    align(b.buf, 2)
    for v in (1, 2, 3):
        b.buf += struct.pack('<H', v)
    b.end(pos)
    b.counted_u32_array(12, [7, 8])
    pos = b.begin(13, 0x50)   # typed array of two u64, high word first
    for v in (0x1111111122222222, 0x3333333344444444):
        b.word(v >> 32)
        b.word(v & 0xFFFFFFFF)
    b.end(pos)
    b.u32(-5 & 0xFFFFFF, 5)   # a negative tag
    return b.packet(3, 4, 2, 0, 15, 0xFFFFFFFF, 0, 0x00010002, 1)


def low_word_first():
    b = Body()
    b.u64(1, 0x1122334455667788, low_first=True)
    pos = b.begin(2, 0x50)     # array of one u64 with its element-size byte
    b.buf.append(8)
    align(b.buf, 4)
    b.word(0x55667788)
    b.word(0x11223344)
    b.end(pos)
    return b.packet(1, 2, 2, 0, 15, 1, 0x200, 0, 1)


def negotiate():
    text = (b'name:plugin vstamp:"1" flags:0x0 tags:(0x2 )[ a b  ] '
            b'msgs:(0x1 )[ { id:0x0 name:M flags:0x12  }  ] ')
    b = Body()
    b.buf += text
    return b.packet(2, 1, 2, 0, 12, 1, 0x2, 1, 1)


VECTORS = {
    'golden_binary': golden_binary,
    'every_field': every_field,
    'low_word_first': low_word_first,
    'negotiate': negotiate,
}

if __name__ == '__main__':
    for name in sys.argv[1:] or VECTORS:
        print(name, VECTORS[name]().hex())
