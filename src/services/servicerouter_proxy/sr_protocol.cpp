// The service-router protocol's records and codecs, the dispatcher of the
// router's messages and the senders of the plug-in's.

#include "sr_protocol.h"

#include <cstring>

#include "gen_host.h"
#include "vorne.h"

namespace {

// The smallest element a counted list can carry: a field's opening word
// and, for strings and groups, its length word.  It bounds what a hostile
// element count may make the decoder allocate.
constexpr uint32_t kMinElementBytes = 8;

uint32_t scopeBytes(const STPMessage* m) {
  // An end before the start counts as empty. Without the test the unsigned difference would wrap:
  // start 40 and end 16 would give 4294967272 bytes of room.
  return m->scopeEnd > m->scopeStart ? m->scopeEnd - m->scopeStart : 0;
}

int32_t mapped(const int32_t* tagMap, int32_t local) {
  // Decoding looks fields up by the number tagMap gives for a local tag, while packing writes the
  // local number itself. Without a map, or for a tag outside 0 to SR_NUM_TAGS - 1, the answer is
  // -1. The STP_TAG_LIST tags are used raw on both sides and never pass through here.
  return tagMap && local >= 0 && local < SR_NUM_TAGS ? tagMap[local] : -1;
}

void printText(const char* s, STPLog* log) {
  log->logText("\"");
  log->logText(s ? s : "");
  log->logText("\"");
}

// The element count a list may be decoded with: the raw count, limited to
// what the group's bytes can hold.
int32_t boundedElements(STPMessage* m) {
  // A group of 100 bytes has room for 100 / 8 = 12 elements, so a count of 1000 is cut to 12 and a
  // count of 5 stays 5. A count of 0xFFFFFFFF turns into -1 and gives 0.
  uint32_t room = scopeBytes(m) / kMinElementBytes;
  int32_t n = int32_t(m->getU32(STP_TAG_LIST_COUNT));
  if (n < 0) return 0;
  return uint32_t(n) > room ? int32_t(room) : n;
}

// The head of a counted list: the count field and the raw element count
// (the elements a list without data can send: none).
int32_t packListHead(STPMessage* m, int32_t count, bool hasData) {
  // A list with count 3 but null data sends 3 as its count field and 0 as its element count. The
  // receiver then allocates nothing and ends up with an empty list.
  int32_t n = hasData ? count : 0;
  m->putU32(SR_TAG_COUNT, uint32_t(count));
  m->putU32(STP_TAG_LIST_COUNT, uint32_t(n));
  return n;
}

// Hands up to n elements under the raw element tag to read(i), stopping at
// the first one missing; answers how many there were.
template <typename ReadOne>
int32_t readElements(STPMessage* m, int32_t n, ReadOne read) {
  // The slots filled are exactly 0 to got - 1, which tells the caller what it has to release if it
  // rejects some of them.
  int32_t got = 0;
  for (; got < n; got++) {
    if (m->findTag(STP_TAG_LIST_ELEMENT) == 0) break;
    read(got);
  }
  return got;
}

// A list is never walked beyond the elements it holds: when its count
// field and the elements disagree, the smaller number counts.
int32_t agreedCount(int32_t sent, int32_t got) { return sent < got ? sent : got; }

}  // namespace

// ---------------------------------------------------------------------------
// Records

void SRStringList_makeEmpty(SRStringList* list) {
  // Frees nothing, so it suits a list that holds no data yet or whose data has just been released;
  // for a list that owns data use SRStringList_destroy.
  list->count = 0;
  list->data = nullptr;
}

void SRStringList_destroy(SRStringList* list) {
  if (list->data) {
    // Frees exactly count strings, so count has to cover every string the array owns. SR_unpack
    // therefore frees surplus strings itself before it stores a smaller count.
    for (int32_t i = 0; i < list->count; i++) gen_hook_free(list->data[i]);
    gen_hook_free(list->data);
  }
  SRStringList_makeEmpty(list);
}

void SRRNList_makeEmpty(SRRNList* list) {
  list->count = 0;
  list->data = nullptr;
}

void SRRNList_destroy(SRRNList* list) {
  gen_hook_free(list->data);
  SRRNList_makeEmpty(list);
}

// The record owns _exec. A plain member-by-member copy would share the string and free it twice,
// so lists hand over their whole array instead of copying records.
ConnectedPluginInfo::~ConnectedPluginInfo() { gen_hook_free(_exec); }

ConnectedPluginInfoList::~ConnectedPluginInfoList() { clear(); }

void ConnectedPluginInfoList::clear() {
  // data must come from new[], unlike the arrays of the other two lists, which gen_hook_free
  // releases. delete[] runs the destructor of every record in the allocation, those beyond count
  // included.
  delete[] data;
  data = nullptr;
  count = 0;
}

