// Fuzz support: the sample program, its damage and its loading; see
// program_fuzz.h.

#include "fuzz/program_fuzz.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/read_digest.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "namemap/dnm_assembler.h"
#include "builder/st_kitchensink.h"
#include "builder/st_progdesc.h"
#include "builder/st_typewords.h"
#include "gen_mem.h"
#include "gen_out.h"
#include "gen_str.h"
#include "dbgobj/st_dbg.h"
#include "builder/st_dbgbuild.h"
#include "builder/st_dbgbuild_api.h"
#include "builder/st_dbglink.h"
#include "dbgobj/st_dbgobj.h"
#include "dbgobj/st_dbgsym.h"
#include "symtab/st_dlaload.h"
#include "namemap/st_dnm.h"
#include "symtab/st_dnmload.h"
#include "lines/st_lifetime.h"
#include "base/st_message.h"
#include "base/st_string.h"
#include "symtab/st_symtab.h"
#include "lookup/st_iter.h"
#include "xref/st_xreflist.h"

namespace stfuzz {
namespace {

// The library's messages are dropped, or printed when STFUZZ_MESSAGES is
// set (to look at what one input does).
void quiet(gen_msg_level, const char* format, va_list ap) {
  // The environment is read once, at the first message; setting STFUZZ_MESSAGES later in the
  // process has no effect.
  static const bool print = std::getenv("STFUZZ_MESSAGES") != nullptr;
  if (!print) return;
  std::vfprintf(stderr, format, ap);
  std::fputc('\n', stderr);
}

// ---------------------------------------------------------------------------
// Building the debug objects

enum : int { kPointer = 1, kArray = 3, kPackedOrF = 7, kConst = 8, kVolatile = 9 };
enum : uint8_t { kIAux = 6, kWidth = 5, kScale = 8, kBasicType = 12 };

// One object under construction; symbols are named by index (the Syms
// table moves as it grows).
struct Obj {
  STDbg* d;
  // The language code that goes to AddType with each type. It must match the one given to
  // begin_object for the same object: 3, 0 or 1 below.
  uint32_t lc;

