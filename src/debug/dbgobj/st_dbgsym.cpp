// Debug-object tables of program structure: symbols, aux entries,
// procedures, source files and line stabs.

#include "dbgobj/st_dbgsym.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "gen_mem.h"
#include "base/st_codes.h"
#include "dbgobj/st_dbgio.h"
#include "dbgobj/st_dbgtab.h"
#include "container/st_gfile.h"
#include "base/st_message.h"
#include "container/st_table.h"

using namespace stdbgio;

namespace {

const char* const kAuxIO = "STDbg_AuxTableIO";

// ---------------------------------------------------------------------------
// Symbols

constexpr bool is_tag_stm(uint8_t stm) { return (stm >= 5 && stm <= 8) || stm == 20; }

// Symbol types whose value is a signed quantity.
constexpr bool signed_value_st(uint8_t st) {
  switch (st) {
    case 15: case 18: case 19: case 22: case 23: case 31: case 34:
      return true;
    default:
      return false;
  }
}

constexpr bool address_sc(uint8_t sc) {
  return sc == ST_SC_TEXT || sc == ST_SC_DATA || sc == ST_SC_BSS || sc == ST_SC_ABSOLUTE ||
         sc == ST_SC_DATA_IN_TEXT;
}

constexpr bool scope_begin_st(uint8_t st) {
  return st == ST_ST_BLOCK_BEGIN || st == ST_ST_FILE_BEGIN || st == ST_ST_COMMON_BEGIN ||
         st == ST_ST_VARIANT_BEGIN || st == ST_ST_NAMESPACE_BEGIN;
}

// A field the layout does not store: reading gives it the layout's value,
// writing any other value is a mismatch that fails the write.
template <typename T, typename U>
void fixed_field(GFile* g, int write, T& field, U wanted) {
  if (write) {
    if (field != T(wanted)) gf_set_mismatch(g);
  } else {
    field = T(wanted);
  }
}

// u32 into the low half (read), the low half written.
void io_u32_low(GFile* g, int write, int64_t& v) {
  if (write)
    gf_write_u32(g, uint32_t(uint64_t(v)));
  else
    v = int64_t(uint64_t(gf_read_u32(g)));
}

// u32 sign-extended to 64 bits.
void io_u32_signed(GFile* g, int write, int64_t& v) {
  if (write)
    gf_write_u32(g, uint32_t(uint64_t(v)));
  else
    v = int64_t(int32_t(gf_read_u32(g)));
}

// ci64 from version 36, else a u32 sign-extended.
void io_wide_or_u32_signed(GFile* g, int write, int wide, int64_t& v) {
  if (wide) {
    if (write)
      gf_write_ci64(g, v);
    else
      v = gf_read_ci64(g);
  } else {
    io_u32_signed(g, write, v);
  }
}

// A Reg-Plus-Offset value: (offset << 8) | the register's low 8 bits.
void io_reg_plus_offset(GFile* g, int write, int wide, STSym& r) {
  int64_t packed = 0;
  if (write) packed = int64_t((uint64_t(r.offset) << 8) | (uint64_t(r.value) & 0xFFu));
  io_wide_or_u32_signed(g, write, wide, packed);
  if (!write) {
    r.value = packed & 0xFF;
    r.offset = packed >> 8;
  }
}

// The value of a symbol that no special layout case covers.
void io_plain_value(GFile* g, int write, int32_t v, STSym& r) {
  const int wide = v >= 36;
  if (r.sc == ST_SC_REG_PLUS_OFFSET) {
    io_reg_plus_offset(g, write, wide, r);
    return;
  }
  if (v < 25) {
    if (signed_value_st(r.st))
      io_u32_signed(g, write, r.value);
    else
      io_u32_low(g, write, r.value);
    return;
  }
  if (address_sc(r.sc)) {
    GAdr a = ST_SymValueAdr(&r);
    io_gadr(g, write, a);
    if (!write) ST_SymSetValueAdr(&r, &a);
    return;
  }
  if (signed_value_st(r.st)) {
    io_wide_or_u32_signed(g, write, wide, r.value);
    return;
  }
  io_u32_low(g, write, r.value);
  // The invalid address of an optimized-away symbol keeps both halves.
  if (!write && r.sc == ST_SC_OPTIMIZED_AWAY && r.value == 0xFFFFFFFFll) r.value = -1;
}

// Records of versions below 11.
void io_sym_old(GFile* g, int write, STSym& r) {
  io_cidx64_triple(g, write, r.useName, r.mangledName, r.linkName);
  int64_t raw = 0;
  if (write) {
    raw = r.sc == ST_SC_REG_PLUS_OFFSET
              ? int64_t((uint64_t(r.offset) << 8) | (uint64_t(r.value) & 0xFFu))
              : r.value;
  }
  io_u32_low(g, write, raw);
  io_cidx_pair(g, write, r.index, r.index2);
  io_u8(g, write, r.sc);
  io_u8(g, write, r.st);
  io_u8(g, write, r.stm);
  io_u8(g, write, r.accessFlags);
  if (!write) {
    if (r.sc == ST_SC_REG_PLUS_OFFSET) {
      int32_t packed = int32_t(uint32_t(raw));
      r.value = packed & 0xFF;
      r.offset = packed >> 8;
    } else {
      r.value = raw;
    }
  }
}

// Records from version 11: st and stm, then the first layout case that
// applies.
void io_sym(GFile* g, int write, int32_t v, STSym& r) {
  const int wide = v >= 36;
  io_u8(g, write, r.st);
  io_u8(g, write, r.stm);
  if (r.stm == ST_STM_ENUM_VAL) {
    fixed_field(g, write, r.sc, ST_SC_INFO);
    if (v >= 36) {
      io_value(g, write, 1, r.value);
    } else if (v >= 34) {
      if (write)
        gf_write_u64(g, uint64_t(r.value));
      else
        r.value = int64_t(gf_read_u64(g));
    } else {
      io_value(g, write, 0, r.value);
    }
    io_cidx64_pair(g, write, r.useName, r.mangledName);
    fixed_field(g, write, r.linkName, 0);
    if (r.st == ST_ST_CONSTANT)
      io_cidx(g, write, r.index);
    else
      fixed_field(g, write, r.index, 0);
    fixed_field(g, write, r.index2, -1);
    fixed_field(g, write, r.accessFlags, 0);
    return;
  }
  if (r.stm == ST_STM_DOUBLE_VAL) {
    fixed_field(g, write, r.sc, ST_SC_INFO);
    if (write) {
      gf_write_cu32(g, uint32_t(uint64_t(r.value)));
      gf_write_cu32(g, uint32_t(uint64_t(r.value) >> 32));
    } else {
      uint64_t low = gf_read_cu32(g);
      uint64_t high = gf_read_cu32(g);
      r.value = int64_t(high << 32 | low);
    }
    io_cidx64_pair(g, write, r.useName, r.mangledName);
    fixed_field(g, write, r.linkName, 0);
    if (r.st == ST_ST_DOUBLE_CONSTANT)
      io_cidx(g, write, r.index);
    else
      fixed_field(g, write, r.index, 0);
    fixed_field(g, write, r.index2, -1);
    fixed_field(g, write, r.accessFlags, 0);
    return;
  }
  if (is_tag_stm(r.stm) || r.stm == ST_STM_VARIANT_BLOCK) {
    io_u8(g, write, r.sc);
    io_wide_or_u32_signed(g, write, wide, r.value);
    io_cidx64_triple(g, write, r.useName, r.mangledName, r.linkName);
    io_cidx_pair(g, write, r.index, r.index2);
    fixed_field(g, write, r.accessFlags, 0);
    return;
  }
  if (r.st == ST_ST_NAMESPACE_USING_ID) {
    fixed_field(g, write, r.sc, ST_SC_INFO);
    fixed_field(g, write, r.value, 0);
    io_cidx64_pair(g, write, r.useName, r.mangledName);
    fixed_field(g, write, r.linkName, 0);
    io_cidx(g, write, r.index);
    fixed_field(g, write, r.index2, -1);
    fixed_field(g, write, r.accessFlags, 0);
    return;
  }
  if (r.st == ST_ST_MEMBER) {
    io_u8(g, write, r.sc);
    io_value(g, write, wide, r.value);
    io_cidx64_pair(g, write, r.useName, r.mangledName);
    fixed_field(g, write, r.linkName, 0);
    io_cidx(g, write, r.index);
    fixed_field(g, write, r.index2, -1);
    fixed_field(g, write, r.accessFlags, 0);
    return;
  }
  if (r.st == ST_ST_PARENT_CLASS && v >= 30) {
    io_u8(g, write, r.sc);
    io_value(g, write, wide, r.value);
    io_cidx64_pair(g, write, r.useName, r.mangledName);
    if (!write) r.linkName = 0;  // not stored
    io_cidx(g, write, r.index);
    fixed_field(g, write, r.index2, -1);
    if (write) {
      gf_write_cu32(g, r.accessFlags);
    } else {
      r.accessFlags = uint8_t(gf_read_cu32(g));
    }
    return;
  }
  if (r.st == ST_ST_PARENT_CLASS) {
    io_u8(g, write, r.sc);
    io_u32_low(g, write, r.value);
    io_cidx64_triple(g, write, r.useName, r.mangledName, r.linkName);
    int32_t access = r.accessFlags;
    io_cidx_pair(g, write, r.index, access);
    fixed_field(g, write, r.index2, -1);
    // Writers of these versions stored no flags as 0 or -1: public.
    if (!write) r.accessFlags = (access == 0 || access == -1) ? 1 : uint8_t(access);
    return;
  }
  io_u8(g, write, r.sc);
  io_plain_value(g, write, v, r);
  io_cidx64_triple(g, write, r.useName, r.mangledName, r.linkName);
  io_cidx_pair(g, write, r.index, r.index2);
  fixed_field(g, write, r.accessFlags, 0);
}

// Whether a record of version 11 on with this st and stm takes the last
// layout of io_sym (none of the cases before it).
constexpr bool plain_sym_layout(uint8_t st, uint8_t stm) {
  return stm != ST_STM_ENUM_VAL && stm != ST_STM_DOUBLE_VAL && !is_tag_stm(stm) &&
         stm != ST_STM_VARIANT_BLOCK && st != ST_ST_NAMESPACE_USING_ID && st != ST_ST_MEMBER &&
         st != ST_ST_PARENT_CLASS;
}

// What the bulk symbol decoder needs to know of a record's st, stm and sc,
// one table each (the three answers or-ed together): whether it must go
// item by item (another layout, a Reg-Plus-Offset value), whether the
// record check could refuse it or must look further (st, stm or sc out of
// range, a scope's skip index), and how its value is stored.
enum : uint8_t {
  SYMK_ITEM = 1u << 0,
  SYMK_CHECK = 1u << 1,
  SYMK_ADDRESS = 1u << 2,
  SYMK_SIGNED = 1u << 3,
  SYMK_OPTIMIZED_AWAY = 1u << 4,
};

struct SymKinds {
  uint8_t st[256], stm[256], sc[256];
};

constexpr SymKinds make_sym_kinds() {
  SymKinds k{};
  for (int x = 0; x < 256; ++x) {
    const uint8_t b = uint8_t(x);
    k.st[x] = uint8_t((plain_sym_layout(b, 0) ? 0 : SYMK_ITEM) |
                      (b >= 72 || scope_begin_st(b) ? SYMK_CHECK : 0) |
                      (signed_value_st(b) ? SYMK_SIGNED : 0));
    k.stm[x] = uint8_t((plain_sym_layout(0, b) ? 0 : SYMK_ITEM) | (b >= 29 ? SYMK_CHECK : 0));
    k.sc[x] = uint8_t((b == ST_SC_REG_PLUS_OFFSET ? SYMK_ITEM : 0) | (b >= 43 ? SYMK_CHECK : 0) |
                      (address_sc(b) ? SYMK_ADDRESS : 0) |
                      (b == ST_SC_OPTIMIZED_AWAY ? SYMK_OPTIMIZED_AWAY : 0));
  }
  return k;
}
constexpr SymKinds kSymKinds = make_sym_kinds();

// The cheap test in front of STDbg_CheckSymbolSanity: false only for a
// record the check passes (its three names inside Strings, st, stm and sc
// in range, not a scope's begin); a record it stops goes to the check,
// which alone decides and reports.  strings is the Strings count, not
// negative.
inline bool sym_suspect(uint8_t kinds, uint32_t use, uint32_t mangled, uint32_t link,
                        uint32_t strings) {
  return ((kinds & SYMK_CHECK) != 0) | (use > strings) | (mangled > strings) | (link > strings);
}

// Symbols of that layout in compressed objects from version 36 (and with
// 64-bit addresses where the value is one; no Reg-Plus-Offset value),
// decoded one after the other straight from the bytes taken from the
// stream, from record i of n on, while a whole record's worst case is at
// hand; with checks, each is checked as it is decoded.  The number decoded
// (the next record then goes item by item: other layouts, long values), or
// -1 when one failed its check (reported).
int32_t plain_sym_run(GFile* g, STDbg* dbg, STSym* records, int32_t i, int32_t n, bool checks) {
  // st, stm, sc, a value of up to 10 bytes, five items of up to five, and 8
  // more to read each item from one load.
  constexpr int64_t kMostBytes = 3 + 10 + 5 * 5 + 8;
  // Address values in the narrow modes go item by item.
  const uint8_t itemKinds =
      g->addressMode == GADR_MODE_64BIT ? uint8_t(SYMK_ITEM) : uint8_t(SYMK_ITEM | SYMK_ADDRESS);
  // With a negative Strings count every record goes to the check.
  const int32_t strings = count_of(dbg, STDBG_STRINGS);
  const bool everyOne = strings < 0;
  bool suspect = false;
  // Flattened: the readers of long items are inlined too.
  auto decode = [&](STSym& r, int32_t j, const uint8_t** p) __attribute__((flatten)) {
    const uint8_t* q = *p;
    const uint8_t st = q[0], stm = q[1], sc = q[2];
    const uint8_t kinds = uint8_t(kSymKinds.st[st] | kSymKinds.stm[stm] | kSymKinds.sc[sc]);
    if (kinds & itemKinds) return false;
    q += 3;
    int64_t value = 0;
    if (kinds & SYMK_ADDRESS) {
      value = int64_t(gf_be64_at(q));  // high word, then low
      q += 8;
    } else if (kinds & SYMK_SIGNED) {
      if (!gf_decode_sleb64_fast(&q, &value)) return false;
    } else {
      value = int64_t(gf_be32_at(q));
      q += 4;
      // The invalid address of an optimized-away symbol keeps both halves.
      if ((kinds & SYMK_OPTIMIZED_AWAY) && value == 0xFFFFFFFFll) value = -1;
    }
    uint32_t use = 0, index = 0;
    int32_t toMangled = 0, toLink = 0, toIndex2 = 0;
    if (!gf_decode_uleb32_short(&q, &use) || !gf_decode_sleb32_short(&q, &toMangled) ||
        !gf_decode_sleb32_short(&q, &toLink) || !gf_decode_uleb32_short(&q, &index) ||
        !gf_decode_sleb32_short(&q, &toIndex2))
      return false;
    *p = q;
    // A cidx, then each next one as a difference from the one before.
    use -= 1u;
    const uint32_t mangled = use + uint32_t(toMangled);
    const uint32_t link = mangled + uint32_t(toLink);
    index -= 1u;
    const uint32_t index2 = index + uint32_t(toIndex2);
    r.useName = int32_t(use);
    r.mangledName = int32_t(mangled);
    r.linkName = int32_t(link);
    r.value = value;
    // index and index2, then sc, st, stm and accessFlags (0), then iSym,
    // paramOrdinal and spare (0): one store each.
    const uint64_t indexes = uint64_t(index) | uint64_t(index2) << 32;
    const uint32_t bytes = uint32_t(sc) | uint32_t(st) << 8 | uint32_t(stm) << 16;
    const uint64_t position = uint32_t(j);
    static_assert(offsetof(STSym, index2) == offsetof(STSym, index) + 4 &&
                      offsetof(STSym, sc) == offsetof(STSym, index) + 8 &&
                      offsetof(STSym, st) == offsetof(STSym, sc) + 1 &&
                      offsetof(STSym, stm) == offsetof(STSym, sc) + 2 &&
                      offsetof(STSym, accessFlags) == offsetof(STSym, sc) + 3 &&
                      offsetof(STSym, paramOrdinal) == offsetof(STSym, iSym) + 4 &&
                      offsetof(STSym, spare) == offsetof(STSym, iSym) + 6,
                  "the fields stored together stand together");
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
      memcpy(&r.index, &indexes, 8);
      memcpy(&r.sc, &bytes, 4);
      memcpy(&r.iSym, &position, 8);
    } else {
      r.index = int32_t(index);
      r.index2 = int32_t(index2);
      r.sc = sc;
      r.st = st;
      r.stm = stm;
      r.accessFlags = 0;
      r.iSym = uint32_t(j);
      r.paramOrdinal = 0;
      r.spare = 0;
    }
    r.dbg = dbg;
    suspect = everyOne || sym_suspect(kinds, use, mangled, link, uint32_t(strings));
    return true;
  };
  return decode_run(g, records, i, n, kMostBytes, checks, decode, [&](const STSym& r, int32_t) {
    return suspect && STDbg_CheckSymbolSanity(dbg, &r) != 0;
  });
}

