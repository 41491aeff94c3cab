// The CPU service's protocol: one table-driven description of its messages
// and records, and one engine that packs, unpacks and prints any field list
// of it.
//
// The description (cpu_protocol_desc.cpp) holds the field dictionary, a
// descriptor for each of the 55 record types, the fields of the 84 requests
// and of the 71 host functions, and the two catalogues.  A field's tag is
// the index of its name in the dictionary, computed from the name when the
// tables are compiled; the catalogues' format texts are derived from the
// descriptors.
//
// Wire rules (binary STP body): scalars with the STPMessage putters and
// getters of their width; texts with putString/getString; a target address
// as a group holding two bare words, low word first; a saved-state handle as
// a group holding one bare 64-bit value; a nested record as a group; a fixed
// array with putArray/getArray; a counted array with putCountedArray; a list
// as its element count under the raw tag 22 and each element under the raw
// tag 23.  Readers look every field up under tagMap[local number]; a NULL tag
// map stands for the identity.  A field that is absent reads as 0, NULL or
// the address 0.
//
// Hostile input: counts that come from the wire are bounded by what the
// enclosing group can hold (a list element needs at least 8 bytes, a counted
// array element its size), an array is always made at least as long as its
// count field (missing elements read as empty), a count field that exceeds
// what could have been sent is lowered to the elements that were kept, and
// unpack releases what an owned field held before it overwrites it.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "stp_msgdesc.h"

#include "cpu_records.h"
#include "gadr.h"

class STPMessage;

// ---------------------------------------------------------------------------
// Protocol-log line builder used by the print codecs.  The operations mirror
// those of the STP log; CpuLogText collects the text in memory.

class CpuLogSink {
 public:
  virtual ~CpuLogSink() = default;
  // Appends text; NULL appends nothing.
  virtual void logText(const char* text) = 0;
  // "0x" and lower-case hexadecimal digits ("0x0" for 0), then ", " with sep.
  void logHex(uint32_t value, bool sep);
  void logHex64(uint64_t value, bool sep);
  // Formatted through the system's own engine (gen_vsnprintf).
  void logPrintf(const char* format, ...);
};

class CpuLogText : public CpuLogSink {
 public:
  CpuLogText() = default;
  ~CpuLogText() override;
  CpuLogText(const CpuLogText&) = delete;
  CpuLogText& operator=(const CpuLogText&) = delete;
  void logText(const char* text) override;
  const char* text() const { return buf_ ? buf_ : ""; }
  uint32_t length() const { return len_; }
  void clear() { len_ = 0; if (buf_) buf_[0] = 0; }

 private:
  char* buf_ = nullptr;
  uint32_t len_ = 0;
  uint32_t cap_ = 0;
};

// ---------------------------------------------------------------------------
// Descriptors

enum CpuWire : uint8_t {
  CW_U1,      // %u1%
  CW_U2,      // %u2%
  CW_U4,      // %u4%
  CW_U8,      // %u8%
  CW_R8,      // %r8%
  CW_STR,     // %str%
  CW_ADR,     // {} holding a GAdr
  CW_HANDLE,  // {} holding a handle64
  CW_REC,     // { fields } of a nested record
  CW_AR,      // %ar%(n, element)
  CW_DAR,     // %dar%(count field, %u1%)
  CW_LIST,    // *(count field)[element]
};

// In-memory kinds; for arrays and lists the kind of one element.
enum CpuMem : uint8_t {
  CM_U8, CM_I8, CM_BOOL, CM_U16, CM_I16, CM_U32, CM_I32, CM_U64, CM_F64,
  CM_TEXT, CM_GADR, CM_HANDLE, CM_REC,
};

// How unpack allocates an array of list elements of a record type.
enum CpuElemAlloc : uint8_t {
  CA_CONSTRUCT,  // new T[n]: every element through its constructor
  CA_BLOCK,      // one zero-filled block from the calloc-like hook
};

struct CpuRecordDesc;

// Attributes of a message field (zero for record fields).
enum CpuFieldAttr : uint8_t {
  // How an output starts before the handler or the host call fills it.
  // Default: integers 0, texts NULL; in the dispatcher an address is the
  // invalid address and a record is constructed; in a stub an address or a
  // record keeps what the caller put there.
  CF_PRESET_MASK = 0x07,
  CF_PRESET_INIT = 1,         // the generated initialiser (after construction)
  CF_PRESET_INIT_CLEAR = 2,   // CntxRecord: initialiser, then clear
  CF_PRESET_CLEAR = 3,        // CntxRecord: clear only
  CF_PRESET_ADRRET_INIT = 4,  // DoRegChipSpecificOutput: adrRet invalid, then initialiser
  CF_PRESET_RESET = 5,        // back to the constructor's values (owned data released)
  // A record input that reaches its request handler as a value (a copy, or
  // a const reference for records that own data); others go by pointer.
  CF_BY_VALUE = 0x08,
  // A top-level %u4% request input that the handler takes unsigned; the
  // others are signed handler parameters (they still log in hexadecimal).
  CF_UNSIGNED = 0x10,
  // A host-function text answered in the scratch ring (gen_tmpstr, 8
  // slots) instead of as a new string owned by the caller.
  CF_TEXT_RING = 0x20,
};

