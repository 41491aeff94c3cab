// Symbols behind variables: label variables, struct, namespace and typedef
// targets, weak externals, call results, typedef folding and parameter
// packs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "dbgobj/dbgrec_fixture.h"
#include "namemap/dnm_assembler.h"
#include "base/st_client.h"
#include "builder/st_dbgbuild_api.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "base/st_message.h"
#include "base/st_string.h"
#include "symtab/st_symtab.h"
#include "base/st_test_util.h"
#include "var/st_typequal.h"
#include "var/st_var.h"
#include "var/st_vararray.h"
#include "var/st_varname.h"
#include "var/st_varsym.h"

namespace {

using sttest::DbgRecords;
using sttest::FreshFlags;
using sttest::Messages;
using sttest::WithoutPrefix;

// These are symbol-type numbers as stored in a record's st field, listed as far as the tests need
// them by name. Gaps in the numbering are types with no name here, and some tests write a number
// directly.
enum : uint8_t { kStExtern = 1, kStStatic = 2, kStParam = 3, kStProc = 6, kStBlock = 7,
                 kStMember = 9, kStTypedef = 10, kStNsBegin = 25, kStNsUsing = 27,
                 kStNsAlias = 29 };

// The symbol is copied whole, with its debug object pointer, and the variable gets no symtab.
// Names, neighbours and type entries are therefore reached through that object, so the records
// have to be bound before this is called.
STVar VarOfSym(const STSym& sym, int lc) {
  STVar v;
  ST_InitVar(&v, nullptr);
  v.asym = sym;
  ST_SetVarLc(&v, lc);
  return v;
}

using VarSymTest = FreshFlags;

// Three consecutive parameters numbered 0, 1, 2 form one pack; a lone
// parameter followed by one numbered 0 does not.
TEST_F(VarSymTest, ConsecutiveNumberedParametersFormAPack) {
  DbgRecords r;
  // The ordinals run 0, 1, 2, 0, 0. Symbol 3 has ordinal 0 but its neighbour is not numbered 1, so
  // no pack starts there.
  for (uint16_t ordinal : {0, 1, 2, 0, 0}) r.syms[r.sym(kStParam, 0, "p")].paramOrdinal = ordinal;
  r.bind();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(ST_IsParamPackFromSym(&r.syms[i])) << i;
    int32_t count = -1;
    // Any element leads to the whole pack. From index 1 the search has to go back to 0 and forward
    // to 2, which gives the first symbol and a count of 3.
    EXPECT_EQ(ST_ParamPackFromSym(&r.syms[i], &count), &r.syms[0]) << i;
    EXPECT_EQ(count, 3) << i;
  }
  EXPECT_FALSE(ST_IsParamPackFromSym(&r.syms[3]));
  int32_t count = -1;
  // For a lone parameter the symbol form answers the symbol itself with count 1. The variable form
  // at the end of this test answers null instead, so the two are not interchangeable.
  EXPECT_EQ(ST_ParamPackFromSym(&r.syms[3], &count), &r.syms[3]);
  EXPECT_EQ(count, 1);

  // As variables: only C++ parameters, and the element flag by mode.
  STVar v = VarOfSym(r.syms[1], 3);
  // The second argument is a mode. Without the element flag, mode 0 accepts the variable and mode
  // 1 refuses it; once the flag is set these two answers swap, and mode 2 accepts it.
  EXPECT_TRUE(ST_IsParamPackFromVar(&v, 0));
  EXPECT_FALSE(ST_IsParamPackFromVar(&v, 1));
  EXPECT_EQ(ST_ParamPackFromVar(&v, &count), &r.syms[0]);
  EXPECT_EQ(count, 3);
  // A pack can be read like an array: three elements give the bounds 0 and 2, the upper one being
  // the count minus one.
  const STDimRecord* d = ST_ArrayDimensionFromVar(&v);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->iAuxIndexType, 0);
  EXPECT_EQ(d->low, 0);
  EXPECT_EQ(d->high, 2);
  v.varFlags |= ST_VAR_FLAG_PACK_ELEMENT;
  EXPECT_FALSE(ST_IsParamPackFromVar(&v, 0));
  EXPECT_TRUE(ST_IsParamPackFromVar(&v, 1));
  EXPECT_TRUE(ST_IsParamPackFromVar(&v, 2));
  // This is the same symbol under language 0. It is no pack, and count is set to 0 rather than
  // keeping the 3 from before.
  STVar c = VarOfSym(r.syms[1], 0);
  EXPECT_FALSE(ST_IsParamPackFromVar(&c, 0));
  EXPECT_EQ(ST_ParamPackFromVar(&c, &count), nullptr);
  EXPECT_EQ(count, 0);
  STVar lone = VarOfSym(r.syms[3], 3);
  EXPECT_EQ(ST_ParamPackFromVar(&lone, &count), nullptr);
}

