// Procedures of a file, source-file records of a file, type records of
// symbols, Parent-Class flags, paired sections, and the type-record and
// link-label lists with their orders and mark filters.

#include "lookup/st_fileproc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "namemap/st_dnmacc.h"
#include "base/st_list.h"
#include "base/st_message.h"
#include "lookup/st_recfixture.h"
#include "base/st_test_util.h"

namespace {

using Labels = std::vector<STLinkLabel*>;

// Copies the list into a vector so that contents can be compared with one EXPECT_EQ. It also
// checks the terminator rule: a non-empty list has a null pointer right after its last item.
Labels items(const STList* list) {
  Labels out;
  for (int32_t i = 0; i < list->count; ++i) out.push_back(static_cast<STLinkLabel*>(list->items[i]));
  // The count is tested first because an empty list may have no storage at all, and items[0] would
  // then read through a null pointer.
  EXPECT_EQ(list->count == 0 ? nullptr : list->items[list->count], nullptr);
  return out;
}

// Builds a list from capacity 0, so each use also exercises growth in ST_LinkLabelListAdd. The
// list holds the label pointers themselves, which is why tests compare addresses, and the caller
// must free it with ST_LinkLabelListFree.
STList* list_of(const Labels& labels) {
  STList* list = ST_LinkLabelListCreate(nullptr, 0);
  for (STLinkLabel* l : labels) ST_LinkLabelListAdd(list, l);
  return list;
}

// Bit 6 of a label's fourth flag byte, flags[3]. The filters set it on the label itself, not in
// the list, so two lists holding the same label see the same mark.
constexpr uint8_t kMark = 64;

// Shared base for the fixtures here. Tests fill plain vectors, bind them into the map's tables and
// then call map.finish(). The tables point into those vectors, so a bound vector must not be
// resized afterwards.
class FileProcTest : public sttest::FreshFlags {
 protected:
  sttest::MemoryMap map;
  sttest::Messages messages;
};

// ---------------------------------------------------------------------------
// Procedures of a file

class ProcsOfFileTest : public FileProcTest {
 protected:
  // Both are sized up front because the tests compare addresses of elements with the pointers that
  // the walks return.
  std::vector<STFile> files = std::vector<STFile>(2);
  std::vector<STProc> procs = std::vector<STProc>(6);

