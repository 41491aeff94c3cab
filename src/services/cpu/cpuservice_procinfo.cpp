// Procedure queries and struct layouts.

#include "cpuservice_procinfo.h"

#include <algorithm>

#include "json_parse.h"
#include "ut_string.h"

namespace {

// Answers questions about a procedure from the record the debugger returns for an address, and
// decides whether a struct is built from equal scalar elements. The procedure helpers fetch a
// fresh record per call or take one from the caller, and keep no state. The layout half runs in
// stages: JSON text becomes an owned tree of nodes, sizes are derived while the tree is built, and
// a recursive walk then marks up to eight element slots in one shared state. That state is judged
// only after the whole walk has succeeded.
uint64_t u64_of(GAdr a) { return gadr_to_u64(&a); }

// The walk back over the slop stops after this many instructions: the
// slop to the previous instruction spans a few instructions, and a
// debugger answering an enormous one must not make the request hang.
constexpr uint64_t kMaxPrevInstWalk = 4096;

// Leaves and members one aggregate test may visit.
constexpr uint32_t kMaxAggregateVisits = 4096;

bool is_aggregate(uint32_t bt) { return bt == 12 || bt == 13; }

}  // namespace

// Steps back by the slop to an earlier instruction start, then decodes forward until the walk
// lands exactly on adr. With adr 0x1010, a slop of 8 and 4-byte instructions it visits 0x1008 and
// 0x100C, and returns 0x100C.
GAdr adrFPrevInst(CPUService_Server* server, GAdr adr) {
  GAdr result = gadr_invalid();
  if (!server) return result;
  ProcInfoRecord pi;
  server->GetProcInfo(adr, &pi, 0);
  if (pi.procHandle == 0) return gadr_invalid();
  uint32_t slop = server->GetSlopToPrevInst(adr);
  if (slop == 0) return gadr_make(0);
  const uint64_t end = u64_of(adr);
  uint64_t cur = end - slop;
  for (uint64_t steps = 0; cur < end; steps++) {
    if (steps == kMaxPrevInstWalk) return gadr_invalid();
    result = gadr_make(cur);
    int32_t len = server->CPU_InstLenForPrevInst(result);
    // A length of 0 would never advance, and a negative one would move cur backwards once
    // converted to unsigned.
    if (len <= 0) return gadr_invalid();
    cur += uint64_t(len);
  }
  // Reached when the last instruction runs past adr. A slop larger than adr ends here too: the
  // subtraction wraps to a huge cur and the loop body never runs.
  if (end < cur) return gadr_invalid();
  return result;
}

// The entries must be sorted by ascending procOffset, because the scan stops at the first one
// beyond adr. With entries at 0, 4 and 20 and adr 8 bytes into the procedure, the entry at 4 wins.
// Once the argument check has passed, a result of 0 leaves all ones and register 0 in the outputs.
int stackOffsetFAdr(const ProcInfoRecord* pi, GAdr adr, uint64_t* stackOffset, uint32_t* regNum) {
  if (!pi || !stackOffset || !regNum || pi->procHandle == 0) return 0;
  *stackOffset = ~uint64_t(0);
  *regNum = 0;
  const uint64_t a = u64_of(adr), start = u64_of(pi->procAdr), end = u64_of(pi->procEndAdr);
  if (a < start || end <= a) return 0;
  const uint64_t delta = a - start;
  bool taken = false;
  uint64_t so = 0;
  uint32_t reg = 0;
  for (uint32_t i = 0; pi->stackOffsets && i < pi->numStackOffsets; i++) {
    const StackOffsetRecord& e = pi->stackOffsets[i];
    if (u64_of(e.procOffset) > delta) break;
    so = e.stackOffset;
    reg = e.regNum;
    taken = true;
  }
  if (!taken) return 0;
  *stackOffset = so;
  *regNum = reg;
  return 1;
}

uint32_t savedStateLevelOf(const CPUService_Server* server, const CntxRecord* cntx) {
  if (!cntx) return 0;
  if (server && server->debuggerSupportsGenericSavedStates && server->usesGenericSavedStates)
    return cntx->genericSavedStateLevel;
  return cntx->savedStateLevel;
}