  // The pointer goes stale once the table grows, so callers keep the index and ask again instead
  // of holding the result across an add.
  STSym* at(int32_t i) const { return static_cast<STSym*>(d->tables[STDBG_SYMS].array) + i; }
  int32_t last() const { return STDbgBuild_LastISym(d); }
  int32_t aux(uint8_t kind, uint32_t word) { return sttest::AddAux(d, kind, word); }
  int32_t dn(int64_t v) { return sttest::AddDn(d, v); }
  // Type-Info (and its continuations); the aux index of the first.
  int32_t type(uint32_t bt, const std::vector<int>& tqs = {}, bool bitfield = false) {
    return sttest::AddType(d, lc, bt, tqs, bitfield);
  }
  void isym(int32_t i) { aux(ST_AT_ISYM, uint32_t(i)); }
  // One dimension or range takes an index-type word, then the low bound, then the high bound.
  // Entries are appended at the end of the table, so a call belongs to the type that was begun
  // last. Bounds are inclusive: 0 to 3 is four elements.
  void dim(int64_t low, int64_t high, uint32_t indexType = 0) {
    aux(kIAux, indexType);
    dn(low);
    dn(high);
  }
  // The symbol i takes the type entries that start at iAux.
  void typed(int32_t i, int32_t iAux) { at(i)->index = iAux; }
  // A null name leaves the symbol unnamed, and a missing mangled name falls back to the plain one.
  // The value is stored through a fresh at(i) after the names are set, not through s.
  int32_t sym(uint8_t sc, uint8_t st, uint8_t stm, const char* name, int64_t value = 0,
              const char* mangled = nullptr) {
    STSym* s = STDbgBuild_SymAdd(d, sc, st, stm);
    if (name != nullptr) STDbgBuild_SetNames(d, s, name, mangled != nullptr ? mangled : name);
    const int32_t i = last();
    at(i)->value = value;
    return i;
  }
  // A symbol whose type starts with a Type-Info entry of bt and tqs (the
  // entries its type takes next follow it).
  int32_t typedSym(uint8_t sc, uint8_t st, const char* name, int64_t value, uint32_t bt,
                   const std::vector<int>& tqs = {}) {
    const int32_t i = sym(sc, st, 0, name, value);
    // The symbol's index must point at the Type-Info entry appended here. What isym, dim, dn or
    // aux adds right after this call continues that same type, so no other type may be started in
    // between.
    typed(i, type(bt, tqs));
    return i;
  }
  int32_t intSym(uint8_t sc, uint8_t st, const char* name, int64_t value) {
    return typedSym(sc, st, name, value, 6);
  }
  // A static of the data section.
  int32_t global(const char* name, int64_t adr, uint32_t bt, const std::vector<int>& tqs = {}) {
    return typedSym(ST_SC_DATA, ST_ST_STATIC, name, adr, bt, tqs);
  }
  // Lifetime entries: the Life-Time word, the count, then the words given
  // as Dn values.
  void lifetime(int32_t i, uint32_t word, const std::vector<int64_t>& values, int32_t count) {
    // index2 points at the Life-Time word, and the count and values follow it directly. The count
    // is of ranges, not of values: argc passes nine values for 2 ranges, first 0, 0x40, 4, 0 and
    // then 0x40, 0x100, 19, 29, -16, because the storage class in third place decides how many
    // numbers come after it.
    at(i)->index2 = aux(ST_AT_LIFE_TIME, word);
    dn(count);
    for (int64_t v : values) dn(v);
  }
};

struct XRefAdd {
  int32_t iSym;
  uint8_t kind;
  int32_t iFile, line, col;
};

// The references are added grouped by ascending symbol index, whatever order the caller lists them
// in; object_main names iNs, its earliest symbol, after iT. The sort is stable, so the references
// of one symbol keep their listed order. The vector is a copy, which leaves the caller's list as
// it was.
void add_xrefs(STDbg* d, std::vector<XRefAdd> refs) {
  std::stable_sort(refs.begin(), refs.end(),
                   [](const XRefAdd& a, const XRefAdd& b) { return a.iSym < b.iSym; });
  for (const XRefAdd& r : refs) STDbgBuild_CrossReferenceAdd(d, r.iSym, r.kind, r.iFile, r.line, r.col);
}

// Starts an object and opens its primary source file, which end_object closes again. A null answer
// means that the library made no object, and the callers pass it on.
STDbg* begin_object(int32_t version, uint32_t lc, const char* base, const char* rel, const char* full) {
  STDbg* d = STDbg_BuildInit(nullptr, version, 0, 1, 1, GADR_MODE_64BIT, nullptr, -1);
  if (d == nullptr) return nullptr;
  STDbgBuild_SetHasSourceInfo(d, 1);
  STDbgBuild_SetLanguage(d, lc);
  STDbgBuild_SetProducerType(d, 1);
  STDbgBuild_SetProducerProperty(d, 8, 1);
  STDbgBuild_SetFrameType(d, 1, 0);
  // For base "main.cc" this gives "..bof.main.cc..b..5f3e2a10..00001234". name_map copies the
  // string into the object's dlo record, and kNames holds the strings of main.cc and util.c for
  // queries, so the format must change in those names too.
  STDbgBuild_SetMagic(d, (std::string("..bof.") + base + "..b..5f3e2a10..00001234").c_str());
  STDbgBuild_FilePush(d, base, rel, full);
  return d;
}

// The order matters: the file pushed by begin_object is popped first, the line stabs are linked
// once all of them have been added, and the build is finished last.
void end_object(STDbg* d, int32_t iLineMax) {
  STDbgBuild_FilePop(d, iLineMax);
  STDbg_LinkLineStabs(d);
  STDbg_BuildFinish(d);
}

// Addresses rise through each list while line numbers may repeat or go back, as in main's 11, 12,
// 13, 12, 14, 14, 16, 15. That makes the order by line differ from the order by address, which
// gives the linking in end_object real work.
void lines(STDbg* d, const std::vector<std::pair<int32_t, uint64_t>>& ls) {
  for (const auto& [line, adr] : ls) {
    const GAdr a = gadr_make(adr);
    STDbgBuild_LineStabAdd(d, line, &a, -1);
  }
}

// C++: a namespace with a struct (plain, bit-field, pointer and array
// members), an enum and a typedef; typedef chains over arrays; an incomplete
// struct; globals of most basic types (subrange, set, scaled, fixed point,
// vector, multi-dimensional arrays); an extern array without its bound;
// procedures with parameters and locals whose lifetimes take every form,
// nested scopes, a label, stack frames; macros and cross references.
STDbg* object_main(int32_t version) {
  STDbg* d = begin_object(version, 3, "main.cc", "src/main.cc", "/p/src/main.cc");
  if (d == nullptr) return nullptr;
  Obj o{d, 3};
  // The primary file pushed by begin_object is file 0, so inc.h becomes file 1. The include
  // reference, the macros and the cross references below use these numbers.
  STDbgBuild_FileAdd(d, "inc.h", "src/inc.h", "/p/src/inc.h", 100);
  STDbgBuild_IncludeReferenceAdd(d, 1);
  STDbgBuild_IncludeReferenceEnd(d, nullptr);
  std::vector<XRefAdd> x;

  STDbgBuild_NamespacePush(d, "ns", "ns");
  // The index is taken straight after the push, since last() moves on with the next symbol. The
  // same holds for the other indices kept below.
  const int32_t iNs = o.last();
  STDbgBuild_AggregatePush(d, ST_STM_STRUCT, 32, "S", "N2ns1SE");
  const int32_t iS = o.last();
  const int32_t iA = o.intSym(ST_SC_INFO, ST_ST_MEMBER, "a", 0);
  STDbgBuild_BitFieldMemberAdd(d, 35, "b", "b");
  const int32_t iB = o.last();
  // The width word continues the type entry, so it must directly follow the type call.
  o.typed(iB, o.type(6));
  o.aux(kWidth, 3);
  const int32_t iNext = o.typedSym(ST_SC_INFO, ST_ST_MEMBER, "next", 8, 12, {kPointer});
  // Basic type 12 names no struct by itself; the symbol entry after it does. Here it is S, which
  // is still open, so the member points back to its own struct.
  o.isym(iS);
  const int32_t iArr = o.typedSym(ST_SC_INFO, ST_ST_MEMBER, "arr", 16, 6, {kArray});
  o.dim(0, 3);
  STDbgBuild_AggregatePop(d);
  STDbgBuild_EnumPush(d, 4, "E", "N2ns1EE");
  const int32_t iE = o.last();
  STDbgBuild_EnumValueAdd(d, 1, "E1");
  STDbgBuild_EnumValueAdd(d, -5, "E2");
  STDbgBuild_EnumPop(d);
  STDbgBuild_TypedefAdd(d, "T", "N2ns1TE");
  const int32_t iT = o.last();
  o.typed(iT, o.type(12));
  o.isym(iS);
  STDbgBuild_NamespacePop(d);
  // The name itself holds angle brackets and "::", so splitting a qualified name at separators has
  // to cope with template arguments; kNames asks for the whole, for "B" and for "A<int>".
  STDbgBuild_AggregatePush(d, ST_STM_CLASS, 8, "A<int>::B", "N1AIiE1BE");
  const int32_t iClass = o.last();
  o.intSym(ST_SC_INFO, ST_ST_MEMBER, "m", 0);
  STDbgBuild_AggregatePop(d);

  STDbgBuild_TypedefAdd(d, "Int", "Int");
  const int32_t iInt = o.last();
  o.typed(iInt, o.type(6));
  STDbgBuild_TypedefAdd(d, "IntArr", "IntArr");
  const int32_t iIntArr = o.last();
  // Basic type 15 refers to a typedef by symbol, and that symbol entry comes before the bounds.
  // IntArr is 0 to 9 of Int and Arr2 is 0 to 1 of IntArr, so resolving Arr2 down to int passes two
  // typedefs and gathers 2 by 10 elements.
  o.typed(iIntArr, o.type(15, {kArray}));
  o.isym(iInt);
  o.dim(0, 9);
  STDbgBuild_TypedefAdd(d, "Arr2", "Arr2");
  const int32_t iArr2 = o.last();
  o.typed(iArr2, o.type(15, {kArray}));
  o.isym(iIntArr);
  o.dim(0, 1);
  STDbgBuild_TypedefAdd(d, "PT", "PT");
  const int32_t iPT = o.last();
  o.typed(iPT, o.type(15, {kConst, kPointer}));
  o.isym(iT);
  // Size 0 and no members make this struct incomplete. object_util has a Fwd of size 4 with one
  // member, under the mangled name "Fwd" instead of "3Fwd".
  STDbgBuild_AggregatePush(d, ST_STM_STRUCT, 0, "Fwd", "3Fwd");
  const int32_t iFwd = o.last();
  STDbgBuild_AggregatePop(d);

  // Globals.
  const int32_t intAux = o.type(6);
  const int32_t iG = o.intSym(ST_SC_DATA, ST_ST_STATIC, "g", 0x10000);
  o.global("garr", 0x10010, 6, {kArray, kArray});
  o.dim(0, 2);
  o.dim(0, 1);
  o.global("gp", 0x10030, 2, {kPointer, kConst, kPointer, kVolatile});
  const int32_t iGs = o.global("gs", 0x10040, 12);
  o.isym(iS);
  const int32_t iGfwd = o.global("gfwd", 0x10060, 12, {kPointer});
  o.isym(iFwd);
  const int32_t iGenum = o.global("genum", 0x10070, 14);
  o.isym(iE);
  o.global("gia", 0x10080, 15);
  o.isym(iIntArr);
  o.global("garr2", 0x10100, 15, {kPointer});
  o.isym(iArr2);
  o.global("gpt", 0x10180, 15);
  o.isym(iPT);
  // Type 22 is followed by its index type and its bounds, here 1 to 10.
  o.global("gsub", 0x10190, 22);
  o.aux(kIAux, uint32_t(intAux));
  o.dn(1);
  o.dn(10);
  o.global("gset", 0x101a0, 18);
  // The set's element type is a second Type-Info entry, a subrange from 0 to 31, whose own entries
  // follow it.
  o.type(22);
  o.aux(kIAux, uint32_t(intAux));
  o.dn(0);
  o.dn(31);
  // The scaled type takes the same three entries as a subrange, -100 to 100 here, and then one
  // word more with the bits of its float factor.
  o.global("gscaled", 0x101b0, 35);
  o.aux(kIAux, uint32_t(intAux));
  o.dn(-100);
  o.dn(100);
  o.aux(kScale, 0x3dcccccdu);  // 0.1f
  o.global("gfix", 0x101c0, 41);
  o.dn(0x03000010);
  o.dn(0x00000020);
  o.global("gvec", 0x101d0, 45);
  o.dn(0);
  o.dn(3);
  // The element type is a word after the bounds 0 to 3; it names basic type 10, the one gflt has
  // below.
  o.aux(kBasicType, 10);
  // These types are complete in their Type-Info entry, so nothing is appended after the call.
  for (const auto& [name, bt, adr] : std::vector<std::tuple<const char*, uint32_t, int64_t>>{
           {"gdbl", 11, 0x101e0}, {"gflt", 10, 0x101e8}, {"gld", 30, 0x101f0},
           {"gll", 16, 0x10200}, {"gbool", 21, 0x10208}, {"gcplx", 20, 0x10210},
           {"gwc", 71, 0x10220}, {"gadr", 1, 0x10228}})
    o.global(name, adr, bt);
  // Bounds kept in More-Range entries: the low one a symbol, the high one
  // unknown; both plain values.
  o.global("gvla", 0x10240, 6, {kArray});
  // The range itself holds 1 to 0, low above high, and the More-Range word tells how the real
  // bounds are given. For gvla a symbol entry holds the low bound and nothing is added for the
  // unknown high one; for gmr the word is 0 and the plain values 2 and 5 follow.
  o.dim(1, 0);
  o.aux(ST_AT_MORE_RANGE, 1u | 8u);
  o.aux(kIAux, 0);
  o.isym(iG);
  o.global("gmr", 0x10250, 6, {kArray});
  o.dim(1, 0);
  o.aux(ST_AT_MORE_RANGE, 0);
  o.aux(kIAux, 0);
  o.dn(2);
  o.dn(5);
  const int32_t iGext = o.global("gext", 0x10260, 6, {kArray});
  o.dim(0, 4);
  const int32_t iK = o.typedSym(ST_SC_INFO, ST_ST_CONSTANT, "K", 42, 6);
  // The high bound -1 marks the missing bound. object_util defines ext with 0 to 9, and name_map
  // adds a label for that definition, so the size can be found by a search across objects.
  const int32_t iExt = o.typedSym(ST_SC_DATA, ST_ST_EXTERN, "ext", 0, 6, {kArray});
  o.dim(0, -1);
  const int32_t iTls = o.intSym(ST_SC_DATA, ST_ST_THREAD_LOCAL, "tls", 0x10);
  // Twelve qualifiers, with a pointer at every third place: 4 pointers and 8 arrays. The loop
  // after the symbol must add exactly one dim for each array, hence its 8 rounds; the high bounds
  // run from 1 to 8.
  std::vector<int> deep;
  for (int k = 0; k < 12; ++k) deep.push_back(k % 3 == 2 ? kPointer : kArray);
  o.global("gdeep", 0x10300, 6, deep);
  for (int k = 0; k < 8; ++k) o.dim(0, 1 + k);

  // main: parameters and locals with lifetimes of every form.
  GAdr b = gadr_make(0x2000), e = gadr_make(0x2100);
  STDbgBuild_ProcPush(d, &b, 0, 0, 10, 11, "main", "main", "main");
  const int32_t iMain = o.last();
  STDbgBuild_SetFrameInfo(d, nullptr, 16, -16, 0x1D, 0);
  lines(d, {{11, 0x2000}, {12, 0x2010}, {13, 0x2020}, {12, 0x2030}, {14, 0x2040}, {14, 0x2050},
            {16, 0x2060}, {15, 0x2070}, {17, 0x2080}, {18, 0x20c0}});
  const int32_t iArgc = o.intSym(4, ST_ST_PARAM, "argc", 0);
  // The offsets run from 0 to 0x100, the length of main. The variable is in storage class 4 at
  // first and in class 19 from 0x40 on, so its place changes within the procedure.
  o.lifetime(iArgc, ST_LIFETIME_OFFSETS | ST_LIFETIME_WITH_LOCATION, {0, 0x40, 4, 0, 0x40, 0x100, 19, 29, -16}, 2);
  const int32_t iArgv = o.typedSym(19, ST_ST_PARAM, "argv", -24, 2, {kPointer, kPointer});
  o.lifetime(iArgv, ST_LIFETIME_LINES, {11, 14, 15, int64_t(18u | ST_LIFETIME_MARKED)}, 2);
  const int32_t iI = o.intSym(19, ST_ST_LOCAL, "i", -8);
  // Four ranges whose location parts differ in length: after begin, end and class come one number,
  // none, two and two. A reader that steps by a fixed size loses its place at the second range.
  o.lifetime(iI, ST_LIFETIME_ADDRESSES | ST_LIFETIME_WITH_LOCATION,
             {0x2010, 0x2030, 5, 0x10000, 0x2030, 0x2050, 20, 0x2050, 0x2080, 11, 9, 7,
              0x2080, 0x20c0, 34, 31, 8},
             4);
  const int32_t iOpt = o.intSym(ST_SC_OPTIMIZED_AWAY, ST_ST_LOCAL, "opt", 0);
  const int32_t iBig = o.intSym(19, ST_ST_LOCAL, "big", -16);
  // The end needs more than 32 bits. Its low half is 0x2100, the end of main, so a reader that
  // drops the upper half would still get a plausible range.
  o.lifetime(iBig, ST_LIFETIME_ADDRESSES, {0x2000, int64_t(0x100002100ull)}, 1);
  const int32_t iLarr = o.typedSym(19, ST_ST_LOCAL, "larr", -64, 6, {kArray});
  o.dim(0, 3);
  // This Life-Time word is 0 and has no count after it, so lifetime(), which adds a count, is not
  // used.
  o.at(iLarr)->index2 = o.aux(ST_AT_LIFE_TIME, 0);
  const int32_t iLine = o.intSym(19, ST_ST_LOCAL, "ln", -72);
  // The same forms with line numbers as bounds. The middle range, 13 to 15, has class 0 and no
  // number after it.
  o.lifetime(iLine, ST_LIFETIME_LINES | ST_LIFETIME_WITH_LOCATION,
             {12, 13, 4, 3, 13, 15, 0, 16, 18, 19, 29, -8}, 3);
  o.typedSym(4, ST_ST_LOCAL, "rv", 3, 6, {kArray});
  o.dim(0, 7);
  GAdr s0 = gadr_make(0x2010), s1 = gadr_make(0x2020), s2 = gadr_make(0x2030), s3 = gadr_make(0x2040);
  // Two nested scopes: the outer from 0x2010 to 0x2040, the inner from 0x2020 to 0x2030. Pops must
  // come in reverse order, so the first one ends the inner scope at s2 and the second ends the
  // outer at s3.
  STDbgBuild_ScopePush(d, &s0, ST_STM_SCOPE, 0);
  const int32_t iJ = o.intSym(19, ST_ST_LOCAL, "j", -32);
  o.lifetime(iJ, ST_LIFETIME_OFFSETS, {0x10, 0x30}, 1);
  // The label has the address at which the inner scope starts but is added while the outer scope
  // is the open one, so it belongs to the outer.
  STDbgBuild_LabelAdd(d, &s1, "again");
  STDbgBuild_ScopePush(d, &s1, ST_STM_SCOPE, 0);
  const int32_t iK2 = o.intSym(19, ST_ST_LOCAL, "k", -40);
  STDbgBuild_ScopePop(d, &s2, 0);
  STDbgBuild_ScopePop(d, &s3, 0);
  STDbgBuild_UplevelDisplayAdd(d);
  // Frame records at rising offsets 0, 0x20 and 0x80, all within main's 0x100 bytes. The middle
  // one is 32 bytes instead of 16, so the frame that holds depends on the address asked for.
  STDbgBuild_StackFrameByAdrAdd(d, iMain, 0, 16, -16, 0x1D, 0, 29);
  STDbgBuild_StackFrameByAdrAdd(d, iMain, 0x20, 32, -32, 0x1D, 0, 29);
  STDbgBuild_StackFrameByAdrAdd(d, iMain, 0x80, 16, -16, 0x1D, 0, 31);
  STDbgBuild_ProcPop(d, &e, 20);

  // helper starts where main ends, so 0x2100 is both the end of one procedure and the first
  // address of the next.
  b = gadr_make(0x2100);
  e = gadr_make(0x2180);
  STDbgBuild_ProcPush(d, &b, 1, 0, 22, 23, "helper", "_ZL6helperv", "_ZL6helperv");
  const int32_t iHelper = o.last();
  lines(d, {{23, 0x2100}, {24, 0x2110}, {24, 0x2118}, {26, 0x2140}, {25, 0x2150}});
  const int32_t iH = o.intSym(19, ST_ST_LOCAL, "h", -8);
  o.lifetime(iH, ST_LIFETIME_LINES, {23, 25}, 1);
  STDbgBuild_ProcPop(d, &e, 30);
  STDbgBuild_ProcDeclarationAdd(d, "weakfn", "weakfn", "weakfn");
  const int32_t iWeak = o.last();

  const char* args[] = {"a", "b"};
  STDbgBuild_MacroAdd(d, "MAX", args, 2, "((a)>(b)?(a):(b))", 0, 3, 9);
  STDbgBuild_HashDefineAdd(d, "ONE", "1", 0, 4, 9);
  STDbgBuild_HashDefineAdd(d, "DEBUG", "", 1, 2, 9);
  // This macro has no position at all, unlike the others here.
  STDbgBuild_HashDefineAddNoPos(d, "TWO", "2");
  STDbgBuild_AttributeAdd(d, "producer", "fuzz");

  // Each row is symbol, kind, file, line and column. File 1 is inc.h.
  x = {{iS, 1, 1, 3, 8},      {iS, 3, 1, 3, 8},       {iA, 3, 1, 4, 5},     {iA, 4, 0, 12, 3},
       {iB, 6, 0, 13, 3},     {iNext, 4, 0, 14, 2},   {iArr, 7, 0, 16, 9},  {iE, 3, 1, 6, 6},
       {iT, 3, 1, 7, 14},     {iNs, 3, 1, 2, 11},     {iClass, 3, 0, 5, 7}, {iFwd, 1, 1, 8, 8},
       {iG, 3, 0, 5, 5},      {iG, 4, 0, 12, 7},      {iG, 5, 0, 13, 1},    {iG, 6, 0, 14, 1},
       {iG, 7, 0, 16, 3},     {iG, 8, 0, 17, 4},      {iGs, 3, 0, 6, 3},    {iExt, 1, 0, 6, 12},
       {iMain, 3, 0, 10, 5},  {iArgc, 3, 0, 10, 14},  {iI, 3, 0, 12, 9},    {iI, 4, 0, 13, 9},
       {iJ, 3, 0, 12, 12},    {iK2, 1, 0, 13, 5},     {iHelper, 3, 0, 22, 13}, {iWeak, 1, 1, 9, 6},
       {iIntArr, 3, 0, 3, 13}, {iGenum, 4, 0, 15, 2}, {iOpt, 3, 0, 11, 5},  {iTls, 3, 0, 7, 4},
       {iK, 3, 0, 8, 10},     {iGfwd, 3, 0, 9, 6}};
  x.push_back({iGext, 3, 0, 9, 5});
  add_xrefs(d, x);
  end_object(d, 100);
  return d;
}

// C: the complete Fwd, an unnamed struct of ns::S's shape behind a typedef,
// the definition of ext, a packed array, a signed 1-byte enum, a procedure
// with lifetimes and an empty one.
STDbg* object_util(int32_t version) {
  STDbg* d = begin_object(version, 0, "util.c", "src/util.c", "/p/src/util.c");
  if (d == nullptr) return nullptr;
  Obj o{d, 0};
  STDbgBuild_FileAdd(d, "inc.h", "src/inc.h", "/p/src/inc.h", 100);
  STDbgBuild_IncludeReferenceAdd(d, 1);
  STDbgBuild_IncludeReferenceEnd(d, nullptr);
  STDbgBuild_AggregatePush(d, ST_STM_STRUCT, 4, "Fwd", "Fwd");
  const int32_t iFwd = o.last();
  const int32_t iX = o.intSym(ST_SC_INFO, ST_ST_MEMBER, "x", 0);
  STDbgBuild_AggregatePop(d);
  // Null names make the struct unnamed. The symbol entries below reach it by index, and the
  // typedef S2 gives it a name to be found under.
  STDbgBuild_AggregatePush(d, ST_STM_STRUCT, 32, nullptr, nullptr);
  const int32_t iAnon = o.last();
  const int32_t iA = o.intSym(ST_SC_INFO, ST_ST_MEMBER, "a", 0);
  STDbgBuild_BitFieldMemberAdd(d, 35, "b", "b");
  o.typed(o.last(), o.type(6));
  o.aux(kWidth, 3);
  o.typedSym(ST_SC_INFO, ST_ST_MEMBER, "next", 8, 12, {kPointer});
  o.isym(iAnon);
  // arr is a plain int here and an int array in ns::S; the size and the member offsets of the two
  // structs agree, this member's type does not.
  o.intSym(ST_SC_INFO, ST_ST_MEMBER, "arr", 16);
  STDbgBuild_AggregatePop(d);
  STDbgBuild_TypedefAdd(d, "S2", "S2");
  const int32_t iS2 = o.last();
  o.typed(iS2, o.type(12));
  o.isym(iAnon);
  // With a size of 1 and the value -1, the enum must be read as signed; as an unsigned byte -1
  // would come out as 255.
  STDbgBuild_EnumPush(d, 1, "E8", "E8");
  const int32_t iE8 = o.last();
  STDbgBuild_EnumValueAdd(d, -1, "M1");
  STDbgBuild_EnumValueAdd(d, 2, "P2");
  STDbgBuild_EnumPop(d);
  const int32_t iExt = o.global("ext", 0x10400, 6, {kArray});
  o.dim(0, 9);
  // A packed dimension needs more than its bounds: one Dn value and one plain word follow. For pk2
  // they come after the bounds of both dimensions, the packed one and the ordinary one.
  const int32_t iPk = o.global("pk", 0x10440, 7, {kPackedOrF});
  o.dim(0, 15);
  o.dn(3);
  o.aux(ST_AT_DN, 10);
  o.global("pk2", 0x10450, 7, {kPackedOrF, kArray});
  o.dim(0, 63);
  o.dim(0, 3);
  o.dn(4);
  o.aux(ST_AT_DN, 8);
  // ge8 has basic type 33 where genum, of the 4-byte enum, has 14. Both are followed by the symbol
  // of their enum.
  o.global("ge8", 0x10460, 33);
  o.isym(iE8);
  // A declaration without its bound, defined in main.cc.
  const int32_t iGext = o.typedSym(ST_SC_DATA, ST_ST_EXTERN, "gext", 0, 6, {kArray});
  o.dim(0, -1);
  o.global("desc", 0x10470, 6, {kArray});
  // The index-type word is -2 stored unsigned, 0xFFFFFFFE, and not an aux index such as intAux;
  // the other dim calls leave it 0.
  o.dim(0, 3, uint32_t(-2));
  GAdr b = gadr_make(0x3000), e = gadr_make(0x3100);
  STDbgBuild_ProcPush(d, &b, 0, 0, 4, 5, "util", "util", "util");
  const int32_t iUtil = o.last();
  STDbgBuild_SetFrameInfo(d, nullptr, 16, -16, 0x1D, 0);
  lines(d, {{5, 0x3000}, {6, 0x3008}, {7, 0x3010}, {6, 0x3018}, {9, 0x3040}});
  const int32_t iP = o.intSym(4, ST_ST_PARAM, "p", 1);
  o.lifetime(iP, ST_LIFETIME_OFFSETS | ST_LIFETIME_WITH_LOCATION, {0, 0x100, 4, 1}, 1);
  const int32_t iL = o.intSym(19, ST_ST_LOCAL, "l", -8);
  o.lifetime(iL, ST_LIFETIME_LINES, {5, 7, 7, int64_t(9u | ST_LIFETIME_MARKED)}, 2);
  o.typedSym(19, ST_ST_LOCAL, "ls", -40, 12);
  o.isym(iAnon);
  STDbgBuild_StackFrameByAdrAdd(d, iUtil, 0, 16, -16, 0x1D, 0, 29);
  STDbgBuild_ProcPop(d, &e, 10);
  // Begin and end are both 0x3100, which makes the next procedure zero bytes long. Its label in
  // name_map gets size 0 and the address at which util ends.
  b = e;
  STDbgBuild_ProcPush(d, &b, 1, 0, 12, 12, "empty", "empty", "empty");
  STDbgBuild_ProcPop(d, &e, 13);
  // object_main has the same macro with the same text, but in its file 0; here the definition is
  // in inc.h.
  STDbgBuild_HashDefineAdd(d, "ONE", "1", 1, 4, 9);
  STDbgBuild_HashDefineAdd(d, "UTIL", "u", 0, 1, 9);
  add_xrefs(d, {{iFwd, 3, 0, 1, 8},
                {iX, 3, 0, 1, 14},
                {iX, 4, 0, 6, 3},
                {iAnon, 3, 0, 2, 1},
                {iA, 4, 0, 7, 5},
                {iS2, 3, 0, 3, 12},
                {iExt, 3, 0, 4, 5},
                {iExt, 4, 1, 5, 2},
                {iUtil, 3, 0, 4, 6},
                {iP, 3, 0, 4, 11},
                {iL, 3, 0, 5, 7},
                {iE8, 3, 1, 6, 6},
                {iPk, 3, 0, 8, 1},
                {iGext, 1, 0, 9, 12}});
  end_object(d, 20);
  return d;
}

// Fortran: an F-array, a common block and a complex local.
STDbg* object_fortran(int32_t version) {
  STDbg* d = begin_object(version, 1, "f.f90", "src/f.f90", "/p/src/f.f90");
  if (d == nullptr) return nullptr;
  Obj o{d, 1};
  // The block and the procedure below have different plain and mangled names, "BLK" and "blk_",
  // "SUB" and "sub_", so lookups by either kind of name give different hits.
  STDbgBuild_CommonBlockPush(d, "BLK", "blk_");
  o.intSym(ST_SC_INFO, ST_ST_MEMBER, "X", 0);
  STDbgBuild_CommonBlockPop(d);
  GAdr b = gadr_make(0x4000), e = gadr_make(0x4080);
  STDbgBuild_ProcPush(d, &b, 0, 0, 1, 2, "SUB", "sub_", "sub_");
  lines(d, {{2, 0x4000}, {3, 0x4010}, {4, 0x4020}, {3, 0x4030}, {6, 0x4040}});
  // Both dimensions are of the kind that object_util uses for packed arrays, here without the
  // extra entries; the language of the object tells the two meanings apart. Lower bounds are 1,
  // giving 4 by 3 elements.
  const int32_t iA = o.typedSym(19, ST_ST_LOCAL, "A", -48, 6, {kPackedOrF, kPackedOrF});
  o.dim(1, 4);
  o.dim(1, 3);
  const int32_t iC = o.typedSym(19, ST_ST_LOCAL, "C", -64, 20);
  o.typedSym(19, ST_ST_LOCAL, "R", -80, 19);
  o.dn(-3);
  o.dn(3);
  STDbgBuild_ProcPop(d, &e, 8);
  add_xrefs(d, {{iA, 3, 0, 2, 10}, {iA, 6, 0, 3, 4}, {iC, 4, 0, 4, 4}});
  end_object(d, 10);
  return d;
}

// The program's objects at one version.
std::vector<STDbg*> objects(int32_t version) {
  sttest::PdSizes sizes;
  sizes.procs = 4;
  sizes.maxDepth = 3;
  sizes.maxVarsPerScope = 3;
  sizes.maxLinesPerProc = 16;
  sizes.types = 6;
  sizes.macros = 4;
  // The order is relied on elsewhere: name_map takes object 1 as the library member with ext and
  // object 3 as the home of ns::inl, and AddSeeds damages objects 0 and 3.
  std::vector<STDbg*> out = {object_main(version), object_util(version), object_fortran(version),
                             sttest::kitchen_sink(version),
                             sttest::pd_build(sttest::pd_generate(7, sizes), version)};
  // Magic strings with time stamps, as the others have.
  const char* magics[] = {"..bof.sink.cc..b..5f3e2a10..00001234", "..bof.unit7.cc..b..5f3e2a10..00001234"};
  for (int k = 0; k < 2; ++k) {
    STDbg* d = out[size_t(3 + k)];
    if (d == nullptr) continue;
    // The object owns its magic string and frees it later, so the old one is released and the new
    // one is a heap copy, not the literal.
    gen_hook_free(d->magic);
    d->magic = gen_strdup(magics[k]);
  }
  return out;
}

// ---------------------------------------------------------------------------
// The archive and the name map

std::string text(const STDbg* d, int64_t iss) {
  // A string that cannot be found becomes empty, so that a std::string is not built from null.
  const char* s = STDbg_StringFromIss(d, uint64_t(iss));
  return s != nullptr ? s : "";
}

// The rewind lets a stream that was just written be read from its start; the stream stays open for
// the caller to close.
std::vector<uint8_t> bytes_of(FILE* f) {
  std::vector<uint8_t> out;
  std::rewind(f);
  int c;
  while ((c = std::fgetc(f)) != EOF) out.push_back(uint8_t(c));
  return out;
}

// The answer is empty when the temporary file or the write fails. build still adds the empty
// member, which keeps member k and object k in step.
std::vector<uint8_t> object_bytes(STDbg* d) {
  FILE* f = std::tmpfile();
  if (f == nullptr) return {};
  std::vector<uint8_t> out;
  if (STDbg_Write(d, f, "o.dlo") == 0) out = bytes_of(f);
  std::fclose(f);
  return out;
}

// An ar archive of the members; their data offsets.
std::vector<uint64_t> archive(const std::vector<std::vector<uint8_t>>& members,
                              std::vector<uint8_t>* out) {
  const char magic[] = "!<arch>\n";
  out->assign(magic, magic + 8);
  std::vector<uint64_t> offsets;
  for (size_t i = 0; i < members.size(); ++i) {
    // The fields add up to 16 + 12 + 6 + 6 + 8 + 10 + 2 = 60 characters, and the last place is for
    // the terminator, which is not copied to the archive.
    char header[61];
    std::snprintf(header, sizeof header, "%-16s%-12d%-6d%-6d%-8d%-10zu`\n",
                  ("o" + std::to_string(i) + ".dlo/").c_str(), 0, 0, 0, 644, members[i].size());
    out->insert(out->end(), header, header + 60);
    // The offset is that of the data, past the header: the first member's is 8 + 60 = 68.
    offsets.push_back(out->size());
    out->insert(out->end(), members[i].begin(), members[i].end());
    // Members start at even offsets. A first member of 5 bytes ends at 73, so one newline is added
    // and the next header starts at 74. The padding is not part of the size in the header.
    if (out->size() & 1) out->push_back('\n');
  }
  return offsets;
}

// The name map of the objects: a dlo file, source files, labels and types
// for each, with sections, stubs, attributes, macros, a library and the
// header symbols of the shared header.
dnmasm::Description name_map(int variant, int32_t version, const std::vector<STDbg*>& objs,
                             const std::vector<uint64_t>& offsets) {
  dnmasm::Description m;
  m.version = version;
  m.magic = "..bof.p.dnm..eof.";
  // The variant is the program's index. Number 1 differs in module format and sections, 2 in the
  // macro hash and 3 in the wide-character attributes; the rest of the map is common to all
  // programs.
  m.objectModuleFormat = variant == 1 ? 3 : 0;
  m.macroRotateXorHash = variant != 2;
  m.macroBuckets = 5;
  m.sections = {dnmasm::MakeSection(".text", 0x1000, 0x9000, 1, 1),
                dnmasm::MakeSection(".plt", 0x9000, 0x9100, 1, 2),
                dnmasm::MakeSection(".data", 0x10000, 0x11000, 2, 3),
                dnmasm::MakeSection(".bss", 0x11000, 0x12000, 3, 4),
                dnmasm::MakeSection(".text2", 0x400000, 0x500000, 1, 5),
                dnmasm::MakeSection(".comment", 0, 0x100, 11, 6)};
  // This section lies inside .text, so in variant 1 an address such as 0x8400 falls in two
  // sections.
  if (variant == 1) m.sections.push_back(dnmasm::MakeSection(".rodata", 0x8000, 0x8800, 16, 7));
  m.libraries = {{"libutil.a", "libutil.a"}};
  std::vector<int32_t> incFiles;
  for (size_t i = 0; i < objs.size(); ++i) {
    STDbg* d = objs[i];
    dnmasm::DloFile f;
    f.name = f.baseName = "o" + std::to_string(i) + ".dlo";
    f.magic = d->magic != nullptr ? d->magic : "";
    f.objectFileBaseName = "o" + std::to_string(i) + ".o";
    f.dlaOffset = offsets[i];
    f.language = d->language;
    f.flags = (1u << 5) | (1u << 7) | (i == 0 ? 1u : 0u);
    // The object's files are appended right below, so the present count is the index its first one
    // will have.
    f.iTopLevelSourceFile = int32_t(m.files.size());
    // Object 1 alone comes from the library; -1 is for none.
    f.iLibrary = i == 1 ? 0 : -1;
    m.dloFiles.push_back(f);
    const auto* files = static_cast<const STFile*>(d->tables[STDBG_FILES].array);
    for (int32_t k = 0; k < d->tables[STDBG_FILES].count; ++k) {
      dnmasm::SourceFile sf;
      sf.baseName = text(d, files[k].baseName);
      sf.relName = text(d, files[k].relName);
      sf.fullName = text(d, files[k].fullName);
      sf.iDbg = int32_t(i);
      sf.iFile = k;
      sf.language = d->language;
      // The index is noted before the push, while the count still equals it.
      if (sf.baseName == "inc.h") incFiles.push_back(int32_t(m.files.size()));
      m.files.push_back(sf);
    }
    const auto* procs = static_cast<const STProc*>(d->tables[STDBG_PROCS].array);
    for (int32_t k = 0; k < d->tables[STDBG_PROCS].count; ++k) {
      const STProc& p = procs[k];
      // A procedure without a begin address gets no label here; weakfn has one added by hand
      // further down.
      if (!gadr_is_valid(&p.begin)) continue;
      dnmasm::Label l;
      l.useName = text(d, p.useName);
      l.mangledName = l.linkName = text(d, p.mangledName);
      l.iDbg = int32_t(i);
      l.iSym = p.iSym;
      l.iFile = p.iFile;
      l.address = gadr_to_u64(&p.begin);
      // The end is exclusive: main gives 0x2100 - 0x2000 = 0x100, and the empty procedure gives 0.
      l.size = int64_t(gadr_to_u64(&p.end) - gadr_to_u64(&p.begin));
      l.llc = 2;
      l.flags = (1u << 0) * ((p.procFlags & ST_PROC_FLAG_STATIC) != 0) | (k % 2 == 0 ? 1u << 18 : 0u);
      m.labels.push_back(l);
    }
    // Types and data labels by a walk that knows the enclosing namespaces.
    const auto* syms = static_cast<const STSym*>(d->tables[STDBG_SYMS].array);
    std::vector<std::string> scope;
    int depth = 0;  // procedures and blocks that are not namespaces
    for (int32_t k = 0; k < d->tables[STDBG_SYMS].count; ++k) {
      const STSym& s = syms[k];
      const std::string use = text(d, s.useName), mangled = text(d, s.mangledName);
      std::string qualified;
      // Only namespaces are on the stack, so S inside ns becomes "ns::S", while a name at file
      // level stays as it is.
      for (const std::string& n : scope) qualified += n + "::";
      qualified += use;
      if (s.st == ST_ST_NAMESPACE_BEGIN) {
        scope.push_back(use);
        continue;
      }
      if (s.st == ST_ST_NAMESPACE_END) {
        // An end without a begin is ignored, since popping an empty vector is undefined.
        if (!scope.empty()) scope.pop_back();
        continue;
      }
      // The test is a range, so it holds only while the struct, class and enum kinds lie together
      // between these two constants.
      const bool tag = s.st == ST_ST_BLOCK_BEGIN && s.stm >= ST_STM_STRUCT && s.stm <= ST_STM_ENUM;
      // Unnamed types are left out: the unnamed struct of util.c gets no record, but its typedef
      // S2 does. Only tags carry a size; typedefs and enum values get 0.
      if ((tag || s.st == ST_ST_TYPEDEF || (s.st == ST_ST_MEMBER && s.stm == ST_STM_ENUM_VAL)) &&
          !use.empty()) {
        dnmasm::Type t;
        t.useName = qualified;
        t.mangledName = mangled;
        t.iDbg = int32_t(i);
        t.iSym = k;
        t.size = tag ? s.value : 0;
        t.stm = s.st == ST_ST_TYPEDEF ? uint8_t(ST_STM_TYPEDEF) : s.stm;
        m.types.push_back(t);
      }
      // Counting comes before the label test below, so statics inside procedures, scopes or
      // structs are passed over. Namespaces have already been dealt with by the two continues, and
      // the file's own block is not counted; otherwise depth would not be 0 at file level.
      if (s.st == ST_ST_PROCEDURE_BEGIN || (s.st == ST_ST_BLOCK_BEGIN && s.stm != ST_STM_FILE)) ++depth;
      if (s.st == ST_ST_BLOCK_END && depth > 0 && s.stm != ST_STM_FILE) --depth;
      if (depth == 0 && (s.st == ST_ST_STATIC || s.st == ST_ST_EXTERN || s.st == ST_ST_THREAD_LOCAL) &&
          (s.sc == ST_SC_DATA || s.sc == ST_SC_BSS) && !use.empty()) {
        dnmasm::Label l;
        l.useName = qualified;
        l.mangledName = l.linkName = mangled;
        l.iDbg = int32_t(i);
        l.iSym = k;
        l.address = uint64_t(s.value);
        l.size = 8;
        l.sc = s.sc;
        l.llc = s.st == ST_ST_EXTERN ? 11 : 1;
        l.flags = 1u << 0;
        // An extern is just a declaration. Its label comes from the object that defines it, as
        // gext of util.c has its definition in main.cc.
        if (s.st != ST_ST_EXTERN) m.labels.push_back(l);
      }
    }
  }
  // The definition of the extern array for the declaration's search, a weak
  // undefined procedure, an inlined copy, a register and a
  // register-plus-offset label.
  auto label = [&](const char* name, uint8_t llc, int32_t iDbg, int32_t iSym, uint32_t flags,
                   uint8_t sc, uint64_t adr, int64_t size) {
    dnmasm::Label l;
    l.useName = l.mangledName = l.linkName = name;
    l.llc = llc;
    l.iDbg = iDbg;
    l.iSym = iSym;
    l.flags = flags;
    l.sc = sc;
    l.address = adr;
    l.size = size;
    m.labels.push_back(l);
  };
  // The loop runs over a copy because label() appends to m.labels, which could move the elements
  // under the iteration. The new label has the address of util.c's ext and a size of 40, ten ints
  // of 4 bytes.
  for (const dnmasm::Label& l : std::vector<dnmasm::Label>(m.labels))
    if (l.useName == "ext" && l.iDbg == 1) label("ext", 11, 1, l.iSym, 0, 2, l.address, 40);
  label("weakfn", 11, -1, -1, 1u << 9, 1, dnmasm::kNoAddress, 0);
  label("ns::inl", 11, 3, 2, 1u << 5, 1, 0x1040, 0x40);
  // For this label and the next the address field holds a small register number, not a place in a
  // section; kAddresses contains 29, so a lookup by address may meet it.
  label("regvar", 1, -1, -1, 0, 4, 29, 8);
  label("rpo", 1, -1, -1, 0, 19, 31, 8);
  // The second label at 0x10000, the address of g, so a lookup there has two candidates.
  label("alias", 1, 0, 0, 0, 2, 0x10000, 4);
  // The stubs lie in .plt, 16 bytes apart, and the last one has size 0.
  m.stubs = {{"puts", 2, 0x9000, 16}, {"printf", 2, 0x9010, 16}, {"exit", 2, 0x9020, 0}};
  m.attributes = {{"scope.wchar_size", variant == 3 ? "16" : "32"},
                  {"scope.wchar_signed", variant == 3 ? "0" : "1"},
                  {"producer", "fuzz"},
                  {"scope.other", "x"}};
  // Six macros in the five buckets set above force at least one shared chain. NM_ONE appears twice
  // with different text, and Z has no position.
  m.macros = {{"NM_ONE", "1", 0, 1, 1}, {"NM_MAX", "(a>b)", 0, 2, 1}, {"DEBUG", "", 1, 3, 1},
              {"NM_TWO", "2", 0, 4, 1}, {"Z", "z", -1, -1, -1}, {"NM_ONE", "one", 0, 5, 1}};
  // Both entries need an inc.h record, so they are made only if two objects brought one.
  if (incFiles.size() >= 2) m.headerSymbols = {{incFiles[0], 1, 1}, {incFiles[1], 1, 0}};
  return m;
}

// Object versions and name-map versions of the programs; the last is
// written without compression.
struct Variant {
  int32_t dbgVersion, dnmVersion;
  bool compress;
};
// Session picks an entry with two bits of the input. AddSeeds takes the last entry as the
// uncompressed one and computes byte offsets into its tables, so that entry must stay last.
const Variant kVariants[kNumPrograms] = {{41, 43, true}, {33, 30, true}, {16, 20, true}, {40, 43, false}};

Program build(int i) {
  gen_message_hook = &quiet;
  Program p;
  const Variant& v = kVariants[i];
  // The flag has to be set before object_bytes writes the objects below.
  ST_SetDebugFlagFNumber(STFLAG_compress, v.compress ? 1 : 0);
  std::vector<STDbg*> objs = objects(v.dbgVersion);
  std::vector<std::vector<uint8_t>> members;
  int32_t iSourceFile = 0;
  for (STDbg* d : objs) {
    if (d == nullptr) continue;
    // A .dlo's file records name their source files in the name map.
    auto* files = static_cast<STFile*>(d->tables[STDBG_FILES].array);
    // The numbers run on across the objects, in the order in which name_map appends the same
    // files, so they are valid indices there. They must be stored before the object is written.
    for (int32_t f = 0; f < d->tables[STDBG_FILES].count; ++f) files[f].iSourceFile = iSourceFile++;
    members.push_back(object_bytes(d));
    // Taken once the object has been written, as the offset is that of the table in the file. It
    // counts from the start of the object, not of the archive; -1 is for an empty table.
    p.linesAt.push_back(d->head[STDBG_LINES].max > 0 ? d->head[STDBG_LINES].offset : -1);
    p.symsAt.push_back(d->head[STDBG_SYMS].max > 0 ? d->head[STDBG_SYMS].offset : -1);
  }
  // Objects that were not built had no member added above, so they are dropped here too. From now
  // on index k means the same in objs, members and offsets.
  objs.erase(std::remove(objs.begin(), objs.end(), nullptr), objs.end());
  const std::vector<uint64_t> offsets = archive(members, &p.dla);
  for (size_t k = 0; k < members.size(); ++k) p.members.emplace_back(size_t(offsets[k]), members[k].size());
  const dnmasm::Description m = name_map(i, v.dnmVersion, objs, offsets);
  char dir[] = "/tmp/st_program_fuzz.XXXXXX";
  // The name map is written by path, so it takes a directory of its own for a moment. If any step
  // fails, p.dnm stays empty and the program is built all the same.
  if (mkdtemp(dir) != nullptr) {
    const std::string path = std::string(dir) + "/p.dnm";
    if (dnmasm::Write(m, path) == 0) {
      if (FILE* f = std::fopen(path.c_str(), "rb")) {
        p.dnm = bytes_of(f);
        std::fclose(f);
      }
    }
    std::remove(path.c_str());
    rmdir(dir);
  }
  for (STDbg* d : objs) STDbg_Free(d);
  // Building changes settings of the whole process, the compression flag and the address mode, so
  // they are put back before anyone reads with them.
  ST_ResetDebugFlagsForTesting();
  gadr_set_mode(GADR_MODE_32BIT);
  return p;
}

// ---------------------------------------------------------------------------
// Damage

void put_be(std::vector<uint8_t>& f, size_t at, uint64_t v, int n) {
  // Big-endian, and cut off at the end of the file: four bytes put at the last two positions write
  // just the upper two. The file does not grow.
  for (int k = 0; k < n && at + size_t(k) < f.size(); ++k)
    f[at + size_t(k)] = uint8_t(v >> (8 * (n - 1 - k)));
}

uint64_t get_be(const std::vector<uint8_t>& f, size_t at, int n) {
  uint64_t v = 0;
  // Bytes past the end count as 0, so the caller need not check the room first.
  for (int k = 0; k < n; ++k) v = v << 8 | (at + size_t(k) < f.size() ? f[at + size_t(k)] : 0);
  return v;
}

// region: the offset and size of the bytes the edit falls in (size 0: the
// whole file).
void edit(std::vector<uint8_t>& f, uint8_t kind, uint32_t offset, uint8_t value,
          std::pair<size_t, size_t> region) {
  static const uint64_t kBoundaries[] = {0,
                                         1,
                                         2,
                                         0x7F,
                                         0x80,
                                         0xFF,
                                         0x7FFF,
                                         0xFFFF,
                                         0x7FFFFFFF,
                                         0x80000000,
                                         0xFFFFFFFF,
                                         0x7FFFFFFFFFFFFFFFull,
                                         0x8000000000000000ull,
                                         ~uint64_t(0),
                                         ~uint64_t(0) - 1,
                                         0x100000000ull};
  // An earlier cut may have left nothing, and the remainder below cannot be taken of size 0.
  if (f.empty()) return;
  size_t at = offset % f.size();
  // The region is that of the undamaged archive. If earlier cuts have left the file too short for
  // it, the edit falls anywhere in the file.
  if (region.second != 0 && region.first + region.second <= f.size())
    at = region.first + offset % region.second;
  const uint64_t boundary = kBoundaries[value % 16];
  // Three bits of kind choose the damage; Session uses bit 0 for the file and the upper four bits
  // for the object.
  switch ((kind >> 1) & 7) {
    case 0: f[at] = value; break;
    case 1: f[at] ^= value; break;
    case 2: f[at] = uint8_t(f[at] + value); break;
    case 3: put_be(f, at, boundary, 4); break;
    case 4: put_be(f, at, boundary, 8); break;
    // The value counts as signed, so 0xFE takes 2 away from the word. It wraps at 32 bits.
    case 5: put_be(f, at, get_be(f, at, 4) + uint64_t(int64_t(int8_t(value))), 4); break;
    // at is less than the size, so this always shortens the file, to nothing when at is 0.
    case 6: f.resize(at); break;
    // Between 1 and 16 copies of the value go in: 0x35 puts in six bytes of 0x35 and shifts all
    // that follows.
    default: f.insert(f.begin() + long(at), size_t(value % 16) + 1, uint8_t(value)); break;
  }
}

// ---------------------------------------------------------------------------
// The scratch directory of the process: the name map and its .dla are
// written there for each input and removed when the process ends.

std::string& scratch() {
  static std::string dir;
  return dir;
}

std::string sound_path(int program, const char* ext) {
  return scratch() + "/s" + std::to_string(program) + ext;
}

void remove_scratch() {
  // An empty path means that there is no directory, so nothing is removed.
  if (scratch().empty()) return;
  std::remove((scratch() + "/p.dnm").c_str());
  std::remove((scratch() + "/p.dla").c_str());
  // rmdir takes just an empty directory, so a file newly written to the scratch directory needs a
  // removal here as well.
  for (int k = 0; k < kNumPrograms; ++k) {
    std::remove(sound_path(k, ".dnm").c_str());
    std::remove(sound_path(k, ".dla").c_str());
  }
  rmdir(scratch().c_str());
  scratch().clear();
}

const std::string& scratch_dir() {
  // If the directory cannot be made the path stays empty, which callers test for, and the next
  // call tries again.
  if (scratch().empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/st_program_fuzz.XXXXXX";
    // mkdtemp writes the final name into its argument, so it needs a changeable buffer with its
    // own terminator.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) != nullptr) {
      scratch() = buf.data();
      // The string in scratch() was constructed before this registration, so at exit it is
      // destroyed after remove_scratch has run.
      std::atexit(remove_scratch);
    }
  }
  return scratch();
}

// Writes the bytes unless the file already holds them (written last time).
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes,
                std::vector<uint8_t>* written) {
  // Equal but empty vectors still go on to the write: written is empty at first, when the file may
  // not exist yet, and after a failure.
  if (*written == bytes && !written->empty()) return true;
  // Cleared before the attempt, so that a write that fails half-way is not taken for good content
  // next time.
  written->clear();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The stream is closed first, whether or not the write went well. Its result counts too, since
  // buffered bytes may reach the disk only then.
  if (std::fclose(f) != 0 || !ok) return false;
  *written = bytes;
  return true;
}