void SR_print(const ConnectedPluginInfo& r, STPLog* log) {
  log->logText("{_persistent:");
  log->logHex(r._persistent, false);
  log->logText(" _exec:");
  printText(r._exec, log);
  log->logText(" _pid:");
  log->logHex(uint32_t(r._pid), false);
  log->logText(" _pluginID:");
  log->logHex(uint32_t(r._pluginID), false);
  log->logText(" _onSameHostAsCaller:");
  log->logHex(r._onSameHostAsCaller, false);
  log->logText("}");
}

void SR_pack(const ConnectedPluginInfo& r, STPMessage* m) {
  // The tag numbers must be the same as those in SR_unpack below, which finds the fields by tag;
  // the order of the lines need not be.
  m->putU8(2, r._persistent);
  m->putString(0, r._exec);
  m->putU32(3, uint32_t(r._pid));
  m->putU32(4, uint32_t(r._pluginID));
  m->putU8(1, r._onSameHostAsCaller);
}

void SR_unpack(ConnectedPluginInfo* r, STPMessage* m, const int32_t* tagMap) {
  r->_persistent = m->getU8(mapped(tagMap, 2)) != 0;
  // The old string is released first, so r must be a constructed record whose _exec is null or its
  // own, never raw memory.
  gen_hook_free(r->_exec);
  r->_exec = m->getString(mapped(tagMap, 0));
  r->_pid = int32_t(m->getU32(mapped(tagMap, 3)));
  r->_pluginID = int32_t(m->getU32(mapped(tagMap, 4)));
  r->_onSameHostAsCaller = m->getU8(mapped(tagMap, 1)) != 0;
}

namespace {

template <typename Element>
void printList(int32_t count, Element each, STPLog* log) {
  log->logText("{count:");
  log->logHex(uint32_t(count), false);
  log->logText(" data:");
  // The separator follows every element, the last one too, so a list of "a" and "b" ends in "b",
  // }. Callers pass a count of 0 for a list with null data, so each is never called without an
  // array.
  for (int32_t i = 0; i < count; i++) {
    each(i);
    log->logText(", ");
  }
  log->logText("}");
}

}  // namespace

void SR_print(const ConnectedPluginInfoList& r, STPLog* log) {
  printList(r.data ? r.count : 0, [&](int32_t i) { SR_print(r.data[i], log); }, log);
}

void SR_pack(const ConnectedPluginInfoList& r, STPMessage* m) {
  int32_t n = packListHead(m, r.count, r.data != nullptr);
  for (int32_t i = 0; i < n; i++) {
    int32_t pos = 0;
    // Every record gets a group of its own, because all records use the same five tags and would
    // otherwise run together. pos carries the group's place from beginGroup to endGroup.
    m->beginGroup(STP_TAG_LIST_ELEMENT, &pos);
    SR_pack(r.data[i], m);
    m->endGroup(pos);
  }
}

void SR_unpack(ConnectedPluginInfoList* r, STPMessage* m, const int32_t* tagMap) {
  // The old content goes first, so every early return below leaves an empty list.
  r->clear();
  int32_t sent = int32_t(m->getU32(mapped(tagMap, SR_TAG_COUNT)));
  int32_t n = boundedElements(m);
  if (n <= 0) return;
  ConnectedPluginInfo* arr = new ConnectedPluginInfo[size_t(n)];
  int32_t got = readElements(m, n, [&](int32_t i) {
    // The element found is the group to read the record from.
    STPScope saved{m->scopeStart, m->scopeEnd};
    // Narrowing the scope to this element keeps the lookups by tag inside one record, so that a
    // field it lacks is not taken from a neighbour. closeGroup puts the list's scope back, which
    // the next findTag needs to reach the following element.
    m->scopeStart = uint32_t(m->readOffset());
    m->scopeEnd = uint32_t(m->writeOffset());
    SR_unpack(&arr[i], m, tagMap);
    m->closeGroup(saved);
  });
  // With 5 announced and 3 read the count is 3; with 2 announced and 3 read it is 2. A count field
  // that is zero or negative as a signed number gives an empty list, even if elements were read.
  int32_t count = agreedCount(sent, got);
  if (count <= 0) {
    delete[] arr;
    return;
  }
  // Records beyond the count stay in the array (it is one allocation) but
  // are never walked.
  r->count = count;
  r->data = arr;
}

void SR_print(const SRStringList& r, STPLog* log) {
  printList(r.data ? r.count : 0, [&](int32_t i) { printText(r.data[i], log); }, log);
}

void SR_pack(const SRStringList& r, STPMessage* m) {
  int32_t n = packListHead(m, r.count, r.data != nullptr);
  for (int32_t i = 0; i < n; i++) m->putString(STP_TAG_LIST_ELEMENT, r.data[i]);
}

