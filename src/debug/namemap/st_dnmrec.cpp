// Name-map table records: flag bytes and the input/output of each table
// group per file version.

#include "namemap/st_dnmrec.h"

#include <initializer_list>

#include "namemap/st_dnm.h"
#include "container/st_gfile.h"
#include "base/st_message.h"

static_assert(sizeof(STSection) == 104);
static_assert(sizeof(STDloFile) == 168);
static_assert(sizeof(STSourceFile) == 104);
static_assert(sizeof(STLinkLabel) == 104);
static_assert(sizeof(STUserType) == 48);
static_assert(sizeof(STUnqualifiedMember) == 24);
static_assert(sizeof(STLibrary) == 24);
static_assert(sizeof(STUpdateInfo) == 56);
static_assert(sizeof(STLinkAgainst) == 48);
static_assert(sizeof(STLinkageStub) == 32);
static_assert(sizeof(STAttribute) == 16);
static_assert(sizeof(STHashDefine) == 48);
static_assert(sizeof(STTraceRegion) == 16);
static_assert(sizeof(STHeaderSymbol) == 12);

// ---------------------------------------------------------------------------
// Flag bytes

namespace {

constexpr int8_t kLinkLabelBits[32] = {0,  1,  2,  5,  18, 19, 20, 10,  // first
                                       17, 6,  15, 9,  16, 3,  4,  7,   // second
                                       8,  11, 12, 13, 14, 21, 22, 23,  // third
                                       24, -1, -1, -1, -1, -1, -1, -1};
constexpr int8_t kSectionBits[16] = {3, 4, 5, 6, 1, 0, 2, 7, 8, 9, -1, -1, -1, -1, -1, -1};
constexpr int8_t kDloFileBits[16] = {0, 1, 2, 3, 4, 5, 6, 10, 11, 7, 8, 9, -1, -1, -1, -1};
constexpr int8_t kUserTypeBits[8] = {0, 2, 1, 3, -1, -1, -1, -1};
constexpr int8_t kSourceFileBits[8] = {0, 1, 2, 3, -1, -1, -1, -1};

// A flag map as two lookup tables, one entry per byte value: toBytes[k][v]
// holds the flag bytes (byte b at bits 8b to 8b + 7) of the file bits 8k to
// 8k + 7 given by v, and toBits[b][v] the file bits of flag byte b holding
// v.  A record's conversion is then four lookups instead of a loop over
// every bit of the map.
struct FlagTables {
  uint32_t toBytes[4][256];
  uint32_t toBits[4][256];
};

template <size_t K>
constexpr FlagTables flag_tables(const int8_t (&bits)[K]) {
  FlagTables t{};
  for (size_t i = 0; i < K; ++i) {
    if (bits[i] < 0) continue;
    const int fileBit = bits[i];
    for (unsigned v = 0; v < 256; ++v) {
      if (v & (1u << (fileBit % 8))) t.toBytes[fileBit / 8][v] |= 1u << i;
      if (v & (1u << (i % 8))) t.toBits[i / 8][v] |= 1u << fileBit;
    }
  }
  return t;
}

constexpr FlagTables kLinkLabelTables = flag_tables(kLinkLabelBits);
constexpr FlagTables kSectionTables = flag_tables(kSectionBits);
constexpr FlagTables kDloFileTables = flag_tables(kDloFileBits);
constexpr FlagTables kUserTypeTables = flag_tables(kUserTypeBits);
constexpr FlagTables kSourceFileTables = flag_tables(kSourceFileBits);

}  // namespace

const STFlagMap STLinkLabelFlagMap = {4, kLinkLabelBits};
const STFlagMap STSectionFlagMap = {2, kSectionBits};
const STFlagMap STDloFileFlagMap = {2, kDloFileBits};
const STFlagMap STUserTypeFlagMap = {1, kUserTypeBits};
const STFlagMap STSourceFileFlagMap = {1, kSourceFileBits};

namespace {

// The lookup tables of one of the maps above, NULL for any other map.
const FlagTables* tables_of(const STFlagMap& map) {
  if (map.bits == kLinkLabelBits) return &kLinkLabelTables;
  if (map.bits == kSectionBits) return &kSectionTables;
  if (map.bits == kDloFileBits) return &kDloFileTables;
  if (map.bits == kUserTypeBits) return &kUserTypeTables;
  if (map.bits == kSourceFileBits) return &kSourceFileTables;
  return nullptr;
}

inline uint32_t packed_flag_bytes(const FlagTables& t, uint32_t fileBits) {
  return t.toBytes[0][fileBits & 0xFFu] | t.toBytes[1][(fileBits >> 8) & 0xFFu] |
         t.toBytes[2][(fileBits >> 16) & 0xFFu] | t.toBytes[3][fileBits >> 24];
}

inline void store_flag_bytes(uint32_t packed, int nBytes, uint8_t* bytes) {
  for (int b = 0; b < nBytes; ++b) bytes[b] = uint8_t(packed >> (8 * b));
}

}  // namespace

uint32_t ST_FileBitsFromFlagBytes(const STFlagMap& map, const uint8_t* bytes) {
  if (const FlagTables* t = tables_of(map); t != nullptr && map.nBytes <= 4) {
    uint32_t bits = 0;
    for (int b = 0; b < map.nBytes; ++b) bits |= t->toBits[b][bytes[b]];
    return bits;
  }
  uint32_t bits = 0;
  for (int i = 0; i < 8 * map.nBytes; ++i)
    if (map.bits[i] >= 0 && (bytes[i / 8] & (1u << (i % 8)))) bits |= 1u << map.bits[i];
  return bits;
}