bool is_param(const STSym& s) {
  return s.st == ST_ST_PARAM ||
         (s.st == ST_ST_MEMBER && STConfig_GetOption(STFLAG_HandleParamPackCaptures) != 0);
}

// ---------------------------------------------------------------------------
// Aux words

// Fields of a word, least significant first: each is stored at the other
// end of the word, keeping its own value.
// Inlined where the widths are constants, so that the loop unrolls to a
// few shifts and masks.
[[gnu::always_inline]] inline uint32_t mirror_to_file(uint32_t w, const int* widths, int n) {
  uint32_t out = 0;
  int lo = 0;
#pragma GCC unroll 16
  for (int k = 0; k < n; ++k) {
    uint32_t mask = (1u << widths[k]) - 1;
    out |= ((w >> lo) & mask) << (32 - lo - widths[k]);
    lo += widths[k];
  }
  return out;
}

[[gnu::always_inline]] constexpr uint32_t mirror_from_file(uint32_t w, const int* widths, int n) {
  uint32_t out = 0;
  int lo = 0;
#pragma GCC unroll 16
  for (int k = 0; k < n; ++k) {
    uint32_t mask = (1u << widths[k]) - 1;
    out |= ((w >> (32 - lo - widths[k])) & mask) << lo;
    lo += widths[k];
  }
  return out;
}

