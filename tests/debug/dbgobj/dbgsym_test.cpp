// Debug-object tables of symbols, aux entries, procedures, files and line
// stabs: random round trips at each format boundary, the layouts checked on
// the bytes, the old aux format both ways, the record checks, and damaged
// records reported as damaged files.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gen_mem.h"
#include "gen_str.h"
#include "container/gfile_test_util.h"
#include "dbgobj/st_dbgsym.h"
#include "dbgobj/st_dbgtab.h"
#include "namemap/st_dnm.h"
#include "base/st_test_util.h"

namespace {

using sttest::Bytes;
using sttest::GFileRoundTrip;

// The library keeps the last file error outside any one debug object, so it is cleared on both
// sides of a test. Otherwise the error of a damaged-file test could be taken by a later test that
// expects none.
class DbgSym : public sttest::FreshFlags {
 protected:
  void SetUp() override {
    sttest::FreshFlags::SetUp();
    STDbg_ResetFileErrorsForTesting();
  }
  // The steps run in the reverse order of SetUp: the error state is cleared while the flags of the
  // test still stand, and the flags are restored last.
  void TearDown() override {
    STDbg_ResetFileErrorsForTesting();
    sttest::FreshFlags::TearDown();
  }
};

// Puts a copy of the records into slot t and sets both places that hold its size: count, which
// goes with the array, and head.max, which the record checks and the readers measure against. What
// the slot pointed at before is overwritten, not released, so call it on an empty slot or after
// STDbg_TableFree.
template <typename R>
void fill(STDbg& d, int t, const std::vector<R>& records) {
  d.tables[t].count = int32_t(records.size());
  // One zeroed element more than needed is allocated, so even an empty table gets a request for a
  // real block. The memory comes from gen_hook_calloc and not from the vector because the object,
  // which is later handed to STDbg_Free, has to own it.
  d.tables[t].array = gen_hook_calloc(records.size() + 1, sizeof(R));
  // An empty vector may return a null data(), which memcpy must not be given even for zero bytes.
  if (!records.empty()) memcpy(d.tables[t].array, records.data(), records.size() * sizeof(R));
  d.head[t].max = int32_t(records.size());
}

// The slot is untyped, so R must be the record type that belongs to table t; nothing checks it.
template <typename R>
R* table(const STDbg& d, int t) {
  return static_cast<R*>(d.tables[t].array);
}

// These sizes are also the limits the generators draw against. A record that names symbol, line or
// file numbers is sound only in an object whose directory holds the same maxima, which is why
// source() builds its tables with exactly these counts.
constexpr int kStrings = 40;
constexpr int kSyms = 60;
constexpr int kProcs = 8;
constexpr int kFiles = 4;
constexpr int kLines = 50;
constexpr int kAuxs = 30;

// The seed is fixed by each test, and the standard defines the sequence of mt19937_64, so a
// failure comes back on the next run. Each value is drawn from one running sequence: adding or
// removing a draw anywhere changes the data of everything generated after it.
struct Rng {
  std::mt19937_64 g;
  explicit Rng(uint64_t seed) : g(seed) {}
  uint64_t bits() { return g(); }
  // Both ends are included: range(-1, 1) takes the remainder by 3 and yields -1, 0 or 1.
  int64_t range(int64_t lo, int64_t hi) { return lo + int64_t(g() % uint64_t(hi - lo + 1)); }
  bool coin() { return g() & 1; }
  // The upper end is kStrings itself, not one below, because the record checks accept a name
  // offset equal to the size of the string table.
  int64_t str() { return range(0, kStrings); }
  // Gives -1, which stands for no entry, or a valid index below n. For idx(4) the results are -1
  // to 3.
  int32_t idx(int n) { return int32_t(range(-1, n - 1)); }
  // The narrowing to int32_t makes the upper half of the draws negative, so the widening to 64
  // bits is sign extended. Fields stored as signed 32-bit values are tested with both signs that
  // way.
  int64_t i32() { return int32_t(uint32_t(g())); }
};

// A symbol that the layout of version v stores whole, and that passes the
// record checks.
STSym random_sym(int32_t v, Rng& r, int32_t i) {
  STSym s{};
  s.useName = r.str();
  s.mangledName = r.str();
  s.linkName = r.str();
  s.index = r.idx(kAuxs);
  s.index2 = r.idx(kAuxs);
  // 42 is the last storage class the symbol check takes; 43 is refused.
  s.sc = uint8_t(r.range(0, 42));
  s.st = 4;  // Local
  s.stm = 0;
  // From version 36 the general value field holds 64 bits. Before that a signed 32-bit number is
  // the most that survives, so wideValue draws no more than the layout can give back.
  const bool wide = v >= 36;
  auto wideValue = [&]() { return wide ? int64_t(r.bits()) : r.i32(); };
  // Below version 11 the layout does not depend on the kind of symbol, so any st and stm may be
  // combined with any access byte. From 11 on, each kind stores its own selection of fields, and
  // the cases below set the fields left out to the values the reader will produce.
  if (v < 11) {
    s.st = uint8_t(r.range(0, 40));
    s.stm = uint8_t(r.range(0, 28));
    s.accessFlags = uint8_t(r.range(0, 255));
    // For storage class 19 value and offset share one 32-bit word: 8 bits for the register and 24
    // signed bits for the offset, hence the range from -8388608 to 8388607.
    if (s.sc == 19) {
      s.value = r.range(0, 255);
      s.offset = r.range(-(1 << 23), (1 << 23) - 1);
    } else {
      s.value = int64_t(uint32_t(r.bits()));
    }
  } else {
    switch (r.range(0, 8)) {
      case 0:  // EnumVal
        s.stm = 9;
        s.st = r.coin() ? 36 : 9;
        s.sc = 11;
        // This value becomes 64 bits wide at version 34, two versions before the general one, so
        // wideValue cannot be used here.
        s.value = v >= 34 ? int64_t(r.bits()) : r.i32();
        s.linkName = 0;
        // The index is stored for st 36 but not for st 9. A leftover index on st 9 would make the
        // writer refuse the record.
        if (s.st != 36) s.index = 0;
        s.index2 = -1;
        break;
      case 1:  // DoubleVal, where the version can hold it
        // Up to version 31 the writer turns such a constant into another symbol while writing. A
        // plain static is drawn instead, so that the record handed in is the one that can be
        // compared.
        if (v <= 31) {
          s.st = 2;
          s.sc = 4;
          s.value = int64_t(uint32_t(r.bits()));
          break;
        }
        s.stm = 16;
        s.st = r.coin() ? 38 : 2;
        s.sc = 11;
        s.value = int64_t(r.bits());
        s.linkName = 0;
        if (s.st != 38) s.index = 0;
        s.index2 = -1;
        break;
      case 2:  // a tag block or a variant block
        // Half the draws take stm 11 and the other half one of 5 to 8; with st 10 these are the
        // block kinds that carry a value, a link name and both indexes.
        s.stm = uint8_t(r.coin() ? 11 : int(r.range(5, 8)));
        s.st = 10;
        s.value = wideValue();
        break;
      case 3:  // Using-Id
        s.st = 28;
        s.sc = 11;
        s.value = 0;
        s.linkName = 0;
        s.index2 = -1;
        break;
      case 4:  // Member
        s.st = 9;
        s.value = wideValue();
        s.linkName = 0;
        s.index2 = -1;
        break;
      case 5:  // Parent-Class
        s.st = 20;
        s.index2 = -1;
        // Zero is left out on purpose. Older layouts read a stored access of 0 back as 1, so a
        // record with 0 would not come back as it was written.
        s.accessFlags = uint8_t(r.range(1, 31));
        // Version 30 exchanged one field for another: the link name is no longer stored, while the
        // value becomes signed, and 64 bits wide from 36. Before 30 the link name is kept and the
        // value is an unsigned 32-bit number.
        if (v >= 30) {
          s.value = wideValue();
          s.linkName = 0;
        } else {
          s.value = int64_t(uint32_t(r.bits()));
        }
        break;
      case 6:  // Reg-Plus-Offset
        s.sc = 19;
        // The register takes the low 8 bits in the wide layout too. An offset of up to 2 to the
        // 50th, moved up by 8 bits, still fits the signed 64-bit word.
        s.value = r.range(0, 255);
        s.offset = wide ? r.range(-(int64_t(1) << 50), int64_t(1) << 50)
                        : r.range(-(1 << 23), (1 << 23) - 1);
        break;
      case 7: {  // values by storage class and symbol type
        static const uint8_t sts[] = {15, 18, 19, 22, 23, 31, 34, 1, 2, 4};
        static const uint8_t scs[] = {1, 2, 3, 5, 16, 20, 4, 6};
        // The ten symbol types and eight storage classes are combined freely. The two flags below
        // then decide how many bits of the value survive in version v and whether they are sign
        // extended.
        s.st = sts[r.range(0, 9)];
        s.sc = scs[r.range(0, 7)];
        // All the types in the list are below 35, so in effect 1, 2 and 4 are the unsigned ones
        // here.
        bool isSigned = s.st < 35 && s.st != 1 && s.st != 2 && s.st != 4;
        bool isAdr = s.sc != 20 && s.sc != 4 && s.sc != 6;
        // The order of the tests matters. An address class keeps 64 bits from version 25 on,
        // whatever the type. Then come the signed types, with 32 bits before version 36. The rest
        // are held to 31 bits, so that bit 31 cannot be mistaken for a sign or for the invalid
        // address.
        if (v >= 25 && isAdr)
          s.value = int64_t(r.bits());
        else if (isSigned)
          s.value = (v >= 36) ? int64_t(r.bits()) : r.i32();
        else if (v >= 25 && s.sc == 20 && r.coin())
          s.value = -1;  // the invalid address
        else
          s.value = int64_t(uint32_t(r.bits()) & 0x7FFFFFFFu);
        break;
      }
      // The index of a scope is where a reader may continue after it, so it has to lie beyond the
      // symbol itself and may equal the number of symbols: for symbol 58 of 60 it is 59 or 60.
      default: {  // a scope that skips forward
        static const uint8_t scopes[] = {7, 11, 14, 16, 25};
        s.st = scopes[r.range(0, 4)];
        s.stm = uint8_t(r.range(0, 4));
        s.index = int32_t(r.range(i + 1, kSyms));
        s.value = int64_t(uint32_t(r.bits()) & 0x7FFFFFFFu);
        // Storage class 19 would have its value split into register and offset, which a scope has
        // no use for.
        if (s.sc == 19) s.sc = 4;
        // These five classes hold addresses, and from version 25 on an address keeps all 64 bits;
        // the 31-bit value drawn above is then replaced.
        if (v >= 25 && (s.sc == 1 || s.sc == 2 || s.sc == 3 || s.sc == 5 || s.sc == 16))
          s.value = int64_t(r.bits());
        break;
      }
    }
  }
  // The branch for versions below 11 draws st freely and can hit a scope type. Its index, drawn
  // from the aux range, would then fail the symbol check if it did not lead forward.
  if (s.st == 7 || s.st == 11 || s.st == 14 || s.st == 16 || s.st == 25)
    s.index = int32_t(r.range(i + 1, kSyms));
  // For class 20 from version 25 on, 32 bits of ones are the invalid address, which is held in
  // memory as -1. The record is brought to that form before writing so that both sides compare
  // equal.
  if (s.sc == 20 && v >= 25 && s.value == 0xFFFFFFFFll) s.value = -1;
  return s;
}

STProc random_proc(const STDbg& d, Rng& r) {
  STProc p{};
  const int32_t v = d.version;
  p.useName = r.str();
  p.mangledName = r.str();
  if (d.fHasAddresses) {
    // Dropping 8 bits keeps the begin address below 2 to the 56th, so adding up to 5000 cannot
    // wrap around and put the end before the begin.
    uint64_t b = r.bits() >> 8;
    p.begin = gadr_make(b);
    p.end = gadr_make(b + uint64_t(r.range(0, 5000)));
  } else {
    // An object without addresses stores none, and the round trip expects both ends to come back
    // as the invalid address.
    p.begin = p.end = gadr_invalid();
  }
  p.preData = int32_t(r.range(0, 1 << 20));
  p.postData = v >= 9 ? int32_t(r.range(0, 1 << 20)) : 0;
  p.iSym = int32_t(r.range(0, kSyms - 1));
  // iSymMax is exclusive: it may equal iSym, for an empty range, or kSyms.
  p.iSymMax = int32_t(r.range(p.iSym, kSyms));
  if (r.coin()) {
    // A procedure without line stabs has -1 in all three fields. A range whose end is set while
    // its start is -1 fails the procedure check.
    p.iLineStab = p.iLineStabMax = -1;
    p.iLineStabFirstByILine = -1;
  } else {
    p.iLineStab = int32_t(r.range(0, kLines - 1));
    p.iLineStabMax = int32_t(r.range(p.iLineStab, kLines));
    // The first stab in line order is stored from version 22; older layouts give -1.
    p.iLineStabFirstByILine = v >= 22 ? r.idx(kLines) : -1;
  }
  p.iLine = int32_t(r.range(0, 1000));
  p.iLineMax = int32_t(r.range(p.iLine, 2000));
  // The check wants iLine <= iLineFirstLbrac <= iLineMax when the bracket line is known, so it is
  // drawn between the other two.
  p.iLineFirstLbrac = int32_t(r.range(p.iLine, p.iLineMax));
  p.iFile = r.idx(kFiles);
  p.iFrameInfo = -1;
  p.procCode = v >= 6 ? uint8_t(r.range(0, 255)) : 0;
  const bool option = d.head[STDBG_PROCS].option1 & 1u;
  if (v >= 26) {
    p.procFlags = uint32_t(r.bits()) & ST_PROC_FLAGS_MASK;
  } else if (v >= 7) {
    // Versions 7 to 25 have a single byte for the flags, against the wider masked word from 26 on.
    p.procFlags = uint32_t(r.bits()) & 0xFFu;
    // Without the option bit of the Procs table, flag 1 of this layout is not a procedure flag but
    // the legacy one, and it comes back in legacyProcFlag. For example 0x23 is expected back as
    // procFlags 0x21 with legacyProcFlag 1.
    if (!option) {
      p.legacyProcFlag = p.procFlags & 2u ? 1 : 0;  // bit 4 of the byte carries it
      p.procFlags &= ~2u;
    }
  }
  return p;
}

// Draws a file record within the limits of the file check. Fields the layout of d leaves out get
// the value a reader supplies: iSourceFile is -1 unless the object is a dlo file, and the label
// base is 0 below version 10.
STFile random_file(const STDbg& d, Rng& r) {
  STFile f{};
  f.baseName = r.str();
  f.relName = r.str();
  f.fullName = r.str();
  f.iLineMax = r.idx(5000);
  f.extraValue = int32_t(r.i32());
  f.iSourceFile = d.fIsDlOFile ? r.idx(100) : -1;
  f.iProc = r.idx(kProcs);
  // With no first procedure the end is free, from -1 to kProcs. Otherwise it must not lie below
  // iProc, or the file check refuses the record.
  f.iProcMax = f.iProc == -1 ? r.idx(kProcs + 1) : int32_t(r.range(f.iProc, kProcs));
  f.iLineStabBaseForSourceLineLabels = d.version >= 10 ? r.idx(500) : 0;
  // The list holds values the file check accepts, with a gap: 16 and 30 pass while 17 is refused.
  static const uint8_t langs[] = {0, 1, 3, 4, 7, 16, 30, 31, 255};
  f.language = langs[r.range(0, 8)];
  f.extraByte = uint8_t(r.range(0, 255));
  return f;
}

// Draws stab i of a table of n. The version, the address flag and the option bit of the Lines
// table together choose which of three forms the position part has, so they must be set in d
// before this is called.
STLineStab random_line(const STDbg& d, Rng& r, int32_t i, int32_t n) {
  STLineStab l{};
  const int32_t v = d.version;
  l.iLine = int32_t(r.range(0, 100000));
  l.dadr = int32_t(r.range(0, 1 << 24));
  // The magic index replaces the chain steps. It exists from version 13 on, and only in objects
  // without addresses whose Lines table has its option bit set.
  const bool magic = !d.fHasAddresses && (d.head[STDBG_LINES].option1 & 1u) && v >= 13;
  l.iLineStabMagic = -1;
  if (magic) {
    l.iLineStabMagic = r.idx(1000);
  } else if (d.fHasAddresses && v >= 9) {
    // The steps are relative to the stab itself and may reach from just before the table to just
    // past it. For stab 5 of 50 they run from -6, which leads to -1, to 45, which leads to 50.
    l.nextByILine = int16_t(r.range(-1 - i, n - i));
    // The backward step is stored from version 19. Versions 17 and 18 read back as -1 and older
    // ones as 0, and the written record has to hold the same value to compare equal.
    l.prevByILine = v >= 19 ? int16_t(r.range(-1 - i, n - i)) : (v >= 17 ? -1 : 0);
  } else if (d.fHasAddresses) {
    // Below version 9 no step is stored; a reader takes the neighbours, one forward and one back.
    l.nextByILine = 1;
    l.prevByILine = -1;
  }
  if (v >= 7) {
    // These five fields take 0, 1 or 2; the check refuses 3 and above.
    l.isNotText = uint8_t(r.range(0, 2));
    l.beginsLexicalScope = uint8_t(r.range(0, 2));
    l.beginsBasicBlock = uint8_t(r.range(0, 2));
    l.beginsSequence = uint8_t(r.range(0, 2));
    l.onlyEntryIsFromPreviousLine = uint8_t(r.range(0, 2));
    l.flags = uint32_t(r.bits()) & ST_LINESTAB_ONE_BIT_FLAGS;
    if (v >= 24) l.lck = uint8_t(r.range(0, 27));
  }
  // Below version 17 the bits 15 to 19 are not stored but come back as a fixed pattern, with 15
  // and 19 set and the three between them clear.
  if (v < 17) l.flags = (l.flags & ~0xF8000u) | (1u << 15) | (1u << 19);
  // Bits 24 and 27 exist from version 24 on, so older records must have them clear.
  if (v < 24) l.flags &= ~((1u << 24) | (1u << 27));
  return l;
}

// Current aux entries: kinds with their words, Type-Info words continued
// by their More-Type-Info words.
void random_auxs(STDbg& d, Rng& r, bool iaux) {
  // The kinds and words are built side by side, so that entry i of one always belongs to entry i
  // of the other, and the count ends at exactly kAuxs.
  std::vector<uint8_t> kinds;
  std::vector<uint32_t> words;
  while (kinds.size() < size_t(kAuxs)) {
    static const uint8_t others[] = {2, 3, 4, 5, 7, 14, 255, 0};
    uint8_t k = others[r.range(0, 7)];
    uint32_t w = uint32_t(r.bits());
    if (k == 0) {
      // A word whose continuation bit is set must be followed by its next part. The bit is cleared
      // here and set again only where the following words are really added.
      w &= ~(ST_AUX_TYPE_INFO_CONTINUED);
      // A chain may take three entries, so it is started only while three places are left. With 28
      // of 30 taken, a single word is added instead.
      if (r.coin() && kinds.size() + 3 <= size_t(kAuxs)) {
        kinds.push_back(0);
        words.push_back(w | ST_AUX_TYPE_INFO_CONTINUED);
        uint32_t j = uint32_t(r.bits()) & ~ST_AUX_MORE_TYPE_INFO_CONTINUED;
        // The third word exists exactly when the second one announces it: the choice sets both the
        // bit and the entry of kind 13.
        bool third = r.coin();
        kinds.push_back(1);
        words.push_back(third ? j | ST_AUX_MORE_TYPE_INFO_CONTINUED : j);
        if (third) {
          kinds.push_back(13);
          words.push_back(uint32_t(r.bits()));
        }
        continue;
      }
    }
    kinds.push_back(k);
    words.push_back(w);
  }
  fill(d, STDBG_AUXTYPES, kinds);
  fill(d, STDBG_AUXS, words);
  // The option bit declares that the object has this table. The reader drops IAux Indirects when
  // the bit is clear, so the bit and the links are set together.
  if (iaux) {
    d.head[STDBG_IAUXINDIRECTS].option1 = 1;
    std::vector<int32_t> links(20);
    for (auto& x : links) x = int32_t(r.range(0, kAuxs - 1));
    fill(d, STDBG_IAUXINDIRECTS, links);
  }
}

// Builds a whole object of version v with random tables. The version, the flags and the option
// bits come first because random_proc and random_line read them from d to choose a form. The
// caller owns the result and releases it with STDbg_Free.
STDbg source(int32_t v, uint8_t addresses, uint8_t dlo, Rng& r) {
  STDbg d{};
  d.version = v;
  d.fileName = gen_strdup("src.dbg");
  d.fHasAddresses = addresses;
  d.fIsDlOFile = dlo;
  d.language = 3;
  d.head[STDBG_PROCS].option1 = r.coin() ? 1 : 0;
  d.head[STDBG_LINES].option1 = r.coin() ? 1 : 0;
  d.head[STDBG_STRINGS].max = kStrings;
  std::vector<STSym> syms;
  for (int32_t i = 0; i < kSyms; ++i) syms.push_back(random_sym(v, r, i));
  fill(d, STDBG_SYMS, syms);
  // The forward links between symbol copies exist from version 16. A link is -1 or any index up to
  // and including kSyms.
  if (v >= 16) {
    std::vector<int32_t> forward(20);
    for (auto& x : forward) x = r.idx(kSyms + 1);
    fill(d, STDBG_SYMCOPYFORWARD, forward);
  }
  std::vector<STProc> procs;
  for (int i = 0; i < kProcs; ++i) procs.push_back(random_proc(d, r));
  fill(d, STDBG_PROCS, procs);
  std::vector<STFile> files;
  for (int i = 0; i < kFiles; ++i) files.push_back(random_file(d, r));
  fill(d, STDBG_FILES, files);
  std::vector<STLineStab> lines;
  for (int32_t i = 0; i < kLines; ++i) lines.push_back(random_line(d, r, i, kLines));
  fill(d, STDBG_LINES, lines);
  // Below version 30 the aux words have another format, which is converted on reading and would
  // not come back byte for byte. The aux tables stay empty for those versions, and the tests of
  // the old format cover them.
  if (v >= 30) random_auxs(d, r, r.coin());
  return d;
}

using TableIO = int (*)(GFile*, STDbg*, int);
// Writer and reader both loop over this one list, so the reader always meets the tables in the
// order in which they were written.
const TableIO kTables[] = {STDbg_SymTableIO, STDbg_AuxTableIO, STDbg_FileTableIO,
                           STDbg_LineStabTableIO, STDbg_ProcTableIO};

// A record that knows w's header, option bytes and directory, as a reader
// has them before the tables.
STDbg reader_for(const STDbg& w, const char* name = "t.dbg") {
  // Call this after writing w, since the writer notes the offset of a table in its directory entry
  // and the reader needs it. Directory entries and scalars are copied but no array, so r and w can
  // be freed separately.
  STDbg r{};
  r.version = w.version;
  r.fileName = gen_strdup(name);
  r.fHasAddresses = w.fHasAddresses;
  r.fIsDlOFile = w.fIsDlOFile;
  r.language = w.language;
  r.dnmStringBase = w.dnmStringBase;
  r.numDnmStrings = w.numDnmStrings;
  for (int t = 0; t < STDBG_NUM_TABLES; ++t) {
    r.head[t] = w.head[t];
    // A state carried over from w could make a table count as loaded already, and the reader would
    // then leave it alone.
    r.head[t].state = 0;
  }
  return r;
}

// Compares the fields that come from the file. The owner pointer and iSym are set by the reader
// and are checked separately.
void expect_same_sym(const STSym& a, const STSym& b) {
  EXPECT_EQ(a.useName, b.useName);
  EXPECT_EQ(a.mangledName, b.mangledName);
  EXPECT_EQ(a.linkName, b.linkName);
  EXPECT_EQ(a.value, b.value);
  EXPECT_EQ(a.offset, b.offset);
  EXPECT_EQ(a.index, b.index);
  EXPECT_EQ(a.index2, b.index2);
  EXPECT_EQ(a.sc, b.sc);
  EXPECT_EQ(a.st, b.st);
  EXPECT_EQ(a.stm, b.stm);
  EXPECT_EQ(a.accessFlags, b.accessFlags);
}

// Writes a random object, reads it into a fresh one and compares field by field, for each version
// with and without compression and addresses. The generators give fields that a version does not
// store the value the reader supplies, so a mismatch points at the layout and not at the data.
TEST_F(DbgSym, RandomTablesRoundTripAtEachVersionBoundary) {
  sttest::Messages msgs;
  Rng rng(144);
  // The versions stand on both sides of the places where a layout changes, such as 10 and 11, 24
  // and 25, or 35 and 36.
  const int32_t versions[] = {5,  6,  7,  8,  9,  10, 11, 13, 14, 16, 17, 18, 19, 21,
                              22, 24, 25, 26, 29, 30, 33, 34, 35, 36, 41, 42};
  for (int32_t v : versions) {
    for (int compressed : {0, 1}) {
      for (uint8_t addresses : {0, 1}) {
        const uint8_t dlo = uint8_t(rng.coin());
        SCOPED_TRACE(testing::Message() << "version " << v << " compressed " << compressed
                                        << " addresses " << int(addresses) << " dlo " << int(dlo));
        STDbg w = source(v, addresses, dlo, rng);
        GFileRoundTrip rt(compressed, GADR_MODE_64BIT, v >= 18);
        for (TableIO io : kTables) ASSERT_EQ(io(rt.out(), &w, 1), 0) << msgs.text();
        ASSERT_FALSE(gf_has_error(rt.out()));
        // The reader is made after all five tables are written, because their offsets enter the
        // directory during the writing.
        STDbg r = reader_for(w);
        for (TableIO io : kTables) ASSERT_EQ(io(rt.in(), &r, 0), 0) << msgs.text();
        // A sound file has to load silently: a check that prints something but still returns 0 is
        // caught here.
        EXPECT_EQ(msgs.size(), 0u) << msgs.text();

        ASSERT_EQ(r.tables[STDBG_SYMS].count, kSyms);
        for (int32_t i = 0; i < kSyms; ++i) {
          SCOPED_TRACE(i);
          const STSym& b = table<STSym>(r, STDBG_SYMS)[i];
          expect_same_sym(table<STSym>(w, STDBG_SYMS)[i], b);
          // The owner and the position are not taken from the file but set by the reader; they
          // must be those of the new object and not of w.
          EXPECT_EQ(b.dbg, &r);
          EXPECT_EQ(b.iSym, uint32_t(i));
        }
        if (v >= 16) {
          ASSERT_EQ(r.tables[STDBG_SYMCOPYFORWARD].count, 20);
          EXPECT_EQ(0, memcmp(r.tables[STDBG_SYMCOPYFORWARD].array,
                              w.tables[STDBG_SYMCOPYFORWARD].array, 20 * 4));
        } else {
          EXPECT_EQ(r.tables[STDBG_SYMCOPYFORWARD].count, 0);
        }
        for (int i = 0; i < kProcs; ++i) {
          SCOPED_TRACE(i);
          const STProc& a = table<STProc>(w, STDBG_PROCS)[i];
          const STProc& b = table<STProc>(r, STDBG_PROCS)[i];
          EXPECT_EQ(a.useName, b.useName);
          EXPECT_EQ(a.mangledName, b.mangledName);
          EXPECT_EQ(gadr_to_u64(&a.begin), gadr_to_u64(&b.begin));
          EXPECT_EQ(gadr_to_u64(&a.end), gadr_to_u64(&b.end));
          EXPECT_EQ(a.preData, b.preData);
          EXPECT_EQ(a.postData, b.postData);
          EXPECT_EQ(a.iSym, b.iSym);
          EXPECT_EQ(a.iSymMax, b.iSymMax);
          EXPECT_EQ(a.iLineStab, b.iLineStab);
          EXPECT_EQ(a.iLineStabFirstByILine, b.iLineStabFirstByILine);
          EXPECT_EQ(a.iLineStabMax, b.iLineStabMax);
          EXPECT_EQ(a.iLine, b.iLine);
          EXPECT_EQ(a.iLineFirstLbrac, b.iLineFirstLbrac);
          EXPECT_EQ(a.iLineMax, b.iLineMax);
          EXPECT_EQ(a.iFile, b.iFile);
          EXPECT_EQ(a.iFrameInfo, b.iFrameInfo);
          EXPECT_EQ(a.procCode, b.procCode);
          EXPECT_EQ(a.procFlags, b.procFlags);
          EXPECT_EQ(a.legacyProcFlag, b.legacyProcFlag);
          EXPECT_EQ(b.dbg, &r);
          // The written record has 0 here, so the -1 shows that the reader sets up this field
          // itself.
          EXPECT_EQ(b.workIndex, -1);
        }
        for (int i = 0; i < kFiles; ++i) {
          SCOPED_TRACE(i);
          const STFile& a = table<STFile>(w, STDBG_FILES)[i];
          const STFile& b = table<STFile>(r, STDBG_FILES)[i];
          EXPECT_EQ(a.baseName, b.baseName);
          EXPECT_EQ(a.relName, b.relName);
          EXPECT_EQ(a.fullName, b.fullName);
          EXPECT_EQ(a.iProc, b.iProc);
          EXPECT_EQ(a.iProcMax, b.iProcMax);
          EXPECT_EQ(a.language, b.language);
          EXPECT_EQ(a.extraByte, b.extraByte);
          EXPECT_EQ(a.iSourceFile, b.iSourceFile);
          EXPECT_EQ(a.iLineMax, b.iLineMax);
          EXPECT_EQ(a.iLineStabBaseForSourceLineLabels, b.iLineStabBaseForSourceLineLabels);
          EXPECT_EQ(a.extraValue, b.extraValue);
          EXPECT_EQ(b.dbg, &r);
        }
        // Before version 14 the language of the object is taken from its first file. The reader
        // started with the 3 copied from w, so it must have been replaced by that of file 0.
        if (v < 14) {
          EXPECT_EQ(r.language, table<STFile>(w, STDBG_FILES)[0].language);
        }
        for (int i = 0; i < kLines; ++i) {
          SCOPED_TRACE(i);
          const STLineStab& a = table<STLineStab>(w, STDBG_LINES)[i];
          const STLineStab& b = table<STLineStab>(r, STDBG_LINES)[i];
          EXPECT_EQ(a.iLine, b.iLine);
          EXPECT_EQ(a.dadr, b.dadr);
          EXPECT_EQ(a.iLineStabMagic, b.iLineStabMagic);
          EXPECT_EQ(a.nextByILine, b.nextByILine);
          EXPECT_EQ(a.prevByILine, b.prevByILine);
          EXPECT_EQ(a.isNotText, b.isNotText);
          EXPECT_EQ(a.beginsLexicalScope, b.beginsLexicalScope);
          EXPECT_EQ(a.beginsBasicBlock, b.beginsBasicBlock);
          EXPECT_EQ(a.beginsSequence, b.beginsSequence);
          EXPECT_EQ(a.onlyEntryIsFromPreviousLine, b.onlyEntryIsFromPreviousLine);
          EXPECT_EQ(a.lck, b.lck);
          EXPECT_EQ(a.flags, b.flags);
        }
        if (v >= 30) {
          ASSERT_EQ(r.tables[STDBG_AUXS].count, kAuxs);
          EXPECT_EQ(0, memcmp(r.tables[STDBG_AUXTYPES].array, w.tables[STDBG_AUXTYPES].array, kAuxs));
          EXPECT_EQ(0, memcmp(r.tables[STDBG_AUXS].array, w.tables[STDBG_AUXS].array, kAuxs * 4));
          EXPECT_EQ(r.tables[STDBG_IAUXINDIRECTS].count, w.tables[STDBG_IAUXINDIRECTS].count);
          // source() adds the links by a coin toss, so the table may be empty on both sides; the
          // count is compared in either case.
          if (w.tables[STDBG_IAUXINDIRECTS].count) {
            EXPECT_EQ(0, memcmp(r.tables[STDBG_IAUXINDIRECTS].array,
                                w.tables[STDBG_IAUXINDIRECTS].array, 20 * 4));
          }
        }
        STDbg_Free(&w);
        STDbg_Free(&r);
      }
    }
  }
}

// The bytes of one table written alone (uncompressed unless asked).
Bytes table_bytes(STDbg& d, TableIO io, int compressed = 0, int* rc = nullptr) {
  // Returns the table without the container header, so the offsets used by the tests count from
  // the first byte of the table. With a null rc a failure fails the test here. With rc given the
  // outcome is handed back, and an error noted only by the stream counts as well as one returned
  // by the writer.
  GFileRoundTrip rt(compressed, GADR_MODE_64BIT);
  int result = io(rt.out(), &d, 1);
  if (rc != nullptr) *rc = result || gf_has_error(rt.out());
  else EXPECT_EQ(result, 0);
  return rt.body();
}

// The table read back from bytes that follow a container header.
int read_bytes(STDbg& r, TableIO io, const Bytes& body, int compressed = 0) {
  // The counterpart of table_bytes: it puts a fresh header in front of the bytes, which a test may
  // have changed in between. The compressed argument has to match the one used for writing, or the
  // items are decoded in the wrong form.
  Bytes all = sttest::header(1, GF_KIND_DEBUG_OBJECT, uint32_t(compressed), GADR_ENCODING_64BIT);
  all.insert(all.end(), body.begin(), body.end());
  FILE* f = sttest::stream_of(all);
  GFile g{};
  EXPECT_EQ(gf_open(&g, f, "t.dbg"), &g);
  int rc = io(&g, &r, 0);
  gf_close(&g);
  // The stream was opened here, so it is closed here, after the GFile that reads from it.
  fclose(f);
  return rc;
}

// Reads four bytes with the highest first, the order of the uncompressed items. There is no range
// check: at + 3 must lie inside b.
uint32_t be32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// An object with a single symbol and nothing else. Names are checked against kStrings, and the
// Syms limit becomes 1 through fill().
STDbg one_sym(int32_t v, const STSym& s) {
  STDbg d{};
  d.version = v;
  d.fileName = gen_strdup("one.dbg");
  d.head[STDBG_STRINGS].max = kStrings;
  fill(d, STDBG_SYMS, std::vector<STSym>{s});
  return d;
}

// 300 needs ten bits with its sign, so it takes 2 bytes as LEB128 and shows the difference from a
// fixed 8-byte field by size alone.
TEST_F(DbgSym, EnumValueEncodingByVersion) {
  STSym s{};
  s.stm = 9;
  s.st = 9;
  s.sc = 11;
  s.index2 = -1;
  s.value = 300;
  // Compressed: a ci32 at 33, a fixed u64 at 34 and 35, a ci64 from 36.
  size_t sizes[4];
  int i = 0;
  // The sizes are collected in this order, so sizes[0] and sizes[3] belong to versions 33 and 36,
  // and sizes[1] to 34.
  for (int32_t v : {33, 34, 35, 36}) {
    STDbg d = one_sym(v, s);
    Bytes b = table_bytes(d, STDbg_SymTableIO, 1);
    sizes[i++] = b.size();
    if (v == 34 || v == 35) {
      ASSERT_GE(b.size(), 10u);
      // The value starts at byte 2, after st and stm: the storage class is not stored for this
      // kind. Of the eight bytes the high half is 0 and the low half 300.
      EXPECT_EQ(be32(b, 2), 0u);
      EXPECT_EQ(be32(b, 6), 300u);
    }
    STDbg r = reader_for(d);
    EXPECT_EQ(read_bytes(r, STDbg_SymTableIO, b, 1), 0);
    EXPECT_EQ(table<STSym>(r, STDBG_SYMS)[0].value, 300);
    STDbg_Free(&d);
    STDbg_Free(&r);
  }
  EXPECT_EQ(sizes[0], sizes[3]);
  EXPECT_EQ(sizes[1], sizes[0] + 6);  // 8 fixed bytes for the 2 of the LEB128
}

// Register and offset are stored as offset * 256 + register. Here that is -8 * 256 + 5 = -2043, in
// 32 bits before version 36 and in 64 bits from then on. Reading has to split the word again with
// the sign kept in the offset.
TEST_F(DbgSym, RegPlusOffsetPacksRegisterAndOffset) {
  STSym s{};
  s.st = 4;
  s.sc = 19;
  s.value = 5;
  s.offset = -8;
  for (int32_t v : {10, 30, 36}) {
    SCOPED_TRACE(v);
    STDbg d = one_sym(v, s);
    Bytes b = table_bytes(d, STDbg_SymTableIO, 0);
    // Below 11 the value follows the names triple; from 11 st, stm and sc.
    size_t at = v < 11 ? 12 : 3;
    if (v >= 36)
      EXPECT_EQ(int64_t(uint64_t(be32(b, at)) << 32 | be32(b, at + 4)), -2043);
    else
      EXPECT_EQ(int32_t(be32(b, at)), -2043);
    STDbg r = reader_for(d);
    ASSERT_EQ(read_bytes(r, STDbg_SymTableIO, b), 0);
    EXPECT_EQ(table<STSym>(r, STDBG_SYMS)[0].value, 5);
    EXPECT_EQ(table<STSym>(r, STDBG_SYMS)[0].offset, -8);
    STDbg_Free(&d);
    STDbg_Free(&r);
  }
}

// Version 28 has a place for the access flags after the index. A file that holds 0 or all ones
// there says nothing about access and must read as 1, while a real value such as 6 is kept.
TEST_F(DbgSym, OldParentClassWithoutStoredAccessIsPublic) {
  STSym s{};
  s.st = 20;
  s.sc = 2;
  s.index = 3;
  s.index2 = -1;
  s.accessFlags = 6;
  STDbg d = one_sym(28, s);
  Bytes b = table_bytes(d, STDbg_SymTableIO, 0);
  // st, stm, sc, u32 value, names triple, then the pair (index, access).
  const size_t access = 3 + 4 + 12 + 4;
  ASSERT_EQ(be32(b, access), 6u);
  for (uint32_t stored : {0xFFFFFFFFu, 0u, 6u}) {
    // All four bytes are replaced in each round, highest first, so nothing of the previous value
    // stays behind.
    for (int k = 0; k < 4; ++k) b[access + size_t(k)] = uint8_t(stored >> (24 - 8 * k));
    STDbg r = reader_for(d);
    ASSERT_EQ(read_bytes(r, STDbg_SymTableIO, b), 0);
    EXPECT_EQ(table<STSym>(r, STDBG_SYMS)[0].accessFlags, stored == 6 ? 6 : 1) << stored;
    // This layout uses the second half of the pair for the access flags, so index2 has no source
    // in the file and must be -1.
    EXPECT_EQ(table<STSym>(r, STDBG_SYMS)[0].index2, -1);
    STDbg_Free(&r);
  }
  STDbg_Free(&d);
}

// The writer changes a double constant in the object itself when the target version has no form
// for it. The test therefore looks at the record after writing, and then expects the file to agree
// with that changed record.
TEST_F(DbgSym, OldVersionsCannotHoldDoubleConstants) {
  STSym dc{};
  dc.st = 38;
  dc.stm = 16;
  dc.sc = 11;
  dc.index = 4;
  dc.index2 = -1;
  dc.value = 0x400921FB54442D18;
  for (int32_t v : {31, 32}) {
    SCOPED_TRACE(v);
    STDbg d = one_sym(v, dc);
    Bytes b = table_bytes(d, STDbg_SymTableIO, 1);
    // The reference is taken after the write, so m shows what the writer left behind and not the
    // constant put in.
    const STSym& m = table<STSym>(d, STDBG_SYMS)[0];
    if (v == 31) {
      // Changed in memory: an optimized-away static without an address.
      EXPECT_EQ(m.st, 2);
      EXPECT_EQ(m.stm, 0);
      EXPECT_EQ(m.sc, 20);
      EXPECT_EQ(m.value, -1);
    } else {
      EXPECT_EQ(m.st, 38);
      EXPECT_EQ(m.value, dc.value);
    }
    STDbg r = reader_for(d);
    ASSERT_EQ(read_bytes(r, STDbg_SymTableIO, b, 1), 0);
    expect_same_sym(m, table<STSym>(r, STDBG_SYMS)[0]);
    STDbg_Free(&d);
    STDbg_Free(&r);
  }
}

// A field that a layout leaves out is rebuilt by the reader as a fixed value. If the record holds
// something else, writing must fail, since the difference would otherwise be lost without notice.
TEST_F(DbgSym, FieldsALayoutDoesNotStoreMustHoldTheirValue) {
  STSym enumVal{};
  enumVal.stm = 9;
  enumVal.st = 9;
  enumVal.sc = 11;
  enumVal.index2 = -1;
  STSym usingId{};
  usingId.st = 28;
  usingId.sc = 11;
  usingId.index2 = -1;
  STSym member{};
  member.st = 9;
  member.index2 = -1;
  // Each case starts from a sound record and changes one field. The two index cases belong
  // together: st 9 does not store the index and is refused, while st 36 stores it and passes.
  struct Case {
    const char* what;
    STSym s;
    int rc;
  } cases[] = {
      {"sound EnumVal", enumVal, 0},
      {"EnumVal sc 2", [&] { STSym s = enumVal; s.sc = 2; return s; }(), 1},
      {"EnumVal link name", [&] { STSym s = enumVal; s.linkName = 4; return s; }(), 1},
      {"EnumVal index", [&] { STSym s = enumVal; s.index = 4; return s; }(), 1},
      {"Constant index", [&] { STSym s = enumVal; s.st = 36; s.index = 4; return s; }(), 0},
      {"Using-Id value", [&] { STSym s = usingId; s.value = 1; return s; }(), 1},
      {"Member index2", [&] { STSym s = member; s.index2 = 3; return s; }(), 1},
      {"Local access", [&] { STSym s{}; s.st = 4; s.accessFlags = 1; return s; }(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sttest::Messages msgs;
    STDbg d = one_sym(36, c.s);
    int rc = 0;
    // Passing rc keeps table_bytes from failing the test itself, as a refusal is the expected
    // result in most cases.
    table_bytes(d, STDbg_SymTableIO, 1, &rc);
    EXPECT_EQ(rc, c.rc);
    STDbg_Free(&d);
  }
}

// In the one-byte flag layout bit 4 has two meanings, chosen by the option bit of the Procs table.
// With the option it is procedure flag 1, without it the legacy flag. The same bytes are read both
// ways.
TEST_F(DbgSym, OldProcedureFlagByte) {
  STDbg d{};
  d.version = 20;
  d.fileName = gen_strdup("p.dbg");
  STProc p{};
  p.iSym = p.iSymMax = p.iLineStab = p.iLineStabMax = p.iLine = p.iLineFirstLbrac = -1;
  p.iLineMax = p.iFile = p.iFrameInfo = p.iLineStabFirstByILine = -1;
  fill(d, STDBG_PROCS, std::vector<STProc>{p});
  d.head[STDBG_SYMS].max = 1;
  Bytes b = table_bytes(d, STDbg_ProcTableIO);
  // The flag byte ends the record, before the two end markers.
  uint8_t& flags = b[b.size() - 9];
  ASSERT_EQ(flags, 0);
  // Bit 1 of the byte is flag 5 with either option. It is set as well to show that the option
  // touches nothing but bit 4.
  flags = 0x10 | 0x02;  // bit 4, and bit 1 (flag 5)
  for (uint8_t option : {0, 1}) {
    STDbg r = reader_for(d);
    r.head[STDBG_PROCS].option1 = option;
    ASSERT_EQ(read_bytes(r, STDbg_ProcTableIO, b), 0);
    const STProc& q = table<STProc>(r, STDBG_PROCS)[0];
    EXPECT_EQ(q.procFlags, option ? (1u << 1 | 1u << 5) : 1u << 5);
    EXPECT_EQ(q.legacyProcFlag, option ? 0 : 1);
    STDbg_Free(&r);
  }
  STDbg_Free(&d);
}

// In memory a stab holds a step to the next one, but this version stores a position in the table.
// The writer adds the index of the record and the reader subtracts it: stab 10 with step 2 is
// stored as 12 and reads back as 2.
TEST_F(DbgSym, Version16LinePositionIsCountedFromTheTableStart) {
  STDbg d{};
  d.version = 16;
  d.fileName = gen_strdup("l.dbg");
  d.fHasAddresses = 1;
  std::vector<STLineStab> lines(12);
  for (auto& l : lines) {
    // A step of 1 and these two flag bits are what the ordinary records of this layout hold, so
    // stab 10 is the one record that stands out.
    l.nextByILine = 1;
    l.flags = (1u << 15) | (1u << 19);
  }
  lines[10].nextByILine = 2;
  fill(d, STDBG_LINES, lines);
  Bytes b = table_bytes(d, STDbg_LineStabTableIO);
  // Each record: u32 iLine, u32 dadr, u32 position, u32 ignored, u32 flags.
  EXPECT_EQ(be32(b, 10 * 20 + 8), 12u);
  STDbg r = reader_for(d);
  ASSERT_EQ(read_bytes(r, STDbg_LineStabTableIO, b), 0);
  EXPECT_EQ(table<STLineStab>(r, STDBG_LINES)[10].nextByILine, 2);
  // This version keeps no backward step; the ignored word must not find its way into the record.
  EXPECT_EQ(table<STLineStab>(r, STDBG_LINES)[10].prevByILine, 0);
  STDbg_Free(&d);
  STDbg_Free(&r);
}

TEST_F(DbgSym, AuxWordsAreMirroredInTheFile) {
  // Whole fields change places, but the bits within a field keep their order. Bits 8 and 10 go to
  // 17 and 19; a plain reversal of the word would have sent them to 23 and 21.
  EXPECT_EQ(ST_AuxTypeInfoToFile(0x00000500u), 0x000A0000u);
  EXPECT_EQ(ST_AuxTypeInfoFromFile(0x000A0000u), 0x00000500u);
  // Continued (bit 1) is stored at bit 30; the first qualifier (bits
  // 16-19) at bits 12-15.
  EXPECT_EQ(ST_AuxTypeInfoToFile(0x2u), 0x40000000u);
  EXPECT_EQ(ST_AuxTypeInfoToFile(0x30000u), 0x3000u);
  // More-Type-Info: the continuation (bit 17) at bit 14.
  EXPECT_EQ(ST_AuxMoreTypeInfoToFile(1u << 17), 1u << 14);
  EXPECT_EQ(ST_AuxMoreTypeInfo2ToFile(0xFu), 0xF0000000u);
  // The old Type-Info word: T0 at 31, T1 at 29, T2 at 30, T29-31 at 0-2.
  EXPECT_EQ(ST_OldAuxTypeInfoToFile(1u), 1u << 31);
  EXPECT_EQ(ST_OldAuxTypeInfoToFile(2u), 1u << 29);
  EXPECT_EQ(ST_OldAuxTypeInfoToFile(4u), 1u << 30);
  EXPECT_EQ(ST_OldAuxTypeInfoToFile(5u << 29), 5u);
  EXPECT_EQ(ST_OldAuxMoreTypeInfoToFile(1u), 1u << 31);
  // Of 0x1234 only the low digit's 4 survives, so this conversion cannot be undone for every word.
  // The random loop below leaves it out for that reason.
  EXPECT_EQ(ST_OldAuxMoreRangeToFile(0x1234u), 4u);
  std::mt19937 rng(5);
  // The other five conversions only move bits around. Each word must therefore come back unchanged
  // from a trip to the file form and back, whether or not its fields make sense.
  for (int i = 0; i < 1000; ++i) {
    uint32_t w = rng();
    EXPECT_EQ(ST_AuxTypeInfoFromFile(ST_AuxTypeInfoToFile(w)), w);
    EXPECT_EQ(ST_AuxMoreTypeInfoFromFile(ST_AuxMoreTypeInfoToFile(w)), w);
    EXPECT_EQ(ST_AuxMoreTypeInfo2FromFile(ST_AuxMoreTypeInfo2ToFile(w)), w);
    EXPECT_EQ(ST_OldAuxTypeInfoFromFile(ST_OldAuxTypeInfoToFile(w)), w);
    EXPECT_EQ(ST_OldAuxMoreTypeInfoFromFile(ST_OldAuxMoreTypeInfoToFile(w)), w);
  }
  // On the bytes of a version 30 table: AuxTypes, then the Auxs words.
  STDbg d{};
  // Both entries hold the same word but differ in kind, which shows that the kind decides whether
  // a word is rearranged.
  d.version = 30;
  fill(d, STDBG_AUXTYPES, std::vector<uint8_t>{0, 7});
  fill(d, STDBG_AUXS, std::vector<uint32_t>{0x500u, 0x500u});
  // The words start at 2 + 8 = 10, so the second one is at 14.
  Bytes b = table_bytes(d, STDbg_AuxTableIO);
  // 2 kind bytes and 8 marker bytes, then the words.
  EXPECT_EQ(be32(b, 10), 0x000A0000u);
  EXPECT_EQ(be32(b, 14), 0x500u);  // a Dn word is stored as it is
  STDbg_Free(&d);
}

// An old-format aux table written by hand: kinds, then the words.
Bytes old_aux_bytes(const std::vector<uint8_t>& kinds, const std::vector<uint32_t>& words) {
  Bytes b(kinds.begin(), kinds.end());
  auto marker = [&] {
    for (uint32_t m : {ST_TABLE_END_MARKER_1, ST_TABLE_END_MARKER_2})
      for (int k = 3; k >= 0; --k) b.push_back(uint8_t(m >> (8 * k)));
  };
  // A table without entries leaves no marker behind, so an empty list adds nothing to the bytes at
  // all.
  if (!kinds.empty()) marker();
  for (uint32_t w : words)
    for (int k = 3; k >= 0; --k) b.push_back(uint8_t(w >> (8 * k)));
  if (!words.empty()) marker();
  return b;
}

// A reader of an old aux table of n kinds at offset 0 and n words after it.
STDbg old_aux_reader(int32_t v, int32_t nKinds, int32_t nWords) {
  STDbg r{};
  // The offsets have to agree with what old_aux_bytes lays out after the 20 bytes of the header.
  // For 25 kinds the words start at 20 + 25 + 8 = 53, and with no kinds at 20.
  r.version = v;
  r.fileName = gen_strdup("old.dbg");
  r.head[STDBG_AUXTYPES].max = nKinds;
  r.head[STDBG_AUXTYPES].offset = 20;
  r.head[STDBG_AUXS].max = nWords;
  r.head[STDBG_AUXS].offset = 20 + nKinds + (nKinds ? 8 : 0);
  return r;
}

// Old types whose qualifiers fill a prefix of the 16 places, as a sound
// old writer made them.
void random_old_type(std::mt19937& rng, uint32_t* T, uint32_t* M, bool* hasM) {
  // Draws between 0 and 16 qualifiers. None of the ones drawn is 0, because a zero place ends the
  // list. The first six fit into T, and the other ten need M.
  int n = int(rng() % 17);
  uint32_t q[16] = {};
  for (int i = 0; i < n; ++i) q[i] = 1 + rng() % 7;
  // The fields of T do not overlap. Bit 1 is left clear here, as it says that M follows and is set
  // only further down.
  uint32_t t = (rng() & 1u) | (rng() & 4u) | (rng() % 8) << 3 | (rng() % 128) << 6 |
               (rng() & 1u) << 16;
  t |= q[0] << 17 | q[1] << 20 | q[2] << 23 | q[3] << 26 | q[4] << 29 | q[5] << 13;
  *hasM = n > 6;
  *M = 0;
  // With seven or more qualifiers the type continues. For n = 7, q[6] lands in bits 1 to 3 of M
  // and the later places stay 0.
  if (*hasM) {
    t |= 2u;
    *M = q[6] << 1 | q[7] << 4 | q[8] << 7 | q[9] << 10 | q[10] << 13 | (rng() & 1u) << 16 |
         q[11] << 17 | q[12] << 20 | q[13] << 23 | q[14] << 26 | q[15] << 29;
  }
  *T = t;
}

// Aux words whose bytes are at hand are read straight from them, the one
// that runs past a read block item by item: a table of many blocks, of
// every kind, reads back as written.
TEST_F(DbgSym, LongAuxTablesReadBackAcrossReadBlocks) {
  std::mt19937 rng(23);
  const size_t n = 70001;  // several read blocks, not a multiple of one
  STDbg d{};
  d.version = 41;
  std::vector<uint8_t> kinds(n);
  std::vector<uint32_t> words(n);
  for (size_t i = 0; i < n; ++i) {
    // The kinds are drawn without regard to chains: at version 41 each word is converted according
    // to its own kind, whatever its neighbours are.
    kinds[i] = uint8_t(rng() % 16);
    words[i] = uint32_t(rng());
  }
  fill(d, STDBG_AUXTYPES, kinds);
  fill(d, STDBG_AUXS, words);
  GFileRoundTrip rt(1, GADR_MODE_64BIT, 1);
  ASSERT_EQ(STDbg_AuxTableIO(rt.out(), &d, 1), 0);
  STDbg r = reader_for(d);
  ASSERT_EQ(STDbg_AuxTableIO(rt.in(), &r, 0), 0);
  ASSERT_EQ(r.tables[STDBG_AUXS].count, int32_t(n));
  EXPECT_EQ(0, memcmp(r.tables[STDBG_AUXS].array, words.data(), n * 4));
  EXPECT_EQ(0, memcmp(r.tables[STDBG_AUXTYPES].array, kinds.data(), n));
  STDbg_Free(&r);
  STDbg_Free(&d);
}

// Reads a hand-made old table, which the reader turns into current entries, and then writes it
// back in the old format. The link from old to current places, IAux Indirects, is what allows the
// original entries to be restored exactly.
TEST_F(DbgSym, OldAuxFormatRoundTrip) {
  sttest::Messages msgs;
  std::mt19937 rng(29);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    std::vector<uint8_t> kinds;
    std::vector<uint32_t> words;
    // A type may add two entries at once, so the table ends with 25 or 26 entries; n below takes
    // the real count.
    while (kinds.size() < 25) {
      switch (rng() % 4) {
        case 0:
        case 1: {
          uint32_t T, M;
          bool hasM;
          random_old_type(rng, &T, &M, &hasM);
          kinds.push_back(0);
          words.push_back(ST_OldAuxTypeInfoToFile(T));
          if (hasM) {
            kinds.push_back(1);
            words.push_back(ST_OldAuxMoreTypeInfoToFile(M));
          }
          break;
        }
        case 2:
          kinds.push_back(3);
          // Four bits are all that is drawn, since the old range word does not keep the high bits
          // of a larger number.
          words.push_back(rng() % 16);
          break;
        default:
          // Kinds 1 and 13 are missing from this list, because without a type before them they are
          // refused.
          kinds.push_back(uint8_t(std::vector<int>{2, 4, 5, 7, 255}[rng() % 5]));
          words.push_back(rng());
          break;
      }
    }
    const int32_t n = int32_t(kinds.size());
    Bytes original = old_aux_bytes(kinds, words);
    // The read converts in place of a plain load: afterwards the tables in r are in the current
    // format although the version is still 29.
    STDbg r = old_aux_reader(29, n, n);
    ASSERT_EQ(read_bytes(r, STDbg_AuxTableIO, original), 0) << msgs.text();
    // Every old index names the entry that stands for it now.
    EXPECT_TRUE(r.head[STDBG_IAUXINDIRECTS].option1 & 1u);
    ASSERT_EQ(r.tables[STDBG_IAUXINDIRECTS].count, n);
    const int32_t m = r.tables[STDBG_AUXS].count;
    // A type can need one word more than before, so the current table may grow but does not
    // shrink. The directory must be raised along with it, or later checks would measure against
    // the old size.
    EXPECT_GE(m, n);
    EXPECT_EQ(r.head[STDBG_AUXS].max, m);
    EXPECT_EQ(r.tables[STDBG_AUXTYPES].count, m);
    const auto* iaux = table<int32_t>(r, STDBG_IAUXINDIRECTS);
    const auto* newKinds = table<uint8_t>(r, STDBG_AUXTYPES);
    for (int32_t i = 0; i < n; ++i) {
      ASSERT_GE(iaux[i], 0);
      ASSERT_LT(iaux[i], m);
      // An old More-Type-Info word is regrouped by the conversion, so the kind found at its new
      // place is not pinned down.
      if (kinds[size_t(i)] != 1) {
        EXPECT_EQ(newKinds[iaux[i]], kinds[size_t(i)]) << i;
      }
    }
    // Written back, the first n entries are the original ones and the
    // rest padding.
    Bytes again = table_bytes(r, STDbg_AuxTableIO);
    std::vector<uint8_t> padKinds = kinds;
    std::vector<uint32_t> padWords = words;
    padKinds.resize(size_t(m), 255);
    padWords.resize(size_t(m), 0);
    EXPECT_EQ(again, old_aux_bytes(padKinds, padWords));
    STDbg_Free(&r);
  }
  EXPECT_EQ(msgs.size(), 0u) << msgs.text();
}

// A continued type must be followed by its continuation, and a continuation needs a type before
// it. Both rules are tested while reading old bytes and while writing old bytes from current
// entries.
TEST_F(DbgSym, OldAuxFormatErrors) {
  // Bit 1 is the continuation bit of the old word.
  const uint32_t continued = ST_OldAuxTypeInfoToFile(2u | 1u << 29);
  struct Case {
    const char* what;
    std::vector<uint8_t> kinds;
    std::vector<uint32_t> words;
    const char* message;
  } cases[] = {
      {"last entry continued", {7, 0}, {1, continued},
       "STDbg_AuxTableIO<read>: ran out of auxes looking for more info.\n"},
      {"continued into a Dn", {0, 7}, {continued, 1},
       "STDbg_AuxTableIO<read>: type continued, but not in aux table.\n"},
      {"lone more", {4, 1}, {1, 2}, "STDbg_AuxTableIO<read>: got more type (atMoreType) without type.\n"},
      {"lone more2", {13}, {2}, "STDbg_AuxTableIO<read>: got more type (atMoreType2) without type.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sttest::Messages msgs;
    STDbg r = old_aux_reader(25, int32_t(c.kinds.size()), int32_t(c.words.size()));
    EXPECT_EQ(read_bytes(r, STDbg_AuxTableIO, old_aux_bytes(c.kinds, c.words)), 1);
    EXPECT_TRUE(msgs.contains(c.message)) << msgs.text();
    STDbg_Free(&r);
  }
  // Writing: the current entries must hang together as well.
  struct WriteCase {
    // The target version is 29, so the writer has to turn the current entries into old ones and
    // for that must follow each chain. The third case stops one step later than the others: the
    // second word is there, but it announces a third that is not.
    const char* what;
    std::vector<uint8_t> kinds;
    std::vector<uint32_t> words;
    const char* message;
  } writes[] = {
      {"continued at the end", {0}, {ST_AUX_TYPE_INFO_CONTINUED},
       "STDbg_AuxTableIO<write>: ran out of auxes looking for more info.\n"},
      {"continued into Isym", {0, 4}, {ST_AUX_TYPE_INFO_CONTINUED, 0},
       "STDbg_AuxTableIO<write>: type continued, but not in aux table.\n"},
      {"more2 missing", {0, 1, 7}, {ST_AUX_TYPE_INFO_CONTINUED, ST_AUX_MORE_TYPE_INFO_CONTINUED, 0},
       "STDbg_AuxTableIO<write>: type continued, but not in aux table.\n"},
      {"lone more2", {13}, {0}, "STDbg_AuxTableIO<write>: got more type (atMoreType2) without type.\n"},
  };
  for (const WriteCase& c : writes) {
    SCOPED_TRACE(c.what);
    sttest::Messages msgs;
    STDbg d{};
    // Version 29 is the last one with the old format; from 30 on the words are stored in the
    // current one.
    d.version = 29;
    fill(d, STDBG_AUXTYPES, c.kinds);
    fill(d, STDBG_AUXS, c.words);
    int rc = 0;
    table_bytes(d, STDbg_AuxTableIO, 0, &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(msgs.contains(c.message)) << msgs.text();
    STDbg_Free(&d);
  }
}

TEST_F(DbgSym, ThreeWordTypesWrittenOldArePadded) {
  // A type of three current words with no IAux Indirects: its place in
  // the old table is kept by a padding entry.
  std::mt19937 rng(3);
  uint32_t T, M;
  bool hasM = false;
  while (!hasM || !(M >> 17)) random_old_type(rng, &T, &M, &hasM);
  // The loop above stops at the first type whose upper half of M is filled, which takes at least
  // 12 qualifiers. hasM is tested before M, so M is not looked at before it has been set.
  uint32_t I, J, K;
  ASSERT_EQ(ST_ConvertTypes(&T, &M, &I, &J, &K), 0);
  // Guards the purpose of the test: if the conversion did not ask for a third word, there would be
  // nothing to pad.
  ASSERT_TRUE(J & ST_AUX_MORE_TYPE_INFO_CONTINUED);
  STDbg d{};
  d.version = 29;
  fill(d, STDBG_AUXTYPES, std::vector<uint8_t>{0, 1, 13, 7});
  fill(d, STDBG_AUXS, std::vector<uint32_t>{I, J, K, 99});
  // The flag decides about the message alone. The bytes must be the same in both rounds, with the
  // entry 7 still at index 3, since other tables refer to aux entries by index.
  for (int warn : {0, 1}) {
    ST_SetDebugFlagFNumber(STFLAG_warnForTruncatedTypeInformation, warn);
    sttest::Messages msgs;
    Bytes b = table_bytes(d, STDbg_AuxTableIO);
    EXPECT_EQ(b, old_aux_bytes({0, 1, 255, 7},
                               {ST_OldAuxTypeInfoToFile(T), ST_OldAuxMoreTypeInfoToFile(M), 0, 99}));
    EXPECT_EQ(msgs.contains("type too complex to produce compatible output"), warn == 1)
        << msgs.text();
  }
  STDbg_Free(&d);
}

// Runs the four record checks on records that are sound except for one change. The limits set here
// are the ones the messages are measured against, and most cases come in pairs: the last value
// accepted and the first one refused.
TEST_F(DbgSym, RecordChecks) {
  STDbg d{};
  d.version = 36;
  d.head[STDBG_STRINGS].max = 100;
  d.head[STDBG_SYMS].max = 10;
  d.head[STDBG_PROCS].max = 5;
  d.head[STDBG_FILES].max = 3;
  d.head[STDBG_FRAMES].max = 2;
  d.head[STDBG_LINES].max = 20;
  // Symbol 3 of 10 with everything in order. Its position matters to the scope cases: an index of
  // 10 is the end and passes, while 11, 3 and 0 are past the end, itself and backwards.
  auto sym = [](auto change) {
    STSym s{};
    s.st = 4;
    s.iSym = 3;
    s.index = -1;
    change(s);
    return s;
  };
  auto file = [](auto change) {
    STFile f{};
    f.iProc = f.iProcMax = f.iSourceFile = f.iLineMax = -1;
    change(f);
    return f;
  };
  auto proc = [](auto change) {
    STProc p{};
    p.begin = gadr_make(0x1000);
    p.end = gadr_make(0x1100);
    p.iSym = 2;
    p.iSymMax = 4;
    p.iLineStab = p.iLineStabFirstByILine = 3;
    p.iLineStabMax = 6;
    p.iLine = 10;
    p.iLineFirstLbrac = 11;
    p.iLineMax = 20;
    p.iFile = p.iFrameInfo = -1;
    change(p);
    return p;
  };
  struct Case {
    const char* what;
    std::function<int(STDbg&)> run;
    const char* message;  // NULL: passes
  };
  // The three helpers build the record at once and keep a copy of it inside the returned function,
  // as the local one is gone by the time the case runs.
  auto S = [&](auto change) {
    STSym s = sym(change);
    return [s](STDbg& d) { return STDbg_CheckSymbolSanity(&d, &s); };
  };
  auto F = [&](auto change) {
    STFile f = file(change);
    return [f](STDbg& d) { return STDbg_CheckFileSanity(&d, &f); };
  };
  auto P = [&](auto change) {
    STProc p = proc(change);
    return [p](STDbg& d) { return STDbg_CheckProcSanity(&d, &p); };
  };
  // Line-stab checks run on a record of the object's table at index 5.
  auto L = [&](auto change) {
    // A stab has no number of its own, so its check needs it in place in the table. From index 5
    // of 20 a step of 15 leads to the end and passes, 16 goes too far, and -7 leads to -2, before
    // the start.
    return [change](STDbg& d) {
      std::vector<STLineStab> lines(20);
      change(lines[5]);
      fill(d, STDBG_LINES, lines);
      int r = STDbg_CheckLineStabSanity(&d, &table<STLineStab>(d, STDBG_LINES)[5]);
      STDbg_TableFree(&d, STDBG_LINES);
      // The limit is put back after the table is freed, because the procedure cases further down
      // measure their stab ranges against 20.
      d.head[STDBG_LINES].max = 20;
      return r;
    };
  };
  // 0x2000 is the begin address used by the case below, and 0x1100 is the end every sound
  // procedure record starts with.
  GAdr b = gadr_make(0x2000), e = gadr_make(0x1100);
  // The string has to stay alive as long as the cases do, as they keep just a pointer to its
  // characters.
  const std::string beginAfterEnd = std::string("[STDbg_CheckProcSanity] Invalid begin (") +
                                    gadr_format_padded(&b) + ") > end (" + gadr_format_padded(&e) + ")";
  const Case cases[] = {
      {"sound symbol", S([](STSym&) {}), nullptr},
      {"use name = strings", S([](STSym& s) { s.useName = 100; }), nullptr},
      {"use name past", S([](STSym& s) { s.useName = 101; }), "[STDbg_CheckSymbolSanity] Invalid useName (0x65)"},
      {"mangled name", S([](STSym& s) { s.mangledName = -4; }), "[STDbg_CheckSymbolSanity] Invalid mangledName (0xfffffffffffffffc)"},
      {"link name", S([](STSym& s) { s.linkName = 200; }), "[STDbg_CheckSymbolSanity] Invalid linkName (0xc8)"},
      {"dlo name", [&](STDbg& d) { d.dnmStringBase = 1000; d.numDnmStrings = 10;
                                   // Names can also point into the string range of a dlo file.
                                   // With base 1000 and 10 strings, 1009 is accepted although it
                                   // lies far beyond the object's own limit of 100. The base is
                                   // cleared again so that later cases see the plain limit.
                                   STSym s = sym([](STSym& s) { s.useName = 1009; });
                                   int r = STDbg_CheckSymbolSanity(&d, &s); d.dnmStringBase = d.numDnmStrings = 0;
                                   return r; }, nullptr},
      {"sc", S([](STSym& s) { s.sc = 43; }), "[STDbg_CheckSymbolSanity] Invalid sc (43)"},
      {"st", S([](STSym& s) { s.st = 72; }), "[STDbg_CheckSymbolSanity] Invalid st (72)"},
      {"stm", S([](STSym& s) { s.stm = 29; }), "[STDbg_CheckSymbolSanity] Invalid stm (29)"},
      {"scope to the end", S([](STSym& s) { s.st = 7; s.index = 10; }), nullptr},
      {"scope past the end", S([](STSym& s) { s.st = 11; s.index = 11; }), "[STDbg_CheckSymbolSanity] Invalid index (11)"},
      {"scope to itself", S([](STSym& s) { s.st = 25; s.index = 3; }), "[STDbg_CheckSymbolSanity] Invalid index (3)"},
      {"scope backwards", S([](STSym& s) { s.st = 14; s.index = 0; }), "[STDbg_CheckSymbolSanity] Invalid index (0)"},
      {"scope none", S([](STSym& s) { s.st = 16; s.index = -1; }), "[STDbg_CheckSymbolSanity] Invalid index (-1)"},
      {"end points back", S([](STSym& s) { s.st = 8; s.index = 0; }), nullptr},

      {"sound file", F([](STFile&) {}), nullptr},
      {"base name", F([](STFile& f) { f.baseName = 101; }), "[STDbg_CheckFileSanity] Invalid baseName (0x65)"},
      {"rel name", F([](STFile& f) { f.relName = 101; }), "[STDbg_CheckFileSanity] Invalid relName (0x65)"},
      {"full name", F([](STFile& f) { f.fullName = 101; }), "[STDbg_CheckFileSanity] Invalid fullName (0x65)"},
      {"iProc past iProcMax", F([](STFile& f) { f.iProc = 3; }), "[STDbg_CheckFileSanity] Invalid iProc (3)"},
      {"iProc = procs", F([](STFile& f) { f.iProc = 5; f.iProcMax = 5; }), "[STDbg_CheckFileSanity] Invalid iProc (5)"},
      {"iProc negative", F([](STFile& f) { f.iProc = -3; f.iProcMax = 2; }), "[STDbg_CheckFileSanity] Invalid iProc (-3)"},
      {"procs range", F([](STFile& f) { f.iProc = 1; f.iProcMax = 5; }), nullptr},
      {"iProcMax", F([](STFile& f) { f.iProcMax = 6; }), "[STDbg_CheckFileSanity] Invalid iProcMax (6)"},
      {"language", F([](STFile& f) { f.language = 17; }), "[STDbg_CheckFileSanity] Invalid language (17)"},
      {"language 255", F([](STFile& f) { f.language = 255; }), nullptr},
      {"source file", F([](STFile& f) { f.iSourceFile = -5; }), "[STDbg_CheckFileSanity] Invalid iSourceFile (-5)"},
      {"line max", F([](STFile& f) { f.iLineMax = -2; }), "[STDbg_CheckFileSanity] Invalid iLineMax (-2)"},
      {"label base", F([](STFile& f) { f.iLineStabBaseForSourceLineLabels = -2; }),
       "[STDbg_CheckFileSanity] Invalid iLineStabBaseForSourceLineLabels (-2)"},

      {"sound line", L([](STLineStab&) {}), nullptr},
      {"line", L([](STLineStab& l) { l.iLine = -1; }), "[STDbg_CheckLineStabSanity] Invalid iLine (-1)"},
      {"dadr", L([](STLineStab& l) { l.dadr = -1; }), "[STDbg_CheckLineStabSanity] Invalid dadr (-1)"},
      {"not text", L([](STLineStab& l) { l.isNotText = 3; }), "[STDbg_CheckLineStabSanity] Invalid isNotText (3)"},
      {"lexical", L([](STLineStab& l) { l.beginsLexicalScope = 3; }), "[STDbg_CheckLineStabSanity] Invalid beginsLexicalScope (3)"},
      {"block", L([](STLineStab& l) { l.beginsBasicBlock = 3; }), "[STDbg_CheckLineStabSanity] Invalid beginsBasicBlock (3)"},
      {"sequence", L([](STLineStab& l) { l.beginsSequence = 3; }), "[STDbg_CheckLineStabSanity] Invalid beginsSequence (3)"},
      {"previous line", L([](STLineStab& l) { l.onlyEntryIsFromPreviousLine = 7; }),
       "[STDbg_CheckLineStabSanity] Invalid onlyEntryIsFromPreviousLine (7)"},
      {"lck", L([](STLineStab& l) { l.lck = 28; }), "[STDbg_CheckLineStabSanity] Invalid lck (28)"},
      {"next to the end", [&](STDbg& d) { d.fHasAddresses = 1; int r = L([](STLineStab& l) { l.nextByILine = 15; })(d);
                                         // Steps are checked only in objects with addresses, so
                                         // the flag is raised for this one case and lowered
                                         // afterwards. The case without addresses further down
                                         // shows that even a step of 30000 then passes.
                                         d.fHasAddresses = 0; return r; }, nullptr},
      {"next past the end", [&](STDbg& d) { d.fHasAddresses = 1; int r = L([](STLineStab& l) { l.nextByILine = 16; })(d);
                                           d.fHasAddresses = 0; return r; }, "[STDbg_CheckLineStabSanity] Invalid nextByILine (16)"},
      {"prev before the start", [&](STDbg& d) { d.fHasAddresses = 1; int r = L([](STLineStab& l) { l.prevByILine = -7; })(d);
                                               d.fHasAddresses = 0; return r; }, "[STDbg_CheckLineStabSanity] Invalid prevByILine (-7)"},
      {"displacements without addresses", L([](STLineStab& l) { l.nextByILine = 30000; }), nullptr},

      {"sound proc", P([](STProc&) {}), nullptr},
      {"proc use name", P([](STProc& p) { p.useName = 101; }), "[STDbg_CheckProcSanity] Invalid useName (0x65)"},
      {"proc mangled name", P([](STProc& p) { p.mangledName = 101; }), "[STDbg_CheckProcSanity] Invalid mangledName (0x65)"},
      {"begin > end", P([](STProc& p) { p.begin = gadr_make(0x2000); }), beginAfterEnd.c_str()},
      {"begin > zero end", P([](STProc& p) { p.end = gadr_make(0); }), nullptr},
      {"no addresses", P([](STProc& p) { p.begin = p.end = gadr_invalid(); }), nullptr},
      {"pre data", P([](STProc& p) { p.preData = -1; }), "[STDbg_CheckProcSanity] Invalid preData (-1)"},
      {"post data", P([](STProc& p) { p.postData = -1; }), "[STDbg_CheckProcSanity] Invalid postData (-1)"},
      {"iSym past iSymMax", P([](STProc& p) { p.iSym = 5; }), "[STDbg_CheckProcSanity] Invalid iSym (5)"},
      {"iSymMax", P([](STProc& p) { p.iSymMax = 11; }), "[STDbg_CheckProcSanity] Invalid iSymMax (11)"},
      {"iLineStab", P([](STProc& p) { p.iLineStab = 20; p.iLineStabMax = 20; }), "[STDbg_CheckProcSanity] Invalid iLineStab (20)"},
      {"first by line", P([](STProc& p) { p.iLineStabFirstByILine = -2; }),
       "[STDbg_CheckProcSanity] Invalid iLineStabFirstByILine (-2)"},
      {"iLineStabMax", P([](STProc& p) { p.iLineStabMax = 21; }), "[STDbg_CheckProcSanity] Invalid iLineStabMax (21)"},
      {"no line stabs", P([](STProc& p) { p.iLineStab = p.iLineStabMax = -1; }), nullptr},
      {"range end without start", P([](STProc& p) { p.iLineStab = -1; }), "[STDbg_CheckProcSanity] Invalid iLineStabMax (6)"},
      {"range backwards", P([](STProc& p) { p.iLineStab = 7; }), "[STDbg_CheckProcSanity] Invalid iLineStab (7)"},
      {"open range", P([](STProc& p) { p.iLineStabMax = -1; }), nullptr},
      {"iLine", P([](STProc& p) { p.iLine = 21; }), "[STDbg_CheckProcSanity] Invalid iLine (21)"},
      {"lbrac before line", P([](STProc& p) { p.iLineFirstLbrac = 9; }), "[STDbg_CheckProcSanity] Invalid iLineFirstLbrac (9)"},
      {"lbrac none", P([](STProc& p) { p.iLineFirstLbrac = -1; }), nullptr},
      {"iLineMax", P([](STProc& p) { p.iLine = p.iLineFirstLbrac = -1; p.iLineMax = -3; }),
       "[STDbg_CheckProcSanity] Invalid iLineMax (-3)"},
      {"iFile", P([](STProc& p) { p.iFile = 3; }), "[STDbg_CheckProcSanity] Invalid iFile (3)"},
      {"iFrameInfo", P([](STProc& p) { p.iFrameInfo = 2; }), "[STDbg_CheckProcSanity] Invalid iFrameInfo (2)"},
  };
  sttest::Messages msgs;
  // The messages are cleared between cases, so a passing case cannot inherit the text of the one
  // before it. A refusal must return 1 and also name the right field with its value.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    msgs.clear();
    EXPECT_EQ(c.run(d), c.message ? 1 : 0) << msgs.text();
    if (c.message) {
      EXPECT_TRUE(msgs.contains(c.message)) << msgs.text();
    } else {
      EXPECT_EQ(msgs.size(), 0u) << msgs.text();
    }
  }
  STDbg_Free(&d);
}

// The writer stores the bad type without complaint; it is the reader that refuses it. With the
// checks switched off the same bytes load, and the bad value is handed on unchanged.
TEST_F(DbgSym, DamagedRecordsAreReportedAsDamagedFiles) {
  STSym bad{};
  bad.st = 200;
  for (int off : {0, 1}) {
    SCOPED_TRACE(off);
    ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, off);
    STDbg d = one_sym(36, bad);
    Bytes b = table_bytes(d, STDbg_SymTableIO, 1);
    STDbg r = reader_for(d, "bad.dbg");
    sttest::Messages msgs;
    EXPECT_EQ(read_bytes(r, STDbg_SymTableIO, b, 1), off ? 0 : 1);
    int code = 0;
    // The error is taken, not just looked at, so the round that expects none does not find the one
    // of the round before. The returned text belongs to the caller and is released below.
    char* kept = STDbg_TakeLastError(&code, 1);
    if (off) {
      EXPECT_EQ(kept, nullptr);
      EXPECT_EQ(table<STSym>(r, STDBG_SYMS)[0].st, 200);
    } else {
      EXPECT_TRUE(msgs.contains("[STDbg_CheckSymbolSanity] Invalid st (200)")) << msgs.text();
      EXPECT_EQ(code, 12);
      EXPECT_STREQ(kept, "Corruption in symbol file is detected:\nbad.dbg");
    }
    gen_hook_free(kept);
    STDbg_Free(&d);
    STDbg_Free(&r);
  }
}

// The file stores a step in 32 bits but the record holds 16. 65536 cut to 16 bits would be 0 and
// pass as a harmless step, so it has to be judged before it is narrowed, and the message must show
// the full number.
TEST_F(DbgSym, LineDisplacementsThatDoNotFitAreRefused) {
  STDbg d{};
  d.version = 17;
  d.fHasAddresses = 1;
  d.fileName = gen_strdup("l.dbg");
  std::vector<STLineStab> lines(2);
  fill(d, STDBG_LINES, lines);
  Bytes b = table_bytes(d, STDbg_LineStabTableIO);
  // The first record's next displacement (u32 after iLine and dadr).
  b[8] = 0x00;
  b[9] = 0x01;
  b[10] = 0x00;
  b[11] = 0x00;
  sttest::Messages msgs;
  STDbg r = reader_for(d);
  EXPECT_EQ(read_bytes(r, STDbg_LineStabTableIO, b), 1);
  EXPECT_TRUE(msgs.contains("[STDbg_CheckLineStabSanity] Invalid nextByILine (65536)")) << msgs.text();
  STDbg_Free(&r);
  STDbg_Free(&d);
}

// Line stabs of the current layouts are decoded straight from the bytes
// taken from the file, one after the other, and item by item where a record
// may run past them: tables many blocks long read back the records written,
// and a damaged record among them is refused with its check's message.
bool same_line(const STLineStab& a, const STLineStab& b) {
  // A plain comparison without test macros, so the long tables below can count their differences
  // and report once instead of tens of thousands of times.
  return a.iLine == b.iLine && a.dadr == b.dadr && a.iLineStabMagic == b.iLineStabMagic &&
         a.nextByILine == b.nextByILine && a.prevByILine == b.prevByILine &&
         a.isNotText == b.isNotText && a.beginsLexicalScope == b.beginsLexicalScope &&
         a.beginsBasicBlock == b.beginsBasicBlock && a.beginsSequence == b.beginsSequence &&
         a.onlyEntryIsFromPreviousLine == b.onlyEntryIsFromPreviousLine && a.lck == b.lck &&
         a.flags == b.flags;
}

TEST_F(DbgSym, LongLineTablesReadBackAcrossReadBlocks) {
  Rng rng(8);
  const int32_t n = 30000;  // several blocks of the reader
  const auto same = same_line;
  // The three versions cover the layout with a stored backward step (19), the one with the lck
  // field (24) and the current one.
  for (int32_t v : {19, 24, 41}) {
    for (uint8_t addresses : {0, 1}) {
      for (uint8_t magic : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "version " << v << " addresses " << int(addresses)
                                        << " magic " << int(magic));
        STDbg d{};
        d.version = v;
        d.fileName = gen_strdup("long.dbg");
        d.fHasAddresses = addresses;
        d.head[STDBG_LINES].option1 = magic;
        std::vector<STLineStab> lines;
        // Displacements stay inside runs of 50, as a procedure's do.
        for (int32_t i = 0; i < n; ++i) lines.push_back(random_line(d, rng, i % 50, 50));
        fill(d, STDBG_LINES, lines);
        sttest::Messages msgs;
        GFileRoundTrip rt(1, GADR_MODE_64BIT);
        ASSERT_EQ(STDbg_LineStabTableIO(rt.out(), &d, 1), 0);
        STDbg r = reader_for(d);
        ASSERT_EQ(STDbg_LineStabTableIO(rt.in(), &r, 0), 0) << msgs.text();
        ASSERT_EQ(r.tables[STDBG_LINES].count, n);
        // Differences are counted, which keeps the output of a broken reader down to one line per
        // layout.
        int32_t differ = 0;
        for (int32_t i = 0; i < n; ++i)
          if (!same(lines[size_t(i)], table<STLineStab>(r, STDBG_LINES)[i])) ++differ;
        EXPECT_EQ(differ, 0);
        STDbg_Free(&r);
        STDbg_Free(&d);
      }
    }
  }
  // A damaged record deep inside the table.
  struct Damage {
    // One field of one record is changed to a value the check refuses. The values still fit the
    // file form, so they reach the reader as they are.
    std::function<void(STLineStab&)> apply;
    const char* message;
  };
  const Damage damages[] = {
      {[](STLineStab& l) { l.lck = 28; }, "[STDbg_CheckLineStabSanity] Invalid lck (28)"},
      {[](STLineStab& l) { l.dadr = -5; }, "[STDbg_CheckLineStabSanity] Invalid dadr (-5)"},
      {[](STLineStab& l) { l.nextByILine = 32000; },
       "[STDbg_CheckLineStabSanity] Invalid nextByILine (32000)"},
      {[](STLineStab& l) { l.prevByILine = -30000; },
       "[STDbg_CheckLineStabSanity] Invalid prevByILine (-30000)"},
      {[](STLineStab& l) { l.iLine = -1; }, "[STDbg_CheckLineStabSanity] Invalid iLine (-1)"},
      {[](STLineStab& l) { l.isNotText = 3; }, "[STDbg_CheckLineStabSanity] Invalid isNotText (3)"},
      {[](STLineStab& l) { l.beginsSequence = 7; },
       "[STDbg_CheckLineStabSanity] Invalid beginsSequence (7)"},
      {[](STLineStab& l) { l.onlyEntryIsFromPreviousLine = 3; },
       "[STDbg_CheckLineStabSanity] Invalid onlyEntryIsFromPreviousLine (3)"},
      {[](STLineStab& l) { l.lck = 31; }, "[STDbg_CheckLineStabSanity] Invalid lck (31)"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.message);
    // The value doubles as the expected result: with checks on the read returns 1, with checks off
    // it returns 0.
    for (int check : {1, 0}) {
      ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, check ? 0 : 1);
      STDbg d{};
      d.version = 41;
      d.fileName = gen_strdup("bad.dbg");
      d.fHasAddresses = 1;
      std::vector<STLineStab> lines;
      // Steps are drawn for runs of 50 and n is a multiple of 50, so no sound record leads out of
      // the table and the damaged one is the only cause of a refusal.
      for (int32_t i = 0; i < n; ++i) lines.push_back(random_line(d, rng, i % 50, 50));
      // Record 15007 lies deep inside the table. From there a step of 32000 leads to 47007, past
      // the 30000 records, and -30000 leads to -14993, before the first.
      damage.apply(lines[size_t(n / 2 + 7)]);
      fill(d, STDBG_LINES, lines);
      sttest::Messages msgs;
      GFileRoundTrip rt(1, GADR_MODE_64BIT);
      ASSERT_EQ(STDbg_LineStabTableIO(rt.out(), &d, 1), 0);
      STDbg r = reader_for(d, "bad.dbg");
      EXPECT_EQ(STDbg_LineStabTableIO(rt.in(), &r, 0), check);
      EXPECT_EQ(msgs.contains(damage.message), check == 1) << msgs.text();
      if (!check) {
        // Without the check the damaged value has to arrive untouched, just like a sound one.
        EXPECT_TRUE(same(table<STLineStab>(r, STDBG_LINES)[n / 2 + 7], lines[n / 2 + 7]));
      }
      STDbg_Free(&r);
      STDbg_Free(&d);
    }
  }
}

