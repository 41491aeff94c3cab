// Messages, checked narrowing conversions and the debug-flag table of the
// symbol-table library.
//
// Every message goes out as "<libst>: " followed by the text, through the
// general support library's message hook, at a fixed level: 2 fatal (the
// exit hook follows with status 1), 3 error, 103 error completed with the
// system's error text, 4 warning, 5 information.  The formats follow the
// system's own formatted-output engine ("%d" is 32 bits, 64-bit values use
// "%lld" or "%I64x").
//
// The debug flags are 153 process-wide int options, numbered 0 to 152, each
// with a name (a few have none and are reached by number only) and a
// default.  The table is filled on first use of the get and set operations;
// until then every entry reads 0.  One thread at a time.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Messages

// Fatal: the message at level 2, then the exit hook with status 1.  When the
// exit hook returns (a test's hook, say) so does this function, and callers
// then fail what they were doing.
void ST_FatalMessage(const char* format, ...);
void ST_ErrorMessage(const char* format, ...);         // level 3
void ST_ErrorMessageFlagged(const char* format, ...);  // level 103
void ST_WarningMessage(const char* format, ...);       // level 4
void ST_InfoMessage(const char* format, ...);          // level 5
// "<libst>: unimplemented: " + format at level 4; a NULL format prints
// "libst: unimplemented functionality" through gen_warning, unprefixed.
void ST_UnimplementedMessage(const char* format, ...);

// Report of a failed read or write of a symbol file: see st_gfile.h.
struct GFile;
int ST_ReportIOError(GFile* file, int failed, const char* doing);

// ---------------------------------------------------------------------------
// Checked narrowing.  Each returns the value converted to the narrower type
// (the low bits, sign-extended for signed targets) and, when that differs
// from the argument and warnOnIntInfoLost is set, warns first.  The flag is
// read from the table as it stands: before the table is filled nothing warns.
//
// The library's Index, Time, TableSize, int and long are 32-bit signed; the
// "long" arguments are the platform's long (64 bits here), so a value that
// does not fit the library's 32-bit types is caught on the way in.

typedef int32_t STIndex;
typedef int32_t STTime;
typedef int32_t STTableSize;
typedef int32_t STLong;
typedef uint32_t STUlong;

int32_t ST_Int64ToInt32(int64_t v);
int32_t ST_Int64ToInt(int64_t v);
uint32_t ST_Uint64ToUint32(uint64_t v);
uint8_t ST_Uint64ToUint8(uint64_t v);
int16_t ST_Int64ToInt16(int64_t v);
STLong ST_Int64ToLong(int64_t v);
STUlong ST_Uint64ToUlong(uint64_t v);
int32_t ST_LongToInt(long v);
STIndex ST_LongToIndex(long v);
STTime ST_LongToTime(long v);
STTime ST_TimeTToTime(int64_t v);
STIndex ST_Int64ToIndex(int64_t v);
STTableSize ST_Int64ToTableSize(int64_t v);

// ---------------------------------------------------------------------------
// Debug flags

enum : int { ST_NUM_DEBUG_FLAGS = 153 };