constexpr int kTypeInfo[] = {1, 1, 1, 5, 7, 1, 4, 4, 4, 4};
constexpr int kMoreTypeInfo[] = {4, 4, 4, 4, 1, 1, 2, 4, 4, 4};
constexpr int kMoreTypeInfo2[] = {4, 4, 4, 4, 4, 4, 4, 4};
// The old layouts.  The old Type-Info word is mirrored with bits 1 and 2
// of the type exchanged.
constexpr int kOldTypeInfo[] = {1, 1, 1, 3, 7, 3, 1, 3, 3, 3, 3, 3};
constexpr int kOldMore[] = {1, 3, 3, 3, 3, 3, 1, 3, 3, 3, 3, 3};

template <size_t N>
constexpr int count(const int (&)[N]) {
  return int(N);
}

uint32_t swap_bits_1_2(uint32_t t) {
  uint32_t b1 = (t >> 1) & 1u, b2 = (t >> 2) & 1u;
  return (t & ~6u) | (b1 << 2) | (b2 << 1);
}

uint32_t word_to_file(uint8_t kind, uint32_t w) {
  switch (kind) {
    case ST_AT_TYPE_INFO: return ST_AuxTypeInfoToFile(w);
    case ST_AT_MORE_TYPE_INFO: return ST_AuxMoreTypeInfoToFile(w);
    case ST_AT_MORE_TYPE_INFO2: return ST_AuxMoreTypeInfo2ToFile(w);
    default: return w;
  }
}

// Reading a word of each kind, a stored byte at a time: the fields move
// whole, so every stored bit lands on one bit of the word, and the word is
// the or of what each stored byte gives.  One table for each mirrored kind
// and one for the kinds stored as they are, so that a word of any kind
// takes the same four look-ups.
struct WordFromFileBytes {
  uint32_t byte[4][256];
};

constexpr WordFromFileBytes make_word_from_file_bytes(const int* widths, int n) {
  WordFromFileBytes t{};
  for (int b = 0; b < 4; ++b)
    for (uint32_t x = 0; x < 256; ++x)
      t.byte[b][x] = widths ? mirror_from_file(x << (8 * b), widths, n) : x << (8 * b);
  return t;
}

constexpr WordFromFileBytes kWordFromFile[] = {
    make_word_from_file_bytes(nullptr, 0),
    make_word_from_file_bytes(kTypeInfo, count(kTypeInfo)),
    make_word_from_file_bytes(kMoreTypeInfo, count(kMoreTypeInfo)),
    make_word_from_file_bytes(kMoreTypeInfo2, count(kMoreTypeInfo2)),
};

// The table of each kind in kWordFromFile.
struct WordFromFileOfKind {
  uint8_t of[256];
};
constexpr WordFromFileOfKind make_word_from_file_of_kind() {
  WordFromFileOfKind k{};
  k.of[ST_AT_TYPE_INFO] = 1;
  k.of[ST_AT_MORE_TYPE_INFO] = 2;
  k.of[ST_AT_MORE_TYPE_INFO2] = 3;
  return k;
}
constexpr WordFromFileOfKind kWordFromFileOfKind = make_word_from_file_of_kind();

inline uint32_t word_from_file(uint8_t kind, uint32_t w) {
  const WordFromFileBytes& t = kWordFromFile[kWordFromFileOfKind.of[kind]];
  return t.byte[0][w & 0xFFu] | t.byte[1][(w >> 8) & 0xFFu] | t.byte[2][(w >> 16) & 0xFFu] |
         t.byte[3][w >> 24];
}

inline bool has_iaux(const STDbg* dbg) { return (dbg->head[STDBG_IAUXINDIRECTS].option1 & 1u) != 0; }

inline uint8_t kind_at(const STDbg* dbg, int32_t i) {
  const STDbgSlot& k = dbg->tables[STDBG_AUXTYPES];
  if (k.array == nullptr || i < 0 || i >= k.count) return ST_AT_UNKNOWN;
  return static_cast<const uint8_t*>(k.array)[i];
}

// The entry at position at continues a type: it must exist and be of the
// given kind.  NULL, or the error text of the direction.
const char* continuation_error(const STDbg* dbg, int32_t at, int32_t n, uint8_t kind, int write) {
  if (at >= n)
    return write ? "%s<write>: ran out of auxes looking for more info.\n"
                 : "%s<read>: ran out of auxes looking for more info.\n";
  if (kind_at(dbg, at) != kind)
    return write ? "%s<write>: type continued, but not in aux table.\n"
                 : "%s<read>: type continued, but not in aux table.\n";
  return nullptr;
}

// Replaces a slot's array by one the caller allocated (count elements).
void install(STDbg* dbg, int t, void* array, int32_t count) {
  STTable& e = dbg->head[t];
  uint8_t state = e.state;
  STDbg_TableFree(dbg, t);
  e.state = uint8_t(state | ST_TABLE_LOADED);
  dbg->tables[t].array = array;
  dbg->tables[t].count = count;
  e.max = count;
}

int aux_current(GFile* g, STDbg* dbg, int write) {
  if (has_iaux(dbg)) {
    STTable& e = dbg->head[STDBG_IAUXINDIRECTS];
    // Written right after the Syms data; a reader that did not just read
    // the symbols finds it where the directory says.
    if (!write && !skipped_for_read(dbg, STDBG_IAUXINDIRECTS) && e.max > 0 && e.offset > 0)
      gf_seek64(g, e.offset);
    if (STDbg_WordTableIO(g, dbg, STDBG_IAUXINDIRECTS, 0, write)) return 1;
  } else if (!write) {
    STDbg_TableFree(dbg, STDBG_IAUXINDIRECTS);
  }
  if (STDbg_ByteTableIO(g, dbg, STDBG_AUXTYPES, 1, write)) return 1;
  return record_table_bulk<uint32_t>(
      g, dbg, STDBG_AUXS, write, 4,
      // The words whose four bytes are at hand, straight from them.
      [&](uint32_t* words, int32_t i, int32_t n, bool) -> int32_t {
        const uint8_t* p = g->readNext;
        int64_t whole = (g->readEnd - p) / 4;
        const int32_t count = whole < n - i ? int32_t(whole) : n - i;
        // The kinds as kind_at gives them: past the kinds table, unknown.
        const STDbgSlot& k = dbg->tables[STDBG_AUXTYPES];
        const auto* kinds = static_cast<const uint8_t*>(k.array);
        const int32_t kinded = kinds != nullptr && k.count > 0 ? k.count : 0;
        for (int32_t j = i; j < i + count; ++j, p += 4)
          words[j] = word_from_file(j < kinded ? kinds[j] : uint8_t(ST_AT_UNKNOWN), gf_be32_at(p));
        gf_advance_to(g, p);
        return count;
      },
      [&](uint32_t& w, int32_t i) {
        uint8_t kind = kind_at(dbg, i);
        if (write)
          gf_write_u32(g, word_to_file(kind, w));
        else
          w = word_from_file(kind, gf_read_u32(g));
        return 0;
      },
      [](const uint32_t&) { return 0; }, [] { return 0; });
}

