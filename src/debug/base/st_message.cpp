// Messages, checked narrowing and the debug-flag table.

#include "base/st_message.h"

#include <cctype>
#include <cstdarg>

#include "gen_mem.h"
#include "gen_out.h"
#include "gen_str.h"
#include "base/st_string.h"

// ---------------------------------------------------------------------------
// Messages

namespace {

// Sends the library's messages to a hook, narrows integers with a loss check, and keeps a table of
// numbered, named options. The three parts lean on each other: message functions funnel through
// send, the narrowing functions warn through ST_WarningMessage, and that warning depends on one
// entry of the option table. The option functions fill the table from kFlags before they touch it,
// while the narrowing functions read it as it stands. Setting an option from text goes from the
// prefixed string to a name or number lookup and then to the store by number.
const char kPrefix[] = "<libst>: ";

// The prefix and the format joined, then handed to the message hook with the
// caller's arguments.
void send(gen_msg_level level, const char* prefix, const char* format,
          va_list ap) {
  // The prefix becomes part of the format, so a percent sign in it would be taken as a conversion
  // and consume one of the caller's arguments. A null format becomes an empty text and leaves just
  // the prefix.
  char* joined = gen_strcat2(prefix, format != nullptr ? format : "");
  gen_message_hook(level, joined, ap);
  // The hook reads the joined text, so it can be released only after the hook has returned.
  gen_hook_free(joined);
}

}  // namespace

void ST_FatalMessage(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  send(GEN_MSG_FATAL, kPrefix, format, ap);
  va_end(ap);
  // The exit hook runs after va_end, so the argument list is closed even when the hook does not
  // return.
  gen_exit_hook(1);
}

// Defines one variadic function per level. Each needs its own va_start and va_end pair, because a
// variadic function can't pass its arguments on directly, only as a va_list.
#define ST_MESSAGE_AT(name, level)          \
  void name(const char* format, ...) {      \
    va_list ap;                             \
    va_start(ap, format);                   \
    send(level, kPrefix, format, ap);       \
    va_end(ap);                             \
  }

ST_MESSAGE_AT(ST_ErrorMessage, GEN_MSG_ERROR)
ST_MESSAGE_AT(ST_ErrorMessageFlagged, GEN_MSG_SYSERR + GEN_MSG_ERROR)
ST_MESSAGE_AT(ST_WarningMessage, GEN_MSG_WARNING)
ST_MESSAGE_AT(ST_InfoMessage, GEN_MSG_INFO)

#undef ST_MESSAGE_AT

void ST_UnimplementedMessage(const char* format, ...) {
  // Without this branch send would turn a null format into an empty text and print the prefix with
  // nothing after it.
  if (format == nullptr) {
    gen_warning("libst: unimplemented functionality");
    return;
  }
  va_list ap;
  va_start(ap, format);
  send(GEN_MSG_WARNING, "<libst>: unimplemented: ", format, ap);
  va_end(ap);
}

// ---------------------------------------------------------------------------
// Checked narrowing

int32_t st_debug_flags[ST_NUM_DEBUG_FLAGS];

namespace {

// Detects loss by a round trip: the value is converted, converted back and compared. For
// 4294967301 to int32_t the result is 5, and 5 differs from the original, so it warns; -1 survives
// the trip by sign extension and is silent. The message is passed on as a format without
// arguments, so it must hold no percent sign.
template <typename To, typename From>
To narrow(From v, const char* message) {
  To r = static_cast<To>(v);
  // The table is read without filling it first. Entry 65 defaults to 1, so warnings begin once
  // some option function has filled the table, and stop again if the flag is set to 0.
  if (static_cast<From>(r) != v && st_debug_flags[STFLAG_warnOnIntInfoLost] != 0)
    ST_WarningMessage(message);
  // The truncated value is returned whether or not a warning went out, so callers can't tell from
  // the result that bits were lost.
  return r;
}

}  // namespace

