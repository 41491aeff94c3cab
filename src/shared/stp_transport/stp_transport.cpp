// STP transport: lifecycle, the transport table, the framed output queue,
// reading and splitting input into packets, the poll step, closing and
// forwarding, and the in-process exchange through output areas.

#include "stp_transport.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "gen_switch.h"
#include "stp_pool.h"
#include "stp_socket.h"

namespace {

constexpr int32_t kMaxSend = 0x100000;        // largest single send
constexpr int32_t kPushAt = 0x10000;          // queued output pushed at once
constexpr int32_t kShrinkAt = 0x400080;       // storage kept after emptying
constexpr int32_t kForwardBlock = 0xA00000;   // forwarding back-pressure
constexpr int32_t kReadRoom = 1024;           // free room kept before recv

// Process-wide table of live transports by id, and their construction order.
STPMap<int32_t, STPTransport*>* g_table = nullptr;
// Not reset when the last transport goes and the table is freed, so an id kept from before that
// never finds a later transport.
int32_t g_lastId = 0;
// One-entry cache in front of g_table. The destructor clears it for the transport it belongs to,
// otherwise findTransportById() would return a freed pointer.
int32_t g_cacheId = -1;
STPTransport* g_cacheTransport = nullptr;
STPVector<STPTransport*>* g_all = nullptr;

// Rounds up to a multiple of 4: 53 gives 56, and 56 stays 56. The 64-bit type keeps the sum of two
// int32_t lengths from overflowing before it is range-checked.
inline int64_t pad4(int64_t n) { return (n + 3) & ~int64_t(3); }

uint8_t* newArea(int32_t size) {
  return static_cast<uint8_t*>(gen_hook_calloc(1, uint64_t(size > 0 ? size : 1)));
}

// Moves the live bytes of an area (length bytes from start) to the front of
// a new area of newCap bytes.
void regrowArea(uint8_t*& data, int32_t& start, int32_t length, int32_t& capacity,
                int64_t newCap) {
  // Area sizes and offsets are int32_t, so the limit has to be tested before newCap is narrowed
  // below.
  if (newCap > 0x7FFFFFF0) gen_out_of_memory(uint64_t(newCap));
  uint8_t* area = newArea(int32_t(newCap));
  if (length > 0) std::memcpy(area, data + start, size_t(length));
  gen_hook_free(data);
  data = area;
  capacity = int32_t(newCap);
  start = 0;
}

// Gives an emptied area that has grown large its kept size again.
void shrinkArea(uint8_t*& data, int32_t& capacity) {
  if (capacity > kShrinkAt) {
    gen_hook_free(data);
    data = newArea(kShrinkAt);
    capacity = kShrinkAt;
  }
}

}  // namespace

ResponseListener::~ResponseListener() = default;
STPForwarder::~STPForwarder() = default;

// ---------------------------------------------------------------------------
// Lifecycle and table

STPTransport::STPTransport(int32_t initialSize) {
  if (initialSize < 0) initialSize = 0;
  status = new STPStatus();
  outInitialSize = outCapacity = inInitialSize = inCapacity = initialSize;
  outData = newArea(initialSize);
  inData = newArea(initialSize);
  // Built by placement new in hook memory, so the destructor must pair an explicit destructor call
  // with gen_hook_free(); a plain delete would not match.
  if (!g_table) g_table = new (gen_hook_calloc(1, sizeof(*g_table))) STPMap<int32_t, STPTransport*>();
  if (!g_all) g_all = new (gen_hook_calloc(1, sizeof(*g_all))) STPVector<STPTransport*>();
  // Messages are recycled while any transport exists.
  stp_pool::open();
  id = ++g_lastId;
  (*g_table)[id] = this;
  g_all->push_back(this);
}