// Old format, read: each old entry becomes one to three current entries,
// and IAux Indirects maps every old index to the entry that stands for it.
int aux_read_old(GFile* g, STDbg* dbg) {
  dbg->head[STDBG_IAUXINDIRECTS].option1 |= 1u;
  if (skip_loaded(dbg, STDBG_AUXS)) return 0;
  if (STDbg_ByteTableIO(g, dbg, STDBG_AUXTYPES, 1, 0)) return 1;
  if (STDbg_TableStart(g, dbg, STDBG_AUXS, 0)) return 1;
  if (skipped_for_read(dbg, STDBG_AUXS)) return STDbg_TableEnd(g, dbg, STDBG_AUXS, 0);
  if (alloc_for_read(g, dbg, STDBG_AUXS, 4, 4)) return 1;
  const int32_t n = dbg->tables[STDBG_AUXS].count;
  auto* old = static_cast<uint32_t*>(dbg->tables[STDBG_AUXS].array);
  for (int32_t i = 0; i < n; ++i) old[i] = gf_read_u32(g);
  if (gf_has_error(g)) return 1;

  // An old entry gives at most two current ones (a type word alone can
  // need a More-Type-Info word); no table grows past 0x7FFFFFF0 bytes.
  const uint64_t cap = 2 * uint64_t(n) + 1;
  if (cap * 4 > 0x7FFFFFF0u) {
    ST_ErrorMessage("%s<read>: \"%s\" has too many aux entries (%d)\n", kAuxIO, file_name(dbg), n);
    return 1;
  }
  auto* kinds = static_cast<uint8_t*>(gen_hook_calloc(cap, 1));
  auto* words = static_cast<uint32_t*>(gen_hook_calloc(cap, 4));
  auto* iaux = static_cast<int32_t*>(gen_hook_calloc(uint64_t(n) + 1, 4));
  int32_t m = 0, k = 0;
  auto append = [&](uint8_t kind, uint32_t w) {
    kinds[m] = kind;
    words[m] = w;
    return m++;
  };
  const char* error = nullptr;
  const char* moreKind = nullptr;
  for (int32_t i = 0; kinds && words && iaux && error == nullptr && i < n; ++i) {
    uint8_t kind = kind_at(dbg, i);
    uint32_t w = old[i];
    switch (kind) {
      case ST_AT_TYPE_INFO: {
        uint32_t T = ST_OldAuxTypeInfoFromFile(w), M = 0;
        bool hasM = false;
        if (T & 2u) {
          if ((error = continuation_error(dbg, i + 1, n, ST_AT_MORE_TYPE_INFO, 0))) break;
          M = ST_OldAuxMoreTypeInfoFromFile(old[i + 1]);
          hasM = true;
        }
        uint32_t I = 0, J = 0, K = 0;
        if (ST_ConvertTypes(&T, hasM ? &M : nullptr, &I, &J, &K) != 0) {
          error = "%s<read>: converting aux types.\n";
          break;
        }
        iaux[k++] = append(ST_AT_TYPE_INFO, I);
        if (I & ST_AUX_TYPE_INFO_CONTINUED) {
          int32_t j = append(ST_AT_MORE_TYPE_INFO, J);
          if (hasM) iaux[k++] = j;
          if (J & ST_AUX_MORE_TYPE_INFO_CONTINUED) append(ST_AT_MORE_TYPE_INFO2, K);
        } else if (hasM) {
          // A continued word that added nothing: its index still names the
          // type, so later indexes keep their entries.
          iaux[k] = iaux[k - 1];
          ++k;
        }
        if (hasM) ++i;
        break;
      }
      case ST_AT_MORE_RANGE:
        iaux[k++] = append(kind, ST_OldAuxMoreRangeFromFile(w));
        break;
      case ST_AT_MORE_TYPE_INFO:
      case ST_AT_MORE_TYPE_INFO2:
        error = "%s<read>: got more type (%s) without type.\n";
        moreKind = kind == ST_AT_MORE_TYPE_INFO ? "atMoreType" : "atMoreType2";
        break;
      default:
        iaux[k++] = append(kind, w);
        break;
    }
  }
  if (kinds == nullptr || words == nullptr || iaux == nullptr || error != nullptr) {
    if (error != nullptr) ST_ErrorMessage(error, kAuxIO, moreKind);
    gen_hook_free(kinds);
    gen_hook_free(words);
    gen_hook_free(iaux);
    return 1;
  }
  install(dbg, STDBG_AUXTYPES, kinds, m);
  install(dbg, STDBG_IAUXINDIRECTS, iaux, k);
  dbg->head[STDBG_IAUXINDIRECTS].state |= ST_TABLE_EMBEDDED;
  install(dbg, STDBG_AUXS, words, m);
  dbg->head[STDBG_AUXS].state &= uint8_t(~ST_TABLE_LOADED);
  // The directory's count of the file is what the end markers follow.
  STTable e = dbg->head[STDBG_AUXS];
  e.max = n;
  int rc = STTable_End(g, &e, 0);
  if (rc == 0) dbg->head[STDBG_AUXS].state |= ST_TABLE_LOADED;
  return rc;
}

// Old format, write: the current entries turned back into old ones, padded
// to the table's count so that every index a symbol holds still names the
// same entry.
int aux_write_old(GFile* g, STDbg* dbg) {
  const int32_t n = dbg->tables[STDBG_AUXS].count;
  const auto* cur = static_cast<const uint32_t*>(dbg->tables[STDBG_AUXS].array);
  const STDbgSlot& ia = dbg->tables[STDBG_IAUXINDIRECTS];
  const auto* iaux = has_iaux(dbg) ? static_cast<const int32_t*>(ia.array) : nullptr;
  const int32_t nIaux = iaux != nullptr ? ia.count : 0;
  auto* kinds = static_cast<uint8_t*>(gen_hook_calloc(uint64_t(n) + 1, 1));
  auto* words = static_cast<uint32_t*>(gen_hook_calloc(uint64_t(n) + 1, 4));
  if (kinds == nullptr || words == nullptr) {
    gen_hook_free(kinds);
    gen_hook_free(words);
    return 1;
  }
  int32_t o = 0;
  const char* error = nullptr;
  const char* moreKind = nullptr;
  auto emit = [&](uint8_t kind, uint32_t w) {
    if (o >= n) {
      error = "%s<write>: compatability array is a different size than the original array.\n";
      return;
    }
    kinds[o] = kind;
    words[o] = w;
    ++o;
  };
  // IAux Indirects maps old index a to current index b.
  auto maps = [&](int32_t a, int32_t b) { return a >= 0 && a < nIaux && iaux[a] == b; };
  for (int32_t j = 0; error == nullptr && j < n;) {
    uint8_t kind = kind_at(dbg, j);
    if (kind == ST_AT_TYPE_INFO) {
      const uint32_t* I = &cur[j];
      const uint32_t* J = nullptr;
      const uint32_t* K = nullptr;
      int used = 1;
      if (*I & ST_AUX_TYPE_INFO_CONTINUED) {
        if ((error = continuation_error(dbg, j + 1, n, ST_AT_MORE_TYPE_INFO, 1))) break;
        J = &cur[j + 1];
        used = 2;
        if (*J & ST_AUX_MORE_TYPE_INFO_CONTINUED) {
          if ((error = continuation_error(dbg, j + 2, n, ST_AT_MORE_TYPE_INFO2, 1))) break;
          K = &cur[j + 2];
          used = 3;
        }
      }
      uint32_t T = 0, M = 0;
      int hasM = 0;
      if (ST_UnconvertTypes(I, J, K, &T, &M, &hasM) != 0) {
        error = "%s<write>: converting aux types failed.\n";
        break;
      }
      bool pad = false;
      if (!hasM && used >= 2 && (iaux == nullptr || maps(o + 1, j + 1))) {
        T |= 2u;  // keep the continuation so that later indexes stay put
        M = 0;
        hasM = 1;
      }
      if (used == 3 && (iaux == nullptr || maps(o + 2, j + 2))) {
        if (STConfig_GetOption(STFLAG_warnForTruncatedTypeInformation))
          ST_ErrorMessage("%s<write>: type too complex to produce compatible output.\n", kAuxIO);
        pad = true;
      }
      emit(ST_AT_TYPE_INFO, ST_OldAuxTypeInfoToFile(T));
      if (hasM) emit(ST_AT_MORE_TYPE_INFO, ST_OldAuxMoreTypeInfoToFile(M));
      if (pad) emit(ST_AT_UNKNOWN, 0);
      j += used;
    } else if (kind == ST_AT_MORE_RANGE) {
      emit(kind, ST_OldAuxMoreRangeToFile(cur[j]));
      ++j;
    } else if (kind == ST_AT_MORE_TYPE_INFO || kind == ST_AT_MORE_TYPE_INFO2) {
      error = "%s<write>: got more type (%s) without type.\n";
      moreKind = kind == ST_AT_MORE_TYPE_INFO ? "atMoreType" : "atMoreType2";
    } else {
      emit(kind, cur[j]);
      ++j;
    }
  }
  int rc = 1;
  if (error != nullptr) {
    ST_ErrorMessage(error, kAuxIO, moreKind);
  } else {
    for (int32_t i = o; i < n; ++i) kinds[i] = ST_AT_UNKNOWN;
    // AuxTypes from the converted kinds, in place of the current ones.
    STDbgSlot saved = dbg->tables[STDBG_AUXTYPES];
    dbg->tables[STDBG_AUXTYPES] = STDbgSlot{n, kinds};
    rc = STDbg_ByteTableIO(g, dbg, STDBG_AUXTYPES, 1, 1);
    dbg->tables[STDBG_AUXTYPES] = saved;
    dbg->head[STDBG_AUXTYPES].max = saved.count;
    if (rc == 0) {
      dbg->head[STDBG_AUXTYPES].max = n;
      rc = STDbg_TableStart(g, dbg, STDBG_AUXS, 1);
      for (int32_t i = 0; rc == 0 && i < n; ++i) gf_write_u32(g, words[i]);
      if (rc == 0) rc = STDbg_TableEnd(g, dbg, STDBG_AUXS, 1);
    }
  }
  gen_hook_free(kinds);
  gen_hook_free(words);
  return rc;
}

// ---------------------------------------------------------------------------
// Procedures

// Bit b of the version 7 to 25 flag byte holds flag kOldProcFlag[b]; bit 4
// holds flag 1 or, without the Procs option bit, the legacy flag.
constexpr int kOldProcFlag[8] = {0, 5, 2, 7, 1, 6, 3, 4};

void io_proc_flags(GFile* g, int write, const STDbg* dbg, STProc& r) {
  const int32_t v = dbg->version;
  const bool option = (dbg->head[STDBG_PROCS].option1 & 1u) != 0;
  if (v >= 26) {
    if (write) {
      gf_write_cu32(g, r.procFlags & ST_PROC_FLAGS_MASK);
    } else {
      r.procFlags = gf_read_cu32(g) & ST_PROC_FLAGS_MASK;
      r.legacyProcFlag = 0;
    }
    return;
  }
  if (v < 7) {
    if (!write) {
      r.procFlags = 0;
      r.legacyProcFlag = 0;
    }
    return;
  }
  if (write) {
    uint8_t byte = 0;
    for (int b = 0; b < 8; ++b) {
      bool set = (b == 4 && !option) ? r.legacyProcFlag != 0
                                     : ((r.procFlags >> kOldProcFlag[b]) & 1u) != 0;
      if (set) byte = uint8_t(byte | (1u << b));
    }
    gf_write_u8(g, byte);
    return;
  }
  uint8_t byte = gf_read_u8(g);
  r.procFlags = 0;
  r.legacyProcFlag = 0;
  for (int b = 0; b < 8; ++b) {
    if (!((byte >> b) & 1u)) continue;
    if (b == 4 && !option)
      r.legacyProcFlag = 1;
    else
      r.procFlags |= 1u << kOldProcFlag[b];
  }
}

