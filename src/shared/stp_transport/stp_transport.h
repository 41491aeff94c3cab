// The STP transport: one end of a physical STP connection (a TCP socket, a
// listening socket that turns into the accepted connection, a socket handed
// over, or a pair of in-process output areas), with its framed output queue,
// the splitting of received bytes into packets, the routing of packets to
// listeners under the delivery rule, and sending and awaiting replies under
// retry handlers.
//
// Everything runs on one thread; operations re-enter each other (a packet
// handler called from handleRead may send and await on the same transport),
// which the reference count, the process-wide depths and the conversation
// frames make safe.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "gen_mem.h"
#include "stp_alloc.h"
#include "stp_bmsg.h"
#include "ut_retryhandler.h"

// The result record of every transport operation.
struct STPStatus {
  const char* text = "";  // never owned
  uint32_t code = 0;      // 0 ok, 1 failure, 3 misuse, 5 closed, 7 time-out,
                          // 8 not supported by the peer
  STPStatus() = default;
  void set(uint32_t c, const char* t) {
    code = c;
    text = t;
  }
  void clear() { set(0, ""); }
  bool ok() const { return code == 0; }
};

class STPMessage;
class STPTransport;

// A message listener: offered each routed message of its key.
class ResponseListener : public gen_object {
 public:
  virtual ~ResponseListener();
  // true: dealt with; false: may not run now, offer it again later.
  virtual bool handle(STPMessage* message, bool sole) = 0;
};

// Chooses the transport that carries a received packet onward.
class STPForwarder : public gen_object {
 public:
  virtual ~STPForwarder();
  // The transport for packets to receiverRN, or null to route them here.
  virtual STPTransport* forwardTarget(uint32_t receiverRN) = 0;
};

// A conversation frame: a message's context is (a << 16) | b.
struct ContextFrame : public gen_object {
  uint16_t a = 0;
  uint16_t b = 0;
  uint16_t depth = 0;
  uint32_t flags = 0;
  ContextFrame* next = nullptr;
};

// The peer's delivery function: called with the receiving transport's id.
typedef void (*STPDeliverFn)(int);

class STPTransport : public gen_object {
 public:
  explicit STPTransport(int32_t initialSize);
  STPTransport(const STPTransport&) = delete;
  STPTransport& operator=(const STPTransport&) = delete;

  // Reference counting: starts at 1; below 1 the transport destroys itself.
  void addRef();
  void removeRef();
  int32_t getRefCount() const { return refCount; }
  int32_t getId() const { return id; }

  // The transport table: ids from 1, never reused.
  static STPTransport* findTransportById(int32_t id);
  // The first live transport in construction order, or null.
  static STPTransport* firstTransport();

  // Connection set-up.
  bool connect(const char* host, int port, STPStatus* status);
  bool listen(int port, RetryHandler* retryHandler, STPStatus* status);
  bool startListenOnFD(int socket, STPStatus* status);
  bool listenOnFD(int socket, bool closeListener, RetryHandler* retryHandler,
                  STPStatus* status);
  bool tryAccept(bool closeListener, STPStatus* status);
  bool bindFD(int socket, STPStatus* status);
  void serveOneClient(int port, STPStatus* status);

  // Static socket operations.  Failures return -1 (never descriptor 0,
  // which is a valid descriptor here).
  static int connectToServer(const char* host, int port, STPStatus* status);
  static int getListenSocket(int port, STPStatus* status, bool loopbackOnly);
  static int getListenSocketAnyPort(int* port, STPStatus* status,
                                    bool loopbackOnly);
  static int acceptClient(int listenSocket, bool closeListener,
                          STPStatus* status);
  static void closeSocket(int socket, bool noShutdown);
  static void closeSocketNoShutdown(int socket, STPStatus* status);

  // Queries.
  bool isConnected() const { return connected; }
  bool isListening() const { return listening; }
  bool isDown() const { return !connected && !listening; }
  STPStatus* getStatus() { return status; }
  // Why the connection went down: the failure that closed it (the peer
  // closed or reset it, a read or write failed, a damaged packet came), or
  // code 0 when it was closed from this side.  Kept until it is closed or
  // lost again, so a wait that notices the loss later can still tell why.
  const STPStatus& getCloseReason() const { return closeReason; }
  int getSocket() const;
  bool isSharedObject() const { return sharedObject; }
  bool getLastSent(uint32_t* type, uint32_t* id) const;
  bool needsWrite() const;
  bool hasPendingOutput() const;
  bool hasInput() const;
  void setNoShutdownOnClose() { noShutdownOnClose = 1; }
  void setForwarder(STPForwarder* resolver) { forwarder = resolver; }
  int32_t pendingOutput() const { return outLength; }
  int32_t pendingInput() const { return inLength; }
  bool isInputIncomplete() const { return inputIncomplete; }
  uint32_t lastSerial() const { return serial; }
  void setLastSerial(uint32_t s) { serial = s; }