TEST_F(VarSymTest, MembersArePackedOnlyAsLambdaCaptures) {
  Messages m;
  DbgRecords r;
  // The two members are numbered 0 and 1, the pattern that makes parameters a pack. Nothing marks
  // them as lambda captures, so accepting them is reported.
  r.sym(kStMember, 0, "m");
  r.syms[r.sym(kStMember, 0, "m")].paramOrdinal = 1;
  r.bind();
  EXPECT_TRUE(ST_IsParamFromSym(&r.syms[0]));
  EXPECT_TRUE(ST_IsParamPackFromSym(&r.syms[0]));
  EXPECT_TRUE(m.contains("non-capture treated as parameter pack"));
  // With the flag off a member no longer counts as a parameter and the message disappears, yet the
  // pack test by number still answers true.
  ST_SetDebugFlagFNumber(STFLAG_HandleParamPackCaptures, 0);
  m.clear();
  EXPECT_FALSE(ST_IsParamFromSym(&r.syms[0]));
  EXPECT_TRUE(ST_IsParamPackFromSym(&r.syms[0]));
  EXPECT_EQ(m.size(), 0u);
  int32_t count = -1;
  EXPECT_EQ(ST_ParamPackFromSym(&r.syms[1], &count), &r.syms[1]);
  // The count is 0 here, where a lone parameter gives 1, although both calls return the symbol
  // they were given.
  EXPECT_EQ(count, 0);
}

TEST_F(VarSymTest, NamespaceThroughUsingAndAliases) {
  DbgRecords r;
  // The last argument is the index of the symbol pointed to. The chain runs from use to a2, a1 and
  // ns, so the lookup must follow more than one alias.
  int ns = r.sym(kStNsBegin, 2, "ns");
  int a1 = r.sym(kStNsAlias, 0, "a1", ns);
  int a2 = r.sym(kStNsAlias, 0, "a2", a1);
  int use = r.sym(kStNsUsing, 0, "", a2);
  int loop = r.sym(kStNsAlias, 0, "loop");
  // An alias can be pointed at itself only after sym() has returned its index. The lookup has to
  // notice the cycle and answer null instead of running forever.
  r.syms[loop].index = loop;
  int useLoop = r.sym(kStNsUsing, 0, "", loop);
  // The object has eight symbols, so index 99 is outside the table and must be rejected before it
  // is used.
  int useNothing = r.sym(kStNsUsing, 0, "", 99);
  int td = r.sym(kStTypedef, 0, "T");
  r.bind();
  Messages m;
  EXPECT_EQ(ST_NamespaceSymFromSym(&r.syms[use]), &r.syms[ns]);
  EXPECT_EQ(ST_NamespaceSymFromSym(&r.syms[ns]), &r.syms[ns]);
  // A typedef is neither a namespace nor a link to one, so it gives null.
  EXPECT_EQ(ST_NamespaceSymFromSym(&r.syms[td]), nullptr);
  EXPECT_EQ(ST_NamespaceSymFromSym(&r.syms[useLoop]), nullptr);
  EXPECT_EQ(ST_NamespaceSymFromSym(&r.syms[useNothing]), nullptr);
  EXPECT_EQ(ST_NamespaceSymFromSym(nullptr), nullptr);
}