// ---------------------------------------------------------------------------
// Line stabs

constexpr uint32_t kFlagsBelow17 = (1u << 15) | (1u << 19);

uint32_t line_flags_word(const STLineStab& r) {
  return (uint32_t(r.isNotText) & 7u) | (uint32_t(r.beginsLexicalScope) & 7u) << 3 |
         (uint32_t(r.beginsBasicBlock) & 7u) << 6 | (uint32_t(r.beginsSequence) & 7u) << 9 |
         (uint32_t(r.onlyEntryIsFromPreviousLine) & 7u) << 12 |
         (r.flags & ST_LINESTAB_ONE_BIT_FLAGS) | (uint32_t(r.lck) & 0xFu) << 20 |
         ((uint32_t(r.lck) >> 4) & 1u) << 26;
}

// The field of a line stab that its check refuses (with its value), NULL
// when it passes.  With chained (an object with addresses, the record at
// position at of a table of n), the chain of a procedure's line stabs stays
// inside the table: each step lands on a record, on the table's end, or one
// before its start.
inline const char* line_stab_fault(const STLineStab& r, bool chained, int64_t at, int64_t n,
                                   int64_t* value) {
  auto bad = [&](const char* field, int64_t v) {
    *value = v;
    return field;
  };
  if (r.iLine < 0) return bad("iLine", r.iLine);
  if (r.dadr < 0) return bad("dadr", r.dadr);
  if (r.isNotText > 2) return bad("isNotText", r.isNotText);
  if (r.beginsLexicalScope > 2) return bad("beginsLexicalScope", r.beginsLexicalScope);
  if (r.beginsBasicBlock > 2) return bad("beginsBasicBlock", r.beginsBasicBlock);
  if (r.beginsSequence > 2) return bad("beginsSequence", r.beginsSequence);
  if (r.onlyEntryIsFromPreviousLine > 2)
    return bad("onlyEntryIsFromPreviousLine", r.onlyEntryIsFromPreviousLine);
  if (r.lck > 27) return bad("lck", r.lck);
  if (chained) {
    if (at + r.nextByILine < -1 || at + r.nextByILine > n) return bad("nextByILine", r.nextByILine);
    if (at + r.prevByILine < -1 || at + r.prevByILine > n) return bad("prevByILine", r.prevByILine);
  }
  return nullptr;
}

// The six one-byte fields a flags word of version v gives a line stab,
// isNotText to lck in the order they stand in the record, from the lowest
// byte up.
constexpr size_t kLineFlagBytesAt = offsetof(STLineStab, isNotText);
static_assert(offsetof(STLineStab, lck) == kLineFlagBytesAt + 5, "the six bytes stand together");

// The three-bit fields of the flags word's low 9 bits (and of the 6 bits
// after them) spread one to a byte.
struct ThreeBitSpread {
  uint32_t low[512];
  uint16_t high[64];
};
constexpr ThreeBitSpread make_three_bit_spread() {
  ThreeBitSpread t{};
  for (uint32_t x = 0; x < 512; ++x) t.low[x] = (x & 7u) | (x & 0x38u) << 5 | (x & 0x1C0u) << 10;
  for (uint32_t x = 0; x < 64; ++x) t.high[x] = uint16_t((x & 7u) | (x & 0x38u) << 5);
  return t;
}
constexpr ThreeBitSpread kThreeBitSpread = make_three_bit_spread();

inline uint64_t line_flag_bytes(uint32_t f, int32_t v) {
  const uint64_t lck = v < 24 ? 0 : ((f >> 20) & 0xFu) | ((f >> 22) & 0x10u);
  return uint64_t(kThreeBitSpread.low[f & 0x1FFu]) |
         uint64_t(kThreeBitSpread.high[(f >> 9) & 0x3Fu]) << 24 | lck << 40;
}

// Whether any of those bytes may fail the record check (a three-bit field
// above 2, lck above 27): adding 5 (100 to lck) carries into the tested bit
// exactly then.
inline bool line_flag_bytes_suspect(uint64_t bytes) {
  return ((bytes + 0x640505050505ull) & 0x800808080808ull) != 0;
}

inline uint32_t line_one_bit_flags(uint32_t f, int32_t v) {
  uint32_t flags = f & ST_LINESTAB_ONE_BIT_FLAGS;
  if (v < 17) flags = (flags & ~0xF8000u) | kFlagsBelow17;
  if (v < 24) flags &= ~((1u << 24) | (1u << 27));
  return flags;
}

inline void store_line_flag_bytes(STLineStab& r, uint64_t bytes) {
  auto* at = reinterpret_cast<uint8_t*>(&r) + kLineFlagBytesAt;
  if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
    std::memcpy(at, &bytes, 6);
  } else {
    for (int k = 0; k < 6; ++k) at[k] = uint8_t(bytes >> (8 * k));
  }
}

inline void set_line_flags(STLineStab& r, uint32_t f, int32_t v) {
  store_line_flag_bytes(r, line_flag_bytes(f, v));
  r.flags = line_one_bit_flags(f, v);
}

// A displacement read from the file: it must fit the record's 16 bits.
int displacement(const STDbg* dbg, const char* field, int64_t d, int16_t* out) {
  if (d < INT16_MIN || d > INT16_MAX) {
    *out = 0;
    if (no_checks()) return 0;
    fail("STDbg_CheckLineStabSanity", field, d);
    return corrupt(dbg);
  }
  *out = int16_t(d);
  return 0;
}

// The fields of a line stab from iLineStabMagic on stand together up to its
// end, and the six flag bytes with the two bytes after them to flags.
static_assert(offsetof(STLineStab, iLineStabMagic) == 8 && offsetof(STLineStab, isNotText) == 16 &&
                  offsetof(STLineStab, flags) == 24 && sizeof(STLineStab) == 28,
              "line stabs are copied in pieces of 8 + 20 or 8 + 4 + 12 bytes");
constexpr size_t kTailPartBytes = sizeof(STLineStab) - offsetof(STLineStab, iLineStabMagic);
constexpr size_t kFlagPartBytes = sizeof(STLineStab) - offsetof(STLineStab, isNotText);
inline unsigned char* tail_part(STLineStab* r) {
  return reinterpret_cast<unsigned char*>(r) + offsetof(STLineStab, iLineStabMagic);
}
inline unsigned char* flag_part(STLineStab* r) {
  return reinterpret_cast<unsigned char*>(r) + offsetof(STLineStab, isNotText);
}