// What a sound program reads as: the digest of its name map loaded with a
// load configuration, and of each debug object loaded with all tables
// (empty when the program did not load).
struct SoundRead {
  uint64_t dnm = 0;
  std::vector<uint64_t> objects;
};

// Read once for each program and configuration, from files of their own in
// the scratch directory, in a symbol table of their own; called before the
// input's symbol table exists.
const SoundRead& sound_read(int program, int configuration) {
  static std::map<std::pair<int, int>, SoundRead> reads;
  const auto key = std::make_pair(program, configuration);
  if (auto it = reads.find(key); it != reads.end()) return it->second;
  // The entry is made before the work, so a failed load is remembered as an empty result and not
  // tried again. References into a std::map stay valid when later entries are added, so callers
  // may keep theirs.
  SoundRead& r = reads[key];
  const Program& sound = ProgramAt(program);
  const std::string dnmPath = sound_path(program, ".dnm");
  std::vector<uint8_t> writtenDnm, writtenDla;
  if (scratch_dir().empty() || !write_file(dnmPath, sound.dnm, &writtenDnm) ||
      !write_file(sound_path(program, ".dla"), sound.dla, &writtenDla))
    return r;
  STSymTab* t = ST_CreateSymTab(nullptr, nullptr, nullptr, nullptr);
  if (t == nullptr) return r;
  STDnm* d = ST_LoadDnmFile(t, nullptr, dnmPath.c_str(), configuration, 0);
  // A map attached to the table is freed with it; one that was read but not attached has to be
  // freed here.
  if (d != nullptr && d->symTab == t) {
    r.dnm = DnmDigest(d);
    for (int32_t i = 0; i < *STDnm_TableCountField(d, STDNM_DloFiles); ++i)
      r.objects.push_back(DbgDigest(ST_LoadDloFile(t, d, i, 0, 1)));
  } else if (d != nullptr) {
    STDnm_Free(d);
  }
  // The digests are taken by now, so the table and what hangs on it can go.
  ST_FreeSymTab(t);
  return r;
}