struct CpuFieldDesc {
  const char* name;
  int32_t tag;        // local field number: index of name in the dictionary
  CpuWire wire;
  CpuMem mem;
  int16_t count;      // index of the count field in the same record, or -1
  uint16_t n;         // fixed array length
  const char* nName;  // constant that stands for n in the format, or NULL
  uint32_t offset;    // within the record (0 for message fields)
  const CpuRecordDesc* rec;  // nested record or list element type
  uint8_t attr = 0;          // CpuFieldAttr bits (message fields only)
};

struct CpuRecordDesc {
  const char* name;
  const CpuFieldDesc* fields;
  uint32_t numFields;
  uint32_t size;
  CpuElemAlloc alloc;
  void* (*newArray)(uint32_t n);
  void (*deleteArray)(void* array, uint32_t n);
};

// One message of either catalogue: inputs and outputs in format order.
// slot is the request handler's virtual slot (0 for host functions).
struct CpuMsgDesc {
  const char* name;
  uint16_t slot;
  const CpuFieldDesc* in;
  uint8_t numIn;
  const CpuFieldDesc* out;
  uint8_t numOut;
};


constexpr uint32_t CPU_NUM_TAGS = 388;
constexpr uint32_t CPU_NUM_REQUESTS = 84;
constexpr uint32_t CPU_NUM_HOST_FUNCTIONS = 71;
constexpr uint32_t CPU_NUM_RECORDS = 55;

// The field dictionary, sorted in byte order.
extern const char* const CPUService_tagNames[CPU_NUM_TAGS];
// Request and host-function descriptions, by catalogue index.
extern const CpuMsgDesc cpu_requests[CPU_NUM_REQUESTS];
extern const CpuMsgDesc cpu_host_functions[CPU_NUM_HOST_FUNCTIONS];
// Every record type, in dependency order.
extern const CpuRecordDesc* const cpu_record_types[CPU_NUM_RECORDS];

// The catalogues: 84 requests and 71 host functions, id = row index,
// flags 1.  Their format texts are built from the descriptors when the
// program starts (cpu_protocol_ready makes sure of it); a service object
// copies the outgoing rows before negotiation writes into them.
extern STPMessageDesc CPUService_msgs[CPU_NUM_REQUESTS];
extern STPMessageDesc CPUService_sends[CPU_NUM_HOST_FUNCTIONS];
// Builds the format texts once; answers 1.
int cpu_protocol_ready();

#define CPU_DECLARE_RECORD_DESC(T) extern const CpuRecordDesc cpu_rec_##T;
CPU_RECORD_TYPES(CPU_DECLARE_RECORD_DESC)
#undef CPU_DECLARE_RECORD_DESC

// ---------------------------------------------------------------------------
// The engine

// One message-level field whose storage is at p (a handler's argument); no
// list or counted array (those stand only inside records).  base is unused
// by these kinds and may be NULL.
void cpu_pack_field(const CpuFieldDesc& f, const void* p, const void* base, STPMessage& m);
void cpu_unpack_field(const CpuFieldDesc& f, void* p, void* base, STPMessage& m,
                      const int32_t* tagMap);
// name ":" value.
void cpu_print_field(const CpuFieldDesc& f, const void* p, const void* base, CpuLogSink& log);

// A record's fields, inside the group the caller has opened.
void cpu_pack_record(const CpuRecordDesc& d, const void* rec, STPMessage& m);
void cpu_unpack_record(const CpuRecordDesc& d, void* rec, STPMessage& m, const int32_t* tagMap);
// "{", the fields separated by one space, "}".
void cpu_print_record(const CpuRecordDesc& d, const void* rec, CpuLogSink& log);
// Releases the texts, counted arrays and lists that the record itself holds
// (not those of records nested in it, which release their own) and sets
// the pointers to NULL.
void cpu_record_release(const CpuRecordDesc& d, void* rec);

// The format text of a field list ("name:type " each), of a record
// ("{" fields "}") and of a message (inputs, then "| " and outputs when
// there are outputs); the result is written into buf (NUL-terminated, cut
// at size) and its full length answered.
uint32_t cpu_format_fields(const CpuFieldDesc* f, uint32_t n, char* buf, uint32_t size);
uint32_t cpu_format_message(const CpuMsgDesc& msg, char* buf, uint32_t size);

// ---------------------------------------------------------------------------
// Bare {} codecs.  pack_ writes inside the group the caller opened, unpack_
// reads inside the group the caller opened (tagMap unused), print_ appends.

void pack_addr64(addr64 v, STPMessage& m);
void unpack_addr64(addr64* v, STPMessage& m, const int32_t* tagMap);
void print_addr64(addr64 v, CpuLogSink& log);
void pack_GAdr(const GAdr& a, STPMessage& m);
void unpack_GAdr(GAdr* a, STPMessage& m, const int32_t* tagMap);
void print_GAdr(const GAdr& a, CpuLogSink& log);
void pack_handle64(handle64 h, STPMessage& m);
void unpack_handle64(handle64* h, STPMessage& m, const int32_t* tagMap);
void print_handle64(handle64 h, CpuLogSink& log);

// Named codecs of the 55 record types (print_CntxRecord, pack_CntxRecord,
// unpack_CntxRecord, ...), thin wrappers over the engine.
#define CPU_DECLARE_RECORD_CODECS(T)                                  \
  void print_##T(const T& r, CpuLogSink& log);                        \
  void pack_##T(const T& r, STPMessage& m);                           \
  void unpack_##T(T* r, STPMessage& m, const int32_t* tagMap);
CPU_RECORD_TYPES(CPU_DECLARE_RECORD_CODECS)
#undef CPU_DECLARE_RECORD_CODECS
