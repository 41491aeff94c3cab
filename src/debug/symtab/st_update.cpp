// Update name maps: chaining replaced debug objects to their replacements,
// deprecating replaced link labels, and undoing both.

#include "symtab/st_update.h"

#include <cstdint>
#include <initializer_list>

#include "dbgobj/st_dbg.h"
#include "symtab/st_dlaload.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmacc.h"
#include "namemap/st_dnmlookup.h"
#include "namemap/st_dnmrec.h"
#include "lookup/st_iter.h"
#include "lookup/st_lookup.h"
#include "base/st_message.h"
#include "lookup/st_recname.h"
#include "lookup/st_stlookup.h"
#include "symtab/st_symtab.h"

namespace {

// Gives an empty string for a null map or a map without a file name, so the result can go straight
// to a %s in a message.
const char* name_of(const STDnm* d) {
  return d != nullptr && d->fileName != nullptr ? d->fileName : "";
}

// Fetches a map's table and its length by table number. A null map or absent table gives length 0
// and a negative stored count is raised to 0, so callers can loop up to n without further checks.
template <typename T>
T* table_of(STDnm* d, int t, int32_t* n) {
  *n = 0;
  if (d == nullptr) return nullptr;
  auto* a = static_cast<T*>(*STDnm_TableArrayField(d, t));
  if (a != nullptr) *n = *STDnm_TableCountField(d, t);
  if (*n < 0) *n = 0;
  return a;
}

// The flags are a byte array: byte picks the element and bit is a mask within it, not a bit
// position.
bool has(const uint8_t* flags, unsigned byte, unsigned bit) { return (flags[byte] & bit) != 0; }
void put(uint8_t* flags, unsigned byte, unsigned bit, bool on) {
  flags[byte] = uint8_t(on ? flags[byte] | bit : flags[byte] & ~bit);
}

bool dlo_has(const STDloFile* r, unsigned bit) { return has(r->flags, ST_DLO_UPDATE_BYTE, bit); }
void dlo_put(STDloFile* r, unsigned bit, bool on) { put(r->flags, ST_DLO_UPDATE_BYTE, bit, on); }

bool is_deprecated(const STLinkLabel* l) {
  return has(l->flags, ST_LABEL_UPDATE_BYTE, ST_LABEL_DEPRECATED_BIT);
}
bool has_value64(const STLinkLabel* l) {
  return has(l->flags, ST_LABEL_UPDATE_BYTE, ST_LABEL_VALUE64_BIT);
}
void set_deprecated(STLinkLabel* l, bool on) {
  put(l->flags, ST_LABEL_UPDATE_BYTE, ST_LABEL_DEPRECATED_BIT, on);
}
void set_carried(STLinkLabel* l, bool on) {
  put(l->flags, ST_LABEL_CARRIED_BYTE, ST_LABEL_CARRIED_BIT, on);
}
bool belongs_to_dlo(const STLinkLabel* l) { return has(l->flags, ST_LABEL_DLO_BYTE, ST_LABEL_DLO_BIT); }

// How many dlo-file records a chain of update links can pass: every record
// of the symtab's name maps (attached and detached) and of the update.
int64_t dlo_chain_bound(STSymTab* s, STDnm* update) {
  // Starting at 1 puts the bound above the number of records counted, so a chain without a loop
  // ends before the limit is reached. A record may be counted twice if the update is already
  // listed, which only loosens the bound.
  int64_t total = 1;
  int32_t n = 0;
  table_of<STDloFile>(update, STDNM_DloFiles, &n);
  total += n;
  if (s == nullptr) return total;
  for (STDnm** list : {s->dnms, s->detachedDnms}) {
    const int32_t count = list == s->dnms ? s->numDnms : s->numDetachedDnms;
    for (int32_t i = 0; list != nullptr && i < count; ++i) {
      table_of<STDloFile>(list[i], STDNM_DloFiles, &n);
      total += n;
    }
  }
  return total;
}

// The text flag of a label's address class for address lookups.
int text_flag(const STLinkLabel* l) { return l->sc == 1 || l->sc == 16 ? 1 : 0; }

// Finds the record that r replaces by r's original magic and chains r behind it. On success found
// gets the updated bit and a next link, and r gets the matching prev link. bound is shared by all
// records of one pass and computed only when a chain is first walked.
void link_one(STSymTab* s, STDnm* update, STDloFile* r, int64_t* bound) {
  const char* orig = ST_OrigMagicFromDloFile(r);
  // An in-place update holds both the old and the new record in its own map, so it is searched
  // there; otherwise the search covers the symtab.
  STDloFile* found = update->inPlaceUpdate ? STDnm_DloFileFromMagic(update, orig)
                                           : ST_DloFileFromMagic(s, orig);
  // Stacking on an already replaced record is allowed only with this debug flag. Without it, such
  // a record ends in the collision warning at the bottom.
  if (found != nullptr && found != r && !update->inPlaceUpdate &&
      st_debug_flags[STFLAG_attemptToAllowRecursiveUpdates] != 0 &&
      dlo_has(found, ST_DLO_UPDATED_BIT)) {
    ST_WarningMessage("An update containing \"%s\" has already been applied",
                      ST_BaseNameFromDloFile(r));
    if (*bound < 0) *bound = dlo_chain_bound(s, update);
    // The newest record of the chain; a chain longer than the records
    // there are, or one that reaches r, is broken and taken as found.
    for (int64_t steps = 0; found->nextUpdateDloFile != nullptr && found->nextUpdateDloFile != r &&
                            steps < *bound;
         ++steps)
      found = found->nextUpdateDloFile;
  }
  if (found == nullptr || found == r) {
    // A record never replaces itself.
    ST_WarningMessage("Could not find old dlo for \"%s\" in \"%s\"", ST_BaseNameFromDloFile(r),
                      name_of(update));
    // With the bit cleared, a later apply pass skips this record instead of searching for it
    // again.
    dlo_put(r, ST_DLO_UPDATE_BIT, false);
    return;
  }
  // After the walk above, found is normally the newest record and has no updated bit, so it passes
  // here. An in-place update passes even when the bit is set and then overwrites the next link.
  if (!dlo_has(found, ST_DLO_UPDATED_BIT) || update->inPlaceUpdate) {
    // Nor does a chain come back to where it started: r's own chain must
    // not lead to found.
    if (*bound < 0) *bound = dlo_chain_bound(s, update);
    // An example: if r already leads to b and b to found, linking found to r would close a loop,
    // so it is reported as a collision and nothing is written.
    const STDloFile* x = r->nextUpdateDloFile;
    for (int64_t steps = 0; x != nullptr && x != found && steps < *bound; ++steps) x = x->nextUpdateDloFile;
    if (x == found) {
      ST_WarningMessage("update collision for \"%s\" in \"%s\"", ST_BaseNameFromDloFile(r),
                        name_of(update));
      return;
    }
    // The bit and both links are set together: label deprecation later needs the bit and the next
    // link to recognise a replaced object, and unlinking needs the prev link.
    dlo_put(found, ST_DLO_UPDATED_BIT, true);
    found->nextUpdateDloFile = r;
    r->prevUpdateDloFile = found;
    return;
  }
  ST_WarningMessage("update collision for \"%s\" in \"%s\"", ST_BaseNameFromDloFile(r),
                    name_of(update));
}

// A neighbour's link back to r goes to r's other neighbour; a link that
// does not point at r is reported and cleared.
void rejoin(STDloFile** link, const STDloFile* r, STDloFile* to, bool fromPrev, const STDnm* update) {
  // The normal case, where the neighbour agrees that r is next to it; to may be null when r was at
  // the end of the chain.
  if (*link == r) {
    *link = to;
    return;
  }
  if (fromPrev)
    ST_WarningMessage("update-prev mismatch for \"%s\" in \"%s\"", ST_BaseNameFromDloFile(r),
                      name_of(update));
  else
    ST_WarningMessage("update-next mismatch for \"%s\" in \"%s\"", ST_BaseNameFromDloFile(r),
                      name_of(update));
  *link = nullptr;
}

// Takes r out of its chain and joins its neighbours. From a, r, b the result is a, b and a stays
// marked as updated; if r was the newest, a loses the bit and counts as current again. A record
// without neighbours passes through unchanged.
void unlink_one(STDnm* update, STDloFile* r) {
  STDloFile* p = r->prevUpdateDloFile;
  STDloFile* n = r->nextUpdateDloFile;
  if (p != nullptr) {
    rejoin(&p->nextUpdateDloFile, r, n, true, update);
    dlo_put(p, ST_DLO_UPDATED_BIT, n != nullptr);
  }
  if (n != nullptr) rejoin(&n->prevUpdateDloFile, r, p, false, update);
  r->prevUpdateDloFile = r->nextUpdateDloFile = nullptr;
}

// Applying: o is deprecated (then onDeprecate runs), or a collision is
// reported when it already is.  Undoing: its deprecated and carried bits
// are cleared, or a mismatch is reported when it is not deprecated.
template <typename F>
void deprecate(STLinkLabel* o, int undo, const char* name, const STDnm* update, F onDeprecate) {
  if (!undo) {
    // onDeprecate runs only on the first deprecation, so a second update that hits the same label
    // does not overwrite the carried bit set by the first.
    if (!is_deprecated(o)) {
      set_deprecated(o, true);
      onDeprecate();
    } else {
      ST_WarningMessage("update collision for \"%s\" in \"%s\"", name, name_of(update));
    }
  } else if (is_deprecated(o)) {
    set_deprecated(o, false);
    set_carried(o, false);
  } else {
    ST_WarningMessage("update mismatch for \"%s\" in \"%s\"", name, name_of(update));
  }
}

// The label an update label replaces, among the symtab's name maps.
STLinkLabel* old_label(STSymTab* s, const STLinkLabel* l) {
  // The lookup by mangled name is restricted to the label's own llc. Only llc 5 gets a second try
  // by link name. Finding l itself counts as not found, so a label never deprecates itself.
  STLinkLabel* o = ST_LinkLabelFromMangledName(s, nullptr, ST_MangledNameFromLinkLabel(l), l->llc);
  if (o == nullptr && l->llc == 5) o = ST_LinkLabelFromLinkName(s, nullptr, ST_LinkNameFromLinkLabel(l));
  return o != l ? o : nullptr;
}

// Handles the update's own marked labels, leaving out those that belong to a debug object; the old
// labels of replaced objects are found by deprecate_replaced_object_labels instead.
void deprecate_update_labels(STSymTab* s, STDnm* update, int undo) {
  int32_t n = 0;
  STLinkLabel* labels = table_of<STLinkLabel>(update, STDNM_Labels, &n);
  for (int32_t i = 0; labels != nullptr && i < n; ++i) {
    STLinkLabel* l = &labels[i];
    if (!has(l->flags, ST_LABEL_UPDATE_BYTE, ST_LABEL_UPDATE_BIT) || belongs_to_dlo(l)) continue;
    STLinkLabel* o = old_label(s, l);
    if (o == nullptr) {
      ST_ErrorMessage("Could not find old label for \"%s\" in \"%s\"", ST_MangledNameFromLinkLabel(l),
                      name_of(update));
      // Without the bit, the later undo pass skips this label, so it does not search again for an
      // old label that was never deprecated.
      put(l->flags, ST_LABEL_UPDATE_BYTE, ST_LABEL_UPDATE_BIT, false);
      continue;
    }
    // When applying, the old label's carried bit takes over whether the new label has a 64-bit
    // value; when undoing, the lambda is not run.
    deprecate(o, undo, ST_MangledNameFromLinkLabel(l), update, [&] { set_carried(o, has_value64(l)); });
  }
}

// Walks the labels of the symtab rather than those of the update, because the labels to deprecate
// sit in the replaced objects. It depends on the object links, so they must exist when it runs,
// both for applying and for undoing.
void deprecate_replaced_object_labels(STSymTab* s, STDnm* update, int undo) {
  STTableSearch c{};
  ST_StartLinkLabelSearch(&c, s, nullptr, 0);
  while (STLinkLabel* o = ST_NextLinkLabelInSearch(&c)) {
    if (!belongs_to_dlo(o)) continue;
    const STDloFile* d = ST_DloFileFromLinkLabel(o);
    // Only the direct successor counts. In a chain a, b, c, the update holding c touches the
    // labels of b, while those of a belong to the update holding b.
    if (d == nullptr || !dlo_has(d, ST_DLO_UPDATED_BIT) || d->nextUpdateDloFile == nullptr ||
        d->nextUpdateDloFile->dnm != update)
      continue;
    // Undoing clears what applying set, the deprecated and carried bits.
    deprecate(o, undo, ST_MangledNameFromLinkLabel(o), update, [&] {
      // The replacement is looked up by the old label's address and text class, not by its name.
      const STLinkLabel* n = STDnm_LinkLabelFromAdr(update, &o->address, text_flag(o));
      if (n != nullptr)
        set_carried(o, has_value64(n));
      else
        put(o->flags, ST_LABEL_UPDATE_BYTE, ST_LABEL_VALUE64_BIT, false);
    });
  }
  ST_EndLinkLabelSearch(&c);
}

void set_link(STDnm** field, STDnm* to) {
  // The new target is attached before the old one is detached, so setting a link to the map it
  // already holds cannot drop the last reference in between.
  STDnm* old = *field;
  *field = STDnm_AttachTo(to);
  if (old != nullptr) STDnm_DetachFrom(old);
}

}  // namespace