// Names and addresses of the program for the query arguments.
const char* const kNames[] = {
    "main", "Main", "MAIN", "helper", "_ZL6helperv", "util", "empty", "SUB", "sub_", "sub",
    "S", "s", "ns::S", "N2ns1SE", "ns::", "Fwd", "3Fwd", "fwd", "E", "E1", "E2", "M1", "E8",
    "T", "ns::T", "N2ns1TE", "Int", "IntArr", "Arr2", "PT", "S2", "A<int>::B", "B", "A<int>",
    "N1AIiE1BE", "A", "::B", "g", "garr", "gs", "ext", "pk", "tls", "K", "weakfn", "ns::inl",
    "inl", "regvar", "rpo", "alias", "puts", "printf", "exit", ".text", ".data", ".bss",
    ".te", ".plt", ".comment", ".rodata", "ONE", "TWO", "MAX", "DEBUG", "UTIL", "NM_ONE",
    "NM_MAX", "NM_TWO", "Z", "main.cc", "MAIN.CC", "util.c", "inc.h", "src/inc.h",
    "/p/src/inc.h", "p/src/main.cc", "src\\util.c", "f.f90", "sink.cc", "src/sink.cc",
    "unit7.cc", "scope.wchar_size", "scope.", "producer", "a", "b", "x", "next", "arr", "m",
    "X", "BLK", "blk_", "ns", "f", "_Z1fv", "g", "C", "ns::C", "N2ns1CE", "meth", "U", "V",
    "proc0", "proc1", "T0", "T1", "M0", "again", "argc", "i", "j", "k", "h", "l", "p", "..bof.",
    "..bof.main.cc..b..5f3e2a10..00001234", "..bof.util.c..b..5f3e2a10..00001234", "o0.dlo",
    "o1.dlo", "libutil.a", "", "::", "<", ">", "A<int>::B::m", "gext", "gvla"};