// Compressed line stabs of one of the layouts from version 19 (with a
// magic, with the two displacements, or neither; lck from version 24),
// decoded one after the other straight from the bytes taken from the
// stream, from record i of n on, while a whole record's worst case (five
// items of five bytes, and 8 more to read each item from one load) is at
// hand; with checks, each is checked as it is decoded.  The number decoded
// (the next record then goes item by item, which also reports what this
// refuses: long values, displacements outside 16 bits), or -1 when one
// failed its check (reported).
template <bool kMagic, bool kAddresses, bool kLck, bool kChecks>
[[gnu::noinline]] int32_t line_stab_run_checked(GFile* g, STLineStab* records, int32_t i,
                                                int32_t n) {
  constexpr int64_t kMostBytes = 5 * 5 + 8;
  constexpr int32_t kVersion = kLck ? 24 : 19;  // all of a layout's versions read alike
  // The items after dadr (the magic or the two displacements, then the
  // flags word) of the last record whose items took at most 8 bytes, and
  // what they gave.  Neighbouring line stabs mostly repeat those bytes: a
  // record whose next bytes are the same takes the same fields without
  // decoding them.
  struct Tail {
    uint64_t bits = 0;  // the items' bytes, the first in the lowest byte
    uint64_t mask = 0;  // the bits of those bytes
    int64_t len = 0;
    // The records from the one these items were decoded for up to position
    // hi pass the pre-check: their flag bytes pass the check, and their
    // chain steps stay inside the table (those of later positions only
    // move up).
    int64_t hi = -1;
    uint32_t f = 0;
    bool bytesSuspect = false;  // a flag byte fails the check
    STLineStab fields{};        // iLineStabMagic to flags as the items give them
  };
  Tail last;
  auto flags_from = [&](uint32_t f) {
    last.f = f;
    const uint64_t bytes = line_flag_bytes(f, kVersion);
    store_line_flag_bytes(last.fields, bytes);
    last.fields.flags = line_one_bit_flags(f, kVersion);
    last.bytesSuspect = line_flag_bytes_suspect(bytes);
  };
  // Keeps items of len bytes (their first 8 in x) that give these values,
  // decoded for the record at position j.
  auto keep = [&](uint64_t x, int64_t len, uint32_t magicPlus1, int32_t next, int32_t prev,
                  uint32_t f, int64_t j) {
    last.len = len;
    last.mask = len >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * len)) - 1;
    last.bits = x & last.mask;
    if constexpr (kMagic) last.fields.iLineStabMagic = int32_t(magicPlus1 - 1u);
    if constexpr (kAddresses) {
      last.fields.nextByILine = int16_t(next);
      last.fields.prevByILine = int16_t(prev);
    }
    if (f != last.f) flags_from(f);
    // Steps from one before the table's start to its end.
    int64_t hi = int64_t(n) - 1;
    bool before = false;
    if constexpr (kAddresses) {
      hi = int64_t(n) - (next > prev ? next : prev);
      before = j + (next < prev ? next : prev) < -1;
    }
    last.hi = last.bytesSuspect || before ? -1 : hi;
  };
  // To begin with (and after items longer than 8 bytes) the items kept are
  // those of zeros, which send the record to the check itself.
  last.fields.iLineStabMagic = -1;
  flags_from(0);
  keep(0, kMagic || kAddresses ? (kAddresses ? 3 : 2) : 1, 0, 0, 0, 0, 0);
  last.hi = -1;
  const Tail zeros = last;
  auto put = [&](STLineStab& r, uint32_t line, int32_t dadr) {
    r.iLine = int32_t(line);
    r.dadr = dadr;
    if constexpr (kAddresses) {
      std::memcpy(tail_part(&r), tail_part(&last.fields), kTailPartBytes);
    } else {
      r.iLineStabMagic = last.fields.iLineStabMagic;
      std::memcpy(flag_part(&r), flag_part(&last.fields), kFlagPartBytes);
    }
  };
  auto decode = [&](STLineStab& r, int32_t j, const uint8_t** p) {
    const uint8_t* q = *p;
    uint32_t line = 0;
    int32_t dadr = 0;
    if (!gf_decode_uleb32_short(&q, &line) || !gf_decode_sleb32_short(&q, &dadr)) return false;
    const uint64_t x = gfile_detail::low_first_u64(q);
    if (((x ^ last.bits) & last.mask) != 0) {
      const uint8_t* s = q;
      uint32_t f = 0, magicPlus1 = 0;
      int32_t next = 0, prev = 0;
      if constexpr (kMagic) {
        if (!gf_decode_uleb32_short(&s, &magicPlus1)) return false;
      } else if constexpr (kAddresses) {
        if (!gf_decode_sleb32_short(&s, &next) || !gf_decode_sleb32_short(&s, &prev)) return false;
        if ((uint32_t(next) + 0x8000u) > 0xFFFFu || (uint32_t(prev) + 0x8000u) > 0xFFFFu)
          return false;
      }
      if (!gf_decode_uleb32_short(&s, &f)) return false;
      keep(x, s - q, magicPlus1, next, prev, f, j);
      if (last.len > 8) {
        put(r, line, dadr);
        *p = s;
        last = zeros;
        return true;
      }
    }
    *p = q + last.len;
    put(r, line, dadr);
    return true;
  };
  auto fault = [&](const STLineStab& r, int32_t j) {
    // A cheap test that passes every record the check passes and most
    // others; only what it stops goes to the check itself.
    if (((uint32_t(r.iLine) | uint32_t(r.dadr)) >> 31) == 0 && j <= last.hi) return false;
    int64_t value = 0;
    const char* field = line_stab_fault(r, kAddresses, j, n, &value);
    if (field == nullptr) return false;
    fail("STDbg_CheckLineStabSanity", field, value);
    return true;
  };
  return decode_run(g, records, i, n, kMostBytes, kChecks, decode, fault);
}

// One loop with the checks and one without.
template <bool kMagic, bool kAddresses, bool kLck>
int32_t line_stab_run(GFile* g, STLineStab* records, int32_t i, int32_t n, bool checks) {
  return checks ? line_stab_run_checked<kMagic, kAddresses, kLck, true>(g, records, i, n)
                : line_stab_run_checked<kMagic, kAddresses, kLck, false>(g, records, i, n);
}

typedef int32_t (*LineStabRun)(GFile*, STLineStab*, int32_t, int32_t, bool);

// The decoding above for an object's layout; NULL where it does not apply.
LineStabRun line_stab_run_for(const GFile* g, int32_t v, bool magic, bool addresses) {
  if (!g->compressed || v < 19) return nullptr;
  const bool lck = v >= 24;
  if (magic) return lck ? line_stab_run<true, false, true> : line_stab_run<true, false, false>;
  if (addresses) return lck ? line_stab_run<false, true, true> : line_stab_run<false, true, false>;
  return lck ? line_stab_run<false, false, true> : line_stab_run<false, false, false>;
}

bool valid_language(int lc) { return (lc >= 0 && lc <= 16) || lc == 30 || lc == 31 || lc == 255; }

// The cheap test in front of STDbg_CheckProcSanity: true only for a record
// the check passes (names inside Strings, no negative data sizes, symbol,
// line-stab and line ranges that start inside their tables and run
// forwards, file and frame indexes of their tables or -1); a record it does
// not pass goes to the check, which alone decides and reports.  Limits are
// the tables' counts, not negative.
struct ProcLimits {
  uint32_t strings, syms, lines, files, frames;
  bool addresses;
};

inline bool proc_fine(const STProc& r, const ProcLimits& k) {
  const uint32_t use = uint32_t(r.useName), mangled = uint32_t(r.mangledName);
  const bool names = (use <= k.strings) & (mangled <= k.strings);
  const bool data = (uint32_t(r.preData) | uint32_t(r.postData)) < 0x80000000u;
  const bool syms = (uint32_t(r.iSym) < k.syms) & (r.iSym <= r.iSymMax) &
                    (uint32_t(r.iSymMax) <= k.syms);
  const bool lineStabs = (uint32_t(r.iLineStab) < k.lines) & (r.iLineStab <= r.iLineStabMax) &
                         (uint32_t(r.iLineStabMax) <= k.lines) &
                         (uint32_t(r.iLineStabFirstByILine) + 1u <= k.lines);
  const bool lines = (uint32_t(r.iLine) <= uint32_t(r.iLineMax)) & (r.iLineMax >= 0) &
                     ((r.iLineFirstLbrac == -1) |
                      ((r.iLineFirstLbrac >= r.iLine) & (r.iLineFirstLbrac <= r.iLineMax)));
  const bool indexes =
      (uint32_t(r.iFile) + 1u <= k.files) & (uint32_t(r.iFrameInfo) + 1u <= k.frames);
  if (!(names & data & syms & lineStabs & lines & indexes)) return false;
  return !k.addresses || gadr_compare(&r.begin, &r.end) <= 0 || gadr_is_zero(&r.end);
}

// Procedures of the compressed layout from version 26 (with 64-bit
// addresses, or none), decoded one after the other straight from the bytes
// taken from the stream, from record i of n on, while a whole record's
// worst case is at hand; with checks, each is checked as it is decoded.
// The number decoded (the next record then goes item by item, which also
// reports a value that runs too long), or -1 when one failed its check
// (reported).
int32_t proc_run(GFile* g, STDbg* dbg, STProc* records, int32_t i, int32_t n, bool checks) {
  // Sixteen items of up to five bytes, two address words, and 8 more to
  // read each item from one load.
  constexpr int64_t kMostBytes = 16 * 5 + 8 + 8;
  const bool addresses = dbg->fHasAddresses != 0;
  auto decode = [&](STProc& r, int32_t, const uint8_t** p) {
    const uint8_t* q = *p;
    // A cidx, then each next one of the group as a difference from the one
    // before.
    bool ok = true;
    auto cidx = [&]() __attribute__((always_inline)) {
      uint32_t v = 0;
      ok = ok && gf_decode_uleb32_short(&q, &v);
      return v - 1u;
    };
    auto next = [&](uint32_t before) __attribute__((always_inline)) {
      int32_t d = 0;
      ok = ok && gf_decode_sleb32_short(&q, &d);
      return before + uint32_t(d);
    };
    auto cu32 = [&]() __attribute__((always_inline)) {
      uint32_t v = 0;
      ok = ok && gf_decode_uleb32_short(&q, &v);
      return v;
    };
    const uint32_t use = cidx();
    const uint32_t mangled = next(use);
    GAdr begin = gadr_invalid(), finish = gadr_invalid();
    if (addresses && ok) {
      begin.high = gf_be32_at(q);
      begin.low = gf_be32_at(q + 4);
      q += 8;
      finish.high = next(begin.high);
      finish.low = next(begin.low);
    }
    const int32_t preData = int32_t(next(0));
    const int32_t postData = int32_t(cu32());
    const uint32_t iSym = cidx(), iSymMax = next(iSym);
    const uint32_t iLineStab = cidx(), iLineStabFirstByILine = next(iLineStab),
                   iLineStabMax = next(iLineStabFirstByILine);
    const uint32_t iLine = cidx(), iLineFirstLbrac = next(iLine), iLineMax = next(iLineFirstLbrac);
    const uint32_t iFile = cidx(), iFrameInfo = cidx();
    const uint32_t procCode = cu32(), procFlags = cu32();
    if (!ok) return false;
    *p = q;
    r.useName = int32_t(use);
    r.mangledName = int32_t(mangled);
    r.begin = begin;
    r.end = finish;
    r.preData = preData;
    r.postData = postData;
    r.iSym = int32_t(iSym);
    r.iSymMax = int32_t(iSymMax);
    r.iLineStab = int32_t(iLineStab);
    r.iLineStabFirstByILine = int32_t(iLineStabFirstByILine);
    r.iLineStabMax = int32_t(iLineStabMax);
    r.iLine = int32_t(iLine);
    r.iLineFirstLbrac = int32_t(iLineFirstLbrac);
    r.iLineMax = int32_t(iLineMax);
    r.iFile = int32_t(iFile);
    r.iFrameInfo = int32_t(iFrameInfo);
    r.procCode = uint8_t(procCode);
    r.procFlags = procFlags & ST_PROC_FLAGS_MASK;
    r.legacyProcFlag = 0;
    r.dbg = dbg;
    r.workIndex = -1;
    r.workWord = 0;
    return true;
  };
  auto limit = [&](int t) { return uint32_t(count_of(dbg, t) > 0 ? count_of(dbg, t) : 0); };
  const ProcLimits limits{limit(STDBG_STRINGS), limit(STDBG_SYMS), limit(STDBG_LINES),
                          limit(STDBG_FILES), limit(STDBG_FRAMES), addresses};
  // With a negative Strings count every record goes to the check.
  const bool everyOne = count_of(dbg, STDBG_STRINGS) < 0;
  return decode_run(g, records, i, n, kMostBytes, checks, decode, [&](const STProc& r, int32_t) {
    return (everyOne || !proc_fine(r, limits)) && STDbg_CheckProcSanity(dbg, &r) != 0;
  });
}

}  // namespace

