// Fuzz target: the lookups of one name map and of the symbol table over
// damaged records.
//
// The program of program_fuzz.h is loaded with ST_LoadDnmFile; the input
// then asks the name map's section, stub, link-label, dlo-file and update
// lookups, its type searches (use and mangled names with fallback kinds,
// prefixes, qualified suffixes, class names with either method), its source
// files, attributes and #define hash chains, the overlap check, and the
// symbol-table-wide forms of these (which may load debug objects and ask
// their own #define tables), with names and addresses of the program and
// near misses, and every typed iterator over the name maps walked to its
// end.  Nothing may read out of bounds, leak or hang, and no walk may
// answer more records than its tables hold.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "fuzz/program_fuzz.h"
#include "lookup/st_context.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmacc.h"
#include "namemap/st_dnmlookup.h"
#include "namemap/st_dnmrec.h"
#include "namemap/st_dnmsrc.h"
#include "lookup/st_iter.h"
#include "base/st_list.h"
#include "lookup/st_lookup.h"
#include "base/st_message.h"
#include "lookup/st_recacc.h"
#include "lookup/st_recname.h"
#include "lookup/st_stlookup.h"
#include "var/st_varname.h"

namespace {

using stfuzz::Input;

// Running total of the lengths of the strings that lookups return. Taking strlen of each one reads
// it up to its terminator, so a memory checker notices a name pointer that leads out of its table.
// The total decides nothing; only the reading matters.
size_t g_sum = 0;

void take(const char* s) {
  if (s != nullptr) g_sum += std::strlen(s);
}

// The names of what a lookup found.
void take(const STLinkLabel* l) {
  // A lookup that finds nothing ends here. The section, source file and dlo file overloads have no
  // such test and hand the pointer straight to their name accessors, so those accessors are
  // exercised with null as well.
  if (l == nullptr) return;
  take(ST_UseNameFromLinkLabel(l));
  take(ST_MangledNameFromLinkLabel(l));
  take(ST_LinkNameFromLinkLabel(l));
}
void take(const STUserType* t) {
  if (t == nullptr) return;
  take(ST_UseNameFromType(t));
  take(ST_MangledNameFromType(t));
}
void take(const STSection* s) { take(ST_NameFromSection(s)); }
void take(const STSourceFile* f) {
  take(ST_BaseNameFromSourceFile(f));
  take(ST_FullOrRelNameFromSourceFile(f));
}

void take(const STDloFile* f) { take(ST_NameFromDloFile(f)); }
// Has nothing to read, but iterate() calls take() on every record type, so the linked-against walk
// would not compile without this overload.
void take(const STLinkAgainst*) {}

// Every record of one table over the name maps of the symbol table, through
// a typed iterator walked to its end.
template <typename R>
void iterate(STSymTab* s, const STContext* c, const char* what, int table,
             int (*start)(STTableSearch*, STSymTab*, const STContext*, uint32_t),
             R* (*next)(STTableSearch*), int (*end)(STTableSearch*)) {
  STTableSearch cursor;
  // A start that answers nonzero leaves no search to walk, and in that case the end function is
  // not called either.
  if (start(&cursor, s, c, 0) != 0) return;
  // The bound comes from the same table and context as the walk. Walks that filter, such as the
  // typedef walk over the types, are held to the size of the whole table, which is an upper limit
  // for them.
  stfuzz::WalkToEnd(what, stfuzz::NameMapRecords(s, table, c), [&] {
    R* r = next(&cursor);
    // Called before the result is returned, so the null that closes a walk reaches take() too;
    // each overload used here has to cope with it.
    take(r);
    return r;
  });
  // Pairs with the successful start above and runs once the walk is over, since next() still needs
  // the cursor until then.
  end(&cursor);
}

// The symbol-table walks over every record, in the search order of no
// name map or of this one.
void walk_tables(STSymTab* s, STDnm* d, Input& in) {
  STContext ctx;
  const STContext* c = nullptr;
  // c stays null for the walk without a search order. Otherwise it points at the local ctx, which
  // must outlive all the walks below.
  if (in.bit()) {
    ST_InitContextFromDnm(&ctx, s, d);
    c = &ctx;
  }
  iterate(s, c, "ST_NextDloFileInSearch", STDNM_DloFiles, ST_StartDloFileSearch, ST_NextDloFileInSearch,
          ST_EndDloFileSearch);
  iterate(s, c, "ST_NextSectionInSearch", STDNM_Sections, ST_StartSectionSearch, ST_NextSectionInSearch,
          ST_EndSectionSearch);
  // Shares start and end with the plain section walk; only the next function differs, and it does
  // the filtering.
  iterate(s, c, "ST_NextNonInfoSectionInSearch", STDNM_Sections, ST_StartSectionSearch,
          ST_NextNonInfoSectionInSearch, ST_EndSectionSearch);
  iterate(s, c, "ST_NextLinkedAgainstInSearch", STDNM_LinkedAgainsts, ST_StartLinkedAgainstSearch,
          ST_NextLinkedAgainstInSearch, ST_EndLinkedAgainstSearch);
  iterate(s, c, "ST_NextSourceFileInSearch", STDNM_Files, ST_StartSourceFileSearch,
          ST_NextSourceFileInSearch, ST_EndSourceFileSearch);
  using LabelNext = STLinkLabel* (*)(STTableSearch*);
  // These label walks differ only in their next function, so one loop can drive them with a common
  // start, end and record limit. A new filter needs just a row here.
  const std::pair<const char*, LabelNext> labels[] = {
      {"ST_NextLinkLabelInSearch", ST_NextLinkLabelInSearch},
      {"ST_NextProcLinkLabelInSearch", ST_NextProcLinkLabelInSearch},
      {"ST_NextDataLinkLabelInSearch", ST_NextDataLinkLabelInSearch},
      {"ST_NextUndefinedLinkLabelInSearch", ST_NextUndefinedLinkLabelInSearch},
      {"ST_NextProcOrDataLinkLabelInSearch", ST_NextProcOrDataLinkLabelInSearch},
      {"ST_NextProcOrUndefinedLinkLabelInSearch", ST_NextProcOrUndefinedLinkLabelInSearch},
      {"ST_NextProcDataOrUndefinedLinkLabelInSearch", ST_NextProcDataOrUndefinedLinkLabelInSearch}};
  for (const auto& [what, next] : labels)
    iterate(s, c, what, STDNM_Labels, ST_StartLinkLabelSearch, next, ST_EndLinkLabelSearch);
  iterate(s, c, "ST_NextTypeInSearch", STDNM_Types, ST_StartTypeSearch, ST_NextTypeInSearch,
          ST_EndTypeSearch);
  iterate(s, c, "ST_NextTypedefInSearch", STDNM_Types, ST_StartTypeSearch, ST_NextTypedefInSearch,
          ST_EndTypeSearch);
}

// Twelve values, matching the below(12) in kind(). If one is removed without lowering that bound,
// the index can run past the end; if one is added without raising it, the new value is not
// reached. Input bytes choose by position, so reordering changes what saved inputs do.
const int kKinds[] = {0, 2, 5, 6, 7, 8, 9, 10, 11, 16, 1, 255};
int kind(Input& in) { return kKinds[in.below(12)]; }

// Makes one query on the map. Name, address, t, ignoreCase and the lookup number are read in this
// order for every query, even where a case ignores some of them, so the lookup number sits at a
// fixed place. vek_fuzz_seeds writes its bytes to this layout and must change along with it.
void name_map_lookup(STDnm* d, Input& in) {
  const char* name = stfuzz::Name(in);
  const GAdr a = stfuzz::Address(in);
  const int t = in.below(3);
  const int ignoreCase = in.bit();
  switch (in.below(24)) {
    case 0:
      take(STDnm_SectionFromName(d, name));
      take(STDnm_SectionFromNamePrefix(d, name));
      break;
    case 1:
      take(STDnm_SectionFromAdr(d, &a, t));
      take(STDnm_SectionFromEndAdr(d, &a, t));
      // The result is no string or record to read through, so it is dropped; the call itself is
      // the test.
      STDnm_ScFromAdr(d, &a, t, in.bit());
      break;
    case 2: {
      const uint64_t offset = in.bit() ? gadr_to_u64(&a) : 0;
      take(STDnm_SectionFromSectionId(d, stfuzz::Index(in, 8)));
      take(STDnm_SectionFromOffsetAndSize(d, offset, in.u32(), stfuzz::Index(in, 8)));
      take(STDnm_NonEmptySectionFromOffset(d, offset, in.bit(), stfuzz::Index(in, 8)));
      break;
    }
    case 3:
      STDnm_StubFromAdr(d, &a, t);
      STDnm_StubFromLinkName(d, name);
      break;
    case 4:
      take(STDnm_LinkLabelFromAdr(d, &a, t));
      take(STDnm_NextLinkLabelFromAdr(d, &a, t));
      break;
    case 5:
      take(STDnm_LinkLabelFromReg(d, in.u8()));
      // The cast makes the offset signed: a byte of 0xFC asks for -4, so negative offsets are
      // tried as well.
      take(STDnm_LinkLabelFromRegPlusOffset(d, in.u8(), int8_t(in.u8())));
      break;
    case 6: take(STDnm_LinkLabelFromUseName(d, name, ignoreCase, kind(in))); break;
    case 7: {
      // A marker that is no valid position. If the lookup below writes nothing to pos and the next
      // bit is 0, the -2 itself goes into the search by position.
      int pos = -2;
      take(STDnm_LinkLabelFromMangledNameEx(d, name, ignoreCase, kind(in), &pos));
      const int32_t n = *STDnm_TableCountField(d, STDNM_LabelsByMangledName);
      if (in.bit()) pos = stfuzz::Index(in, n);
      take(STDnm_LinkLabelFromMangledNamePosAndISym(d, pos, stfuzz::Index(in, 5), stfuzz::Index(in, 64)));
      break;
    }
    case 8:
      take(STDnm_LinkLabelFromLinkName(d, name));
      take(STDnm_StaticLinkLabelFromIDbgAndISym(d, stfuzz::Index(in, 5), stfuzz::Index(in, 64)));
      break;
    case 9: {
      const int p = STDnm_FirstLinkLabelPosFromUseNamePrefix(d, name);
      // The position is passed on unchecked, so whatever the prefix search answers when nothing
      // matches is tried as an index too.
      take(STDnm_LinkLabelFromILinkLabel(d, p));
      const int32_t n = *STDnm_TableCountField(d, STDNM_Labels);
      const STLinkLabel* l = STDnm_LinkLabelFromILinkLabel(d, stfuzz::Index(in, n));
      STDnm_IsInlinedLinkLabelForName(l, name);
      break;
    }
    case 10:
      STDnm_DloFileFromMagic(d, name);
      STDnm_DloFileFromOrigMagic(d, name);
      STDnm_DloFileFromMagicOrOlder(d, name);
      STDnm_DloFileFromFileName(d, name);
      STDnm_DloFileFromOffset(d, gadr_to_u64(&a));
      STDnm_UpdateInfoFromMagic(d, name);
      break;
    case 11: STDnm_CheckSectionOverlaps(d, d->symTab, in.bit()); break;
    case 12: {
      // Initializers in one declaration run from left to right, while the order of function
      // arguments is up to the compiler. Reading the kinds here fixes which byte becomes which
      // kind.
      const int k = kind(in), k2 = kind(in), k3 = kind(in);
      take(STDnm_TypeFromUseNameWithKinds(d, name, ignoreCase, k, k2, k3));
      take(STDnm_TypeFromMangledNameWithKinds(d, name, ignoreCase, k, k2, k3));
      break;
    }
    case 13: {
      const int p = STDnm_FirstTypePosFromUseNamePrefix(d, name);
      take(STDnm_TypeFromUseNamePos(d, in.bit() ? p : stfuzz::Index(in, 64)));
      break;
    }
    case 14: {
      int ambiguous = 0;
      take(STDnm_TypeFromUseNameSuffix(d, name, ignoreCase, kind(in), &ambiguous));
      break;
    }
    case 15: {
      // The flag is not tied to this map or symbol table, so it outlasts the query. Setting it on
      // each pass keeps a value left by an earlier query from deciding this one.
      ST_SetDebugFlagFNumber(STFLAG_FixClassNameSearch, in.bit());
      int ambiguous = 0;
      STList* list = in.bit() ? STList_Create(nullptr) : nullptr;
      const int k = kind(in), k2 = kind(in);
      // Both the ambiguity result and the list are optional here, and separate bits choose them,
      // so all four combinations can occur.
      take(STDnm_TypeFromClassNameWithKinds(d, name, ignoreCase, k, k2, 0,
                                            in.bit() ? &ambiguous : nullptr, list));
      // The list hands out untyped pointers; the cast relies on the search having added user types
      // and nothing else. The null test covers the queries that asked for no list.
      for (int i = 0; list != nullptr && i < list->count; ++i)
        take(static_cast<const STUserType*>(ST_ListElementGet(list, i)));
      STList_Free(list);
      break;
    }
    case 16:
      take(STDnm_SourceFileFromBaseName(d, name));
      take(STDnm_SourceFileFromRelName(d, name));
      take(STDnm_SourceFileFromFullName(d, name));
      take(STDnm_SourceFileFromPath(d, name));
      break;
    case 17:
      STDnm_FirstSourceFilePosFromBaseNamePrefix(d, name);
      STDnm_FirstSourceFilePosFromRelNamePrefix(d, name);
      break;
    case 18: {
      take(STDnm_AttributeValueFromName(d, name));
      STList* list = STList_Create(nullptr);
      STDnm_AttributeValuesFromNamePrefix(d, name, list);
      // The strings are read while the list still exists; it is freed only afterwards.
      for (int i = 0; i < list->count; ++i) take(static_cast<const char*>(ST_ListElementGet(list, i)));
      STList_Free(list);
      break;
    }
    case 19: {
      const STHashDefine* h = STDnm_HashDefineFromName(d, name);
      take(ST_NameFromHashDefine(h));
      take(ST_ValueFromHashDefine(h));
      break;
    }
    // Acts on the map itself, and the map lives as long as the session. Later queries of the same
    // input therefore run on a map where this was built, and may build it again.
    case 20: STDnm_BuildCppTypesByRevUseName(d); break;
    case 21: {
      // Record accessors at indexes around each table.
      const int tables[] = {STDNM_Sections, STDNM_Labels, STDNM_Types, STDNM_Files, STDNM_DloFiles};
      const int table = tables[in.below(5)];
      const int32_t i = stfuzz::Index(in, *STDnm_TableCountField(d, table));
      switch (table) {
        case STDNM_Sections: take(STDnm_SectionFromISection(d, i)); break;
        case STDNM_Labels: {
          const STLinkLabel* l = STDnm_LinkLabelFromILinkLabel(d, i);
          take(l);
          // l goes to these accessors even when the index was outside the table and no label came
          // back.
          take(ST_SourceFileFromLinkLabel(l));
          take(ST_DloBaseNameFromLinkLabel(l));
          take(ST_LibraryBaseNameFromLinkLabel(l));
          break;
        }
        case STDNM_Types: take(STDnm_UserTypeFromIUserType(d, i)); break;
        case STDNM_Files: take(STDnm_SourceFileFromISourceFile(d, i)); break;
        // Stands for STDNM_DloFiles, the one value of tables[] without a case of its own.
        default: {
          const STDloFile* f = STDnm_DloFileFromIDloFile(d, i);
          take(ST_NameFromDloFile(f));
          take(ST_MagicFromDloFile(f));
          take(ST_LibraryNameFromDloFile(f));
          take(ST_TopLevelSourceFileFromDloFile(f));
          break;
        }
      }
      break;
    }
    // Lookup numbers 22 and 23 both land here, so the full walks get two of the 24 values.
    default: walk_tables(d->symTab, d, in); break;
  }
}

// The counterpart of name_map_lookup for searches across the symbol table. Here the search order
// and the ignore-case setting travel in the context, not as arguments, and with a null c neither
// is given.
void symtab_lookup(stfuzz::Session& s, Input& in) {
  STSymTab* t = s.symTab();
  STContext ctx;
  const STContext* c = nullptr;
  if (in.bit()) {
    ST_InitContextFromDnm(&ctx, t, s.dnm());
    ST_SetContextIgnoreCase(&ctx, in.u8() & 1);
    c = &ctx;
  }
  const char* name = stfuzz::Name(in);
  const GAdr a = stfuzz::Address(in);
  const int tt = in.below(2);
  switch (in.below(10)) {
    case 0:
      take(ST_SectionFromAdr(t, c, &a, tt));
      take(ST_SectionFromName(t, c, name));
      ST_ScFromAdr(t, c, &a, tt);
      break;
    case 1:
      ST_ProcFromAdr(t, c, &a);
      take(ST_LinkLabelFromAdr(t, c, &a, tt));
      ST_StubFromAdr(t, c, &a, tt);
      break;
    case 2:
      take(ST_LinkLabelFromUseName(t, c, name, kind(in)));
      take(ST_LinkLabelFromMangledName(t, c, name, kind(in)));
      take(ST_LinkLabelFromLinkName(t, c, name));
      break;
    case 3: {
      const int byMangled = in.bit(), k = kind(in), k2 = kind(in);
      take(ST_TypeFromNameWithKinds(t, c, name, byMangled, k, k2, 0));
      int ambiguous = 0;
      take(ST_TypeFromUseNameSuffix(t, c, name, kind(in), &ambiguous));
      break;
    }
    case 4: {
      ST_SetDebugFlagFNumber(STFLAG_FixClassNameSearch, in.bit());
      int ambiguous = 0;
      STList* list = STList_Create(t);
      const int k = kind(in), k2 = kind(in), oneAtATime = in.bit();
      // Unlike the name map form above, this one always gets a place for the ambiguity result and
      // a list, and the list is created for the symbol table.
      take(ST_TypeFromClassNameWithKindList(t, c, name, k, k2, 0, oneAtATime, &ambiguous, list));
      STList_Free(list);
      break;
    }
    case 5: {
      take(ST_SourceFileFromName(t, c, name, in.bit()));
      ST_FileFromName(t, c, name, in.bit());
      break;
    }
    case 6: {
      STList* list = ST_LinkLabelListFromUseNamePrefix(t, c, name, in.bit(), kind(in));
      // The returned list belongs to the caller and has to be freed here, or each such query would
      // leak.
      STList_Free(list);
      break;
    }
    case 7: {
      STContext x;
      // Always built from the map, so this lookup has a context even when c is null.
      ST_InitContextFromDnm(&x, t, s.dnm());
      const STHashDefine* h = ST_HashDefineFromName(t, &x, name);
      take(ST_NameFromHashDefine(h));
      take(ST_ValueFromHashDefine(h));
      break;
    }
    case 8: {
      // The #define tables of one object and of its context.
      STDbg* dbg = s.object(in.below(s.numDlo() + 1));
      // The index asked for may equal numDlo(), one past the last object: with 3 objects, 0 to 3
      // are possible. Such a request, or an object that is not available, ends the query.
      if (dbg == nullptr) break;
      const STHashDefine* h = STDbg_HashDefineFromName(dbg, name);
      take(ST_NameFromHashDefine(h));
      STContext x;
      ST_InitContextFromDbg(&x, t, dbg);
      take(ST_ValueFromHashDefine(ST_HashDefineFromContext(&x, name)));
      break;
    }
    default: {
      GAdr out;
      // out only gives the answer a place to go. It is not read, since it holds nothing defined if
      // the call does not write it.
      ST_AdrInPairedSection(t, c, &a, tt, &out);
      take(ST_AttributeValueFromName(t, c, name));
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  // The session takes its own bytes from the front of the input first; the loop divides what is
  // left into queries.
  stfuzz::Session s(in);
  // At most 64 queries of 16 bytes, 1024 bytes in all, which bounds the time one input can take.
  // Without a loaded map there is nothing to ask.
  for (int step = 0; step < 64 && s.dnm() != nullptr && !in.done(); ++step) {
    Input q = in.take(16);
    // Each query owns a fixed slice, so bytes a lookup leaves unread are dropped and a change in
    // one query does not shift the next. Of the four values, three go to the name map and 0 goes
    // to the symbol table.
    if (q.below(4) != 0)
      name_map_lookup(s.dnm(), q);
    else
      symtab_lookup(s, q);
  }
  return 0;
}

extern "C" void vek_fuzz_seeds(void (*add)(const uint8_t*, size_t)) {
  // Each name-map lookup with a few names and addresses, then each
  // symbol-table lookup.
  std::vector<std::vector<uint8_t>> queries;
  for (uint8_t part = 0; part < 3; ++part) {
    std::vector<uint8_t> q;
    for (uint8_t op = 0; op < 24; ++op) {
      // name map, name, address (2), text wanted, ignore case, lookup, its
      // arguments
      const uint8_t name = uint8_t((op * 7 + part * 31) % 120), adr = uint8_t((op * 5 + part * 11) % 48);
      // The leading 1 selects the name map. For op 20 in part 2 the name is (140 + 62) % 120 = 82
      // and the address byte (100 + 22) % 48 = 26, so the parts pair each lookup with different
      // names and addresses.
      std::vector<uint8_t> step = {1, name, adr, 0, uint8_t(op % 3), uint8_t(part & 1), op,
                                   uint8_t(op + part), 3, 1, 2, 4};
      // Pads to the 16 bytes that one query takes from the input; a shorter step would make all
      // later ones start at the wrong byte.
      step.resize(16, 0);
      q.insert(q.end(), step.begin(), step.end());
    }
    for (uint8_t op = 0; op < 10; ++op) {
      // symbol table, no context, name, address (2), text wanted, lookup
      std::vector<uint8_t> step = {0, 0, uint8_t((op * 13 + part) % 120), uint8_t(op * 3 % 48), 0,
                                   uint8_t(part & 1), op, 1, 2, 3, 1};
      step.resize(16, 0);
      q.insert(q.end(), step.begin(), step.end());
    }
    // One seed per part, each with 24 + 10 = 34 queries, which fits under the limit of 64 so that
    // the last ones are still run.
    queries.push_back(q);
  }
  stfuzz::AddSeeds(add, queries);
}