void ST_FlagBytesFromFileBits(const STFlagMap& map, uint32_t fileBits, uint8_t* bytes) {
  if (const FlagTables* t = tables_of(map); t != nullptr && map.nBytes <= 4) {
    store_flag_bytes(packed_flag_bytes(*t, fileBits), map.nBytes, bytes);
    return;
  }
  for (int b = 0; b < map.nBytes; ++b) bytes[b] = 0;
  for (int i = 0; i < 8 * map.nBytes; ++i)
    if (map.bits[i] >= 0 && (fileBits & (1u << map.bits[i])))
      bytes[i / 8] = uint8_t(bytes[i / 8] | (1u << (i % 8)));
}

int ST_FlagByteOfFileBit(const STFlagMap& map, int fileBit, int* byte, uint8_t* value) {
  for (int i = 0; i < 8 * map.nBytes; ++i) {
    if (map.bits[i] == fileBit) {
      if (byte != nullptr) *byte = i / 8;
      if (value != nullptr) *value = uint8_t(1u << (i % 8));
      return 0;
    }
  }
  return -1;
}

bool ST_FlagBytesTestFileBit(const STFlagMap& map, const uint8_t* bytes, int fileBit) {
  int b = 0;
  uint8_t v = 0;
  return ST_FlagByteOfFileBit(map, fileBit, &b, &v) == 0 && (bytes[b] & v) != 0;
}

void ST_FlagBytesSetFileBit(const STFlagMap& map, uint8_t* bytes, int fileBit, bool on) {
  int b = 0;
  uint8_t v = 0;
  if (ST_FlagByteOfFileBit(map, fileBit, &b, &v) != 0) return;
  bytes[b] = on ? uint8_t(bytes[b] | v) : uint8_t(bytes[b] & ~v);
}

// ---------------------------------------------------------------------------
// Group input/output

