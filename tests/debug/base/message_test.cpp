// Messages, checked narrowing and the debug-flag table.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "base/st_message.h"
#include "base/st_test_util.h"

using sttest::ExitCalled;
using sttest::Messages;
using sttest::ThrowingExit;

namespace {

class StMessage : public sttest::FreshFlags {};

// Levels are 2 for fatal, 3 for errors, 4 for warnings and 5 for information; the flagged error
// adds 100 to its level, giving 103. The prefix is put in front of the formatted text, and a
// newline is kept where the format has one but not added where it has none.
TEST_F(StMessage, EachFunctionPrefixesAndUsesItsLevel) {
  Messages m;
  ST_ErrorMessage("bad %s (%d)", "iSection", 7);
  ST_ErrorMessageFlagged("opening \"%s\"", "x.dnm");
  // The I64 length prefix must be understood on every platform. The constant is unsigned before it
  // is widened, so the value is positive and prints eight digits with no sign extension.
  ST_WarningMessage("offset is too large: 0x%I64x\n", int64_t(0x80000000));
  ST_InfoMessage("loading \"%s\"", "a.dbg");
  ST_UnimplementedMessage("%s", "tags");
  ASSERT_EQ(m.size(), 5u);
  const std::pair<unsigned, const char*> want[] = {
      {3, "<libst>: bad iSection (7)"},
      {103, "<libst>: opening \"x.dnm\""},
      {4, "<libst>: offset is too large: 0x80000000\n"},
      {5, "<libst>: loading \"a.dbg\""},
      {4, "<libst>: unimplemented: tags"},
  };
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(m.all()[i].level, want[i].first) << i;
    EXPECT_EQ(m.all()[i].text, want[i].second) << i;
  }
}

TEST_F(StMessage, UnimplementedWithoutFormatIsUnprefixedWarning) {
  Messages m;
  // A null format must not reach the formatter. A fixed text is sent instead, and it lacks the
  // angle brackets of the usual prefix.
  ST_UnimplementedMessage(nullptr);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m.all()[0].level, 4u);
  EXPECT_EQ(m.all()[0].text, "libst: unimplemented functionality");
}

TEST_F(StMessage, FatalGoesToTheExitHookWithStatusOne) {
  Messages m;
  // The hook throws in place of ending the process, which lets the test go on and look at the
  // status. The message must be sent before the hook runs, since nothing after it would be
  // reached.
  ThrowingExit exit;
  try {
    ST_FatalMessage("[%s]: \"%s\" table entry limit exceeded", "grow", "Syms");
    FAIL() << "returned";
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.code, 1);
  }
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m.all()[0].level, 2u);
  EXPECT_EQ(m.all()[0].text, "<libst>: [grow]: \"Syms\" table entry limit exceeded");
}