STPTransport::~STPTransport() {
  close(nullptr);
  bool closePoolAfterMessages = false;
  GEN_ASSERT(blocking.empty());
  GEN_ASSERT(blockedBy.empty());
  if (g_table) {
    g_table->erase(id);
    if (g_cacheTransport == this) {
      g_cacheTransport = nullptr;
      g_cacheId = -1;
    }
  }
  if (g_all) {
    for (auto it = g_all->begin(); it != g_all->end(); ++it) {
      if (*it == this) {
        g_all->erase(it);
        break;
      }
    }
  }
  if (g_table && g_table->empty()) {
    g_table->~STPMap<int32_t, STPTransport*>();
    gen_hook_free(g_table);
    g_table = nullptr;
    g_all->~STPVector<STPTransport*>();
    gen_hook_free(g_all);
    g_all = nullptr;
    freeAllFrames();
    // Only noted here, because replies, unclaimed and delayed still hold messages that are deleted
    // further down, and the pool must outlive them.
    closePoolAfterMessages = true;
  }
  gen_hook_free(outData);
  gen_hook_free(inData);
  destroyMessages(replies);
  destroyMessages(unclaimed);
  destroyMessages(delayed);
  delete status;
  // The last transport is gone: free what the message free lists hold.
  if (closePoolAfterMessages) stp_pool::close();
}

void STPTransport::addRef() {
  if (!destroying) refCount++;
}

void STPTransport::removeRef() {
  if (destroying) return;
  if (--refCount < 1) {
    // Set before the delete so that addRef() and removeRef() calls made while the destructor runs
    // do nothing and cannot start a second delete.
    destroying = 1;
    delete this;
  }
}

STPTransport* STPTransport::findTransportById(int32_t id) {
  if (id == g_cacheId && g_cacheTransport) return g_cacheTransport;
  if (!g_table) return nullptr;
  auto it = g_table->find(id);
  if (it == g_table->end()) return nullptr;
  g_cacheId = id;
  g_cacheTransport = it->second;
  return it->second;
}

STPTransport* STPTransport::firstTransport() {
  if (!g_all || g_all->empty()) return nullptr;
  return g_all->front();
}

void STPTransport::destroyMessages(STPVector<STPMessage*>& list) {
  // Detach first: a destructor must never see a half-emptied list.
  STPVector<STPMessage*> doomed;
  doomed.swap(list);
  for (STPMessage* m : doomed) delete m;
}

void STPTransport::report(STPStatus* out, uint32_t code, const char* text) {
  status->set(code, text);
  copyStatus(out);
}

void STPTransport::copyStatus(STPStatus* out) const {
  // getStatus() hands out this very record, so a caller may pass it back as out. Only the text
  // pointer is copied, so texts given to set() must outlive every copy.
  if (out && out != status) *out = *status;
}

// ---------------------------------------------------------------------------
// Queries

int STPTransport::getSocket() const {
  if (connected) return socket;
  if (listening) return listenSocket;
  return -1;
}

bool STPTransport::getLastSent(uint32_t* type, uint32_t* idOut) const {
  if (type) *type = lastSentType;
  if (idOut) *idOut = lastSentId;
  return sentSomething;
}

bool STPTransport::needsWrite() const {
  // In shared-object mode the peer takes the bytes straight from the output area, so there is
  // nothing to write to a socket.
  return !sharedObject && connected && outLength >= 1;
}

bool STPTransport::hasPendingOutput() const {
  return connected && outLength >= 1;
}

bool STPTransport::hasInput() const {
  if (sharedObject) return peerLength && *peerLength != 0;
  // Back-pressure: while a forwarding target has too much queued, this transport does not ask to
  // be read. For a socket, true means that reading is wanted, not that bytes have arrived.
  if (!blockedBy.empty()) return false;
  return !isDown();
}

// ---------------------------------------------------------------------------
// Output

void STPTransport::growOutput(int64_t padded) {
  if (int64_t(outStart) + outLength + padded <= outCapacity) return;
  // At least doubles the live length. With outLength 100 and padded 300 the new capacity is 400;
  // with outLength 300 and padded 100 it is 600. Sent bytes before outStart are not counted, since
  // regrowArea() drops them.
  int64_t newCap = (padded > outLength ? padded : int64_t(outLength)) + outLength;
  regrowArea(outData, outStart, outLength, outCapacity, newCap);
}