constexpr int kNumNames = int(sizeof kNames / sizeof kNames[0]);

// Mostly the edges of the sections, procedures and lines built above, with some points between
// them; Address moves them by a few bytes to either side.
const uint64_t kAddresses[] = {0,       0x1000,  0x1004,   0x1010,   0x1040,   0x1100,  0x1140,
                               0x2000,  0x2010,  0x2018,   0x2020,   0x2030,   0x2040,  0x2050,
                               0x2060,  0x2070,  0x2080,   0x20c0,   0x2100,   0x2110,  0x2140,
                               0x2150,  0x2180,  0x3000,   0x3008,   0x3018,   0x3040,  0x3100,
                               0x4000,  0x4020,  0x4080,   0x8000,   0x8400,   0x9000,  0x9008,
                               0x9010,  0x9020,  0x10000,  0x10040,  0x10400,  0x11000, 0x400000,
                               0x400010, 0x400100, 0x500000, 0xFFFFFFFF, 0x100000000ull, 29};
constexpr int kNumAddresses = int(sizeof kAddresses / sizeof kAddresses[0]);

}  // namespace

// All programs are built at the first call, before a reference is handed out, so the vector does
// not grow under one. That call also changes the library's flags and address mode, so callers set
// theirs afterwards.
const Program& ProgramAt(int i) {
  static std::vector<Program> programs;
  if (programs.empty())
    for (int k = 0; k < kNumPrograms; ++k) programs.push_back(build(k));
  return programs[size_t(i) % programs.size()];
}