// Gives 0 when applied or when dnm is no update at all, and 1 when the original cannot be found or
// its chain cannot be extended. An update that already has its origDnm is not chained again; only
// the deprecation step is repeated.
int ST_ApplyDnmUpdate(STSymTab* s, STDnm* dnm, int deprecateLabels) {
  if (dnm == nullptr || (!dnm->isUpdate && !dnm->inPlaceUpdate)) return 0;
  if (dnm->isUpdate && dnm->origDnm == nullptr) {
    STDnm* orig = ST_DnmFromIdentString(s, dnm->updateMagic);
    if (orig == nullptr || orig == dnm) {
      ST_ErrorMessage("Could not find original .dnm for update \"%s\" with updateMagic=\"%s\"",
                      name_of(dnm), dnm->updateMagic != nullptr ? dnm->updateMagic : "");
      return 1;
    }
    // The last name map of the original's chain.  A chain longer than the
    // name maps there are, or one that already holds dnm, is not extended.
    const int64_t bound = int64_t(s->numDnms) + s->numDetachedDnms + 1;
    STDnm* last = orig;
    int64_t steps = 0;
    // Stops at the end of the chain, at dnm itself or at the bound. With two attached maps and one
    // detached the bound is 4, more steps than a chain of those maps can need.
    while (last->nextUpdateDnm != nullptr && last != dnm && steps < bound) {
      last = last->nextUpdateDnm;
      ++steps;
    }
    // A next link still present here means that the walk stopped at the bound, so the chain loops.
    if (last == dnm || last->nextUpdateDnm != nullptr) {
      ST_ErrorMessage("Could not find original .dnm for update \"%s\" with updateMagic=\"%s\"",
                      name_of(dnm), dnm->updateMagic != nullptr ? dnm->updateMagic : "");
      return 1;
    }
    // origDnm names the root while prevUpdateDnm names the direct predecessor. With a first update
    // U1 already on O, a second update U2 gets origDnm O and prevUpdateDnm U1, and U1 gets
    // nextUpdateDnm U2.
    set_link(&dnm->origDnm, orig);
    set_link(&last->nextUpdateDnm, dnm);
    set_link(&dnm->prevUpdateDnm, last);
  }
  ST_ComputeDeprecation(s, dnm, deprecateLabels, 0);
  return 0;
}