  void SetUp() override {
    FileProcTest::SetUp();
    // File 0 spans procedures 1 to 4; procedure 2 belongs to file 1 and
    // procedure 3 has no line stabs.
    const int32_t owner[] = {1, 0, 1, 0, 0, 1};
    // Each procedure gets a line-stab range of four entries starting at ten times its index, such
    // as 10 to 14 for procedure 1. Procedure 3 gets 30 to 30, which is empty.
    for (int i = 0; i < 6; ++i) {
      procs[size_t(i)].iFile = owner[i];
      procs[size_t(i)].iLineStab = 10 * i;
      procs[size_t(i)].iLineStabMax = 10 * i + (i == 3 ? 0 : 4);
      procs[size_t(i)].iLine = 100 + i;
      procs[size_t(i)].iLineMax = 110 + i;
      procs[size_t(i)].dbg = &map.dbg;
    }
    files[0] = STFile{};
    files[0].iProc = 1;
    // The upper bound is exclusive: 1 and 5 cover procedures 1, 2, 3 and 4.
    files[0].iProcMax = 5;
    files[1].iProc = 5;
    files[1].iProcMax = 5;  // empty
    for (STFile& f : files) {
      f.dbg = &map.dbg;
      // -1 means that the file has no source-file record.
      f.iSourceFile = -1;
    }
    map.bindDbg(STDBG_FILES, files);
    map.bindDbg(STDBG_PROCS, procs);
    map.finish();
  }
  STProc* p(int i) { return &procs[size_t(i)]; }
};

// The range of a file may contain procedures owned by another file, so a walk has to check iFile
// at each step as well as the bounds. From procedure 1 the next is 3, because procedure 2 lies in
// the range but names file 1.
TEST_F(ProcsOfFileTest, WalksPassOverProceduresOfOtherFiles) {
  STFile* f = &files[0];
  EXPECT_EQ(ST_FirstProcFromFile(f), p(1));
  EXPECT_EQ(ST_LastProcFromFile(f), p(4));
  EXPECT_EQ(ST_NextProcFromFile(f, p(1)), p(3));  // 2 is file 1's
  EXPECT_EQ(ST_NextProcFromFile(f, p(3)), p(4));
  EXPECT_EQ(ST_NextProcFromFile(f, p(4)), nullptr);
  EXPECT_EQ(ST_PrevProcFromFile(f, p(4)), p(3));
  EXPECT_EQ(ST_PrevProcFromFile(f, p(3)), p(1));
  EXPECT_EQ(ST_PrevProcFromFile(f, p(1)), nullptr);
  // A procedure outside the range starts the walk at its end.
  EXPECT_EQ(ST_NextProcFromFile(f, p(0)), p(1));
  // Procedure 5 sits at the exclusive bound, so a backward walk enters the range at 4, while a
  // forward walk from the same place has nothing left.
  EXPECT_EQ(ST_PrevProcFromFile(f, p(5)), p(4));
  EXPECT_EQ(ST_NextProcFromFile(f, p(5)), nullptr);
}

// With the flag set, a procedure whose iLineStab equals its iLineStabMax is passed over too. From
// 1 the walk skips 2 for its owner and 3 for its empty range, and so lands on 4; the backward walk
// mirrors this.
TEST_F(ProcsOfFileTest, Qvd3PassesOverProceduresWithoutLineStabs) {
  ST_SetDebugFlagFNumber(STFLAG_qvd3, 1);
  EXPECT_EQ(ST_NextProcFromFile(&files[0], p(1)), p(4));
  EXPECT_EQ(ST_PrevProcFromFile(&files[0], p(4)), p(1));
}

TEST_F(ProcsOfFileTest, EmptyOrUnreadableRangesGiveNothing) {
  EXPECT_EQ(ST_FirstProcFromFile(&files[1]), nullptr);
  EXPECT_EQ(ST_LastProcFromFile(&files[1]), nullptr);
  EXPECT_EQ(ST_FirstProcFromFile(nullptr), nullptr);
  EXPECT_EQ(ST_NextProcFromFile(&files[0], nullptr), nullptr);
  // The table has six procedures, so a bound of 9 makes the whole range unusable, even though its
  // first entries exist. The result is null, not a shortened walk.
  files[0].iProcMax = 9;  // past the Procs table
  EXPECT_EQ(ST_FirstProcFromFile(&files[0]), nullptr);
  files[0].iProcMax = 5;
  // The upper bound is put back first, so that the negative start is the only thing wrong with the
  // range.
  files[0].iProc = -1;
  EXPECT_EQ(ST_LastProcFromFile(&files[0]), nullptr);
  // A file record that is not in its object's Files table.
  STFile copy = files[1];
  // The range 0 to 6 fits the Procs table exactly, so the null result can only come from the
  // record's address lying outside the Files table.
  copy.iProc = 0;
  copy.iProcMax = 6;
  EXPECT_EQ(ST_FirstProcFromFile(&copy), nullptr);
  EXPECT_EQ(ST_HasProcsWithTable4FromFile(&files[1]), 0);
}

// ---------------------------------------------------------------------------
// Source-file records of a file

TEST_F(FileProcTest, SourceFileAccessorsOfAFile) {
  std::vector<STSourceFile> sources(2);
  std::vector<STFile> files(2);
  files[0].baseName = map.dbgStrings.iss("a.c");
  files[0].relName = map.dbgStrings.iss("src/a.c");
  files[0].fullName = map.dbgStrings.iss("/w/src/a.c");
  files[0].iSourceFile = 1;
  files[1].relName = map.dbgStrings.iss("b.c");
  files[1].iSourceFile = -1;
  // One procedure index is enough to make a's range non-empty. No Procs table is bound here, so
  // the table 4 query below depends on the range and not on procedure contents.
  files[0].iProc = 0;
  files[0].iProcMax = 1;
  for (STFile& f : files) f.dbg = &map.dbg;
  map.bind(STDNM_Files, sources);
  map.bindDbg(STDBG_FILES, files);
  map.finish();
  // A non-zero offset in header entry 4 is what counts as having table 4; the end of this test
  // sets it back to 0 and expects the answer to change.
  map.dbg.head[4].offset = 0x40;
  int dummy = 0;
  sources[1].ownedValue = &dummy;

  STFile* a = &files[0];
  STFile* b = &files[1];
  EXPECT_EQ(ST_SourceFileFromFile(a), &sources[1]);
  EXPECT_EQ(ST_SourceFileFromFile(b), nullptr);
  EXPECT_STREQ(ST_BaseNameFromFile(a), "a.c");
  EXPECT_STREQ(ST_RelNameFromFile(a), "src/a.c");
  EXPECT_STREQ(ST_FullNameFromFile(a), "/w/src/a.c");
  // The full name is preferred. File b has none, so its relative name is used, and a null file
  // gives an empty string instead of a null pointer.
  EXPECT_STREQ(ST_BestNameFromFile(a), "/w/src/a.c");
  EXPECT_STREQ(ST_BestNameFromFile(b), "b.c");
  EXPECT_STREQ(ST_BestNameFromFile(nullptr), "");
  EXPECT_EQ(ST_DbgFromFile(a), &map.dbg);
  EXPECT_EQ(ST_IDbgFromFile(a), 0);
  EXPECT_EQ(ST_IDbgFromFile(nullptr), -1);

  // The source state: 2 without a record; 3 bits kept beside the other
  // memory flags.
  EXPECT_EQ(ST_SourceStateFromFile(b), 2);
  // Without a record there is nowhere to store the state, so the setter returns 1 and the state
  // still reads as 2.
  EXPECT_EQ(ST_SetSourceStateOfFile(b, 5), 1);
  // 0x83 sets bits 0, 1 and 7, on both sides of the state field in bits 2 to 4. The state
  // therefore reads as 0, and a setter that disturbed its neighbours would be noticed.
  sources[1].memoryFlags = 0x83;
  EXPECT_EQ(ST_SourceStateFromFile(a), 0);
  EXPECT_EQ(ST_SetSourceStateOfFile(a, 13), 0);  // low 3 bits: 5
  EXPECT_EQ(ST_SourceStateFromFile(a), 5);
  // 13 is binary 1101, of which the low three bits give 5. Shifted left by two that is 0x14, and
  // together with the old 0x83 the byte becomes 0x97.
  EXPECT_EQ(sources[1].memoryFlags, 0x83 | (5 << 2));
  // The word is the stored pointer's numeric value, not what it points to. A file without a record
  // gives 0.
  EXPECT_EQ(ST_SourceFileWordFromFile(a), uint64_t(reinterpret_cast<uintptr_t>(&dummy)));
  EXPECT_EQ(ST_SourceFileWordFromFile(b), 0u);

  EXPECT_EQ(ST_HasTable4FromFile(a), 1);
  EXPECT_EQ(ST_HasNoTable4FromFile(a), 0);
  EXPECT_EQ(ST_HasProcsWithTable4FromFile(a), 1);
  // File b belongs to the same object, which does have table 4, but it has no procedures, so the
  // answer is still 0.
  EXPECT_EQ(ST_HasProcsWithTable4FromFile(b), 0);
  EXPECT_EQ(ST_HasNoTable4FromFile(nullptr), 1);
  map.dbg.head[4].offset = 0;
  EXPECT_EQ(ST_HasTable4FromFile(a), 0);

  EXPECT_EQ(ST_DloFlag4FromFile(a), 0);
  // The bit is set through the flag map on the object's dlo-file record, and the accessor reaches
  // that record from the file.
  ST_FlagBytesSetFileBit(STDloFileFlagMap, map.dlos[0].flags, 4, true);
  EXPECT_EQ(ST_DloFlag4FromFile(a), 1);
  EXPECT_EQ(ST_DloFlag4FromFile(nullptr), 0);
}

// The lookup tries the mangled name first and falls back to the pair of object and symbol index.
// The three symbols cover a hit by name, a hit by position only, and no hit.
TEST_F(FileProcTest, TypeRecordOfASymbolByMangledNameElseByPosition) {
  std::vector<STUserType> types(3);
  std::vector<STSym> syms(4);
  // The name index holds positions in the types table and lists only types[1], so the symbol named
  // "1U" cannot be found by name.
  std::vector<int32_t> byMangled = {1};
  types[0].iDbg = 0;
  types[0].iSym = 3;
  types[0].stm = 5;
  // This string lives in the name map's string table, while the symbol's equal name lives in the
  // object's. The two have to be compared as text, since their offsets belong to different tables.
  types[1].mangledName = map.dnmStrings.iss("1S");
  types[1].stm = 5;
  types[1].iDbg = 0;
  types[1].iSym = 1;
  types[2].iDbg = 1;
  types[2].iSym = 2;
  syms[1].mangledName = map.dbgStrings.iss("1S");
  syms[1].stm = 5;
  syms[3].mangledName = map.dbgStrings.iss("1U");
  syms[3].stm = 5;
  for (size_t i = 0; i < syms.size(); ++i) {
    syms[i].dbg = &map.dbg;
    // The fallback compares this index with the type's iSym, so symbol 3 pairs with types[0],
    // which holds object 0 and symbol 3.
    syms[i].iSym = uint32_t(i);
  }
  map.bind(STDNM_Types, types);
  *STDnm_TableArrayField(&map.dnm, STDNM_TypesByMangledName) = byMangled.data();
  *STDnm_TableCountField(&map.dnm, STDNM_TypesByMangledName) = 1;
  map.bindDbg(STDBG_SYMS, syms);
  map.finish();
  EXPECT_EQ(ST_TypeRecordFromSym(&syms[1]), &types[1]);
  EXPECT_EQ(ST_TypeRecordFromSym(&syms[3]), &types[0]);  // by (iDbg, iSym)
  EXPECT_EQ(ST_TypeRecordFromSym(&syms[2]), nullptr);    // types[2] is another object's
  EXPECT_EQ(ST_TypeRecordFromSym(nullptr), nullptr);
}

// ---------------------------------------------------------------------------
// Parent-Class flags and paired sections

TEST(FileProcFlags, ParentClassFlags) {
  // The five low bits are set: access is the low two bits, giving 3, so the higher bits must be
  // masked off.
  const uint8_t b = 0x1F;
  EXPECT_EQ(ST_AccessFromParentFlags(b), 3);
  EXPECT_EQ(ST_AccessFromParentFlags(0x02), 2);
  // The predicates are compared with zero only, because they may return the raw bit instead of 1.
  // Each negative case sets the other four low bits, for example 0x1B, which is 0x1F without 0x04.
  EXPECT_NE(ST_IsVirtualFromParentFlags(0x04), 0);
  EXPECT_EQ(ST_IsVirtualFromParentFlags(0x1B), 0);
  EXPECT_NE(ST_IsIndirectFromParentFlags(0x08), 0);
  EXPECT_EQ(ST_IsIndirectFromParentFlags(0x17), 0);
  EXPECT_NE(ST_IsHiddenFromParentFlags(0x10), 0);
  EXPECT_EQ(ST_IsHiddenFromParentFlags(0x0F), 0);
  EXPECT_EQ(ST_FlagsBitsFromByte(0xA5, 0x0F), 0x05);
}

// The extra indexes hold section ids, not table positions: with ids 10, 11 and 12, the value 12
// leads to sections[2]. Flag bit 8 enables the first pairing and flag bit 9 the second,
// independently of each other.
TEST_F(FileProcTest, PairedSectionsFollowTheirFlagAndId) {
  std::vector<STSection> sections(3);
  for (int i = 0; i < 3; ++i) sections[size_t(i)].sectionId = 10 + i;
  map.bind(STDNM_Sections, sections);
  map.finish();
  STSection& s = sections[0];
  s.extraIndexA = 12;
  s.extraIndexB = 11;
  EXPECT_EQ(ST_PairedSectionFromSection(&s), nullptr);  // no pairing flag
  EXPECT_EQ(ST_PairedSectionFromSection2(&s), nullptr);
  ST_FlagBytesSetFileBit(STSectionFlagMap, s.flags, 8, true);
  EXPECT_EQ(ST_PairedSectionFromSection(&s), &sections[2]);
  EXPECT_EQ(ST_PairedSectionFromSection2(&s), nullptr);
  ST_FlagBytesSetFileBit(STSectionFlagMap, s.flags, 9, true);
  EXPECT_EQ(ST_PairedSectionFromSection2(&s), &sections[1]);
  // The flag is still set here, so the id lookup itself has to cope with an id that no section
  // carries.
  s.extraIndexA = 99;  // no such section
  EXPECT_EQ(ST_PairedSectionFromSection(&s), nullptr);
  EXPECT_EQ(ST_PairedSectionFromSection(nullptr), nullptr);
}

// ---------------------------------------------------------------------------
// Lists

class ListTest : public FileProcTest {
 protected:
  // Label i and type i get the same name and position in SetUp, so the label and type lists can be
  // checked against the same expected order.
  std::vector<STLinkLabel> labels = std::vector<STLinkLabel>(6);
  std::vector<STUserType> types = std::vector<STUserType>(6);
  STLinkLabel* l(int i) { return &labels[size_t(i)]; }
  STUserType* t(int i) { return &types[size_t(i)]; }