// ---------------------------------------------------------------------------
// Aux word converters

uint32_t ST_AuxTypeInfoToFile(uint32_t w) { return mirror_to_file(w, kTypeInfo, count(kTypeInfo)); }
uint32_t ST_AuxTypeInfoFromFile(uint32_t w) {
  return mirror_from_file(w, kTypeInfo, count(kTypeInfo));
}
uint32_t ST_AuxMoreTypeInfoToFile(uint32_t w) {
  return mirror_to_file(w, kMoreTypeInfo, count(kMoreTypeInfo));
}
uint32_t ST_AuxMoreTypeInfoFromFile(uint32_t w) {
  return mirror_from_file(w, kMoreTypeInfo, count(kMoreTypeInfo));
}
uint32_t ST_AuxMoreTypeInfo2ToFile(uint32_t w) {
  return mirror_to_file(w, kMoreTypeInfo2, count(kMoreTypeInfo2));
}
uint32_t ST_AuxMoreTypeInfo2FromFile(uint32_t w) {
  return mirror_from_file(w, kMoreTypeInfo2, count(kMoreTypeInfo2));
}
uint32_t ST_OldAuxTypeInfoToFile(uint32_t t) {
  return mirror_to_file(swap_bits_1_2(t), kOldTypeInfo, count(kOldTypeInfo));
}
uint32_t ST_OldAuxTypeInfoFromFile(uint32_t w) {
  return swap_bits_1_2(mirror_from_file(w, kOldTypeInfo, count(kOldTypeInfo)));
}
uint32_t ST_OldAuxMoreTypeInfoToFile(uint32_t m) { return mirror_to_file(m, kOldMore, count(kOldMore)); }
uint32_t ST_OldAuxMoreTypeInfoFromFile(uint32_t w) {
  return mirror_from_file(w, kOldMore, count(kOldMore));
}
uint32_t ST_OldAuxMoreRangeToFile(uint32_t m) { return m & 0xFu; }
uint32_t ST_OldAuxMoreRangeFromFile(uint32_t w) { return w & 0xFu; }

// ---------------------------------------------------------------------------
// Tables

int STDbg_SymTableIO(GFile* g, STDbg* dbg, int write) {
  const int32_t v = dbg->version;
  const int64_t minBytes = v < 11 ? by_mode(g, 10, 28) : by_mode(g, 4, 10);
  // Records of the most common layout are decoded straight from the bytes
  // taken from the stream; every other goes item by item below.
  const bool block = !write && g->compressed && v >= 36;
  int rc = record_table_bulk<STSym>(
      g, dbg, STDBG_SYMS, write, minBytes,
      [&](STSym* records, int32_t i, int32_t n, bool checks) -> int32_t {
        return block ? plain_sym_run(g, dbg, records, i, n, checks) : 0;
      },
      [&](STSym& r, int32_t i) {
        if (write && v >= 11 && v <= 31 &&
            (r.st == ST_ST_DOUBLE_CONSTANT || r.stm == ST_STM_DOUBLE_VAL)) {
          // These versions cannot hold a double constant: it becomes an
          // optimized-away static.
          r.st = ST_ST_STATIC;
          r.stm = 0;
          r.sc = ST_SC_OPTIMIZED_AWAY;
          r.value = -1;
        }
        if (v < 11)
          io_sym_old(g, write, r);
        else
          io_sym(g, write, v, r);
        if (!write) {
          r.dbg = dbg;
          r.iSym = uint32_t(i);
          r.paramOrdinal = 0;
          r.spare = 0;
        }
        return 0;
      },
      [&](const STSym& r) { return STDbg_CheckSymbolSanity(dbg, &r); },
      [&]() { return v >= 16 ? STDbg_WordTableIO(g, dbg, STDBG_SYMCOPYFORWARD, 0, write) : 0; });
  if (rc == 0 && !write && dbg->tables[STDBG_SYMS].array != nullptr) STDbg_ComputeParamOrdinals(dbg);
  return rc;
}

void STDbg_ComputeParamOrdinals(STDbg* dbg) {
  if (dbg == nullptr || dbg->language != 3) return;
  STDbgSlot& s = dbg->tables[STDBG_SYMS];
  auto* syms = static_cast<STSym*>(s.array);
  uint8_t prevSt = 0;
  int64_t prevName = 0;
  uint32_t run = 0;
  for (int32_t i = 0; syms != nullptr && i < s.count; ++i) {
    STSym& r = syms[i];
    if (!is_param(r)) {
      r.paramOrdinal = 0;
      prevSt = 0;
      prevName = 0;
      run = 0;
      continue;
    }
    bool same = r.st == prevSt && ((prevName != 0 && prevName == r.mangledName) ||
                                   (prevName == 0 && r.st == ST_ST_PARAM));
    if (same) {
      r.paramOrdinal = uint16_t(run);
    } else {
      r.paramOrdinal = 0;
      run = 0;
    }
    prevSt = r.st;
    prevName = r.mangledName;
    ++run;
  }
}

int STDbg_AuxTableIO(GFile* g, STDbg* dbg, int write) {
  if (dbg->version >= 30) return aux_current(g, dbg, write);
  return write ? aux_write_old(g, dbg) : aux_read_old(g, dbg);
}

int STDbg_ProcTableIO(GFile* g, STDbg* dbg, int write) {
  const int32_t v = dbg->version;
  const bool addresses = dbg->fHasAddresses != 0;
  // Records of the current compressed layout are decoded straight from the
  // bytes taken from the stream; anything else goes item by item below.
  const bool block = !write && g->compressed && v >= 26 &&
                     (!addresses || g->addressMode == GADR_MODE_64BIT);
  return record_table_bulk<STProc>(
      g, dbg, STDBG_PROCS, write, by_mode(g, 12, 48),
      [&](STProc* records, int32_t i, int32_t n, bool checks) -> int32_t {
        return block ? proc_run(g, dbg, records, i, n, checks) : 0;
      },
      [&](STProc& r, int32_t) {
        io_cidx64_pair(g, write, r.useName, r.mangledName);
        if (addresses) {
          if (write)
            gf_write_gadr_range(g, &r.begin, &r.end);
          else
            gf_read_gadr_range(g, &r.begin, &r.end);
        } else if (!write) {
          r.begin = r.end = gadr_invalid();
        }
        io_ci32(g, write, r.preData);
        if (v >= 9)
          io_cu32_index(g, write, r.postData);
        else if (!write)
          r.postData = 0;
        io_cidx_pair(g, write, r.iSym, r.iSymMax);
        if (v >= 22) {
          io_cidx_triple(g, write, r.iLineStab, r.iLineStabFirstByILine, r.iLineStabMax);
        } else {
          io_cidx_pair(g, write, r.iLineStab, r.iLineStabMax);
          if (!write) r.iLineStabFirstByILine = -1;
        }
        io_cidx_triple(g, write, r.iLine, r.iLineFirstLbrac, r.iLineMax);
        io_cidx(g, write, r.iFile);
        io_cidx(g, write, r.iFrameInfo);
        if (v >= 6) {
          if (write)
            gf_write_cu32(g, r.procCode);
          else
            r.procCode = uint8_t(gf_read_cu32(g));
        } else if (!write) {
          r.procCode = 0;
        }
        io_proc_flags(g, write, dbg, r);
        if (!write) {
          r.dbg = dbg;
          r.workIndex = -1;
          r.workWord = 0;
        }
        return 0;
      },
      [&](const STProc& r) { return STDbg_CheckProcSanity(dbg, &r); }, [] { return 0; });
}

int STDbg_FileTableIO(GFile* g, STDbg* dbg, int write) {
  const int32_t v = dbg->version;
  const bool dlo = dbg->fIsDlOFile != 0;
  int rc = record_table<STFile>(
      g, dbg, STDBG_FILES, write, by_mode(g, 9, 30),
      [&](STFile& r, int32_t) {
        io_cidx64_triple(g, write, r.baseName, r.relName, r.fullName);
        io_cidx(g, write, r.iLineMax);
        io_ci32(g, write, r.extraValue);
        if (dlo)
          io_cidx(g, write, r.iSourceFile);
        else if (!write)
          r.iSourceFile = -1;
        if (v < 8) {
          int32_t a = -1, b = -1;
          io_cidx_pair(g, write, a, b);  // no longer used
        }
        io_cidx_pair(g, write, r.iProc, r.iProcMax);
        if (v >= 10)
          io_cu32_index(g, write, r.iLineStabBaseForSourceLineLabels);
        else if (!write)
          r.iLineStabBaseForSourceLineLabels = 0;
        io_u8(g, write, r.language);
        io_u8(g, write, r.extraByte);
        if (!write) r.dbg = dbg;
        return 0;
      },
      [&](const STFile& r) { return STDbg_CheckFileSanity(dbg, &r); });
  // Older headers have no language: the first file's stands for the object.
  if (rc == 0 && !write && v < 14 && dbg->tables[STDBG_FILES].count > 0)
    dbg->language = static_cast<const STFile*>(dbg->tables[STDBG_FILES].array)[0].language;
  return rc;
}