const char* Name(Input& in) {
  const uint8_t c = in.u8();
  if (c < 0xF0) return kNames[c % kNumNames];
  // One buffer serves all calls: a name spelled by the input is good until the next such name, and
  // two arguments of one query may share it. 0xF3 reads three bytes; the longest name has seven.
  static char buf[9];
  const int n = c & 7;
  for (int k = 0; k < n; ++k) buf[k] = char(in.u8());
  buf[n] = '\0';
  return buf;
}

GAdr Address(Input& in) {
  const uint8_t c = in.u8();
  if (c >= 0xF0) return gadr_make(in.u64());
  // The shift leaves a step from -16 to 15: with table entry 0x2000 and step byte 0xF8, which is
  // -8, the address is 0x1FFF, the last one before main.
  return gadr_make(kAddresses[c % kNumAddresses] + uint64_t(int64_t(int8_t(in.u8()) >> 3)));
}

int32_t Line(Input& in) {
  const uint8_t c = in.u8();
  if (c >= 0xF0) return int32_t(in.u32());
  // The result is from -2 to 45, which covers the lines used above and some lines that are not
  // valid.
  return int32_t(c % 48) - 2;
}

int32_t Index(Input& in, int32_t count) {
  const uint8_t c = in.u8();
  if (c >= 0xF8) return int32_t(in.u32());
  // The result is from -1 to count, one step outside at each end: with a count of 3 it is -1 to 3.
  // Large first bytes give any 32-bit index instead.
  return int32_t(c % uint32_t(count + 2)) - 1;
}

