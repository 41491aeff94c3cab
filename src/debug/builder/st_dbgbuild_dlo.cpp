// The builder's access to a .dlo object's dlo-file record.

#include "builder/st_dbgbuild_dlo.h"

#include "dbgobj/st_dbg.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"

namespace {
constexpr uint32_t kNoDebugInfo = 1u << 0;
constexpr uint32_t kMagicMismatch = 1u << 1;
constexpr uint32_t kHasSourceInfo = 1u << 5;
}  // namespace

int STDbg_BuildAttachDloFile(STDbg* dbg, STDnm* dnm, int32_t iDlo) {
  const int32_t numDlos = *STDnm_TableCountField(dnm, STDNM_DloFiles);
  auto* dlos = static_cast<STDloFile*>(*STDnm_TableArrayField(dnm, STDNM_DloFiles));
  if (iDlo < 0 || iDlo >= numDlos || dlos == nullptr) return 1;
  STDloFile* f = dlos + iDlo;
  // The flag bytes are unpacked into one word, edited there and packed back, so mapped bits that
  // are not named here keep their values.
  uint32_t bits = ST_FileBitsFromFlagBytes(STDloFileFlagMap, f->flags);
  // This bit is only added here: a zero fMagicYounger leaves an earlier mismatch mark standing,
  // while the source bit below is replaced either way.
  if (dbg->fMagicYounger) bits |= kMagicMismatch;
  bits = (bits & ~kHasSourceInfo) | ((dbg->fHasSourceInfo & 1u) ? kHasSourceInfo : 0u);
  ST_FlagBytesFromFileBits(STDloFileFlagMap, bits, f->flags);
  f->language = dbg->language;
  dbg->iDlo = iDlo;
  dbg->dloFile = f;
  return 0;
}

bool STDbg_BuildDloFileHasNoDebugInfo(const STDbg* dbg) {
  // With no record attached the answer is false, so false alone does not prove that debug
  // information exists.
  if (dbg->dloFile == nullptr) return false;
  return (ST_FileBitsFromFlagBytes(STDloFileFlagMap, dbg->dloFile->flags) & kNoDebugInfo) != 0;
}
