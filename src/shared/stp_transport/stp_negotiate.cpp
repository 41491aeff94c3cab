// The handshake control messages CTL_MID_NEGOTIATE, CTL_MID_INTERFACE and
// CTL_MID_SYNC: building and sending them, waiting for the peer's, and
// merging what the peer announced into this side's tables.

#include "stp_negotiate.h"

#include <cstring>

#include "gen_mem.h"
#include "gen_out.h"
#include "gen_str.h"

// Exchanges field and message numbering between two service ends and merges the peer's answer into
// this side's tables. sendNegotiate writes the local tables as an ASCII body, and handleNegotiate
// reads the peer's body into tagMap, the outgoing rows and peerOnly before it sets negotiated.
// awaitTags pumps the transport until that flag is set; synchronize waits in the same way on
// syncPending, which handleSync sets. Both waits hold references on the service and the transport,
// since handlers run while the transport is pumped. Matching during negotiation relies on both
// sides listing their names in the same byte order.
const char STP_TEXT_SEND_NULL_TRANSPORT[] = "[sendNegotiate]: cannot send with NULL transport";
const char STP_TEXT_SEND_DOWN[] = "[sendNegotiate]: virtual connection is down";
const char STP_TEXT_AWAIT_NULL_TRANSPORT[] =
    "[awaitTags]: cannot receive tags on NULL transport";
const char STP_TEXT_AWAIT_DOWN[] = "[awaitTags]: virtual connection is down";
const char STP_TEXT_NEGOTIATE_TIMEOUT[] = "awaitNegotiate: timed out waiting for reply.";
const char STP_TEXT_AWAIT_CLOSED[] = "[awaitTags]: connection closed while waiting for tags";

const STPMessageDesc STP_SYNCHRONIZE_ROW = {"__synchronize", "", CTL_MID_SYNC, 0x102};

// The word need not be zero-terminated; a negative length counts as empty. "ab" with length 2
// against "abc" agrees in its two common bytes, then sorts first because 2 < 3, so the result is
// -1.
int stp_compare_word(const char* word, int32_t length, const char* name) {
  if (!name) return length > 0 ? 1 : 0;
  size_t n = length > 0 ? size_t(length) : 0;
  size_t m = std::strlen(name);
  int c = std::memcmp(word, name, n < m ? n : m);
  if (c != 0) return c;
  return n < m ? -1 : (n > m ? 1 : 0);
}

namespace {

void setStatus(STPStatus* status, uint32_t code, const char* text) {
  if (status) status->set(code, text);
}

const char* groupOrNull(const char* g) { return g ? g : "NULL groupName"; }

// Where the reader stands, past blanks: the next item of the current scope.
const char* peekAscii(STPMessage* m) {
  // Blanks alone up to the write position count as the end of the body, so callers get null
  // instead of a pointer to bytes that were not received.
  char* p = m->skipAsciiSpaces(m->getAsciiCursor());
  if (reinterpret_cast<uint8_t*>(p) >= m->write) return nullptr;
  return p;
}

// Whether an array element begins here ('{'); false at the array's end
// (']'), at the end of the body, or at anything else.
bool atGroup(STPMessage* m) {
  const char* p = peekAscii(m);
  return p && *p == '{';
}

}  // namespace

// ---------------------------------------------------------------------------
// Bodies

void STPSpecClass::writeNegotiateBody(STPMessage* m) const {
  m->putAsciiWord("name", roleName);
  m->putAsciiQuoted("vstamp", vstamp);
  m->putAsciiInt("flags", flags);
  m->beginAsciiArray("tags", tagCount);
  // A tag's number is its position in this array, nothing else is sent for it; handleNegotiate on
  // the other end stores that position in its tagMap. Reordering or skipping entries here would
  // shift the numbers of all later tags.
  for (int32_t i = 0; i < tagCount; i++) m->putAsciiWordValue(tagNames[i]);
  m->endAsciiArray();
  m->beginAsciiArray("msgs", incomingCount);
  for (int32_t i = 0; i < incomingCount; i++) {
    m->beginAsciiGroupValue();
    // Message ids are written out, unlike tag numbers, so the receiver can skip an entry without
    // disturbing the ids of those after it.
    m->putAsciiInt("id", incoming[i].id);
    m->putAsciiWord("name", incoming[i].name);
    m->putAsciiInt("flags", incoming[i].flags);
    m->endAsciiGroup();
  }
  m->endAsciiArray();
}