int ST_UnapplyDnmUpdate(STSymTab* s, STDnm* dnm, int deprecateLabels) {
  if (dnm == nullptr) return 0;
  // Done while the links are still in place, since undoing the labels finds the replaced objects
  // through them.
  ST_ComputeDeprecation(s, dnm, deprecateLabels, 1);
  set_link(&dnm->origDnm, nullptr);
  STDnm* prev = dnm->prevUpdateDnm;
  STDnm* next = dnm->nextUpdateDnm;
  // Each neighbour's link to dnm (and the reference it holds) moves to the
  // other neighbour.
  if (prev != nullptr && prev->nextUpdateDnm == dnm) set_link(&prev->nextUpdateDnm, next);
  if (next != nullptr && next->prevUpdateDnm == dnm) set_link(&next->prevUpdateDnm, prev);
  // The map's own references to its neighbours are given up last, after both neighbours have been
  // joined to each other.
  set_link(&dnm->prevUpdateDnm, nullptr);
  set_link(&dnm->nextUpdateDnm, nullptr);
  return 0;
}

int ST_ComputeDeprecation(STSymTab* s, STDnm* dnm, int deprecateLabels, int undo) {
  ST_InitDebugFlags();
  if (dnm == nullptr) return 0;
  // Expects a map that is not attached to a symtab. If it is, the error is reported and the labels
  // are left alone, but the object links are still processed.
  if (dnm->symTab != nullptr) {
    ST_ErrorMessage("[ST_ComputeDeprecation]: symTab is already set!");
    deprecateLabels = 0;
  }
  // Applying needs the original map, so a missing one ends with -1. Undoing goes on without it, so
  // a half-applied update can still be taken apart.
  if (dnm->isUpdate && dnm->origDnm == nullptr && !undo) return -1;
  const bool labels = deprecateLabels != 0 && dnm->isUpdate;
  if (!undo) {
    // Objects are linked before labels are deprecated, because the label pass recognises replaced
    // objects by their updated bit and next link. Undoing runs in the reverse order for the same
    // reason.
    ST_LinkDloFileUpdates(s, dnm->origDnm, dnm, 0);
    if (labels) ST_DeprecateLinkLabels(s, dnm->origDnm, dnm, 0);
  } else {
    if (labels) ST_DeprecateLinkLabels(s, dnm->origDnm, dnm, 1);
    ST_LinkDloFileUpdates(s, dnm->origDnm, dnm, 1);
  }
  return 0;
}