namespace {

bool flag(int n) { return STConfig_GetOption(n) != 0; }

// String indexes are written as 32-bit indexes.
int32_t iss32(int64_t v) { return ST_Int64ToInt32(v); }

template <typename R>
R* records(STDnm* d, int t) {
  return static_cast<R*>(*STDnm_TableArrayField(d, t));
}

int32_t count_of(STDnm* d, int t) { return *STDnm_TableCountField(d, t); }

bool skip_loaded(const STDnm* d, int t, int write) {
  return !write && flag(STFLAG_keepLoadedTable) && (d->head[t].state & ST_TABLE_LOADED);
}

bool at_version(const STDnm* d, int t) {
  return int64_t(d->version) >= STDnm_TableFirstVersion(t);
}

// The base table's start step; while writing its max becomes the count, or
// 0 when the version does not have the table.
int start(GFile* g, STDnm* d, int t, int write) {
  if (write) d->head[t].max = at_version(d, t) ? count_of(d, t) : 0;
  return STDnm_TableStart(g, d, t, write) != 0 ? 1 : 0;
}

int end(GFile* g, STDnm* d, int t, int write) {
  return STDnm_TableEnd(g, d, t, write) != 0 ? 1 : 0;
}

// Records read this time (0 when the table is not wanted or already read).
int32_t records_to_do(STDnm* d, int t, int write) {
  if (write) return d->head[t].max;
  if (d->head[t].state & (ST_TABLE_NOT_WANTED | ST_TABLE_LOADED)) return 0;
  return count_of(d, t);
}

int corrupt(STDnm* d);
bool checking();

// An embedded index table of base table b: present at the version, else
// not written.  It is read where b's records end, and the directory
// records where it starts: with the checks on, the two must agree, so that
// b read from the wrong place (its records then ending elsewhere) is not
// taken for sound.  0, or 1 when it failed.
int embedded(GFile* g, STDnm* d, int t, int b, int write) {
  if (!at_version(d, t)) {
    if (write) {
      d->head[t].max = 0;
      d->head[t].offset = 0;
    }
    return 0;
  }
  if (!write && checking() && !skip_loaded(d, t, write) &&
      STTable_CheckRecordedStart(g, &d->head[t], STDnm_TableName(d, t), STDnm_TableName(d, b),
                                 d->fileName) != 0)
    return corrupt(d);
  return STDnm_WordTableIO(g, d, t, 0, write) != 0 ? 1 : 0;
}

// A failed record check stops the read of its table.
int corrupt(STDnm* d) {
  STDbg_ReportFileError(d->symTab, 1, "Corruption in symbol file is detected:\n%s",
                        d->fileName != nullptr ? d->fileName : "");
  return 1;
}

bool checking() { return !flag(STFLAG_NoSanityCheck); }

void read_pair(GFile* g, int64_t* a, int64_t* b) {
  int32_t x = 0, y = 0;
  gf_read_cidx_pair(g, &x, &y);
  *a = x;
  *b = y;
}

void read_triple(GFile* g, int64_t* a, int64_t* b, int64_t* c) {
  int32_t x = 0, y = 0, z = 0;
  gf_read_cidx_triple(g, &x, &y, &z);
  *a = x;
  *b = y;
  *c = z;
}

void pair_io(GFile* g, int64_t* a, int64_t* b, int write) {
  if (write) gf_write_cidx_pair(g, iss32(*a), iss32(*b));
  else read_pair(g, a, b);
}

void triple_io(GFile* g, int64_t* a, int64_t* b, int64_t* c, int write) {
  if (write) gf_write_cidx_triple(g, iss32(*a), iss32(*b), iss32(*c));
  else read_triple(g, a, b, c);
}

void iss_io(GFile* g, int64_t* v, int write) {
  if (write) gf_write_cidx(g, iss32(*v));
  else *v = gf_read_cidx(g);
}

void idx_io(GFile* g, int32_t* v, int write) {
  if (write) gf_write_cidx(g, *v);
  else *v = gf_read_cidx(g);
}

void ci32_io(GFile* g, int32_t* v, int write) {
  if (write) gf_write_ci32(g, *v);
  else *v = gf_read_ci32(g);
}

void u8_io(GFile* g, uint8_t* v, int write) {
  if (write) gf_write_u8(g, *v);
  else *v = gf_read_u8(g);
}

void u32_io(GFile* g, uint32_t* v, int write) {
  if (write) gf_write_u32(g, *v);
  else *v = gf_read_u32(g);
}

void cu32_io(GFile* g, uint32_t* v, int write) {
  if (write) gf_write_cu32(g, *v);
  else *v = gf_read_cu32(g);
}

void gadr_io(GFile* g, GAdr* a, int write) {
  if (write) gf_write_gadr(g, a);
  else gf_read_gadr(g, a);
}

// A 64-bit item stored as a u32 (or cu32) below version 40, cu64 from 40.
void u64_by_version(GFile* g, const STDnm* d, uint64_t* v, bool compressible32, int write) {
  if (d->version >= 40) {
    if (write) gf_write_cu64(g, *v);
    else *v = gf_read_cu64(g);
    return;
  }
  uint32_t w = uint32_t(*v);
  if (write) {
    if (compressible32) gf_write_cu32(g, w);
    else gf_write_u32(g, w);
  } else {
    *v = compressible32 ? gf_read_cu32(g) : gf_read_u32(g);
  }
}

// A signed size: ci32 below version 40, ci64 from 40.
void size_by_version(GFile* g, const STDnm* d, int64_t* v, int write) {
  if (d->version >= 40) {
    if (write) gf_write_ci64(g, *v);
    else *v = gf_read_ci64(g);
  } else if (write) {
    gf_write_ci32(g, ST_Int64ToInt32(*v));
  } else {
    *v = gf_read_ci32(g);
  }
}

// The frame of a base table with its embedded index tables: rows(records,
// n) reads or writes the n records this time and answers 0 or 1.
template <typename R, typename Rows>
int table_frame(GFile* g, STDnm* d, int t, int write, Rows rows,
                std::initializer_list<int> indexTables) {
  if (skip_loaded(d, t, write)) return 0;
  if (start(g, d, t, write) != 0) return 1;
  int32_t n = records_to_do(d, t, write);
  if (rows(records<R>(d, t), n) != 0) return 1;
  if (!write && n > 0 && STDnm_CheckStringIndexes(d, t, checking()) != 0) return corrupt(d);
  bool readBase = write || n > 0 || (d->head[t].state & ST_TABLE_NOT_WANTED) == 0;
  if (readBase)
    for (int x : indexTables)
      if (embedded(g, d, x, t, write) != 0) return 1;
  return end(g, d, t, write);
}

// Records one at a time: each goes through io(record, write); check(record)
// runs on records read.
template <typename R, typename Io, typename Check>
int rows_one_by_one(GFile* g, STDnm* d, R* r, int32_t n, int write, Io io, Check check) {
  const bool checks = !write && checking();
  for (int32_t i = 0; i < n; ++i) {
    io(&r[i], write);
    if (!write) {
      if (gf_has_error(g)) return 1;
      if (checks && check(&r[i]) != 0) return corrupt(d);
    }
  }
  return 0;
}

template <typename R, typename Io, typename Check>
int base_table(GFile* g, STDnm* d, int t, int write, Io io, Check check,
               std::initializer_list<int> indexTables) {
  auto rows = [&](R* r, int32_t n) { return rows_one_by_one(g, d, r, n, write, io, check); };
  return table_frame<R>(g, d, t, write, rows, indexTables);
}

// The index entries that the group just read must lie in their tables.
int check_index(STDnm* d, int write, int t, int base, bool allowNone = false) {
  if (write) return 0;
  return STDnm_CheckIndexTable(d, t, base, allowNone) != 0 ? corrupt(d) : 0;
}

}  // namespace

int STDnm_StringTableIO(GFile* g, STDnm* d, int write) {
  if (g == nullptr || d == nullptr) return 1;
  return STDnm_ByteTableIO(g, d, STDNM_Strings, 1, write) != 0 ? 1 : 0;
}

