// The builder's producer interface: the scope stack, files, procedures and
// their aux pairs, nested procedures, scopes, aggregates and single
// symbols, header settings, frames, line stabs, macros, calls and
// lifetimes.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "builder/st_dbgbuild_api.h"
#include "builder/st_kitchensink.h"
#include "base/st_test_util.h"

namespace {

using sttest::Messages;

// Drives the builder's producer calls and then reads the raw tables to see what each call wrote.
// The fixture opens a version 40 build with source information before each test and closes and
// frees it afterwards; a test can call start again for another version or setting. Calls follow
// the nesting of a real unit: a file is pushed, then its procedures, then their scopes, and they
// are popped in reverse. Capturing messages matters as much as the tables, because many calls
// report a bad argument and still store it.
class Producer : public sttest::FreshFlags {
 protected:
  // The flags are reset first so that the build opens under the defaults.
  void SetUp() override {
    FreshFlags::SetUp();
    start(40);
  }
  // Closes a build that is still open, so a test may call this repeatedly without leaking the
  // earlier one. A failed assertion here leaves only this function, not the test.
  void start(int32_t version, int sourceInfo = 1) {
    finish();
    dbg_ = STDbg_BuildInit(nullptr, version, 0, 0, 1, GADR_MODE_64BIT, nullptr, -1);
    ASSERT_NE(dbg_, nullptr);
    STDbgBuild_SetHasSourceInfo(dbg_, sourceInfo);
  }
  // The build is ended before the object is freed. Clearing the pointer makes a second call do
  // nothing, which start and TearDown rely on.
  void finish() {
    if (dbg_ == nullptr) return;
    STDbg_BuildEnd(dbg_);
    STDbg_Free(dbg_);
    dbg_ = nullptr;
  }
  // The build is closed under the flags the test chose; only then are they reset.
  void TearDown() override {
    finish();
    FreshFlags::TearDown();
  }
  // The array pointer is read from the table at each call, so the result follows the table if its
  // array has been replaced. The index is not checked.
  STSym* sym(int i) { return static_cast<STSym*>(dbg_->tables[STDBG_SYMS].array) + i; }
  STProc* proc(int i) { return static_cast<STProc*>(dbg_->tables[STDBG_PROCS].array) + i; }
  STFile* file(int i) { return static_cast<STFile*>(dbg_->tables[STDBG_FILES].array) + i; }
  uint32_t aux(int i) { return static_cast<uint32_t*>(dbg_->tables[STDBG_AUXS].array)[i]; }
  // Kinds and words are parallel arrays: the kind at index i says how to read the 32-bit word at
  // index i.
  uint8_t auxKind(int i) { return static_cast<uint8_t*>(dbg_->tables[STDBG_AUXTYPES].array)[i]; }
  // Offset 0 is the empty string and is answered without touching the table.
  std::string str(int64_t iss) {
    return iss == 0 ? "" : static_cast<const char*>(dbg_->tables[STDBG_STRINGS].array) + iss;
  }
  int32_t nsyms() { return dbg_->tables[STDBG_SYMS].count; }
  // Owned by the fixture and null between finish and the next start.
  STDbg* dbg_ = nullptr;
};

// The builder takes addresses by pointer, so callers keep the result in a named variable.
GAdr A(uint64_t v) { return gadr_make(v); }

TEST_F(Producer, StackGrowsByDoublingWithOneReport) {
  ST_SetDebugFlagFNumber(STFLAG_reportTableDoubling, 1);
  Messages m;
  // The stack starts with room for 50 entries, so the 51st push is the one that doubles it.
  for (int i = 0; i < 51; ++i)
    ASSERT_EQ(STDbgBuild_StackPushISym(dbg_, i, ST_ST_BLOCK_BEGIN, -1), 0);
  auto* b = static_cast<STDbgBuildInfo*>(dbg_->build);
  EXPECT_EQ(b->stackCapacity, 100);
  EXPECT_EQ(m.text(), "<libst>: [STDbgBuild_StackPushISym] growing sym stack from 50 to 100\n");
  int32_t t = 0;
  EXPECT_EQ(STDbgBuild_StackTopGetISym(dbg_, &t), 50);
  EXPECT_EQ(t, -1);
  // Replaces the -1 given at the push; the pop below hands the new 7 back.
  EXPECT_EQ(STDbgBuild_StackTopSetITableInDnm(dbg_, 7), 0);
  EXPECT_EQ(STDbgBuild_StackPopISym(dbg_, &t), 50);
  EXPECT_EQ(t, 7);
}

TEST_F(Producer, PopOfAnEmptyStackLowersTheTopOnce) {
  Messages m;
  EXPECT_EQ(STDbgBuild_StackPopISym(dbg_, nullptr), -1);
  EXPECT_TRUE(m.contains("[STDbgBuild_StackPopISym]: too few scopes"));
  // The pop left the top one below empty. This push reports that and only brings the level back,
  // so its entry is not kept; the next push succeeds.
  EXPECT_EQ(STDbgBuild_StackPushISym(dbg_, 3, ST_ST_BLOCK_BEGIN, -1), 1);
  EXPECT_TRUE(m.contains("[STDbgBuild_StackPushISym]: too few scopes in \"\""));
  EXPECT_EQ(STDbgBuild_StackPushISym(dbg_, 3, ST_ST_BLOCK_BEGIN, -1), 0);
  EXPECT_EQ(STDbgBuild_StackTopGetISym(dbg_, nullptr), 3);
  m.clear();
  EXPECT_EQ(STDbgBuild_StackTopSetITableInDnm(dbg_, 1), 0);
  // One pop empties the stack again, which proves that just one of the two pushes was stored.
  STDbgBuild_StackPopISym(dbg_, nullptr);
  EXPECT_EQ(STDbgBuild_StackTopSetITableInDnm(dbg_, 1), 1);
  EXPECT_TRUE(m.contains("[STDbgBuild_StackTopSetITableInDnm]: too few scopes"));
}

// The structural example: File, Procedure, Block, End, End, End.
void build_unit(STDbg* d) {
  STDbgBuild_SetLanguage(d, 3);
  // The inner addresses lie 0x10 and 0x20 past the procedure's start, which the tests below find
  // again as a line offset and an end address.
  GAdr begin = A(0x1000), end = A(0x1040), b1 = A(0x1010), b2 = A(0x1020);
  STDbgBuild_FilePush(d, "unit.c", "src/unit.c", "/abs/src/unit.c");
  STDbgBuild_ProcPush(d, &begin, 0, 0, 10, 11, "f", "_Z1fv", "_Z1fv");
  STDbgBuild_LineStabAdd(d, 11, &begin, -1);
  STDbgBuild_ScopePush(d, &b1, ST_STM_SCOPE, 0);
  STDbgBuild_LineStabAdd(d, 12, &b1, -1);
  STDbgBuild_ScopePop(d, &b2, 0);
  STDbgBuild_ProcPop(d, &end, 14);
  STDbgBuild_FilePop(d, 20);
}

TEST_F(Producer, StructuralExampleLinksBeginAndEndSymbols) {
  build_unit(dbg_);
  ASSERT_EQ(nsyms(), 6);
  const uint8_t st[] = {ST_ST_FILE_BEGIN, ST_ST_PROCEDURE_BEGIN, ST_ST_BLOCK_BEGIN,
                        ST_ST_BLOCK_END,  ST_ST_BLOCK_END,       ST_ST_BLOCK_END};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(sym(i)->st, st[i]) << i;
  // A begin symbol names the index one past its end symbol, and an end symbol names its begin: the
  // block begins at 2 and ends at 3, so they hold 4 and 2. The file begins at 0 and ends at 5, so
  // they hold 6 and 0.
  EXPECT_EQ(sym(0)->index, 6);
  EXPECT_EQ(sym(2)->index, 4);
  EXPECT_EQ(sym(3)->index, 2);
  EXPECT_EQ(sym(4)->index, 1);
  EXPECT_EQ(sym(5)->index, 0);
  EXPECT_EQ(str(sym(0)->useName), "unit.c");
  EXPECT_EQ(str(sym(0)->mangledName), "src/unit.c");
  // The procedure's index word names its Isym/Type-Info pair.
  const int32_t ia = sym(1)->index;
  EXPECT_EQ(ia, 1);
  EXPECT_EQ(auxKind(ia), ST_AT_ISYM);
  // A procedure keeps its link in the aux table instead: its end symbol is 4, so the word holds 5.
  EXPECT_EQ(aux(ia), 5u);
  EXPECT_EQ(auxKind(ia + 1), ST_AT_TYPE_INFO);
  EXPECT_EQ(aux(ia + 1), ST_TypeInfoWord(3, 6, 2));
  EXPECT_EQ(str(sym(1)->linkName), "_Z1fv");
  const STProc* p = proc(0);
  EXPECT_EQ(p->iSym, 1);
  // The Max fields for symbols, line stabs and procedures are exclusive: symbols 1 to 4 give 5,
  // line stabs 0 and 1 give 2. The line maxima are the very numbers passed when popping, 14 and
  // 20.
  EXPECT_EQ(p->iSymMax, 5);
  EXPECT_EQ(p->iLineStab, 0);
  EXPECT_EQ(p->iLineStabMax, 2);
  EXPECT_EQ(p->iLine, 10);
  EXPECT_EQ(p->iLineMax, 14);
  EXPECT_EQ(gadr_to_u64(&p->end), 0x1040u);
  EXPECT_EQ(str(p->mangledName), "_Z1fv");
  EXPECT_EQ(file(0)->iProc, 0);
  EXPECT_EQ(file(0)->iProcMax, 1);
  EXPECT_EQ(file(0)->iLineMax, 20);
  EXPECT_EQ(file(0)->language, 3);
  // Line addresses are stored relative to the procedure's start: 0x1010 - 0x1000 = 0x10.
  EXPECT_EQ(static_cast<STLineStab*>(dbg_->tables[STDBG_LINES].array)[1].dadr, 0x10);
  EXPECT_EQ(gadr_to_u64(reinterpret_cast<GAdr*>(&sym(3)->value)), 0x1020u);
}

TEST_F(Producer, NestedProcedureMarksTheOuterAndClosesItsLines) {
  // The two versions stand on either side of the limit from which the outer procedure is marked as
  // having a nested one.
  for (int32_t version : {39, 40}) {
    start(version);
    GAdr a = A(0x100), b = A(0x200);
    STDbgBuild_FilePush(dbg_, "n.c", "n.c", nullptr);
    STDbgBuild_ProcPush(dbg_, &a, 0, 0, 1, 1, "outer", "outer", nullptr);
    STDbgBuild_LineStabAdd(dbg_, 1, &a, -1);
    STDbgBuild_ScopePush(dbg_, &a, ST_STM_SCOPE, 0);
    STDbgBuild_ProcPush(dbg_, &b, 0, 0, 5, 5, "inner", "inner", nullptr);
    // Pushing the inner procedure ends the outer one's line range at once, although the outer one
    // is still open.
    EXPECT_EQ(proc(0)->iLineStabMax, 1);
    EXPECT_EQ(bool(proc(0)->procFlags & ST_PROC_FLAG_HAS_NESTED), version >= 40);
    EXPECT_EQ(STDbgBuild_CurrProc(dbg_), proc(1));
    Messages m;
    STDbgBuild_LineStabAdd(dbg_, 5, &b, -1);
    STDbgBuild_ProcPop(dbg_, &b, 6);
    EXPECT_EQ(STDbgBuild_CurrProc(dbg_), proc(0));
    // The outer procedure is current again, but its line range was closed earlier, so a further
    // line for it is reported.
    STDbgBuild_LineStabAdd(dbg_, 2, &a, -1);
    EXPECT_TRUE(m.contains("[STDbgBuild_LineStabAdd]: nesting error?"));
  }
}

TEST_F(Producer, HeaderSettings) {
  Messages m;
  STDbgBuild_SetProducerProperty(dbg_, 33, 1);
  EXPECT_TRUE(m.contains("[STDbgBuild_SetProducerProperty]: producerType was not set yet"));
  // The property number wraps at 32 bits: 33 sets bit 1, value 2. Below, property 1 clears that
  // same bit. The missing producer type was reported but did not stop the change.
  EXPECT_EQ(dbg_->producerProperties, 2u);
  STDbgBuild_SetProducerType(dbg_, 4);
  m.clear();
  STDbgBuild_SetProducerProperty(dbg_, 1, 0);
  EXPECT_EQ(m.size(), 0u);
  EXPECT_EQ(dbg_->producerProperties, 0u);
  STDbgBuild_SetSpecialCh(dbg_, '#');
  EXPECT_TRUE(m.contains("[STDbgBuild_SetSpecialCh]: illegal specialCh (0x23)"));
  // The character is reported as illegal and stored all the same.
  EXPECT_EQ(dbg_->specialCh, '#');
  STDbgBuild_SetFrameType(dbg_, 2, 1);
  EXPECT_EQ(dbg_->head[STDBG_FRAMES].option1, 2);
  EXPECT_EQ(dbg_->head[STDBG_FRAMES].option2 & 1, 1);
  STDbgBuild_SetCompilationHostType(dbg_, 0);
  EXPECT_EQ(dbg_->compilationHostType, 1);
  STDbgBuild_SetOptionFlag1(dbg_, 1);
  EXPECT_EQ(dbg_->optionFlags, 2);
  STDbgBuild_SetMagic(dbg_, "..bof.x..eof.");
  EXPECT_STREQ(dbg_->magic, "..bof.x..eof.");
  // No file has been pushed, so index 2 lies outside the table.
  EXPECT_EQ(STDbgBuild_SetCurrFile(dbg_, 2), nullptr);
  EXPECT_TRUE(m.contains("[STDbgBuild_SetCurrFile]: bad iFile"));
}

TEST_F(Producer, SingleSymbols) {
  STDbgBuild_FilePush(dbg_, "s.cc", "s.cc", nullptr);
  STDbgBuild_SetLanguage(dbg_, 3);
  const int before = nsyms();
  // Equal bounds make one number symbol. Different bounds make two symbols, the lower value in the
  // first and the upper in the returned one.
  STDbgBuild_VariantValueAdd(dbg_, 3, 3);
  EXPECT_EQ(nsyms(), before + 1);
  EXPECT_EQ(sym(before)->st, ST_ST_VARIANT_NUMBER);
  STSym* last = STDbgBuild_VariantValueAdd(dbg_, 1, 5);
  EXPECT_EQ(nsyms(), before + 3);
  EXPECT_EQ(sym(before + 1)->st, ST_ST_VARIANT_RANGE);
  EXPECT_EQ(sym(before + 1)->value, 1);
  EXPECT_EQ(last->value, 5);

  const struct {
    int access, isVirtual, isDirect, isHidden;
    // The low two bits come from the access code: 0, 1, 2 and 3 give 1, 2, 3 and 0. Virtual adds
    // 4, not direct adds 8 and hidden adds 16, so the second row is 2 + 4 + 8 = 14.
    uint8_t flags;
  } parents[] = {{0, 0, 1, 0, 1}, {1, 1, 0, 0, 2 | 4 | 8}, {2, 0, 1, 1, 3 | 16}, {3, 0, 1, 0, 0}};
  for (const auto& c : parents) {
    STSym* p = STDbgBuild_ParentClassAdd(dbg_, 8, 4, 1, c.isVirtual, c.isDirect, c.isHidden,
                                         c.access, 0);
    EXPECT_EQ(p->accessFlags, c.flags) << c.access;
    EXPECT_EQ(p->sc, ST_SC_INFO);
    EXPECT_EQ(auxKind(p->index), ST_AT_TYPE_INFO);
    EXPECT_EQ(aux(p->index), ST_TypeInfoWord(3, 12, 1));
    // The type word is followed by a second aux word, which holds the 4 passed to the call.
    EXPECT_EQ(aux(p->index + 1), 4u);
  }
  STSym* t = STDbgBuild_TypedefAdd(dbg_, "T", "T");
  const STTypedef* td = static_cast<STTypedef*>(dbg_->tables[STDBG_TYPEDEFS].array);
  EXPECT_EQ(td->iSym, int32_t(t - sym(0)));
  EXPECT_EQ(str(td->name), "T");
  Messages m;
  // A label without an address is stored as optimized away, with -1 for its value.
  STSym* l = STDbgBuild_LabelAdd(dbg_, nullptr, "L");
  EXPECT_EQ(l->sc, ST_SC_OPTIMIZED_AWAY);
  EXPECT_EQ(l->value, -1);
  STDbgBuild_StaticMemberAdd(dbg_, "s", "s", ST_SC_TEXT, nullptr);
  EXPECT_TRUE(m.contains("[STDbgBuild_StaticMemberAdd]: unexpected sc=1"));
  EXPECT_TRUE(m.contains("[STDbgBuild_StaticMemberAdd]: linkName is NULL"));
  STSym* alias = STDbgBuild_NamespaceAliasAdd(dbg_, 3, "ns", "ns", "std");
  // For an alias the value is a string offset, that of the target's name, while the index keeps
  // the number passed in.
  EXPECT_EQ(str(alias->value), "std");
  EXPECT_EQ(alias->index, 3);
  STDbgBuild_AggregatePush(dbg_, ST_STM_SCOPE, 4, "S", "S");
  EXPECT_TRUE(m.contains("[STDbgBuild_AggregatePush]: unexpected symbol type("));
}

TEST_F(Producer, FramesAndStackFrames) {
  Messages m;
  GAdr a = A(0x10);
  STDbgBuild_FilePush(dbg_, "f.c", "f.c", nullptr);
  STDbgBuild_ProcPush(dbg_, &a, 0, 0, 1, 1, "f", "f", nullptr);
  // The layout of a frame record depends on the frame type, so without one nothing is added and
  // null comes back.
  EXPECT_EQ(STDbgBuild_SetFrameInfo(dbg_, nullptr, 1, 2, 3, 4), nullptr);
  EXPECT_TRUE(m.contains("[STDbgBuild_SetFrameInfo]: frame type not set"));
  EXPECT_EQ(dbg_->tables[STDBG_FRAMES].count, 0);
  // No format: stack frames name no Frames record.
  EXPECT_EQ(STDbgBuild_StackFrameByAdrAdd(dbg_, 1, 8, 1, 2, 3, 4, 5), 0);
  EXPECT_EQ(dbg_->tables[STDBG_FRAMES].count, 0);
  EXPECT_EQ(static_cast<STStackFrame*>(dbg_->tables[STDBG_STACKFRAMES].array)[0].iFrame, -1);
  STDbgBuild_SetFrameType(dbg_, 2, 0);
  auto* f = static_cast<STFrame2*>(STDbgBuild_SetFrameInfo(dbg_, nullptr, 1, 2, 3, 4));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->frameWord1, 4u);
  m.clear();
  // A second call for the same procedure reports it but overwrites the existing record: the count
  // stays 1 and the first value becomes 5.
  f = static_cast<STFrame2*>(STDbgBuild_SetFrameInfo(dbg_, nullptr, 5, 6, 7, 8));
  EXPECT_TRUE(m.contains("[STDbgBuild_SetFrameInfo]: frame info already set for \"f\""));
  EXPECT_EQ(dbg_->tables[STDBG_FRAMES].count, 1);
  EXPECT_EQ(f->frameValue0, 5);
  EXPECT_EQ(proc(0)->iFrameInfo, 0);
  STDbgBuild_StackFrameByAdrAdd(dbg_, 1, 4, 1, 2, 3, 4, 5);
  const STStackFrame* s = static_cast<STStackFrame*>(dbg_->tables[STDBG_STACKFRAMES].array);
  // Record 0 belongs to the procedure, so this stack frame's own Frames record is number 1.
  EXPECT_EQ(s[1].iFrame, 1);
  EXPECT_EQ(s[1].reg, 5);
}