// Neighbouring line stabs mostly repeat the items after dadr, which the
// reader takes again without decoding them when their bytes repeat: runs of
// records sharing those items, with items of every LEB128 length (tails of
// up to 10 bytes), read back as written in every layout, and a chain step
// that a repeated tail makes leave the table is still refused.
TEST_F(DbgSym, LineStabsOfEveryItemLengthReadBack) {
  Rng rng(21);
  const int32_t n = 60000;
  // A value whose LEB128 takes len bytes: unsigned, or signed of either sign.
  auto uleb = [&](int len) {
    // Seven bits fit in a byte: for len 2 the result lies between 128 and 16383. Five bytes could
    // hold more than an int32_t, so the top is cut at INT32_MAX.
    const int64_t lo = len == 1 ? 0 : int64_t(1) << (7 * (len - 1));
    return rng.range(lo, std::min<int64_t>((int64_t(1) << (7 * len)) - 1, INT32_MAX));
  };
  auto sleb = [&](int len, bool negative) {
    // One bit of the last byte is the sign, so the ranges are half as large: len 2 gives 64 to
    // 8191, or -65 to -8192 when negative.
    const int64_t lo = len == 1 ? 0 : int64_t(1) << (7 * (len - 1) - 1);
    const int64_t v = rng.range(lo, std::min<int64_t>((int64_t(1) << (7 * len - 1)) - 1, INT32_MAX));
    return negative ? -1 - v : v;
  };
  for (int32_t v : {19, 24, 41}) {
    for (int layout : {0, 1, 2}) {  // neither, magic, addresses
      for (int check : {1, 0}) {
        SCOPED_TRACE(testing::Message()
                     << "version " << v << " layout " << layout << " checks " << check);
        ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, check ? 0 : 1);
        STDbg d{};
        d.version = v;
        d.fileName = gen_strdup("lengths.dbg");
        d.fHasAddresses = layout == 2;
        d.head[STDBG_LINES].option1 = layout == 1;
        std::vector<STLineStab> lines;
        // Kept outside the loop because a run that repeats the tail of the one before also has to
        // know how wide its flags word was.
        int prevWide = 0;
        while (int32_t(lines.size()) < n) {
          const int32_t at = int32_t(lines.size());
          // The run is cut off at the end of the table, so exactly n records are made.
          const int32_t run = std::min<int32_t>(int32_t(rng.range(1, 40)), n - at);
          // Half the runs take the tail of the run before with only the
          // last byte of its flags word changed (the field there flips
          // between two values), where its steps stay inside the table.
          const bool twin = at > 0 && rng.coin() &&
                            std::max(lines.back().nextByILine, lines.back().prevByILine) <=
                                n - (at + run - 1);
          STLineStab t{};
          t.iLineStabMagic = -1;
          if (twin) {
            t = lines.back();
          } else {
            // One is taken off the draw, so the smallest value is -1, the one that stands for no
            // magic index.
            if (layout == 1) t.iLineStabMagic = int32_t(uleb(int(rng.range(1, 5))) - 1);
            if (layout == 2) {
              // Displacements of one to three bytes, of either sign, that
              // keep every record of the run inside the table.
              for (int16_t* step : {&t.nextByILine, &t.prevByILine}) {
                int64_t d = 0;
                // A draw is repeated until it suits the whole run: the first record limits the way
                // back and the last one the way forward. Three-byte values may exceed 16 bits, so
                // that range is tested as well. A step of 0 always fits, so the loop comes to an
                // end.
                do {
                  d = sleb(int(rng.range(1, 3)), rng.coin());
                } while (d < -1 - at || d > n - (at + run - 1) || d < INT16_MIN || d > INT16_MAX);
                *step = int16_t(d);
              }
            }
            // Flags words of one to four bytes.
            prevWide = int(rng.range(0, v >= 24 ? 3 : 2));
            // Zero is avoided so that a twin run can switch between 1 and 2.
            t.isNotText = uint8_t(rng.range(1, 2));
            t.beginsLexicalScope = uint8_t(rng.range(0, 2));
            if (prevWide >= 1) {
              t.beginsBasicBlock = uint8_t(rng.range(0, 2));
              // Again never 0, as this field is what makes the flags word reach into its second
              // byte.
              t.beginsSequence = uint8_t(rng.range(1, 2));
              t.onlyEntryIsFromPreviousLine = uint8_t(rng.range(0, 2));
            }
            // Bit 15 lies in the third group of seven bits, so setting it fixes the length at
            // three bytes. Bits 16 to 18 vary freely below the top of that group.
            if (prevWide >= 2) t.flags = (uint32_t(rng.bits()) & 0x70000u) | (1u << 15);
            if (prevWide >= 3) {
              // Bit 24 lies in the fourth group of seven bits and brings the word to four bytes.
              t.flags |= 1u << 24;
              t.lck = uint8_t(rng.range(0, 15));  // bits 20-23
            }
          }
          // A twin differs from the run before in the last byte of its flags word and nowhere
          // earlier. The length must stay the same, so the change never clears the highest group:
          // 3 - x turns 1 into 2 and 2 into 1, and the flipped bits sit beside one that remains
          // set.
          switch (prevWide) {
            case 0:
              if (twin) t.isNotText = uint8_t(3 - t.isNotText);
              break;
            case 1:
              if (twin) t.beginsSequence = uint8_t(3 - t.beginsSequence);
              break;
            case 2:
              if (twin) t.flags ^= 1u << 16;  // bit 15 stays set
              break;
            default:
              if (twin) t.flags ^= 1u << 25;  // bit 24 stays set
              break;
          }
          // The records of a run share their tail but get their own line and address, whose
          // lengths vary, so the shared bytes start at a different place in each record. Negative
          // addresses are left to the rounds without checks, which would otherwise refuse them.
          for (int32_t k = 0; k < run; ++k) {
            STLineStab l = t;
            l.iLine = int32_t(uleb(int(rng.range(1, 5))));
            l.dadr = int32_t(sleb(int(rng.range(1, 5)), !check && rng.coin()));
            lines.push_back(l);
          }
        }
        fill(d, STDBG_LINES, lines);
        sttest::Messages msgs;
        GFileRoundTrip rt(1, GADR_MODE_64BIT);
        ASSERT_EQ(STDbg_LineStabTableIO(rt.out(), &d, 1), 0);
        // The bytes after the table let its last records, too, be decoded straight from the bytes
        // at hand.
        for (int k = 0; k < 64; ++k) gf_write_u8(rt.out(), 0);
        STDbg r = reader_for(d);
        ASSERT_EQ(STDbg_LineStabTableIO(rt.in(), &r, 0), 0) << msgs.text();
        ASSERT_EQ(r.tables[STDBG_LINES].count, n);
        int32_t differ = 0, first = -1;
        for (int32_t i = 0; i < n; ++i) {
          if (!same_line(lines[size_t(i)], table<STLineStab>(r, STDBG_LINES)[i])) {
            // The first difference is kept for the message, as it usually tells more than the
            // number of them.
            if (first < 0) first = i;
            ++differ;
          }
        }
        EXPECT_EQ(differ, 0) << "first at " << first;
        STDbg_Free(&r);
        STDbg_Free(&d);
      }
    }
  }
  // Chain steps that leave the table, on records [from, to) (the others
  // step 1 and -1): the same items on every record but the last, where a
  // step of 3 leaves the table from the second record before the end alone
  // (the one before lands on the end); a backward step past the start deep
  // inside the table; the same with items of 10 bytes (a four-byte flags
  // word); a step of 3 that stops before it leaves the table passes.
  struct Chain {
    int16_t next, prev;
    int32_t from, to;
    const char* message;  // NULL: passes
  };
  // The third chain starts at record 100, where -102 leads to -2; -101 would still have passed by
  // reaching -1. In the fourth the first record of the range already leads to 100 - 9100 = -9000.
  const Chain chains[] = {
      {3, -1, 0, n - 1, "[STDbg_CheckLineStabSanity] Invalid nextByILine (3)"},
      {3, -1, 0, n - 2, nullptr},
      {1, -102, 100, 101, "[STDbg_CheckLineStabSanity] Invalid prevByILine (-102)"},
      {9000, -9100, 100, 200, "[STDbg_CheckLineStabSanity] Invalid prevByILine (-9100)"},
  };
  ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 0);
  for (const Chain& c : chains) {
    SCOPED_TRACE(testing::Message() << c.next << " " << c.prev << " " << c.from << " " << c.to);
    STDbg d{};
    d.version = 41;
    d.fileName = gen_strdup("chain.dbg");
    d.fHasAddresses = 1;
    std::vector<STLineStab> lines(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      STLineStab& l = lines[size_t(i)];
      const bool in = i >= c.from && i < c.to;
      l.iLine = i;
      l.dadr = 4 * i;
      l.iLineStabMagic = -1;
      l.nextByILine = in ? c.next : 1;
      l.prevByILine = in ? c.prev : -1;
      // Steps beyond 8191 take three bytes each. With the four-byte flags word that bit 24
      // produces, the tail is 3 + 3 + 4 = 10 bytes long.
      if (in && c.next > 8191) l.flags = 1u << 24;
    }
    fill(d, STDBG_LINES, lines);
    sttest::Messages msgs;
    GFileRoundTrip rt(1, GADR_MODE_64BIT);
    ASSERT_EQ(STDbg_LineStabTableIO(rt.out(), &d, 1), 0);
    // Bytes after the table, so that its last records are decoded as the
    // others.
    for (int k = 0; k < 64; ++k) gf_write_u8(rt.out(), 0);
    STDbg r = reader_for(d, "chain.dbg");
    EXPECT_EQ(STDbg_LineStabTableIO(rt.in(), &r, 0), c.message != nullptr) << msgs.text();
    if (c.message != nullptr) {
      EXPECT_TRUE(msgs.contains(c.message)) << msgs.text();
    }
    STDbg_Free(&r);
    STDbg_Free(&d);
  }
}