int STDnm_SectionTableIO(GFile* g, STDnm* d, int write) {
  if (g == nullptr || d == nullptr) return 1;
  const uint32_t v = d->version;
  auto io = [&](STSection* r, int w) {
    pair_io(g, &r->name, &r->otherName, w);
    if (w) gf_write_gadr_range(g, &r->begin, &r->end);
    else gf_read_gadr_range(g, &r->begin, &r->end);
    u64_by_version(g, d, &r->fileOffset, false, w);
    ci32_io(g, &r->extraValue, w);
    u8_io(g, &r->sc, w);
    if (v >= 24) {
      idx_io(g, &r->sectionId, w);
      idx_io(g, &r->extraIndexA, w);
    } else if (!w) {
      r->sectionId = r->extraIndexA = -1;
    }
    if (v >= 30) idx_io(g, &r->extraIndexB, w);
    else if (!w) r->extraIndexB = -1;
    uint32_t bits = w ? ST_FileBitsFromFlagBytes(STSectionFlagMap, r->flags) : 0;
    if (v >= 30) {
      cu32_io(g, &bits, w);
    } else {
      // Below version 23 bits 3 to 6 are not stored (written as 0).
      uint8_t b = uint8_t(v < 23 ? bits & ~uint32_t(0x78) : bits);
      u8_io(g, &b, w);
      if (!w) {
        bits = b;
        if (v < 23) {
          // Bits 3 to 6 follow from the storage class.
          const uint8_t sc = r->sc;
          bits &= ~uint32_t(0x78);
          if (sc == 1) bits |= 1u << 3;
          if (!(sc == 16 || (sc == 1 && !(bits & 2)))) bits |= 1u << 4;
          if (sc != 3 && sc != 5) bits |= 1u << 5;
          if (sc == 5) bits |= 1u << 6;
        }
      }
    }
    if (!w) {
      ST_FlagBytesFromFileBits(STSectionFlagMap, bits, r->flags);
      r->dnm = d;
    }
    if (v >= 34) {
      u64_by_version(g, d, &r->extraValue64, false, w);
      u32_io(g, &r->extraWord, w);
    }
  };
  auto check = [&](const STSection* r) { return STDnm_CheckSectionSanity(d, r); };
  bool wasLoaded = STDnm_IsTableLoaded(d, STDNM_Sections);
  if (base_table<STSection>(g, d, STDNM_Sections, write, io, check, {STDNM_SectionsByAdr}) != 0)
    return 1;
  if (!write && !wasLoaded && v < 25) {
    // Older files do not record whether text and data overlap: a section
    // that begins inside the one before it says they may.
    const STSection* s = records<STSection>(d, STDNM_Sections);
    int32_t n = count_of(d, STDNM_Sections);
    for (int32_t i = 1; i < n; ++i) {
      if (gadr_range_test(&s[i].begin, &s[i - 1].begin, &s[i - 1].end) == 0) {
        d->textDataOverlap = 1;
        break;
      }
    }
  }
  return check_index(d, write, STDNM_SectionsByAdr, STDNM_Sections);
}

int STDnm_DloFileTableIO(GFile* g, STDnm* d, int write) {
  if (g == nullptr || d == nullptr) return 1;
  const uint32_t v = d->version;
  auto io = [&](STDloFile* r, int w) {
    triple_io(g, &r->name, &r->baseName, &r->path, w);
    pair_io(g, &r->magic, &r->origMagic, w);
    if (v >= 11) {
      idx_io(g, &r->iTopLevelSourceFile, w);
      iss_io(g, &r->objectFileBaseName, w);
    } else if (!w) {
      r->iTopLevelSourceFile = -1;
      r->objectFileBaseName = 0;
    }
    cu32_io(g, &r->timeStamp, w);
    if (w) {
      u64_by_version(g, d, &r->dlaOffset, true, w);
    } else {
      u64_by_version(g, d, &r->dlaOffset, true, w);
      // A 32-bit "no member" stays "no member".
      if (v < 40 && r->dlaOffset == 0xFFFFFFFFu) r->dlaOffset = ~uint64_t(0);
    }
    if (v >= 19) u8_io(g, &r->language, w);
    else if (!w) r->language = 31;
    if (v >= 13) {
      idx_io(g, &r->iLibrary, w);
      uint32_t bits = 0;
      if (w) {
        bits = ST_FileBitsFromFlagBytes(STDloFileFlagMap, r->flags);
        if (v < 43) {
          // File bit 8 holds bits 8 and 9 together.
          if (bits & (1u << 9)) bits |= 1u << 8;
          bits &= ~(1u << 9);
        }
        if (v <= 16) bits &= ~(1u << 5);
      }
      cu32_io(g, &bits, w);
      if (!w) {
        bits &= 0xFFFu;
        if (v < 43) {
          bits &= ~(1u << 9);
          if (bits & (1u << 8)) bits |= 1u << 9;
        }
        if (v <= 16) {
          bits &= ~(1u << 5);
          if (!(bits & 1u)) bits |= 1u << 5;
        }
        ST_FlagBytesFromFileBits(STDloFileFlagMap, bits, r->flags);
      }
    } else if (!w) {
      r->iLibrary = -1;
      r->flags[0] = r->flags[1] = 0;
    }
    if (!w) r->dnm = d;
  };
  auto check = [&](const STDloFile* r) { return STDnm_CheckDloFileSanity(d, r); };
  if (base_table<STDloFile>(g, d, STDNM_DloFiles, write, io, check,
                            {STDNM_DloFilesByOffset, STDNM_DloFileUpdateLinks}) != 0)
    return 1;
  if (check_index(d, write, STDNM_DloFilesByOffset, STDNM_DloFiles) != 0) return 1;
  return check_index(d, write, STDNM_DloFileUpdateLinks, STDNM_DloFiles, true);
}

int STDnm_SourceFileTableIO(GFile* g, STDnm* d, int write) {
  if (g == nullptr || d == nullptr) return 1;
  const uint32_t v = d->version;
  auto io = [&](STSourceFile* r, int w) {
    triple_io(g, &r->baseName, &r->relName, &r->fullName, w);
    idx_io(g, &r->extraIndex, w);
    ci32_io(g, &r->extraValue, w);
    if (v >= 15) {
      u8_io(g, &r->language, w);
      u8_io(g, &r->extraByte, w);
    } else if (!w) {
      r->language = 255;
      r->extraByte = 0;
    }
    if (v >= 17) {
      uint32_t bits = w ? ST_FileBitsFromFlagBytes(STSourceFileFlagMap, r->flags) : 0;
      cu32_io(g, &bits, w);
      if (!w) ST_FlagBytesFromFileBits(STSourceFileFlagMap, bits, r->flags);
    } else if (!w) {
      r->flags[0] = 0;
    }
    idx_io(g, &r->iDbg, w);
    idx_io(g, &r->iFile, w);
    if (!w) r->dnm = d;
  };
  auto check = [&](const STSourceFile* r) { return STDnm_CheckSourceFileSanity(d, r); };
  if (base_table<STSourceFile>(g, d, STDNM_Files, write, io, check,
                               {STDNM_FilesByBaseName, STDNM_FilesByRelName,
                                STDNM_FilesByFullName}) != 0)
    return 1;
  for (int t : {STDNM_FilesByBaseName, STDNM_FilesByRelName, STDNM_FilesByFullName})
    if (check_index(d, write, t, STDNM_Files) != 0) return 1;
  return 0;
}