// Flag numbers by name (the names are what hosts set flags by; they are kept
// exactly, spelling included).  Entries 19, 26, 34, 35, 57, 67, 68, 73, 138
// and 141 have no name.
enum STDebugFlag : int {
  STFLAG_qvd = 0,
  STFLAG_qvd2 = 1,
  STFLAG_qvd3 = 2,
  STFLAG_qvd4 = 3,
  STFLAG_compress = 4,
  STFLAG_useDescriptors = 5,
  STFLAG_stringSharing = 6,
  STFLAG_reportPerformance = 7,
  STFLAG_reportDloLoads = 8,
  STFLAG_reportUnusedSymbols = 9,
  STFLAG_reportArchiveExtractions = 10,
  STFLAG_libstTempDir = 11,
  STFLAG_dontUnloadBrowseInfo = 12,
  STFLAG_noDlaFpCaching = 13,
  STFLAG_putMacroStringsInDnm = 14,
  STFLAG_putAllStringsInDnm = 15,
  STFLAG_dontResolveTypedefToEmptyStruct = 16,
  STFLAG_reportTableDoubling = 17,
  STFLAG_noIFileMistakeWarning = 18,
  STFLAG_noUndefinedInAdrMap = 20,
  STFLAG_ulvoTweaks = 21,
  STFLAG_zpfWorkArounds = 22,
  STFLAG_reportProgress = 23,
  STFLAG_simpleSpecialDnm = 24,
  STFLAG_noUnkonwnBoundArrayCheck = 25,
  STFLAG_searchRunTimeLoadedSharedLibsFirst = 27,
  STFLAG_oldDefaultDnmSearchOrder = 28,
  STFLAG_narrowLanguageSearches = 29,
  STFLAG_dontConfuseGlobalWithStatic = 30,
  STFLAG_useFileMemoryMappingForDnm = 31,
  STFLAG_useFileMemoryMappingForDbo = 32,
  STFLAG_useFileMemoryMappingForDlo = 33,
  STFLAG_attemptToAllowRecursiveUpdates = 36,
  STFLAG_searchForStrongDefinitionOfWeakSymbol = 37,
  STFLAG_useOneLinkLabelForInlineProcsWithTheSameName = 38,
  STFLAG_noCouldNotDetermineTagVariantWarning = 39,
  STFLAG_runtimeDbgSortGeneration = 40,
  STFLAG_setGAdrModeOnBuildReadWrite = 41,
  STFLAG_Tvorlan = 42,
  STFLAG_skipMergedLinestabs = 43,
  STFLAG_verifyConsistentStructSizes = 44,
  STFLAG_applyLineFixes = 45,
  STFLAG_warnForTruncatedTypeInformation = 46,
  STFLAG_warnForInvalidDRUVTypeInformation = 47,
  STFLAG_noDeleteUnusedPortionOfDboWithMultipleObjFix = 48,
  STFLAG_noWarnOnQuestionableILineFirstLBrac = 49,
  STFLAG_noWarnWhenNameNotInNamelist = 50,
  STFLAG_reportDnmLoads = 51,
  STFLAG_reportDnmOffsets = 52,
  STFLAG_reportDnmAttaches = 53,
  STFLAG_setRuntimeAddressModeTo64bit = 54,
  STFLAG_noStaticCallInfoWithoutSourceInfo = 55,
  STFLAG_canonicalizeFullPathNames = 56,
  STFLAG_lazyLoadXrefTableOnBrowseRef = 58,
  STFLAG_onlySearchForMemberDefInCurDbg = 59,
  STFLAG_noActualCallInfoWithoutSourceInfo = 60,
  STFLAG_nullOutOverriddenWeakProcs = 61,
  STFLAG_moveMacroToDnm = 62,
  STFLAG_keepLoadedTable = 63,
  STFLAG_freeReplacedDnm = 64,
  STFLAG_warnOnIntInfoLost = 65,
  STFLAG_endFromLinkLabelPrevAliasFix = 66,
  STFLAG_checkShadowedLabelForLineFixes = 69,
  STFLAG_convertOverriddenProcsToDecls = 70,
  STFLAG_stressTableDoubling = 71,
  STFLAG_trashOldTableAfterGrowing = 72,
  STFLAG_noFullPath = 74,
  STFLAG_earlyLabelShadowSrcCheck = 75,
  STFLAG_keepVolatile = 76,
  STFLAG_keepConst = 77,
  STFLAG_moveDlaIntoPlace = 78,
  STFLAG_fixFileCalls = 79,
  STFLAG_kwembo0 = 80,
  STFLAG_kwembo1 = 81,
  STFLAG_kwembo2 = 82,
  STFLAG_kwembo3 = 83,
  STFLAG_kwembo4 = 84,
  STFLAG_ClearTempDloPtr = 85,
  STFLAG_FixTemplateFunc = 86,
  STFLAG_FixClassMemXref = 87,
  STFLAG_ResolveInlinedLinkLabel = 88,
  STFLAG_FixSquareBracketInCanonicalFuncName = 89,
  STFLAG_FixDotProc = 90,
  STFLAG_FixSymTabScan = 91,
  STFLAG_ImproveAdrFromProcAndILineHeuristic = 92,
  STFLAG_NoDloLowering = 93,
  STFLAG_OutOfOrderLineScan = 94,
  STFLAG_IgnoreStEndInSearch = 95,
  STFLAG_KeepThreadLocal = 96,
  STFLAG_FixSymFromVar = 97,
  STFLAG_NoHeaderSymTable = 98,
  STFLAG_NoLastTextStack = 99,
  STFLAG_FixVectorValue = 100,
  STFLAG_FixKeepTypedef = 101,
  STFLAG_FixCpp11 = 102,
  STFLAG_FixAnyHostPath = 103,
  STFLAG_NoTools27458Fix = 104,
  STFLAG_NoTools27600Fix = 105,
  STFLAG_NoLinkLabelSequentialScan = 106,
  STFLAG_NoTools28094Fix = 107,
  STFLAG_NoTools28123Fix = 108,
  STFLAG_NoTools28228Fix = 109,
  STFLAG_NoTools28271Fix = 110,
  STFLAG_kwembo5 = 111,
  STFLAG_kwembo6 = 112,
  STFLAG_kwembo7 = 113,
  STFLAG_kwembo8 = 114,
  STFLAG_kwembo9 = 115,
  STFLAG_NoZenta43880Fix = 116,
  STFLAG_NoDoubleValTypes = 117,
  STFLAG_NoTools30087Fix = 118,
  STFLAG_NoTools30262Fix = 119,
  STFLAG_CheckForStrayLinLabel = 120,
  STFLAG_NoTicket74814Fix = 121,
  STFLAG_NullOutDeletedProcs = 122,
  STFLAG_AbsoluteFilePathFirst = 123,
  STFLAG_MoreFixForLastExecSourceLineInFile = 124,
  STFLAG_NoTicket95570Fix = 125,
  STFLAG_FixClassNameSearch = 126,
  STFLAG_HostString = 127,
  STFLAG_IgnoreMasterLinFix = 128,
  STFLAG_FixFileFromName = 129,
  STFLAG_NoLambdaNulling = 130,
  STFLAG_FixTypeSearchInLocalScope = 131,
  STFLAG_UseLambdaFlag = 132,
  STFLAG_NoTools35179Fix = 133,
  STFLAG_NoSanityCheck = 134,
  STFLAG_NoLowerUnnamedUseNames = 135,
  STFLAG_HandleParamPackCaptures = 136,
  STFLAG_NoLowerLineRangesWithLocs = 137,
  STFLAG_NoTools36578Fix = 139,
  STFLAG_FixPackedMembersInLambdaClass = 140,
  STFLAG_PromoteBitfieldIntoInt = 142,
  STFLAG_FixSizeofRef = 143,
  STFLAG_FixIntTemplate = 144,
  STFLAG_FixPureAbstractFunc = 145,
  STFLAG_TableOverflowFixes = 146,
  STFLAG_ForceTableOverflow = 147,
  STFLAG_NoTools37654Fix = 148,
  STFLAG_NoTools37784Fix = 149,
  STFLAG_NoTools38924Fix = 150,
  STFLAG_NoTools39136Fix = 151,
  STFLAG_NoTools39406Fix = 152,
};

