// The producer interface of the debug-object builder: header settings,
// source files, procedures (ordinary, inline and inline call sites),
// lexical scopes, aggregates, enums, namespaces, common blocks, variants
// and the single symbols inside them; frames, line stabs, macros,
// attributes, calls, cross references, lifetime tables, include references
// and code trees.
//
// Every scope-opening operation appends a begin symbol and pushes it on the
// scope stack; the matching pop appends the end symbol and links the two,
// so the Syms table comes out in source nesting order and each begin
// symbol's index word points just past its end symbol.
//
// Names are texts (NULL for none); addresses are GAdr pointers (NULL for
// none).  Where an operation takes a use name and a mangled name, equal
// texts share one string index.
#pragma once

#include <cstdint>

#include "gadr.h"
#include "base/st_codes.h"
#include "builder/st_dbgbuild.h"
#include "dbgobj/st_dbgsym.h"

// The codes the builder writes are those of base/st_codes.h.

// Type-Info word fields (least significant first: 1, 1 continued, 1, 5
// language, 7 basic type, 1, then four 4-bit type qualifiers).
inline uint32_t ST_TypeInfoWord(uint32_t language, uint32_t bt, uint32_t tq0) {
  return ((language & 31u) << 3) | ((bt & 127u) << 8) | ((tq0 & 15u) << 16);
}

// ---------------------------------------------------------------------------
// Scope stack

int STDbgBuild_StackPushISym(STDbg* dbg, int32_t iSym, uint8_t st, int32_t iTableInDnm);
int STDbgBuild_StackPushSym(STDbg* dbg, const STSym* sym);
int32_t STDbgBuild_StackPopISym(STDbg* dbg, int32_t* iTableInDnm);
STSym* STDbgBuild_StackPopSym(STDbg* dbg, int32_t* iTableInDnm);
int STDbgBuild_StackTopSetITableInDnm(STDbg* dbg, int32_t value);
int32_t STDbgBuild_StackTopGetISym(STDbg* dbg, int32_t* iTableInDnm);
STSym* STDbgBuild_StackTopGetSym(STDbg* dbg, int32_t* iTableInDnm);

STSym* STDbgBuild_SymAdd(STDbg* dbg, uint8_t sc, uint8_t st, uint8_t stm);
STSym* STDbgBuild_SymAddAndPush(STDbg* dbg, const GAdr* address, uint8_t sc, uint8_t st,
                                uint8_t stm);
// Pops the top scope and appends its end symbol; *begin (when given)
// receives the begin symbol.
STSym* STDbgBuild_SymAddAndPopFromStack(STDbg* dbg, const GAdr* address, STSym** begin);
// The use and mangled names of a symbol or procedure record.  0; -1 for a
// NULL object or record.
int STDbgBuild_SetNames(STDbg* dbg, STSym* sym, const char* useName, const char* mangledName);
int STDbgBuild_SetProcNames(STDbg* dbg, STProc* proc, const char* useName,
                            const char* mangledName);

// ---------------------------------------------------------------------------
// Current state and counters

STFile* STDbgBuild_CurrFile(STDbg* dbg);
STProc* STDbgBuild_CurrProc(STDbg* dbg);
STLineStab* STDbgBuild_CurrLineStab(STDbg* dbg);
int32_t STDbgBuild_CurrLanguage(STDbg* dbg);
int32_t STDbgBuild_NumFiles(STDbg* dbg);
int32_t STDbgBuild_NumProcs(STDbg* dbg);
int32_t STDbgBuild_NumLineStabs(STDbg* dbg);
int32_t STDbgBuild_NumSyms(STDbg* dbg);
int32_t STDbgBuild_NumAuxs(STDbg* dbg);
int32_t STDbgBuild_LastIFile(STDbg* dbg);
int32_t STDbgBuild_LastIProc(STDbg* dbg);
int32_t STDbgBuild_LastILineStab(STDbg* dbg);
int32_t STDbgBuild_LastISym(STDbg* dbg);
int32_t STDbgBuild_LastIAux(STDbg* dbg);

