// The STP service base class: references, attachment to a transport, logs,
// catalogue lookups, the send bracket and the delivery of received
// messages.  Negotiation lives in stp_negotiate.cpp.

#include "stp_specclass.h"

#include <cinttypes>
#include <cstring>

#include "gen_mem.h"
#include "gen_out.h"
#include "gen_str.h"
#include "mt_vsprintf.h"
#include "vorne.h"

namespace {

// A new string formatted through the system's formatter (calloc hook).
char* formatNew(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The arguments are walked twice, first to measure and then to write, so the measuring pass gets
// its own va_copy: a va_list already read cannot be read again. The caller owns the result and
// releases it with gen_hook_free.
char* formatNew(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list copy;
  va_copy(copy, ap);
  int n = gen_vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A formatter error counts as length 0, which leaves a zeroed one-byte buffer to write into
  // instead of a huge size.
  if (n < 0) n = 0;
  char* s = static_cast<char*>(gen_hook_calloc(1, uint64_t(n) + 1));
  gen_vsnprintf(s, size_t(n) + 1, format, ap);
  va_end(ap);
  return s;
}

// The RNs are not known when the tables are installed, so the names hold [?,?] until rebuildNames
// replaces them. A count of 0 or less gives null, which freeNames and the loops of rebuildNames
// accept.
char** newScopeNames(const char* group, const char* kind, int32_t count,
                     const STPMessageDesc* rows) {
  if (count <= 0) return nullptr;
  char** names = static_cast<char**>(gen_hook_calloc(uint64_t(count), sizeof(char*)));
  for (int32_t i = 0; i < count; i++)
    names[i] = formatNew("%s[?,?]::%s_%s", group, kind, rows[i].name ? rows[i].name : "");
  return names;
}

// count must be the one the array was allocated with, so callers free the old arrays before they
// change incomingCount or outgoingCount.
void freeNames(char** names, int32_t count) {
  if (!names) return;
  for (int32_t i = 0; i < count; i++) gen_hook_free(names[i]);
  gen_hook_free(names);
}

// Exact match against a name that need not be terminated. With name "Open" and length 4, the row
// "Open" matches, but "OpenFile" does not, since its byte at index 4 is 'F' and not the
// terminator.
bool rowNameIs(const char* rowName, const char* name, int32_t length) {
  return rowName && std::strncmp(rowName, name, size_t(length)) == 0 &&
         rowName[length] == 0;
}

void setStatus(STPStatus* status, uint32_t code, const char* text) {
  if (status) status->set(code, text);
}

}  // namespace

// ---------------------------------------------------------------------------
// Listener and retry condition

STPSpecClass_HandleMessages::STPSpecClass_HandleMessages(STPSpecClass* s)
    : spec(s), transport(s->getTransport()) {
  // The remote RN comes first because it is the sender of what this side receives. The constructor
  // reads both RNs and the transport from the service, so setTransport must have stored them
  // before.
  for (uint32_t type = STP_TYPE_CONTROL; type <= STP_TYPE_BINARY; type++)
    transport->addListener(spec->getRemoteRN(), spec->getLocalRN(), this, type);
}

STPSpecClass_HandleMessages::~STPSpecClass_HandleMessages() {
  // Uses the listener's own pointer, so the removal reaches the transport it registered with.
  // Whoever deletes the listener must still hold a reference on that transport.
  if (transport) transport->removeListener(this);
}

bool STPSpecClass_HandleMessages::handle(STPMessage* message, bool sole) {
  return spec->deliver(message, message->header.type, int32_t(message->header.id), sole);
}

const char* STPSpecClass_HandleMessages::groupName() const { return spec->getGroupName(); }

const char* STPSpecClass_HandleMessages::messageName(const STPMessage* message) const {
  // Only for these two types is the id looked up as a catalogue index here; the others give null.
  // An id outside the catalogue gives an empty string.
  uint32_t type = message->header.type;
  if (type != STP_TYPE_ASCII && type != STP_TYPE_BINARY) return nullptr;
  return spec->incomingMessageName(int32_t(message->header.id));
}

STP_RetryCondition::STP_RetryCondition(STPSpecClass* s) : spec(s) {
  // The reference keeps the service alive as long as the condition exists, so allowsRetry can
  // still ask it after other holders have let go.
  if (spec) spec->addRef();
}

STP_RetryCondition::~STP_RetryCondition() {
  if (spec) spec->removeRef();
}

// One direction still up is enough to go on retrying, as isDisconnected needs both to be down.
bool STP_RetryCondition::allowsRetry() { return spec && !spec->isDisconnected(); }

// ---------------------------------------------------------------------------
// Construction and references

STPSpecClass::STPSpecClass() {
  name = formatNew("Uninitialized STPSpecClass: 0x%" PRIx64,
                   uint64_t(reinterpret_cast<uintptr_t>(this)));
  // No handler has been set yet, so this one is adopted. It has no transport; setTransport offers
  // another that does.
  offerDefaultRetryHandler(new STPRetryHandler(static_cast<STPTransport*>(nullptr)));
  ownLog = new STPLog();
  // Null selects ownLog for both directions, so ownLog must exist by now.
  setLogs(nullptr);
}

STPSpecClass::~STPSpecClass() {
  gen_assert_fail(refCount == 0 ? 1 : 0, "refCount == 0", "stp_specclass", 461, 0);
  delete retryHandler;
  retryHandler = nullptr;
  if (transport) {
    // The listener goes before the transport reference, because its destructor still calls
    // removeListener on the transport.
    delete listener;
    listener = nullptr;
    transport->removeRef();
    transport = nullptr;
  }
  gen_hook_free(peerName);
  gen_hook_free(peerVstamp);
  gen_hook_free(tagMap);
  gen_hook_free(outgoing);
  if (peerOnly) {
    // Names and formats of the peer-only rows are owned here. Those of the outgoing rows are not
    // freed with their array, because that copy is shallow; formats fetched later are held in
    // ownedFormats.
    for (int32_t i = 0; i < peerOnlyCount; i++) {
      gen_hook_free(const_cast<char*>(peerOnly[i].name));
      gen_hook_free(const_cast<char*>(peerOnly[i].fmt));
    }
    gen_hook_free(peerOnly);
  }
  freeNames(ownedFormats, outgoingCount);
  // Only the service's own log is deleted; a log passed to setLogs stays the caller's.
  delete ownLog;
  gen_hook_free(name);
  freeNames(receiveScopeNames, incomingCount);
  freeNames(sendScopeNames, outgoingCount);
}

STPSpecClass* STPSpecClass::addRef() {
  // Once destruction has begun, addRef and removeRef do nothing, so a balanced pair run from
  // within the destructor cannot delete the object a second time.
  if (!destroyed) refCount++;
  return this;
}

void STPSpecClass::removeRef() {
  if (destroyed) return;
  // The count starts at 1 for the creator. destroyed is set before the delete so that the guards
  // above already hold while the destructor runs.
  if (--refCount < 1) {
    destroyed = 1;
    delete this;
  }
}

void STPSpecClass::installTables(const char* group, const char* role, const char* stamp,
                                 uint32_t negotiationFlags, int32_t nTags,
                                 const char* const* tags, int32_t nIncoming,
                                 const STPMessageDesc* in, int32_t nOutgoing,
                                 const STPMessageDesc* out) {
  // The strings, the tags and the incoming rows are kept as pointers, not copied, so they must
  // outlive the service.
  groupName = group;
  roleName = role ? role : "";
  vstamp = stamp ? stamp : "";
  flags = negotiationFlags;
  tagCount = nTags > 0 ? nTags : 0;
  tagNames = tags;
  gen_hook_free(tagMap);
  tagMap = nullptr;
  if (tagCount > 0) {
    tagMap = static_cast<int32_t*>(gen_hook_calloc(uint64_t(tagCount), sizeof(int32_t)));
    for (int32_t i = 0; i < tagCount; i++) tagMap[i] = -1;
  }
  // The old arrays are freed while incomingCount and outgoingCount still hold the old sizes; the
  // new counts are stored only afterwards.
  freeNames(receiveScopeNames, incomingCount);
  freeNames(sendScopeNames, outgoingCount);
  freeNames(ownedFormats, outgoingCount);
  ownedFormats = nullptr;
  gen_hook_free(outgoing);
  incomingCount = nIncoming > 0 ? nIncoming : 0;
  incoming = in;
  outgoingCount = nOutgoing > 0 ? nOutgoing : 0;
  outgoing = outgoingCount > 0 ? static_cast<STPMessageDesc*>(gen_memdup(
                                     out, uint64_t(outgoingCount) * sizeof(STPMessageDesc)))
                               : nullptr;
  const char* g = group ? group : "UnknownGroupName";
  receiveScopeNames = newScopeNames(g, "msg", incomingCount, incoming);
  sendScopeNames = newScopeNames(g, "send", outgoingCount, outgoing);
  // If a transport is already attached, its RNs are known and the placeholders are replaced at
  // once.
  if (transport) rebuildNames();
}

// ---------------------------------------------------------------------------
// Retry handlers

void STPSpecClass::setRetryHandler(RetryHandler* rt) {
  gen_assert_fail(rt != nullptr ? 1 : 0, "rt != NULL", "stp_specclass", 611, 0);
  // The service owns its handler. Setting the same one again must not delete it, hence the
  // comparison.
  if (rt != retryHandler) delete retryHandler;
  retryHandler = rt;
  // From now on offerDefaultRetryHandler discards what it is offered, so a later setTransport
  // keeps this handler.
  retryHandlerSet = 1;
}

RetryHandler* STPSpecClass::getRetryHandler() { return retryHandler; }

// Takes ownership of rt in either case: it is installed or deleted at once, so the caller must not
// use it afterwards unless it knows that it was installed.
void STPSpecClass::offerDefaultRetryHandler(RetryHandler* rt) {
  gen_assert_fail(rt != nullptr ? 1 : 0, "rt != NULL", "stp_specclass", 588, 0);
  if (retryHandlerSet) {
    delete rt;
    return;
  }
  delete retryHandler;
  retryHandler = rt;
}

// ---------------------------------------------------------------------------
// Default handlers

void STPSpecClass::connectionDown() {}
// deliver calls this pair around command, ASCII and binary handlers, but not around control
// messages.
void STPSpecClass::beforeHandleMessage() {}
void STPSpecClass::afterHandleMessage() {}

void STPSpecClass::handleAsciiMessage(STPMessage*, STPMessage*, int32_t) {
  gen_warning("unexpected stp ascii message");
}

void STPSpecClass::handleBinaryMessage(STPMessage*, STPMessage*, int32_t) {
  gen_warning("unexpected stp binary message");
}

uint8_t STPSpecClass::handleCmdMessage(STPMessage*, STPMessage*, int32_t, uint32_t) {
  gen_warning("unexpected stp command message");
  // deliver writes this value into the reply, if there is one, as "__ret".
  return 0;
}

// ---------------------------------------------------------------------------
// Connection

void STPSpecClass::rebuildNames() {
  const char* g = groupName ? groupName : "UnknownGroupName";
  gen_hook_free(name);
  // For group "Demo" with local RN 1 and remote RN 2 the service is named "STP__Demo [1,2]", and
  // an incoming row "Open" gets the scope name "Demo[1,2]::msg_Open".
  name = formatNew("STP__%s [%d,%d]", g, int(localRN), int(remoteRN));
  for (int32_t i = 0; receiveScopeNames && i < incomingCount; i++) {
    gen_hook_free(receiveScopeNames[i]);
    receiveScopeNames[i] = formatNew("%s[%d,%d]::msg_%s", g, int(localRN), int(remoteRN),
                                     incoming[i].name ? incoming[i].name : "");
  }
  for (int32_t i = 0; sendScopeNames && i < outgoingCount; i++) {
    gen_hook_free(sendScopeNames[i]);
    sendScopeNames[i] = formatNew("%s[%d,%d]::send_%s", g, int(localRN), int(remoteRN),
                                  outgoing[i].name ? outgoing[i].name : "");
  }
}

void STPSpecClass::setTransport(STPTransport* t, uint32_t local, uint32_t remote,
                                int32_t history) {
  // The new reference is taken before the old one is dropped, so attaching the same transport
  // again cannot destroy it in between.
  if (t) t->addRef();
  if (transport) {
    delete listener;
    listener = nullptr;
    transport->removeRef();
  }
  transport = t;
  // An RN of 0 asks for the derived class's default.
  localRN = local != 0 ? local : getDefaultLocalRN();
  remoteRN = remote != 0 ? remote : getDefaultRemoteRN();
  historyId = history;
  // Must follow the assignments above, since the listener registers with the transport and RNs
  // stored there.
  if (transport) listener = new STPSpecClass_HandleMessages(this);
  rebuildNames();
  offerDefaultRetryHandler(new STPRetryHandler(transport));
}

void STPSpecClass::markDisconnected() {
  // connectionDown runs only if a direction was still up. The flags are cleared first, so the
  // handler sees the service as disconnected and a nested call does nothing.
  if (sendingUp || receivingUp) {
    sendingUp = receivingUp = 0;
    connectionDown();
  }
}

// ---------------------------------------------------------------------------
// Logs

void STPSpecClass::setLogs(STPLog* log) {
  sendLog = receiveLog = log ? log : ownLog;
}

void STPSpecClass::setLogsGrowable(bool flag) {
  if (sendLog) sendLog->setGrowable(flag);
  if (receiveLog) receiveLog->setGrowable(flag);
}

void STPSpecClass::markHistory(bool outgoingMessage) {
  // The logged value is inverted: 0 for an outgoing message, 1 for an incoming one.
  VORNE_LogBoolean(uint32_t(historyId), outgoingMessage ? 0 : 1);
}

// ---------------------------------------------------------------------------
// Lookups

const char* STPSpecClass::incomingMessageName(int32_t id) const {
  // Unknown ids and unnamed rows give an empty string, never null, so the result can be used as
  // text directly.
  if (!incoming || id < 0 || id >= incomingCount || !incoming[id].name) return "";
  return incoming[id].name;
}

int32_t STPSpecClass::findIncomingId(const char* n) const {
  if (!n || !*n) return -1;
  return findIncomingIdN(n, int32_t(std::strlen(n)));
}

// The id of an incoming message is its row index; -1 means that no row has this name.
int32_t STPSpecClass::findIncomingIdN(const char* n, int32_t length) const {
  if (!n || length < 1) return -1;
  for (int32_t i = 0; i < incomingCount; i++)
    if (rowNameIs(incoming[i].name, n, length)) return i;
  return -1;
}

const STPMessageDesc* STPSpecClass::findOutgoing(const char* n) const {
  if (!n || !*n) return nullptr;
  return findOutgoingN(n, int32_t(std::strlen(n)));
}

const STPMessageDesc* STPSpecClass::findOutgoingN(const char* n, int32_t length) const {
  if (!n || length < 1) return nullptr;
  // The service's own rows are searched before the peer-only ones, so they win if a name is in
  // both. The result points into these arrays and is not a copy.
  for (int32_t i = 0; i < outgoingCount; i++)
    if (rowNameIs(outgoing[i].name, n, length)) return &outgoing[i];
  for (int32_t i = 0; i < peerOnlyCount; i++)
    if (rowNameIs(peerOnly[i].name, n, length)) return &peerOnly[i];
  return nullptr;
}

// ---------------------------------------------------------------------------
// Sending

bool STPSpecClass::beginSend(const STPMessageDesc* row, bool counted,
                             RetryHandler** retryHandlerOut, RetryCondition* condition,
                             STPStatus* status) {
  GEN_ASSERT(row != nullptr);
  const char* failure = nullptr;
  uint32_t code = 0;
  // The first failing test decides the code. A service that is neither negotiated nor up reports
  // 3, not 1.
  if (!transport) {
    failure = "Attempted send on NULL transport.", code = 3;
  } else if (!negotiated) {
    failure = "Attempted send before negotiation is complete.", code = 3;
  } else if (!sendingUp || ((row->flags & STP_ROW_REQUEST) && !receivingUp)) {
    // A request also needs the receiving direction, or its reply could not come in. With only
    // sending up, a one-way row passes this test and a request fails with code 1.
    failure = "[send]: virtual connection is down", code = 1;
  } else if (transport->isDown()) {
    failure = "[send]: physical connection is down", code = 5;
  } else if (row->id == STP_ID_UNSUPPORTED && !(peerFlags & 1)) {
    // Bit 0 of the peer's flags lets such a row through all the same.
    failure = "[send]: sending a message the other side does not support", code = 8;
  }
  // A line that would reach no one is not built.
  if (sendLogTakes(row)) {
    sendLog->logStart(this);
    // A refused send gets its complete line here. Otherwise the line is left open, without logEnd,
    // for the stub to add to.
    if (failure) {
      sendLog->logPrintf("SEND FAILED: %s (%s)\n", row->name ? row->name : "", failure);
      sendLog->logEnd(this);
    } else {
      sendLog->logText("SEND: ");
      sendLog->logText(row->name);
      sendLog->logText(": ");
    }
  }
  // A refusal leaves busyCount and the condition untouched, so there is nothing for endSend to
  // undo.
  if (failure) {
    setStatus(status, code, failure);
    return false;
  }
  markHistory(true);
  // A handler supplied by the caller is kept; only an empty slot is filled with the service's own.
  if (retryHandlerOut && !*retryHandlerOut) {
    *retryHandlerOut = getRetryHandler();
    gen_assert_fail(*retryHandlerOut != nullptr ? 1 : 0, "*pRt != NULL", "stp_specclass",
                    1492, 0);
  }
  // An uncounted send stops here, before the condition is installed and busyCount is raised.
  // endSend must get the same counted value.
  if (!counted) return true;
  if (condition) {
    gen_assert_fail(retryHandlerOut != nullptr && *retryHandlerOut != nullptr ? 1 : 0,
                    "(pRt != NULL) && (*pRt != NULL)", "stp_specclass", 1499, 0);
    (*retryHandlerOut)->installCondition(condition);
  }
  busyCount++;
  return true;
}

bool STPSpecClass::endSend(const STPMessageDesc* row, bool counted, RetryHandler* rt,
                           RetryCondition* condition, bool ok) {
  if (!ok && sendLogTakes(row)) {
    sendLog->logStart(this);
    sendLog->logPrintf("\tFAILED TO SEND: %s, transport indicates error",
                       row->name ? row->name : "");
    sendLog->logEnd(this);
  }
  // Undoes the counted part of beginSend. The condition and rt must be the ones used there, rt
  // being the handler left in retryHandlerOut.
  if (counted) {
    // busyCount is unsigned, so lowering it from 0 would wrap to 4294967295.
    if (busyCount > 0) busyCount--;
    if (condition && rt) rt->uninstallCondition(condition);
  }
  return ok;
}

// ---------------------------------------------------------------------------
// Receiving

bool STPSpecClass::deliver(STPMessage* message, uint32_t type, int32_t id, bool) {
  // A handler may drop the last outside reference or attach another transport. This reference and
  // the one on t keep both objects alive until the end of the delivery.
  addRef();
  STPTransport* t = transport;
  // There is nothing to deliver, so the message counts as handled and is not to be offered again.
  if (!t || !message) {
    removeRef();
    return true;
  }
  t->addRef();
  STPHeader& h = message->header;

  // A message sent by name carries id -1 and is resolved through its first word. The id found is
  // stored in the header, so a second offer need not search; an unknown name stays -1 and reaches
  // the handler as such.
  if (id == -1 && (type == STP_TYPE_COMMAND || type == STP_TYPE_ASCII)) {
    int32_t len = 0;
    const char* word = message->firstAsciiWord(&len);
    id = findIncomingIdN(word, len);
    h.id = uint32_t(id);
  }
  const bool inRange = id >= 0 && id < incomingCount;
  if (type == STP_TYPE_CONTROL) {
    // Control ids are not catalogue indexes, so a fixed split applies: id 8 is delivered now, id 9
    // may be delayed.
    h.flags |= (id >= 9) ? STP_FLAG_MAY_DELAY : STP_FLAG_DELIVER_NOW;
  } else if (inRange) {
    // Row flags are only added; flags already in the header stay set.
    if (incoming[id].flags & STP_ROW_MAY_DELAY) h.flags |= STP_FLAG_MAY_DELAY;
    if (incoming[id].flags & STP_ROW_DELIVER_NOW) h.flags |= STP_FLAG_DELIVER_NOW;
  }
  const char* rowName = (type != STP_TYPE_CONTROL && inRange && incoming[id].name)
                            ? incoming[id].name
                            : "N/A";

  if (!t->mayDeliverNow(message)) {
    VORNE_LogPrintf(name, "Note: Delaying delivery of %s (%d,%d)", rowName, int(h.serial),
                    int(h.context));
    // A message offered again and put off once more is counted once.
    if (!message->delayed) {
      message->delayed = 1;
      // One reference covers all delayed messages. With two put off, the count goes 0, 1, 2 and
      // only the first step takes it; delivering them goes 2, 1, 0 and only the last step drops
      // it.
      if (++delayedCount == 1) addRef();
    }
    t->removeRef();
    removeRef();
    return false;
  }
  // Receiving being down is only noted; the message is still delivered.
  if (!receivingUp)
    VORNE_LogPrintf(name, "Note: Delivering when receiving is down: %s (%d,%d)", rowName,
                    int(h.serial), int(h.context));

  // Depth and context are raised together and lowered after the switch; no return may be added in
  // between without undoing both.
  STPTransport::incrementMessageDepth();
  STPTransport::pushContext(h.context, h.depth, h.flags);
  STPMessage* reply = nullptr;
  // The reply exists before the handler runs, so the handler can fill it. It stays null if the
  // sender wants none, and handlers must allow for that.
  if (h.flags & STP_FLAG_REPLY_WANTED) reply = t->newReply(localRN, remoteRN, h.serial, 0);
  // Row flag 0x080 asks for a foreground-window call: nothing to do here.

  busyCount++;
  switch (type) {
    // A control id not listed here does nothing, but a reply that was asked for is still posted,
    // empty.
    case STP_TYPE_CONTROL:
      if (id == int32_t(CTL_MID_NEGOTIATE)) {
        markHistory(false);
        handleNegotiate(message);
      } else if (id == int32_t(CTL_MID_INTERFACE)) {
        markHistory(false);
        handleInterface(message, reply);
      } else if (id == int32_t(CTL_MID_SYNC)) {
        markHistory(false);
        handleSync();
      }
      break;
    case STP_TYPE_COMMAND: {
      uint32_t action = message->getAsciiInt("__action");
      beforeHandleMessage();
      uint8_t result = handleCmdMessage(message, reply, id, action);
      afterHandleMessage();
      if (reply) reply->putAsciiInt("__ret", result);
      break;
    }
    case STP_TYPE_ASCII:
      beforeHandleMessage();
      markHistory(false);
      handleAsciiMessage(message, reply, id);
      afterHandleMessage();
      break;
    case STP_TYPE_BINARY:
      beforeHandleMessage();
      markHistory(false);
      handleBinaryMessage(message, reply, id);
      afterHandleMessage();
      break;
    default:
      gen_warning("Unknown STP message type received");
      break;
  }
  if (busyCount > 0) busyCount--;

  if (reply) {
    // Tested after the handler, which may have taken sending down; the reply is then dropped. It
    // is deleted here either way, and it is posted while the request's context is still pushed.
    if (sendingUp) {
      markHistory(true);
      t->postMessage(reply, 2, nullptr);
    }
    delete reply;
  }
  STPTransport::popContext();
  STPTransport::decrementMessageDepth();

  if (delayedCount >= 1 && message->delayed) {
    VORNE_LogPrintf(name, "Note: Delivered delayed message %s (%d,%d)", rowName,
                    int(h.serial), int(h.context));
    message->delayed = 0;
    if (--delayedCount == 0) {
      // This delivery still holds its own reference: the delay reference
      // is the last other one when the count is 2.
      VORNE_LogString(name, refCount <= 2
                                ? "Note: Destroying STPSpecClass after delivering last "
                                  "delayed message on connection"
                                : "Note: Finished delivering all delayed messages on "
                                  "connection");
      // Cannot delete the service yet, because the reference taken at the start of this delivery
      // is still held.
      removeRef();
    }
  }
  t->removeRef();
  // This may delete the service, so no member may be touched after it.
  removeRef();
  return true;
}