namespace {

// The worst case of a compressed label from version 16 (three index items,
// a section id, a 64-bit address, a 64-bit size, three indexes, three
// bytes and the flag bits), and 8 more so that each item is read with one
// load.
constexpr int64_t kLabelMostBytes = 3 * 5 + 5 + 8 + 10 + 3 * 5 + 3 + 5;
constexpr int64_t kLabelWindow = kLabelMostBytes + 8;

// The three names of a compressed label from *p, where at least 8 bytes
// can be read: the use name's offset into Strings and the two deltas after
// it.  In a large map the offset mostly takes four groups and each delta
// one, so that shape is decoded from one 8-byte load with one test; a
// four-group offset with longer deltas takes the deltas one by one, any
// other offset length the general decoding.  False when an item is longer
// than its width allows.
[[gnu::always_inline]] inline bool decode_label_names(const uint8_t** p, uint32_t* useName,
                                                      int32_t* mangledDelta,
                                                      int32_t* linkDelta) {
  const uint64_t x = gfile_detail::low_first_u64(*p);
  const uint32_t four = uint32_t(x & 0x7Fu) | uint32_t((x >> 1) & 0x3F80u) |
                        uint32_t((x >> 2) & 0x1FC000u) | uint32_t((x >> 3) & 0xFE00000u);
  if ((x & 0x808080808080ull) == 0x808080ull) {
    *useName = four;
    *mangledDelta = int32_t(int64_t(x << 25) >> 57);  // bits 32-38, sign bit 38
    *linkDelta = int32_t(int64_t(x << 17) >> 57);     // bits 40-46, sign bit 46
    *p += 6;
    return true;
  }
  if ((x & 0x80808080ull) == 0x808080ull) {
    *useName = four;
    *p += 4;
  } else if (!gf_decode_uleb32_fast(p, useName)) {
    return false;
  }
  return gf_decode_sleb32_short(p, mangledDelta) && gf_decode_sleb32_short(p, linkDelta);
}

// One compressed label of a 32- or 64-bit map from version 16 decoded from
// p, where at least kLabelWindow bytes can be read: the position after it,
// or NULL when an item is longer than this decoding takes (the record is
// then read item by item, which reports it).  The record is written only
// when the whole label is decoded.
template <bool kSectionIds, bool kWideAdr, bool kWideSize>
inline const uint8_t* decode_label(const uint8_t* p, STDnm* d, STLinkLabel* r, bool check,
                                   STLinkLabelLimits limits, int* fault) {
  uint32_t useName = 0, sectionId = 0, high = 0, low = 0, iDbg = 0, iSym = 0, iFile = 0, bits = 0;
  int32_t mangledDelta = 0, linkDelta = 0;
  int64_t size = 0;
  if (!decode_label_names(&p, &useName, &mangledDelta, &linkDelta)) return nullptr;
  if (kSectionIds && !gf_decode_uleb32_short(&p, &sectionId)) return nullptr;
  if (kWideAdr) gf_decode_u32be(&p, nullptr, &high);
  gf_decode_u32be(&p, nullptr, &low);
  if (kWideSize) {
    // Mostly a short size: its end is seen in the 4-byte load that
    // decodes it.
    if ((gfile_detail::low_first_u32(p) & 0x808080u) != 0x808080u) {
      int32_t s32 = 0;
      gf_decode_sleb32_short(&p, &s32);
      size = s32;
    } else if (!gf_decode_sleb64_fast(&p, &size)) {
      return nullptr;
    }
  } else {
    int32_t s32 = 0;
    if (!gf_decode_sleb32_short(&p, &s32)) return nullptr;
    size = s32;
  }
  if (!gf_decode_uleb32_short(&p, &iDbg) || !gf_decode_uleb32_short(&p, &iSym) ||
      !gf_decode_uleb32_short(&p, &iFile))
    return nullptr;
  const uint8_t sc = p[0], llc = p[1], extraByte = p[2];
  p += 3;
  if (!gf_decode_uleb32_short(&p, &bits)) return nullptr;
  const int32_t a = int32_t(useName - 1u);
  const int32_t b = int32_t(uint32_t(a) + uint32_t(mangledDelta));
  const int32_t c = int32_t(uint32_t(b) + uint32_t(linkDelta));
  r->useName = a;
  r->mangledName = b;
  r->linkName = c;
  r->sectionId = kSectionIds ? int32_t(sectionId - 1u) : -1;
  if (kWideAdr) {
    r->address.high = high;
    r->address.low = low;
  } else if (low == 0xFFFFFFFFu) {
    r->address.low = r->address.high = 0xFFFFFFFFu;  // the invalid address
  } else {
    r->address.low = low;
  }
  r->size = size;
  r->iDbg = int32_t(iDbg - 1u);
  r->iSym = int32_t(iSym - 1u);
  r->iFile = int32_t(iFile - 1u);
  r->sc = sc;
  r->llc = llc;
  r->extraByte = extraByte;
  // Flag bits of the first byte only (the common case) need one table.
  const uint32_t flags = bits < 0x100u ? kLinkLabelTables.toBytes[0][bits]
                                       : packed_flag_bytes(kLinkLabelTables, bits);
  if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) __builtin_memcpy(r->flags, &flags, 4);
  else store_flag_bytes(flags, 4, r->flags);
  r->regOffset = 0;
  r->dnm = d;
  if (check)
    *fault = STDnm_LinkLabelFaultOf(limits, a, b, c, int32_t(iDbg - 1u), int32_t(iSym - 1u),
                                    int32_t(iFile - 1u), size, sc, llc);
  return p;
}