// The address mode is saved in the initializer, before ProgramAt can change it by building the
// programs. The head byte gives the program in bits 0 and 1, the check mode in bit 2 and the load
// configuration in bits 3 to 5.
Session::Session(Input& in) : mode_(gadr_get_mode()) {
  gen_message_hook = &quiet;
  const uint8_t head = in.u8();
  const int program = head & 3;
  const Program& sound = ProgramAt(program);
  checksOff_ = checks_off((head & 4) != 0);
  const int configuration = (head >> 3) & 7;
  std::vector<uint8_t> dnm = sound.dnm, dla = sound.dla;
  const int edits = in.u8() & 15;
  // Whether each file was edited, and only cut.
  bool edited[2] = {false, false}, onlyCut[2] = {true, true};
  for (int k = 0; k < edits; ++k) {
    // Each edit takes five bytes: kind, a 24-bit offset and a value. Kind 0x1B is the archive (bit
    // 0), the add to a 32-bit word (5 in bits 1 to 3) and the first object (1 in the upper half).
    const uint8_t kind = in.u8();
    const uint32_t offset = uint32_t(in.u8()) << 16 | uint32_t(in.u16());
    // Counted from 1; 0 or a number past the last member leaves the region empty, which means the
    // whole file.
    const size_t object = kind >> 4;
    std::pair<size_t, size_t> region{0, 0};
    if ((kind & 1) != 0 && object >= 1 && object <= sound.members.size()) region = sound.members[object - 1];
    edit((kind & 1) != 0 ? dla : dnm, kind, offset, in.u8(), region);
    edited[kind & 1] = true;
    if (((kind >> 1) & 7) != 6) onlyCut[kind & 1] = false;
  }
  const std::string& dir = scratch_dir();
  // Kept between sessions, so that a file the input did not change is not written again.
  static std::vector<uint8_t> writtenDnm, writtenDla;
  if (dir.empty() || !write_file(dir + "/p.dnm", dnm, &writtenDnm) ||
      !write_file(dir + "/p.dla", dla, &writtenDla))
    return;
  // Set before either load, because it decides how the files are read.
  ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, checksOff_ ? 1 : 0);
  // A file cut short, the other one sound: what loads must load as from
  // the sound files.
  const bool dnmCut = edited[0] && onlyCut[0] && !edited[1] && dnm.size() < sound.dnm.size();
  // The comparison needs all the damage to be cuts to one file. Any other edit may rightly change
  // what is read.
  const bool dlaCut = edited[1] && onlyCut[1] && !edited[0] && dla.size() < sound.dla.size();
  const SoundRead* expected = dnmCut || dlaCut ? &sound_read(program, configuration) : nullptr;
  symTab_ = ST_CreateSymTab(nullptr, nullptr, nullptr, nullptr);
  if (symTab_ == nullptr) return;
  dnm_ = ST_LoadDnmFile(symTab_, nullptr, (dir + "/p.dnm").c_str(), configuration, 0);
  // A name map that read but was not attached is the caller's.
  if (dnm_ != nullptr && dnm_->symTab != symTab_) {
    STDnm_Free(dnm_);
    dnm_ = nullptr;
  }
  // Refusing a cut name map is a valid outcome; only one that loads is compared.
  if (expected == nullptr || dnm_ == nullptr) return;
  if (dnmCut && DnmDigest(dnm_) != expected->dnm)
    Fail("the name map cut to %zu of its %zu bytes loaded, and not as the whole file", dnm.size(),
         sound.dnm.size());
  if (dlaCut) {
    for (int i = 0; i < numDlo() && size_t(i) < expected->objects.size(); ++i) {
      STDbg* d = object(i);
      // An object that does not load is accepted too; one that loads must have the digest of the
      // sound one.
      if (d != nullptr && DbgDigest(d) != expected->objects[size_t(i)])
        Fail("object %d of the .dla cut to %zu of its %zu bytes loaded, and not as in the whole file", i,
             dla.size(), sound.dla.size());
    }
  }
}

