// The random program description written through the builder: its shape
// (depth, counts) and a brute-force walk of the built tables against it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "builder/progdesc_dnm_records.h"
#include "namemap/st_dnm.h"
#include "builder/st_progdesc_dnm.h"
#include "base/st_test_util.h"
#include "dbgobj/st_dbg.h"

namespace {

using sttest::PdUnit;

class ProgDesc : public sttest::FreshFlags {};

// Turns a byte offset in the string table into a C string. The pointer is into the object's own
// table, so it is valid only until STDbg_Free.
const char* str(const STDbg* d, int64_t iss) {
  return static_cast<const char*>(d->tables[STDBG_STRINGS].array) + iss;
}
// The cast is unchecked: the caller has to pair the record type with the right table index.
template <typename R>
const R* tab(const STDbg* d, int t) {
  return static_cast<const R*>(d->tables[t].array);
}

// Every variable name of a scope tree, in the order the writer emits them.
void names(const sttest::PdScope& s, std::vector<std::string>* out) {
  // A scope's own variables come before those of its nested scopes, so a scope with a and the
  // inner scopes {b} and {c} gives a, b, c.
  for (const auto& v : s.vars) out->push_back(v.name);
  for (const auto& c : s.scopes) names(c, out);
}

bool opens(uint8_t st) {
  return st == ST_ST_FILE_BEGIN || st == ST_ST_PROCEDURE_BEGIN || st == ST_ST_BLOCK_BEGIN ||
         st == ST_ST_COMMON_BEGIN || st == ST_ST_VARIANT_BEGIN || st == ST_ST_NAMESPACE_BEGIN;
}
// There are fewer closing kinds than opening ones; a procedure, for example, ends with a block
// end. The test therefore takes the opener's kind from its stack and not from the end symbol.
bool closes(uint8_t st) {
  return st == ST_ST_BLOCK_END || st == ST_ST_VARIANT_END || st == ST_ST_NAMESPACE_END;
}

TEST_F(ProgDesc, BuiltTablesMatchTheDescription) {
  sttest::PdSizes sizes;
  sizes.procs = 60;
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const PdUnit u = sttest::pd_generate(seed, sizes);
    // The body counts as the first level, so 8 means the procedure plus seven nested scopes. The
    // stack depth checked further down adds the file to that.
    EXPECT_EQ(sttest::pd_depth(u.procs[0].body), 8);
    // Constructed before the build so that messages raised while building are seen; a valid
    // description must produce none.
    sttest::Messages m;
    STDbg* d = sttest::pd_build(u, 40);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(m.size(), 0u) << m.text();
    const int32_t nsyms = d->tables[STDBG_SYMS].count;
    EXPECT_GT(nsyms, 1000);
    EXPECT_GT(d->tables[STDBG_LINES].count, 1000);
    const STSym* syms = tab<STSym>(d, STDBG_SYMS);
    const uint8_t* kinds = tab<uint8_t>(d, STDBG_AUXTYPES);
    const uint32_t* words = tab<uint32_t>(d, STDBG_AUXS);

    // Begin and end symbols pair up like brackets and point at each other.
    std::vector<int32_t> open;
    int maxDepth = 0;
    for (int32_t i = 0; i < nsyms; ++i) {
      const STSym& s = syms[i];
      if (opens(s.st)) {
        open.push_back(i);
        maxDepth = std::max(maxDepth, int(open.size()));
      } else if (closes(s.st)) {
        ASSERT_FALSE(open.empty()) << i;
        const int32_t b = open.back();
        open.pop_back();
        // An end symbol holds the index of its begin, and the begin names the symbol after the
        // end. For a begin at 5 and an end at 9, the end holds 5 and the begin leads to 10.
        EXPECT_EQ(s.index, b) << i;
        if (syms[b].st == ST_ST_PROCEDURE_BEGIN) {
          // A procedure's index does not hold that symbol number directly but selects an auxiliary
          // entry. Kinds and words are parallel tables, so the same index gives the entry's type
          // and its value.
          ASSERT_EQ(kinds[syms[b].index], ST_AT_ISYM);
          EXPECT_EQ(int32_t(words[syms[b].index]), i + 1);
        } else {
          EXPECT_EQ(syms[b].index, i + 1) << b;
        }
      }
    }
    EXPECT_TRUE(open.empty());
    EXPECT_GE(maxDepth, 1 + 1 + 7);  // file, procedure, seven nested scopes

    // Each procedure: its symbols, names and line stabs.
    ASSERT_EQ(d->tables[STDBG_PROCS].count, int32_t(u.procs.size()));
    const STProc* procs = tab<STProc>(d, STDBG_PROCS);
    const STLineStab* lines = tab<STLineStab>(d, STDBG_LINES);
    // Index of the current procedure's first stab, assuming the procedures' stabs lie back to back
    // in description order.
    int32_t lineBase = 0;
    for (size_t p = 0; p < u.procs.size(); ++p) {
      const auto& dp = u.procs[p];
      const STProc& r = procs[p];
      EXPECT_STREQ(str(d, r.useName), dp.name.c_str());
      EXPECT_EQ(gadr_to_u64(&r.begin), dp.begin);
      EXPECT_EQ(gadr_to_u64(&r.end), dp.end);
      EXPECT_EQ(syms[r.iSym].st, ST_ST_PROCEDURE_BEGIN);
      // iSymMax is exclusive, so the closing symbol is one before it.
      EXPECT_EQ(syms[r.iSymMax - 1].st, ST_ST_BLOCK_END);
      std::vector<std::string> want, got;
      names(dp.body, &want);
      for (int32_t i = r.iSym; i < r.iSymMax; ++i)
        if (syms[i].st == ST_ST_LOCAL || syms[i].st == ST_ST_PARAM)
          got.push_back(str(d, syms[i].useName));
      EXPECT_EQ(got, want) << dp.name;
      // Line stabs: the description's, in address order, linked in line
      // order over the ones kept.
      const int32_t base = lineBase;
      // Advanced before the early continue, because a procedure that lost its line stabs still
      // occupies its records. Counts of 3, 1 and 4 give bases 0, 3 and 4 even if the second
      // procedure lost its own.
      lineBase += int32_t(dp.lines.size());
      if (r.iLineStab == -1) continue;  // lost its line stabs when linked
      EXPECT_EQ(r.iLineStab, base);
      EXPECT_EQ(r.iLineStabMax - r.iLineStab, int32_t(dp.lines.size()));
      for (size_t k = 0; k < dp.lines.size(); ++k) {
        EXPECT_EQ(lines[base + int32_t(k)].iLine, dp.lines[k].line);
        // The table stores addresses relative to the procedure's begin, while the description has
        // absolute ones.
        EXPECT_EQ(uint64_t(lines[base + int32_t(k)].dadr), dp.lines[k].adr - dp.begin);
      }
      std::vector<std::pair<int32_t, int32_t>> walked, kept;
      for (int32_t i = r.iLineStabFirstByILine; i < r.iLineStabMax; i += lines[i].nextByILine) {
        walked.push_back({lines[i].iLine, lines[i].dadr});
        // Guards against links that form a cycle; the overlong list then fails the comparison
        // below.
        if (walked.size() > dp.lines.size()) break;
      }
      // Kept stabs are recognised by a nonzero next displacement, since filtered ones have 0. The
      // first in line order is included explicitly.
      for (int32_t i = r.iLineStab; i < r.iLineStabMax; ++i)
        if (lines[i].nextByILine != 0 || i == r.iLineStabFirstByILine)
          kept.push_back({lines[i].iLine, lines[i].dadr});
      // Pairs sort by line and then by address, the order linking uses. Equality therefore proves
      // both that the walk misses no kept stab and that it visits them in order.
      std::sort(kept.begin(), kept.end());
      EXPECT_EQ(walked, kept) << dp.name;
    }
    STDbg_Free(d);
  }
}