void SR_unpack(SRStringList* r, STPMessage* m, const int32_t* tagMap) {
  SRStringList_destroy(r);
  int32_t sent = int32_t(m->getU32(mapped(tagMap, SR_TAG_COUNT)));
  int32_t n = boundedElements(m);
  if (n <= 0) return;
  char** arr = static_cast<char**>(gen_hook_calloc(uint64_t(n), sizeof(char*)));
  // A present element of length 0 is null.
  int32_t got = readElements(m, n, [&](int32_t i) { arr[i] = m->MarshalBuffer::getString(); });
  int32_t count = agreedCount(sent, got);
  if (count <= 0) {
    for (int32_t i = 0; i < got; i++) gen_hook_free(arr[i]);
    gen_hook_free(arr);
    return;
  }
  // With 2 announced and 3 read, arr[2] is freed here, since SRStringList_destroy will later walk
  // only the first 2 strings.
  for (int32_t i = count; i < got; i++) gen_hook_free(arr[i]);
  r->count = count;
  r->data = arr;
}

void SR_print(const SRRNList& r, STPLog* log) {
  printList(r.data ? r.count : 0, [&](int32_t i) { log->logHex(r.data[i], false); }, log);
}

void SR_pack(const SRRNList& r, STPMessage* m) {
  int32_t n = r.data ? r.count : 0;
  m->putU32(SR_TAG_COUNT, uint32_t(r.count));
  // The number array travels as one field of 4-byte elements, so it needs no element groups. Null
  // data sends an array of 0 elements whatever r.count says, and the receiver takes the smaller of
  // the two numbers.
  m->putCountedArray(SR_TAG_DATA, r.data, n, 4);
}

void SR_unpack(SRRNList* r, STPMessage* m, const int32_t* tagMap) {
  SRRNList_destroy(r);
  int32_t sent = int32_t(m->getU32(mapped(tagMap, SR_TAG_COUNT)));
  int32_t got = 0;
  uint32_t* arr = static_cast<uint32_t*>(m->getCountedArray(mapped(tagMap, SR_TAG_DATA), &got, 4));
  // Surplus numbers can stay in the array when count is smaller than got: nothing hangs on them,
  // and the one gen_hook_free in SRRNList_destroy releases the whole block.
  int32_t count = agreedCount(sent, got);
  if (count <= 0) {
    gen_hook_free(arr);
    return;
  }
  r->count = count;
  r->data = arr;
}

// ---------------------------------------------------------------------------
// Fields by format