uint32_t STPTransport::enqueueMessage(STPMessage* message) {
  if (!message || message->header.type == 0) {
    status->set(3, "[enqueueMessage]: invalid message header");
    return 0;
  }
  // Serial 0 is skipped on wrap-around because a return of 0 means failure: 0xFFFFFFFF is followed
  // by 1.
  if (++serial == 0) ++serial;
  message->finalize(serial);
  int32_t hl = 0, bl = 0;
  const uint8_t* bytes = message->getPacket(&hl, &bl);
  int64_t n = int64_t(hl) + bl;
  int64_t padded = pad4(n);
  growOutput(padded);
  std::memcpy(outData + outStart + outLength, bytes, size_t(n));
  // The queue advances by the padded size, which is the step splitPackets() takes on the receiving
  // side. A 53-byte packet occupies 56 bytes.
  outLength += int32_t(padded);
  sentSomething = 1;
  lastSentType = message->header.type;
  lastSentId = message->header.id;
  // Smaller amounts stay queued until a later handleWrite(). This push can lose the connection,
  // and the serial is returned all the same, so the outcome has to be read from the status.
  if (needsWrite() && outLength > kPushAt) handleWrite(nullptr);
  return message->header.serial;
}

void STPTransport::handleWrite(STPStatus* out) {
  if (connected && !sharedObject && outLength > 0) {
    // With 0x180000 bytes queued, one call offers 0x100000. If all of them go, outStart moves up
    // by that much and 0x80000 bytes wait for the next call.
    int32_t n = outLength < kMaxSend ? outLength : kMaxSend;
    ssize_t r = ::send(socket, outData + outStart, size_t(n), MSG_NOSIGNAL);
    if (r < 0) {
      int err = errno;
      if (!stp_errno_would_block(err)) {
        lose(1, stp_write_error_text(stp_errno_to_wsa(err)));
      }
    } else if (r == 0) {
      lose(5, "[handleWrite]: peer has closed connection");
    } else {
      if (r == outLength) {
        resetArea(true);
      } else {
        outStart += int32_t(r);
        outLength -= int32_t(r);
      }
      status->clear();
    }
  }
  // Checked even when nothing was sent. Both sets are updated together: t is in our blocking set
  // exactly while we are in its blockedBy set.
  if (outLength < kForwardBlock && !blocking.empty()) {
    for (STPTransport* t : blocking) t->blockedBy.erase(this);
    blocking.clear();
  }
  copyStatus(out);
}

void STPTransport::resetArea(bool output) {
  if (output) {
    outStart = outLength = 0;
    shrinkArea(outData, outCapacity);
  } else {
    inStart = inLength = 0;
    shrinkArea(inData, inCapacity);
    inputIncomplete = 0;
  }
}

// ---------------------------------------------------------------------------
// Input

void STPTransport::handleRead(STPStatus* out) {
  status->clear();
  if (listening) {
    // Nothing is accepted here; the flag only records that a client is waiting.
    acceptPending = 1;
    copyStatus(out);
    return;
  }
  if (!connected) {
    copyStatus(out);
    return;
  }
  if (int64_t(inStart) + inLength + kReadRoom >= inCapacity) {
    // Moves the unread bytes to the front as well. With inStart 15000, inLength 1000 and both
    // sizes 16384, the test sees 17024, and the new area has 2 * 1000 + 16384 = 18384 bytes.
    regrowArea(inData, inStart, inLength, inCapacity, 2 * int64_t(inLength) + inInitialSize);
  }
  if (sharedObject) {
    pullSharedObjectInput();
    splitPackets(out);
    return;
  }
  ssize_t r = ::recv(socket, inData + inStart + inLength,
                     size_t(inCapacity - inLength - inStart), 0);
  if (r < 0) {
    int err = errno;
    if (stp_errno_would_block(err)) {
      // No new bytes came, but messages delayed earlier may be deliverable by now, and
      // splitPackets() offers them.
      splitPackets(out);
      return;
    }
    lose(1, stp_read_error_text(stp_errno_to_wsa(err)));
    copyStatus(out);
    return;
  }
  if (r == 0) {
    lose(5, "[handleRead]: peer has closed connection");
    copyStatus(out);
    return;
  }
  // Must be cleared whenever bytes are added, or splitPackets() would stop at once and the
  // completed packet would stay in the buffer.
  inputIncomplete = 0;
  inLength += int32_t(r);
  splitPackets(out);
}

