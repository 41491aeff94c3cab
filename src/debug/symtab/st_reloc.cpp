// Run-time relocation: static and run-time offset lists applied to a name
// map and its debug objects, the init fix-up, and relocation by name.

#include "symtab/st_reloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "gen_mem.h"
#include "base/st_codes.h"
#include "base/st_client.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgsym.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmacc.h"
#include "namemap/st_dnmlookup.h"
#include "namemap/st_dnmrec.h"
#include "namemap/st_dnmsort.h"
#include "lookup/st_fileproc.h"
#include "base/st_message.h"
#include "base/st_model.h"
#include "namemap/st_namedadr.h"
#include "lookup/st_proc.h"
#include "lookup/st_recname.h"
#include "lookup/st_stlookup.h"
#include "base/st_string.h"
#include "dbgobj/st_dbg.h"

namespace {

// Moves the addresses of a name map and of its loaded debug objects to where the program really
// lies. Offset lists given to the file-level functions are absolute targets: the difference from
// the list already applied is added to the records, then the full list goes to each loaded object,
// which takes its own difference. Repeating a request therefore changes nothing. Static and
// run-time lists are kept apart, and a record follows one or the other. Relocation by name is a
// separate step that fills in addresses still invalid, first for the labels and then for the
// symbols that copy them.
constexpr int kRunTimeListFileBit = 4;  // link-label file flag choosing the run-time list

// Stands in for a NULL list, so that NULL means no offset.
const STNamedAdrList kZeroList{};

bool never_moves(int sc) {
  return sc == ST_SC_OPTIMIZED_AWAY || sc == ST_SC_REGISTER || sc == ST_SC_REG_PLUS_OFFSET;
}
// The kind sits in bits 8 to 15 of the flags: 0x0200 gives 2, and a NULL list gives 0.
int list_kind(const STNamedAdrList* l) { return l != nullptr ? int((l->flags >> 8) & 0xFF) : 0; }

// The count is 0 for a missing array or a negative count, so callers can loop without testing it.
template <typename T>
T* table_of(STDnm* d, int t, int32_t* n) {
  *n = 0;
  auto* a = static_cast<T*>(*STDnm_TableArrayField(d, t));
  if (a != nullptr) *n = *STDnm_TableCountField(d, t);
  if (*n < 0) *n = 0;
  return a;
}

template <typename T>
T* dbg_table(STDbg* dbg, int t, int32_t* n) {
  auto* a = static_cast<T*>(dbg->tables[t].array);
  *n = a != nullptr && dbg->tables[t].count > 0 ? dbg->tables[t].count : 0;
  return a;
}

// An offset list owned by a name map or a debug object, made on first use.
STNamedAdrList* owned_list(STNamedAdrList** slot) {
  if (*slot == nullptr)
    *slot = static_cast<STNamedAdrList*>(gen_hook_calloc(1, sizeof(STNamedAdrList)));
  return *slot;
}
// The old contents are freed before the copy, so the source must not be the list already in the
// slot. When the list cannot be allocated the slot stays NULL.
void set_list(STNamedAdrList** slot, const STNamedAdrList* from) {
  STNamedAdrList* l = owned_list(slot);
  if (l == nullptr) return;
  ST_NamedAdrListFree(l);
  ST_NamedAdrListCopy(l, from != nullptr ? from : &kZeroList);
}
STNamedAdrList** dbg_slot(void** field) { return reinterpret_cast<STNamedAdrList**>(field); }

// Whether the list names any section: without entries no record needs its
// section looked up.
bool has_entries(const STNamedAdrList* list) { return list != nullptr && list->count > 0; }

// The entry of list named like the section, when there is one.
bool section_entry(STDnm* dnm, const STNamedAdrList* list, const STSection* section, GAdr* out) {
  // The section's name is an offset into this map's strings, so the section must belong to the
  // same map. On false the output is not to be used.
  if (section == nullptr) return false;
  return ST_NamedAdrListFind(list, STDnm_StringFromIss(dnm, uint64_t(section->name)), out, nullptr) == 0;
}

// An invalid address stays invalid, which is how relocation by name later recognises the records
// it still has to fill.
void add_if_valid(GAdr* a, const GAdr& d) {
  if (gadr_is_valid(a)) gadr_add_to(a, &d);
}

// Each loaded debug object of the name map, in Dlo Files order.
template <typename F>
void each_loaded_dbg(STDnm* dnm, F f) {
  int32_t n = 0;
  STDloFile* dlos = table_of<STDloFile>(dnm, STDNM_DloFiles, &n);
  for (int32_t i = 0; dlos != nullptr && i < n; ++i)
    if (dlos[i].dbg != nullptr) f(dlos[i].dbg);
}

// The init fix-up from the name map's sections, taken once.
void init_fixup(STDnm* dnm, const STNamedAdrList* given) {
  // The fix-up is the offset at which the addresses read from the file already stand. With .text
  // beginning at 0x1000 the applied text base starts as 0x1000, so a request for 0x5000 moves the
  // records by 0x4000. When none of the cases below applies, the flag stays clear and the next
  // call tries again.
  if (dnm->fInitOffsetsDone) return;
  STNamedAdrList* init = owned_list(&dnm->initOffsets);
  if (init == nullptr) return;
  int32_t n = 0;
  STSection* secs = table_of<STSection>(dnm, STDNM_Sections, &n);
  auto done = [&] {
    // The fix-up becomes the applied list, against which the first request is measured.
    set_list(&dnm->offsets, init);
    dnm->fInitOffsetsDone = 1;
  };
  if ((dnm->objectModuleFormat == 1 || dnm->objectModuleFormat == 2) && dnm->runTimeRelocatable) {
    // The sections are taken by position, from the last to the first. When sections 1 and 2 are
    // both Bss, the begin of section 1 is written later and stays.
    if (n >= 3) {
      if (n > 3) ST_ErrorMessage("[ST_OffsetDnmFile]: too many sections for init-fixup");
      if (secs[2].sc == ST_SC_BSS)
        init->bssBase = secs[2].begin;
      else
        ST_ErrorMessage("[ST_OffsetDnmFile]: sec 2 is not .bss");
    }
    if (n >= 2) {
      if (secs[1].sc == ST_SC_DATA)
        init->dataBase = secs[1].begin;
      else if (secs[1].sc == ST_SC_BSS)
        init->bssBase = secs[1].begin;
      else
        ST_ErrorMessage("[ST_OffsetDnmFile]: sec 1 is not .data or .bss");
    }
    if (n >= 1 && secs[0].sc == ST_SC_TEXT)
      init->textBase = secs[0].begin;
    else
      ST_ErrorMessage("[ST_OffsetDnmFile]: sec 0 is not .text");
    // For an empty Data section with Bss starting elsewhere, Bss is measured from the end of Data.
    // With Data at 0x2000 to 0x2000 and Bss at 0x2010 the base becomes 0x2000, so the gap of 0x10
    // is kept when Bss moves.
    if (dnm->objectModuleFormat == 1 && list_kind(given) == 2 && n == 3 &&
        secs[0].sc == ST_SC_TEXT && secs[1].sc == ST_SC_DATA && secs[2].sc == ST_SC_BSS &&
        gadr_is_nonzero_valid(&secs[1].begin) && gadr_is_nonzero_valid(&secs[2].begin) &&
        gadr_equal(&secs[1].begin, &secs[1].end) && !gadr_equal(&secs[1].end, &secs[2].begin))
      init->bssBase = secs[1].end;
    done();
    return;
  }
  const STNamedAdrList* g = given != nullptr ? given : &kZeroList;
  // Equal Bss and Data bases mean that the request gives Bss no place of its own.
  if (dnm->objectModuleFormat == 3 && dnm->objectModuleType == 1 &&
      (dnm->relocationFlags != 0 || list_kind(g) == 4) && gadr_equal(&g->bssBase, &g->dataBase)) {
    init->textBase = init->dataInTextBase = init->dataBase = init->bssBase = GAdr{0, 0};
    const STSection* lastData = nullptr;
    for (int32_t i = 0; i < n; ++i)
      if (secs[i].sc == ST_SC_DATA) lastData = &secs[i];
    // The base becomes minus the end of the last Data section in table order. With that end at
    // 0x3000 and a requested base B the difference is B + 0x3000, so a Bss address of 0 lands
    // right behind the data. Without a Data section the base stays 0.
    if (lastData != nullptr) gadr_sub(&init->bssBase, &init->bssBase, &lastData->end);
    done();
    return;
  }
  if (!dnm->fOffset && dnm->objectModuleFormat == 3 && dnm->objectModuleType == 3) {
    for (int32_t i = 0; i < n; ++i) {
      if (secs[i].sc == ST_SC_INFO) continue;
      GAdr a = secs[i].begin;
      // The first section that is not Info decides: a begin of 0x401040 gives the base 0x401000
      // for all four classes.
      gadr_align_down(&a, 4096);
      // A zero request leaves the fix-up at zero. Otherwise its difference would be minus the base
      // and would pull the map down to address 0.
      if (!gadr_is_zero(&a) && !ST_NamedAdrListIsZero(g))
        init->textBase = init->dataInTextBase = init->dataBase = init->bssBase = a;
      break;
    }
    done();
  }
}

// The list's addition for an address of class sc: its base for Text, Data,
// Bss and Data-In-Text; NULL for any other class.
const GAdr* class_base(const STNamedAdrList* list, int sc) { return ST_NamedAdrListBaseFromSc(list, sc); }

void offset_labels(STDnm* dnm, const STNamedAdrList* o, const STNamedAdrList* r) {
  int32_t n = 0;
  STLinkLabel* labels = table_of<STLinkLabel>(dnm, STDNM_Labels, &n);
  for (int32_t i = 0; labels != nullptr && i < n; ++i) {
    STLinkLabel* l = &labels[i];
    // A label follows one list only. When just the other list is given, its own is NULL and the
    // label stays put.
    const STNamedAdrList* list =
        ST_FlagBytesTestFileBit(STLinkLabelFlagMap, l->flags, kRunTimeListFileBit) ? r : o;
    if (list == nullptr || never_moves(l->sc) || !gadr_is_valid(&l->address)) continue;
    GAdr d;
    // An entry for the label's own section wins over the base of its storage class.
    if (has_entries(list) && section_entry(dnm, list, ST_SectionFromLinkLabel(l), &d)) {
      gadr_add_to(&l->address, &d);
    } else if (const GAdr* base = class_base(list, l->sc)) {
      gadr_add_to(&l->address, base);
    } else if (l->sc == ST_SC_ABSOLUTE || (l->sc == 0 && l->llc == ST_LLC_UNDEFINED)) {
      // not moved
    } else {
      ST_WarningMessage("[ST_OffsetDnm]: bad llc->sc (%s,%s)", ST_MangledNameFromLinkLabel(l),
                        ST_SbFSc(l->sc));
    }
  }
}

void offset_sections(STDnm* dnm, const STNamedAdrList* o) {
  int32_t n = 0;
  STSection* secs = table_of<STSection>(dnm, STDNM_Sections, &n);
  for (int32_t i = 0; secs != nullptr && i < n; ++i) {
    GAdr d;
    if (section_entry(dnm, o, &secs[i], &d)) {
      // the section's own entry
    } else if (const GAdr* base = class_base(o, secs[i].sc)) {
      d = *base;
    } else {
      // Absolute and Info sections stay without a warning; other classes without a base stay too,
      // but are reported.
      if (secs[i].sc != ST_SC_ABSOLUTE && secs[i].sc != ST_SC_INFO)
        ST_WarningMessage("[ST_OffsetDnm]: bad sec->sc");
      continue;
    }
    // Both ends move by the same amount, so the section keeps its size.
    add_if_valid(&secs[i].begin, d);
    add_if_valid(&secs[i].end, d);
  }
  // Sections may have moved by different amounts, so their order has to be made again.
  STDnm_SortSections(dnm);
}

void offset_stubs(STDnm* dnm, const STNamedAdrList* o) {
  int32_t n = 0;
  STLinkageStub* stubs = table_of<STLinkageStub>(dnm, STDNM_Stubs, &n);
  for (int32_t i = 0; stubs != nullptr && i < n; ++i) {
    // A stub moves with the text unless the list names its linkage section.
    GAdr d = o->textBase;
    GAdr e;
    if (has_entries(o) &&
        section_entry(dnm, o, STDnm_SectionFromSectionId(dnm, stubs[i].iLinkageSection), &e))
      d = e;
    add_if_valid(&stubs[i].address, d);
  }
}

// The list for a procedure or symbol of the object: the run-time list for
// one with a Sym Copy Forward update link, else the static list.
const STNamedAdrList* list_for(STDbg* dbg, const STSym* sym, bool copyForward,
                               const STNamedAdrList* o, const STNamedAdrList* r) {
  // The result is NULL when the chosen list was not given, and callers must then leave the record
  // alone.
  if (copyForward && sym != nullptr && STDbg_ISymCopyForwardUpdateLinkFromSym(dbg, sym) != -1) return r;
  return o;
}

// "<LABOFF:index,offset>": the label at index plus offset.  The character
// after the index is skipped only when there is one.
bool label_offset_address(STDnm* dnm, const char* name, GAdr* out) {
  const char* p = name + std::strlen("<LABOFF:");
  char* end = nullptr;
  const unsigned long long index = std::strtoull(p, &end, 0);
  // In "<LABOFF:12,0x40>" the index is 12, the comma is skipped and the offset is 64; the closing
  // bracket ends the second number. Base 0 accepts decimal, hexadecimal and octal.
  if (*end != '\0') ++end;
  const unsigned long long offset = std::strtoull(end, nullptr, 0);
  // Tested before the narrowing to int, which could otherwise turn a huge index into a different
  // one.
  if (index > uint64_t(INT32_MAX)) return false;
  const STLinkLabel* target = STDnm_LinkLabelFromILinkLabel(dnm, int(index));
  // A target whose own address is not known yet gives no address either.
  if (target == nullptr || !gadr_is_valid(&target->address)) return false;
  gadr_add_u64(out, &target->address, offset);
  return true;
}

}  // namespace