// Symbols of the common layout are decoded straight from the bytes taken
// from the file, the others item by item: a long table of every layout,
// with names and indexes of every LEB128 length, reads back as written, and
// a record damaged in any field the check looks at, deep inside it, is
// refused with its check's message.
TEST_F(DbgSym, LongSymbolTablesReadBackAcrossReadBlocks) {
  Rng rng(21);
  const int32_t n = 20000;  // several blocks of the reader
  auto big = [&]() {
    // The limits are the largest values of one to four bytes, and one that needs five but stays
    // below the string limit of 0x40000000 set further down.
    static const int64_t kTops[] = {0x7F, 0x3FFF, 0x1FFFFF, 0xFFFFFFF, 0x3FFFFFFF};
    return rng.range(1, kTops[rng.range(0, 4)]);
  };
  // Comes to 10005, the number in the expected index message: that case makes the symbol skip to
  // itself.
  const int32_t bad = n / 2 + 5;
  // A plain data symbol with one field just past what the check takes.
  const struct {
    const char* field;
    void (*damage)(STSym&, int32_t at);
  } kDamages[] = {
      {nullptr, nullptr},
      {"sc (43)", [](STSym& s, int32_t) { s.sc = 43; }},
      {"st (72)", [](STSym& s, int32_t) { s.st = 72; }},
      {"stm (29)", [](STSym& s, int32_t) { s.stm = 29; }},
      {"useName (0x40000001)", [](STSym& s, int32_t) { s.useName = 0x40000001; }},
      {"mangledName (0x40000001)", [](STSym& s, int32_t) { s.mangledName = 0x40000001; }},
      {"linkName (0x40000001)", [](STSym& s, int32_t) { s.linkName = 0x40000001; }},
      {"index (10005)",
       [](STSym& s, int32_t at) {
         s.st = 7;  // a scope's skip index leads past its own symbol
         s.index = at;
       }},
  };
  for (int32_t v : {36, 41}) {
    for (const auto& damage : kDamages) {
      const bool damaged = damage.damage != nullptr;
      SCOPED_TRACE(testing::Message() << "version " << v << " damaged "
                                      << (damaged ? damage.field : "none"));
      STDbg d{};
      d.version = v;
      d.fileName = gen_strdup("syms.dbg");
      // No string table is needed for this; the check looks at the limit alone. Names up to and
      // including 0x40000000 pass, so 0x40000001 is the first one refused.
      d.head[STDBG_STRINGS].max = 0x40000000;
      std::vector<STSym> syms;
      for (int32_t i = 0; i < n; ++i) {
        STSym s = random_sym(v, rng, i);
        // Names that are 0 stay 0, because that may be a field the symbol's layout does not store,
        // and the writer would refuse any other value there.
        for (int64_t* name : {&s.useName, &s.mangledName, &s.linkName})
          if (*name != 0) *name = big();
        const bool scope = s.st == 7 || s.st == 11 || s.st == 14 || s.st == 16 || s.st == 25;
        // The skip index is drawn again to fall within this table of n records.
        if (scope) s.index = int32_t(rng.range(i + 1, n));
        else if (s.index > 0) s.index = int32_t(big());
        // An index2 of -1 or 0 is kept for the same reason as the names: it may be the fixed value
        // of a field that is left out.
        if (s.index2 > 0) s.index2 = int32_t(big());
        syms.push_back(s);
      }
      if (damaged) {
        STSym& s = syms[size_t(bad)];
        // The random symbol is replaced by a known one with its names right at the limit. Whatever
        // damage() changes is then the only thing the check can object to.
        s = STSym{};
        s.st = 4;
        s.sc = 2;
        s.useName = s.mangledName = s.linkName = 0x40000000;
        s.value = 0x1234;
        s.index2 = -1;
        damage.damage(s, bad);
      }
      fill(d, STDBG_SYMS, syms);
      sttest::Messages msgs;
      GFileRoundTrip rt(1, GADR_MODE_64BIT, 1);
      ASSERT_EQ(STDbg_SymTableIO(rt.out(), &d, 1), 0);
      STDbg r = reader_for(d, "syms.dbg");
      if (damaged) {
        EXPECT_EQ(STDbg_SymTableIO(rt.in(), &r, 0), 1);
        EXPECT_TRUE(msgs.contains(std::string("[STDbg_CheckSymbolSanity] Invalid ") + damage.field))
            << msgs.text();
      } else {
        ASSERT_EQ(STDbg_SymTableIO(rt.in(), &r, 0), 0) << msgs.text();
        ASSERT_EQ(r.tables[STDBG_SYMS].count, n);
        int32_t differ = 0;
        for (int32_t i = 0; i < n; ++i) {
          const STSym& a = syms[size_t(i)];
          const STSym& b = table<STSym>(r, STDBG_SYMS)[i];
          // Besides the stored fields this covers what the reader sets itself: the owner, the
          // position and a spare field that must be 0.
          if (a.useName != b.useName || a.mangledName != b.mangledName ||
              a.linkName != b.linkName || a.value != b.value || a.offset != b.offset ||
              a.index != b.index || a.index2 != b.index2 || a.sc != b.sc || a.st != b.st ||
              a.stm != b.stm || a.accessFlags != b.accessFlags || b.dbg != &r ||
              b.iSym != uint32_t(i) || b.spare != 0)
            ++differ;
        }
        EXPECT_EQ(differ, 0);
      }
      STDbg_Free(&r);
      STDbg_Free(&d);
    }
  }
}