void STPTransport::splitPackets(STPStatus* out) {
  // The switch is read once, so the removeRef() at the end matches the addRef() here even if a
  // handler changes the switch.
  bool held = GEN_SWITCH_ON(RefTransportForDeliver);
  if (held) addRef();
  offerDelayed();
  bool invalid = false;
  for (;;) {
    if (inLength < 1 || inputIncomplete) {
      if (inLength == 0) resetArea(false);
      break;
    }
    // The first two words are the header and body lengths, so nothing can be decided with fewer
    // than 8 bytes.
    if (inLength >= 8) {
      const uint8_t* p = inData + inStart;
      uint32_t w0, w1;
      std::memcpy(&w0, p, 4);
      std::memcpy(&w1, p + 4, 4);
      int32_t hl = int32_t(wireToHostU32(w0));
      int32_t bl = int32_t(wireToHostU32(w1));
      int64_t padded = pad4(int64_t(hl) + bl);
      // After a bad length the next packet boundary is unknown, so the connection is given up
      // instead of skipping ahead. The minimum of 32 also keeps the read of the fourth word below
      // inside the packet.
      if (hl < 32 || hl > 128 || (hl % 4) != 0 || bl < 0 ||
          padded > STP_MAX_PACKET_LENGTH) {
        invalid = true;
        break;
      }
      // Example: hl 48 and bl 5 give padded 56. With 60 bytes buffered the packet is taken and 4
      // bytes remain, which then count as incomplete.
      if (padded <= inLength) {
        if (forwarder) {
          uint32_t w3;
          std::memcpy(&w3, p + 12, 4);
          STPTransport* target = forwarder->forwardTarget(wireToHostU32(w3));
          if (target) {
            forwardPacket(target, hl, bl);
            continue;
          }
        }
        STPMessage* m = new STPMessage(p, hl, bl);
        // The packet is consumed before it is routed, because a handler may read on this same
        // transport and would otherwise split the same packet again.
        inStart += int32_t(padded);
        inLength -= int32_t(padded);
        routeMessage(m);
        // A handler may have closed the connection under this loop.
        if (!connected) break;
        continue;
      }
    }
    // Reached with a partial length pair or a partial packet. The next pass sees the flag and
    // leaves the loop, keeping the bytes for the next read.
    inputIncomplete = 1;
  }
  if (invalid) lose(1, "[handleRead]: remote host sent invalid packet");
  copyStatus(out);
  if (held) removeRef();
}

// ---------------------------------------------------------------------------
// Poll step