TEST_F(VarSymTest, StructAndTypedefTargetsFromTypeEntries) {
  DbgRecords r;
  int s = r.sym(kStBlock, ST_STM_STRUCT, "S");
  // A pointer to the struct, a union through a continued type word, an int.
  int ptr = r.aux(ST_AT_TYPE_INFO, ST_TypeInfoWord(0, 12, ST_TQ_POINTER));
  // The entry after the type word holds the index of the struct symbol.
  r.aux(ST_AT_ISYM, uint32_t(s));
  // A continued type word puts one more entry in front of the symbol index. A reader that took the
  // next entry without checking the flag would use the 0 stored there as the index.
  int cont = r.aux(ST_AT_TYPE_INFO, ST_TypeInfoWord(0, 13, 0) | ST_AUX_TYPE_INFO_CONTINUED);
  r.aux(ST_AT_MORE_TYPE_INFO, 0);
  r.aux(ST_AT_ISYM, uint32_t(s));
  int plain = r.aux(ST_AT_TYPE_INFO, ST_TypeInfoWord(0, 6, 0));
  int p = r.sym(kStStatic, 0, "p", ptr);
  int u = r.sym(kStMember, 0, "u", cont);
  int i = r.sym(kStParam, 0, "i", plain);
  // An enum value has no struct type, so its index must not be followed as if it led to a type
  // word.
  int e = r.sym(kStMember, ST_STM_ENUM_VAL, "E1", 0);
  int tdS = r.sym(kStTypedef, 0, "TS", ptr);
  int tdI = r.sym(kStTypedef, 0, "TI", plain);
  r.bind();
  EXPECT_EQ(ST_StructSymFromSym(&r.syms[p]), &r.syms[s]);
  EXPECT_EQ(ST_StructSymFromSym(&r.syms[u]), &r.syms[s]);
  EXPECT_EQ(ST_StructSymFromSym(&r.syms[s]), &r.syms[s]);
  EXPECT_EQ(ST_StructSymFromSym(&r.syms[i]), nullptr);
  EXPECT_EQ(ST_StructSymFromSym(&r.syms[e]), nullptr);
  EXPECT_EQ(ST_TypeSymFromTypedefSym(&r.syms[tdS]), &r.syms[s]);
  EXPECT_EQ(ST_TypeSymFromTypedefSym(&r.syms[tdI]), nullptr);
  // p has the same type entry as TS, but it is not a typedef, so this function refuses it.
  EXPECT_EQ(ST_TypeSymFromTypedefSym(&r.syms[p]), nullptr);
  EXPECT_EQ(ST_StructSymFromSym(nullptr), nullptr);

  STVar v = VarOfSym(r.syms[p], 0);
  v.typeHandle.iSym = s;
  EXPECT_STREQ(ST_TypeUseNameFromVar(&v), "S");
  EXPECT_EQ(ST_SymFromVar(&v), &r.syms[p]);
  // The type name comes from the variable's handle and not from its symbol. p's own entry still
  // leads to S, yet an empty handle gives an empty name.
  v.typeHandle.iSym = -1;
  EXPECT_STREQ(ST_TypeUseNameFromVar(&v), "");
}

TEST_F(VarSymTest, ValidAddressesOfSymbols) {
  DbgRecords r;
  int ext = r.sym(kStExtern, 0, "x");
  int undef = r.sym(kStExtern, 0, "y");
  // The value -1 means no address for an extern symbol. The static symbol below has the same value
  // and is still accepted, while a member is refused as it has no address of its own.
  r.syms[undef].value = -1;
  int mem = r.sym(kStMember, 0, "m");
  int stat = r.sym(kStStatic, 0, "s");
  r.syms[stat].value = -1;
  r.bind();
  EXPECT_TRUE(ST_HasValidAdrFromSym(nullptr, &r.syms[ext]));
  EXPECT_FALSE(ST_HasValidAdrFromSym(nullptr, &r.syms[undef]));
  EXPECT_FALSE(ST_HasValidAdrFromSym(nullptr, &r.syms[mem]));
  EXPECT_TRUE(ST_HasValidAdrFromSym(nullptr, &r.syms[stat]));
  EXPECT_FALSE(ST_HasValidAdrFromSym(nullptr, nullptr));
}

