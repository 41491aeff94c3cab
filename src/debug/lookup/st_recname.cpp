// Names of name-map records, the C++ styles of records, the template
// qualifier test and the shape of lambda class names.

#include "lookup/st_recname.h"

#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgsym.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "base/st_string.h"
#include "base/st_strwildlib.h"
#include "dbgobj/st_sympred.h"

namespace {

// The text of a string index of a record owned by dnm.
const char* text(const STDnm* dnm, int64_t iss) {
  // The const_cast is there only because the lookup takes a non-const name map. The index is
  // handed over as unsigned, so a negative iss would arrive as a very large offset.
  return STDnm_StringFromIss(const_cast<STDnm*>(dnm), uint64_t(iss));
}

// One template serves every record type here: the caller passes a pointer to the member holding
// the string index, and the record's own dnm supplies the string table. A record type used with it
// therefore needs a dnm member and an int64_t index field.
template <typename R>
const char* field(const R* r, int64_t R::*f) {
  // Only a NULL record is answered here; the owner and index are passed on to the name map's
  // lookup unchecked.
  return r == nullptr ? "" : text(r->dnm, r->*f);
}

}  // namespace

// ---------------------------------------------------------------------------
// Name getters

const char* ST_UseNameFromLinkLabel(const STLinkLabel* label) {
  return field(label, &STLinkLabel::useName);
}
const char* ST_MangledNameFromLinkLabel(const STLinkLabel* label) {
  return field(label, &STLinkLabel::mangledName);
}
const char* ST_LinkNameFromLinkLabel(const STLinkLabel* label) {
  return field(label, &STLinkLabel::linkName);
}
const char* ST_BestLinkNameFromLinkLabel(const STLinkLabel* label) {
  if (label == nullptr) return "";
  // An index of 0 counts as no name, so the choice falls from link name to mangled name to use
  // name. With linkName 0 and mangledName 52, the string at index 52 is returned.
  if (label->linkName != 0) return ST_LinkNameFromLinkLabel(label);
  if (label->mangledName != 0) return ST_MangledNameFromLinkLabel(label);
  return ST_UseNameFromLinkLabel(label);
}
int64_t ST_SizeFromLinkLabel(const STLinkLabel* label) {
  return label == nullptr ? 0 : label->size;
}
const char* ST_LinkNameFromLinkageStub(const STLinkageStub* stub) {
  return field(stub, &STLinkageStub::linkName);
}
const char* ST_UseNameFromType(const STUserType* type) { return field(type, &STUserType::useName); }
const char* ST_MangledNameFromType(const STUserType* type) {
  return field(type, &STUserType::mangledName);
}
const char* ST_NameFromLibrary(const STLibrary* library) { return field(library, &STLibrary::name); }
const char* ST_BaseNameFromLibrary(const STLibrary* library) {
  return field(library, &STLibrary::baseName);
}
const char* ST_ExecBaseNameFromLinkAgainst(const STLinkAgainst* la) {
  return field(la, &STLinkAgainst::execBaseName);
}
const char* ST_ExecRelNameFromLinkAgainst(const STLinkAgainst* la) {
  return field(la, &STLinkAgainst::execRelName);
}
const char* ST_ExecFullNameFromLinkAgainst(const STLinkAgainst* la) {
  return field(la, &STLinkAgainst::execFullName);
}
const char* ST_MagicFromLinkAgainst(const STLinkAgainst* la) {
  return field(la, &STLinkAgainst::magic);
}
const char* ST_NameFromDloFile(const STDloFile* dlo) { return field(dlo, &STDloFile::name); }
const char* ST_BaseNameFromDloFile(const STDloFile* dlo) { return field(dlo, &STDloFile::baseName); }
const char* ST_PathFromDloFile(const STDloFile* dlo) { return field(dlo, &STDloFile::path); }
const char* ST_MagicFromDloFile(const STDloFile* dlo) { return field(dlo, &STDloFile::magic); }
const char* ST_OrigMagicFromDloFile(const STDloFile* dlo) {
  return field(dlo, &STDloFile::origMagic);
}
const char* ST_BaseNameFromUpdateInfo(const STUpdateInfo* u) {
  return field(u, &STUpdateInfo::baseName);
}
const char* ST_MagicFromUpdateInfo(const STUpdateInfo* u) { return field(u, &STUpdateInfo::magic); }
const char* ST_UpdateMagicFromUpdateInfo(const STUpdateInfo* u) {
  return field(u, &STUpdateInfo::updateMagic);
}
const char* ST_UpdateOrigMagicFromUpdateInfo(const STUpdateInfo* u) {
  return field(u, &STUpdateInfo::updateOrigMagic);
}

