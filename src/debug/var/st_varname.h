// Variables made up without a symbol, the names of variables and symbols,
// the type and typedef handles of a variable, small facts about a variable,
// the size and sign of wchar_t, #define records, and copying the type of
// one variable into another.
//
// Made-up variables carry a symbol type of their own in their symbol copy:
// 60 made from a name, 61 a made-up constant, 62 made from a basic type.
// Names stored into a variable are memory-resident strings: the variable
// points at the caller's text, which must outlive it.
#pragma once

#include <cstdint>

#include "gadr.h"

struct STVar;
struct STSym;
struct STDbg;
struct STDnm;
struct STSymTab;
struct STContext;
struct STHashDefine;
struct STArchitectureInfo;

// ---------------------------------------------------------------------------
// Made-up variables; each answers 0.

// ST_InitVar for from's symtab, then from's names.
int ST_InitVarWithNamesFromVar(STVar* var, const STVar* from);
// st 60 with both names name, or the two names given.
int ST_InitVarFromName(STVar* var, STSymTab* symTab, const char* name);
int ST_InitVarFromNames(STVar* var, STSymTab* symTab, const char* useName,
                        const char* mangledName);
// ST_InitVarFromNames without a symtab and with sym's use and mangled names.
int ST_InitVarFromSymNames(STVar* var, const STSym* sym);
// st 62, basic type bt (low 7 bits), the value-known flag fValueKnown.
int ST_InitVarFromBt(STVar* var, STSymTab* symTab, int bt, int fValueKnown);
int ST_InitVarFromBtAndInt32(STVar* var, STSymTab* symTab, int bt, int fValueKnown, int32_t i32);
int ST_InitVarFromBtAndInt64(STVar* var, STSymTab* symTab, int bt, int fValueKnown, int64_t i64);
// A value-known Int of st 61 holding i64.
int ST_InitVarFromConstant(STVar* var, STSymTab* symTab, int64_t i64);
// A value-known Adr holding the address, its location set from the value.
int ST_InitVarFromAdr(STVar* var, STSymTab* symTab, const GAdr* adr);
int ST_InitVarFromU32Adr(STVar* var, STSymTab* symTab, uint32_t u32);
// A pointer to bt, not value-known; the Adr forms also hold the address as
// value and location.
int ST_InitPointerVarFromBt(STVar* var, STSymTab* symTab, int bt, int fValueKnown);
int ST_InitPointerVarFromAdr(STVar* var, STSymTab* symTab, const GAdr* adr, int bt,
                             int fValueKnown);
int ST_InitPointerVarFromU32Adr(STVar* var, STSymTab* symTab, uint32_t u32, int bt,
                                int fValueKnown);
// Re-initialises the type as ST_InitVarFromBt, keeping the symbol copy, the
// value buffer, the language and the value-known flag (the kept flag wins).
int ST_ResetVarTypeToBt(STVar* var, int bt, int fValueKnown);

// ---------------------------------------------------------------------------
// Names.  The setters answer 0 (1 for a NULL variable); the getters answer
// "" for a NULL variable or symbol.

int ST_SetNamesOfVarFromVar(STVar* var, const STVar* from);
STVar* ST_ClearNamesOfVar(STVar* var);
int ST_SetNameOfVar(STVar* var, const char* name);
int ST_SetUseAndMangledNamesOfVar(STVar* var, const char* useName, const char* mangledName);
int ST_SetNamesOfVar(STVar* var, const char* useName, const char* mangledName,
                     const char* linkName);
// ST_UseNameFromVar and ST_NameFromVar give the same answer.
const char* ST_UseNameFromVar(const STVar* var);
const char* ST_NameFromVar(const STVar* var);
const char* ST_MangledNameFromVar(const STVar* var);
const char* ST_NameOrMangledNameFromVar(const STVar* var, int fMangled);
int ST_HasUseNameFromVar(const STVar* var);
// The names of symbols are dbgobj/st_dbgacc.h's.

// ---------------------------------------------------------------------------
// Type and typedef handles.