void STPSpecClass::writeInterfaceBody(STPMessage* m) const {
  // Carries no ids: requestInterface on the other end finds the rows by name.
  m->beginAsciiArray("msgs", incomingCount);
  for (int32_t i = 0; i < incomingCount; i++) {
    m->beginAsciiGroupValue();
    m->putAsciiWord("name", incoming[i].name);
    m->putAsciiFormat("fmt", incoming[i].fmt);
    m->endAsciiGroup();
  }
  m->endAsciiArray();
}

// ---------------------------------------------------------------------------
// Sending and waiting

void STPSpecClass::sendNegotiate(bool flush, RetryHandler*, STPStatus* status) {
  addRef();
  if (!transport) {
    setStatus(status, 3, STP_TEXT_SEND_NULL_TRANSPORT);
  } else if (!sendingUp) {
    setStatus(status, 1, STP_TEXT_SEND_DOWN);
  } else {
    STPMessage* m = transport->newMessage(localRN, remoteRN, STP_TYPE_CONTROL,
                                          CTL_MID_NEGOTIATE, STP_FLAG_ONE_WAY);
    if (m) {
      writeNegotiateBody(m);
      if (flush) {
        // busyCount marks the service as busy only while the post runs. The test before the
        // decrement keeps the count from going below zero if it was cleared in the meantime.
        busyCount++;
        transport->postMessage(m, 1, status);
        if (busyCount > 0) busyCount--;
      } else {
        // Without flush the message is only queued, and status is not passed along, so a later
        // write failure is not reported through this call.
        transport->enqueueMessage(m);
      }
      delete m;
    }
  }
  removeRef();
}

namespace {

// What ended a wait before the peer's message came: the loss of the
// connection, with the reason the transport kept (closed or reset by the
// peer, a damaged packet, a failed read or write); the virtual connection
// going down; else the time-out.
void reportWaitEnd(STPTransport* t, const uint8_t* up, STPStatus* status) {
  // The loss of the transport is tested first because it carries the most exact reason; a kept
  // code of 0 means there is none, and the general text with code 5 stands in. The time-out
  // remains when both transport and virtual connection are still up.
  if (t->isDown()) {
    const STPStatus& why = t->getCloseReason();
    if (why.code != 0) setStatus(status, why.code, why.text);
    else setStatus(status, 5, STP_TEXT_AWAIT_CLOSED);
  } else if (!*up) {
    setStatus(status, 1, STP_TEXT_AWAIT_DOWN);
  } else {
    setStatus(status, 7, STP_TEXT_NEGOTIATE_TIMEOUT);
  }
}

// Pumps until *flag is set: under the retry handler until it gives up,
// else by polling the transport until it reports a failure.  up is the
// receiving flag of the waiting side.
void waitForFlag(const uint8_t* flag, const uint8_t* up, STPTransport* t, RetryHandler* rt,
                 STPStatus* status) {
  // The flag is tested before the first retry, so a message that has already arrived ends the wait
  // without a step. start and finish stay paired on both ways out of the loop.
  if (rt) {
    rt->start();
    while (!*flag) {
      if (!rt->retryOp()) {
        reportWaitEnd(t, up, status);
        break;
      }
      rt->waitStep();
    }
    rt->finish();
  } else {
    // This branch has no time limit of its own: it ends when the flag is set or a step leaves a
    // nonzero code. It reads status directly, so callers must pass a non-null one.
    while (!*flag) {
      t->serviceOnce(10000, status);
      if (status->code != 0) {
        // Lost in an earlier step, the transport now only answers that it
        // is not connected: the reason it kept counts.
        if (t->isDown()) reportWaitEnd(t, up, status);
        break;
      }
    }
  }
}

}  // namespace

