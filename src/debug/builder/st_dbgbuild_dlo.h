// The builder's access to the name map's dlo-file record of a .dlo object.
#pragma once

#include <cstdint>

struct STDbg;
struct STDnm;

// For 0 <= iDlo < the name map's dlo-file count: the record's magic-
// mismatch bit is set when the object's magic is younger, its source-
// information bit and language follow the object, and the object's iDlo
// and dloFile name it.  0; 1 (nothing changed) for any other iDlo.
int STDbg_BuildAttachDloFile(STDbg* dbg, STDnm* dnm, int32_t iDlo);
// Dlo-file bit 0 (the object has no debug information).
bool STDbg_BuildDloFileHasNoDebugInfo(const STDbg* dbg);