// ---------------------------------------------------------------------------
// Styles

uint8_t ST_CppAbiStyleFromDbg(const STDbg* dbg) {
  if (dbg == nullptr) return 0;
  // Style 0 means unset: a nonzero style of the object itself wins over the name map's. An object
  // with 0 in a map with style 3 answers 3.
  if (dbg->lcAbiStyle != 0) return dbg->lcAbiStyle;
  return dbg->dnm != nullptr ? dbg->dnm->cppAbiStyle : 0;
}
uint8_t ST_CppMangleStyleFromDbg(const STDbg* dbg) {
  if (dbg == nullptr) return 0;
  if (dbg->lcMangleStyle != 0) return dbg->lcMangleStyle;
  return dbg->dnm != nullptr ? dbg->dnm->cppMangleStyle : 0;
}
uint8_t ST_CppAbiStyleFromSym(const STSym* sym) {
  return sym == nullptr ? 0 : ST_CppAbiStyleFromDbg(sym->dbg);
}
uint8_t ST_CppMangleStyleFromSym(const STSym* sym) {
  return sym == nullptr ? 0 : ST_CppMangleStyleFromDbg(sym->dbg);
}
uint8_t ST_CppAbiStyleFromProc(const STProc* proc) {
  return proc == nullptr ? 0 : ST_CppAbiStyleFromDbg(proc->dbg);
}
uint8_t ST_CppMangleStyleFromProc(const STProc* proc) {
  return proc == nullptr ? 0 : ST_CppMangleStyleFromDbg(proc->dbg);
}
uint8_t ST_CppAbiStyleFromLinkLabel(const STLinkLabel* label) {
  // A label has only its name map to go by here, so a style set on a single debug object does not
  // show in this answer.
  return label == nullptr || label->dnm == nullptr ? 0 : label->dnm->cppAbiStyle;
}
uint8_t ST_CppMangleStyleFromLinkLabel(const STLinkLabel* label) {
  return label == nullptr || label->dnm == nullptr ? 0 : label->dnm->cppMangleStyle;
}
uint8_t ST_CppAbiStyleFromType(const STUserType* type) {
  return type == nullptr || type->dnm == nullptr ? 0 : type->dnm->cppAbiStyle;
}
uint8_t ST_CppMangleStyleFromType(const STUserType* type) {
  return type == nullptr || type->dnm == nullptr ? 0 : type->dnm->cppMangleStyle;
}

// ---------------------------------------------------------------------------
// Template qualifier

int ST_HasTemplateTqFromSym(const STSym* sym) {
  // ST_HasTypeFromSym has to stay first: the later operands dereference sym, so a NULL symbol must
  // be turned away there. An index of -1 has no aux entry to read.
  if (!ST_HasTypeFromSym(sym) || sym->index == -1 || sym->st == 6 || sym->dbg == nullptr) return 0;
  STDbg* dbg = sym->dbg;
  const uint32_t* ti = STDbg_AuxFromIAux(dbg, sym->index, ST_AT_TYPE_INFO);
  if (ti == nullptr) return 0;
  // The 19 qualifier positions: 4 in the Type-Info word, 7 in the
  // More-Type-Info word (around its flag nibble), 8 in More-Type-Info2.
  uint8_t tq[20] = {};
  // Position p sits in bits 16+4p to 19+4p, lowest nibble first: in 0x00B10000, tq[0] is 1 and
  // tq[1] is 11.
  for (int p = 0; p < 4; ++p) tq[p] = uint8_t((*ti >> (16 + 4 * p)) & 15u);
  const uint32_t language = (*ti >> 3) & 31u;
  // For language 4 the continuation bit is not followed, leaving just the first four positions to
  // examine.
  if ((*ti & ST_AUX_TYPE_INFO_CONTINUED) != 0 && language != 4) {
    const uint32_t* mti = STDbg_AuxFromNext(dbg, ti, ST_AT_MORE_TYPE_INFO);
    if (mti != nullptr) {
      for (int p = 0; p < 4; ++p) tq[4 + p] = uint8_t((*mti >> (4 * p)) & 15u);
      // Bits 16 to 19 are the flag nibble and are skipped, so tq[8] to tq[10] come from bits 20 to
      // 31.
      for (int p = 0; p < 3; ++p) tq[8 + p] = uint8_t((*mti >> (20 + 4 * p)) & 15u);
      if ((*mti & ST_AUX_MORE_TYPE_INFO_CONTINUED) != 0) {
        const uint32_t* mti2 = STDbg_AuxFromNext(dbg, mti, ST_AT_MORE_TYPE_INFO2);
        if (mti2 != nullptr)
          for (int p = 0; p < 8; ++p) tq[11 + p] = uint8_t((*mti2 >> (4 * p)) & 15u);
      }
    }
  }
  // The list ends at the first zero position, so an 11 behind a gap does not count: a Type-Info
  // word with 0x00B1 in its upper half gives 1, one with 0x00B0 gives 0.
  for (int p = 0; p < 19 && tq[p] != 0; ++p)
    if (tq[p] == 11) return 1;
  return 0;
}