namespace {

void packValue(const SRField& f, const SRValue& v, STPMessage* m) {
  int32_t pos = 0;
  // Writes one field under f.tag, using the member of v that f.kind selects, so the sender must
  // have filled that same member. unpackValue has to read each kind in the form written here.
  switch (f.kind) {
    case SRK_U1: m->putU8(f.tag, uint8_t(v.u)); break;
    case SRK_U4: m->putU32(f.tag, uint32_t(v.u)); break;
    case SRK_U8: m->putU64(f.tag, v.u); break;
    case SRK_STR: m->putString(f.tag, v.s); break;
    case SRK_FN: {
      // A file name goes out absolute.
      char* full = v.s ? gen_expand_tilde(v.s) : nullptr;
      m->putString(f.tag, full);
      gen_hook_free(full);
      break;
    }
    case SRK_STRLIST:
      // Each list is wrapped in a group because all lists use the same inner tags for count and
      // elements. Without it the two string lists of one message, as in StartPlugin, could not be
      // told apart.
      m->beginGroup(f.tag, &pos);
      SR_pack(v.strings, m);
      m->endGroup(pos);
      break;
    case SRK_RNLIST:
      m->beginGroup(f.tag, &pos);
      SR_pack(v.rns, m);
      m->endGroup(pos);
      break;
    case SRK_INFOLIST:
      m->beginGroup(f.tag, &pos);
      // A null infos pointer still sends the group, only empty, so the field itself is present.
      if (v.infos) SR_pack(*v.infos, m);
      m->endGroup(pos);
      break;
  }
}

// Strings come out as new allocations (v.s then owns them); lists are
// allocated into v (infos into the list v.infos points at).
void unpackValue(const SRField& f, SRValue* v, STPMessage* m, const int32_t* tagMap) {
  int32_t tag = mapped(tagMap, f.tag);
  STPScope saved;
  switch (f.kind) {
    // Any nonzero byte becomes 1, so handlers and logs see just 0 or 1.
    case SRK_U1: v->u = m->getU8(tag) != 0; break;
    case SRK_U4: v->u = m->getU32(tag); break;
    case SRK_U8: v->u = m->getU64(tag); break;
    case SRK_STR:
    case SRK_FN: v->s = m->getString(tag); break;
    case SRK_STRLIST:
      // openGroup keeps the outer scope in saved and closeGroup puts it back. Each pair must stay
      // matched, or the fields that follow would be looked up inside the list.
      m->openGroup(tag, &saved);
      SR_unpack(&v->strings, m, tagMap);
      m->closeGroup(saved);
      break;
    case SRK_RNLIST:
      m->openGroup(tag, &saved);
      SR_unpack(&v->rns, m, tagMap);
      m->closeGroup(saved);
      break;
    case SRK_INFOLIST:
      m->openGroup(tag, &saved);
      if (v->infos) SR_unpack(v->infos, m, tagMap);
      m->closeGroup(saved);
      break;
  }
}

// Releases what unpackValue allocated (not an infos list, which is the
// caller's).
void freeValue(const SRField& f, SRValue* v) {
  switch (f.kind) {
    case SRK_STR:
    case SRK_FN:
      // v->s is const because senders lend their callers' strings through the same type. Only
      // values filled by unpackValue may come here; one built by S or L would have the caller's
      // memory freed.
      gen_hook_free(const_cast<char*>(v->s));
      v->s = nullptr;
      break;
    case SRK_STRLIST: SRStringList_destroy(&v->strings); break;
    case SRK_RNLIST: SRRNList_destroy(&v->rns); break;
    default: break;
  }
}

void printValue(const SRField& f, const SRValue& v, STPLog* log) {
  log->logText(f.name);
  log->logText(":");
  switch (f.kind) {
    case SRK_U1:
    case SRK_U4:
    case SRK_U8: log->logHex64(v.u, false); break;
    case SRK_STR:
    case SRK_FN: printText(v.s, log); break;
    case SRK_STRLIST: SR_print(v.strings, log); break;
    case SRK_RNLIST: SR_print(v.rns, log); break;
    case SRK_INFOLIST:
      if (v.infos) SR_print(*v.infos, log);
      else printText(nullptr, log);
      break;
  }
}

// The fields of a line, then the line feed.
void logValues(STPLog* log, const SRField* fields, int32_t n, const SRValue* values) {
  // A log that would not record skips the formatting of the fields but still gets the line feed.
  // values may be null only when n is 0, as with the messages that carry no fields.
  if (!log->wouldRecord()) n = 0;
  for (int32_t i = 0; i < n; i++) {
    if (i) log->logText(", ");
    printValue(fields[i], values[i], log);
  }
  log->logText("\n");
}

// Header flags of an outgoing row: one-way or reply wanted, and 0x20 for
// the rows delivered at once.
uint32_t headerFlags(const STPMessageDesc& row) {
  // Exactly one of the two reply flags is chosen from STP_ROW_REQUEST, so a row used with
  // sendAndAwait needs that bit for its header to ask for the reply it waits for.
  uint32_t f = (row.flags & STP_ROW_REQUEST) ? STP_FLAG_REPLY_WANTED : STP_FLAG_ONE_WAY;
  if (row.flags & STP_ROW_DELIVER_NOW) f |= 0x20;
  return f;
}

}  // namespace

// ---------------------------------------------------------------------------
// The protocol object

ServiceRouter_plugin_Impl::ServiceRouter_plugin_Impl() {
  // The position in sr_incoming and sr_outgoing is used directly as the SR_IN_ or SR_OUT_ number,
  // so the tables, the formats and the enumerations must keep the same order.
  installTables("ServiceRouter", "plugin", "1", 0, SR_NUM_TAGS, sr_tag_names, SR_NUM_INCOMING,
                sr_incoming, SR_NUM_OUTGOING, sr_outgoing);
}

ServiceRouter_plugin_Impl::~ServiceRouter_plugin_Impl() {}

void ServiceRouter_plugin_Impl::connectionDown() {}