// ---------------------------------------------------------------------------
// Header settings

STFile* STDbgBuild_SetCurrFile(STDbg* dbg, int32_t iFile);
int STDbgBuild_SetLanguage(STDbg* dbg, uint32_t language);
int STDbgBuild_SetFrameType(STDbg* dbg, uint8_t format, int option);
int STDbgBuild_SetOptionFlag0(STDbg* dbg, int value);
int STDbgBuild_SetOptionFlag1(STDbg* dbg, int value);
int STDbgBuild_SetProducerType(STDbg* dbg, uint8_t type);
int STDbgBuild_SetProducerProperty(STDbg* dbg, int n, int on);
int STDbgBuild_SetMagic(STDbg* dbg, const char* text);
int STDbgBuild_SetHasSourceInfo(STDbg* dbg, int value);
int STDbgBuild_SetSpecialCh(STDbg* dbg, int ch);
int STDbgBuild_SetProducerInfoA(STDbg* dbg, uint8_t value);
int STDbgBuild_SetCompilationHostType(STDbg* dbg, int flag);
int STDbgBuild_SetAbi(STDbg* dbg, uint8_t style, uint8_t version);
int STDbgBuild_SetMangle(STDbg* dbg, uint8_t style, uint8_t version);
int STDbgBuild_SetISymGlobal(STDbg* dbg, int32_t iSym);
int STDbgBuild_SetCodeCoverageAnalysis(STDbg* dbg, int value);

// ---------------------------------------------------------------------------
// Files and procedures

STFile* STDbgBuild_FilePush(STDbg* dbg, const char* baseName, const char* relName,
                            const char* fullName);
STFile* STDbgBuild_FilePop(STDbg* dbg, int32_t iLineMax);
STFile* STDbgBuild_FileAdd(STDbg* dbg, const char* baseName, const char* relName,
                           const char* fullName, int32_t iLineMax);

STProc* STDbgBuild_ProcPush(STDbg* dbg, const GAdr* address, int fStatic, uint8_t procCode,
                            int32_t iLine, int32_t iLineFirstLbrac, const char* useName,
                            const char* mangledName, const char* linkName);
STProc* STDbgBuild_ProcPop(STDbg* dbg, const GAdr* endAddress, int32_t iLineMax);
STProc* STDbgBuild_InlineProcPush(STDbg* dbg, int fStatic, int32_t iLine, int32_t iLineFirstLbrac,
                                  const char* useName, const char* mangledName);
STProc* STDbgBuild_InlineProcPop(STDbg* dbg, int32_t iLineMax);
STProc* STDbgBuild_InlineProcAdd(STDbg* dbg, int fStatic, int32_t iLine, int32_t iLineMax,
                                 int32_t iLineFirstLbrac, const char* useName,
                                 const char* mangledName);
STProc* STDbgBuild_InlineCallPush(STDbg* dbg, const GAdr* address, int32_t iAux);
STProc* STDbgBuild_InlineCallPop(STDbg* dbg, const GAdr* endAddress);

// ---------------------------------------------------------------------------
// Scopes and aggregates

STSym* STDbgBuild_ScopePush(STDbg* dbg, const GAdr* address, uint8_t stm, int fOptimizedAway);
STSym* STDbgBuild_ScopePop(STDbg* dbg, const GAdr* address, int fOptimizedAway);
STSym* STDbgBuild_AggregatePush(STDbg* dbg, uint8_t stm, int64_t size, const char* useName,
                                const char* mangledName);
STSym* STDbgBuild_AggregatePop(STDbg* dbg);
STSym* STDbgBuild_EnumPush(STDbg* dbg, int64_t size, const char* useName,
                           const char* mangledName);