// NULL for a procedure variable.  Without a symtab but with a debug object:
// the symbol at typeHandle's symbol index in that object.
STSym* ST_TypeSymFromVar(const STVar* var);
STSym* ST_TypedefSymFromVar(const STVar* var);
const char* ST_TypeNameFromVar(const STVar* var);
const char* ST_TypedefNameFromVar(const STVar* var);
STDbg* ST_TypeDbgFromVar(const STVar* var);
// With a symbol (debug object), the variable's symtab becomes the symbol's
// (object's); the handle names it (invalid for NULL).  0; 1 for a NULL var.
int ST_SetTypeOfVarFromSym(STVar* var, const STSym* sym);
int ST_SetTypedefOfVarFromSym(STVar* var, const STSym* sym);
int ST_SetTypeOfVarFromDbg(STVar* var, STDbg* dbg, int iSym);
int ST_SetTypedefOfVarFromDbg(STVar* var, STDbg* dbg, int iSym);
// The symtab and the handle of from.
int ST_CopyTypeOfVar(STVar* to, const STVar* from);
int ST_CopyTypedefOfVar(STVar* to, const STVar* from);
int ST_ClearTypeOfVar(STVar* var);
int ST_ClearTypedefOfVar(STVar* var);

// ---------------------------------------------------------------------------
// Variable facts (NULL when absent, predicates 0).

// The variable's own language unless 31; for 31 its object's, or 31 without
// one.  NULL: 0.
int ST_LanguageFromVar(const STVar* var);
// Bit (n mod 32) of the producer properties of the variable's object.
int ST_HasProducerPropertyFromVar(const STVar* var, int n);
STSymTab* ST_SymTabFromVar(const STVar* var);
STDbg* ST_DbgFromVar(const STVar* var);
STDnm* ST_DnmFromVar(const STVar* var);
int ST_EndianFlagFromVar(const STVar* var);
// The architecture record that sizes the variable: the 64-bit default for
// debugger-local variables (sc 7, 9) without type constructors other than
// Adr, the current address mode's while debug flag 57 is set, else the
// symtab's (or, with a warning, the symtab of the symbol copy's debug
// object), else the current address mode's after "[ST_ArchitectureInfoFromVar]:
// symTab not set".
STArchitectureInfo* ST_ArchitectureInfoFromVar(const STVar* var);
int ST_IsDebuggerLocalFromVar(const STVar* var);  // sc 7 or 9
// A C++ parameter named exactly "this".
int ST_IsThisFromVar(const STVar* var);
// The C++ null-pointer constant: a value-known pointer to Void (or bt 0)
// named "nullptr" or "__null", in a symtab whose language hint is C++.
int ST_IsNullPtrFromVar(const STVar* var);
int ST_IsInFirstDnmFromVar(const STVar* var);
int ST_IsTypeInFirstDnmFromVar(const STVar* var);
// The symbol copy has a debug object, or (without one) there is a symtab.
int ST_IsBoundFromVar(const STVar* var);

// ---------------------------------------------------------------------------
// wchar_t.  Without a size in the symtab's description: 32 bits, signed,
// after the warning "The compiler is not new enough to generate symbol
// information for wchar_t..." once per symtab.  A NULL symtab warns
// "[ST_GetWchartSize]: Got NULL symTab\n" (or ST_GetWchartSigned) and gives
// the same defaults.

// Bits 0 of STSymTab::wcharSigned hold the sign; bit 7 records that the
// missing-information warning was given.
enum : uint8_t { ST_WCHAR_SIGNED = 1u << 0, ST_WCHAR_WARNED = 1u << 7 };
int ST_GetWchartSize(STSymTab* symTab, int fBytes);
int ST_GetWchartSigned(STSymTab* symTab);

// ---------------------------------------------------------------------------
// #define records.

// "" for NULL, NULL when the iss is all ones, else the string through the
// record's name map (flag bit 0) or debug object.
const char* ST_NameFromHashDefine(const STHashDefine* def);
const char* ST_ValueFromHashDefine(const STHashDefine* def);
// The name maps of the symtab in search order, then its debug objects
// (loaded temporarily); the name is lower-cased first when the context's
// language ignores case.
STHashDefine* ST_HashDefineFromName(STSymTab* symTab, STContext* context, const char* name);
// The context's debug object, then its name map (both must exist).
STHashDefine* ST_HashDefineFromContext(STContext* context, const char* name);

// ---------------------------------------------------------------------------
// Type copy: var takes from's type and keeps its symtab, symbol copy, value
// buffer, language, value-known flag, varFlags bits 5 and 6 (and, for sc
// Register-Bits, its bit-field geometry).  Symtab mismatches are reported
// and the copy still takes place.  0.
int ST_SetVarTypeFromVarType(STSymTab* defSymTab, STVar* var, STVar* from);
