// STP routing, the delivery rule and conversation contexts.
//
// Every packet cut out of a transport's input is routed here: the
// transport's own packet types are handled on the spot, replies are set
// aside for whoever awaits them, and service messages go to the listeners
// registered for their (sender RN, receiver RN, type).  Whether a message
// may run now is decided by mayDeliverNow over process-wide state: the
// message depth, the sends that are writing, the exclusive waits and the
// stack of conversation frames.

#include <algorithm>

#include "gen_mem.h"
#include "gen_out.h"
#include "stp_transport.h"

// Takes ownership of each routed message and either deletes it or parks it in one of three lists.
// A message refused by its sole listener goes to delayed, from where offerDelayed routes it again
// once mayDeliverNow agrees; others wait in replies or unclaimed for takeReply and takeUnclaimed.
// The depths, waits and context frames here are static, so a send or handler on one transport
// affects delivery on all of them. Frames form a stack, with topFrame standing in while it is
// empty.
int32_t STPTransport::messageDepth = 0;
int32_t STPTransport::sendDepth = 0;
int32_t STPTransport::exclusiveWaits = 0;
ContextFrame* STPTransport::frameStack = nullptr;
ContextFrame* STPTransport::frameFree = nullptr;
ContextFrame STPTransport::topFrame;
uint16_t STPTransport::conversationCounter = 0;

// ---------------------------------------------------------------------------
// Listeners

void STPTransport::addListener(uint32_t senderRN, uint32_t receiverRN,
                               ResponseListener* listener, uint32_t type) {
  if (!listener) return;
  ListenerKey key{int32_t(senderRN), int32_t(receiverRN), int32_t(type)};
  listeners[key].push_back(listener);
}

void STPTransport::removeListener(ResponseListener* listener) {
  for (auto it = listeners.begin(); it != listeners.end();) {
    ListenerList& l = it->second;
    // A listener may be registered under several keys, or twice under one; all its entries go.
    // Emptied keys are erased too, so a key that is found has at least one listener.
    l.erase(std::remove(l.begin(), l.end(), listener), l.end());
    if (l.empty()) it = listeners.erase(it);
    else ++it;
  }
}

// ---------------------------------------------------------------------------
// Routing

void STPTransport::noteSync(const STPMessage* message) {
  // Only the two RNs are kept, because routeMessage deletes the message right afterwards.
  syncs.emplace_back(message->header.senderRN, message->header.receiverRN);
}

void STPTransport::routeMessage(STPMessage* message) {
  const STPHeader& h = message->header;
  if (h.type == STP_TYPE_DROPPED) {
    delete message;
    return;
  }
  if (h.type == STP_TYPE_SYNC) {
    noteSync(message);
    delete message;
    return;
  }
  if (h.type == STP_TYPE_CHANNEL) {
    gen_warning("Channels are not supported.");
    delete message;
    return;
  }
  ListenerKey key{int32_t(h.senderRN), int32_t(h.receiverRN), int32_t(h.type)};
  // Settled before any handler runs, since a handler can change what is awaited; the decision
  // below must match what the listener was told.
  bool awaited = isAwaited(h.replySerial);
  auto it = listeners.find(key);
  size_t n = it == listeners.end() ? 0 : it->second.size();
  if (n == 1) {
    ResponseListener* l = it->second.front();
    // A sole listener can refuse by returning false. After the call neither it nor the list may be
    // used, as the handler may have changed the map; the code below relies on n alone.
    if (!l->handle(message, !awaited)) {
      delayed.push_back(message);
      return;
    }
  } else if (n > 1) {
    // A handler may add or remove listeners: work on a copy and skip those
    // that are gone by the time their turn comes.  The copy lives on the
    // stack unless the key has unusually many listeners.
    constexpr size_t kInline = 16;
    ResponseListener* inlineCopy[kInline];
    ListenerList heapCopy;
    ResponseListener** copy = inlineCopy;
    if (n > kInline) {
      heapCopy = it->second;
      copy = heapCopy.data();
    } else {
      std::copy(it->second.begin(), it->second.end(), inlineCopy);
    }
    for (size_t i = 0; i < n; i++) {
      ResponseListener* l = copy[i];
      auto now = listeners.find(key);
      if (now == listeners.end()) break;
      if (std::find(now->second.begin(), now->second.end(), l) == now->second.end())
        continue;
      // The result is ignored: delaying the message for one listener would later show it again to
      // those that have already handled it.
      l->handle(message, false);
    }
  }
  // An awaited reply is kept even after listeners saw it, so that takeReply can still hand it to
  // the waiter.
  if (n > 0 && !awaited) {
    delete message;
    return;
  }
  if (message->header.replySerial != 0) replies.push_back(message);
  else unclaimed.push_back(message);
}