void ServiceRouter_plugin_Impl::handleBinaryMessage(STPMessage* m, STPMessage*, int32_t i) {
  // i indexes the format and name tables below, so a number outside 0 to SR_NUM_INCOMING - 1 is
  // logged, if there is a log, and the message is dropped without being decoded.
  if (i < 0 || i >= SR_NUM_INCOMING) {
    if (receiveLog) {
      receiveLog->logStart(this);
      receiveLog->logPrintf("RECV: ServiceRouter_plugin_Impl: Received unknown message ID: %d\n",
                            int(i));
      receiveLog->logEnd(this);
    }
    return;
  }
  const SRFormat& f = sr_incoming_format(i);
  SRValue v[SR_MAX_FIELDS];
  // All fields are decoded before logging and dispatch, so both work from the same values. v has
  // SR_MAX_FIELDS slots, which must be enough for the longest format.
  for (int32_t k = 0; k < f.numIn; k++) unpackValue(f.in[k], &v[k], m, tagMap);

  VORNE_ScopeEnter(&VORNE_Stack, getReceiveScopeName(i));
  if (receiveLog) {
    receiveLog->logStart(this);
    receiveLog->logText("RECV: ");
    receiveLog->logText(sr_incoming[i].name);
    receiveLog->logText(": ");
    logValues(receiveLog, f.in, f.numIn, v);
    receiveLog->logEnd(this);
  }
  auto I = [&](int k) { return int32_t(uint32_t(v[k].u)); };
  auto B = [&](int k) { return uint8_t(v[k].u); };
  // The index into v is the field's place in the message's format, not its tag, so a change to a
  // format's field order has to be made in the matching case too.
  switch (SRIncoming(i)) {
    case SR_IN_ConnectionDroppedEvent: ConnectionDroppedEvent(I(0), I(1)); break;
    case SR_IN_ConnectionReplyEvent:
      ConnectionReplyEvent(v[0].s, I(1), B(2), B(3), B(4), I(5), I(6), I(7), v[8].s, I(9),
                           v[10].s);
      break;
    case SR_IN_ConnectionRequestedEvent:
      ConnectionRequestedEvent(I(0), I(1), I(2), I(3), v[4].strings, B(5), I(6), v[7].s);
      break;
    case SR_IN_ForwardedRequestValueOfNameOnPlugin:
      ForwardedRequestValueOfNameOnPlugin(I(0), I(1), v[2].s);
      break;
    case SR_IN_LocationEvent: LocationEvent(v[0].s, I(1)); break;
    case SR_IN_PluginConnectedEvent: PluginConnectedEvent(I(0), I(1), v[2].s); break;
    case SR_IN_PluginId: PluginId(I(0)); break;
    case SR_IN_PluginIdForServiceReplyEvent:
      PluginIdForServiceReplyEvent(I(0), v[1].s, I(2), B(3));
      break;
    case SR_IN_RNBlockReservedEvent: RNBlockReservedEvent(v[0].rns); break;
    case SR_IN_RequestLogDump: RequestLogDump(v[0].s, B(1), v[2].s, v[3].s, v[4].u); break;
    case SR_IN_ShutdownNowEvent: ShutdownNowEvent(v[0].s); break;
    case SR_IN_StartLogging: StartLogging(B(0)); break;
    case SR_IN_StartPlugin: StartPlugin(v[0].strings, I(1), v[2].s, v[3].strings); break;
    case SR_IN_ValueOfNameOnPluginEvent: ValueOfNameOnPluginEvent(I(0), v[1].s, v[2].s); break;
  }
  VORNE_ScopeExit(&VORNE_Stack);
  // The strings and lists are released as soon as the handler returns. A handler that wants to
  // keep one must make its own copy.
  for (int32_t k = 0; k < f.numIn; k++) freeValue(f.in[k], &v[k]);
}

void ServiceRouter_plugin_Impl::sendOneWay(int32_t row, SRValue* values, uint8_t wait,
                                           RetryHandler* rt, STPStatus* status) {
  // The reference keeps this object alive until the removeRef at the end, even if something that
  // runs during the send drops the last other one. All exits go through that line.
  addRef();
  STP_RetryCondition* condition = new STP_RetryCondition(this);
  STPMessageDesc* r = &outgoing[row];
  const SRFormat& f = sr_outgoing_format(row);
  // The address of rt is passed, so beginSend may put another retry handler in its place; the
  // later calls use whatever rt then holds. When it answers false nothing is sent and endSend is
  // not called.
  if (beginSend(r, wait != 0, &rt, condition, status)) {
    VORNE_ScopeEnter(&VORNE_Stack, getSendScopeName(row));
    if (sendLog && !(r->flags & STP_ROW_NO_SEND_LOG)) {
      logValues(sendLog, f.in, f.numIn, values);
      sendLog->logEnd(this);
    }
    STPMessage* m = transport->newMessage(localRN, remoteRN, STP_TYPE_BINARY, r->id,
                                          headerFlags(sr_outgoing[row]));
    for (int32_t k = 0; k < f.numIn; k++) packValue(f.in[k], values[k], m);
    // A transport failure reaches the caller through the status alone.
    if (wait) {
      STPStatus local;
      transport->sendMessage(m, rt, status ? status : &local);
    } else {
      transport->enqueueMessage(m);
    }
    VORNE_ScopeExit(&VORNE_Stack);
    // The message still belongs to this method after either way of sending it.
    delete m;
    endSend(r, wait != 0, rt, condition, true);
  }
  delete condition;
  removeRef();
}

