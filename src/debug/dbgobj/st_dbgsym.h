// Debug-object tables of program structure: symbols (with the embedded Sym
// Copy Forward table), the aux tables (AuxTypes, Auxs and the embedded IAux
// Indirects), procedures, source files and line stabs.  Their in-memory
// records, their file layout at every format version, their input/output
// inside the table frame, and their record checks.
//
// String fields hold string offsets into the Strings table (0 for none; in
// a .dlo, offsets from dnmStringBase on refer to the name map's strings);
// index fields are signed 32-bit with -1 for none.
//
// Table slots: Syms holds STSym, Procs STProc, Files STFile, Lines
// STLineStab; AuxTypes one uint8_t kind per aux entry, Auxs one uint32_t
// word per entry (entry n of both belongs together); Sym Copy Forward and
// IAux Indirects one int32_t each.
//
// The embedded tables are read and written at the current position inside
// their parent's data, without end markers; the directory still records
// the position at which they were written, and a reader goes there.
#pragma once

#include <cstdint>

#include "gadr.h"
#include "base/st_codes.h"
#include "dbgobj/st_dbg.h"

struct GFile;

// Continuation bits of the current aux words: a Type-Info word continued
// by a More-Type-Info word, and that by a More-Type-Info2 word.
enum : uint32_t {
  ST_AUX_TYPE_INFO_CONTINUED = 1u << 1,
  ST_AUX_MORE_TYPE_INFO_CONTINUED = 1u << 17,
};

struct STSym {
  int64_t useName;
  int64_t mangledName;
  int64_t linkName;
  // A signed integer, an address (low 32 bits the GAdr's low word), the
  // two 32-bit halves of a double (DoubleVal; low word in the low half),
  // or, for storage class Reg-Plus-Offset (19), the register number.
  int64_t value;
  int64_t offset;  // of a Reg-Plus-Offset symbol; 0 otherwise
  // The aux index of the symbol's type; for a scope-opening symbol (Block-,
  // File-, Common-, Variant- and Namespace-Begin) the index of the symbol
  // just past its scope; for Block-End and Namespace-End the index of the
  // symbol that opened it.
  int32_t index;
  int32_t index2;  // -1 for most kinds
  uint8_t sc;
  uint8_t st;
  uint8_t stm;
  uint8_t accessFlags;  // of a Parent-Class symbol; 0 for every other
  STDbg* dbg;           // the owner; NULL for memory-resident names
  uint32_t iSym;        // the symbol's own index, set when read
  uint16_t paramOrdinal;  // position among same-named parameters
  uint16_t spare;         // 0 when read
};

inline GAdr ST_SymValueAdr(const STSym* s) { return gadr_make(uint64_t(s->value)); }
inline void ST_SymSetValueAdr(STSym* s, const GAdr* a) { s->value = int64_t(gadr_to_u64(a)); }

// The one-bit procedure flags, by their bit in the current file format.
enum : uint32_t { ST_PROC_FLAGS_MASK = 0x1FFFFu };

// Procedure flags (procFlags) by their bit in the file: 0 static, 1, 2
// inline, 7 address-less, 16 contains nested procedures.
enum : uint32_t {
  ST_PROC_FLAG_STATIC = 1u << 0,
  ST_PROC_FLAG_1 = 1u << 1,
  ST_PROC_FLAG_INLINE = 1u << 2,
  ST_PROC_FLAG_ADDRESS_LESS = 1u << 7,
  ST_PROC_FLAG_HAS_NESTED = 1u << 16,
};

struct STProc {
  int64_t useName;
  int64_t mangledName;
  GAdr begin;  // invalid when the object has no addresses
  GAdr end;
  int32_t preData;
  int32_t postData;
  int32_t iSym;
  int32_t iSymMax;
  int32_t iLineStab;
  int32_t iLineStabFirstByILine;
  int32_t iLineStabMax;
  int32_t iLine;
  int32_t iLineFirstLbrac;
  int32_t iLineMax;
  int32_t iFile;
  int32_t iFrameInfo;
  uint8_t procCode;
  uint32_t procFlags;      // flags 0 to 16 at their bits
  uint8_t legacyProcFlag;  // only the version 7 to 25 layout stores it
  STDbg* dbg;
  int32_t workIndex;  // -1 when read
  uint32_t workWord;  // 0 when read
};

struct STFile {
  int64_t baseName;
  int64_t relName;
  int64_t fullName;
  int32_t iProc;
  int32_t iProcMax;
  uint8_t language;
  uint8_t extraByte;    // kept and written back
  int32_t iSourceFile;  // the name map's source-file index (.dlo only), else -1
  int32_t iLineMax;
  int32_t iLineStabBaseForSourceLineLabels;
  int32_t extraValue;  // kept and written back
  STDbg* dbg;
};