// A weak undefined symbol of a format-3 object that no one defines has
// address 0.
TEST_F(VarSymTest, NonexistentWeakExternsGetAddressZero) {
  STDnm dnm{};
  dnm.objectModuleFormat = 3;
  STLinkLabel label{};
  label.dnm = &dnm;
  label.llc = 11;
  // Bit 9 is given in the numbering of the file, and the map finds its place in the record's flag
  // bytes. The assembled label further down sets the same bit as 1u << 9.
  ST_FlagBytesSetFileBit(STLinkLabelFlagMap, label.flags, 9, true);
  STVar v;
  ST_InitVar(&v, nullptr);
  v.asym.st = kStExtern;
  v.asym.value = -1;
  ST_SetVarValueKnown(&v, 1);
  // All of this has to hold: format 3, an undefined label with bit 9 set, and a symbol value of
  // -1. The format, the bit and later the value are spoiled one at a time and restored where
  // needed.
  EXPECT_TRUE(ST_IsNonexistentWeakFromVar(&v, &label, nullptr));
  dnm.objectModuleFormat = 2;
  EXPECT_FALSE(ST_IsNonexistentWeakFromVar(&v, &label, nullptr));
  EXPECT_EQ(ST_ZeroWeakUndefinedAdrOfVar(&v, &label, nullptr), 1);
  dnm.objectModuleFormat = 3;
  ST_FlagBytesSetFileBit(STLinkLabelFlagMap, label.flags, 9, false);
  EXPECT_FALSE(ST_IsNonexistentWeakFromVar(&v, &label, nullptr));
  ST_FlagBytesSetFileBit(STLinkLabelFlagMap, label.flags, 9, true);

  // A different symbol type is put in to show that zeroing also writes it back to extern. The
  // known flag has to go as well, since a value held before the address changed does not belong to
  // address 0.
  v.asym.st = 2;
  EXPECT_EQ(ST_ZeroWeakUndefinedAdrOfVar(&v, &label, nullptr), 0);
  EXPECT_EQ(v.asym.value, 0);
  EXPECT_EQ(v.asym.st, kStExtern);
  EXPECT_FALSE(ST_VarIsValueKnown(&v));
  // Now valid: answered 0 and left alone.
  EXPECT_EQ(ST_ZeroWeakUndefinedAdrOfVar(&v, &label, nullptr), 0);
  EXPECT_EQ(v.asym.value, 0);
  v.asym.value = 0x1000;
  EXPECT_FALSE(ST_IsNonexistentWeakFromVar(&v, &label, nullptr));
  // A real address is not overwritten. The result 0 means that the variable stands at address 0,
  // and 1 means that it was left as it was.
  EXPECT_EQ(ST_ZeroWeakUndefinedAdrOfVar(&v, &label, nullptr), 1);
  EXPECT_EQ(ST_ZeroWeakUndefinedAdrOfVar(&v, nullptr, nullptr), 1);
}

class LabelVarTest : public FreshFlags {
 protected:
  void SetUp() override {
    FreshFlags::SetUp();
    STClient_InitDefault(&client_);
    // The callback is in place before the symtab is created, and client_ and log_ are members, so
    // they stay valid until the symtab is freed in TearDown.
    client_.RunTimeAddressFromAddress = &sttest::AddOffsetRelocation;
    symTab_ = ST_CreateSymTab(&client_, &log_, nullptr, nullptr);
    ASSERT_NE(symTab_, nullptr);
    dnm_.symTab = symTab_;
    label_.dnm = &dnm_;
    // With both indexes at -1 the label leads to no debug object, so the variable has to be built
    // from the label alone.
    label_.iDbg = label_.iSym = -1;
    label_.llc = 8;
    label_.sc = 1;
    label_.address = gadr_make(0x4000);
    // The name is a string kept in memory, and its handle is stored where a position in the name
    // map's strings would otherwise stand.
    label_.useName = int64_t(ST_MemoryIssFromString("sect"));
  }
  void TearDown() override {
    ST_FreeSymTab(symTab_);
    FreshFlags::TearDown();
  }
  STClient client_{};
  sttest::RelocationLog log_;
  STSymTab* symTab_ = nullptr;
  STDnm dnm_{};
  STLinkLabel label_{};
};

TEST_F(LabelVarTest, LabelsWithoutDebugObjectBecomeLabelVariables) {
  STVar v;
  // No symtab is passed in. The check on v.symTab below shows that it is taken from the label's
  // name map.
  ASSERT_EQ(ST_VarFromLinkLabel(&v, nullptr, &label_, 1, 1), 0);
  EXPECT_EQ(v.asym.st, 5);
  EXPECT_EQ(v.asym.sc, 1);
  EXPECT_EQ(ST_VarBt(&v), 1);
  EXPECT_TRUE(ST_VarIsValueKnown(&v));
  EXPECT_EQ(v.symTab, symTab_);
  EXPECT_STREQ(ST_UseNameFromVar(&v), "sect");
  EXPECT_EQ(uint64_t(v.asym.value), 0x4100u);
  EXPECT_EQ(log_.sc, 1);
  // Its value is its address.
  GAdr value;
  std::memcpy(&value, v.value, sizeof value);
  EXPECT_EQ(gadr_to_u64(&value), 0x4100u);

  // An error from the client is passed on unchanged, so callers can tell it from the -1 used for
  // labels that cannot become a variable.
  log_.answer = 5;
  EXPECT_EQ(ST_VarFromLinkLabel(&v, nullptr, &label_, 1, 1), 5);

  // A secondary Undefined label too; a plain Undefined one needs a symbol.
  log_ = sttest::RelocationLog{};
  label_.llc = 11;
  EXPECT_EQ(ST_VarFromLinkLabel(&v, nullptr, &label_, 1, 1), -1);
  EXPECT_EQ(log_.calls, 0);
  // Bit 15 marks the label as secondary, and that alone turns the refusal into a relocated
  // variable.
  ST_FlagBytesSetFileBit(STLinkLabelFlagMap, label_.flags, 15, true);
  EXPECT_EQ(ST_VarFromLinkLabel(&v, nullptr, &label_, 1, 1), 0);
  EXPECT_EQ(log_.calls, 1);
  EXPECT_EQ(ST_VarFromLinkLabel(&v, nullptr, nullptr, 1, 1), -1);
  EXPECT_EQ(ST_VarFromLinkLabel(nullptr, nullptr, &label_, 1, 1), -1);
}

