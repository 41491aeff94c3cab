// Procedure queries and struct layouts shared by the architecture layers:
// the start of the instruction before an address, stack offsets, saved-state
// levels and the lowered return pointer from a procedure's information, a
// guard that keeps the debugger's memory accesses quiet for a scope, and the
// reader of the struct-layout texts the debugger sends in extraTypeInfo
// fields, with the test for aggregates made of equal scalar elements.
#pragma once

#include <cstdint>

#include "cpuservice_server.h"

struct JsonValue;

// The start of the instruction that ends where adr begins, or the invalid
// address (no procedure, an instruction length of 0, or a walk that
// overshoots adr); the address 0 when the debugger gives no slop.
GAdr adrFPrevInst(CPUService_Server* server, GAdr adr);
// The stack offset and register of the last entry of pi's stack offsets at
// or before adr's offset in the procedure: 1, or 0 when there is none.
int stackOffsetFAdr(const ProcInfoRecord* pi, GAdr adr, uint64_t* stackOffset, uint32_t* regNum);
// The context's generic saved-state level when both sides use generic
// saved states, else its saved-state level.
uint32_t savedStateLevelOf(const CPUService_Server* server, const CntxRecord* cntx);
// Whether the procedure at adr is a class method whose return pointer was
// lowered; *known is 1 only when the debugger could tell.
bool returnPointerLowered(CPUService_Server* server, GAdr adr, uint8_t* known);

// Sets the debugger's quiet-access mode for a scope and restores the
// previous setting when destroyed (nothing without a server).
class QuietAccessGuard {
 public:
  QuietAccessGuard(CPUService_Server* server, uint8_t quiet);
  ~QuietAccessGuard();
  QuietAccessGuard(const QuietAccessGuard&) = delete;
  QuietAccessGuard& operator=(const QuietAccessGuard&) = delete;

 private:
  CPUService_Server* server;
  uint8_t previous = 0;
};

// One node of a parsed struct layout; owns its members.
struct TypeLayoutNode : gen_object {
  struct Cell {
    Cell* next;
    TypeLayoutNode* node;
  };

  uint32_t size = 0;
  uint32_t elementSize = 0xFFFFFFFFu;  // size, or the element's natural size for an array
  uint32_t offset = 0;
  uint32_t bt = 0xFFFFFFFFu;
  uint8_t isArray = 0;
  uint8_t hasBitsOffset = 0;
  uint64_t bitsOffset = ~uint64_t(0);
  uint32_t bitsWidth = 0xFFFFFFFFu;
  Cell* members = nullptr;

  TypeLayoutNode() = default;
  virtual ~TypeLayoutNode();
  TypeLayoutNode(const TypeLayoutNode&) = delete;
  TypeLayoutNode& operator=(const TypeLayoutNode&) = delete;

  // Appends a member (taking it over).
  void addMember(TypeLayoutNode* member);
};

// The layout tree of a JSON text, or NULL (no text or a parse error).
TypeLayoutNode* parseTypeLayout(const char* text);
// The node of one JSON value (start values for a non-object), or NULL for
// no value.
TypeLayoutNode* readTypeLayoutNode(const JsonValue* value);
// The natural size of a node by its basic-type code.
uint32_t typeNaturalSize(const TypeLayoutNode* node);

// State of the homogeneous-aggregate test.
struct AggregateClassState {
  const TypeLayoutNode* base = nullptr;
  uint64_t count = 0;
  uint8_t filled[8] = {};
  uint32_t visits = 0;  // leaves and members walked, bounded
};

// The number of equal scalar elements (1 to 8) an aggregate (code 12 or
// 13) is made of, or 0; *base gets the element node when asked.
uint32_t homogeneousAggregateCount(const TypeLayoutNode* root, const TypeLayoutNode** base);
bool walkAggregateMembers(const TypeLayoutNode* node, uint64_t offset, uint64_t copies,
                          uint32_t depth, AggregateClassState* state);
bool classifyAggregateLeaf(const TypeLayoutNode* node, uint64_t offset, uint64_t copies,
                           AggregateClassState* state);
// The element nodes of the two-part types (codes 20 and 24).
const TypeLayoutNode* floatPartNode();
const TypeLayoutNode* doublePartNode();
