// Update name maps: a name map with isUpdate set carries new versions of
// some of a program's debug objects and link labels.  Attaching it after
// the name map it updates (found by its update magic) chains each replaced
// dlo-file record to its replacement (nextUpdateDloFile / prevUpdateDloFile,
// with the updated bit on the replaced record) and marks each replaced link
// label deprecated; detaching it undoes all of it.  The name maps of one
// update chain are linked by origDnm, prevUpdateDnm and nextUpdateDnm, each
// link holding one reference.
//
// Flag bits used: dlo-file flags[0] value 8 (the record replaces an
// earlier object) and value 16 (a later update replaces this object);
// link-label flags[0] value 1 (the label belongs to a debug object),
// flags[1] value 32 (the label replaces an earlier one), value 64 (carried
// over to the label it replaces) and value 128 (deprecated), flags[2]
// value 1 (the carried bit).
//
// Hostile update maps cannot make a record its own replacement or a name
// map its own original, and every chain walk is bounded by the number of
// records (or attached name maps) it can pass, so damaged links end walks
// instead of looping.
#pragma once

struct STSymTab;
struct STDnm;
struct STDbg;

// Flag bytes and values of the update bookkeeping.
enum : unsigned {
  ST_DLO_UPDATE_BYTE = 0,
  ST_DLO_UPDATE_BIT = 8,    // replaces an earlier object
  ST_DLO_UPDATED_BIT = 16,  // replaced by a later update
  ST_LABEL_DLO_BYTE = 0,
  ST_LABEL_DLO_BIT = 1,  // belongs to a debug object
  ST_LABEL_UPDATE_BYTE = 1,
  ST_LABEL_UPDATE_BIT = 32,  // replaces an earlier label
  ST_LABEL_VALUE64_BIT = 64,
  ST_LABEL_DEPRECATED_BIT = 128,
  ST_LABEL_CARRIED_BYTE = 2,
  ST_LABEL_CARRIED_BIT = 1,
};

// Called when dnm is attached to symTab (before dnm takes its position):
// 0 when done or when dnm is no update; 1 after "Could not find original
// .dnm for update \"%s\" with updateMagic=\"%s\"" when the name map it
// updates is not attached.  Links dnm after the last name map of the
// original's update chain, then applies its deprecation.
int ST_ApplyDnmUpdate(STSymTab* symTab, STDnm* dnm, int deprecateLabels);
// Called when dnm is detached (after it left its position) or its symTab
// is freed: undoes the deprecation, drops origDnm and takes dnm out of its
// update chain, joining its neighbours.  0.
int ST_UnapplyDnmUpdate(STSymTab* symTab, STDnm* dnm, int deprecateLabels);
// Applies (undo 0) or undoes (undo 1) the dlo-file chaining and, for an
// update with deprecateLabels, the label deprecation of dnm against its
// origDnm.  "[ST_ComputeDeprecation]: symTab is already set!" (and no label
// deprecation) when dnm already belongs to a symtab.  -1 for an update
// without origDnm when applying, else 0.
int ST_ComputeDeprecation(STSymTab* symTab, STDnm* dnm, int deprecateLabels, int undo);
// The two steps.  Chaining: each dlo-file record of updateDnm with the
// update bit is linked after the record it replaces (in updateDnm itself
// when it is an in-place update, else in the symtab's name maps); undoing
// unlinks every record of updateDnm.  Deprecating: the labels updateDnm's
// update labels replace, and the labels of debug objects replaced by
// updateDnm's objects, get (or, undoing, lose) the deprecated bit.  Each
// inconsistency is warned about and skipped.  0.
int ST_LinkDloFileUpdates(STSymTab* symTab, STDnm* origDnm, STDnm* updateDnm, int undo);
int ST_DeprecateLinkLabels(STSymTab* symTab, STDnm* origDnm, STDnm* updateDnm, int undo);
// Clears the deprecation marks that dnm's last update set on dnm's own
// labels and dlo-file records from that update's bases on (from 0 without
// an Updates record), warning about each one newDnm holds no replacement
// for (no such checks without newDnm).  0, also for a NULL dnm.
int ST_ClearDeprecation(STDnm* dnm, STDnm* newDnm);

// The nextUpdate and prevUpdate hooks of every loaded debug object: the
// debug object of the record that replaces (or that is replaced by) dbg's
// dlo-file record, loaded with all tables (load type 1); NULL for NULL, an
// object without a dlo-file record, or a record without that link (nothing
// is loaded then).
STDbg* STDbg_LoadNextUpdate(STDbg* dbg);
STDbg* STDbg_LoadPrevUpdate(STDbg* dbg);