STSym* STDbgBuild_EnumPop(STDbg* dbg);
STSym* STDbgBuild_CommonBlockPush(STDbg* dbg, const char* useName, const char* mangledName);
STSym* STDbgBuild_CommonBlockPop(STDbg* dbg);
// A variant part follows its Variant-Tag member: for each alternative, its
// choices (STDbgBuild_VariantValueAdd), then the alternative itself
// (STDbgBuild_VariantPush, its members, STDbgBuild_VariantPop).  Symbols
// are appended in the order of the calls, and the member walks read an
// alternative's choices in front of its Variant-Begin.
STSym* STDbgBuild_VariantPush(STDbg* dbg, int64_t value);
STSym* STDbgBuild_VariantPop(STDbg* dbg);
STSym* STDbgBuild_NamespacePush(STDbg* dbg, const char* useName, const char* mangledName);
STSym* STDbgBuild_NamespacePop(STDbg* dbg);
STSym* STDbgBuild_PackagePush(STDbg* dbg, const char* useName, const char* mangledName);
STSym* STDbgBuild_PackagePop(STDbg* dbg);

// ---------------------------------------------------------------------------
// Single symbols

STSym* STDbgBuild_MemberAdd(STDbg* dbg, int64_t offset, const char* useName,
                            const char* mangledName);
STSym* STDbgBuild_BitFieldMemberAdd(STDbg* dbg, int64_t bitOffset, const char* useName,
                                    const char* mangledName);
STSym* STDbgBuild_StaticMemberAdd(STDbg* dbg, const char* useName, const char* mangledName,
                                  uint8_t sc, const char* linkName);
STSym* STDbgBuild_ParentClassAdd(STDbg* dbg, int64_t offset, int32_t iSymOfBase, int isPointer,
                                 int isVirtual, int isDirect, int isHidden, int access,
                                 int viaDeref);
STSym* STDbgBuild_FriendAdd(STDbg* dbg, int32_t index);
STSym* STDbgBuild_VirtualFunctionTableAdd(STDbg* dbg, int64_t value, const char* name);
STSym* STDbgBuild_TemplateValueParamAdd(STDbg* dbg, const char* name, int64_t value);
STSym* STDbgBuild_TemplateTypeParamAdd(STDbg* dbg, const char* name);
STSym* STDbgBuild_TemplateTemplateParamAdd(STDbg* dbg, const char* name);
STSym* STDbgBuild_EnumValueAdd(STDbg* dbg, int64_t value, const char* name);
STSym* STDbgBuild_VariantValueAdd(STDbg* dbg, int64_t low, int64_t high);
STSym* STDbgBuild_LabelAdd(STDbg* dbg, const GAdr* address, const char* name);
STSym* STDbgBuild_TypedefAdd(STDbg* dbg, const char* useName, const char* mangledName);
STSym* STDbgBuild_ProcDeclarationAdd(STDbg* dbg, const char* useName, const char* mangledName,
                                     const char* linkName);
STSym* STDbgBuild_NamespaceAliasAdd(STDbg* dbg, int32_t index, const char* useName,
                                    const char* mangledName, const char* target);
STSym* STDbgBuild_UsingAdd(STDbg* dbg, int32_t index, const char* useName,
                           const char* mangledName);
STSym* STDbgBuild_UsingIdAdd(STDbg* dbg, int32_t index, const char* useName,
                             const char* mangledName);
STSym* STDbgBuild_UplevelDisplayAdd(STDbg* dbg);
// Storage class Optimized-Away, value invalid.  0; -1 for NULL arguments.
int STDbgBuild_SymLocationSetToOptimizedAway(STDbg* dbg, STSym* sym);

// ---------------------------------------------------------------------------
// Frames

// The procedure's Frames record (proc NULL: the current one), filled by the
// frame format; NULL after an error.
void* STDbgBuild_SetFrameInfo(STDbg* dbg, STProc* proc, int64_t frameValue0, int64_t frameValue1,
                              uint32_t frameWord0, uint32_t frameWord1);