// Procedures of the current compressed layout are decoded straight from
// the bytes taken from the file: long tables with and without addresses,
// of every item length, read back as written, and a record damaged in any
// field the check looks at, just past what it takes, deep inside one, is
// refused with its check's message.
TEST_F(DbgSym, LongProcedureTablesReadBackAcrossReadBlocks) {
  Rng rng(29);
  const int32_t n = 12000;  // several blocks of the reader
  // A sound record with one field damaged.
  const struct {
    const char* message;
    void (*damage)(STProc&);
  } kDamages[] = {
      {nullptr, nullptr},
      {"iSym (60)", [](STProc& p) { p.iSym = p.iSymMax = kSyms; }},
      {"useName (0x29)", [](STProc& p) { p.useName = kStrings + 1; }},
      {"mangledName (0x29)", [](STProc& p) { p.mangledName = kStrings + 1; }},
      {"preData (-1)", [](STProc& p) { p.preData = -1; }},
      {"postData (-1)", [](STProc& p) { p.postData = -1; }},
      {"iSym (3)", [](STProc& p) { p.iSym = 3; }},
      {"iSymMax (61)", [](STProc& p) { p.iSymMax = kSyms + 1; }},
      {"iLineStab (50)", [](STProc& p) { p.iLineStab = p.iLineStabMax = kLines; }},
      {"iLineStabFirstByILine (50)", [](STProc& p) { p.iLineStabFirstByILine = kLines; }},
      {"iLineStabMax (51)", [](STProc& p) { p.iLineStabMax = kLines + 1; }},
      {"iLineStab (3)", [](STProc& p) { p.iLineStab = 3; }},
      {"iLineStabMax (2)", [](STProc& p) { p.iLineStab = -1; }},
      {"iLine (6)", [](STProc& p) { p.iLine = 6; }},
      {"iLineFirstLbrac (2)", [](STProc& p) { p.iLineFirstLbrac = 2; }},
      {"iLineFirstLbrac (6)", [](STProc& p) { p.iLineFirstLbrac = 6; }},
      {"iLineMax (-2)", [](STProc& p) { p.iLine = p.iLineFirstLbrac = -1, p.iLineMax = -2; }},
      {"iFile (4)", [](STProc& p) { p.iFile = kFiles; }},
      {"iFrameInfo (0)", [](STProc& p) { p.iFrameInfo = 0; }},
      {"begin (", [](STProc& p) { p.begin = gadr_make(gadr_to_u64(&p.end) + 1); }},
  };
  for (int32_t v : {26, 41}) {
    for (uint8_t addresses : {0, 1}) {
      for (const auto& damage : kDamages) {
        // The entry without a damage function is the sound table, which must come back whole; with
        // any other entry the read must fail.
        const bool damaged = damage.damage != nullptr;
        // Every field at the last version; the first two cases at the first.
        if ((v == 26 && &damage - kDamages > 1) || (!addresses && damage.message &&
                                                    strcmp(damage.message, "begin (") == 0))
          continue;
        SCOPED_TRACE(testing::Message() << "version " << v << " addresses " << int(addresses)
                                        << " damaged " << (damaged ? damage.message : "none"));
        STDbg d{};
        d.version = v;
        d.fileName = gen_strdup("procs.dbg");
        d.fHasAddresses = addresses;
        // The limits are set without any tables behind them, as the procedure check needs only the
        // counts. No frame limit is given, so even frame 0 is refused.
        d.head[STDBG_STRINGS].max = kStrings;
        d.head[STDBG_SYMS].max = kSyms;
        d.head[STDBG_LINES].max = kLines;
        d.head[STDBG_FILES].max = kFiles;
        std::vector<STProc> procs;
        for (int32_t i = 0; i < n; ++i) {
          STProc p = random_proc(d, rng);
          // Choosing the power of two first spreads the values over all lengths; a direct draw up
          // to 2 to the 30th would nearly always give the longest ones. The shift of the flags in
          // the next line does the same for them.
          p.preData = int32_t(rng.range(0, int64_t(1) << rng.range(0, 30)));
          p.procFlags = uint32_t(rng.bits() >> rng.range(0, 63)) & ST_PROC_FLAGS_MASK;
          procs.push_back(p);
        }
        if (damaged) {
          // Record 6009 gets fixed values, so the message can be predicted whatever the generator
          // drew.
          STProc& p = procs[size_t(n / 2 + 9)];
          p.useName = p.mangledName = 5;
          p.preData = p.postData = 0;
          p.iSym = 1;
          p.iSymMax = 2;
          p.iLineStab = p.iLineStabFirstByILine = 1;
          p.iLineStabMax = 2;
          p.iLine = 3;
          p.iLineFirstLbrac = 4;
          p.iLineMax = 5;
          p.iFile = 0;
          p.iFrameInfo = -1;
          damage.damage(p);
        }
        fill(d, STDBG_PROCS, procs);
        sttest::Messages msgs;
        GFileRoundTrip rt(1, GADR_MODE_64BIT);
        ASSERT_EQ(STDbg_ProcTableIO(rt.out(), &d, 1), 0);
        STDbg r = reader_for(d, "procs.dbg");
        if (damaged) {
          EXPECT_EQ(STDbg_ProcTableIO(rt.in(), &r, 0), 1);
          EXPECT_TRUE(msgs.contains(std::string("[STDbg_CheckProcSanity] Invalid ") +
                                    damage.message))
              << msgs.text();
        } else {
          ASSERT_EQ(STDbg_ProcTableIO(rt.in(), &r, 0), 0) << msgs.text();
          int32_t differ = 0;
          for (int32_t i = 0; i < n; ++i) {
            STProc a = procs[size_t(i)];
            const STProc& b = table<STProc>(r, STDBG_PROCS)[i];
            // The copy is given the owner and work fields that the reader is expected to set, so
            // that these can be compared as well.
            a.dbg = &r;
            a.workIndex = -1;
            a.workWord = 0;
            // The comparison takes offsetof(STProc, procCode) bytes from useName on, so it covers
            // the members up to procCode as long as useName opens the record. The members after
            // that are compared one by one.
            if (memcmp(&a.useName, &b.useName, offsetof(STProc, procCode)) != 0 ||
                a.procCode != b.procCode || a.procFlags != b.procFlags ||
                a.legacyProcFlag != b.legacyProcFlag || a.dbg != b.dbg ||
                a.workIndex != b.workIndex || a.workWord != b.workWord)
              ++differ;
          }
          EXPECT_EQ(differ, 0);
        }
        STDbg_Free(&r);
        STDbg_Free(&d);
      }
    }
  }
}