  void SetUp() override {
    FileProcTest::SetUp();
    // The names "m" and "b" occur twice, which gives the name sort ties to resolve and the unique
    // sort duplicates to judge.
    const char* names[] = {"m", "b", "z", "b", "a", "m"};
    const int32_t iDbg[] = {0, 1, 2, 0, 1, -1};
    for (int i = 0; i < 6; ++i) {
      labels[size_t(i)].useName = map.dnmStrings.iss(names[i]);
      types[size_t(i)].useName = labels[size_t(i)].useName;
      labels[size_t(i)].iDbg = types[size_t(i)].iDbg = iDbg[i];
      // The symbol index falls as i rises, so sorting by position has to reorder entries of the
      // same object: label 3 with (0,7) comes before label 0 with (0,10).
      labels[size_t(i)].iSym = types[size_t(i)].iSym = 10 - i;
    }
    map.bind(STDNM_Labels, labels);
    map.bind(STDNM_Types, types);
    map.finish();
  }
};

TEST_F(ListTest, CreateCopyAndAssign) {
  STList* a = ST_LinkLabelListCreate(this, 3);
  ASSERT_NE(a, nullptr);
  // One slot beyond the three asked for is kept for the null terminator. The copy of five items
  // below has capacity 6 for the same reason.
  EXPECT_EQ(a->capacity, 4);
  EXPECT_EQ(a->count, 0);
  EXPECT_EQ(a->owner, this);
  // Five items do not fit in a capacity of four, so this also forces the storage to grow with
  // items already in it.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ST_LinkLabelListAdd(a, l(i)), 0);
  STList* copy = ST_LinkLabelListCopy(a);
  EXPECT_EQ(items(copy), items(a));
  EXPECT_EQ(copy->owner, this);
  EXPECT_EQ(copy->capacity, 6);

  // Assigning a longer list grows the storage; a shorter one reuses it.
  STList* b = ST_LinkLabelListCreate(nullptr, 0);
  ST_LinkLabelListAdd(b, l(5));
  EXPECT_EQ(ST_LinkLabelListAssign(b, a), 0);
  EXPECT_EQ(items(b), items(a));
  STList* one = list_of({l(2)});
  // The old storage address is kept to show that assigning one item over five does not reallocate.
  void** storage = b->items;
  EXPECT_EQ(ST_LinkLabelListAssign(b, one), 0);
  EXPECT_EQ(b->items, storage);
  EXPECT_EQ(items(b), Labels{l(2)});
  EXPECT_EQ(ST_LinkLabelListAssign(nullptr, a), 1);
  EXPECT_EQ(ST_LinkLabelListAssign(b, nullptr), 1);

  // A read-only list over an array; its copy is an ordinary list.
  STLinkLabel* array[] = {l(1), l(0), nullptr};
  // The length comes from the array's null terminator, so the array must end in one and must
  // outlive the list.
  STList* ro = ST_LinkLabelListFromArray(nullptr, array);
  EXPECT_EQ(items(ro), (Labels{l(1), l(0)}));
  STList* roCopy = ST_LinkLabelListCopy(ro);
  EXPECT_EQ(roCopy->copySize, 0);
  ST_LinkLabelListAdd(roCopy, l(4));
  EXPECT_EQ(items(roCopy), (Labels{l(1), l(0), l(4)}));
  // The array's terminator is still null, so the addition went to the copy's own storage and not
  // through to the array.
  EXPECT_EQ(array[2], nullptr);

  STUserType* tarray[] = {t(0), nullptr};
  STList* tro = ST_TypeListFromArray(nullptr, tarray);
  EXPECT_EQ(tro->count, 1);
  STList* empty = ST_TypeListCreateEmpty(this);
  // An empty type list starts without storage, so the first addition must allocate it.
  EXPECT_EQ(empty->items, nullptr);
  EXPECT_EQ(ST_TypeListAdd(empty, t(1)), 0);
  EXPECT_EQ(ST_TypeListClear(empty), 0);
  EXPECT_EQ(empty->count, 0);
  for (STList* x : {a, copy, b, one, ro, roCopy}) ST_LinkLabelListFree(x);
  for (STList* x : {tro, empty}) ST_TypeListFree(x);
}

TEST_F(ListTest, OwnedItemsAreCopiedNotShared) {
  // A non-zero copy size makes the list own its items: each addition stores a copy of that many
  // bytes, and copying or assigning the list must duplicate the items again.
  STList* owned = STList_CreateWithCopySize(nullptr, int(sizeof(STLinkLabel)));
  ST_LinkLabelListAdd(owned, l(0));
  ST_LinkLabelListAdd(owned, l(1));
  STList* copy = ST_LinkLabelListCopy(owned);
  ASSERT_EQ(copy->count, 2);
  EXPECT_NE(copy->items[0], owned->items[0]);
  EXPECT_EQ(static_cast<STLinkLabel*>(copy->items[1])->useName, labels[1].useName);
  STList* dst = STList_CreateWithCopySize(nullptr, int(sizeof(STLinkLabel)));
  // The target already owns an item, so the assignment has something to replace, not just an empty
  // list to fill.
  ST_LinkLabelListAdd(dst, l(2));
  EXPECT_EQ(ST_LinkLabelListAssign(dst, owned), 0);
  EXPECT_NE(dst->items[0], owned->items[0]);
  // Each frees its own copies (the sanitizer build catches a double free).
  ST_LinkLabelListFree(owned);
  ST_LinkLabelListFree(copy);
  ST_LinkLabelListFree(dst);
}

TEST_F(ListTest, SortsByPositionAndByName) {
  STList* list = list_of({l(0), l(1), l(2), l(3), l(4), l(5)});
  ST_SortLinkLabelListByPosition(list);
  // Keys (iDbg, iSym): 0 (0,10) 1 (1,9) 2 (2,8) 3 (0,7) 4 (1,6) 5 (-1,5);
  // -1 compares as unsigned, so last.
  EXPECT_EQ(items(list), (Labels{l(3), l(0), l(4), l(1), l(2), l(5)}));
  ST_SortLinkLabelListByName(list);
  // Stable: equal names keep the order they had.
  EXPECT_EQ(items(list), (Labels{l(4), l(3), l(1), l(0), l(5), l(2)}));
  ST_LinkLabelListFree(list);

  STList* tl = ST_TypeListCreate(nullptr, -1);
  for (int i = 0; i < 6; ++i) ST_TypeListAdd(tl, t(i));
  ST_SortTypeListByPosition(tl);
  EXPECT_EQ(tl->items[0], t(3));
  EXPECT_EQ(tl->items[5], t(5));
  // Position order had type 3 ahead of type 1, so the swap in the expected result can only come
  // from comparing the kind.
  types[3].stm = 9;  // "b" with a higher kind sorts after the other "b"
  ST_SortTypeListByName(tl, 0);
  const std::vector<void*> want = {t(4), t(1), t(3), t(0), t(5), t(2)};
  EXPECT_EQ(std::vector<void*>(tl->items, tl->items + tl->count), want);
  ST_TypeListFree(tl);
}

TEST_F(ListTest, TypesSortedUniqueKeepFlaggedAndDifferentOnes) {
  // "m" twice with the same size and kind: one is dropped unless either has
  // flag bit 3; "b" twice with different sizes: both stay.
  types[0].size = types[5].size = 8;
  types[1].size = 4;
  types[3].size = 2;
  STList* tl = ST_TypeListCreate(nullptr, 6);
  for (int i = 0; i < 6; ++i) ST_TypeListAdd(tl, t(i));
  // The second argument asks for duplicates to be dropped. Type 5 goes and the earlier type 0
  // stays, and the terminator must move down to index 5.
  ST_SortTypeListByName(tl, 1);
  EXPECT_EQ(tl->count, 5);
  EXPECT_EQ(tl->items[5], nullptr);
  EXPECT_EQ(std::count(tl->items, tl->items + tl->count, t(5)), 0);
  // The sort removed an item from the list, so it is cleared and refilled before the second case.
  ST_TypeListClear(tl);
  // 8 is flag bit 3. Setting it on one of the two "m" types is enough to keep both.
  types[5].flags[0] = 8;
  for (int i = 0; i < 6; ++i) ST_TypeListAdd(tl, t(i));
  ST_SortTypeListByName(tl, 1);
  EXPECT_EQ(tl->count, 6);
  ST_TypeListFree(tl);
}

TEST_F(ListTest, MarkFilters) {
  STList* list = list_of({l(0), l(1), l(2), l(3)});
  // The mark lives beside file bit 24 and leaves it and the other flag
  // bytes alone.
  labels[1].flags[3] = 1;
  labels[1].flags[1] = 0x80;
  labels[1].flags[0] = 0xFF;
  // These two labels are also in the main list, and since marks sit on the labels, marking this
  // list selects entries there.
  STList* some = list_of({l(1), l(3)});
  ST_MarkLinkLabels(some);
  int n = 0;
  ST_CountMarkedLinkLabels(list, &n);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(labels[1].flags[3], 1 | kMark);
  // With second argument 1, finding a mark gives 6 and leaves it in place: the copy made next
  // still loses labels 1 and 3 to the filter.
  EXPECT_EQ(ST_ClearLinkLabelMarks(list, 1), 6);
  STList* copy = ST_LinkLabelListCopy(list);
  ST_RemoveMarkedLinkLabels(copy);
  EXPECT_EQ(items(copy), (Labels{l(0), l(2)}));
  // The counter still holds 2 from the first count, so reading 0 shows that the function sets it
  // instead of adding to it.
  ST_CountMarkedLinkLabels(list, &n);
  EXPECT_EQ(n, 0);  // the removed labels were unmarked
  // The removal used up the marks, so they have to be set again before the next filter runs.
  ST_MarkLinkLabels(some);
  ST_KeepMarkedLinkLabels(list);
  EXPECT_EQ(items(list), (Labels{l(1), l(3)}));
  // The check now passes, which shows that keeping the marked labels clears their marks as well.
  EXPECT_EQ(ST_ClearLinkLabelMarks(list, 1), 0);
  EXPECT_EQ(labels[1].flags[3], 1);
  EXPECT_EQ(labels[1].flags[1], 0x80);
  EXPECT_EQ(labels[1].flags[0], 0xFF);
  for (STList* x : {list, some, copy}) ST_LinkLabelListFree(x);
}

TEST_F(ListTest, UniqueKeepsTheFirstPlaceAndDropsFlagged) {
  STList* list = list_of({l(2), l(0), l(2), l(1), l(2), l(0)});
  EXPECT_EQ(ST_UniqueLinkLabels(list, 0, 0), 0);
  EXPECT_EQ(items(list), (Labels{l(2), l(0), l(1)}));
  // Duplicates are recognised by marking labels as they are met, so the marks must be gone
  // afterwards or the next call would refuse to run.
  for (STLinkLabel& x : labels) EXPECT_EQ(x.flags[3] & kMark, 0);

  // Deprecated (second byte 128) and update (second byte 32) labels.
  labels[0].flags[1] = 128;
  labels[1].flags[1] = 32;
  STList* again = list_of({l(0), l(1), l(2), l(0)});
  // The third argument drops update labels, so label 1 goes, while the deprecated label 0 stays
  // once. The next call uses the second argument and does the opposite.
  EXPECT_EQ(ST_UniqueLinkLabels(again, 0, 1), 0);
  EXPECT_EQ(items(again), (Labels{l(0), l(2)}));
  STList* deprecated = list_of({l(0), l(1), l(2)});
  EXPECT_EQ(ST_UniqueLinkLabels(deprecated, 1, 0), 0);
  EXPECT_EQ(items(deprecated), (Labels{l(1), l(2)}));

  // A mark left over from elsewhere: 6 and nothing changed.
  labels[2].flags[3] = kMark;
  STList* left = list_of({l(2), l(2)});
  EXPECT_EQ(ST_UniqueLinkLabels(left, 0, 0), 6);
  EXPECT_EQ(items(left), (Labels{l(2), l(2)}));
  for (STList* x : {list, again, deprecated, left}) ST_LinkLabelListFree(x);
}

// Compares the mark-based intersection with a plain set model over 200 random pairs. The result
// keeps the order of the first list, and the fixed seed starts each run from the same random
// sequence.
TEST_F(ListTest, IntersectMatchesSetIntersection) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    Labels a, b;
    for (int i = 0; i < 6; ++i) {
      if (rng() % 2) a.push_back(l(i));
      if (rng() % 3 == 0) b.push_back(l(i));
    }
    // A repeated label in the first list must survive twice if the second list has it:
    // intersecting does not remove duplicates.
    if (rng() % 2 && !a.empty()) a.push_back(a[0]);
    std::shuffle(a.begin(), a.end(), rng);
    const int keepIfEmpty = int(rng() % 2);
    Labels want;
    const std::set<STLinkLabel*> inB(b.begin(), b.end());
    for (STLinkLabel* x : a)
      if (inB.count(x)) want.push_back(x);
    // When nothing is shared and the flag is set, the first list is left as it was.
    if (want.empty() && keepIfEmpty) want = a;
    STList* la = list_of(a);
    STList* lb = list_of(b);
    ASSERT_EQ(ST_IntersectLinkLabels(la, lb, keepIfEmpty), 0);
    EXPECT_EQ(items(la), want) << "round " << round;
    // The rounds share the same labels, so a mark left by one round would spoil the next; the test
    // stops at once in that case.
    for (STLinkLabel& x : labels) ASSERT_EQ(x.flags[3] & kMark, 0);
    ST_LinkLabelListFree(la);
    ST_LinkLabelListFree(lb);
  }
  EXPECT_EQ(ST_IntersectLinkLabels(nullptr, nullptr, 0), 0);
  // A leftover mark in the other list.
  STList* la = list_of({l(0)});
  STList* lb = list_of({l(0)});
  labels[0].flags[3] = kMark;
  EXPECT_EQ(ST_IntersectLinkLabels(la, lb, 0), 6);
  EXPECT_EQ(items(la), Labels{l(0)});
  ST_LinkLabelListFree(la);
  ST_LinkLabelListFree(lb);
}