// The extern step of building a variable: a nonexistent weak extern keeps
// address 0 and is not relocated; in an object format without that notion
// the same symbol is relocated.
TEST_F(LabelVarTest, ExternAddressesOfWeakUndefinedSymbols) {
  dnmasm::Description d;
  dnmasm::Label weak;
  weak.useName = weak.mangledName = "w";
  weak.linkName = "g_w";
  weak.llc = 11;
  weak.sc = 2;
  // These indexes tie the label to the records below: iDbg matches r.dbg.iDlo, and iSym 1 is the
  // place w gets after the entry for w.c takes index 0.
  weak.iDbg = 0;
  weak.iSym = 1;
  weak.flags = 1u << 9;
  d.labels = {weak};
  STDnm* dnm = dnmasm::Assemble(d, "/varsym/weak.dnm");
  ASSERT_NE(dnm, nullptr);
  DbgRecords r;
  r.dbg.dnm = dnm;
  r.dbg.iDlo = 0;
  r.sym(11, 1, "w.c", 2);
  int w = r.sym(kStExtern, 0, "w");
  r.syms[w].mangledName = r.str("w");
  r.syms[w].linkName = r.str("g_w");
  r.syms[w].value = -1;
  r.bind();

  STVar v;
  ST_InitVar(&v, symTab_);
  v.asym = r.syms[w];
  // Storage class 13 is put into the variable so that a change made for the relocation and not
  // undone would show up afterwards.
  v.asym.sc = 13;
  // The location starts at a value that is neither zero nor a result of relocation, so the zero
  // below must have been written by the call.
  GAdr location = gadr_make(0x77);
  dnm->objectModuleFormat = 3;
  EXPECT_EQ(ST_RelocateExternAdrFromVar(&v, &r.syms[w], &location), 0);
  EXPECT_TRUE(gadr_is_zero(&location));
  EXPECT_EQ(v.asym.sc, 13);  // the variable keeps its storage class
  EXPECT_EQ(log_.calls, 0);
  // A variable whose own location is known is relocated, with the storage
  // class of data.
  v.asym.value = 0x40;
  location = gadr_make(0x77);
  EXPECT_EQ(ST_RelocateExternAdrFromVar(&v, &r.syms[w], &location), 0);
  EXPECT_EQ(log_.calls, 1);
  // The client is told storage class 2 while the variable still holds 13 afterwards, so the change
  // lasts no longer than the relocation.
  EXPECT_EQ(log_.sc, 2);
  EXPECT_EQ(v.asym.sc, 13);
  // The unknown location is brought back and the counter cleared, so that the object format is
  // what makes the next result differ from the first one.
  v.asym.value = -1;
  log_.calls = 0;

  dnm->objectModuleFormat = 2;
  v.asym.sc = 13;
  EXPECT_EQ(ST_RelocateExternAdrFromVar(&v, &r.syms[w], &location), 0);
  EXPECT_EQ(log_.calls, 1);
  EXPECT_EQ(log_.sc, 13);
  EXPECT_EQ(v.asym.sc, 13);

  EXPECT_EQ(ST_RelocateExternAdrFromVar(&v, nullptr, &location), 1);
  EXPECT_EQ(ST_RelocateExternAdrFromVar(nullptr, &r.syms[w], &location), 1);
  STDnm_Free(dnm);
}