// The table's values, indexed by flag number.  Code that a flag governs may
// read it directly; only the operations below write it.
extern int32_t st_debug_flags[ST_NUM_DEBUG_FLAGS];

// Fills the names and defaults the first time; does nothing afterwards.
// Returns 0.
int ST_InitDebugFlags();
// Value of flag n; out of range: "[STConfig_GetOption]: bad debug flag number
// (%d)" and 0.
int STConfig_GetOption(int n);
// Name of flag n, NULL for an unnamed entry; out of range: the same message
// and NULL.
const char* STConfig_GetOptionName(int n);
int STConfig_Compress();        // flag 4 as 0 or 1
int STConfig_UseDescriptors();  // flag 5 as 0 or 1
// Stores value in flag n: 0; out of range: reported, -1.
int ST_SetDebugFlagFNumber(int n, int value);
// Number of the flag named by text: decimal digits (optionally followed by
// white space) in 0..152, or a flag name compared without ASCII case; -1
// after "[ST_SetDebugFlagFName]: no such debug flag (\"%s\")".
int ST_DebugFlagNumberFName(const char* name);
int ST_SetDebugFlagFName(const char* name, int value);
// "X<flag>" sets the flag to 1, "Z<flag>" to 0 (the result of
// ST_SetDebugFlagFName); NULL, "" or any other first character: 1, nothing
// changed.
int ST_SetDebugFlagFString(const char* text);

// Tests only: empties the table again, as in a fresh process.
void ST_ResetDebugFlagsForTesting();
