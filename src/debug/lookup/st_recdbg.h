// From records of a name map (dlo files, link labels, source files, types,
// cross-reference hits) to the debug object and the record they stand for,
// loading the object on demand.
//
// Each operation loads through ST_LoadDloFile with the name map's own
// symbol table; the forms without a load configuration and load type use
// configuration 0 (all tables) and load type 1 (a normal load).  A record
// whose object cannot be loaded gives NULL (the load reports why).
#pragma once

#include <cstdint>

struct STDbg;
struct STSym;
struct STProc;
struct STFile;
struct STDloFile;
struct STLinkLabel;
struct STSourceFile;
struct STUserType;

// A hit of a cross-reference search: the symbol's index and the dlo-file
// index of the debug object that holds it.
struct STCrossReferenceHit {
  int32_t iSym;
  int32_t iDbg;
};

STDbg* ST_DbgFromDloFile(STDloFile* dloFile);
STDbg* ST_DbgFromLinkLabel(STLinkLabel* label, int loadConfiguration, int loadType);

// The symbol of a link label.  A label without an object of its own that is
// Undefined (kind 11) is looked up as the first Procedure-Declaration symbol
// (st 35) of its use name in any debug object, scanned with temporary loads;
// the object that holds it is then loaded with the load type asked for.
STSym* ST_SymFromLinkLabelLoad(STLinkLabel* label, int loadConfiguration, int loadType);
STSym* ST_SymFromLinkLabel(STLinkLabel* label);

// The procedure of a Procedure label (kind 2), or of an Undefined label
// with flag bit 5 or 18; NULL for any other label, without loading.  With
// flag bit 18 the label's symbol must be a procedure (under configuration
// 14: the object must hold a procedure of the label's mangled name).
STProc* ST_ProcFromLinkLabelLoad(STLinkLabel* label, int loadConfiguration, int loadType);
STProc* ST_ProcFromLinkLabel(STLinkLabel* label);

// The file record of a name-map source file; a name map below version 12
// names the file's File symbol instead, and a missing file there gives
// "[ST_FileFromSourceFile]: OOPS!".
STFile* ST_FileFromSourceFile(STSourceFile* sourceFile, int loadConfiguration, int loadType);
STFile* ST_FileFromSourceFileDefault(STSourceFile* sourceFile);

STSym* ST_SymFromTypeLoad(STUserType* type, int loadConfiguration, int loadType);
STSym* ST_SymFromType(STUserType* type);

// With inDbg set the hit's symbol is in dbg; otherwise in the object of the
// hit's dlo-file index in dbg's name map (loaded with all tables).
STSym* ST_SymFromCrossReference(const STCrossReferenceHit* hit, STDbg* dbg, int inDbg);