  // Output and input.
  uint32_t enqueueMessage(STPMessage* message);
  void handleWrite(STPStatus* status);
  void handleRead(STPStatus* status);
  void splitPackets(STPStatus* status);
  void serviceOnce(int ms, STPStatus* status);
  static void serviceFirst(int ms, STPTransport* const* transports, int count,
                           STPStatus* status);
  void close(STPStatus* status);

  // Forwarding.
  void forwardPacket(STPTransport* target, int32_t headerLength,
                     int32_t bodyLength);
  bool isForwardingBlocked() const { return !blockedBy.empty(); }

  // Addresses; pointers into the transport's caches, or null.
  const char* getPeerAddress(bool useCache);
  const char* getLocalAddress(bool useCache);
  const char* getPeerHostName(bool useCache);

  // Listeners and routing.
  void addListener(uint32_t senderRN, uint32_t receiverRN,
                   ResponseListener* listener, uint32_t type);
  void removeListener(ResponseListener* listener);
  void routeMessage(STPMessage* message);
  bool mayDeliverNow(const STPMessage* message) const;
  bool hasBufferedInput() const;
  bool hasDelayed() const { return !delayed.empty(); }
  STPMessage* takeReply(uint32_t serial);
  bool takeUnclaimed(uint32_t senderRN, uint32_t receiverRN, uint32_t type);
  void noteSync(const STPMessage* message);
  size_t countReplies() const { return replies.size(); }
  size_t countUnclaimed() const { return unclaimed.size(); }
  size_t countDelayed() const { return delayed.size(); }
  bool isAwaited(uint32_t s) const {
    return std::find(awaitedSerials.begin(), awaitedSerials.end(), s) !=
           awaitedSerials.end();
  }

  // Conversation contexts and depths (process-wide).
  static ContextFrame* currentContext();
  static ContextFrame* contextForReply();
  static void pushContext(uint32_t context, uint32_t depth, uint32_t flags);
  static void popContext();
  static void setTopLevelContextId(uint16_t a);
  static void incrementMessageDepth();
  static void decrementMessageDepth();
  static int32_t getMessageDepth() { return messageDepth; }
  static bool isHandlingMessage() { return messageDepth > 0; }
  static int32_t getSendDepth() { return sendDepth; }
  static int32_t getExclusiveWaits() { return exclusiveWaits; }
  static bool contextStackEmpty() { return frameStack == nullptr; }
  static const ContextFrame& topLevelFrame() { return topFrame; }

  // Process-wide counters of the delivery rule: messages being handled or
  // awaited, sends waiting for their bytes to be written, and awaits whose
  // frame is exclusive.
  static int32_t messageDepth;
  static int32_t sendDepth;
  static int32_t exclusiveWaits;

  // Messages, sending and awaiting.
  STPMessage* newMessage(uint32_t senderRN, uint32_t receiverRN, uint32_t type,
                         uint32_t id, uint32_t flags);
  STPMessage* newReply(uint32_t senderRN, uint32_t receiverRN,
                       uint32_t replySerial, uint32_t flags);
  uint32_t sendMessage(STPMessage* message, RetryHandler* retryHandler,
                       STPStatus* status);
  uint32_t postMessage(STPMessage* message, int maxRounds, STPStatus* status);
  STPMessage* awaitResponse(uint32_t serial, RetryHandler* retryHandler,
                            RetryCondition* condition, STPStatus* status);
  void awaitSync(uint32_t localRN, uint32_t remoteRN,
                 RetryHandler* retryHandler, STPStatus* status);
  void sendSync(uint32_t localRN, uint32_t remoteRN);
  bool takeSync(uint32_t senderRN, uint32_t receiverRN);

  // In-process mode: the peer's output-area fields and delivery function.
  bool setSharedObjectPeer(bool flag, int32_t* peerStart, int32_t* peerLength,
                           int32_t* peerCapacity, uint8_t** peerData,
                           STPDeliverFn peerDeliver, int32_t peerId);
  void getOutputFields(int32_t** start, int32_t** length, int32_t** capacity,
                       uint8_t*** data);
  bool getDeliveryEntry(STPDeliverFn* function, int32_t* id);
  static void deliverById(int id);
  void pullSharedObjectInput();