bool ServiceRouter_plugin_Impl::sendAndAwait(int32_t row, SRValue* in, SRValue* out,
                                             RetryHandler* rt, STPStatus* status) {
  addRef();
  STP_RetryCondition* condition = new STP_RetryCondition(this);
  STPMessageDesc* r = &outgoing[row];
  const SRFormat& f = sr_outgoing_format(row);
  STPStatus local;
  // From here on status is never null, so the steps below need no test of their own; a caller that
  // passed none learns of a failure only from the result.
  if (!status) status = &local;
  STPMessage* reply = nullptr;
  if (beginSend(r, true, &rt, condition, status)) {
    VORNE_ScopeEnter(&VORNE_Stack, getSendScopeName(row));
    if (sendLog && !(r->flags & STP_ROW_NO_SEND_LOG)) {
      logValues(sendLog, f.in, f.numIn, in);
      sendLog->logEnd(this);
    }
    STPMessage* m = transport->newMessage(localRN, remoteRN, STP_TYPE_BINARY, r->id,
                                          headerFlags(sr_outgoing[row]));
    for (int32_t k = 0; k < f.numIn; k++) packValue(f.in[k], in[k], m);
    uint32_t serial = transport->sendMessage(m, rt, status);
    delete m;
    // A serial of 0 means that the message did not go out. endSend is told so, and its answer
    // decides whether a reply is awaited at all; if not, reply stays null and the result is false.
    if (endSend(r, true, rt, condition, serial != 0)) {
      // The object counts as busy exactly while it waits for the reply, so the two calls must stay
      // paired around awaitResponse.
      incrementBusy();
      reply = transport->awaitResponse(serial, rt, condition, status);
      decrementBusy();
    }
    if (reply) {
      markHistory(false);
      // out is written only when a reply came, and on failure it keeps what the caller put there.
      // Strings and lists are allocated anew, so they outlive the delete of the reply below and
      // the caller must release them.
      for (int32_t k = 0; k < f.numOut; k++) unpackValue(f.out[k], &out[k], reply, tagMap);
    }
    VORNE_ScopeExit(&VORNE_Stack);
    if (reply) {
      if (receiveLog) {
        receiveLog->logStart(this);
        receiveLog->logText("RECV: ");
        receiveLog->logText(r->name);
        receiveLog->logText(": ");
        logValues(receiveLog, f.out, f.numOut, out);
        receiveLog->logEnd(this);
      }
      delete reply;
    }
  }
  delete condition;
  removeRef();
  return reply != nullptr;
}

// ---------------------------------------------------------------------------
// Senders

namespace {

// Callers convert signed numbers through uint32_t first, so -1 becomes 4294967295 and is not
// widened to 64 one bits. The 32-bit field then carries the same bits, and the log shows a 32-bit
// value.
SRValue U(uint64_t u) {
  SRValue v;
  v.u = u;
  return v;
}
// Only the pointer is stored. The string stays the caller's and has to live until the send
// returns; sendOneWay and sendAndAwait never free what they are given.
SRValue S(const char* s) {
  SRValue v;
  v.s = s;
  return v;
}
// Copies the count and the array pointer but not the strings, so the caller still owns the list
// afterwards.
SRValue L(SRStringList list) {
  SRValue v;
  v.strings = list;
  return v;
}

}  // namespace

void ServiceRouter_plugin_Impl::send_ConnectionAcceptedEvent(int32_t serviceRN, int32_t remoteRN,
                                                             uint8_t accept, uint8_t wait,
                                                             RetryHandler* rt, STPStatus* status) {
  // As in every sender, the values must stand in the field order of the row's format, because
  // packValue picks the union of kind and tag by position. The parameter remoteRN is message
  // content here; the address in the header comes from the member of that name, used in
  // sendOneWay.
  SRValue v[] = {U(uint32_t(serviceRN)), U(uint32_t(remoteRN)), U(accept)};
  sendOneWay(SR_OUT_ConnectionAcceptedEvent, v, wait, rt, status);
}

void ServiceRouter_plugin_Impl::send_DebugPlugin(const char* plugin_name, uint8_t do_debug,
                                                 const char* debugger, const char* debugger_opts,
                                                 SRStringList debug_format, uint8_t wait,
                                                 RetryHandler* rt, STPStatus* status) {
  SRValue v[] = {S(plugin_name), U(do_debug), S(debugger), S(debugger_opts), L(debug_format)};
  sendOneWay(SR_OUT_DebugPlugin, v, wait, rt, status);
}

void ServiceRouter_plugin_Impl::send_DropServiceConnection(int32_t localRN_, int32_t serviceRN,
                                                           uint8_t wait, RetryHandler* rt,
                                                           STPStatus* status) {
  SRValue v[] = {U(uint32_t(localRN_)), U(uint32_t(serviceRN))};
  sendOneWay(SR_OUT_DropServiceConnection, v, wait, rt, status);
}