bool STPTransport::mayDeliverNow(const STPMessage* message) const {
  const STPHeader& h = message->header;
  // The tests run in order of precedence: a send that is writing holds back everything, even
  // replies, which otherwise pass before the remaining rules.
  if (sendDepth > 0) return false;
  if (messageDepth == 0) return true;
  if (h.replySerial != 0) return true;
  // A parked reply from the same sender at the same depth holds this message back, so it does not
  // overtake that reply.
  for (const STPMessage* r : replies) {
    if (r->header.senderRN == h.senderRN &&
        uint16_t(r->header.depth) == uint16_t(h.depth))
      return false;
  }
  if (h.flags & STP_FLAG_DELIVER_NOW) return true;
  if (!(h.flags & STP_FLAG_MAY_DELAY) && exclusiveWaits == 0) return true;
  if (!frameStack) return false;
  // Only a deeper message of the running conversation passes. Context 0x00050002 needs a frame
  // with a = 5 and b = 2; at frame depth 1, message depth 2 passes and depth 1 waits.
  return frameStack->a == uint16_t(h.context >> 16) &&
         frameStack->b == uint16_t(h.context & 0xFFFF) &&
         frameStack->depth < uint16_t(h.depth);
}

bool STPTransport::hasBufferedInput() const {
  if (isDown() || sendDepth >= 1) return false;
  if (inLength >= 40 && !inputIncomplete) return true;
  for (const STPMessage* m : delayed)
    if (mayDeliverNow(m)) return true;
  return false;
}

void STPTransport::offerDelayed() {
  for (;;) {
    // The search restarts at the front after each message, because routing may alter both the list
    // and the state the rule reads. Erasing first keeps a message that is refused again from being
    // listed twice.
    auto it = std::find_if(delayed.begin(), delayed.end(),
                           [this](const STPMessage* m) { return mayDeliverNow(m); });
    if (it == delayed.end()) return;
    STPMessage* m = *it;
    delayed.erase(it);
    routeMessage(m);
  }
}

STPMessage* STPTransport::takeReply(uint32_t s) {
  for (auto it = replies.begin(); it != replies.end(); ++it) {
    if ((*it)->header.replySerial == s) {
      STPMessage* m = *it;
      // Ownership passes to the caller with the pointer; among equal serials the oldest reply is
      // taken.
      replies.erase(it);
      return m;
    }
  }
  return nullptr;
}

bool STPTransport::takeUnclaimed(uint32_t senderRN, uint32_t receiverRN,
                                 uint32_t type) {
  for (auto it = unclaimed.begin(); it != unclaimed.end(); ++it) {
    const STPHeader& h = (*it)->header;
    if (h.senderRN == senderRN && h.receiverRN == receiverRN && h.type == type) {
      STPMessage* m = *it;
      // Removed before routing, so a nested call cannot find it and routing may put it back. True
      // means one message was routed, not that a listener took it.
      unclaimed.erase(it);
      routeMessage(m);
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Conversation contexts

ContextFrame* STPTransport::currentContext() {
  if (frameStack) return frameStack;
  // Outside any frame each call starts a new conversation. After 65535 the counter wraps to 0 and
  // is moved to 1, as 0 is the value popContext leaves when no conversation runs.
  if (++conversationCounter == 0) conversationCounter = 1;
  topFrame.b = conversationCounter;
  return &topFrame;
}

ContextFrame* STPTransport::contextForReply() {
  // Unlike currentContext this starts no new conversation, so a reply keeps the number in use.
  return frameStack ? frameStack : &topFrame;
}

void STPTransport::pushContext(uint32_t context, uint32_t depth, uint32_t flags) {
  ContextFrame* f = frameFree;
  if (f) frameFree = f->next;
  else f = new ContextFrame();
  // The context packs two 16-bit halves: 0x00050002 gives a = 5 and b = 2. A recycled frame has
  // these fields overwritten, so its old contents do not matter.
  f->a = uint16_t(context >> 16);
  f->b = uint16_t(context & 0xFFFF);
  f->depth = uint16_t(depth);
  f->flags = flags;
  f->next = frameStack;
  frameStack = f;
}

void STPTransport::popContext() {
  ContextFrame* f = frameStack;
  if (!f) return;
  frameStack = f->next;
  f->next = frameFree;
  frameFree = f;
  // Leaving the outermost frame ends the conversation at top level; topFrame.a is kept.
  if (!frameStack) topFrame.b = 0;
}

void STPTransport::setTopLevelContextId(uint16_t a) { topFrame.a = a; }

void STPTransport::freeAllFrames() {
  // topFrame is static and is never put on either list, so it is only reset, not deleted.
  for (ContextFrame** list : {&frameStack, &frameFree}) {
    while (*list) {
      ContextFrame* f = *list;
      *list = f->next;
      delete f;
    }
  }
  topFrame.b = 0;
}

void STPTransport::incrementMessageDepth() {
  if (messageDepth < 0)
    gen_fatal(1, "Incrementing with negative message depth! %d", messageDepth);
  messageDepth++;
}

void STPTransport::decrementMessageDepth() {
  if (--messageDepth < 0)
    gen_fatal(1, "Decrement with negative message depth! %d", messageDepth);
}

MessageDepthGuard::MessageDepthGuard(bool isActive) : active(isActive ? 1 : 0) {
  if (active && STPTransport::firstTransport()) {
    STPTransport::incrementMessageDepth();
    // Remembers that this guard did the raising, so the destructor does not lower a depth it never
    // raised, for example when the first transport appears during the guard's lifetime.
    raised = true;
  }
}

MessageDepthGuard::~MessageDepthGuard() {
  if (raised && STPTransport::firstTransport()) STPTransport::decrementMessageDepth();
}