// A false result means "no" only when *known is 1. It is cleared first so that each early return
// reports "cannot tell".
bool returnPointerLowered(CPUService_Server* server, GAdr adr, uint8_t* known) {
  if (known) *known = 0;
  if (!server || !server->debuggerSupportsBitsInProcInfoRecord) return false;
  ProcInfoRecord pi;
  server->GetProcInfo(adr, &pi, 0);
  if (pi.dbgVersion < 36) return false;
  if (known) *known = 1;
  return pi.fIsClassMethod != 0 && pi.fReturnPointerLowered != 0;
}

// The old setting is kept in the guard, so nested guards unwind in reverse order. The server must
// outlive the guard.
QuietAccessGuard::QuietAccessGuard(CPUService_Server* s, uint8_t quiet) : server(s) {
  if (server) previous = server->SetQuietAccess(quiet);
}

QuietAccessGuard::~QuietAccessGuard() {
  if (server) server->SetQuietAccess(previous);
}

// ---------------------------------------------------------------------------
// Struct layouts

TypeLayoutNode::~TypeLayoutNode() {
  // The head is unlinked before its node is deleted, and deleting the node destroys its own
  // members in turn. Cells come from the gen_hook allocator and nodes from new, so each is
  // released its own way.
  while (Cell* c = members) {
    members = c->next;
    delete c->node;
    gen_hook_free(c);
  }
}

void TypeLayoutNode::addMember(TypeLayoutNode* member) {
  if (!member) return;
  Cell* cell = static_cast<Cell*>(gen_hook_calloc(1, sizeof(Cell)));
  cell->node = member;
  // Walking the address of the link lets an empty list and a filled one share the same append, and
  // keeps members in their original order.
  Cell** at = &members;
  while (*at) at = &(*at)->next;
  *at = cell;
}

uint32_t typeNaturalSize(const TypeLayoutNode* node) {
  if (!node) return 0;
  switch (node->bt) {
    case 2: case 3:
      return 1;
    case 4: case 5: case 68:
      return 2;
    case 1: case 6: case 7: case 8: case 9: case 10: case 14: case 69:
      return 4;
    case 11: case 16: case 17: case 30:
      return 8;
    case 12: case 13: {
      if (!node->members) return 0xFFFFFFFFu;
      uint64_t largest = 0;
      // The largest end counts, not the sum, so overlapping members are not added up. Members at
      // offset 0 with size 4 and at offset 8 with size 8 give 16.
      for (const TypeLayoutNode::Cell* c = node->members; c; c = c->next)
        largest = std::max(largest, uint64_t(c->node->offset) + c->node->size);
      return uint32_t(largest);
    }
    default:
      return node->size;
  }
}

TypeLayoutNode* readTypeLayoutNode(const JsonValue* value) {
  if (!value) return nullptr;
  TypeLayoutNode* node = new TypeLayoutNode();
  if (value->type == JSON_OBJECT) {
    int64_t v = 0;
    if (json_object_get_int(value, "size", &v)) node->size = uint32_t(v);
    if (json_object_get_int(value, "offset", &v)) node->offset = uint32_t(v);
    if (json_object_get_int(value, "bt", &v)) node->bt = uint32_t(v);
    JsonValue* tq = nullptr;
    if (json_object_get(value, "tq", &tq) && tq->type == JSON_ARRAY && tq->count > 0 &&
        tq->payload.elements[0]->type == JSON_INT && tq->payload.elements[0]->payload.integer == 3)
      node->isArray = 1;
    if (json_object_get_int(value, "bitsOffset", &v)) {
      node->hasBitsOffset = 1;
      node->bitsOffset = uint64_t(v);
    }
    if (json_object_get_int(value, "bitsWidth", &v)) node->bitsWidth = uint32_t(v);
    JsonValue* members = nullptr;
    if (json_object_get(value, "members", &members) && members->type == JSON_ARRAY)
      for (uint32_t i = 0; i < members->count; i++)
        node->addMember(readTypeLayoutNode(members->payload.elements[i]));
  }
  // Must come last, since the natural size depends on bt and, for aggregates, on the members read
  // above. An array of size 16 with bt 10 gets elementSize 4, hence four elements.
  node->elementSize = node->isArray ? typeNaturalSize(node) : node->size;
  return node;
}

TypeLayoutNode* parseTypeLayout(const char* text) {
  if (!text) return nullptr;
  UTString error;
  JsonValue* root = json_parse(text, error);
  if (!root) return nullptr;
  TypeLayoutNode* node = readTypeLayoutNode(root);
  json_free(root);
  return node;
}

