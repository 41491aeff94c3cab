// String access: turning a string index (iss) into text and back.
//
// An iss is the byte offset of a string in a Strings table (of a name map,
// of a debug object, or of the range of its name map's table that a debug
// object shares), or the marked address of a memory-resident string.  A
// memory-resident address p is stored as p XOR the marker bits when p has
// none of the marker and none of the keep bits, as p itself when it has some
// of both; any other address cannot be stored.  The empty string and NULL
// are both iss 0.
//
// Results point into a table or to the stored memory and are never freed;
// a lookup never fails with NULL, it answers one of the constant texts "",
// "<BAD_ISS>", "<DBG_BAD_ISS_DNM_NOT_LOADED>" or "<DBG_BAD_OLD_ISS>".
#pragma once

#include <cstdint>

// One Strings table: NUL-terminated strings back to back.  A table read from
// a file or being built holds one zero byte after its size.
struct STStringTable {
  const char* bytes;  // NULL when there is no table
  int32_t size;
};

// What a debug object's strings are looked up in: its own table, and the
// shared range [dnmStringBase, dnmStringBase + numDnmStrings) of its owning
// name map's table (dnm NULL when the object has no owning name map).  The
// same record describes the tables an object had before a rebuild.
struct STDbgStringTables {
  STStringTable own;
  int32_t dnmStringBase;
  int32_t numDnmStrings;
  const STStringTable* dnm;
};

// Process-wide marker and keep bits.
extern uint64_t memoryResidentStringBits;      // starts 0x8000000000000000
extern uint64_t memoryResidentStringKeepBits;  // starts 0

const char* ST_StringFromMemoryIss(uint64_t iss);
uint64_t ST_MemoryIssFromString(const char* s);

// A name map's string: its table, then a memory-resident string.
const char* ST_StringFromNameMapIss(const STStringTable* strings, uint64_t iss);
// A debug object's string: its own table (iss up to and including its size),
// the shared range, then a memory-resident string.  A shared-range iss past
// the name map's own table is refused ("<BAD_ISS>" and the collision
// message), whatever the object's header says.
const char* ST_StringFromDebugObjectIss(const STDbgStringTables* tables, uint64_t iss);
// The string an iss denoted before a rebuild: the old table, then the old
// shared range; "<DBG_BAD_OLD_ISS>" otherwise.  No memory-resident decode.
const char* ST_StringFromOldDebugObjectIss(const STDbgStringTables* old, uint64_t iss);

// Name maps (namemap/st_dnm.h) and debug objects (dbgobj/st_dbg.h) look
// their strings up by these rules.

// Chooses the bits once per process: 0 when a choice fits (or was made
// before), -1 when none fits.
int ST_InitMemoryResidentStringBits();
// Initialises, then installs bits and keepBits as given, unprobed; 0.
int ST_SetMemoryResidentStringBits(uint64_t bits, uint64_t keepBits);
// 0 when stack, heap, static and constant addresses can all be stored under
// these bits, 1 when one collides; installs them when install is set and
// none collides.
int ST_ProbeMemoryResidentStringBits(uint64_t bits, uint64_t keepBits, int install);
// "memory string collides with memoryResidentStringBits (%p,%p,%p)!".
void ST_ReportMemoryStringCollision(uint64_t address);

// Tests only: the compiled-in bits and no choice made.
void ST_ResetMemoryResidentStringBitsForTesting();