void STPTransport::serviceOnce(int ms, STPStatus* out) {
  status->clear();
  if (isDown()) {
    close(nullptr);
    report(out, 1, "[serviceOnce]: not bound and not listening.");
    return;
  }
  if (sharedObject) {
    handleRead(out);
    return;
  }
  int s = connected ? socket : listenSocket;
  struct pollfd pfd;
  pfd.fd = s;
  pfd.events = POLLIN;
  if (connected && outLength >= 1) pfd.events |= POLLOUT;
  pfd.revents = 0;
  // poll() takes a negative timeout as waiting without limit, so a negative ms becomes a plain
  // check.
  int timeout = ms < 0 ? 0 : ms;
  if (sendDepth == 0 && hasBufferedInput()) {
    splitPackets(nullptr);
    // Buffered input was already worked on, so the poll must not make the caller wait for more.
    timeout = 0;
    if (isDown()) {
      copyStatus(out);
      return;
    }
    // Handlers run by splitPackets() may have changed the connection, so the descriptor is chosen
    // again.
    s = connected ? socket : listenSocket;
    pfd.fd = s;
  }
  // Handlers run below may drop the other references; this one keeps the transport alive until its
  // status has been copied.
  addRef();
  int r = ::poll(&pfd, 1, timeout);
  if (r < 0) {
    if (errno != EINTR) lose(1, "[serviceOnce]: select error, closing connection");
  } else if (r > 0) {
    short ev = pfd.revents;
    if ((ev & (POLLOUT | POLLERR | POLLHUP)) && connected && outLength >= 1)
      handleWrite(nullptr);
    // A failed write has already closed the connection and set the status, and reading on would
    // clear that error.
    if ((ev & (POLLIN | POLLERR | POLLHUP)) && status->ok() && !isDown())
      handleRead(nullptr);
  }
  copyStatus(out);
  removeRef();
}

void STPTransport::serviceFirst(int ms, STPTransport* const* transports,
                                int count, STPStatus* out) {
  if (out) out->clear();
  if (count <= 0 || !transports) return;
  // pfds has 64 entries; transports beyond the 64th are not served by this call.
  if (count > 64) count = 64;
  struct pollfd pfds[64];
  int timeout = ms < 0 ? 0 : ms;
  for (int i = 0; i < count; i++) {
    STPTransport* t = transports[i];
    if (t->isDown()) {
      if (out) out->set(1, "[serviceFirst]: not bound and not listening.");
      return;
    }
    if (t->hasBufferedInput()) {
      t->splitPackets(nullptr);
      timeout = 0;
    }
    pfds[i].fd = t->connected ? t->socket : t->listenSocket;
    pfds[i].events = 0;
    if (t->hasInput()) pfds[i].events |= POLLIN;
    if (t->connected && t->outLength >= 1) pfds[i].events |= POLLOUT;
    pfds[i].revents = 0;
    // poll() ignores negative descriptors and leaves revents at 0, so the second loop does nothing
    // for shared-object transports.
    if (t->sharedObject) pfds[i].fd = -1;
  }
  int r = ::poll(pfds, nfds_t(count), timeout);
  if (r < 0) {
    if (errno != EINTR && out) out->set(1, "[serviceFirst]: select error");
    return;
  }
  for (int i = 0; i < count; i++) {
    STPTransport* t = transports[i];
    // A handler run for an earlier transport in this loop may have closed this one.
    if (t->isDown()) continue;
    short ev = pfds[i].revents;
    if ((ev & (POLLOUT | POLLERR | POLLHUP)) && (pfds[i].events & POLLOUT))
      t->handleWrite(nullptr);
    if ((ev & (POLLIN | POLLERR | POLLHUP)) && !t->isDown()) t->handleRead(nullptr);
  }
}

// ---------------------------------------------------------------------------
// Closing and forwarding

void STPTransport::unlinkForwarding() {
  for (STPTransport* t : blocking) t->blockedBy.erase(this);
  for (STPTransport* t : blockedBy) t->blocking.erase(this);
  blocking.clear();
  blockedBy.clear();
}