void STPSpecClass::awaitTags(RetryHandler* rt, STPStatus* status) {
  STPStatus local;
  if (!status) status = &local;
  addRef();
  if (!transport) {
    setStatus(status, 3, STP_TEXT_AWAIT_NULL_TRANSPORT);
    removeRef();
    return;
  }
  if (!receivingUp) {
    setStatus(status, 1, STP_TEXT_AWAIT_DOWN);
    removeRef();
    return;
  }
  // Handlers run during the wait may change the transport member, so the reference is taken and
  // dropped through this local pointer.
  STPTransport* t = transport;
  t->addRef();
  // The peer's message may have come before a listener was registered and been set aside as
  // unclaimed. Routing it again now can set negotiated before the wait begins. The peer's RN goes
  // first because it is the sender.
  t->takeUnclaimed(remoteRN, localRN, STP_TYPE_CONTROL);
  busyCount++;
  waitForFlag(&negotiated, &receivingUp, t, rt, status);
  if (busyCount > 0) busyCount--;
  t->removeRef();
  removeRef();
}

void STPSpecClass::negotiate(RetryHandler* rt, STPStatus* status) {
  STPStatus local;
  if (!status) status = &local;
  sendNegotiate(true, rt, status);
  // A failed send skips the wait, so the caller sees the send's status and not a later time-out.
  if (status->code == 0) awaitTags(rt, status);
}

void STPSpecClass::negotiateLocal(RetryHandler*, STPStatus*) {
  // No message is exchanged: both ends are taken to use the same tables, so each tag maps to
  // itself and each outgoing id is its row index.
  for (int32_t i = 0; tagMap && i < tagCount; i++) tagMap[i] = i;
  for (int32_t i = 0; outgoing && i < outgoingCount; i++) outgoing[i].id = uint32_t(i);
  negotiated = 1;
}

// ---------------------------------------------------------------------------
// Receiving

void STPSpecClass::appendPeerOnly(const char* n, int32_t length, uint32_t id, uint32_t f) {
  // The array grows by one row per call, so row addresses do not survive the next call. The name
  // is copied because it points into the message body; fmt stays null until requestInterface
  // supplies it.
  peerOnly = static_cast<STPMessageDesc*>(
      gen_reallocarray(peerOnly, uint64_t(peerOnlyCount) + 1, sizeof(STPMessageDesc)));
  STPMessageDesc& row = peerOnly[peerOnlyCount++];
  row.name = gen_strndup(n, length);
  row.fmt = nullptr;
  row.id = id;
  row.flags = f;
}

