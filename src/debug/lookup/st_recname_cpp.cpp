// C++ names of symbols, procedures and link labels, the name-kind tests
// built on them, and lambda classes and procedures.

#include <cstring>

#include "gen_mem.h"
#include "lookup/st_context.h"
#include "base/st_cppname.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgsym.h"
#include "namemap/st_dnmrec.h"
#include "base/st_message.h"
#include "lookup/st_proc.h"
#include "lookup/st_recacc.h"
#include "lookup/st_recname.h"

namespace {

// Procedure flags read here, by their bit.
constexpr uint32_t kMemberFunctionFlag = 1u << 3;
constexpr uint32_t kLambdaFlag = 1u << 13;


// A missing debug object counts as version 0, so each version test in this file then takes the
// branch for older objects.
int dbg_version(const STDbg* dbg) { return dbg == nullptr ? 0 : dbg->version; }

}  // namespace

// ---------------------------------------------------------------------------
// C++ names

const char* ST_CppNameFromSym(const STSym* sym, int fUseName, uint8_t* style) {
  // The style is cleared before the first early return, so a caller that gets NULL reads 0 rather
  // than a leftover value.
  if (style != nullptr) *style = 0;
  if (sym == nullptr || ST_LanguageFromSym(sym) != ST_LANG_CXX) return nullptr;
  // Equal string indexes mean that the procedure has no separate mangled form. Symbols of other
  // kinds pass even when both names are the same string.
  if (sym->st == 6 && sym->useName == sym->mangledName) return nullptr;
  if (style != nullptr) *style = ST_CppMangleStyleFromSym(sym);
  return fUseName ? ST_UseNameFromSym(sym) : ST_MangledNameFromSym(sym);
}

// Works like the symbol form, but the equal-names test applies without a kind check, since the
// record is a procedure already.
const char* ST_CppNameFromProc(const STProc* proc, int fUseName, uint8_t* style) {
  if (style != nullptr) *style = 0;
  if (proc == nullptr || ST_LanguageFromProc(proc) != ST_LANG_CXX) return nullptr;
  if (proc->useName == proc->mangledName) return nullptr;
  if (style != nullptr) *style = ST_CppMangleStyleFromProc(proc);
  return fUseName ? ST_NameFromProc(proc) : ST_MangledNameFromProc(proc);
}

// ---------------------------------------------------------------------------
// Name-kind tests

int ST_IsConstructorProc(const STProc* proc) {
  // The mangled name is asked for, because the name test needs the spelling that belongs to the
  // style. The last argument, 0 here and 1 in the next function, decides whether destructors
  // count.
  uint8_t style = 0;
  const char* name = ST_CppNameFromProc(proc, 0, &style);
  return name != nullptr && ST_IsConstructorOrDestructorName(style, name, 1, 0) ? 1 : 0;
}

int ST_IsConstructorOrDestructorProc(const STProc* proc) {
  uint8_t style = 0;
  const char* name = ST_CppNameFromProc(proc, 0, &style);
  return name != nullptr && ST_IsConstructorOrDestructorName(style, name, 1, 1) ? 1 : 0;
}

int ST_IsConstructorFromLineProc(const STProc* proc, int line) {
  // Line -1 is refused before the comparison, because otherwise any constructor with a first line
  // of -1 or more would pass.
  if (line == -1 || proc == nullptr || !ST_IsConstructorProc(proc)) return 0;
  return ST_ILineFromProc(proc) >= line ? 1 : 0;
}

namespace {
// Shared by both member-function tests. With the flag clear and a name that reads as a class
// member, an object of version 25 gives 0 under versionRule and 1 without it; at version 20 both
// give 1.
int member_function(const STProc* proc, bool versionRule) {
  uint8_t style = 0;
  const char* name = ST_CppNameFromProc(proc, 0, &style);
  // A procedure without a C++ name gives 0 even when its flag is set.
  if (name == nullptr) return 0;
  const bool flag = (proc->procFlags & kMemberFunctionFlag) != 0;
  if (versionRule && dbg_version(proc->dbg) >= 23) return flag ? 1 : 0;
  return flag || ST_IsClassMemberMangledName(style, name) ? 1 : 0;
}
}  // namespace

int ST_IsMemberFunctionProc(const STProc* proc) { return member_function(proc, true); }
int ST_IsMemberFunctionProcByName(const STProc* proc) { return member_function(proc, false); }

// Finds the enclosing class through the procedure's symbol and looks at the one symbol that
// follows the class begin.
int ST_IsTemplateClassMemberProc(const STProc* proc) {
  if (!ST_IsMemberFunctionProc(proc)) return 0;
  STSym* sym = ST_SymFromProc(proc);
  STSym* cls = sym == nullptr ? nullptr : ST_ContainingBlockSymFromSym(sym);
  if (cls == nullptr || cls->st != 7 || cls->dbg == nullptr) return 0;  // a class body
  STDbg* dbg = cls->dbg;
  const int iCls = STDbg_ISymFromSym(dbg, cls);
  const int iEnd = STDbg_ISymSkipFromSym(dbg, cls);  // just past the class scope
  // The skip index lies just past the scope, so a class at 10 needs a skip index of at least 12
  // for symbol 11 to be inside it.
  if (iCls < 0 || iEnd <= iCls + 1) return 0;
  const STSym* next = STDbg_SymFromISym(dbg, iCls + 1);
  if (next == nullptr) return 0;
  return next->st == 31 || next->st == 32 || next->st == 37 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Lambdas

int ST_IsLambdaClassSym(const STSym* sym) {
  if (sym == nullptr || sym->st != 7) return 0;
  // From version 40 on the kind alone decides, and neither language nor name is looked at.
  if (dbg_version(sym->dbg) >= 40) return sym->stm == 20 ? 1 : 0;
  if (sym->stm != 6 || ST_LanguageFromSym(sym) != ST_LANG_CXX) return 0;
  return ST_IsLambdaClassName(ST_UseNameFromSym(sym));
}

// The containing scope may be missing or no class; ST_IsLambdaClassSym answers 0 for both, so no
// separate test is needed.
STSym* ST_LambdaClassSymFromMemberSym(const STSym* sym) {
  if (sym == nullptr || sym->st != 9) return nullptr;
  STSym* cls = ST_ContainingBlockSymFromSym(const_cast<STSym*>(sym));
  return ST_IsLambdaClassSym(cls) ? cls : nullptr;
}

namespace {
// Both conditions must hold; with the option off, even new objects are judged by name.
bool lambda_flag_decides(const STDbg* dbg) {
  return STConfig_GetOption(STFLAG_UseLambdaFlag) != 0 && dbg_version(dbg) >= 40;
}
}  // namespace

int ST_IsLambdaProcSym(const STSym* sym) {
  if (sym == nullptr || sym->st != 6 || ST_LanguageFromSym(sym) != ST_LANG_CXX) return 0;
  if (lambda_flag_decides(sym->dbg)) {
    const STProc* proc = ST_ProcFromSym(sym);
    return proc != nullptr && (proc->procFlags & kLambdaFlag) != 0 ? 1 : 0;
  }
  return std::strstr(ST_UseNameFromSym(sym), "[lambda") != nullptr ? 1 : 0;
}

// When the flag decides, it is read straight from the procedure, without the language test of the
// symbol form. Otherwise the procedure's symbol is judged by its use name.
int ST_IsLambdaProc(const STProc* proc) {
  if (proc == nullptr) return 0;
  if (lambda_flag_decides(proc->dbg)) return (proc->procFlags & kLambdaFlag) != 0 ? 1 : 0;
  return ST_IsLambdaProcSym(ST_SymFromProc(proc));
}