int STDbg_LineStabTableIO(GFile* g, STDbg* dbg, int write) {
  const int32_t v = dbg->version;
  const bool addresses = dbg->fHasAddresses != 0;
  const bool magic = !addresses && (dbg->head[STDBG_LINES].option1 & 1u) && v >= 13;
  // Compressed records of the current layouts are decoded straight from the
  // bytes taken from the stream; anything else goes item by item below.
  const LineStabRun run = write ? nullptr : line_stab_run_for(g, v, magic, addresses);
  // The records each run decodes are noted while they are at hand.
  LineLinkNotes notes;
  const bool noting = !write && has_line_links(dbg);
  auto bulk = [&](STLineStab* records, int32_t i, int32_t n, bool checks) -> int32_t {
    if (run == nullptr) return 0;
    const int32_t done = run(g, records, i, n, checks);
    if (noting && done > 0) notes.note(records + i, i, i + done);
    return done;
  };
  return record_table_bulk<STLineStab>(
      g, dbg, STDBG_LINES, write, by_mode(g, 2, 8), bulk,
      [&](STLineStab& r, int32_t i) {
        io_cu32_index(g, write, r.iLine);
        io_ci32(g, write, r.dadr);
        if (magic) {
          io_cidx(g, write, r.iLineStabMagic);
        } else if (addresses && v >= 9 && v <= 16) {
          // The position of the next line stab, from the table's start.
          if (write) {
            gf_write_cidx(g, int32_t(i + r.nextByILine));
          } else {
            int64_t d = int64_t(gf_read_cidx(g)) - i;
            if (displacement(dbg, "nextByILine", d, &r.nextByILine)) return 1;
            r.prevByILine = 0;
          }
        } else if (addresses && v >= 17) {
          int32_t next = r.nextByILine, prev = r.prevByILine;
          io_ci32(g, write, next);
          if (v >= 19) io_ci32(g, write, prev);
          if (!write) {
            if (displacement(dbg, "nextByILine", next, &r.nextByILine)) return 1;
            if (v < 19) prev = -1;
            if (displacement(dbg, "prevByILine", prev, &r.prevByILine)) return 1;
            notes.note(&r, i, i + 1);
          }
        } else if (!write) {
          if (addresses) {
            r.nextByILine = 1;
            r.prevByILine = -1;
          } else {
            r.iLineStabMagic = -1;
          }
        }
        if (!write && addresses) r.iLineStabMagic = -1;
        if (v >= 7) {
          if (v < 19) {
            uint32_t ignored = 0;
            if (write)
              gf_write_cu32(g, ignored);
            else
              gf_read_cu32(g);
          }
          if (write)
            gf_write_cu32(g, line_flags_word(r));
          else
            set_line_flags(r, gf_read_cu32(g), v);
        } else if (!write) {
          set_line_flags(r, kFlagsBelow17, v);
        }
        return 0;
      },
      [&](const STLineStab& r) { return STDbg_CheckLineStabSanity(dbg, &r); },
      [&] {
        // For the check of the links once the whole object is read.
        if (write || gf_has_error(g) || !has_line_links(dbg) || notes.give(dbg)) return 0;
        ST_ErrorMessage("failed to allocate the notes of the line stabs of \"%s\"", file_name(dbg));
        return 1;
      });
}

// ---------------------------------------------------------------------------
// Checks

int STDbg_CheckSymbolSanity(const STDbg* dbg, const STSym* r) {
  const char* C = "STDbg_CheckSymbolSanity";
  if (check_string(dbg, C, "useName", r->useName)) return 1;
  if (check_string(dbg, C, "mangledName", r->mangledName)) return 1;
  if (check_string(dbg, C, "linkName", r->linkName)) return 1;
  if (r->sc >= 43) return fail(C, "sc", r->sc);
  if (r->st >= 72) return fail(C, "st", r->st);
  if (r->stm >= 29) return fail(C, "stm", r->stm);
  // A scope's skip index leads past its own symbol and no further than the
  // table's end: scope walks follow it.
  if (scope_begin_st(r->st) &&
      (int64_t(r->index) <= int64_t(r->iSym) || r->index > count_of(dbg, STDBG_SYMS)))
    return fail(C, "index", r->index);
  return 0;
}

int STDbg_CheckFileSanity(const STDbg* dbg, const STFile* r) {
  const char* C = "STDbg_CheckFileSanity";
  if (check_string(dbg, C, "baseName", r->baseName)) return 1;
  if (check_string(dbg, C, "relName", r->relName)) return 1;
  if (check_string(dbg, C, "fullName", r->fullName)) return 1;
  const int32_t procs = count_of(dbg, STDBG_PROCS);
  if (r->iProc != -1 && (r->iProc < 0 || r->iProc > r->iProcMax || r->iProc >= procs))
    return fail(C, "iProc", r->iProc);
  if (r->iProcMax != -1 && (r->iProcMax < 0 || r->iProcMax > procs))
    return fail(C, "iProcMax", r->iProcMax);
  if (!valid_language(r->language)) return fail(C, "language", r->language);
  if (!index_or_none(r->iSourceFile)) return fail(C, "iSourceFile", r->iSourceFile);
  if (!index_or_none(r->iLineMax)) return fail(C, "iLineMax", r->iLineMax);
  if (!index_or_none(r->iLineStabBaseForSourceLineLabels))
    return fail(C, "iLineStabBaseForSourceLineLabels", r->iLineStabBaseForSourceLineLabels);
  return 0;
}

int STDbg_CheckLineStabSanity(const STDbg* dbg, const STLineStab* r) {
  const STDbgSlot& s = dbg->tables[STDBG_LINES];
  const auto* base = static_cast<const STLineStab*>(s.array);
  const bool chained = dbg->fHasAddresses && base != nullptr && r >= base && r < base + s.count;
  int64_t value = 0;
  const char* field = line_stab_fault(*r, chained, chained ? r - base : 0, s.count, &value);
  return field != nullptr ? fail("STDbg_CheckLineStabSanity", field, value) : 0;
}

int STDbg_CheckProcSanity(const STDbg* dbg, const STProc* r) {
  const char* C = "STDbg_CheckProcSanity";
  if (check_string(dbg, C, "useName", r->useName)) return 1;
  if (check_string(dbg, C, "mangledName", r->mangledName)) return 1;
  if (gadr_compare(&r->begin, &r->end) > 0 && !gadr_is_zero(&r->end)) {
    char begin[64];
    snprintf(begin, sizeof begin, "%s", gadr_format_padded(&r->begin));
    ST_ErrorMessage("[%s] Invalid begin (%s) > end (%s)", C, begin, gadr_format_padded(&r->end));
    return 1;
  }
  if (r->preData < 0) return fail(C, "preData", r->preData);
  if (r->postData < 0) return fail(C, "postData", r->postData);
  const int32_t syms = count_of(dbg, STDBG_SYMS);
  if (r->iSym != -1 && (r->iSym < 0 || r->iSym > r->iSymMax || r->iSym >= syms))
    return fail(C, "iSym", r->iSym);
  if (r->iSymMax != -1 && (r->iSymMax < 0 || r->iSymMax > syms))
    return fail(C, "iSymMax", r->iSymMax);
  const int32_t lines = count_of(dbg, STDBG_LINES);
  if (!index_ok(r->iLineStab, lines)) return fail(C, "iLineStab", r->iLineStab);
  if (!index_ok(r->iLineStabFirstByILine, lines))
    return fail(C, "iLineStabFirstByILine", r->iLineStabFirstByILine);
  if (r->iLineStabMax != -1 && (r->iLineStabMax < 0 || r->iLineStabMax > lines))
    return fail(C, "iLineStabMax", r->iLineStabMax);
  // A range is none (both -1) or runs forwards; an end without a start
  // would send a line-stab search to index -1.
  if (r->iLineStab == -1 && r->iLineStabMax != -1) return fail(C, "iLineStabMax", r->iLineStabMax);
  if (r->iLineStabMax != -1 && r->iLineStab > r->iLineStabMax)
    return fail(C, "iLineStab", r->iLineStab);
  if (r->iLine != -1 && (r->iLine < 0 || r->iLine > r->iLineMax)) return fail(C, "iLine", r->iLine);
  if (r->iLineFirstLbrac != -1 &&
      (r->iLineFirstLbrac < 0 || r->iLineFirstLbrac < r->iLine || r->iLineFirstLbrac > r->iLineMax))
    return fail(C, "iLineFirstLbrac", r->iLineFirstLbrac);
  if (!index_or_none(r->iLineMax)) return fail(C, "iLineMax", r->iLineMax);
  if (!index_ok(r->iFile, count_of(dbg, STDBG_FILES))) return fail(C, "iFile", r->iFile);
  if (!index_ok(r->iFrameInfo, count_of(dbg, STDBG_FRAMES)))
    return fail(C, "iFrameInfo", r->iFrameInfo);
  return 0;
}
