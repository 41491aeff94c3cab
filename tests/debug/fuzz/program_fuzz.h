// Fuzz support: a small program of several debug objects (built with the
// debug-object builder) and its name map (laid out by the name-map
// assembler), kept as the bytes of a .dnm file and of a .dla archive.  Each
// input damages copies of those bytes, writes them to a scratch directory
// of the process and loads the name map into a fresh symbol table the way a
// host does (ST_LoadDnmFile; debug objects then come from the .dla on
// demand), with the record checks on or off as the input says.  The
// targets then run the queries of their family over what was read, and walk
// every list they ask for as a caller does: to its end, failing on a walk
// longer than its table (stfuzz::WalkToEnd).
//
// A file cut short beside a sound one must load as the sound one did, or
// not at all: a cut name map is refused or loads as the whole one; with a
// cut .dla, every debug object is loaded with all its tables and must be
// refused or load as from the whole archive.
//
// Input layout (every read past the end answers 0):
//   byte 0   bits 0-1 the program (the same objects at other versions, one
//            written uncompressed), bit 2 the checks off (NoSanityCheck;
//            the environment variable STFUZZ_CHECKS=on or off overrides
//            it), bits 3-5 the name map's load configuration
//   byte 1   the number of edits (low 4 bits)
//   edits    5 bytes each: kind (bit 0 the .dla, else the .dnm; bits 1-3
//            the operation; bits 4-7 for the .dla: 0 anywhere, k the bytes
//            of object k - 1), a 24-bit offset (taken modulo the size of
//            the file or object) and a value byte: set, xor or add a byte,
//            set a big-endian 32- or 64-bit word to a boundary value, add a
//            small delta to a 32-bit word, cut the file, or insert bytes
//   rest     the target's queries and their arguments
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "gadr.h"

struct STSymTab;
struct STDnm;
struct STDbg;
struct STSym;
struct STProc;
struct STFile;
struct STContext;

namespace stfuzz {

// Small choices read from the input; past its end every read answers 0.
struct Input {
  const uint8_t* p;
  size_t n;
  uint8_t u8() { return n != 0 ? (--n, *p++) : 0; }
  uint16_t u16() { return uint16_t(u8() << 8 | u8()); }
  uint32_t u32() { return uint32_t(u16()) << 16 | u16(); }
  uint64_t u64() { return uint64_t(u32()) << 32 | u32(); }
  bool bit() { return (u8() & 1) != 0; }
  // 0 to k - 1 (k >= 1).
  int below(int k) { return k <= 1 ? 0 : int((k <= 256 ? u8() : u16()) % unsigned(k)); }
  bool done() const { return n == 0; }
  // The next k bytes as an input of their own (shorter at the end), so
  // that each query reads from a record of fixed size and a change to one
  // leaves the others where they are.
  Input take(size_t k) {
    const size_t m = k < n ? k : n;
    Input part{p, m};
    p += m;
    n -= m;
    return part;
  }
};

// The images of one program and what the queries take their arguments
// from.
struct Program {
  std::vector<uint8_t> dnm, dla;
  // The .dla's members: offset and size of each object's bytes.
  std::vector<std::pair<size_t, size_t>> members;
  // The offset of each object's Lines and Syms tables in its bytes (-1 for
  // none).
  std::vector<int64_t> linesAt, symsAt;
};

enum { kNumPrograms = 4 };

// The sound programs, built on first use.
const Program& ProgramAt(int i);

// A query argument: a name of the program (and near misses: other case,
// prefixes, qualified forms), or up to 8 bytes of the input.
const char* Name(Input& in);
// A query address: a boundary of a section, procedure, label or line of the
// program, nudged by a little, or 64 bits of the input.
GAdr Address(Input& in);
// A line number near the lines of the program, or 32 bits of the input.
int32_t Line(Input& in);
// An index in [-1, count] mostly, sometimes any 32-bit value.
int32_t Index(Input& in, int32_t count);

// One input's program, damaged, written and loaded into a fresh symbol
// table.  The destructor frees everything and puts back the process-wide
// state a query may change (debug flags, address mode, load configuration
// override, progress function, file-error counts).
class Session {
 public:
  explicit Session(Input& in);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  STSymTab* symTab() const { return symTab_; }
  // The loaded name map, NULL when it did not read.
  STDnm* dnm() const { return dnm_; }
  int numDlo() const;
  // The debug object of record i loaded with all tables (load type 1), or
  // NULL.
  STDbg* object(int i) const;
  // A symbol, procedure or file of a loaded object chosen by two bytes of
  // the input (NULL when there is none).
  STSym* sym(Input& in, STDbg* dbg) const;
  STProc* proc(Input& in, STDbg* dbg) const;
  STFile* file(Input& in, STDbg* dbg) const;
  bool checksOff() const { return checksOff_; }

 private:
  STSymTab* symTab_ = nullptr;
  STDnm* dnm_ = nullptr;
  bool checksOff_ = false;
  GAdrMode mode_;
};

// Seeds for a target: every program with the checks on and off, without
// edits and with a few, each followed by queries (the bytes of each query
// part are handed in; an empty list gives one part of zeros).
void AddSeeds(void (*add)(const uint8_t*, size_t), const std::vector<std::vector<uint8_t>>& queries);

// The records of name-map table t over the name maps that a name-map walk
// of the symbol table visits: the most a typed iterator over that table can
// answer.  The name-map walk is itself walked to its end.
// With a context, the walk follows the search-order row of its name map.
int64_t NameMapRecords(STSymTab* symTab, int t, const STContext* context = nullptr);

}  // namespace stfuzz