int ST_OffsetDnmFile(STDnm* dnm, const STNamedAdrList* offsets) {
  if (dnm == nullptr) return 0;
  // Has to come before the difference is taken, because it may set the applied list.
  init_fixup(dnm, offsets);
  STNamedAdrList d{};
  ST_NamedAdrListDiff(&d, offsets, dnm->offsets, dnm);
  // The map already stands at the requested offsets; its loaded objects are left alone as well.
  if (ST_NamedAdrListIsZero(&d)) {
    ST_NamedAdrListFree(&d);
    return 0;
  }
  set_list(&dnm->offsets, offsets);
  if (st_debug_flags[STFLAG_reportDnmOffsets] != 0)
    ST_InfoMessage("offsetting \"%s\"", dnm->displayName != nullptr ? dnm->displayName : "");
  const int result = ST_OffsetDnm(dnm, &d, nullptr);
  ST_NamedAdrListFree(&d);
  // The objects get the full list and not the difference, since each compares it with what it has
  // applied itself.
  each_loaded_dbg(dnm, [&](STDbg* dbg) { STDbg_OffsetDbg(dbg, offsets); });
  return result;
}

// The counterpart for the run-time list. Within the map this moves just the labels that follow
// that list; sections, stubs and trace regions keep their addresses.
int ST_RunTimeOffsetDnmFile(STDnm* dnm, const STNamedAdrList* runTimeOffsets) {
  if (dnm == nullptr) return 0;
  STNamedAdrList d{};
  ST_NamedAdrListDiff(&d, runTimeOffsets, dnm->runTimeOffsets, dnm);
  if (ST_NamedAdrListIsZero(&d)) {
    ST_NamedAdrListFree(&d);
    return 0;
  }
  const int result = ST_OffsetDnm(dnm, nullptr, &d);
  ST_NamedAdrListFree(&d);
  set_list(&dnm->runTimeOffsets, runTimeOffsets);
  each_loaded_dbg(dnm, [&](STDbg* dbg) { STDbg_RunTimeOffsetDbg(dbg, runTimeOffsets); });
  STDnm_ResetLookupCaches(dnm);
  return result;
}