int32_t ST_Int64ToInt32(int64_t v) {
  return narrow<int32_t>(v, "Value truncated when casting 64-bit int to 32-bit int.");
}
int32_t ST_Int64ToInt(int64_t v) { return ST_Int64ToInt32(v); }
uint32_t ST_Uint64ToUint32(uint64_t v) {
  return narrow<uint32_t>(v, "Value truncated when casting 64-bit uint to 32-bit uint.");
}
// Keeps the low eight bits: 300 comes back as 44, with a warning if the flag is on.
uint8_t ST_Uint64ToUint8(uint64_t v) {
  return narrow<uint8_t>(v, "Value truncated when casting 64-bit uint to 8-bit uint.");
}
// The result can change sign: 40000 does not fit and comes back as -25536.
int16_t ST_Int64ToInt16(int64_t v) {
  return narrow<int16_t>(v, "Value truncated when casting 64-bit int to 16-bit int.");
}
STLong ST_Int64ToLong(int64_t v) {
  return narrow<STLong>(v, "Value truncated when casting 64-bit int to long.");
}
STUlong ST_Uint64ToUlong(uint64_t v) {
  return narrow<STUlong>(v, "Value truncated when casting 64-bit uint to ulong.");
}
// The check depends on the platform's long. Where long has 32 bits the round trip can't fail and
// no warning is possible.
int32_t ST_LongToInt(long v) {
  return narrow<int32_t>(v, "Value truncated when casting long int to int.");
}
STIndex ST_LongToIndex(long v) {
  return narrow<STIndex>(v, "Value truncated when casting long int to Index.");
}
STTime ST_LongToTime(long v) {
  return narrow<STTime>(v, "Value truncated when casting long int to Time.");
}
STTime ST_TimeTToTime(int64_t v) {
  return narrow<STTime>(v, "Value truncated when casting time_t to Time.");
}
STIndex ST_Int64ToIndex(int64_t v) {
  return narrow<STIndex>(v, "Value truncated when casting 64-bit int to Index.");
}
STTableSize ST_Int64ToTableSize(int64_t v) {
  return narrow<STTableSize>(v, "Value truncated when casting 64-bit int to TableSize.");
}

// ---------------------------------------------------------------------------
// Debug flags