// Parameters of the same mangled name, as left by an expanded parameter pack, are told apart by a
// running number. The number starts at 0 for each name, and other symbols keep 0.
TEST_F(DbgSym, ParamOrdinalsNumberSameNamedParameters) {
  STDbg d{};
  d.language = 3;
  auto sym = [](uint8_t st, int64_t name) {
    STSym s{};
    s.st = st;
    s.mangledName = name;
    return s;
  };
  // f(T... a) expanded to three a, then b; a local; two nameless params.
  fill(d, STDBG_SYMS,
       std::vector<STSym>{sym(6, 0), sym(3, 7), sym(3, 7), sym(3, 7), sym(3, 9), sym(4, 7),
                          sym(3, 0), sym(3, 0), sym(9, 5), sym(9, 5)});
  // The three named 7 get 0, 1 and 2, and 9 starts again at 0. The local also named 7 is not
  // counted. The nameless two share the name 0 and are numbered like any other pair, and so are
  // the two members.
  STDbg_ComputeParamOrdinals(&d);
  std::vector<int> got;
  for (int i = 0; i < 10; ++i) got.push_back(table<STSym>(d, STDBG_SYMS)[i].paramOrdinal);
  EXPECT_EQ(got, (std::vector<int>{0, 0, 1, 2, 0, 0, 0, 1, 0, 1}));
  // Captured members count only while HandleParamPackCaptures is set.
  ST_SetDebugFlagFNumber(STFLAG_HandleParamPackCaptures, 0);
  STDbg_ComputeParamOrdinals(&d);
  // The member had 1 from the first run, so the 0 shows that a new run clears old numbers and does
  // not merely skip the symbol.
  EXPECT_EQ(table<STSym>(d, STDBG_SYMS)[9].paramOrdinal, 0);
  // Only C++ objects are numbered.
  d.language = 0;
  // A mark that numbering would have replaced: if it is still 9, the object was left alone
  // entirely and not reset either.
  table<STSym>(d, STDBG_SYMS)[2].paramOrdinal = 9;
  STDbg_ComputeParamOrdinals(&d);
  EXPECT_EQ(table<STSym>(d, STDBG_SYMS)[2].paramOrdinal, 9);
  STDbg_Free(&d);
}

