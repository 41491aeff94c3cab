// Run-time relocation: moving the link-time addresses of a name map and of
// its loaded debug objects to where the program runs.
//
// Offsetting: an offset list (STNamedAdrList: entries by section name and
// four storage-class bases) is added to every valid address.  Each holder
// (a name map, a debug object) remembers the list it has applied, and a new
// list applies only the difference, so applying the same list twice moves
// nothing and a zero list moves everything back.  Run-time offsets: a
// second list of the same form, applied to the link labels with file flag 4
// and to debug-object procedures and symbols with a Sym Copy Forward update
// link.  Run-time relocation by name: for a runTimeRelocatable name map,
// every invalid code or data label gets its address from the client by its
// link name (or from another label by "<LABOFF:index,offset>"), and each
// debug object then takes its symbols' addresses from the labels by link
// name (or by "<LABEL:index>").
//
// Storage classes 20 (Optimized-Away), 4 (Register) and 19 (Reg-Plus-
// Offset) never move, nor does an invalid address.
#pragma once

#include <cstdint>

struct STDnm;
struct STDbg;
struct STSection;
struct STNamedAdrList;

// Brings dnm to the static offset list offsets: the init fix-up first
// (once, from the name map's sections for runTimeRelocatable formats 1 to
// 3), then the difference against the list applied so far is added to the
// name map and the list is kept; each loaded debug object is brought to
// the list.  0 for NULL or when nothing changes, else ST_OffsetDnm's result.
int ST_OffsetDnmFile(STDnm* dnm, const STNamedAdrList* offsets);
// The same for the run-time list; the name map's lookup caches are reset.
int ST_RunTimeOffsetDnmFile(STDnm* dnm, const STNamedAdrList* runTimeOffsets);
// Adds the differences to the name map's valid addresses: textAdrA and B,
// sections (then re-sorted), stubs and trace regions with the static
// difference, labels with the list their flag 4 chooses (then re-sorted by
// address).  Either list may be NULL.  Warnings "[ST_OffsetDnm]: bad
// sec->sc" and "[ST_OffsetDnm]: bad llc->sc (%s,%s)" for classes that have
// no base.  0.
int ST_OffsetDnm(STDnm* dnm, const STNamedAdrList* offsetDifference,
                 const STNamedAdrList* runTimeDifference);
// Run-time relocation by name, once per name map: the client's Begin (a
// non-zero answer is returned at once), AddressFromName per invalid label of
// kind Data, Procedure or Label in table order ("<LABOFF:" names resolved in
// the name map), End (its answer is the result); then each loaded debug
// object is relocated.  0 for NULL or a map that is not relocatable, and 0
// after "[ST_RunTimeRelocateDnmFile]: already called for \"%s\"" on a second
// call; -1 without a symtab.
int ST_RunTimeRelocateDnmFile(STDnm* dnm);

// Brings one debug object to the static (run-time) list; it first takes
// its name map's init offsets when the map's fix-up is done.  0.
int STDbg_OffsetDbg(STDbg* dbg, const STNamedAdrList* offsets);
int STDbg_RunTimeOffsetDbg(STDbg* dbg, const STNamedAdrList* runTimeOffsets);
// Adds the differences to the object's procedures (not inline, not
// address-less) and to the valid values of its Text, Data, Bss and
// Data-In-Text symbols; the blocks and End symbols of a procedure move
// with the procedure's own offset.  0.
int STDbg_OffsetDbgTables(STDbg* dbg, const STNamedAdrList* offsetDifference,
                          const STNamedAdrList* runTimeDifference);
// After a reload read the procedures (procs) or symbols (syms) of an
// object anew: brings those records to the lists the object has applied
// and, when it was relocated by name, gives the new symbols their label
// addresses.  0.
int STDbg_RelocateReloadedTables(STDbg* dbg, int procs, int syms);

// Gives the object's symbols whose value is invalid the addresses of their
// link labels (by link name, or "<LABEL:index>"), once per object: 0; -1
// without a name map or after "[ST_RunTimeRelocateDloFile]: .dnm not
// already relocated for \"%s\"".
int ST_RunTimeRelocateDloFile(STDbg* dbg);

// value plus the base offset the section's name map has applied for the
// section's storage class (Text, Data, Bss, Data-In-Text; other classes
// nothing); value unchanged for NULL, a section without a name map, value
// all ones, or a name map whose init fix-up is done.
uint64_t ST_OffsetAdrFromSection(const STSection* section, uint64_t value);