const TypeLayoutNode* floatPartNode() {
  static TypeLayoutNode* node = [] {
    static TypeLayoutNode n;
    n.size = 4;
    n.elementSize = 4;
    n.bt = 10;
    return &n;
  }();
  return node;
}

const TypeLayoutNode* doublePartNode() {
  static TypeLayoutNode* node = [] {
    static TypeLayoutNode n;
    n.size = 8;
    n.elementSize = 8;
    n.bt = 11;
    return &n;
  }();
  return node;
}

// Marks the slots one scalar leaf covers. A two-part leaf is replaced by its part node and counts
// double, so a 16-byte one becomes two 8-byte elements.
bool classifyAggregateLeaf(const TypeLayoutNode* node, uint64_t offset, uint64_t copies,
                           AggregateClassState* state) {
  if (!node || !state || node->size == 0) return false;
  if (node->bt == 20 || node->bt == 24) {
    if (node->size == 8)
      node = floatPartNode();
    else if (node->size == 16)
      node = doublePartNode();
    else
      return false;
    copies *= 2;
  }
  if (copies < 1 || copies > 8) return false;
  // The first leaf sets the element type for the whole aggregate and must sit at offset 0.
  if (!state->base) {
    if (offset != 0) return false;
    state->base = node;
    for (uint64_t i = 0; i < copies; i++) state->filled[i] = 1;
    state->count = copies;
    return true;
  }
  // Slots are counted in elements: for an array leaf that is its element,
  // not the whole array.
  const uint32_t unit = node->elementSize;
  if (unit == 0 || unit == 0xFFFFFFFFu || offset % unit != 0) return false;
  const uint64_t index = offset / unit;
  if (index + copies > 8 || node->bt != state->base->bt) return false;
  for (uint64_t i = index; i < index + copies; i++) state->filled[i] = 1;
  state->count = std::max(state->count, index + copies);
  return true;
}

bool walkAggregateMembers(const TypeLayoutNode* node, uint64_t offset, uint64_t copies,
                          uint32_t depth, AggregateClassState* state) {
  if (!node || !state) return false;
  // The counter is shared by the whole recursion, so it bounds nesting depth as well as breadth.
  if (++state->visits > kMaxAggregateVisits) return false;
  uint64_t elements = 1;
  if (node->isArray) {
    if (node->elementSize == 0) return false;
    elements = node->size / node->elementSize;
  }
  if (!is_aggregate(node->bt)) return classifyAggregateLeaf(node, offset, copies * elements, state);
  if (!node->members) return node->size == 0;
  // An array of aggregates: element k lies at offset + k x elementSize.
  // More than 8 elements cannot fit the 8 slots.
  if (node->isArray && elements > 8) return false;
  // Two elements of 8 bytes, each with 4-byte members at 0 and 4, yield leaves at 0, 4, 8 and 12.
  for (uint64_t k = 0; k < elements; k++) {
    const uint64_t at = offset + k * (node->isArray ? node->elementSize : 0);
    for (const TypeLayoutNode::Cell* c = node->members; c; c = c->next)
      if (!walkAggregateMembers(c->node, at + c->node->offset, copies, depth + 1, state)) return false;
  }
  return true;
}

uint32_t homogeneousAggregateCount(const TypeLayoutNode* root, const TypeLayoutNode** base) {
  if (!root || !is_aggregate(root->bt)) return 0;
  AggregateClassState state;
  if (!walkAggregateMembers(root, 0, 1, 0, &state) || !state.base) return 0;
  const uint32_t unit = state.base->elementSize;
  if (unit == 0) return 0;
  // The slot count must fill the whole size, so trailing padding fails: three 4-byte elements in
  // 16 bytes give n = 4 but count = 3. The loop below finds inner gaps, such as elements at 0 and
  // 8 with slot 1 unset.
  const uint64_t n = root->size / unit;
  if (state.count != n || n > 8) return 0;
  for (uint64_t i = 0; i < n; i++)
    if (!state.filled[i]) return 0;
  // The node belongs to root's tree or is one of the static part nodes, so the caller must not
  // delete it or use it after root is gone.
  if (base) *base = state.base;
  return uint32_t(n);
}