// One-bit line-stab flags, by their bit in the file.
enum : uint32_t {
  ST_LINESTAB_FLAG_IN_ORDER = 1u << 15,  // on the chain where line and address grow
  ST_LINESTAB_FLAG_SAME_LINE_BEFORE = 1u << 17,
  ST_LINESTAB_FLAG_SAME_LINE_AFTER = 1u << 18,
  ST_LINESTAB_FLAG_19 = 1u << 19,
  ST_LINESTAB_ONE_BIT_FLAGS = 0x0B0F8000u,  // bits 15-19, 24, 25, 27
};

struct STLineStab {
  int32_t iLine;
  int32_t dadr;  // address displacement
  // Objects without fHasAddresses: the line stab's magic (-1 when absent).
  int32_t iLineStabMagic;
  // Objects with fHasAddresses: displacements in records to the next and
  // the previous line stab of the procedure in (iLine, dadr) order.
  int16_t nextByILine;
  int16_t prevByILine;
  uint8_t isNotText;  // 0 to 2, as the four fields after it
  uint8_t beginsLexicalScope;
  uint8_t beginsBasicBlock;
  uint8_t beginsSequence;
  uint8_t onlyEntryIsFromPreviousLine;
  uint8_t lck;     // line-stab control kind, 0 to 27
  uint32_t flags;  // the one-bit flags at their file bits (ST_LINESTAB_ONE_BIT_FLAGS)
};

// Table input/output, each 0 or 1, inside the table frame.  Reading
// allocates the slot's array (max + 1 zeroed records) after bounding max
// by the bytes left in the file, and checks every record unless
// NoSanityCheck is set.
//
// Syms: from version 16 the Sym Copy Forward words follow the records.
// Writing a version from 11 to 31 first turns every Double-Constant and
// DoubleVal symbol into an optimized-away static IN MEMORY (st 2, stm 0,
// sc 20, invalid address): a writer of old versions should work on a copy.
// A field a layout does not store must hold the value the reader gives it,
// else the GFile records a mismatch and the write fails.
int STDbg_SymTableIO(GFile* gfile, STDbg* dbg, int write);
// From version 30: IAux Indirects (when the IAux Indirects option bit is
// set; without it the table is freed on read), AuxTypes, then Auxs with
// Type-Info, More-Type-Info and More-Type-Info2 words in mirrored
// placement.  Up to version 29 the old format, converted both ways; a read
// sets the IAux Indirects option bit and fills that table.
int STDbg_AuxTableIO(GFile* gfile, STDbg* dbg, int write);
int STDbg_ProcTableIO(GFile* gfile, STDbg* dbg, int write);
// Below version 14 a read takes the object's language from the first file.
int STDbg_FileTableIO(GFile* gfile, STDbg* dbg, int write);
int STDbg_LineStabTableIO(GFile* gfile, STDbg* dbg, int write);

// paramOrdinal of every symbol, for objects of language 3: consecutive
// parameters of one name are numbered 0, 1, 2, ...  Run after Syms are read.
void STDbg_ComputeParamOrdinals(STDbg* dbg);

// Aux words between the file and memory.  Current format: Type-Info,
// More-Type-Info and More-Type-Info2 with their fields in mirrored
// placement.  Old format (version 29 and below): Type-Info (T), More-Type-
// Info (M) and More-Range (low four bits kept).
uint32_t ST_AuxTypeInfoToFile(uint32_t w);
uint32_t ST_AuxTypeInfoFromFile(uint32_t w);
uint32_t ST_AuxMoreTypeInfoToFile(uint32_t w);
uint32_t ST_AuxMoreTypeInfoFromFile(uint32_t w);
uint32_t ST_AuxMoreTypeInfo2ToFile(uint32_t w);
uint32_t ST_AuxMoreTypeInfo2FromFile(uint32_t w);
uint32_t ST_OldAuxTypeInfoToFile(uint32_t t);
uint32_t ST_OldAuxTypeInfoFromFile(uint32_t w);
uint32_t ST_OldAuxMoreTypeInfoToFile(uint32_t m);
uint32_t ST_OldAuxMoreTypeInfoFromFile(uint32_t w);
uint32_t ST_OldAuxMoreRangeToFile(uint32_t m);
uint32_t ST_OldAuxMoreRangeFromFile(uint32_t w);

// Record checks: 0 when sound, 1 after an error naming the field.
int STDbg_CheckSymbolSanity(const STDbg* dbg, const STSym* r);
int STDbg_CheckFileSanity(const STDbg* dbg, const STFile* r);
// For a record of the object's Lines table in an object with addresses,
// both displacements must stay within the table.
int STDbg_CheckLineStabSanity(const STDbg* dbg, const STLineStab* r);
int STDbg_CheckProcSanity(const STDbg* dbg, const STProc* r);

// The links of the line stabs read last, once the procedures are read too
// (the reader calls it after the tables, whatever NoSanityCheck says): a
// procedure whose nextByILine or prevByILine chain comes back to a line
// stab it passed, whose chains from its first line stab and its first by
// line lead outside its line stabs, or whose line stabs are also another
// procedure's, loses its links with a warning; each of its line stabs then
// leads to the next one by position and back to the one before, so that
// every walk over them ends, taking them in address order.  Never fails.
void STDbg_CheckLineStabLinks(STDbg* dbg);