void ServiceRouter_plugin_Impl::send_DumpPluginLog(int32_t plugin_id, const char* reason,
                                                   uint8_t trace, const char* trace_filename,
                                                   const char* history_dir,
                                                   uint64_t history_buf_size, uint8_t wait,
                                                   RetryHandler* rt, STPStatus* status) {
  SRValue v[] = {U(uint32_t(plugin_id)), S(reason), U(trace), S(trace_filename),
                 S(history_dir), U(history_buf_size)};
  sendOneWay(SR_OUT_DumpPluginLog, v, wait, rt, status);
}

void ServiceRouter_plugin_Impl::send_GetConnectedPluginInfo(ConnectedPluginInfoList* plugin_info,
                                                            RetryHandler* rt, STPStatus* status) {
  // The caller's list is replaced only when a reply comes.
  ConnectedPluginInfoList got;
  SRValue out[1];
  // Decoding clears the list it writes to, so it is given a local one and the caller's old records
  // survive a failed request.
  out[0].infos = &got;
  if (sendAndAwait(SR_OUT_GetConnectedPluginInfo, nullptr, out, rt, status) && plugin_info) {
    plugin_info->clear();
    plugin_info->count = got.count;
    plugin_info->data = got.data;
    // got gives up the array after handing it over; otherwise its destructor would delete the
    // records the caller now holds. With a null plugin_info it keeps them and frees them on
    // return.
    got.count = 0;
    got.data = nullptr;
  }
}

void ServiceRouter_plugin_Impl::send_GetEnvironmentVariable(const char* variable, char** value,
                                                            RetryHandler* rt, STPStatus* status) {
  // Cleared first, so the caller finds null when no reply comes. After a reply the string belongs
  // to the caller, who has to free it.
  if (value) *value = nullptr;
  SRValue in[] = {S(variable)};
  SRValue out[1];
  if (sendAndAwait(SR_OUT_GetEnvironmentVariable, in, out, rt, status) && value)
    *value = const_cast<char*>(out[0].s);
  else
    gen_hook_free(const_cast<char*>(out[0].s));
}

void ServiceRouter_plugin_Impl::send_LogMessageEvent(const char* message, uint8_t wait,
                                                     RetryHandler* rt, STPStatus* status) {
  SRValue v[] = {S(message)};
  sendOneWay(SR_OUT_LogMessageEvent, v, wait, rt, status);
}

void ServiceRouter_plugin_Impl::send_NumPersistentServices(uint32_t* num_persistent,
                                                           uint32_t* num_total, RetryHandler* rt,
                                                           STPStatus* status) {
  // Both results start at 0 and keep it when the request fails, so a caller who must tell failure
  // from a true zero has to look at status. Either pointer may be null.
  if (num_persistent) *num_persistent = 0;
  if (num_total) *num_total = 0;
  SRValue out[2];
  if (sendAndAwait(SR_OUT_NumPersistentServices, nullptr, out, rt, status)) {
    if (num_persistent) *num_persistent = uint32_t(out[0].u);
    if (num_total) *num_total = uint32_t(out[1].u);
  }
}

void ServiceRouter_plugin_Impl::send_PersistentService(uint8_t persistent, uint8_t wait,
                                                       RetryHandler* rt, STPStatus* status) {
  SRValue v[] = {U(persistent)};
  sendOneWay(SR_OUT_PersistentService, v, wait, rt, status);
}

void ServiceRouter_plugin_Impl::send_RegisterServiceList(SRStringList name_list, uint8_t wait,
                                                         RetryHandler* rt, STPStatus* status) {
  SRValue v[] = {L(name_list)};
  sendOneWay(SR_OUT_RegisterServiceList, v, wait, rt, status);
}

void ServiceRouter_plugin_Impl::send_ReleaseRN(int32_t rn, uint8_t wait, RetryHandler* rt,
                                               STPStatus* status) {
  SRValue v[] = {U(uint32_t(rn))};
  sendOneWay(SR_OUT_ReleaseRN, v, wait, rt, status);
}

void ServiceRouter_plugin_Impl::send_RequestLocation(uint8_t wait, RetryHandler* rt,
                                                     STPStatus* status) {
  sendOneWay(SR_OUT_RequestLocation, nullptr, wait, rt, status);
}

void ServiceRouter_plugin_Impl::send_RequestPluginConnect(const char* host, int32_t port,
                                                          int32_t cookie, uint8_t wait,
                                                          RetryHandler* rt, STPStatus* status) {
  SRValue v[] = {S(host), U(uint32_t(port)), U(uint32_t(cookie))};
  sendOneWay(SR_OUT_RequestPluginConnect, v, wait, rt, status);
}

void ServiceRouter_plugin_Impl::send_RequestPluginIdForService(
    int32_t cookie, const char* serviceName, const char* working_dir,
    uint8_t startup_if_not_running, uint8_t wait, RetryHandler* rt, STPStatus* status) {
  SRValue v[] = {U(uint32_t(cookie)), S(serviceName), S(working_dir), U(startup_if_not_running)};
  sendOneWay(SR_OUT_RequestPluginIdForService, v, wait, rt, status);
}