TEST_F(DbgSym, IAuxIndirectsAreFoundWhenTheSymbolsWereReadBefore) {
  // A reload that adds the aux tables to an object whose symbols are
  // loaded: IAux Indirects, written right after the Syms data, is read
  // from where the directory recorded it.
  Rng rng(17);
  STDbg w = source(36, 1, 0, rng);
  // source() adds the links by a coin toss, but this test cannot do without them.
  if (!(w.head[STDBG_IAUXINDIRECTS].option1 & 1u)) random_auxs(w, rng, true);
  ASSERT_GT(w.tables[STDBG_IAUXINDIRECTS].count, 0);
  GFileRoundTrip rt(1, GADR_MODE_64BIT, 1);
  ASSERT_EQ(STDbg_SymTableIO(rt.out(), &w, 1), 0);
  ASSERT_EQ(STDbg_AuxTableIO(rt.out(), &w, 1), 0);
  // The writer has noted where the links went, behind the symbols. Without that entry a reader
  // that skips the symbols would have no way to find them.
  EXPECT_GT(w.head[STDBG_IAUXINDIRECTS].offset, w.head[STDBG_SYMS].offset);
  STDbg r = reader_for(w);
  r.head[STDBG_SYMS].state = ST_TABLE_LOADED;  // kept from the first read
  // The array stands in for symbols loaded earlier. As the state says the table is there, the
  // symbol reader passes over its data, and the aux reader must not rely on the stream having been
  // left right behind it.
  r.tables[STDBG_SYMS].count = kSyms;
  r.tables[STDBG_SYMS].array = gen_hook_calloc(kSyms + 1, sizeof(STSym));
  ASSERT_EQ(STDbg_SymTableIO(rt.in(), &r, 0), 0);
  ASSERT_EQ(STDbg_AuxTableIO(rt.in(), &r, 0), 0);
  ASSERT_EQ(r.tables[STDBG_IAUXINDIRECTS].count, w.tables[STDBG_IAUXINDIRECTS].count);
  EXPECT_EQ(0, memcmp(r.tables[STDBG_IAUXINDIRECTS].array, w.tables[STDBG_IAUXINDIRECTS].array,
                      size_t(w.tables[STDBG_IAUXINDIRECTS].count) * 4));
  EXPECT_EQ(0, memcmp(r.tables[STDBG_AUXS].array, w.tables[STDBG_AUXS].array, kAuxs * 4));
  // Without the option bit the table is dropped.
  STDbg q = reader_for(w);
  q.head[STDBG_IAUXINDIRECTS].option1 = 0;
  // The object starts with a links table of its own, left over from before. Reading a file whose
  // option bit is clear must release it and leave an empty slot, or stale links would be applied
  // to the new aux entries.
  q.tables[STDBG_IAUXINDIRECTS].count = 1;
  q.tables[STDBG_IAUXINDIRECTS].array = gen_hook_calloc(2, 4);
  ASSERT_EQ(STDbg_AuxTableIO(rt.in(), &q, 0), 0);
  EXPECT_EQ(q.tables[STDBG_IAUXINDIRECTS].count, 0);
  EXPECT_EQ(q.tables[STDBG_IAUXINDIRECTS].array, nullptr);
  STDbg_Free(&w);
  STDbg_Free(&r);
  STDbg_Free(&q);
}

// A directory may claim any number of records, and a reader that allocated first would ask for an
// enormous block. A billion records against a body of 64 bytes must therefore be turned down by
// comparing the claim with the size of the file.
TEST_F(DbgSym, ClaimsPastTheFileAreRefusedBeforeAllocating) {
  sttest::Messages msgs;
  for (TableIO io : kTables) {
    STDbg r{};
    r.version = 36;
    r.fileName = gen_strdup("big.dbg");
    // The same claim is made for the tables of all five readers, so each one meets it whichever
    // table it starts with.
    for (int t : {STDBG_SYMS, STDBG_AUXTYPES, STDBG_AUXS, STDBG_FILES, STDBG_LINES, STDBG_PROCS}) {
      r.head[t].max = 1000000000;
      r.head[t].offset = 20;
    }
    msgs.clear();
    EXPECT_EQ(read_bytes(r, io, Bytes(64, 0)), 1);
    EXPECT_TRUE(msgs.contains("more than the file holds")) << msgs.text();
    STDbg_Free(&r);
  }
}

}  // namespace
