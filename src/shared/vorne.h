// Vorne trace-logging client.  Small typed records (strings, integers,
// floats, booleans, scope entries and exits, call sites) are written into
// per-thread buffers that the host owns, each with a processor time stamp.
// Until the host registers its callbacks every operation does nothing
// (scopes still count their depth).
//
// Record layout (read back by the host from the end of a record): every
// record but kind 3 begins with the u32 low half of the time stamp and ends
// with its u32 kind word; texts are stored as NUL-terminated 4-byte units.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "vek_export.h"

extern "C" {

// Record kinds (the last word of every record).
enum {
  VORNE_KIND_CALL_ENTER = 1,
  VORNE_KIND_CALL_LEAVE = 2,
  VORNE_KIND_STAMP_HIGH = 3,
  VORNE_KIND_STRING = 4,
  VORNE_KIND_STRING_B = 5,
  VORNE_KIND_WORD = 6,
  VORNE_KIND_WORD_B = 7,
  VORNE_KIND_WORD2 = 8,
  VORNE_KIND_WORD2_B = 9,
  VORNE_KIND_FLOAT = 10,
  VORNE_KIND_FLOAT_B = 11,
  VORNE_KIND_INT64 = 12,
  VORNE_KIND_INT64_B = 13,
  VORNE_KIND_INT64_2 = 14,
  VORNE_KIND_INT64_2_B = 15,
  VORNE_KIND_DOUBLE = 16,
  VORNE_KIND_DOUBLE_B = 17,
  VORNE_KIND_SCOPE_ENTER = 18,
  VORNE_KIND_SCOPE_EXIT = 19,
  VORNE_KIND_BOOL_TRUE = 20,
  VORNE_KIND_BOOL_FALSE = 21,
};

// Longest tag and text kept (longer ones are cut), and the largest record
// this library writes (a kind-3 record, then the largest string record):
// a host must leave that much room past a buffer's limit.
enum { VORNE_MAX_TAG = 255, VORNE_MAX_TEXT = 16383, VORNE_MAX_RECORD = 16664 };

// The host's per-thread buffer: the fields this library reads and writes.
struct VorneThreadBuffer {
  unsigned char* write;      // 0: where the next record starts
  unsigned char busy;        // 8: set while a record is being written
  unsigned char* start;      // 16: first byte of the record area
  unsigned char* limit;      // 24: past it, writing wraps to start
  uint32_t high_stamp;       // 32: high half of the last time stamp
  unsigned char* wrap_point; // 40: where writing stopped before the last wrap
};

// Host callbacks.  The slot holder is the address of the host's thread-slot
// key (a pthread key on this platform); the getter, when given, answers the
// calling thread's buffer for that key.
typedef void* (*VorneBufferAllocFn)(void);
typedef void* (*VorneSlotGetterFn)(unsigned int slot);
typedef void (*VorneThreadSlotQueryFn)(const unsigned int** slot_holder,
                                       VorneSlotGetterFn* getter);
typedef void (*VorneFreeFn)(void* p);
typedef void* (*VorneAllocFn)(size_t count, size_t size);
// The record writer receives what the built-in encoder would encode.  The
// payload is the text itself for the text kinds (4, 5, 18, 19; may be NULL)
// and points at the value for the others: a u32 for kinds 6 to 11 (a float
// as its bit pattern) and for the boolean identifier of kinds 20 and 21, a
// u64 for kinds 12 to 17 (a double as its bit pattern).  The depth counts
// only for kinds 18 and 19.
typedef void (*VorneRecordWriterFn)(const char* tag, const void* payload, uint32_t kind,
                                    uint32_t depth);

// The callback block handed to VORNE_SharedLibraryRegistrationCallbackV2
// (little-endian, 8-byte pointers).
struct VorneCallbackBlock {
  unsigned char version;                // 0x00: writer taken only above 2
  VorneBufferAllocFn buffer_alloc;      // 0x08
  VorneThreadSlotQueryFn thread_slot;   // 0x10
  unsigned char* call_site_flag;        // 0x18: set to 1 by the call-site records
  VorneFreeFn free_fn;                  // 0x20
  VorneAllocFn alloc_fn;                // 0x28: zero-filled (count, size)
  void* reserved;                       // 0x30: not used
  VorneRecordWriterFn writer;           // 0x38
};

// A named nesting counter; scope records carry its name as their tag.
struct VorneScope {
  const char* name;
  uint32_t depth;
};

// The process-wide scope "Stack" that brackets requests, host calls,
// shared-library loads and other nested operations.
extern VorneScope VORNE_Stack;

// Registration exports.
VEK_EXPORT void VORNE_SharedLibraryRegistrationCallbackV2(const VorneCallbackBlock* block);
VEK_EXPORT int VORNE_GetSharedLibraryLoggingVersion(void);
// 1 when trace records can reach a host (a writer or buffers are
// registered), else 0: lets callers skip building texts nobody records.
int VORNE_IsTracing(void);
VEK_EXPORT void VORNE_SetBufferCallbacks(VorneBufferAllocFn buffer_alloc,
                                         VorneThreadSlotQueryFn thread_slot);

// Typed records.  Even kinds and the "B" family (odd kinds) differ only in
// the kind written.
void VORNE_LogString(const char* tag, const char* text);
void VORNE_LogStringB(const char* tag, const char* text);
void VORNE_LogWord(const char* tag, uint32_t value);
void VORNE_LogWordB(const char* tag, uint32_t value);
void VORNE_LogWord2(const char* tag, uint32_t value);
void VORNE_LogWord2B(const char* tag, uint32_t value);
void VORNE_LogFloat(const char* tag, float value);
void VORNE_LogFloatB(const char* tag, float value);
void VORNE_LogInt64(const char* tag, int64_t value);
void VORNE_LogInt64B(const char* tag, int64_t value);
void VORNE_LogInt64_2(const char* tag, int64_t value);
void VORNE_LogInt64_2B(const char* tag, int64_t value);
void VORNE_LogDouble(const char* tag, double value);
void VORNE_LogDoubleB(const char* tag, double value);
void VORNE_LogBoolean(uint32_t identifier, int flag);

// Formatted records (the C library's bounded formatter; a NULL format logs
// "(null)", the format "%s" logs its argument as is).
void VORNE_LogPrintf(const char* tag, const char* format, ...);
void VORNE_LogPrintfB(const char* tag, const char* format, ...);
void VORNE_LogVPrintf(const char* tag, const char* format, va_list ap);
void VORNE_LogVPrintfB(const char* tag, const char* format, va_list ap);

// One layer down: the public string and printf records forward to these.
void VORNE_LogStringRaw(const char* tag, const char* text);
void VORNE_LogPrintfRaw(const char* tag, const char* format, ...);

// Scopes (a NULL scope does nothing).
void VORNE_ScopeEnter(VorneScope* scope, const char* text);
void VORNE_ScopePrintfEnter(VorneScope* scope, const char* format, ...);
void VORNE_ScopeVPrintfEnter(VorneScope* scope, const char* format, va_list ap);
void VORNE_ScopeExit(VorneScope* scope);
void VORNE_ScopeExitText(VorneScope* scope, const char* text);
void VORNE_ScopePrintfExit(VorneScope* scope, const char* format, ...);
void VORNE_ScopeVPrintfExit(VorneScope* scope, const char* format, va_list ap);
VorneScope* VORNE_ScopeCreate(const char* name);
void VORNE_ScopeDestroy(VorneScope* scope);

// Call-site records with the caller's return address.
void VORNE_CallEnter(void);
void VORNE_CallLeave(void);
void VORNE_CallLeaveAt(uint64_t address);

// The calling thread's buffer, obtained from the host when it has none yet;
// NULL when there is none to be had.
VorneThreadBuffer* VORNE_GetThreadBuffer(void);

// Sends one record to the host's writer when one is registered, else to the
// built-in encoder.  The payload is as described for VorneRecordWriterFn.
void VORNE_WriteRecord(const char* tag, const void* payload, uint32_t kind, uint32_t depth);
void VORNE_EncodeRecord(const char* tag, const void* payload, uint32_t kind, uint32_t depth);

// Test hook: when set, the time stamp is read from this function instead of
// the processor's counter.  NULL restores the counter.
typedef uint64_t (*VorneStampFn)(void);
void VORNE_SetStampSource(VorneStampFn fn);

// Test hook: forgets the registration, the learnt thread slot and the
// process scope's depth, as at load.
void VORNE_ResetForTesting(void);

}  // extern "C"