// Everything the session or its queries may have set for the whole process is put back, so that
// the result of the next input does not depend on this one. The table goes first, while the state
// it was used with still stands.
Session::~Session() {
  if (symTab_ != nullptr) ST_FreeSymTab(symTab_);
  ST_EndProgress(nullptr);
  ST_SetLoadConfigurationOverride(ST_NO_LOAD_CONFIGURATION_OVERRIDE);
  ST_ResetDebugFlagsForTesting();
  STDbg_ResetFileErrorsForTesting();
  gadr_set_mode(mode_);
}

int Session::numDlo() const { return dnm_ != nullptr ? *STDnm_TableCountField(dnm_, STDNM_DloFiles) : 0; }

STDbg* Session::object(int i) const {
  // The arguments are those sound_read uses, so that the two digests cover the same tables.
  return dnm_ != nullptr ? ST_LoadDloFile(symTab_, dnm_, i, 0, 1) : nullptr;
}

// Each reads two bytes whether or not there is anything to choose from.
STSym* Session::sym(Input& in, STDbg* dbg) const {
  const uint16_t k = in.u16();
  if (dbg == nullptr || dbg->tables[STDBG_SYMS].count <= 0) return nullptr;
  // The remainder keeps the index within the table: 70 with a count of 32 gives symbol 6.
  return static_cast<STSym*>(dbg->tables[STDBG_SYMS].array) + k % uint32_t(dbg->tables[STDBG_SYMS].count);
}

STProc* Session::proc(Input& in, STDbg* dbg) const {
  const uint16_t k = in.u16();
  if (dbg == nullptr || dbg->tables[STDBG_PROCS].count <= 0) return nullptr;
  return static_cast<STProc*>(dbg->tables[STDBG_PROCS].array) + k % uint32_t(dbg->tables[STDBG_PROCS].count);
}

STFile* Session::file(Input& in, STDbg* dbg) const {
  const uint16_t k = in.u16();
  if (dbg == nullptr || dbg->tables[STDBG_FILES].count <= 0) return nullptr;
  return static_cast<STFile*>(dbg->tables[STDBG_FILES].array) + k % uint32_t(dbg->tables[STDBG_FILES].count);
}

int64_t NameMapRecords(STSymTab* symTab, int t, const STContext* context) {
  if (symTab == nullptr) return 0;
  int64_t n = 0;
  STDnmSearch c;
  ST_StartDnmSearch(&c, symTab, context, 0);
  // The search may answer each name map once at most, so numDnms is the limit; a longer walk
  // aborts.
  WalkToEnd("ST_NextDnmInSearch", symTab->numDnms, [&] {
    STDnm* d = ST_NextDnmInSearch(&c);
    // A negative count from a damaged map adds nothing, so it cannot lower the sum.
    if (d != nullptr) n += std::max(*STDnm_TableCountField(d, t), 0);
    return d;
  });
  ST_EndDnmSearch(&c);
  return n;
}

void AddSeeds(void (*add)(const uint8_t*, size_t), const std::vector<std::vector<uint8_t>>& queries) {
  std::vector<std::vector<uint8_t>> parts = queries;
  // With no queries given, 64 zero bytes stand in, so each program and edit still yields a seed.
  if (parts.empty()) parts.push_back(std::vector<uint8_t>(64, 0));
  // A few edits that keep most of each file sound: bytes of the archive and
  // of its first objects changed, the archive shifted, a name-map word
  // set; the name map cut inside its header, the .dla inside its first
  // object and its second.
  const std::vector<uint8_t> edits[] = {
      {},
      {2, 1, 0x00, 0x40, 0x10, 0x55, 0x1B, 0x00, 0x08, 0x00, 0x80},
      {1, 0x0F, 0x00, 0x30, 0x00, 0x04},
      {3, 0x27, 0x00, 0x02, 0x00, 0x0C, 0x39, 0x00, 0x00, 0x70, 0x09, 0x06, 0x00, 0x10, 0x00, 0x01},
      {1, 0x0C, 0x00, 0x00, 0x30, 0x00},
      {1, 0x1D, 0x00, 0x00, 0x40, 0x00},
      {1, 0x2D, 0x00, 0x01, 0x00, 0x00}};
  for (int program = 0; program < kNumPrograms; ++program)
    for (int off = 0; off < 2; ++off)
      for (size_t e = 0; e < sizeof edits / sizeof edits[0]; ++e)
        for (const std::vector<uint8_t>& q : parts) {
          // Undamaged inputs run with every query. For damaged ones with longer queries half the
          // pairs are skipped: program 0 takes edits 2, 4 and 6, program 1 takes 1, 3 and 5.
          if (e != 0 && q.size() > 1 && (program + e) % 2 != 0) continue;
          std::vector<uint8_t> in = {uint8_t(program | (off << 2))};
          // An edit list starts with its own count, so the empty one needs a 0 in that place. The
          // list with 0x1D, for example, is one cut at 0x40 in object 1: with the data at 68, the
          // archive ends after 132 bytes.
          if (edits[e].empty())
            in.push_back(0);
          else
            in.insert(in.end(), edits[e].begin(), edits[e].end());
          in.insert(in.end(), q.begin(), q.end());
          add(in.data(), in.size());
        }
  // The uncompressed program with a link of the line stabs of its first
  // object and of its fourth moved back by two records (line stabs are 20
  // bytes there, the link to the next in line order at byte 8), and with a
  // few words of their Syms tables moved back by two: the chains the walks
  // follow, damaged.
  const int uncompressed = kNumPrograms - 1;
  const Program& p = ProgramAt(uncompressed);
  auto add_moved = [&](size_t object, int64_t at) {
    // One edit: 0x0B selects the archive and the add to a 32-bit word, the upper half the object,
    // so object 0 gives 0x1B and object 3 gives 0x4B. The value 0xFE is -2. The offset has three
    // bytes, highest first.
    std::vector<uint8_t> in = {uint8_t(uncompressed), 1, uint8_t(0x0B | (object + 1) << 4),
                               uint8_t(at >> 16), uint8_t(at >> 8), uint8_t(at), 0xFE};
    in.insert(in.end(), parts.back().begin(), parts.back().end());
    add(in.data(), in.size());
  };
  for (size_t object : {size_t(0), size_t(3)}) {
    // An object that could not be built is missing from the lists, so there may be fewer than
    // four.
    if (object >= p.linesAt.size()) continue;
    // The first link touched is at 28 bytes into the table, that of record 1; record 0 is left
    // alone. A table offset of -1 means no table and ends the loop at once.
    for (int64_t stab = 1; p.linesAt[object] >= 0 && stab <= 4; ++stab)
      add_moved(object, p.linesAt[object] + 20 * stab + 8);
    for (int64_t word : {9, 23, 37, 51, 66, 80})
      if (p.symsAt[object] >= 0) add_moved(object, p.symsAt[object] + 4 * word);
  }
}

}  // namespace stfuzz
