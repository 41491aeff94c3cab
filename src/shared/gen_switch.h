// Feature switches: named on/off flags compiled into the code, each
// guarding one behaviour change.
//
// Every translation unit that uses a switch holds its own 64-byte record of
// it in the image section "gswitch".  At start-up all records of the
// section are registered in one hash table; the first record of a name
// becomes the canonical record and all others point to it.  Values come,
// later sources winning, from the compiled-in default, the environment
// variable VEK_GSW_<name> ("0" or "1"; the name is looked up with the
// switch's own spelling, environment names being case-sensitive here), the
// module's .gsw file (the module's path with the extension ".gsw"),
// -VEKX<name>/-VEKZ<name> and -VEKArgX<name>/-VEKArgZ<name> arguments, and
// run-time setting.
//
// Use: `if (GEN_SWITCH_ON(FixHostBt)) ...`.  The switches of the system are
// declared below, one line each; a record is emitted only in units that
// use the switch.  All records of one name must come from the same line of
// the same file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vek_export.h"

// Where a switch's current value came from.
enum GSwitchSource : uint32_t {
  GSW_SOURCE_COMPILED_IN = 0,
  GSW_SOURCE_ENVIRONMENT = 1,
  GSW_SOURCE_GSW_FILE = 2,
  GSW_SOURCE_COMMAND_LINE = 3,
  GSW_SOURCE_COMMAND_LINE_ARG = 4,
  GSW_SOURCE_RUNTIME = 5,
};

// The 64-byte record, laid out as an array with a 64-byte stride in the
// "gswitch" section.  Records are never const: the section is writable.
struct GSwitch {
  const char *name;          // 0: compared without regard to case
  unsigned char value;       // 8: 1 on, 0 off (compiled-in default)
  unsigned char pad0[7];
  GSwitch *real_switch_ptr;  // 16: the canonical record once registered
  unsigned char used;        // 24: read at least once (canonical record)
  unsigned char registered;  // 25
  unsigned char used_before_init;  // 26
  unsigned char pad1;
  uint32_t source;           // 28: GSwitchSource of the value
  const char *file;          // 32: defining source file
  int32_t line;              // 40: defining line
  unsigned char reserved[20];  // 44
};
static_assert(sizeof(GSwitch) == 64, "GSwitch records have a 64-byte stride");
static_assert(offsetof(GSwitch, real_switch_ptr) == 16);
static_assert(offsetof(GSwitch, used) == 24);
static_assert(offsetof(GSwitch, source) == 28);
static_assert(offsetof(GSwitch, file) == 32);
static_assert(offsetof(GSwitch, line) == 40);

// One recorded switch argument handed on to children and loaded libraries.
struct gen_switch_arg {
  char *text;  // "-VEKArgX<name>" or "-VEKArgZ<name>"
  gen_switch_arg *next;
};

#define GEN_SWITCH_SECTION \
  __attribute__((section("gswitch"), used, aligned(64)))

// Declares switch `name` with its compiled-in default.  The accessor holds
// the unit's record; it is emitted only where it is called.
#define GEN_SWITCH_DECLARE(name, def)                                    \
  static inline GSwitch *GSW_##name(void) {                              \
    static GSwitch rec GEN_SWITCH_SECTION = {                            \
        #name, (def), {}, nullptr, 0, 0, 0, 0, 0, __FILE__, __LINE__, {}}; \
    return &rec;                                                         \
  }

// A switch of one unit only, defined at file scope of that unit.
#define GEN_SWITCH_DEFINE_LOCAL(name, def) GEN_SWITCH_DECLARE(name, def)

#define GEN_SWITCH_ON(name) gen_switch_on_inline(GSW_##name())
#define GEN_SWITCH_SET(name, value) gen_switch_set(GSW_##name(), (value))