// The lists are increments here and are not recorded, so a second call with the same list moves
// everything again. Use the file-level functions to reach a given offset.
int ST_OffsetDnm(STDnm* dnm, const STNamedAdrList* o, const STNamedAdrList* r) {
  if (dnm == nullptr) return 0;
  if (o != nullptr) dnm->fOffset = 1;
  if (r != nullptr) dnm->fRunTimeOffset = 1;
  // Labels first: a label's section is found by its address among the
  // sections as they stand before they move.
  offset_labels(dnm, o, r);
  if (o != nullptr) {
    add_if_valid(&dnm->textAdrA, o->textBase);
    add_if_valid(&dnm->textAdrB, o->textBase);
    offset_sections(dnm, o);
    offset_stubs(dnm, o);
    int32_t n = 0;
    STTraceRegion* regions = table_of<STTraceRegion>(dnm, STDNM_TraceRegions, &n);
    for (int32_t i = 0; regions != nullptr && i < n; ++i) add_if_valid(&regions[i].adr, o->textBase);
  }
  // Labels can move by different amounts, so their order by address no longer holds.
  STDnm_SortLinkLabelsByAdr(dnm);
  STDnm_ResetLookupCaches(dnm);
  return 0;
}

int ST_RunTimeRelocateDnmFile(STDnm* dnm) {
  if (dnm == nullptr || !dnm->runTimeRelocatable) return 0;
  if (dnm->fRunTimeRelocated) {
    ST_WarningMessage("[ST_RunTimeRelocateDnmFile]: already called for \"%s\"",
                      dnm->execFileName != nullptr ? dnm->execFileName : "");
    return 0;
  }
  // Set before the symtab test, so the map must be attached before the first call: a call without
  // a symtab uses up the one pass.
  dnm->fRunTimeRelocated = 1;
  if (dnm->symTab == nullptr) return -1;
  // A nonzero result ends the pass before any label is touched, and the matching end call is not
  // made.
  if (const int begin = STClient_RunTimeRelocateBegin(dnm); begin != 0) return begin;
  int32_t n = 0;
  STLinkLabel* labels = table_of<STLinkLabel>(dnm, STDNM_Labels, &n);
  for (int32_t i = 0; labels != nullptr && i < n; ++i) {
    STLinkLabel* l = &labels[i];
    // Labels with a valid address are left as they are; offsets take care of those.
    if ((l->llc != ST_LLC_DATA && l->llc != ST_LLC_PROCEDURE && l->llc != ST_LLC_LABEL) ||
        never_moves(l->sc) || gadr_is_valid(&l->address))
      continue;
    const char* name = ST_LinkNameFromLinkLabel(l);
    if (std::strncmp(name, "<LABOFF:", 8) != 0) {
      // An ordinary link name is resolved by the client, which writes straight into the label.
      STClient_RunTimeAddressFromName(&l->address, dnm, name);
    } else if (GAdr a; label_offset_address(dnm, name, &a)) {
      l->address = a;
    } else {
      ST_ErrorMessage("[ST_RunTimeRelocateDnmFile]: error for \"%s\"", name);
    }
  }
  const int result = STClient_RunTimeRelocateEnd(dnm);
  STDnm_SortLinkLabelsByAdr(dnm);
  STDnm_ResetLookupCaches(dnm);
  // Comes last because the symbols copy the addresses of the labels, and look some of them up by
  // name through the caches just reset.
  each_loaded_dbg(dnm, [](STDbg* dbg) { ST_RunTimeRelocateDloFile(dbg); });
  return result;
}