namespace {

// One row of the defaults table. The row's position is the flag's number, so the number is not
// stored here.
struct FlagEntry {
  const char* name;  // NULL: reached by number only
  int32_t initial;
};

// The order must match the STDebugFlag values in the header, since code indexes by those numbers.
// Inserting or removing a row would shift each later flag, so an unnamed flag keeps its row with a
// null name. Such a row can still have a nonzero default, as 138 and 141 do.
const FlagEntry kFlags[ST_NUM_DEBUG_FLAGS] = {
    {"qvd", 0},  // 0
    {"qvd2", 0},  // 1
    {"qvd3", 0},  // 2
    {"qvd4", 0},  // 3
    {"compress", 1},  // 4
    {"useDescriptors", 0},  // 5
    {"stringSharing", 0},  // 6
    {"reportPerformance", 0},  // 7
    {"reportDloLoads", 0},  // 8
    {"reportUnusedSymbols", 0},  // 9
    {"reportArchiveExtractions", 0},  // 10
    {"libstTempDir", 0},  // 11
    {"dontUnloadBrowseInfo", 0},  // 12
    {"noDlaFpCaching", 0},  // 13
    {"putMacroStringsInDnm", 0},  // 14
    {"putAllStringsInDnm", 0},  // 15
    {"dontResolveTypedefToEmptyStruct", 0},  // 16
    {"reportTableDoubling", 0},  // 17
    {"noIFileMistakeWarning", 1},  // 18
    {nullptr, 0},  // 19
    {"noUndefinedInAdrMap", 0},  // 20
    {"ulvoTweaks", 0},  // 21
    {"zpfWorkArounds", 1},  // 22
    {"reportProgress", 0},  // 23
    {"simpleSpecialDnm", 0},  // 24
    {"noUnkonwnBoundArrayCheck", 0},  // 25
    {nullptr, 0},  // 26
    {"searchRunTimeLoadedSharedLibsFirst", 0},  // 27
    {"oldDefaultDnmSearchOrder", 0},  // 28
    {"narrowLanguageSearches", 0},  // 29
    {"dontConfuseGlobalWithStatic", 1},  // 30
    {"useFileMemoryMappingForDnm", 0},  // 31
    {"useFileMemoryMappingForDbo", 0},  // 32
    {"useFileMemoryMappingForDlo", 0},  // 33
    {nullptr, 0},  // 34
    {nullptr, 0},  // 35
    {"attemptToAllowRecursiveUpdates", 0},  // 36
    {"searchForStrongDefinitionOfWeakSymbol", 0},  // 37
    {"useOneLinkLabelForInlineProcsWithTheSameName", 1},  // 38
    {"noCouldNotDetermineTagVariantWarning", 1},  // 39
    {"runtimeDbgSortGeneration", 1},  // 40
    {"setGAdrModeOnBuildReadWrite", 1},  // 41
    {"Tvorlan", 0},  // 42
    {"skipMergedLinestabs", 1},  // 43
    {"verifyConsistentStructSizes", 0},  // 44
    {"applyLineFixes", 1},  // 45
    {"warnForTruncatedTypeInformation", 0},  // 46
    {"warnForInvalidDRUVTypeInformation", 0},  // 47
    {"noDeleteUnusedPortionOfDboWithMultipleObjFix", 0},  // 48
    {"noWarnOnQuestionableILineFirstLBrac", 0},  // 49
    {"noWarnWhenNameNotInNamelist", 0},  // 50
    {"reportDnmLoads", 0},  // 51
    {"reportDnmOffsets", 0},  // 52
    {"reportDnmAttaches", 0},  // 53
    {"setRuntimeAddressModeTo64bit", 0},  // 54
    {"noStaticCallInfoWithoutSourceInfo", 0},  // 55
    {"canonicalizeFullPathNames", 0},  // 56
    {nullptr, 0},  // 57
    {"lazyLoadXrefTableOnBrowseRef", 1},  // 58
    {"onlySearchForMemberDefInCurDbg", 1},  // 59
    {"noActualCallInfoWithoutSourceInfo", 0},  // 60
    {"nullOutOverriddenWeakProcs", 1},  // 61
    {"moveMacroToDnm", 0},  // 62
    {"keepLoadedTable", 1},  // 63
    {"freeReplacedDnm", 0},  // 64
    {"warnOnIntInfoLost", 1},  // 65
    {"endFromLinkLabelPrevAliasFix", 1},  // 66
    {nullptr, 0},  // 67
    {nullptr, 0},  // 68
    {"checkShadowedLabelForLineFixes", 1},  // 69
    {"convertOverriddenProcsToDecls", 1},  // 70
    {"stressTableDoubling", 0},  // 71
    {"trashOldTableAfterGrowing", 0},  // 72
    {nullptr, 0},  // 73
    {"noFullPath", 0},  // 74
    {"earlyLabelShadowSrcCheck", 1},  // 75
    {"keepVolatile", 1},  // 76
    {"keepConst", 1},  // 77
    {"moveDlaIntoPlace", 1},  // 78
    {"fixFileCalls", 1},  // 79
    {"kwembo0", 0},  // 80
    {"kwembo1", 0},  // 81
    {"kwembo2", 0},  // 82
    {"kwembo3", 0},  // 83
    {"kwembo4", 0},  // 84
    {"ClearTempDloPtr", 1},  // 85
    {"FixTemplateFunc", 1},  // 86
    {"FixClassMemXref", 1},  // 87
    {"ResolveInlinedLinkLabel", 1},  // 88
    {"FixSquareBracketInCanonicalFuncName", 1},  // 89
    {"FixDotProc", 1},  // 90
    {"FixSymTabScan", 1},  // 91
    {"ImproveAdrFromProcAndILineHeuristic", 1},  // 92
    {"NoDloLowering", 0},  // 93
    {"OutOfOrderLineScan", 1},  // 94
    {"IgnoreStEndInSearch", 1},  // 95
    {"KeepThreadLocal", 0},  // 96
    {"FixSymFromVar", 1},  // 97
    {"NoHeaderSymTable", 0},  // 98
    {"NoLastTextStack", 0},  // 99
    {"FixVectorValue", 1},  // 100
    {"FixKeepTypedef", 1},  // 101
    {"FixCpp11", 1},  // 102
    {"FixAnyHostPath", 1},  // 103
    {"NoTools27458Fix", 0},  // 104
    {"NoTools27600Fix", 0},  // 105
    {"NoLinkLabelSequentialScan", 1},  // 106
    {"NoTools28094Fix", 0},  // 107
    {"NoTools28123Fix", 0},  // 108
    {"NoTools28228Fix", 0},  // 109
    {"NoTools28271Fix", 0},  // 110
    {"kwembo5", 0},  // 111
    {"kwembo6", 0},  // 112
    {"kwembo7", 0},  // 113
    {"kwembo8", 0},  // 114
    {"kwembo9", 0},  // 115
    {"NoZenta43880Fix", 0},  // 116
    {"NoDoubleValTypes", 0},  // 117
    {"NoTools30087Fix", 0},  // 118
    {"NoTools30262Fix", 0},  // 119
    {"CheckForStrayLinLabel", 0},  // 120
    {"NoTicket74814Fix", 0},  // 121
    {"NullOutDeletedProcs", 0},  // 122
    {"AbsoluteFilePathFirst", 1},  // 123
    {"MoreFixForLastExecSourceLineInFile", 1},  // 124
    {"NoTicket95570Fix", 0},  // 125
    {"FixClassNameSearch", 1},  // 126
    {"HostString", 1},  // 127
    {"IgnoreMasterLinFix", 0},  // 128
    {"FixFileFromName", 1},  // 129
    {"NoLambdaNulling", 0},  // 130
    {"FixTypeSearchInLocalScope", 1},  // 131
    {"UseLambdaFlag", 1},  // 132
    {"NoTools35179Fix", 0},  // 133
    {"NoSanityCheck", 0},  // 134
    {"NoLowerUnnamedUseNames", 0},  // 135
    {"HandleParamPackCaptures", 1},  // 136
    {"NoLowerLineRangesWithLocs", 0},  // 137
    {nullptr, 1},  // 138
    {"NoTools36578Fix", 0},  // 139
    {"FixPackedMembersInLambdaClass", 1},  // 140
    {nullptr, 1},  // 141
    {"PromoteBitfieldIntoInt", 1},  // 142
    {"FixSizeofRef", 1},  // 143
    {"FixIntTemplate", 1},  // 144
    {"FixPureAbstractFunc", 1},  // 145
    {"TableOverflowFixes", 1},  // 146
    {"ForceTableOverflow", 0},  // 147
    {"NoTools37654Fix", 0},  // 148
    {"NoTools37784Fix", 0},  // 149
    {"NoTools38924Fix", 0},  // 150
    {"NoTools39136Fix", 0},  // 151
    {"NoTools39406Fix", 0},  // 152
};

// Guards the fill: while false, the next get or set by number or name loads the defaults over
// whatever the table holds.
bool flags_filled = false;
// Points at the literals in kFlags; null for unnamed flags, and for all of them before the fill.
const char* flag_names[ST_NUM_DEBUG_FLAGS];

// Returns true for a number outside 0 to 152, after reporting it under the name in who. Callers
// test this before they index, so 153 or -1 never reaches the arrays.
bool bad_number(int n, const char* who) {
  if (n >= 0 && n < ST_NUM_DEBUG_FLAGS) return false;
  ST_ErrorMessage("[%s]: bad debug flag number (%d)", who, n);
  return true;
}

// A text of decimal digits, optionally followed by white space only, as a
// number (large ones are kept out of range without overflowing); -1 when the
// text is not of that form.
int flag_number_from_digits(const char* text) {
  // The first character must be a digit, so "", "-5" and " 65" give -1, while "65 " gives 65. The
  // casts to unsigned char matter because isdigit and isspace are undefined for negative char
  // values.
  const char* p = text;
  int n = 0;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return -1;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    n = n * 10 + (*p - '0');
    // With the cap, the next step yields at most 10000009, which fits an int. A long run of digits
    // thus ends as a large number, not as -1, and the caller can tell it from a name.
    if (n > 1000000) n = 1000000;  // stays out of range, never overflows
  }
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  // Anything left after the white space makes the text a non-number: "12abc" gives -1 and is then
  // looked up as a name.
  return *p == '\0' ? n : -1;
}

}  // namespace