// Labels i, i + 1, ... decoded from the bytes taken from the stream while
// a worst case is at hand; with limits, each is checked as it is decoded.
// Answers the first label not decoded (n, the one the bytes end at, or one
// the decoding refuses), or with *fault set the label that failed its check.
template <bool kSectionIds, bool kWideAdr, bool kWideSize>
int32_t decode_labels(GFile* g, STDnm* d, STLinkLabel* r, int32_t i, int32_t n,
                      const STLinkLabelLimits* limits, int* fault) {
  const uint8_t* p = g->readNext;
  const uint8_t* const end = g->readEnd;
  // The limits are copied so that they stay in registers (the records'
  // stores could otherwise alias them).
  const bool check = limits != nullptr;
  const STLinkLabelLimits l = check ? *limits : STLinkLabelLimits{};
  int f = 0;
  while (i < n && end - p >= kLabelWindow) {
    const uint8_t* q = decode_label<kSectionIds, kWideAdr, kWideSize>(p, d, &r[i], check, l, &f);
    if (q == nullptr) break;
    p = q;
    if (f != 0) break;
    ++i;
  }
  *fault = f;
  gf_advance_to(g, p);
  return i;
}

using LabelDecoder = int32_t (*)(GFile*, STDnm*, STLinkLabel*, int32_t, int32_t,
                                 const STLinkLabelLimits*, int*);

// The decoder for the labels of a map, NULL when they are read item by item
// (uncompressed, 16-bit address modes, versions before 16).
LabelDecoder label_decoder(const GFile* g, const STDnm* d) {
  if (!g->compressed || d->version < 16) return nullptr;
  const bool s = d->version >= 25 && d->labelsHaveSectionIds, z = d->version >= 40;
  if (g->addressMode == GADR_MODE_64BIT) {
    if (s) return z ? decode_labels<true, true, true> : decode_labels<true, true, false>;
    return z ? decode_labels<false, true, true> : decode_labels<false, true, false>;
  }
  if (g->addressMode == GADR_MODE_32BIT) {
    if (s) return z ? decode_labels<true, false, true> : decode_labels<true, false, false>;
    return z ? decode_labels<false, false, true> : decode_labels<false, false, false>;
  }
  return nullptr;
}

}  // namespace

int STDnm_LinkLabelTableIO(GFile* g, STDnm* d, int write) {
  if (g == nullptr || d == nullptr) return 1;
  const uint32_t v = d->version;
  auto io = [&](STLinkLabel* r, int w) {
    triple_io(g, &r->useName, &r->mangledName, &r->linkName, w);
    if (v >= 25 && d->labelsHaveSectionIds) idx_io(g, &r->sectionId, w);
    else if (!w) r->sectionId = -1;
    gadr_io(g, &r->address, w);
    size_by_version(g, d, &r->size, w);
    idx_io(g, &r->iDbg, w);
    idx_io(g, &r->iSym, w);
    if (v >= 14) idx_io(g, &r->iFile, w);
    else if (!w) r->iFile = -1;
    u8_io(g, &r->sc, w);
    u8_io(g, &r->llc, w);
    u8_io(g, &r->extraByte, w);
    uint32_t bits = w ? ST_FileBitsFromFlagBytes(STLinkLabelFlagMap, r->flags) : 0;
    if (v >= 16) {
      cu32_io(g, &bits, w);
    } else {
      uint8_t b = uint8_t(bits);
      u8_io(g, &b, w);
      bits = b;
    }
    if (!w) {
      ST_FlagBytesFromFileBits(STLinkLabelFlagMap, bits, r->flags);
      r->regOffset = 0;
      r->dnm = d;
    }
  };
  auto check = [&](const STLinkLabel* r) { return STDnm_CheckLinkLabelSanity(d, r); };
  // Reading: runs of labels are decoded straight from the bytes taken from
  // the stream and checked as they come; a label at the end of those bytes,
  // or one the decoding refuses, is read item by item and checked alone.
  const LabelDecoder decoder = write ? nullptr : label_decoder(g, d);
  auto rows = [&](STLinkLabel* r, int32_t n) {
    if (decoder == nullptr) return rows_one_by_one(g, d, r, n, write, io, check);
    const bool checks = checking();
    const STLinkLabelLimits limits = STDnm_LinkLabelLimits(d);
    for (int32_t i = 0; i < n; ++i) {
      int fault = 0;
      i = decoder(g, d, r, i, n, checks ? &limits : nullptr, &fault);
      if (fault != 0) {
        STDnm_ReportLinkLabelFault(fault, &r[i]);
        return corrupt(d);
      }
      if (i == n) break;
      io(&r[i], 0);
      if (gf_has_error(g)) return 1;
      if (checks && check(&r[i]) != 0) return corrupt(d);
    }
    return 0;
  };
  if (table_frame<STLinkLabel>(
          g, d, STDNM_Labels, write, rows,
          {STDNM_LabelsByAdr, STDNM_LabelsByUseName, STDNM_LabelsByMangledName,
           STDNM_LabelsByLinkName, STDNM_StaticLabels, STDNM_LabelUpdateLinks,
           STDNM_LabelsByAgainstAdr, STDNM_LabelsByReg, STDNM_LabelsByRegPlusOffset}) != 0)
    return 1;
  for (int t : {STDNM_LabelsByAdr, STDNM_LabelsByUseName, STDNM_LabelsByMangledName,
                STDNM_LabelsByLinkName, STDNM_StaticLabels, STDNM_LabelsByAgainstAdr,
                STDNM_LabelsByReg, STDNM_LabelsByRegPlusOffset})
    if (check_index(d, write, t, STDNM_Labels) != 0) return 1;
  return check_index(d, write, STDNM_LabelUpdateLinks, STDNM_Labels, true);
}