// The flag table, typed by number with its names and defaults ("=1").
const char kFlagTable[] =
    "0 qvd, 1 qvd2, 2 qvd3, 3 qvd4, 4 compress=1, 5 useDescriptors, 6 stringSharing, "
    "7 reportPerformance, 8 reportDloLoads, 9 reportUnusedSymbols, "
    "10 reportArchiveExtractions, 11 libstTempDir, 12 dontUnloadBrowseInfo, "
    "13 noDlaFpCaching, 14 putMacroStringsInDnm, 15 putAllStringsInDnm, "
    "16 dontResolveTypedefToEmptyStruct, 17 reportTableDoubling, 18 noIFileMistakeWarning=1, "
    "19 -, 20 noUndefinedInAdrMap, 21 ulvoTweaks, 22 zpfWorkArounds=1, 23 reportProgress, "
    "24 simpleSpecialDnm, 25 noUnkonwnBoundArrayCheck, 26 -, "
    "27 searchRunTimeLoadedSharedLibsFirst, 28 oldDefaultDnmSearchOrder, "
    "29 narrowLanguageSearches, 30 dontConfuseGlobalWithStatic=1, "
    "31 useFileMemoryMappingForDnm, 32 useFileMemoryMappingForDbo, "
    "33 useFileMemoryMappingForDlo, 34 -, 35 -, 36 attemptToAllowRecursiveUpdates, "
    "37 searchForStrongDefinitionOfWeakSymbol, "
    "38 useOneLinkLabelForInlineProcsWithTheSameName=1, "
    "39 noCouldNotDetermineTagVariantWarning=1, 40 runtimeDbgSortGeneration=1, "
    "41 setGAdrModeOnBuildReadWrite=1, 42 Tvorlan, 43 skipMergedLinestabs=1, "
    "44 verifyConsistentStructSizes, 45 applyLineFixes=1, "
    "46 warnForTruncatedTypeInformation, 47 warnForInvalidDRUVTypeInformation, "
    "48 noDeleteUnusedPortionOfDboWithMultipleObjFix, "
    "49 noWarnOnQuestionableILineFirstLBrac, 50 noWarnWhenNameNotInNamelist, "
    "51 reportDnmLoads, 52 reportDnmOffsets, 53 reportDnmAttaches, "
    "54 setRuntimeAddressModeTo64bit, 55 noStaticCallInfoWithoutSourceInfo, "
    "56 canonicalizeFullPathNames, 57 -, 58 lazyLoadXrefTableOnBrowseRef=1, "
    "59 onlySearchForMemberDefInCurDbg=1, 60 noActualCallInfoWithoutSourceInfo, "
    "61 nullOutOverriddenWeakProcs=1, 62 moveMacroToDnm, 63 keepLoadedTable=1, "
    "64 freeReplacedDnm, 65 warnOnIntInfoLost=1, 66 endFromLinkLabelPrevAliasFix=1, 67 -, "
    "68 -, 69 checkShadowedLabelForLineFixes=1, 70 convertOverriddenProcsToDecls=1, "
    "71 stressTableDoubling, 72 trashOldTableAfterGrowing, 73 -, 74 noFullPath, "
    "75 earlyLabelShadowSrcCheck=1, 76 keepVolatile=1, 77 keepConst=1, "
    "78 moveDlaIntoPlace=1, 79 fixFileCalls=1, 80 kwembo0, 81 kwembo1, 82 kwembo2, "
    "83 kwembo3, 84 kwembo4, 85 ClearTempDloPtr=1, 86 FixTemplateFunc=1, "
    "87 FixClassMemXref=1, 88 ResolveInlinedLinkLabel=1, "
    "89 FixSquareBracketInCanonicalFuncName=1, 90 FixDotProc=1, 91 FixSymTabScan=1, "
    "92 ImproveAdrFromProcAndILineHeuristic=1, 93 NoDloLowering, 94 OutOfOrderLineScan=1, "
    "95 IgnoreStEndInSearch=1, 96 KeepThreadLocal, 97 FixSymFromVar=1, 98 NoHeaderSymTable, "
    "99 NoLastTextStack, 100 FixVectorValue=1, 101 FixKeepTypedef=1, 102 FixCpp11=1, "
    "103 FixAnyHostPath=1, 104 NoTools27458Fix, 105 NoTools27600Fix, "
    "106 NoLinkLabelSequentialScan=1, 107 NoTools28094Fix, 108 NoTools28123Fix, "
    "109 NoTools28228Fix, 110 NoTools28271Fix, 111 kwembo5, 112 kwembo6, 113 kwembo7, "
    "114 kwembo8, 115 kwembo9, 116 NoZenta43880Fix, 117 NoDoubleValTypes, "
    "118 NoTools30087Fix, 119 NoTools30262Fix, 120 CheckForStrayLinLabel, "
    "121 NoTicket74814Fix, 122 NullOutDeletedProcs, 123 AbsoluteFilePathFirst=1, "
    "124 MoreFixForLastExecSourceLineInFile=1, 125 NoTicket95570Fix, "
    "126 FixClassNameSearch=1, 127 HostString=1, 128 IgnoreMasterLinFix, "
    "129 FixFileFromName=1, 130 NoLambdaNulling, 131 FixTypeSearchInLocalScope=1, "
    "132 UseLambdaFlag=1, 133 NoTools35179Fix, 134 NoSanityCheck, "
    "135 NoLowerUnnamedUseNames, 136 HandleParamPackCaptures=1, "
    "137 NoLowerLineRangesWithLocs, 138 - =1, 139 NoTools36578Fix, "
    "140 FixPackedMembersInLambdaClass=1, 141 - =1, 142 PromoteBitfieldIntoInt=1, "
    "143 FixSizeofRef=1, 144 FixIntTemplate=1, 145 FixPureAbstractFunc=1, "
    "146 TableOverflowFixes=1, 147 ForceTableOverflow, 148 NoTools37654Fix, "
    "149 NoTools37784Fix, 150 NoTools38924Fix, 151 NoTools39136Fix, 152 NoTools39406Fix";