TEST_F(Producer, LineStabsNeedSourceInformationAndAProcedure) {
  GAdr a = A(0x10), b = A(0x18);
  EXPECT_EQ(STDbgBuild_LineStabAdd(dbg_, 1, &a, -1), nullptr);  // no procedure
  STDbgBuild_FilePush(dbg_, "f.c", "f.c", nullptr);
  STDbgBuild_ProcPush(dbg_, &a, 0, 0, 1, 1, "f", "f", nullptr);
  STLineStab* l = STDbgBuild_LineStabAdd(dbg_, 3, &b, 77);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->dadr, 8);
  EXPECT_EQ(l->iLineStabMagic, 77);
  EXPECT_EQ(dbg_->head[STDBG_LINES].option1 & 1, 1);
  EXPECT_EQ(STDbgBuild_CurrLineStab(dbg_), l);
  // Without source information the file and procedure are still recorded, but line stabs are
  // refused and the procedure's first line becomes -1 in spite of the 1 passed in.
  start(40, 0);
  STDbgBuild_FilePush(dbg_, "f.o", "f.o", nullptr);
  STDbgBuild_ProcPush(dbg_, &a, 0, 0, 1, 1, "f", "f", nullptr);
  EXPECT_EQ(STDbgBuild_LineStabAdd(dbg_, 3, &b, -1), nullptr);
  EXPECT_EQ(dbg_->tables[STDBG_LINES].count, 0);
  EXPECT_EQ(proc(0)->iLine, -1);
  EXPECT_EQ(str(file(0)->baseName), "f.o");  // an object file standing for the unit
}