int STDbg_OffsetDbg(STDbg* dbg, const STNamedAdrList* offsets) {
  if (dbg == nullptr) return 0;
  STNamedAdrList** applied = dbg_slot(&dbg->appliedOffsets);
  // The object's records start at the same offset as the map's did, so it takes over the map's
  // fix-up once. Without that, the first request for 0x5000 in the example of 0x1000 would move
  // its symbols by 0x5000 instead of 0x4000.
  if (dbg->dnm != nullptr && dbg->dnm->fInitOffsetsDone && !dbg->fInitOffsetsTaken) {
    set_list(applied, dbg->dnm->initOffsets);
    dbg->fInitOffsetsTaken = 1;
  }
  STNamedAdrList d{};
  ST_NamedAdrListDiff(&d, offsets, *applied, dbg->dnm);
  if (!ST_NamedAdrListIsZero(&d)) {
    set_list(applied, offsets);
    STDbg_OffsetDbgTables(dbg, &d, nullptr);
  }
  ST_NamedAdrListFree(&d);
  return 0;
}

int STDbg_RunTimeOffsetDbg(STDbg* dbg, const STNamedAdrList* runTimeOffsets) {
  if (dbg == nullptr) return 0;
  STNamedAdrList** applied = dbg_slot(&dbg->appliedRunTimeOffsets);
  STNamedAdrList d{};
  ST_NamedAdrListDiff(&d, runTimeOffsets, *applied, dbg->dnm);
  if (!ST_NamedAdrListIsZero(&d)) {
    set_list(applied, runTimeOffsets);
    STDbg_OffsetDbgTables(dbg, nullptr, &d);
    // Procedure addresses may have changed, so what was cached from them is dropped.
    STDbg_ResetProcCache(dbg);
  }
  ST_NamedAdrListFree(&d);
  return 0;
}