// Walks the typed table one comma-separated item at a time. The default is read before the X and Z
// texts change the flag, and the name is checked in both directions, number to name and name to
// number.
TEST_F(StMessage, EveryFlagHasItsNumberNameDefaultAndText) {
  std::istringstream in(kFlagTable);
  std::string item;
  int count = 0;
  while (std::getline(in, item, ',')) {
    std::istringstream fields(item);
    int n = -1;
    std::string rest;
    fields >> n;
    std::getline(fields, rest);
    while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    int initial = 0;
    // The default mark is cut off, then the blanks before it. For item 138 the rest is "- =1",
    // which becomes "- " and then "-", so an entry without a name can still have a default of 1.
    if (rest.size() >= 2 && rest.compare(rest.size() - 2, 2, "=1") == 0) {
      initial = 1;
      rest.erase(rest.size() - 2);
      while (!rest.empty() && rest.back() == ' ') rest.pop_back();
    }
    // Numbers must run from 0 without gaps. The test stops at the first mismatch, because every
    // later item would then be compared with the wrong flag.
    ASSERT_EQ(n, count) << item;
    ++count;
    EXPECT_EQ(STConfig_GetOption(n), initial) << item;
    const char* name = STConfig_GetOptionName(n);
    // An entry without a name still counts and still has a default, but it cannot be set by name,
    // so the remaining checks are skipped.
    if (rest == "-") {
      EXPECT_EQ(name, nullptr) << item;
      continue;
    }
    ASSERT_NE(name, nullptr) << item;
    EXPECT_EQ(std::string(name), rest);
    EXPECT_EQ(ST_DebugFlagNumberFName(rest.c_str()), n);
    // X sets the flag to 1 and Z to 0. Doing both shows at least one real change whatever the
    // default was: a flag that starts at 1 changes on Z, one that starts at 0 already on X.
    EXPECT_EQ(ST_SetDebugFlagFString(("X" + rest).c_str()), 0);
    EXPECT_EQ(STConfig_GetOption(n), 1) << item;
    EXPECT_EQ(ST_SetDebugFlagFString(("Z" + rest).c_str()), 0);
    EXPECT_EQ(STConfig_GetOption(n), 0) << item;
  }
  // The last number is 152, so the count is 153; a flag added to the library without a row here
  // fails at this point.
  EXPECT_EQ(count, ST_NUM_DEBUG_FLAGS);
}

TEST_F(StMessage, FreshTableReadsZeroUntilFilledByFirstUse) {
  // Reads the array directly, because STConfig_GetOption would fill the table with its defaults
  // and hide the fresh state.
  EXPECT_EQ(st_debug_flags[STFLAG_warnOnIntInfoLost], 0);
  Messages m;
  // Loses bits, yet the table is not filled: no warning.
  EXPECT_EQ(ST_Int64ToInt32(0x100000000LL), 0);
  EXPECT_EQ(m.size(), 0u);
  // This first call through the accessor fills the table, after which flag 65 reads its default of
  // 1. It must come after the silent narrowing above, which would warn once the table is filled.
  EXPECT_EQ(STConfig_GetOption(STFLAG_warnOnIntInfoLost), 1);
  EXPECT_EQ(STConfig_Compress(), 1);
  EXPECT_EQ(STConfig_UseDescriptors(), 0);
}

TEST_F(StMessage, FlagTextsAndNumbers) {
  Messages m;
  struct Case {
    const char* text;
    int result;
    int flag;
    int value;  // flag's value afterwards
  };
  // The rows run in order and share one table, so "Y65" expects the 0 left by the row before it.
  // Result 0 means the flag was set, 1 that the text is null, empty or starts with neither X nor
  // Z, and -1 that no flag matches what follows the letter. Names match without regard to case.
  // Blanks are dropped at the end only: "Z65" with trailing blanks works, "X 65" and "X6 5" do
  // not. A number too long for an int must not wrap round to a valid flag.
  const Case cases[] = {
      {"XcompRESS", 0, 4, 1},   {"Z65", 0, 65, 0},      {"X65", 0, 65, 1},
      {"Z65  \t", 0, 65, 0},    {"Y65", 1, 65, 0},      {"", 1, 65, 0},
      {nullptr, 1, 65, 0},      {"X152", 0, 152, 1},    {"Z138", 0, 138, 0},
      {"X6 5", -1, 6, 0},       {"X153", -1, 65, 0},    {"X99999999999", -1, 65, 0},
      {"X", -1, 65, 0},         {"X 65", -1, 65, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ST_SetDebugFlagFString(c.text), c.result) << (c.text ? c.text : "NULL");
    EXPECT_EQ(STConfig_GetOption(c.flag), c.value) << (c.text ? c.text : "NULL");
  }
  // The message quotes the text without its leading letter.
  EXPECT_TRUE(m.contains("<libst>: [ST_SetDebugFlagFName]: no such debug flag (\"6 5\")"));
  EXPECT_TRUE(m.contains("no such debug flag (\"153\")"));
  m.clear();
  EXPECT_EQ(ST_DebugFlagNumberFName(nullptr), -1);
  // The tag names the setter even though the lookup was called directly, and the whole text is
  // compared.
  EXPECT_EQ(m.text(), "<libst>: [ST_SetDebugFlagFName]: no such debug flag (\"NULL\")\n");
  // Entries without a name are not found by an empty or dash name.
  EXPECT_EQ(ST_DebugFlagNumberFName("-"), -1);
  // The value is stored as given, not reduced to 0 or 1.
  EXPECT_EQ(ST_SetDebugFlagFName("keepConst", 5), 0);
  EXPECT_EQ(STConfig_GetOption(STFLAG_keepConst), 5);
}