// Checks the unique and mark filters against simple models on random lists of zero to eight
// labels, drawn with repetition from six.
TEST_F(ListTest, UniqueAndMarkFiltersMatchTheirSetModels) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    Labels a, marked;
    const int n = int(rng() % 9);
    for (int i = 0; i < n; ++i) a.push_back(l(int(rng() % 6)));
    for (int i = 0; i < 6; ++i)
      if (rng() % 2) marked.push_back(l(i));
    // The whole byte is rewritten each round, so deprecated bits do not carry over.
    for (STLinkLabel& x : labels) x.flags[1] = uint8_t(rng() % 4 == 0 ? 128 : 0);
    const int dropDeprecated = int(rng() % 2);

    // Unique: first places, without deprecated labels when asked.
    Labels want;
    std::set<STLinkLabel*> seen;
    for (STLinkLabel* x : a)
      if (seen.insert(x).second && !(dropDeprecated && (x->flags[1] & 128))) want.push_back(x);
    // Lists shorter than two are returned untouched, so a single deprecated label stays even when
    // dropping was asked for.
    if (a.size() < 2) want = a;
    STList* list = list_of(a);
    ASSERT_EQ(ST_UniqueLinkLabels(list, dropDeprecated, 0), 0);
    EXPECT_EQ(items(list), want) << "round " << round;
    ST_LinkLabelListFree(list);

    // Remove and keep the marked ones: a partition of the list, in order.
    const std::set<STLinkLabel*> inMarked(marked.begin(), marked.end());
    Labels kept, removed;
    // Repeats of a marked label all go to the same side, so a filter may not clear a mark at the
    // first occurrence and then misjudge the second.
    for (STLinkLabel* x : a) (inMarked.count(x) ? kept : removed).push_back(x);
    STList* m = list_of(marked);
    STList* r = list_of(a);
    STList* k = list_of(a);
    ST_MarkLinkLabels(m);
    ST_RemoveMarkedLinkLabels(r);
    EXPECT_EQ(items(r), removed) << "round " << round;
    ST_MarkLinkLabels(m);
    ST_KeepMarkedLinkLabels(k);
    EXPECT_EQ(items(k), kept) << "round " << round;
    // Marked labels that do not occur in the tested list are out of the filters' reach and keep
    // their marks, so they are cleared through the list that marked them.
    EXPECT_EQ(ST_ClearLinkLabelMarks(m, 0), 0);
    for (STLinkLabel& x : labels) ASSERT_EQ(x.flags[3] & kMark, 0);
    for (STList* x : {m, r, k}) ST_LinkLabelListFree(x);
  }
}

TEST_F(ListTest, ReadOnlyListsAreNotFiltered) {
  STLinkLabel* array[] = {l(0), l(0), nullptr};
  STList* ro = ST_LinkLabelListFromArray(nullptr, array);
  // The call still returns 0. The refusal shows only in the message and in the count, which stays
  // 2 although both entries are the same label.
  EXPECT_EQ(ST_UniqueLinkLabels(ro, 0, 0), 0);
  EXPECT_EQ(ro->count, 2);
  EXPECT_TRUE(messages.contains("attempt to modify a const list"));
  EXPECT_EQ(labels[0].flags[3] & kMark, 0);
  ST_LinkLabelListFree(ro);
}

}  // namespace