int ST_LinkDloFileUpdates(STSymTab* s, STDnm*, STDnm* update, int undo) {
  int32_t n = 0;
  STDloFile* dlos = table_of<STDloFile>(update, STDNM_DloFiles, &n);
  int64_t bound = -1;  // computed when a chain is walked
  for (int32_t i = 0; dlos != nullptr && i < n; ++i) {
    // Undoing visits every record, not just those with the update bit, because a record without it
    // may still have neighbours in a chain.
    if (undo)
      unlink_one(update, &dlos[i]);
    else if (dlo_has(&dlos[i], ST_DLO_UPDATE_BIT))
      link_one(s, update, &dlos[i], &bound);
  }
  return 0;
}

int ST_DeprecateLinkLabels(STSymTab* s, STDnm*, STDnm* update, int undo) {
  if (update == nullptr) return 0;
  deprecate_update_labels(s, update, undo);
  deprecate_replaced_object_labels(s, update, undo);
  return 0;
}

// Resets the deprecation marks in dnm itself. With newDnm it also checks that each replaced item
// has a counterpart there, but a missing one only causes a warning and the marks are cleared
// anyway.
int ST_ClearDeprecation(STDnm* dnm, STDnm* newDnm) {
  if (dnm == nullptr) return 0;
  const STUpdateInfo* last = STDnm_LastUpdate(dnm);
  // Entries below the base of the last update are left untouched. With a label base of 100 and 120
  // labels, only 100 to 119 are visited; without update information the loop starts at 0.
  const int32_t labelBase = last != nullptr && last->iLinkLabelBase > 0 ? last->iLinkLabelBase : 0;
  const int32_t dloBase = last != nullptr && last->iDloFileBase > 0 ? last->iDloFileBase : 0;
  int32_t n = 0;
  STLinkLabel* labels = table_of<STLinkLabel>(dnm, STDNM_Labels, &n);
  for (int32_t i = labelBase; labels != nullptr && i < n; ++i) {
    STLinkLabel* l = &labels[i];
    if (!is_deprecated(l)) continue;
    if (belongs_to_dlo(l)) {
      const STDloFile* d = ST_DloFileFromLinkLabel(l);
      // A deprecated label that belongs to an object should come with a replaced object, so a
      // missing updated bit is reported as an inconsistency.
      if (d != nullptr && !dlo_has(d, ST_DLO_UPDATED_BIT))
        ST_WarningMessage("Deprecated label \"%s\" not in deprecated dlo ", ST_MangledNameFromLinkLabel(l));
    } else if (newDnm != nullptr &&
               STDnm_LinkLabelFromMangledName(newDnm, ST_MangledNameFromLinkLabel(l), 0, l->llc) ==
                   nullptr) {
      ST_WarningMessage("Could not find new label for \"%s\" in \"%s\"", ST_MangledNameFromLinkLabel(l),
                        name_of(newDnm));
    }
    set_deprecated(l, false);
    set_carried(l, false);
  }
  STDloFile* dlos = table_of<STDloFile>(dnm, STDNM_DloFiles, &n);
  for (int32_t i = dloBase; dlos != nullptr && i < n; ++i) {
    STDloFile* d = &dlos[i];
    if (!dlo_has(d, ST_DLO_UPDATED_BIT)) continue;
    // The match runs from this record's own magic to the original magic in newDnm, since an update
    // names what it replaces by that value.
    if (newDnm != nullptr && STDnm_DloFileFromOrigMagic(newDnm, ST_MagicFromDloFile(d)) == nullptr)
      ST_WarningMessage("Could not find new dlo for \"%s\" in \"%s\"", ST_BaseNameFromDloFile(d),
                        name_of(newDnm));
    // Only the mark is cleared here; the next and prev links of the record are not changed.
    dlo_put(d, ST_DLO_UPDATED_BIT, false);
  }
  return 0;
}

// Moves one link along the chain, from the object's record to its direct replacement, and loads
// that. Null means there is no record or no newer one, so calling it again on each result reaches
// the newest object.
STDbg* STDbg_LoadNextUpdate(STDbg* dbg) {
  if (dbg == nullptr || dbg->dloFile == nullptr || dbg->dloFile->nextUpdateDloFile == nullptr)
    return nullptr;
  return ST_LoadDloFileFromDloFileInfo(dbg->dloFile->nextUpdateDloFile, 0, 1);
}

// The opposite direction: loads the object that this one directly replaced, or gives null at the
// oldest record of the chain.
STDbg* STDbg_LoadPrevUpdate(STDbg* dbg) {
  if (dbg == nullptr || dbg->dloFile == nullptr || dbg->dloFile->prevUpdateDloFile == nullptr)
    return nullptr;
  return ST_LoadDloFileFromDloFileInfo(dbg->dloFile->prevUpdateDloFile, 0, 1);
}