// ---------------------------------------------------------------------------
// Lambda class names

namespace {

// Length of the balanced group that opens at s (s[0] is open), or 0 when
// it is unbalanced.
int group(const char* s, char open, char close) {
  // Any result that is not positive becomes 0, so callers need one test for failure and can never
  // advance by a negative length or loop in place.
  const int32_t n = ST_BracketGroupLength(s, open, close, 0);
  return n > 0 ? n : 0;
}

int blanks(const char* s) {
  // The terminator is neither blank nor tab, so the scan stops at the end of the string.
  int i = 0;
  while (s[i] == ' ' || s[i] == '\t') ++i;
  return i;
}

// The last part: "[lambda", blanks, (...), blanks, "(instance...)", "]",
// and the end of the name.
bool is_lambda_part(const char* s) {
  static const char kLambda[] = "[lambda";
  // A shorter string mismatches at its terminator, so nothing past its end is read.
  for (int i = 0; kLambda[i] != 0; ++i)
    if (s[i] != kLambda[i]) return false;
  // sizeof counts the terminating zero, hence the minus 1: s moves on by 7.
  s += sizeof kLambda - 1;
  s += blanks(s);
  if (*s != '(') return false;
  int n = group(s, '(', ')');
  if (n == 0) return false;
  s += n;
  s += blanks(s);
  if (*s != '(') return false;
  n = group(s, '(', ')');
  if (n == 0) return false;
  static const char kInstance[] = "instance";
  // s still points at the opening parenthesis, so the word is compared from s[1]. What follows it
  // inside the group is not examined, so "(instance 1)" and "(instance 27)" both pass.
  for (int i = 0; kInstance[i] != 0; ++i)
    if (s[1 + i] != kInstance[i]) return false;
  s += n;
  return s[0] == ']' && s[1] == 0;
}

}  // namespace

// Answers 1 only when the lambda part comes last and directly after a "::". For "f(int)::[lambda
// () (instance 1)]" the scan passes f, skips "(int)" as a group, sets scoped at "::" and then
// recognizes the rest. The same lambda part without a scope before it gives 0.
int ST_IsLambdaClassName(const char* name) {
  if (name == nullptr) return 0;
  const char* s = name;
  bool scoped = false;
  for (;;) {
    // One scope part (or the lambda part): up to "::" or the end, passing
    // bracket groups whole.
    const char* partStart = s;
    for (;;) {
      const char c = *s;
      if (c == 0) return 0;  // the name ends without a lambda part
      // When the test fails, the bracket falls through to the group skip below and is treated as
      // ordinary name text.
      if (c == '[' && s == partStart && scoped && is_lambda_part(s)) return 1;
      if (c == '<' || c == '[' || c == '(') {
        const char close = c == '<' ? '>' : c == '[' ? ']' : ')';
        // Skipping the group whole keeps a "::" inside it from splitting the name: in "A<B::C>::x"
        // the first part is "A<B::C>".
        const int n = group(s, c, close);
        if (n == 0) return 0;
        s += n;
        continue;
      }
      if (c == ':') {
        // A lone colon outside brackets ends the search with 0. Reading s[1] stays within the
        // string, since s[0] is not the terminator.
        if (s[1] != ':') return 0;
        if (s == partStart) return 0;  // an empty scope part
        s += 2;
        scoped = true;
        break;
      }
      ++s;
    }
  }
}