TEST_F(StMessage, FlagNumbersOutOfRange) {
  Messages m;
  // Valid numbers are 0 to 152. The 0 returned here looks just like a flag that is off, so only
  // the message tells them apart. The name lookup below reports under the same tag as this
  // function.
  EXPECT_EQ(STConfig_GetOption(153), 0);
  EXPECT_EQ(STConfig_GetOptionName(-1), nullptr);
  EXPECT_EQ(ST_SetDebugFlagFNumber(-1, 1), -1);
  EXPECT_EQ(ST_SetDebugFlagFNumber(153, 1), -1);
  EXPECT_EQ(m.text(),
            "<libst>: [STConfig_GetOption]: bad debug flag number (153)\n"
            "<libst>: [STConfig_GetOption]: bad debug flag number (-1)\n"
            "<libst>: [ST_SetDebugFlagFNumber]: bad debug flag number (-1)\n"
            "<libst>: [ST_SetDebugFlagFNumber]: bad debug flag number (153)\n");
  for (const sttest::Message& msg : m.all()) EXPECT_EQ(msg.level, 3u);
}

TEST_F(StMessage, NarrowingKeepsLowBitsAndWarnsOnLoss) {
  // Narrowing does not fill the flag table by itself, so without this call the warning flag would
  // read 0 and nothing would be reported.
  ST_InitDebugFlags();
  Messages m;
  EXPECT_EQ(ST_Int64ToInt32(0x100000000LL), 0);
  // The joined text closes each message with a newline, which the single entries compared further
  // down do not have.
  EXPECT_EQ(m.text(), "<libst>: Value truncated when casting 64-bit int to 32-bit int.\n");
  EXPECT_EQ(m.all()[0].level, 4u);
  m.clear();
  // Values that fit stay silent.
  EXPECT_EQ(ST_Int64ToInt16(-1), -1);
  // The lowest 32-bit value still fits, so the range check has to include its end.
  EXPECT_EQ(ST_Int64ToInt32(-2147483648LL), INT32_MIN);
  EXPECT_EQ(ST_Uint64ToUint8(255), 255);
  EXPECT_EQ(ST_LongToInt(-5L), -5);
  EXPECT_EQ(m.size(), 0u);

  struct Case {
    // Both values are held in 64 bits, so that an unsigned result such as 0xFFFFFFFF is not
    // mistaken for -1.
    int64_t got, want;
    const char* text;
  };
  // The conversions run while the array is built, from the first row to the last, so message i
  // belongs to row i. For example, 40000 is above 32767 and becomes 40000 - 65536 = -25536, and
  // 0x180000001 keeps the low word 0x80000001, which is INT32_MIN + 1. The conversions to long and
  // ulong also keep just 32 bits, even where long has 64: -0x100000001 has a low word of all ones
  // and gives -1.
  const Case cases[] = {
      {ST_Uint64ToUint8(256), 0, "64-bit uint to 8-bit uint"},
      {ST_Int64ToInt16(40000), 40000 - 65536, "64-bit int to 16-bit int"},
      {ST_Int64ToInt(0x180000001LL), INT32_MIN + 1, "64-bit int to 32-bit int"},
      {ST_Uint64ToUint32(0x1FFFFFFFFULL), 0xFFFFFFFFLL, "64-bit uint to 32-bit uint"},
      {ST_Int64ToLong(-0x100000001LL), -1, "64-bit int to long"},
      {ST_Uint64ToUlong(1ULL << 32), 0, "64-bit uint to ulong"},
      {ST_LongToInt(1L << 33), 0, "long int to int"},
      {ST_LongToIndex(-(1L << 40)), 0, "long int to Index"},
      {ST_LongToTime(0x100000007L), 7, "long int to Time"},
      {ST_TimeTToTime(0x200000003LL), 3, "time_t to Time"},
      {ST_Int64ToIndex(0x80000000LL), INT32_MIN, "64-bit int to Index"},
      {ST_Int64ToTableSize(0xFFFFFFFFLL), -1, "64-bit int to TableSize"},
  };
  // Stops here if a conversion was silent or warned twice, since the loop pairs rows and messages
  // by index.
  ASSERT_EQ(m.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].got, cases[i].want) << cases[i].text;
    EXPECT_EQ(m.all()[i].text,
              std::string("<libst>: Value truncated when casting ") + cases[i].text + ".");
  }
  m.clear();
  // Switching the flag off silences the warning but leaves the result as it was.
  ST_SetDebugFlagFNumber(STFLAG_warnOnIntInfoLost, 0);
  EXPECT_EQ(ST_Int64ToInt32(0x100000000LL), 0);
  EXPECT_EQ(m.size(), 0u);
}

}  // namespace