TEST_F(VarSymTest, CallResultOfAProcedureOrAMacro) {
  DbgRecords r;
  int proc = r.sym(kStProc, 0, "f");
  r.bind();
  STVar callee = VarOfSym(r.syms[proc], 0);
  STVar v;
  ST_InitVarFromBt(&v, nullptr, 6, 0);
  // Qualifiers are appended from the outside in, so this is a function that returns a pointer.
  // Taking the call result removes slot 0 and moves the pointer from slot 1 into it.
  ASSERT_EQ(ST_AppendTypeQualifierToVar(&v, ST_TQ_FUNCTION), 0);
  ASSERT_EQ(ST_AppendTypeQualifierToVar(&v, ST_TQ_POINTER), 0);
  EXPECT_EQ(ST_SetCallResultTypeOfVar(&v, &callee), 0);
  EXPECT_EQ(ST_TypeQualifierFromVar(&v, 0), ST_TQ_POINTER);
  EXPECT_EQ(ST_NumTypeQualifiersFromVar(&v), 1);
  // Not a function any more: nothing changes.
  EXPECT_EQ(ST_SetCallResultTypeOfVar(&v, &callee), 0);
  EXPECT_EQ(ST_NumTypeQualifiersFromVar(&v), 1);

  STVar macro;
  ST_InitVarFromBt(&macro, nullptr, ST_BT_MACRO, 0);
  // A macro as callee replaces the type outright. v was a pointer, yet it ends as basic type 6
  // with no qualifiers and a value marked known.
  EXPECT_EQ(ST_SetCallResultTypeOfVar(&v, &macro), 0);
  EXPECT_EQ(ST_VarBt(&v), 6);
  EXPECT_EQ(ST_NumTypeQualifiersFromVar(&v), 0);
  EXPECT_TRUE(ST_VarIsValueKnown(&v));
  EXPECT_EQ(ST_SetCallResultTypeOfVar(&v, nullptr), 1);
}

// A pointer to the typedef's int[4] goes back to a pointer to the typedef.
TEST_F(VarSymTest, FoldingATypedefRemovesTheQualifiersItAdded) {
  DbgRecords r;
  // The typedef's type is an array of basic type 6, and its bounds 0 and 3 stand in the last two
  // entries, which makes four elements.
  int ti = r.aux(ST_AT_TYPE_INFO, ST_TypeInfoWord(0, 6, ST_TQ_ARRAY));
  r.aux(6, 0);
  r.aux(ST_AT_DN, 0);
  r.aux(ST_AT_DN, 3);
  int td = r.sym(kStTypedef, 0, "A4", ti);
  r.bind();
  STVar typedefVar = VarOfSym(r.syms[td], 0);
  typedefVar.typedefHandle.iSym = td;
  STVar v;
  ST_InitVarFromBt(&v, nullptr, 6, 0);
  ASSERT_EQ(ST_AppendTypeQualifierToVar(&v, ST_TQ_POINTER), 0);
  ASSERT_EQ(ST_AppendTypeQualifierToVar(&v, ST_TQ_ARRAY), 0);
  v.typedefHandle = STSymHandle{-1, -1, td};
  // v's qualifiers are pointer, array and the typedef's are just array. The matching tail is cut
  // off, leaving the pointer over basic type 15 with the type handle naming the typedef. v had no
  // debug object, so it takes the typedef's, without which that handle could not be resolved.
  ASSERT_EQ(ST_FoldTypedefIntoVar(&v, &typedefVar), 0);
  EXPECT_EQ(ST_TypeQualifierFromVar(&v, 0), ST_TQ_POINTER);
  EXPECT_EQ(ST_TypeQualifierFromVar(&v, 1), 0);
  EXPECT_EQ(ST_VarBt(&v), 15);
  EXPECT_EQ(v.typeHandle.iSym, td);
  EXPECT_EQ(v.asym.dbg, &r.dbg);
  // Already a typedef: nothing to do.
  EXPECT_EQ(ST_FoldTypedefIntoVar(&v, &typedefVar), 0);

  // Qualifiers the typedef does not have: not found.
  STVar w;
  ST_InitVarFromBt(&w, nullptr, 6, 0);
  ASSERT_EQ(ST_AppendTypeQualifierToVar(&w, ST_TQ_POINTER), 0);
  // w ends in a pointer where the typedef has an array, so there is no tail to remove and the call
  // answers 1.
  EXPECT_EQ(ST_FoldTypedefIntoVar(&w, &typedefVar), 1);
  EXPECT_EQ(ST_FoldTypedefIntoVar(nullptr, &typedefVar), 1);
}

}  // namespace