TEST_F(Producer, MacrosAndCalls) {
  const char* args[] = {"x", "y"};
  STHashDefine* h = STDbgBuild_MacroAdd(dbg_, "ADD", args, 2, "x+y", 1, 2, 3);
  // The parameter names are joined and wrapped in front of the body, so one string carries the
  // whole macro.
  EXPECT_EQ(str(h->value), "<MACRO>(x,y)</MACRO> x+y");
  EXPECT_EQ(h->iLine, 2);

  // The final 5 adds a second record with its own flag, so one call takes indexes 0 and 1. The
  // later call passes -1, adds a single record and returns 2.
  EXPECT_EQ(STDbgBuild_ActualCallAdd(dbg_, "callee", nullptr, 1, 0, 1, 0, 0, 9, 5), 0);
  const STActualCall* c = static_cast<STActualCall*>(dbg_->tables[STDBG_ACTUALCALLS].array);
  ASSERT_EQ(dbg_->tables[STDBG_ACTUALCALLS].count, 2);
  EXPECT_EQ(c[0].flags, (1 << 2) | (1 << 7) | (1 << 10));
  EXPECT_EQ(c[0].value, 9);
  EXPECT_EQ(str(c[0].target), "callee");
  EXPECT_EQ(c[1].flags, 1 << 11);
  EXPECT_EQ(c[1].value, 5);
  EXPECT_EQ(STDbgBuild_ActualCallAdd(dbg_, "g", nullptr, 0, 0, 0, 0, 0, 1, -1), 2);
  EXPECT_EQ(STDbg_ActualCallFromICall(dbg_, 2), c + 2);
  EXPECT_EQ(STDbg_ActualCallFromICall(dbg_, -1), nullptr);
  Messages m;
  // Three records exist, so 3 is the first index past the end and is reported.
  EXPECT_EQ(STDbg_ActualCallFromICall(dbg_, 3), nullptr);
  EXPECT_TRUE(m.contains("bad iCall (3)"));

  STDbgBuild_StaticCallAddWithFlags(dbg_, "s", 4, 1, 0, 1);
  STDbgBuild_StaticCallAddAddressTaken(dbg_);
  const STStaticCall* s = static_cast<STStaticCall*>(dbg_->tables[STDBG_STATICCALLS].array);
  EXPECT_EQ(s[0].flags, 1 | 4 | 16);
  EXPECT_EQ(str(s[1].target), "<<address_taken>>");

  start(40, 0);
  // Set after start because the calls below consult the flags. A refused static call returns 0 and
  // a refused actual call -1, and neither adds a record.
  ST_SetDebugFlagFNumber(STFLAG_noStaticCallInfoWithoutSourceInfo, 1);
  ST_SetDebugFlagFNumber(STFLAG_noActualCallInfoWithoutSourceInfo, 1);
  EXPECT_EQ(STDbgBuild_StaticCallAdd(dbg_, "s", 1), 0);
  EXPECT_EQ(STDbgBuild_ActualCallAdd(dbg_, "a", nullptr, 0, 0, 0, 0, 0, 0, -1), -1);
  EXPECT_EQ(dbg_->tables[STDBG_STATICCALLS].count, 0);
  EXPECT_EQ(dbg_->tables[STDBG_ACTUALCALLS].count, 0);
  h = STDbgBuild_HashDefineAdd(dbg_, "N", "1", 1, 2, 3);
  // No file is open in this new build, so the define is kept with file index -1.
  EXPECT_EQ(h->iFile, -1);
  EXPECT_EQ(STDbgBuild_CrossReferenceAdd(dbg_, 0, 1, 0, 1, 1), nullptr);
}

