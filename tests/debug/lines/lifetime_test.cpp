// Variable locations and lifetime ranges.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "dbgobj/dbgrec_fixture.h"
#include "lines/st_lifetime.h"
#include "lines/st_linemap.h"
#include "base/st_message.h"
#include "base/st_test_util.h"
#include "var/st_var.h"

namespace {

using sttest::DbgRecords;

class Lifetime : public sttest::FreshFlagsAndMessages {};

constexpr uint8_t kDn = 7, kDnHigh32 = 14;

// A procedure p at 0x1000..0x1400 with line stabs 10 @0, 11 @0x10, 12 @0x20
// (its only entry from the previous line), 13 @0x30, and symbols: a Local v,
// a Param q and a Local w without lifetime entries.
struct LifeObject {
  DbgRecords r;
  explicit LifeObject(int32_t version = 41) {
    r.dbg.version = version;
    r.dbg.fHasAddresses = 1;
    r.sym(6, 0, "p");
    r.sym(4, 0, "v");
    r.sym(3, 0, "q");
    r.sym(4, 0, "w");
    r.sym(8, 0, "");
    r.syms[0].index = r.aux(ST_AT_ISYM, 5);
    int32_t dadr = 0;
    for (int32_t line : {10, 11, 12, 13}) {
      STLineStab l{};
      l.iLine = line;
      l.dadr = dadr;
      l.flags = ST_LINESTAB_FLAG_IN_ORDER;
      l.nextByILine = 1;
      l.prevByILine = dadr == 0 ? 0 : -1;
      l.iLineStabMagic = -1;
      l.onlyEntryIsFromPreviousLine = line == 12 ? 1 : 0;
      r.lines.push_back(l);
      dadr += 0x10;
    }
    STProc& p = r.proc(0, "p");
    p.begin = gadr_make(0x1000);
    p.end = gadr_make(0x1400);
    p.iLineStab = 0;
    p.iLineStabMax = 4;
    p.iLine = 9;
    p.iLineFirstLbrac = 10;
    p.iLineMax = 14;
    r.bind();
  }
  STSym* sym(int i) { return &r.syms[size_t(i)]; }
  const STProc* proc() { return &r.procs[0]; }
  // The symbol's lifetime entries: a Life-Time word, then Dn entries (or
  // Dn-High32 entries given as {kDnHigh32, word}).
  void entries(int iSym, uint32_t w, std::initializer_list<std::pair<uint8_t, uint32_t>> rest) {
    r.syms[size_t(iSym)].index2 = r.aux(ST_AT_LIFE_TIME, w);
    for (const auto& e : rest) r.aux(e.first, e.second);
    r.bind();
  }
};

std::pair<uint8_t, uint32_t> dn(uint32_t w) { return {kDn, w}; }

struct Answer {
  int rc, notLive, rangeStart, optimizedAway, rangeOptimizedAway;
  bool operator==(const Answer&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Answer& a) {
  return os << "{rc " << a.rc << " notLive " << a.notLive << " start " << a.rangeStart << " oa "
            << a.optimizedAway << " roa " << a.rangeOptimizedAway << "}";
}

Answer at(const STSym* sym, const STProc* proc, uint64_t adr, int fStrict = 0) {
  GAdr a = gadr_make(adr);
  Answer x{};
  x.rc = ST_LifetimeFromSymOrVar(&x.notLive, &x.rangeStart, &x.optimizedAway,
                                 &x.rangeOptimizedAway, proc, &a, nullptr, sym, fStrict);
  return x;
}

TEST_F(Lifetime, AddressFormRanges) {
  LifeObject o;
  // Offsets from begin: [0x100, 0x180) and [0x200, 0x240).
  o.entries(1, ST_LIFETIME_OFFSETS, {dn(2), dn(0x100), dn(0x180), dn(0x200), dn(0x240)});
  struct Case {
    uint64_t offset;
    Answer want;
    int strictLive;
  };
  const Case cases[] = {
      {0x0FF, {0, 1, 0, 0, 0}, 0},
      {0x100, {0, 1, 0, 0, 0}, 0},  // a range start that is not the last range's
      {0x150, {0, 0, 0, 0, 0}, 1},
      {0x17F, {0, 0, 0, 0, 0}, 0},  // live, but not with fStrict
      {0x180, {0, 1, 0, 0, 0}, 0},
      {0x1FF, {0, 1, 0, 0, 0}, 0},
      {0x200, {0, 0, 1, 0, 0}, 1},  // the last range's start
      {0x23F, {0, 0, 0, 0, 0}, 0},
      {0x240, {0, 1, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(at(o.sym(1), o.proc(), 0x1000 + c.offset), c.want) << std::hex << c.offset;
    int live = -1;
    GAdr a = gadr_make(0x1000 + c.offset);
    EXPECT_EQ(ST_IsLiveSymAtAdr(&live, o.sym(1), o.proc(), &a), 0);
    EXPECT_EQ(live, c.strictLive) << std::hex << c.offset;
  }
  // A range ending where the found one starts keeps the start live.
  o.entries(1, ST_LIFETIME_OFFSETS, {dn(2), dn(0x100), dn(0x180), dn(0x80), dn(0x100)});
  EXPECT_EQ(at(o.sym(1), o.proc(), 0x1100), (Answer{0, 0, 0, 0, 0}));
  // Absolute addresses; a Param at the procedure's begin is live with no
  // range start.
  o.entries(2, ST_LIFETIME_ADDRESSES, {dn(2), dn(0x1000), dn(0x1010), dn(0x1100), dn(0x1200)});
  EXPECT_EQ(at(o.sym(2), o.proc(), 0x1000), (Answer{0, 0, 0, 0, 0}));
  EXPECT_EQ(at(o.sym(2), o.proc(), 0x1100), (Answer{0, 0, 1, 0, 0}));
  EXPECT_EQ(at(o.sym(2), o.proc(), 0x1010), (Answer{0, 1, 0, 0, 0}));
  EXPECT_EQ(said(), "");
}

TEST_F(Lifetime, LineFormRanges) {
  LifeObject o;
  // Line 12's only entry is from line 11: [5, 10) and [11, 12) hold it
  // through the previous-line rule at the start of line 12 only.
  o.entries(1, ST_LIFETIME_LINES, {dn(2), dn(5), dn(10), dn(11), dn(12)});
  EXPECT_EQ(at(o.sym(1), o.proc(), 0x1020), (Answer{0, 0, 0, 0, 0}));
  EXPECT_EQ(at(o.sym(1), o.proc(), 0x1024), (Answer{0, 1, 0, 0, 0}));
  EXPECT_EQ(at(o.sym(1), o.proc(), 0x1020, 1), (Answer{0, 1, 0, 0, 0}));
  o.r.lines[2].onlyEntryIsFromPreviousLine = 0;
  EXPECT_EQ(at(o.sym(1), o.proc(), 0x1020), (Answer{0, 1, 0, 0, 0}));
  o.r.lines[2].onlyEntryIsFromPreviousLine = 1;
  // A marked range [10, 13) ends on entry to its last line, 12: live at
  // that line's first address, not after it.
  o.entries(1, ST_LIFETIME_LINES, {dn(1), dn(10), dn(13 | ST_LIFETIME_MARKED)});
  EXPECT_EQ(at(o.sym(1), o.proc(), 0x1020), (Answer{0, 0, 0, 0, 0}));
  EXPECT_EQ(at(o.sym(1), o.proc(), 0x1024), (Answer{0, 1, 0, 0, 0}));
  EXPECT_EQ(at(o.sym(1), o.proc(), 0x1014), (Answer{0, 0, 0, 0, 0}));
  // Line bounds keep their low 28 bits; the all-ones word is no bound.
  o.entries(1, ST_LIFETIME_LINES, {dn(1), dn(0x70000000 | 11), dn(0xFFFFFFFFu)});
  EXPECT_EQ(at(o.sym(1), o.proc(), 0x1034), (Answer{0, 0, 0, 0, 0}));
  EXPECT_EQ(at(o.sym(1), o.proc(), 0x1004), (Answer{0, 1, 0, 0, 0}));
  // A Param whose range starts at iLineFirstLbrac is live there.
  o.entries(2, ST_LIFETIME_LINES, {dn(2), dn(10), dn(11), dn(12), dn(14)});
  EXPECT_EQ(at(o.sym(2), o.proc(), 0x1000), (Answer{0, 0, 0, 0, 0}));
  EXPECT_EQ(at(o.sym(1), o.proc(), 0x1000), (Answer{0, 1, 0, 0, 0}));
  EXPECT_EQ(said(), "");
}

TEST_F(Lifetime, LocationsInRanges) {
  LifeObject o;
  o.r.dbg.fileName = const_cast<char*>("obj.dbo");
  const uint32_t w = ST_LIFETIME_OFFSETS | ST_LIFETIME_WITH_LOCATION;
  o.entries(1, w,
            {dn(5), dn(0x000), dn(0x100), dn(4), dn(7),                         // register 7
             dn(0x100), dn(0x200), dn(19), dn(29), dn(uint32_t(-16)),           // reg 29 - 16
             dn(0x200), dn(0x280), dn(11), dn(9), dn(42),                       // enumerator 42
             dn(0x280), dn(0x300), dn(0), dn(0x300), dn(0x380), dn(20)});        // none; away
  struct Case {
    uint64_t offset;
    int rc, sc, stm;
    uint64_t adr;
    int64_t offsetWord;
  };
  const Case cases[] = {
      {0x050, 0, 4, 0, 7, 0},  {0x150, 0, 19, 0, 29, -16}, {0x250, 0, 11, 9, 42, 0},
      {0x2A0, 0, 0, 0, 0, 0},  {0x350, 0, 20, 0, 0, 0},     {0x3A0, 1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    GAdr a = gadr_make(0x1000 + c.offset);
    int sc = -1, stm = -1;
    STLocation loc{gadr_make(99), 99};
    EXPECT_EQ(ST_LocationFromSymAndAdr(o.sym(1), &a, o.proc(), &sc, &stm, &loc), c.rc) << std::hex << c.offset;
    EXPECT_EQ(sc, c.sc) << std::hex << c.offset;
    EXPECT_EQ(stm, c.stm) << std::hex << c.offset;
    EXPECT_EQ(gadr_to_u64(&loc.adr), c.adr) << std::hex << c.offset;
    EXPECT_EQ(loc.offset, c.offsetWord) << std::hex << c.offset;
  }
  // The range of storage class 20 is range-optimized-away.
  EXPECT_EQ(at(o.sym(1), o.proc(), 0x1350), (Answer{0, 0, 0, 0, 1}));
  EXPECT_EQ(said(), "");

  // An undecoded storage class stops the decoding: location 1, lifetime 1
  // with the flags clear.
  o.entries(1, w, {dn(1), dn(0x000), dn(0x100), dn(7)});
  const int iAuxHigh = o.sym(1)->index2 + 3;
  GAdr a = gadr_make(0x1050);
  EXPECT_EQ(ST_LocationFromSymAndAdr(o.sym(1), &a, o.proc(), nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(said(), "Unsupported sc 7 at iAux " + std::to_string(iAuxHigh) + " in file obj.dbo\n");
  messages.clear();
  EXPECT_EQ(at(o.sym(1), o.proc(), 0x1050), (Answer{1, 0, 0, 0, 0}));
  messages.clear();
  o.r.dbg.fileName = nullptr;
  EXPECT_EQ(at(o.sym(1), o.proc(), 0x1050), (Answer{1, 0, 0, 0, 0}));
  EXPECT_EQ(said(), "Unsupported sc 7 in aux table\n");
  messages.clear();
  // An Info location of another kind is reported and decoding goes on.
  o.r.dbg.fileName = const_cast<char*>("obj.dbo");
  o.entries(1, w, {dn(2), dn(0x000), dn(0x100), dn(11), dn(5), dn(1), dn(0x100), dn(0x200), dn(4), dn(3)});
  const int iAuxSc = o.sym(1)->index2 + 4;
  a = gadr_make(0x1150);
  int sc = 0;
  EXPECT_EQ(ST_LocationFromSymAndAdr(o.sym(1), &a, o.proc(), &sc, nullptr, nullptr), 0);
  EXPECT_EQ(sc, 4);
  EXPECT_EQ(said(), "Unsupported stm 5 at iAux " + std::to_string(iAuxSc) + " in file obj.dbo\n");
  o.r.dbg.fileName = nullptr;
}

TEST_F(Lifetime, WithoutEntriesAndMalformedEntries) {
  LifeObject o;
  // No Life-Time entry: live, no flags, no location.
  EXPECT_EQ(at(o.sym(3), o.proc(), 0x1010), (Answer{0, 0, 0, 0, 0}));
  GAdr a = gadr_make(0x1010);
  EXPECT_EQ(ST_LocationFromSymAndAdr(o.sym(3), &a, o.proc(), nullptr, nullptr, nullptr), 1);
  // A symbol of storage class 20 is optimized away, not "not live".
  o.sym(2)->sc = 20;
  EXPECT_EQ(at(o.sym(2), o.proc(), 0x1010), (Answer{0, 0, 0, 1, 0}));
  // Not a Local or Param, no procedure, both or neither of var and sym.
  EXPECT_EQ(at(o.sym(0), o.proc(), 0x1010), (Answer{0, 0, 0, 0, 0}));
  o.entries(1, ST_LIFETIME_OFFSETS, {dn(1), dn(0x100), dn(0x180)});
  EXPECT_EQ(at(o.sym(1), nullptr, 0x1010), (Answer{0, 0, 0, 0, 0}));
  STVar var;
  ST_InitVar(&var, nullptr);
  int x[4];
  EXPECT_EQ(ST_LifetimeFromSymOrVar(&x[0], &x[1], &x[2], &x[3], o.proc(), &a, &var, o.sym(1), 0), -1);
  EXPECT_EQ(ST_LifetimeFromSymOrVar(&x[0], &x[1], &x[2], &x[3], o.proc(), &a, nullptr, nullptr, 0), 0);
  // A word without ranges is live; a missing count is malformed.
  o.entries(1, 0x2, {dn(1), dn(0x100), dn(0x180)});
  EXPECT_EQ(at(o.sym(1), o.proc(), 0x1010), (Answer{0, 0, 0, 0, 0}));
  EXPECT_EQ(said(), "");
  o.entries(1, ST_LIFETIME_OFFSETS, {});
  EXPECT_EQ(at(o.sym(1), o.proc(), 0x1010).rc, 1);
  messages.clear();
  // A damaged count ends at the table's end.
  o.entries(1, ST_LIFETIME_OFFSETS, {dn(0xFFFFFFFFu), dn(0x0), dn(0x8)});
  EXPECT_EQ(at(o.sym(1), o.proc(), 0x1100), (Answer{1, 0, 0, 0, 0}));
  EXPECT_NE(said(), "");
}

TEST_F(Lifetime, WideBoundsFromVersion36) {
  for (int32_t version : {35, 41}) {
    LifeObject o(version);
    // [0x1_0000_1000, 0x1_0000_2000) from 36 on; below, the Dn-High32
    // entries are no part of the bounds and the words read 32 bits wide.
    o.entries(1, ST_LIFETIME_ADDRESSES | ST_LIFETIME_WITH_LOCATION,
              {dn(1), dn(0x1000), {kDnHigh32, 1}, dn(0x2000), {kDnHigh32, 1}, dn(5), dn(0x80000000u), {kDnHigh32, 0x1}});
    if (version >= 36) {
      EXPECT_EQ(at(o.sym(1), o.proc(), 0x100001800ull).notLive, 0);
      EXPECT_EQ(at(o.sym(1), o.proc(), 0x1800).notLive, 1);
      GAdr a = gadr_make(0x100001800ull);
      STLocation loc{};
      int sc = 0;
      EXPECT_EQ(ST_LocationFromSymAndAdr(o.sym(1), &a, o.proc(), &sc, nullptr, &loc), 0);
      EXPECT_EQ(sc, 5);
      EXPECT_EQ(gadr_to_u64(&loc.adr), 0x180000000ull);
      EXPECT_EQ(said(), "");
    } else {
      // Below 36 a Dn-High32 entry is no Dn value: the range is malformed.
      EXPECT_EQ(at(o.sym(1), o.proc(), 0x100001800ull), (Answer{1, 0, 0, 0, 0}));
      messages.clear();
    }
  }
  // Below 36 the words are zero-extended: a bound with bit 31 stays above.
  LifeObject o(35);
  o.entries(1, ST_LIFETIME_ADDRESSES, {dn(1), dn(0x80000000u), dn(0xFFFFFFF0u)});
  EXPECT_EQ(at(o.sym(1), o.proc(), 0x90000000ull).notLive, 0);
}

TEST_F(Lifetime, FlagsOfVariables) {
  LifeObject o;
  o.entries(1, ST_LIFETIME_OFFSETS | ST_LIFETIME_WITH_LOCATION,
            {dn(2), dn(0x000), dn(0x100), dn(20), dn(0x200), dn(0x300), dn(4), dn(1)});
  STVar var, copy;
  ST_InitVar(&var, nullptr);
  ST_InitVar(&copy, nullptr);
  var.asym = *o.sym(1);
  GAdr a = gadr_make(0x1050);
  EXPECT_EQ(ST_SetLifetimeFlagsOfVar(&var, o.proc(), &a), 0);
  EXPECT_EQ(var.varFlags & ST_VAR_FLAG_LIFETIME_MASK, ST_VAR_FLAG_RANGE_OPTIMIZED_AWAY);
  a = gadr_make(0x1150);
  EXPECT_EQ(ST_SetLifetimeFlagsOfVar(&var, o.proc(), &a), 0);
  EXPECT_EQ(var.varFlags & ST_VAR_FLAG_LIFETIME_MASK, ST_VAR_FLAG_NOT_LIVE);
  a = gadr_make(0x1200);
  ST_SetLifetimeFlagsOfVar(&var, o.proc(), &a);
  EXPECT_EQ(var.varFlags & ST_VAR_FLAG_LIFETIME_MASK, ST_VAR_FLAG_RANGE_START);
  EXPECT_NE(var.varFlags & ST_VAR_FLAG_5, 0);  // other bits stay
  EXPECT_EQ(ST_CopyLifetimeFlagsOfVar(&copy, &var), 0);
  EXPECT_EQ(copy.varFlags & ST_VAR_FLAG_LIFETIME_MASK, ST_VAR_FLAG_RANGE_START);
  EXPECT_EQ(ST_CopyLifetimeFlagsOfVar(nullptr, &var), 0);
  EXPECT_EQ(ST_CopyLifetimeFlagsOfVar(&copy, nullptr), -1);
  int notLive = -1, start = -1, away = -1;
  EXPECT_EQ(ST_LifetimeFromSymAndAdr(&notLive, &start, &away, o.sym(1), o.proc(), &a), 0);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(ST_LifetimeFromSymAndAdr(nullptr, nullptr, nullptr, o.sym(1), o.proc(), &a), 0);
}

}  // namespace

namespace {

// Seeded damage to the entries after a Life-Time word (kinds, counts and
// words): every answer comes back without reading past the aux table (the
// sanitizer build checks the reads), and the location of storage classes
// that are not decoded is never given.
TEST_F(Lifetime, DamagedEntriesEnd) {
  std::mt19937 rng(7);
  const uint8_t kinds[] = {kDn, kDn, kDn, kDnHigh32, ST_AT_TYPE_INFO, ST_AT_LIFE_TIME};
  for (int round = 0; round < 300; ++round) {
    LifeObject o(rng() % 2 == 0 ? 35 : 41);
    o.r.dbg.fileName = const_cast<char*>("damaged.dbo");
    std::vector<std::pair<uint8_t, uint32_t>> rest;
    const int n = int(rng() % 14);
    for (int i = 0; i < n; ++i) {
      const uint32_t small = rng() % 40;
      rest.push_back({kinds[rng() % 6], rng() % 4 == 0 ? uint32_t(rng()) : small});
    }
    const uint32_t w = rng() % 32;
    o.r.syms[1].index2 = o.r.aux(ST_AT_LIFE_TIME, w);
    for (const auto& e : rest) o.r.aux(e.first, e.second);
    o.r.bind();
    for (uint64_t adr = 0xFF0; adr < 0x1050; adr += 5) {
      GAdr a = gadr_make(adr);
      for (int strict = 0; strict < 2; ++strict) {
        const Answer x = at(o.sym(1), o.proc(), adr, strict);
        EXPECT_TRUE(x.rc == 0 || x.rc == 1);
        if (x.rc == 1) {
          EXPECT_EQ(x.notLive + x.rangeStart + x.rangeOptimizedAway, 0);
        }
      }
      int sc = -1;
      STLocation loc{};
      if (ST_LocationFromSymAndAdr(o.sym(1), &a, o.proc(), &sc, nullptr, &loc) == 0) {
        EXPECT_TRUE(sc == 0 || sc == 4 || sc == 5 || sc == 11 || sc == 19 || sc == 20 || sc == 34) << sc;
      }
    }
    messages.clear();
  }
}

}  // namespace