// A stack-frame record at offset from the procedure's begin, with a new
// Frames record (none, iFrame -1, when the format has no records).  0.
int STDbgBuild_StackFrameByAdrAdd(STDbg* dbg, int32_t iSym, uint64_t offset, int64_t frameValue0,
                                  int64_t frameValue1, uint32_t frameWord0, uint32_t frameWord1,
                                  int32_t reg);

// ---------------------------------------------------------------------------
// Line stabs, macros, attributes

// NULL without source information or a current procedure.
STLineStab* STDbgBuild_LineStabAdd(STDbg* dbg, int32_t iLine, const GAdr* address,
                                   int32_t iLineStabMagic);
STHashDefine* STDbgBuild_HashDefineAdd(STDbg* dbg, const char* name, const char* value,
                                       int32_t iFile, int32_t iLine, int32_t iCol);
STHashDefine* STDbgBuild_HashDefineAddNoPos(STDbg* dbg, const char* name, const char* value);
// A function-like macro: "<MACRO>(a,b)</MACRO> " followed by the body.
STHashDefine* STDbgBuild_MacroAdd(STDbg* dbg, const char* name, const char* const* argNames,
                                  int argCount, const char* body, int32_t iFile, int32_t iLine,
                                  int32_t iCol);
STHashDefine* STDbgBuild_MacroAddNoPos(STDbg* dbg, const char* name, const char* const* argNames,
                                       int argCount, const char* body);
STAttribute* STDbgBuild_AttributeAdd(STDbg* dbg, const char* name, const char* value);

// ---------------------------------------------------------------------------
// Calls

int STDbgBuild_StaticCallAdd(STDbg* dbg, const char* calleeName, int32_t iSym);
int STDbgBuild_StaticCallAddUnnamed(STDbg* dbg, void* unused, int32_t iSym);
int STDbgBuild_StaticCallAddWithFlags(STDbg* dbg, const char* calleeName, int32_t iSym, int flag2,
                                      int flag3, int flag4);
int STDbgBuild_StaticCallAddAddressTaken(STDbg* dbg);
int STDbgBuild_StaticCallAddEmpty(STDbg* dbg);
int32_t STDbgBuild_ActualCallAdd(STDbg* dbg, const char* calleeName, void* unused, int f2, int f6,
                                 int f7, int f8, int f9, int64_t value, int64_t extra);
int STDbgBuild_ActualCallEnd(STDbg* dbg);
int STDbgBuild_ActualCallAddFlags(STDbg* dbg, const char* calleeName, void* unused, int f2, int f3,
                                  int f4, int f5);
int STDbgBuild_ActualCallAddAddressTaken(STDbg* dbg);
STActualCall* STDbg_ActualCallFromICall(STDbg* dbg, int32_t iCall);

// ---------------------------------------------------------------------------
// Cross references, lifetimes, includes, code trees

STCrossReference* STDbgBuild_CrossReferenceAdd(STDbg* dbg, int32_t iSym, uint8_t refType,
                                               int32_t iFile, int32_t iLine, int32_t iCol);
// The symbol's index2 = a new Life-Time aux entry, followed by a Dn entry
// holding count.  0; -1 after an error or without source information.
int STDbgBuild_LifetimeRangeTableBegin(STDbg* dbg, int32_t iSym, int32_t count, int f1, int f2,
                                       int f3);
int STDbgBuild_IncludeReferenceAdd(STDbg* dbg, int32_t iFile);
int STDbgBuild_IncludeReferenceEnd(STDbg* dbg, void* unused);
STCodeTree* STDbgBuild_CodeTreeAdd(STDbg* dbg, int32_t iSym, uint32_t isType, uint32_t link,
                                   uint8_t statementKind, uint8_t exprKind, uint8_t opKind);
