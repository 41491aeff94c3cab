// Symbol-table lookups that need no walk over the name maps: the link label
// of a debug-object symbol, and address ranges.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbgobj/dbgrec_fixture.h"
#include "namemap/dnm_assembler.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "lookup/st_stlookup.h"

namespace {

using sttest::DbgRecords;

enum : int { kData = 1, kProcedure = 2, kUndefined = 11 };
enum : uint8_t { kExtern = 1, kStatic = 2, kProc = 6, kDecl = 35 };

dnmasm::Label label(const std::string& use, const std::string& mangled, const std::string& link, int kind,
                    int32_t iDbg, int32_t iSym, uint64_t address, uint32_t flags = 0) {
  dnmasm::Label l;
  l.useName = use;
  l.mangledName = mangled;
  l.linkName = link;
  l.llc = uint8_t(kind);
  l.sc = kind == kData ? 2 : 1;
  l.iDbg = iDbg;
  l.iSym = iSym;
  l.address = address;
  l.size = 8;
  l.flags = flags;
  return l;
}

// A name map and debug object 0 of it, whose symbols name its labels by
// each of the ways a label is found.
class LinkLabelFromSym : public sttest::FreshFlags {
 protected:
  void SetUp() override {
    FreshFlags::SetUp();
    dnmasm::Description d;
    d.labels = {
        label("x", "x", "g_x", kData, 0, 1, 0x100),                  // 0: by link name and index
        label("y", "y", "g_y", kData, 7, 9, 0x500),                  // 1: by link name and address
        label("f", "_Z1fv", "_Z1fv", kProcedure, 0, 3, 0x200),       // 2: by mangled name
        label("decl", "_Zdecl", "_Zdecl", kUndefined, -1, -1, ~0ull),  // 3: a declaration by use name
        label("s1", "_s1", "_s1", kProcedure, 0, 5, 0x300, 1u << 0),  // 4: through Static Labels
        label("s2", "_s2", "_s2", kData, 0, 6, 0x340),               // 5: only by scanning Labels
        label("o", "_Zo", "_Zo", kUndefined, 4, 4, ~0ull),           // 6: an optimized-away procedure
    };
    dnm_ = dnmasm::Assemble(d, "/sym/a.dnm");
    ASSERT_NE(dnm_, nullptr);
    r_.dbg.dnm = dnm_;
    r_.dbg.iDlo = 0;
    r_.sym(11, 1, "a.c", 9);                                    // 0
    add(kExtern, "x", "x", "g_x", 0x100);                       // 1
    add(kExtern, "y", "y", "g_y", 0x500);                       // 2
    add(kProc, "f", "_Z1fv", "", 0x200);                        // 3
    add(kDecl, "decl", "_Zno", "", 0);                          // 4
    add(kStatic, "s1", "zz", "", 0x300);                        // 5
    add(kStatic, "s2", "zz", "", 0x340);                        // 6
    add(kExtern, "w", "w", "g_y", 0x501);                       // 7: link name of another label
    r_.syms[add(kProc, "o", "_Zo", "", 0)].sc = 20;             // 8
    r_.bind();
  }
  void TearDown() override {
    STDnm_Free(dnm_);
    FreshFlags::TearDown();
  }
  int add(uint8_t st, const char* use, const char* mangled, const char* link, uint64_t value) {
    int i = r_.sym(st, 0, use);
    r_.syms[i].mangledName = r_.str(mangled);
    r_.syms[i].linkName = r_.str(link);
    r_.syms[i].value = int64_t(value);
    return i;
  }
  int found(int iSym) {
    STLinkLabel* l = ST_LinkLabelFromSym(&r_.syms[iSym]);
    if (l == nullptr) return -1;
    return int(l - static_cast<STLinkLabel*>(*STDnm_TableArrayField(dnm_, STDNM_Labels)));
  }
  STDnm* dnm_ = nullptr;
  DbgRecords r_;
};

TEST_F(LinkLabelFromSym, EachWayOfFindingTheLabel) {
  struct Row {
    int iSym;
    int label;
  } rows[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, -1}, {7, -1}, {8, 6}};
  for (const Row& row : rows) EXPECT_EQ(found(row.iSym), row.label) << row.iSym;
  // The scan of Labels is a last resort that NoLinkLabelSequentialScan
  // switches off.
  ST_SetDebugFlagFNumber(STFLAG_NoLinkLabelSequentialScan, 0);
  EXPECT_EQ(found(6), 5);
  EXPECT_EQ(found(7), -1);
  EXPECT_EQ(ST_LinkLabelFromSym(nullptr), nullptr);
  STSym loose{};
  EXPECT_EQ(ST_LinkLabelFromSym(&loose), nullptr);
}

TEST(StLookupRanges, HalfOpenRanges) {
  const STAdrSpan ranges[] = {{gadr_make(0x100), gadr_make(0x200)}, {gadr_make(0x400), gadr_make(0x401)}};
  struct Row {
    uint64_t adr;
    int n;
    int in;
  } rows[] = {{0x100, 2, 1}, {0x1FF, 2, 1}, {0x200, 2, 0}, {0x400, 2, 1},
              {0x400, 1, 0}, {0xFF, 2, 0},  {0x150, 0, 0}};
  for (const Row& row : rows) {
    GAdr a = gadr_make(row.adr);
    EXPECT_EQ(ST_IsAdrInRanges(&a, row.n, ranges), row.in) << std::hex << row.adr;
  }
  GAdr a = gadr_make(0x150);
  EXPECT_EQ(ST_IsAdrInRanges(&a, 2, nullptr), 0);
}

}  // namespace