void STPSpecClass::handleNegotiate(STPMessage* m) {
  if (receiveLog) {
    receiveLog->logStart(this);
    receiveLog->logPrintf(
        "RECV: CTL_MID_NEGOTIATE from service %s. localRN: 0x%x, remoteRN: 0x%x: ",
        groupOrNull(groupName), localRN, remoteRN);
  }
  int32_t len = 0;
  const char* word = m->getAsciiWord("name", &len);
  // Earlier values are freed first, so a repeated negotiation replaces the peer's name and version
  // stamp.
  gen_hook_free(peerName);
  peerName = gen_strndup(word, len);
  gen_hook_free(peerVstamp);
  peerVstamp = m->getAsciiQuoted("vstamp");
  peerFlags = m->getAsciiInt("flags");
  if (receiveLog) {
    receiveLog->logPrintf("name: \"%s\", vstamp: \"%s\", flags: %d\n", peerName,
                          peerVstamp ? peerVstamp : "", int(peerFlags));
    receiveLog->logEnd(this);
  }

  // Field names: both lists are sorted, so one forward walk matches them.
  // The walk ends at the announced count or at the array's end, whichever
  // comes first, so a hostile count cannot make it spin.
  char* saved = nullptr;
  uint32_t count = m->openAsciiArray("tags", &saved);
  int32_t j = 0;
  // Own tags b, c against the peer's a, c, d: a sorts before b and is passed over; c moves j from
  // 0 to 1 and sets tagMap[1] = 1; d moves j to 2. Entry 0 is not written, since the peer lacks b.
  for (uint32_t i = 0; i < count; i++) {
    word = m->nextAsciiWord(&len);
    if (len == 1 && word[0] == ']') break;
    // An empty element inside the array still uses up its index i, which keeps the numbers of the
    // following tags right; at the end of the body the walk stops.
    if (len <= 0) {
      if (!peekAscii(m)) break;
      continue;
    }
    while (j < tagCount) {
      int c = stp_compare_word(word, len, tagNames[j]);
      if (c == 0) {
        tagMap[j] = int32_t(i);
        break;
      }
      if (c < 0) break;
      j++;
    }
  }
  m->closeAsciiArray(saved);

  // Messages the peer receives, against the messages this side sends.
  count = m->openAsciiArray("msgs", &saved);
  j = 0;
  for (uint32_t i = 0; i < count; i++) {
    if (!atGroup(m)) break;
    char* group = nullptr;
    m->openAsciiGroupValue(&group);
    uint32_t id = m->getAsciiInt("id");
    word = m->getAsciiWord("name", &len);
    uint32_t f = m->getAsciiInt("flags");
    m->closeAsciiGroup(group);
    if (len <= 0) continue;
    bool matched = false;
    // Own messages b, d against the peer's a, d: a sorts before b and becomes a peer-only row; for
    // d, b is marked unsupported and j moves on to the match. A match also advances j, so a
    // repeated peer name lands in peerOnly.
    while (j < outgoingCount) {
      int c = stp_compare_word(word, len, outgoing[j].name);
      if (c == 0) {
        outgoing[j].id = id;
        outgoing[j].flags = f;
        j++;
        matched = true;
        break;
      }
      if (c < 0) break;
      outgoing[j].id = STP_ID_UNSUPPORTED;
      j++;
    }
    if (!matched) appendPeerOnly(word, len, id, f);
  }
  m->closeAsciiArray(saved);
  // Own messages sorting after the peer's last name were not reached by the walk; with an empty
  // peer list that is the whole table.
  for (; j < outgoingCount; j++) outgoing[j].id = STP_ID_UNSUPPORTED;
  // Set last, so that a waiter released by this flag finds the tables complete.
  negotiated = 1;
}

void STPSpecClass::handleInterface(STPMessage*, STPMessage* reply) {
  if (receiveLog) {
    receiveLog->logStart(this);
    receiveLog->logPrintf("RECV: %s: localRN: 0x%x, remoteRN: 0x%x. Got CTL_MID_INTERFACE\n",
                          groupOrNull(groupName), localRN, remoteRN);
    receiveLog->logEnd(this);
  }
  // A request without a reply message is only logged. Otherwise the reply is just filled in here;
  // sending it is left to the caller.
  if (!reply) return;
  writeInterfaceBody(reply);
  if (sendLog) {
    sendLog->logStart(this);
    sendLog->logText("SEND: msgs:");
    sendLog->logPrintf("(%d)[", int(incomingCount));
    for (int32_t i = 0; i < incomingCount; i++)
      sendLog->logPrintf("{ name:%s fmt:\"%s\"  } ", incoming[i].name ? incoming[i].name : "",
                         incoming[i].fmt ? incoming[i].fmt : "");
    sendLog->logText(" ] ");
    sendLog->logEnd(this);
  }
}

void STPSpecClass::handleSync() {
  static const char kTwice[] =
      "Received synchronize when we already have a pending unhandled synchronize.\n";
  if (receiveLog) {
    receiveLog->logStart(this);
    receiveLog->logPrintf("RECV: %s: localRN 0x%x, remoteRN: 0x%x. Got CTL_MID_SYNC\n",
                          groupOrNull(groupName), localRN, remoteRN);
    receiveLog->logEnd(this);
  }
  if (syncPending) {
    gen_warning("%s", kTwice);
    if (receiveLog) {
      receiveLog->logStart(this);
      receiveLog->logPrintf("WARNING: %s", kTwice);
      receiveLog->logEnd(this);
    }
  }
  // A flag and not a count: two synchronizes arriving before one is consumed satisfy a single
  // wait.
  syncPending = 1;
}

// ---------------------------------------------------------------------------
// Exchanges nothing in this system starts