TEST_F(ProgDesc, NameMapNamesTheBuiltSymbols) {
  const PdUnit u = sttest::pd_generate(5);
  STDbg* d = sttest::pd_build(u, 40);
  ASSERT_NE(d, nullptr);
  // One object serves all three name-map versions; only the map is rebuilt in each round.
  for (int32_t version : {10, 30, 43}) {
    const dnmasm::Description m = sttest::pd_name_map(u, d, version);
    STDnm* dnm = dnmasm::Assemble(m, "unit.dnm");
    ASSERT_NE(dnm, nullptr) << version;
    // Every label and type names a symbol of the object with its name.
    const auto* syms = static_cast<const STSym*>(d->tables[STDBG_SYMS].array);
    const auto labels = sttest::pd_label_syms(dnm);
    const auto types = sttest::pd_type_syms(dnm);
    // Procedures and global variables both become link labels, so their counts add up.
    EXPECT_EQ(labels.size(), u.procs.size() + u.globals.size());
    EXPECT_EQ(types.size(), u.types.size());
    for (const auto* list : {&labels, &types}) {
      for (const sttest::NamedSym& s : *list) {
        // There is a single object, so each entry must refer to index 0.
        EXPECT_EQ(s.iDbg, 0);
        // Both bounds are fatal checks because iSym indexes the symbol table right after them.
        ASSERT_GE(s.iSym, 0) << s.name;
        ASSERT_LT(s.iSym, d->tables[STDBG_SYMS].count);
        EXPECT_EQ(s.name, STDbg_StringFromIss(d, uint64_t(syms[s.iSym].useName)));
      }
    }
    STDnm_Free(dnm);
  }
  STDbg_Free(d);
}

}  // namespace