TEST_F(Producer, LifetimeWords) {
  const struct {
    int f1, f2, f3;
    uint32_t word;
  } cases[] = {{1, 0, 0, 1u << 2}, {0, 1, 1, 1u << 3}, {0, 1, 0, 1u << 4}, {0, 0, 0, 1u << 0},
               {1, 1, 1, (1u << 2) | (1u << 3)}};
  STDbgBuild_FilePush(dbg_, "l.c", "l.c", nullptr);
  for (const auto& c : cases) {
    EXPECT_EQ(STDbgBuild_LifetimeRangeTableBegin(dbg_, 0, 3, c.f1, c.f2, c.f3), 0);
    // Read again in each round, because each call links the symbol to the pair it has just
    // written: the lifetime word and, after it, the 3.
    const int32_t i = sym(0)->index2;
    EXPECT_EQ(auxKind(i), ST_AT_LIFE_TIME);
    EXPECT_EQ(aux(i), c.word);
    EXPECT_EQ(auxKind(i + 1), ST_AT_DN);
    EXPECT_EQ(aux(i + 1), 3u);
  }
  Messages m;
  // Only the file symbol exists, so index 9 is refused with -1.
  EXPECT_EQ(STDbgBuild_LifetimeRangeTableBegin(dbg_, 9, 3, 0, 0, 0), -1);
  EXPECT_TRUE(m.contains("[STDbgBuild_LifetimeRangeTableBegin]: bad iSym"));
}