 private:
  ~STPTransport();

  struct ListenerKey {
    int32_t sender, receiver, type;
    bool operator<(const ListenerKey& o) const {
      if (sender != o.sender) return sender < o.sender;
      if (receiver != o.receiver) return receiver < o.receiver;
      return type < o.type;
    }
  };
  using ListenerList = STPVector<ResponseListener*>;

  // Sets the transport status and copies it to the caller's record.
  void report(STPStatus* out, uint32_t code, const char* text);
  // Closes the connection on a failure: the status and the close reason
  // become {code, text}.
  void lose(uint32_t code, const char* text);
  void copyStatus(STPStatus* out) const;
  void resetArea(bool output);
  void growOutput(int64_t padded);
  void offerDelayed();
  void destroyMessages(STPVector<STPMessage*>& list);
  void unlinkForwarding();
  bool waitStepOk(RetryHandler* retryHandler, STPStatus* st);

  // Fields, in the order of the data model.
  uint8_t destroying = 0;
  int32_t refCount = 1;
  STPStatus* status = nullptr;
  uint32_t serial = 1;
  uint8_t listening = 0;
  int listenSocket = -1;
  uint8_t acceptPending = 0;
  uint8_t connected = 0;
  int socket = -1;
  uint8_t noShutdownOnClose = 0;
  char peerAddress[1024] = {};
  char peerHostName[1024] = {};
  char localAddress[1024] = {};
  uint8_t sentSomething = 0;
  uint32_t lastSentType = 0, lastSentId = 0;
  int32_t outStart = 0, outLength = 0, outInitialSize = 0, outCapacity = 0;
  uint8_t* outData = nullptr;
  int32_t inStart = 0, inLength = 0, inInitialSize = 0, inCapacity = 0;
  uint8_t* inData = nullptr;
  uint8_t inputIncomplete = 0;
  STPVector<STPMessage*> replies;
  STPVector<STPMessage*> unclaimed;
  STPVector<STPMessage*> delayed;
  // Few at a time; a vector keeps its room, so awaiting allocates nothing
  // once it has grown.
  STPVector<uint32_t> awaitedSerials;
  STPMap<ListenerKey, ListenerList> listeners;
  STPVector<std::pair<uint32_t, uint32_t>> syncs;
  STPForwarder* forwarder = nullptr;
  uint8_t sharedObject = 0;
  int32_t* peerStart = nullptr;
  int32_t* peerLength = nullptr;
  int32_t* peerCapacity = nullptr;
  uint8_t** peerData = nullptr;
  STPDeliverFn peerDeliver = nullptr;
  int32_t peerId = 0;
  STPSet<STPTransport*> blockedBy;  // _forwarding_blocked_by_set
  STPSet<STPTransport*> blocking;   // _forwarding_blocking_set
  int32_t id = 0;
  STPStatus closeReason;

  // Process-wide state.
  static ContextFrame* frameStack;
  static ContextFrame* frameFree;
  static ContextFrame topFrame;
  static uint16_t conversationCounter;
  static void freeAllFrames();

  friend class MessageDepthGuard;
};

// Raises the message depth for its scope (through the first transport;
// nothing while no transport exists).
class MessageDepthGuard {
 public:
  explicit MessageDepthGuard(bool active);
  ~MessageDepthGuard();
  MessageDepthGuard(const MessageDepthGuard&) = delete;
  MessageDepthGuard& operator=(const MessageDepthGuard&) = delete;

 private:
  uint8_t active;
  [[maybe_unused]] STPTransport* transport = nullptr;  // kept for layout
  bool raised = false;
};

// Writes the program name, ": " and the formatted text to standard error.
void stp_print_error(const char* format, ...);

// ---------------------------------------------------------------------------
// Retry handlers tied to a transport

class STPRetryHandler : public RetryHandler {
 public:
  STPRetryHandler();
  explicit STPRetryHandler(int limit);
  explicit STPRetryHandler(STPTransport* transport);
  STPRetryHandler(STPTransport* transport, int limit);
  ~STPRetryHandler() override;

  bool retryOp() override;
  void waitStep() override;
  bool reservedQuery() override;

  STPTransport* getTransport() const { return transport; }

 protected:
  STPTransport* transport = nullptr;  // no reference is held
};

// A limit of exactly ms milliseconds (ms from 1 up).
class TimeoutSTPRetryHandler : public STPRetryHandler {
 public:
  TimeoutSTPRetryHandler(STPTransport* transport, int ms);
  ~TimeoutSTPRetryHandler() override;
};