int STDnm_UserTypeTableIO(GFile* g, STDnm* d, int write) {
  if (g == nullptr || d == nullptr) return 1;
  const uint32_t v = d->version;
  auto io = [&](STUserType* r, int w) {
    pair_io(g, &r->useName, &r->mangledName, w);
    idx_io(g, &r->iDbg, w);
    idx_io(g, &r->iSym, w);
    if (v >= 33) size_by_version(g, d, &r->size, w);
    else if (!w) r->size = 0;
    u8_io(g, &r->stm, w);
    if (v >= 18) {
      uint32_t bits = w ? ST_FileBitsFromFlagBytes(STUserTypeFlagMap, r->flags) : 0;
      cu32_io(g, &bits, w);
      if (!w) ST_FlagBytesFromFileBits(STUserTypeFlagMap, bits, r->flags);
    } else if (!w) {
      r->flags[0] = 0;
    }
    if (!w) r->dnm = d;
  };
  auto check = [&](const STUserType* r) { return STDnm_CheckTypeSanity(d, r); };
  if (base_table<STUserType>(g, d, STDNM_Types, write, io, check,
                             {STDNM_TypesByUseName, STDNM_TypesByMangledName}) != 0)
    return 1;
  if (check_index(d, write, STDNM_TypesByUseName, STDNM_Types) != 0) return 1;
  return check_index(d, write, STDNM_TypesByMangledName, STDNM_Types);
}

int STDnm_UnqualifiedMemberTableIO(GFile* g, STDnm* d, int write) {
  if (g == nullptr || d == nullptr) return 1;
  auto io = [&](STUnqualifiedMember* r, int w) {
    iss_io(g, &r->useName, w);
    idx_io(g, &r->iUserType, w);
    int32_t m = r->iMember;
    ci32_io(g, &m, w);
    if (!w) {
      r->iMember = int16_t(m);
      r->dnm = d;
    }
  };
  auto check = [&](const STUnqualifiedMember* r) {
    return STDnm_CheckUnqualifiedMemberSanity(d, r);
  };
  return base_table<STUnqualifiedMember>(g, d, STDNM_UnqualifiedMembers, write, io, check, {});
}

int STDnm_LibraryTableIO(GFile* g, STDnm* d, int write) {
  if (g == nullptr || d == nullptr) return 1;
  auto io = [&](STLibrary* r, int w) {
    pair_io(g, &r->name, &r->baseName, w);
    if (!w) r->dnm = d;
  };
  auto check = [&](const STLibrary* r) { return STDnm_CheckLibrarySanity(d, r); };
  return base_table<STLibrary>(g, d, STDNM_Libraries, write, io, check, {});
}

int STDnm_UpdateInfoTableIO(GFile* g, STDnm* d, int write) {
  if (g == nullptr || d == nullptr) return 1;
  const uint32_t v = d->version;
  auto io = [&](STUpdateInfo* r, int w) {
    iss_io(g, &r->baseName, w);
    if (v >= 21) {
      triple_io(g, &r->magic, &r->updateMagic, &r->updateOrigMagic, w);
    } else {
      pair_io(g, &r->magic, &r->updateMagic, w);
      if (!w) r->updateOrigMagic = r->updateMagic;
    }
    uint32_t t = uint32_t(r->modificationTime);
    u32_io(g, &t, w);
    idx_io(g, &r->iDloFileBase, w);
    idx_io(g, &r->iLinkLabelBase, w);
    idx_io(g, &r->iLibraryBase, w);
    if (!w) {
      r->modificationTime = int32_t(t);
      r->dnm = d;
    }
  };
  auto check = [&](const STUpdateInfo* r) { return STDnm_CheckUpdateInfoSanity(d, r); };
  return base_table<STUpdateInfo>(g, d, STDNM_Updates, write, io, check, {});
}

int STDnm_LinkAgainstTableIO(GFile* g, STDnm* d, int write) {
  if (g == nullptr || d == nullptr) return 1;
  if (d->version < 35) {
    if (write) d->head[STDNM_LinkedAgainsts].max = 0;
    return 0;
  }
  auto io = [&](STLinkAgainst* r, int w) {
    iss_io(g, &r->execBaseName, w);
    iss_io(g, &r->execRelName, w);
    iss_io(g, &r->execFullName, w);
    iss_io(g, &r->magic, w);
    uint32_t zero = 0;
    u32_io(g, &zero, w);
    zero = 0;
    u32_io(g, &zero, w);
    if (!w) r->dnm = d;
  };
  auto check = [&](const STLinkAgainst* r) { return STDnm_CheckLinkAgainstSanity(d, r); };
  return base_table<STLinkAgainst>(g, d, STDNM_LinkedAgainsts, write, io, check, {});
}

