// Test support: one compilation unit that uses every producer operation
// leaving records: namespaces, every aggregate, every single-symbol adder,
// procedures (static, nested, inline, inline call sites), scopes of every
// kind, line stabs, frames, stack frames, lifetimes, macros, attributes,
// static and actual calls, cross references, include references, a code
// tree and a Sym Copy Forward link.  Linked and finished.
#pragma once

#include "builder/st_dbgbuild_api.h"
#include "builder/st_dbglink.h"

namespace sttest {

// Each push is closed by its own pop, innermost first, and everything recorded sits between the
// file push and the file pop. Nothing here frees the object, so that is left to the caller.
inline STDbg* kitchen_sink(int32_t version) {
  // Below version 15 only .dlo objects carry addresses.
  STDbg* d = STDbg_BuildInit(nullptr, version, 0, version < 15, 1, GADR_MODE_64BIT, nullptr, -1);
  STDbgBuild_SetHasSourceInfo(d, 1);
  STDbgBuild_SetLanguage(d, 3);
  STDbgBuild_SetProducerType(d, 2);
  STDbgBuild_SetProducerProperty(d, 3, 1);
  STDbgBuild_SetFrameType(d, 2, 1);
  STDbgBuild_SetMagic(d, "..bof.sink.cc.5f3e2a10..eof.");
  STDbgBuild_SetSpecialCh(d, '.');
  STDbgBuild_SetAbi(d, 1, 2);
  STDbgBuild_SetMangle(d, 3, 4);
  STDbgBuild_SetOptionFlag0(d, 1);
  STDbgBuild_SetCodeCoverageAnalysis(d, 1);
  // Opened before any symbol is added and closed only at the end, so all namespaces, types and
  // procedures lie inside this file.
  STDbgBuild_FilePush(d, "sink.cc", "src/sink.cc", "/w/src/sink.cc");
  STDbgBuild_FileAdd(d, "sink.h", "src/sink.h", "/w/src/sink.h", 40);
  STDbgBuild_IncludeReferenceAdd(d, 1);
  STDbgBuild_IncludeReferenceEnd(d, nullptr);

  STDbgBuild_NamespacePush(d, "ns", "ns");
  STDbgBuild_AggregatePush(d, ST_STM_CLASS, 24, "C", "N2ns1CE");
  STDbgBuild_ParentClassAdd(d, 0, 1, 0, 1, 1, 0, 0, 0);
  STDbgBuild_MemberAdd(d, 8, "m", "m");
  STDbgBuild_BitFieldMemberAdd(d, 67, "bits", "bits");
  STDbgBuild_StaticMemberAdd(d, "s", "s", ST_SC_DATA, "_ZN2ns1C1sE");
  STDbgBuild_VirtualFunctionTableAdd(d, 16, "_vptr");
  STDbgBuild_FriendAdd(d, 3);
  STDbgBuild_ProcDeclarationAdd(d, "meth", "_ZN2ns1C4methEv", "_ZN2ns1C4methEv");
  // A negative value, so the record has to preserve the sign.
  STDbgBuild_TemplateValueParamAdd(d, "N", -7);
  STDbgBuild_TemplateTypeParamAdd(d, "T");
  STDbgBuild_TemplateTemplateParamAdd(d, "TT");
  STDbgBuild_AggregatePop(d);
  STDbgBuild_AggregatePush(d, ST_STM_UNION, 8, "U", "U");
  STDbgBuild_MemberAdd(d, 0, "i", "i");
  STDbgBuild_AggregatePop(d);
  STDbgBuild_EnumPush(d, 4, "E", "E");
  STDbgBuild_EnumValueAdd(d, 1, "E1");
  // Negative and too large in magnitude for 16 bits, next to the small value of E1, so both small
  // and wide enumerators occur.
  STDbgBuild_EnumValueAdd(d, -300000, "E2");
  STDbgBuild_EnumPop(d);
  STDbgBuild_UsingAdd(d, 1, "std", "std");
  STDbgBuild_UsingIdAdd(d, 2, "cout", "cout");
  STDbgBuild_NamespaceAliasAdd(d, 0, "fs", "fs", "std::filesystem");
  STDbgBuild_NamespacePop(d);
  STDbgBuild_PackagePush(d, "pkg", "pkg");
  STDbgBuild_PackagePop(d);
  STDbgBuild_CommonBlockPush(d, "blk", "blk_");
  // A common block takes its members through the same call as an aggregate.
  STDbgBuild_MemberAdd(d, 0, "x", "x");
  STDbgBuild_CommonBlockPop(d);
  STDbgBuild_AggregatePush(d, ST_STM_STRUCT, 16, "V", "V");
  // An alternative's choices come before its Variant-Begin.
  STDbgBuild_VariantValueAdd(d, 1, 1);
  STDbgBuild_VariantValueAdd(d, 2, 5);
  STDbgBuild_VariantPush(d, 0);
  STDbgBuild_MemberAdd(d, 8, "alt", "alt");
  STDbgBuild_VariantPop(d);
  STDbgBuild_AggregatePop(d);
  STDbgBuild_TypedefAdd(d, "Int", "Int");
  STDbgBuild_UplevelDisplayAdd(d);

  auto A = [](uint64_t v) { return gadr_make(v); };
  // The builder takes addresses by pointer, so they need named variables. f covers 0x1000 to
  // 0x1080 with the nested procedure in its last 0x40 bytes, and g follows after a gap, from
  // 0x1100 to 0x1140.
  GAdr f0 = A(0x1000), f1 = A(0x1010), f2 = A(0x1020), f3 = A(0x1030), f4 = A(0x1040),
       f5 = A(0x1080), g0 = A(0x1100), g1 = A(0x1140);
  // f stays open until its pop at f5; the scopes, calls, cross references and stack frames up to
  // there are added while it is the current procedure.
  STDbgBuild_ProcPush(d, &f0, 0, 7, 10, 11, "f", "_Z1fv", "_Z1fv");
  STDbgBuild_SetFrameInfo(d, nullptr, 32, -32, 0x1D, 0x1E);
  STDbgBuild_LineStabAdd(d, 11, &f0, -1);
  STDbgBuild_LineStabAdd(d, 12, &f1, -1);
  STSym* p = STDbgBuild_SymAdd(d, 7, ST_ST_PARAM, 0);
  STDbgBuild_SetNames(d, p, "arg", "arg");
  // Refers to the most recently added symbol, so it has to come before the next symbol is added;
  // otherwise the lifetime would attach to something other than arg.
  STDbgBuild_LifetimeRangeTableBegin(d, STDbgBuild_LastISym(d), 2, 1, 0, 0);
  STDbg_AuxAddNPairs(d, 7, 7, 2, 7);
  STDbgBuild_ScopePush(d, &f1, ST_STM_SCOPE, 0);
  STSym* loc = STDbgBuild_SymAdd(d, 7, ST_ST_LOCAL, 0);
  STDbgBuild_SetNames(d, loc, "loc", "loc");
  STDbgBuild_LabelAdd(d, &f2, "again");
  // The try scope ends at f3, as does the scope around it, so the inner pop has to come first
  // although both pass the same address.
  STDbgBuild_ScopePush(d, &f2, ST_STM_TRY_SCOPE, 0);
  STDbgBuild_ScopePop(d, &f3, 0);
  // This scope has no address: push and pop both pass null, together with a final argument of 1.
  STDbgBuild_ScopePush(d, nullptr, ST_STM_CATCH_SCOPE, 1);
  STDbgBuild_ScopePop(d, nullptr, 1);
  STDbgBuild_ScopePop(d, &f3, 0);
  STDbgBuild_LineStabAdd(d, 14, &f2, -1);
  STDbgBuild_LineStabAdd(d, 13, &f3, -1);
  STDbgBuild_InlineCallPush(d, &f3, -1);
  STDbgBuild_InlineCallPop(d, &f4);
  STDbgBuild_InlineProcAdd(d, 1, 30, 32, 30, "inl", "_Z3inlv");
  // Starts while f is still open and ends at the same address f5, so its pop has to come before
  // that of f. It adds no line stabs of its own.
  STDbgBuild_ProcPush(d, &f4, 1, 0, 20, 20, "nested", "nested", nullptr);
  STDbgBuild_ProcPop(d, &f5, 21);
  STDbgBuild_StaticCallAdd(d, "g", -1);
  STDbgBuild_StaticCallAddWithFlags(d, "h", -1, 1, 0, 1);
  STDbgBuild_StaticCallAddAddressTaken(d);
  STDbgBuild_StaticCallAddEmpty(d);
  STDbgBuild_ActualCallAdd(d, "g", nullptr, 1, 1, 0, 1, 0, 0x1004, 5);
  STDbgBuild_ActualCallAddFlags(d, "h", nullptr, 1, 0, 1, 0);
  STDbgBuild_ActualCallAddAddressTaken(d);
  // Closes the list of actual calls, so it follows the last of them.
  STDbgBuild_ActualCallEnd(d);
  STDbgBuild_CrossReferenceAdd(d, 1, 2, 0, 12, 5);
  STDbgBuild_CrossReferenceAdd(d, 3, 1, 1, 4, 1);
  STDbgBuild_StackFrameByAdrAdd(d, 9, 8, 16, -16, 1, 2, 29);
  STDbgBuild_StackFrameByAdrAdd(d, 2, 4, 16, -16, 1, 2, 30);
  STDbgBuild_CodeTreeAdd(d, 2, 1, 0, 1, 2, 3);
  STDbgBuild_ProcPop(d, &f5, 15);
  // g has a single line stab, at its own begin. Its relative address 0 is below the size 0x40, so
  // linking does not drop it as a lone stab past the end.
  STDbgBuild_ProcPush(d, &g0, 0, 0, 40, 40, "g", "g", "g");
  STDbgBuild_LineStabAdd(d, 40, &g0, -1);
  STDbgBuild_ProcPop(d, &g1, 41);
  // The count passed with this array has to match its length of two.
  const char* args[] = {"a", "b"};
  STDbgBuild_MacroAdd(d, "MAX", args, 2, "((a)>(b)?(a):(b))", 0, 3, 9);
  STDbgBuild_HashDefineAdd(d, "ONE", "1", 0, 4, 9);
  // The variant without a position; the definition of ONE before it passes line information as
  // well.
  STDbgBuild_HashDefineAddNoPos(d, "TWO", "2");
  STDbgBuild_AttributeAdd(d, "scope.wchar_size", "4");
  STDbg_SymCopyForwardUpdateLinkAddIndex(d, 3, 2);
  STDbgBuild_SetISymGlobal(d, 1);
  // Both procedures have been popped by now, so closing the file leaves no scope open.
  STDbgBuild_FilePop(d, 50);
  // Linking needs the complete set of stabs and the end of each procedure to judge which stabs lie
  // inside, so it runs after the last pop, and before the object is finished.
  STDbg_LinkLineStabs(d);
  STDbg_BuildFinish(d);
  return d;
}

}  // namespace sttest
