// A built .dlo object and its name map's dlo-file record.

#include <gtest/gtest.h>

#include "dbgobj/st_dbg.h"
#include "builder/st_dbgbuild_dlo.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "base/st_test_util.h"

namespace {

// Passes one STDbg through STDbg_BuildAttachDloFile with bad and good indexes, then reads the name
// map's record to see which flags and fields were carried over. The record lives in the name map's
// array and d only points at it, so the name map must outlive every use of d.dloFile.
class DloFileOfBuild : public sttest::FreshFlags {};

TEST_F(DloFileOfBuild, RecordFollowsTheObject) {
  STDnm* dnm = STDnm_Create(43, nullptr);
  dnm->head[STDNM_DloFiles].max = 2;
  ASSERT_EQ(STDnm_TableAlloc(dnm, STDNM_DloFiles), 0);
  auto* dlos = static_cast<STDloFile*>(*STDnm_TableArrayField(dnm, STDNM_DloFiles));
  ST_FlagBytesFromFileBits(STDloFileFlagMap, (1u << 5) | (1u << 7), dlos[1].flags);
  STDbg d{};
  d.iDlo = -1;
  // Index 2 equals the table's max and -1 lies below it, so both return 1 and leave d untouched.
  EXPECT_EQ(STDbg_BuildAttachDloFile(&d, dnm, 2), 1);
  EXPECT_EQ(STDbg_BuildAttachDloFile(&d, dnm, -1), 1);
  EXPECT_EQ(d.iDlo, -1);
  EXPECT_EQ(d.dloFile, nullptr);

  // Without source information the bit is cleared; other bits are kept.
  d.language = 3;
  ASSERT_EQ(STDbg_BuildAttachDloFile(&d, dnm, 1), 0);
  EXPECT_EQ(d.iDlo, 1);
  EXPECT_EQ(d.dloFile, dlos + 1);
  EXPECT_EQ(ST_FileBitsFromFlagBytes(STDloFileFlagMap, dlos[1].flags), 1u << 7);
  EXPECT_EQ(dlos[1].language, 3);

  d.fMagicYounger = 1;
  d.fHasSourceInfo = 1;
  ASSERT_EQ(STDbg_BuildAttachDloFile(&d, dnm, 1), 0);
  EXPECT_EQ(ST_FileBitsFromFlagBytes(STDloFileFlagMap, dlos[1].flags),
            (1u << 1) | (1u << 5) | (1u << 7));
  EXPECT_FALSE(STDbg_BuildDloFileHasNoDebugInfo(&d));
  // d itself is unchanged here, so the new answer can only come from the record that d.dloFile
  // points to.
  ST_FlagBytesFromFileBits(STDloFileFlagMap, 1u, dlos[1].flags);
  EXPECT_TRUE(STDbg_BuildDloFileHasNoDebugInfo(&d));
  STDnm_Free(dnm);
}

}  // namespace