namespace {

// The additions of STDbg_OffsetDbgTables to the procedures, the symbols or
// both.
void offset_tables(STDbg* dbg, const STNamedAdrList* o, const STNamedAdrList* r, bool doProcs,
                   bool doSyms) {
  int32_t nSyms = 0, nProcs = 0, nForward = 0;
  STSym* syms = dbg_table<STSym>(dbg, STDBG_SYMS, &nSyms);
  STProc* procs = dbg_table<STProc>(dbg, STDBG_PROCS, &nProcs);
  // Called for its count alone: without forward links no symbol needs its link looked up.
  dbg_table<int32_t>(dbg, STDBG_SYMCOPYFORWARD, &nForward);
  const bool copyForward = nForward > 0;
  for (int32_t i = 0; doProcs && procs != nullptr && i < nProcs; ++i) {
    STProc* p = &procs[i];
    if (ST_IsInlineFromProc(p) || ST_IsAddressLessFromProc(p)) continue;
    // An index outside the symbol table gives no symbol, and the procedure then follows the static
    // list.
    const STSym* sym = p->iSym >= 0 && p->iSym < nSyms ? &syms[p->iSym] : nullptr;
    const STNamedAdrList* list = list_for(dbg, sym, copyForward, o, r);
    if (list == nullptr) continue;
    GAdr d = list->textBase;
    GAdr e;
    if (dbg->dnm != nullptr && has_entries(list) &&
        section_entry(dbg->dnm, list, ST_SectionFromLinkLabel(ST_LinkLabelFromProc(p)), &e))
      d = e;
    add_if_valid(&p->begin, d);
    add_if_valid(&p->end, d);
  }
  // Blocks and End symbols inside a procedure move with the procedure's
  // own offset, pending from its symbol to its End.
  bool pending = false;
  GAdr pendingOffset{0, 0};
  int32_t pendingISym = -1;
  for (int32_t i = 0; doSyms && syms != nullptr && i < nSyms; ++i) {
    STSym* s = &syms[i];
    if (s->sc != ST_SC_TEXT && s->sc != ST_SC_DATA && s->sc != ST_SC_BSS &&
        s->sc != ST_SC_DATA_IN_TEXT)
      continue;
    const STNamedAdrList* list = list_for(dbg, s, copyForward, o, r);
    GAdr value = ST_SymValueAdr(s);
    // Symbols without an address are passed over here and are left to relocate_syms.
    if (list == nullptr || !gadr_is_valid(&value)) continue;
    if (pending && (s->st == ST_ST_BLOCK_BEGIN || s->st == ST_ST_BLOCK_END)) {
      gadr_add_to(&value, &pendingOffset);
      ST_SymSetValueAdr(s, &value);
      // The End of a procedure carries the index of its first symbol. With a procedure at symbol
      // 10, an End with index 12 closes an inner block and the offset stays pending; the End with
      // index 10 clears it.
      if (s->st == ST_ST_BLOCK_END && s->index == pendingISym) pending = false;
      continue;
    }
    GAdr c;
    bool haveC = false;
    if (dbg->dnm != nullptr && has_entries(list) &&
        section_entry(dbg->dnm, list, ST_SectionFromLinkLabel(ST_LinkLabelFromSym(s)), &c)) {
      haveC = true;
    } else if (const GAdr* base = class_base(list, s->sc)) {
      c = *base;
      // A class base is carried on to the inner blocks for Text only, whereas an offset from a
      // section entry is carried on for any class.
      haveC = s->sc == ST_SC_TEXT;
    } else {
      continue;
    }
    gadr_add_to(&value, &c);
    ST_SymSetValueAdr(s, &value);
    // A procedure that begins while another is pending moves by its own offset but does not
    // replace the pending one.
    if (haveC && !pending && s->st == ST_ST_PROCEDURE_BEGIN) {
      pending = true;
      pendingOffset = c;
      pendingISym = i;
    }
  }
}

// The symbols without an address take those of their link labels.
void relocate_syms(STDbg* dbg) {
  STDnm* dnm = dbg->dnm;
  int32_t n = 0;
  STSym* syms = dbg_table<STSym>(dbg, STDBG_SYMS, &n);
  for (int32_t i = 0; syms != nullptr && i < n; ++i) {
    STSym* s = &syms[i];
    GAdr value = ST_SymValueAdr(s);
    // Link name 0 means that there is no name to look up.
    if (s->linkName == 0 || never_moves(s->sc) || gadr_is_valid(&value)) continue;
    const char* name = STDbg_StringFromIss(dbg, uint64_t(s->linkName));
    if (name == nullptr) continue;
    const STLinkLabel* l = nullptr;
    constexpr size_t kLabelLen = 7;  // "<LABEL:"
    char* end = nullptr;
    unsigned long long index = 0;
    // For "<LABEL:25>" the label is taken directly by index 25. When no digits follow the prefix,
    // the whole text is looked up as an ordinary link name.
    if (std::strncmp(name, "<LABEL:", kLabelLen) == 0 &&
        (index = std::strtoull(name + kLabelLen, &end, 0), end != name + kLabelLen)) {
      // A larger index finds no label, and the symbol stays without an address.
      if (index <= uint64_t(INT32_MAX)) l = STDnm_LinkLabelFromILinkLabel(dnm, int(index));
    } else {
      l = STDnm_LinkLabelFromLinkName(dnm, name);
    }
    if (l != nullptr) ST_SymSetValueAdr(s, &l->address);
  }
}

}  // namespace