int STDnm_LinkageStubTableIO(GFile* g, STDnm* d, int write) {
  if (g == nullptr || d == nullptr) return 1;
  const int t = STDNM_Stubs;
  if (skip_loaded(d, t, write)) return 0;
  if (start(g, d, t, write) != 0) return 1;
  int32_t n = records_to_do(d, t, write);
  STLinkageStub* r = records<STLinkageStub>(d, t);
  for (int32_t i = 0; i < n; ++i) {
    iss_io(g, &r[i].linkName, write);
    idx_io(g, &r[i].iLinkageSection, write);
    gadr_io(g, &r[i].address, write);
    ci32_io(g, &r[i].size, write);
    if (!write) {
      r[i].dnm = d;
      if (gf_has_error(g)) return 1;
      if (checking() && STDnm_CheckLinkageStubSanity(d, &r[i]) != 0) return corrupt(d);
    }
  }
  if (!write && n > 0 && STDnm_CheckStringIndexes(d, t, checking()) != 0) return corrupt(d);
  if (write || n > 0 || !(d->head[t].state & ST_TABLE_NOT_WANTED)) {
    if (embedded(g, d, STDNM_StubsByAdr, t, write) != 0 ||
        embedded(g, d, STDNM_StubsByLinkName, t, write) != 0)
      return 1;
  }
  if (d->version >= 35) {
    if (end(g, d, t, write) != 0) return 1;
  } else {
    // Older files close the stubs with the Linked Againsts entry, which
    // those versions never fill: no end marker follows the stubs.
    if (end(g, d, STDNM_LinkedAgainsts, write) != 0) return 1;
    if (!write && !(d->head[t].state & ST_TABLE_NOT_WANTED)) d->head[t].state |= ST_TABLE_LOADED;
  }
  if (check_index(d, write, STDNM_StubsByAdr, t) != 0) return 1;
  return check_index(d, write, STDNM_StubsByLinkName, t);
}

int STDnm_AttributeTableIO(GFile* g, STDnm* d, int write) {
  if (g == nullptr || d == nullptr) return 1;
  auto io = [&](STAttribute* r, int w) {
    iss_io(g, &r->name, w);
    iss_io(g, &r->value, w);
  };
  auto check = [&](const STAttribute* r) { return STDnm_CheckAttribuateSanity(d, r); };
  return base_table<STAttribute>(g, d, STDNM_Attributes, write, io, check, {});
}

int STDnm_HashDefineTableIO(GFile* g, STDnm* d, int write) {
  if (g == nullptr || d == nullptr) return 1;
  const uint32_t v = d->version;
  if (v < 36) {
    if (write) d->head[STDNM_HashDefineHashs].max = d->head[STDNM_HashDefines].max = 0;
    return 0;
  }
  // The bucket heads: one cidx per entry, framed as a table of their own.
  const int h = STDNM_HashDefineHashs;
  if (!skip_loaded(d, h, write)) {
    if (start(g, d, h, write) != 0) return 1;
    int32_t n = records_to_do(d, h, write);
    int32_t* heads = records<int32_t>(d, h);
    for (int32_t i = 0; i < n; ++i) idx_io(g, &heads[i], write);
    if (end(g, d, h, write) != 0) return 1;
  }
  auto io = [&](STHashDefine* r, int w) {
    pair_io(g, &r->name, &r->value, w);
    if (v >= 38) {
      idx_io(g, &r->iPrev, w);
    } else {
      uint16_t p = uint16_t(r->iPrev);
      if (w) gf_write_u16(g, p);
      else p = gf_read_u16(g);
      if (!w) r->iPrev = p == 0xFFFF ? -1 : int32_t(p);
    }
    for (int32_t* f : {&r->iFile, &r->iLine, &r->iCol}) {
      uint32_t u = uint32_t(*f);
      cu32_io(g, &u, w);
      if (!w) *f = int32_t(u);
    }
    if (!w) {
      r->flags |= ST_HASHDEFINE_FROM_FILE;
      r->dnm = d;
    }
  };
  auto check = [&](const STHashDefine* r) { return STDnm_CheckHashDefineSanity(d, r); };
  if (base_table<STHashDefine>(g, d, STDNM_HashDefines, write, io, check, {}) != 0) return 1;
  if (write) return 0;
  return STDnm_CheckHashDefineLinks(d) != 0 ? corrupt(d) : 0;
}

int STDnm_TraceRegionTableIO(GFile* g, STDnm* d, int write) {
  if (g == nullptr || d == nullptr) return 1;
  auto io = [&](STTraceRegion* r, int w) {
    gadr_io(g, &r->adr, w);
    ci32_io(g, &r->size, w);
    int32_t k = r->kind;
    ci32_io(g, &k, w);
    if (!w) r->kind = uint8_t(k);
  };
  auto check = [&](const STTraceRegion* r) { return STDnm_CheckTraceRegionSanity(d, r); };
  return base_table<STTraceRegion>(g, d, STDNM_TraceRegions, write, io, check, {});
}

int STDnm_HeaderSymbolTableIO(GFile* g, STDnm* d, int write) {
  if (g == nullptr || d == nullptr) return 1;
  const int t = STDNM_HeaderSymbols;
  if (d->version < 42) {
    // The older form of these records is not known: they are neither read
    // (the reader keeps the table empty) nor written, with one warning.
    if (write && count_of(d, t) > 0)
      ST_WarningMessage("[STDnm_HeaderSymbolTableIO]: unsupported format\n");
    if (write) {
      d->head[t].max = 0;
      d->head[t].offset = 0;
    }
    return 0;
  }
  auto io = [&](STHeaderSymbol* r, int w) {
    idx_io(g, &r->iSourceFile, w);
    idx_io(g, &r->iLine, w);
    idx_io(g, &r->iDbg, w);
  };
  auto check = [&](const STHeaderSymbol* r) { return STDnm_CheckHeaderSymbolSanity(d, r); };
  return base_table<STHeaderSymbol>(g, d, t, write, io, check, {});
}