void ServiceRouter_plugin_Impl::send_RequestPluginLaunch(SRStringList argv, int32_t cookie,
                                                         uint8_t client_start,
                                                         const char* working_dir, uint8_t wait,
                                                         RetryHandler* rt, STPStatus* status) {
  // The list goes first although it is the widest value: position here means position in the
  // format, and each sender follows its own parameter order.
  SRValue v[] = {L(argv), U(uint32_t(cookie)), U(client_start), S(working_dir)};
  sendOneWay(SR_OUT_RequestPluginLaunch, v, wait, rt, status);
}

void ServiceRouter_plugin_Impl::send_RequestServiceConnection(
    const char* serviceName, int32_t providingPluginID, SRStringList name_value_pairs,
    const char* working_dir, uint8_t local_only, int32_t client_cookie, uint8_t no_reuse,
    uint8_t client_start, uint8_t direct_connect, int32_t direct_connect_port, uint8_t wait,
    RetryHandler* rt, STPStatus* status) {
  // Ten values, read row by row from left to right. The numbers and flags all pass through U, so
  // swapping two of them would still compile and would send them under each other's tags.
  SRValue v[] = {S(serviceName),       U(uint32_t(providingPluginID)),
                 L(name_value_pairs),  S(working_dir),
                 U(local_only),        U(uint32_t(client_cookie)),
                 U(no_reuse),          U(client_start),
                 U(direct_connect),    U(uint32_t(direct_connect_port))};
  sendOneWay(SR_OUT_RequestServiceConnection, v, wait, rt, status);
}

void ServiceRouter_plugin_Impl::send_RequestServiceRouterDisconnect(uint8_t wait,
                                                                    RetryHandler* rt,
                                                                    STPStatus* status) {
  sendOneWay(SR_OUT_RequestServiceRouterDisconnect, nullptr, wait, rt, status);
}

void ServiceRouter_plugin_Impl::send_RequestValueOfNameOnPlugin(int32_t plugin_id,
                                                                const char* name, uint8_t wait,
                                                                RetryHandler* rt,
                                                                STPStatus* status) {
  SRValue v[] = {U(uint32_t(plugin_id)), S(name)};
  sendOneWay(SR_OUT_RequestValueOfNameOnPlugin, v, wait, rt, status);
}

void ServiceRouter_plugin_Impl::send_ReserveRNBlock(int32_t count, uint8_t wait,
                                                    RetryHandler* rt, STPStatus* status) {
  SRValue v[] = {U(uint32_t(count))};
  sendOneWay(SR_OUT_ReserveRNBlock, v, wait, rt, status);
}

void ServiceRouter_plugin_Impl::send_SetEnvironmentVariable(const char* variable,
                                                            const char* value, uint8_t wait,
                                                            RetryHandler* rt, STPStatus* status) {
  SRValue v[] = {S(variable), S(value)};
  sendOneWay(SR_OUT_SetEnvironmentVariable, v, wait, rt, status);
}

void ServiceRouter_plugin_Impl::send_SetWorkingDir(const char* working_dir, uint8_t wait,
                                                   RetryHandler* rt, STPStatus* status) {
  SRValue v[] = {S(working_dir)};
  sendOneWay(SR_OUT_SetWorkingDir, v, wait, rt, status);
}

void ServiceRouter_plugin_Impl::send_ShutdownNow(const char* shutdown_message, uint8_t wait,
                                                 RetryHandler* rt, STPStatus* status) {
  SRValue v[] = {S(shutdown_message)};
  sendOneWay(SR_OUT_ShutdownNow, v, wait, rt, status);
}

void ServiceRouter_plugin_Impl::send_StartPluginEvent(int32_t cookie, uint8_t success,
                                                      const char* error_message, uint8_t wait,
                                                      RetryHandler* rt, STPStatus* status) {
  SRValue v[] = {U(uint32_t(cookie)), U(success), S(error_message)};
  sendOneWay(SR_OUT_StartPluginEvent, v, wait, rt, status);
}

void ServiceRouter_plugin_Impl::send_ValueOfNameOnPluginResponseEvent(
    int32_t requesting_plugin_id, int32_t plugin_id, const char* name, const char* value,
    uint8_t wait, RetryHandler* rt, STPStatus* status) {
  // The requesting plug-in's id comes before the id of the plug-in the value belongs to. Both are
  // plain numbers, so nothing but this order tells them apart.
  SRValue v[] = {U(uint32_t(requesting_plugin_id)), U(uint32_t(plugin_id)), S(name), S(value)};
  sendOneWay(SR_OUT_ValueOfNameOnPluginResponseEvent, v, wait, rt, status);
}