// The switches of the system.
GEN_SWITCH_DECLARE(BreakpointSupportFlag, 1)
GEN_SWITCH_DECLARE(CheckReenableVorneHistory, 1)
GEN_SWITCH_DECLARE(DelaySvcRouterEnvVarPassing, 1)
GEN_SWITCH_DECLARE(VorneLogArgsOnStartup, 1)
GEN_SWITCH_DECLARE(ExecCoreThreadCleanupFix, 1)
GEN_SWITCH_DECLARE(FakeForTMBPFixes, 1)
GEN_SWITCH_DECLARE(FixEscAbortPython, 1)
GEN_SWITCH_DECLARE(FixFloatingValue, 1)
GEN_SWITCH_DECLARE(FixHostBt, 1)
GEN_SWITCH_DECLARE(FixMips32BitStructInReg, 1)
GEN_SWITCH_DECLARE(FixNotifySocketActivityObjectSignal, 1)
GEN_SWITCH_DECLARE(FixOutOfOrderSTPTagFinding, 1)
GEN_SWITCH_DECLARE(FixParserForLambda, 1)
GEN_SWITCH_DECLARE(FixRegValueFromClpcSavedState, 1)
GEN_SWITCH_DECLARE(FixSocketActivityStarvation, 1)
GEN_SWITCH_DECLARE(HardwareThreadAtExitFixes, 1)
GEN_SWITCH_DECLARE(HbpExpandsMacros, 1)
GEN_SWITCH_DECLARE(HostProcessorsEnvVariable, 1)
GEN_SWITCH_DECLARE(ITMRunZombieFixes, 1)
GEN_SWITCH_DECLARE(MakeArgvEscapedOnlyInQuotes, 1)
GEN_SWITCH_DECLARE(MemMarkedRomInRomCopyDestFix, 1)
GEN_SWITCH_DECLARE(NewAbortMessageForSyncRC, 1)
GEN_SWITCH_DECLARE(NoSpaceBeforeNestedParentheses, 1)
GEN_SWITCH_DECLARE(RefTransportForDeliver, 1)
GEN_SWITCH_DECLARE(RegPlusOffsetOkForHWBP, 1)
GEN_SWITCH_DECLARE(ReportVEKLogStats, 1)
GEN_SWITCH_DECLARE(SampleGSwitch, 0)
GEN_SWITCH_DECLARE(SharedHBPBitfieldCode, 1)
GEN_SWITCH_DECLARE(ShowReasonForFileOpenError, 1)
GEN_SWITCH_DECLARE(ShowReasonForFileOpenErrorInSymTab, 1)
GEN_SWITCH_DECLARE(SpeedupRefresh, 1)
GEN_SWITCH_DECLARE(SupportHexFloatFormat, 1)
GEN_SWITCH_DECLARE(TMSetFakeATBPs, 1)

// Reading and setting.
int gen_switch_is_on(GSwitch *sw);
void gen_switch_set(GSwitch *sw, int value);
// A switch read before has passed the registration checks of
// gen_switch_is_on (reading it marks its canonical record used, and
// registrations are never undone): its value is the canonical record's.
static inline int gen_switch_on_inline(GSwitch *sw) {
  GSwitch *c = sw ? sw->real_switch_ptr : nullptr;
  if (c && sw->registered && c->used) return c->value;
  return gen_switch_is_on(sw);
}

// Run-time setting by name, allowed once initialisation is complete;
// 1 on success, 0 otherwise.
int gen_switch_set_by_name(const char *name, int value, int pass_unknown);

// Initialisation, once per process: registers the section, applies the
// .gsw file and the switch arguments of argv, which are removed from argv
// (argv[*argc] becomes NULL, so argv needs *argc + 1 slots).
void gen_switch_init(int *argc, char **argv);
void gen_switch_register(GSwitch *sw);
void gen_switch_register_section(void);
// 1 once gen_switch_init has completed.
int gen_switch_init_done(void);

// The canonical record of name (case-insensitive), or NULL.
GSwitch *gen_switch_lookup(const char *name);
GSwitch *gen_switch_find(const char *name);
// *count must hold 0; *list becomes a new array (calloc-like hook) of every
// canonical record in table order.
void gen_switch_list(unsigned *count, GSwitch ***list);
const char *gen_switch_source_name(const GSwitch *sw);
// Text of a source value ("Unknown" for values out of range).
const char *gen_switch_source_text(uint32_t source);

// Arguments handed on to children.
void gen_switch_record_arg(const char *name, int value);
gen_switch_arg *gen_switch_arg_list(void);
int gen_switch_insert_args(int *argc, char ***argv, int free_old);

// Hands the recorded switch arguments to a library this program loaded,
// through its own GSwitch_SORegistrationCallback when it exports one.
void GSwitch_RegisterSharedLibrary(const char *path, void *handle);
// Export: a host that loaded this library hands over its switch arguments.
// Only the first call counts.
VEK_EXPORT void GSwitch_SORegistrationCallback(const char *name, int argc,
                                               char **argv);

// Start (flag clear) or end (flag set) address of the named section of this
// module's image; 0 when there is none or the name is longer than 8
// characters.
uintptr_t gen_find_image_section(const char *name, int end);
// Full path of the module (program or shared library) holding this code.
const char *gen_module_filename(void);

// Test hook: reads the .gsw file from path instead of the module's own
// .gsw file.  Takes effect only before the file has been read.
void gen_switch_set_gsw_file(const char *path);