void STPTransport::close(STPStatus* out) {
  status->clear();
  copyStatus(out);
  if (!connected) return;
  // Reached only when a connection was open, so closing again after a loss keeps the recorded
  // reason. lose() sets its own reason after this call.
  closeReason.clear();  // closed from this side
  if (!sharedObject && socket >= 0) {
    if (noShutdownOnClose) ::close(socket);
    else closeSocket(socket, false);
  }
  gen_hook_free(outData);
  gen_hook_free(inData);
  outData = newArea(outInitialSize);
  inData = newArea(inInitialSize);
  outCapacity = outInitialSize;
  inCapacity = inInitialSize;
  outStart = outLength = inStart = inLength = 0;
  inputIncomplete = 0;
  destroyMessages(replies);
  // Serials start over below, so an old awaited serial could otherwise match a reply on the next
  // connection.
  awaitedSerials.clear();
  serial = 1;
  socket = -1;
  connected = 0;
  peerAddress[0] = peerHostName[0] = localAddress[0] = 0;
  // Transports blocked by our output would otherwise never be released, since the queue they wait
  // for is gone.
  unlinkForwarding();
}

void STPTransport::lose(uint32_t code, const char* text) {
  // close() clears both the status and the close reason, so the failure must be recorded after it.
  close(nullptr);
  status->set(code, text);
  closeReason = *status;
}

void STPTransport::forwardPacket(STPTransport* target, int32_t hl, int32_t bl) {
  int64_t n = int64_t(hl) + bl;
  int64_t padded = pad4(n);
  target->growOutput(padded);
  std::memcpy(target->outData + target->outStart + target->outLength,
              inData + inStart, size_t(n));
  target->outLength += int32_t(padded);
  // Blocks above 0xA00000 queued bytes; the target's handleWrite() releases once its queue is
  // below that. The bytes are only queued here, not sent.
  if (target->outLength > kForwardBlock) {
    blockedBy.insert(target);
    target->blocking.insert(this);
  }
  inStart += int32_t(padded);
  inLength -= int32_t(padded);
}

// ---------------------------------------------------------------------------
// In-process exchange through output areas

bool STPTransport::setSharedObjectPeer(bool, int32_t* start, int32_t* length,
                                       int32_t* capacity, uint8_t** data,
                                       STPDeliverFn deliver, int32_t pid) {
  sharedObject = 1;
  peerStart = start;
  peerLength = length;
  peerCapacity = capacity;
  peerData = data;
  peerDeliver = deliver;
  peerId = pid;
  // socket stays as it was; the sharedObject flag is what keeps the read, write and close paths
  // away from it.
  connected = 1;
  return true;
}

void STPTransport::getOutputFields(int32_t** start, int32_t** length,
                                   int32_t** capacity, uint8_t*** data) {
  // Gives out the addresses of the fields, not their values, so the peer still finds the area
  // after it has been regrown or replaced. The pointers are valid only while this transport lives.
  if (start) *start = &outStart;
  if (length) *length = &outLength;
  if (capacity) *capacity = &outCapacity;
  if (data) *data = &outData;
}

bool STPTransport::getDeliveryEntry(STPDeliverFn* function, int32_t* idOut) {
  if (function) *function = nullptr;
  if (idOut) *idOut = 0;
  if (findTransportById(id) != this) return false;
  if (function) *function = &STPTransport::deliverById;
  if (idOut) *idOut = id;
  return true;
}

void STPTransport::deliverById(int tid) {
  // Looked up by id rather than by pointer, so a delivery that arrives after the transport is gone
  // does nothing.
  STPTransport* t = findTransportById(tid);
  if (t) t->handleRead(nullptr);
}

void STPTransport::pullSharedObjectInput() {
  if (!peerLength || !peerStart || !peerData || *peerLength == 0) return;
  int64_t n = *peerLength;
  if (n < 0) return;
  if (int64_t(inStart) + inLength + n > inCapacity) {
    // With inLength 100, n 5000 and an initial size of 1000, the new capacity is 200 + 5000 + 1000
    // = 6200.
    regrowArea(inData, inStart, inLength, inCapacity,
               2 * int64_t(inLength) + n + inInitialSize);
  }
  // The copy comes before the two resets below, which empty the peer's output queue in place and
  // let it write from the front again.
  std::memcpy(inData + inStart + inLength, *peerData + *peerStart, size_t(n));
  inLength += int32_t(n);
  *peerLength = 0;
  *peerStart = 0;
  inputIncomplete = 0;
}