int ST_InitDebugFlags() {
  if (flags_filled) return 0;
  // Set before the work is done, so a nested call made during the fill returns at once instead of
  // starting over.
  flags_filled = true;
  for (int i = 0; i < ST_NUM_DEBUG_FLAGS; ++i) {
    flag_names[i] = kFlags[i].name;
    st_debug_flags[i] = kFlags[i].initial;
  }
  // Runs after the loop, when names and defaults are already in place.
  ST_InitMemoryResidentStringBits();
  return 0;
}

// Clearing flags_filled makes the next option call reload the defaults and run
// ST_InitMemoryResidentStringBits again.
void ST_ResetDebugFlagsForTesting() {
  flags_filled = false;
  for (int i = 0; i < ST_NUM_DEBUG_FLAGS; ++i) {
    flag_names[i] = nullptr;
    st_debug_flags[i] = 0;
  }
}

int STConfig_GetOption(int n) {
  ST_InitDebugFlags();
  if (bad_number(n, "STConfig_GetOption")) return 0;
  return st_debug_flags[n];
}

const char* STConfig_GetOptionName(int n) {
  ST_InitDebugFlags();
  if (bad_number(n, "STConfig_GetOption")) return nullptr;
  return flag_names[n];
}

// Reduces the stored int to 0 or 1, so a flag set to 5 still reads as 1.
int STConfig_Compress() { return STConfig_GetOption(STFLAG_compress) != 0 ? 1 : 0; }
int STConfig_UseDescriptors() {
  return STConfig_GetOption(STFLAG_useDescriptors) != 0 ? 1 : 0;
}