// Takes increments, like ST_OffsetDnm, and leaves it to the caller to record what has been
// applied.
int STDbg_OffsetDbgTables(STDbg* dbg, const STNamedAdrList* o, const STNamedAdrList* r) {
  if (dbg == nullptr) return 0;
  if (o != nullptr) dbg->fOffset = 1;
  if (r != nullptr) dbg->fRunTimeOffset = 1;
  offset_tables(dbg, o, r, true, true);
  return 0;
}

int STDbg_RelocateReloadedTables(STDbg* dbg, int procs, int syms) {
  if (dbg == nullptr || (!procs && !syms)) return 0;
  // Freshly read records stand at no offset: the lists the object has
  // applied are their whole difference.
  offset_tables(dbg, static_cast<const STNamedAdrList*>(dbg->appliedOffsets),
                static_cast<const STNamedAdrList*>(dbg->appliedRunTimeOffsets), procs != 0,
                syms != 0);
  // Done after the offsets: the label addresses copied here already include them, and in the other
  // order they would be added twice.
  if (syms && dbg->fRunTimeRelocated) relocate_syms(dbg);
  STDbg_ResetProcCache(dbg);
  return 0;
}

int ST_RunTimeRelocateDloFile(STDbg* dbg) {
  if (dbg == nullptr) return 0;
  STDnm* dnm = dbg->dnm;
  if (dnm == nullptr) return -1;
  // The symbols take their addresses from the map's labels, so the map has to be relocated first.
  if (!dnm->fRunTimeRelocated) {
    ST_WarningMessage("[ST_RunTimeRelocateDloFile]: .dnm not already relocated for \"%s\"",
                      dbg->fileName != nullptr ? dbg->fileName : "");
    return -1;
  }
  if (dbg->fRunTimeRelocated) {
    ST_WarningMessage("[ST_RunTimeRelocateDloFile]: already called for \"%s\"",
                      dbg->fileName != nullptr ? dbg->fileName : "");
    return 0;
  }
  dbg->fRunTimeRelocated = 1;
  relocate_syms(dbg);
  return 0;
}

uint64_t ST_OffsetAdrFromSection(const STSection* section, uint64_t value) {
  // All ones is passed through unchanged, as is a value from a map whose init fix-up has been
  // taken. Otherwise the applied base of the section's class is added: 0x120 with a text base of
  // 0x4000 gives 0x4120.
  if (section == nullptr || section->dnm == nullptr || value == ~uint64_t(0) ||
      section->dnm->fInitOffsetsDone)
    return value;
  const GAdr* base = ST_NamedAdrListBaseFromSc(section->dnm->offsets, section->sc);
  return base != nullptr ? value + gadr_to_u64(base) : value;
}
