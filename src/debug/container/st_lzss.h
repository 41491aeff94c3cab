// Table compression: LZSS with a 4096-byte window (matches of 3 to 18
// bytes, a binary search tree per first byte), and a run-length packer in
// the PackBits format that no file format uses.
//
// Packed stream: groups of one flag byte and up to eight items, bit k of
// the flag (bit 0 first) 1 for a literal byte, 0 for a two-byte reference
// b0 b1: window position b0 | ((b1 & 0xF0) << 4), length (b1 & 0x0F) + 3.
// The window starts zeroed and the first data byte takes position 4078.
#pragma once

#include <cstdint>

enum : int {
  ST_LZSS_N = 4096,
  ST_LZSS_F = 18,
  ST_LZSS_THRESHOLD = 2,
  ST_LZSS_NIL = ST_LZSS_N,
};

// Encoder state, one per packing (about 70 KB): every packing starts from a
// fully cleared window, so equal input always packs to equal bytes.
struct STLzssEncoder {
  uint8_t text[ST_LZSS_N + ST_LZSS_F - 1];
  int32_t lson[ST_LZSS_N + 1];
  int32_t rson[ST_LZSS_N + 257];
  int32_t dad[ST_LZSS_N + 1];
  int32_t matchPosition;
  int32_t matchLength;
};

void ST_LzssInitTree(STLzssEncoder* e);
void ST_LzssInsertNode(STLzssEncoder* e, int r);
void ST_LzssDeleteNode(STLzssEncoder* e, int p);

typedef void (*STLzssPut)(void* context, uint8_t byte);
// Packs n bytes, handing each packed byte to put in order.
void ST_LzssPack(const uint8_t* data, int64_t n, STLzssPut put, void* context);
// Packs into out, which must hold n + ceil(n / 8) bytes; the packed length.
int64_t ST_LzssEncodeToBuffer(const uint8_t* data, int64_t n, uint8_t* out);

// Called every 500,000 items with the number of items decoded; -1 stops.
typedef int (*STLzssProgress)(void* context, int64_t items);
// Unpacks into out: the number of bytes produced, or 0 when the output would
// pass capacity, progress asked to stop, or the input ends inside an item.
int64_t ST_LzssDecodeToBuffer(const uint8_t* packed, int64_t packedLength, uint8_t* out,
                              int64_t capacity, STLzssProgress progress, void* context);
// Unpacking into a buffer from packed bytes that come in pieces: the
// stream holds the bytes produced so far (start it at 0).  Each piece is
// unpacked group by group; a group that may run past the end of the piece
// is left for the next one (start that piece with the bytes left), unless
// last says the packed data ends with this piece.  Answers the bytes of the
// piece taken, or a negative number when the input ends inside an item
// (last) or the output would pass capacity.  Pieces of one packed text give
// the bytes ST_LzssDecodeToBuffer gives for the whole.
struct STLzssStream {
  int64_t produced;
};
int64_t ST_LzssDecodePiece(STLzssStream* stream, const uint8_t* packed, int64_t n, int last,
                           uint8_t* out, int64_t capacity);
// Unpacking without a buffer: put outputs a byte and answers the number of
// bytes output so far; get answers the byte output at an index.  Answers the
// window position after the last item, or -1 when the input ends inside an
// item.
typedef int64_t (*STLzssPutByte)(void* context, uint8_t byte);
typedef uint8_t (*STLzssGetByte)(void* context, int64_t index);
int ST_LzssDecodeWithCallbacks(const uint8_t* packed, int64_t packedLength, STLzssPutByte put,
                               STLzssGetByte get, void* context);

// Run-length packing in the PackBits format.
void ST_RunLengthPack(const uint8_t* data, int64_t n, STLzssPut put, void* context);