int ST_SetDebugFlagFNumber(int n, int value) {
  // The fill must come before the store; otherwise a later first fill would overwrite the new
  // value with the default.
  ST_InitDebugFlags();
  if (bad_number(n, "ST_SetDebugFlagFNumber")) return -1;
  st_debug_flags[n] = value;
  return 0;
}

// Tries the text as a number first and as a name second. Null, empty, unknown and out-of-range
// texts all end in the one report at the bottom.
int ST_DebugFlagNumberFName(const char* name) {
  ST_InitDebugFlags();
  if (name != nullptr && name[0] != '\0') {
    int n = flag_number_from_digits(name);
    if (n >= 0) {
      // A number out of range, such as "200", is not tried as a name; it drops through to the
      // report.
      if (n < ST_NUM_DEBUG_FLAGS) return n;
    } else {
      // Unnamed entries are stepped over before the compare, so they can be reached by number
      // alone.
      for (int i = 0; i < ST_NUM_DEBUG_FLAGS; ++i)
        if (flag_names[i] != nullptr && gen_strequal(flag_names[i], name)) return i;
    }
  }
  ST_ErrorMessage("[ST_SetDebugFlagFName]: no such debug flag (\"%s\")",
                  name != nullptr ? name : "NULL");
  return -1;
}

int ST_SetDebugFlagFName(const char* name, int value) {
  int n = ST_DebugFlagNumberFName(name);
  // The lookup has already reported the failure, so no second message is sent.
  if (n < 0) return -1;
  return ST_SetDebugFlagFNumber(n, value);
}

// "Xqvd2" stores 1 in flag 1, and "Z4" stores 0 in flag 4. The result separates three cases: 0 for
// stored, -1 for a prefix with an unknown flag, 1 for text without a prefix. A lone "X" passes an
// empty name on and gives -1 with a report. The prefix letters are matched in upper case only.
int ST_SetDebugFlagFString(const char* text) {
  if (text == nullptr) return 1;
  if (text[0] == 'X') return ST_SetDebugFlagFName(text + 1, 1);
  if (text[0] == 'Z') return ST_SetDebugFlagFName(text + 1, 0);
  return 1;
}