void STPSpecClass::requestInterface(RetryHandler* rt, STPStatus* status) {
  if (!transport) return;
  STPTransport* t = transport;
  t->addRef();
  addRef();
  STPMessage* m = t->newMessage(localRN, remoteRN, STP_TYPE_CONTROL, CTL_MID_INTERFACE,
                                STP_FLAG_REPLY_WANTED);
  STPMessage* reply = nullptr;
  if (m) {
    busyCount++;
    uint32_t serial = t->sendMessage(m, rt, status);
    if (busyCount > 0) busyCount--;
    delete m;
    // A serial of 0 means there is no request to await, so reply stays null and the tables are
    // left alone.
    if (serial != 0) {
      busyCount++;
      reply = t->awaitResponse(serial, rt, nullptr, status);
      if (busyCount > 0) busyCount--;
    }
  }
  if (reply) {
    char* saved = nullptr;
    uint32_t count = reply->openAsciiArray("msgs", &saved);
    for (uint32_t i = 0; i < count; i++) {
      if (!atGroup(reply)) break;
      char* group = nullptr;
      reply->openAsciiGroupValue(&group);
      int32_t nlen = 0, flen = 0;
      const char* n = reply->getAsciiWord("name", &nlen);
      const char* f = reply->getAsciiQuotedInPlace("fmt", &flen);
      reply->closeAsciiGroup(group);
      if (nlen <= 0) continue;
      // The text lies inside the reply, which is deleted below, while the rows live on; from here
      // the copy must end up with exactly one owner or be freed.
      char* copy = gen_strndup(f ? f : "", flen);
      bool stored = false;
      // Searches from the first row for each name, so the reply need not be sorted, unlike the
      // lists in handleNegotiate.
      for (int32_t k = 0; k < outgoingCount && !stored; k++) {
        if (stp_compare_word(n, nlen, outgoing[k].name) != 0) continue;
        // Runs parallel to outgoing and records which formats are heap copies. A null entry means
        // the row still has its original text, which must not be freed; a second reply frees only
        // the earlier copy.
        if (!ownedFormats)
          ownedFormats = static_cast<char**>(
              gen_hook_calloc(uint64_t(outgoingCount), sizeof(char*)));
        gen_hook_free(ownedFormats[k]);
        ownedFormats[k] = copy;
        outgoing[k].fmt = copy;
        stored = true;
      }
      for (int32_t k = 0; k < peerOnlyCount && !stored; k++) {
        if (stp_compare_word(n, nlen, peerOnly[k].name) != 0) continue;
        gen_hook_free(const_cast<char*>(peerOnly[k].fmt));
        peerOnly[k].fmt = copy;
        stored = true;
      }
      if (!stored) gen_hook_free(copy);
    }
    reply->closeAsciiArray(saved);
    interfaceReceived = 1;
    delete reply;
  }
  // The service may be destroyed here, so the transport is released afterwards through the local
  // pointer.
  removeRef();
  t->removeRef();
}

void STPSpecClass::synchronize(RetryHandler* rt, STPStatus* status) {
  STPStatus local;
  if (!status) status = &local;
  // On refusal nothing has been referenced yet, so there is nothing to undo; success is relied on
  // for a non-null transport below.
  if (!beginSend(&STP_SYNCHRONIZE_ROW, false, nullptr, nullptr, status)) return;
  STPTransport* t = transport;
  t->addRef();
  addRef();
  STPMessage* m =
      t->newMessage(localRN, remoteRN, STP_TYPE_CONTROL, CTL_MID_SYNC, STP_FLAG_ONE_WAY);
  if (sendLog) {
    sendLog->logStart(this);
    sendLog->logPrintf("SEND: %s localRN: 0x%x, remoteRN: 0x%x. Sending CTL_MID_SYNC\n",
                       groupOrNull(groupName), localRN, remoteRN);
    sendLog->logEnd(this);
  }
  if (m) {
    t->enqueueMessage(m);
    delete m;
  }
  endSend(&STP_SYNCHRONIZE_ROW, false, nullptr, nullptr, true);
  busyCount++;
  // If the peer's synchronize came first, syncPending is already set and the wait ends at once.
  waitForFlag(&syncPending, &receivingUp, t, rt, status);
  if (busyCount > 0) busyCount--;
  // The pending mark is consumed only by a successful wait; after a failure it stays for the next
  // synchronize.
  if (status->code == 0) syncPending = 0;
  removeRef();
  t->removeRef();
}