TEST_F(Producer, KitchenSinkBuildsQuietlyAtEveryVersion) {
  for (int32_t version : {5, 11, 17, 25, 30, 35, 36, 40, 42}) {
    Messages m;
    STDbg* d = sttest::kitchen_sink(version);
    ASSERT_NE(d, nullptr);
    // Messages are allowed only at levels above 4; one at 4 or below fails the test and shows its
    // text.
    for (const auto& msg : m.all()) EXPECT_GT(msg.level, 4u) << version << ": " << msg.text;
    // A cleared build pointer shows that the helper has ended the build, so the object only needs
    // freeing here.
    EXPECT_EQ(d->build, nullptr);
    // Every table the unit touches has records and max = count.
    for (int t : {STDBG_STRINGS, STDBG_FILES, STDBG_PROCS, STDBG_SYMS, STDBG_AUXTYPES, STDBG_AUXS,
                  STDBG_FRAMES, STDBG_TYPEDEFS, STDBG_HASHDEFINEHASHS, STDBG_HASHDEFINES,
                  STDBG_LINES, STDBG_STATICCALLS, STDBG_CROSSREFERENCES, STDBG_SYMCOPYFORWARD,
                  STDBG_ATTRIBUTES, STDBG_INCLUDEREFERENCES, STDBG_CODETREES, STDBG_ACTUALCALLS,
                  STDBG_STACKFRAMES}) {
      EXPECT_GT(d->tables[t].count, 0) << version << " table " << t;
      EXPECT_EQ(d->head[t].max, d->tables[t].count);
    }
    STDbg_Free(d);
  }
}

}  // namespace
