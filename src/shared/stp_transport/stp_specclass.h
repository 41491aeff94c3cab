// The base class of every STP service object: one end of a virtual
// connection (a transport and a pair of RNs).  It holds the protocol's field
// dictionary and message catalogues and what was learnt from the peer at
// negotiation, checks and brackets every send of the generated stubs, takes
// the messages addressed to it through its listener, builds the replies
// they ask for and hands them to the handler of their type, puts off a
// message the transport may not deliver yet, counts its references and
// deletes itself when the last one goes, and carries the send and receive
// logs.
//
// A service derives from it, fills the tables in its constructor (see
// installTables) and overrides the handler operations.
#pragma once

#include <cstdint>

#include "gen_mem.h"
#include "stp_bmsg.h"
#include "stp_log.h"
#include "stp_transport.h"
#include "ut_retryhandler.h"

#include "stp_msgdesc.h"

// Row flags.
enum : uint32_t {
  STP_ROW_REQUEST = 0x001,       // the sender expects a reply
  STP_ROW_ONE_WAY = 0x002,       // an event
  STP_ROW_MAY_DELAY = 0x004,     // on receipt: STP_FLAG_MAY_DELAY
  STP_ROW_DELIVER_NOW = 0x010,   // on receipt: STP_FLAG_DELIVER_NOW
  STP_ROW_FOREGROUND = 0x080,    // on receipt: foreground-window call
  STP_ROW_NO_SEND_LOG = 0x100,   // not written to the send log
};

// The id of an outgoing row whose message the peer lacks.
constexpr uint32_t STP_ID_UNSUPPORTED = 0xFFFFFFFFu;

class STPSpecClass;

// The message listener of a service: registered with the transport for
// types 12 to 15 from the remote RN to the local RN.
class STPSpecClass_HandleMessages : public ResponseListener {
 public:
  explicit STPSpecClass_HandleMessages(STPSpecClass* spec);
  ~STPSpecClass_HandleMessages() override;
  bool handle(STPMessage* message, bool sole) override;
  const char* groupName() const;
  const char* messageName(const STPMessage* message) const;

 private:
  STPSpecClass* spec;
  STPTransport* transport;  // where it is registered
};

// Allows retries while the service's virtual connection is up; holds a
// reference to the service.
class STP_RetryCondition : public RetryCondition {
 public:
  explicit STP_RetryCondition(STPSpecClass* spec);
  ~STP_RetryCondition() override;
  bool allowsRetry() override;

 private:
  STPSpecClass* spec;
};

class STPSpecClass : public gen_object {
 public:
  STPSpecClass();
  STPSpecClass(const STPSpecClass&) = delete;
  STPSpecClass& operator=(const STPSpecClass&) = delete;

  // Virtual operations, in slot order.
  virtual ~STPSpecClass();
  virtual void setRetryHandler(RetryHandler* rt);
  virtual RetryHandler* getRetryHandler();
  virtual void connectionDown();
  virtual uint32_t getDefaultLocalRN() = 0;
  virtual uint32_t getDefaultRemoteRN() = 0;
  virtual void beforeHandleMessage();
  virtual void afterHandleMessage();
  virtual void handleAsciiMessage(STPMessage* message, STPMessage* reply, int32_t id);
  virtual void handleBinaryMessage(STPMessage* message, STPMessage* reply, int32_t id);
  virtual uint8_t handleCmdMessage(STPMessage* message, STPMessage* reply, int32_t id,
                                   uint32_t action);

  // References.
  STPSpecClass* addRef();
  void removeRef();
  int32_t getNumRefs() const { return refCount; }

  // Connection.
  void setTransport(STPTransport* transport, uint32_t localRN, uint32_t remoteRN,
                    int32_t historyId);
  STPTransport* getTransport() const { return transport; }
  int32_t getHistoryId() const { return historyId; }
  void setHistoryId(int32_t id) { historyId = id; }
  uint32_t getLocalRN() const { return localRN; }
  uint32_t getRemoteRN() const { return remoteRN; }
  uint32_t getBusyCount() const { return busyCount; }
  const char* getName() const { return name; }
  const char* getGroupName() const { return groupName; }
  int32_t getIncomingCount() const { return incomingCount; }
  void markSendingDown() { sendingUp = 0; }
  void markReceivingDown() { receivingUp = 0; }
  void markDisconnected();
  bool isSendingDown() const { return !sendingUp; }
  bool isReceivingDown() const { return !receivingUp; }
  bool isDisconnected() const { return !sendingUp && !receivingUp; }
  bool isNegotiated() const { return negotiated != 0; }
  bool isInterfaceReceived() const { return interfaceReceived != 0; }
  bool isSyncPending() const { return syncPending != 0; }

  // Logs.
  void setLogs(STPLog* log);
  void setSendLog(STPLog* log) { sendLog = log; }
  void setReceiveLog(STPLog* log) { receiveLog = log; }
  void setLogsGrowable(bool flag);
  STPLog* getSendLog() const { return sendLog; }
  STPLog* getReceiveLog() const { return receiveLog; }
  void markHistory(bool outgoing);

  // Catalogue lookups.
  const char* incomingMessageName(int32_t id) const;
  int32_t findIncomingId(const char* name) const;
  int32_t findIncomingIdN(const char* name, int32_t length) const;
  const STPMessageDesc* findOutgoing(const char* name) const;
  const STPMessageDesc* findOutgoingN(const char* name, int32_t length) const;

  // Tables as they stand (for the stubs and for inspection).
  int32_t getTagCount() const { return tagCount; }
  const char* const* getTagNames() const { return tagNames; }
  // The peer's number for a local field number, -1 when it lacks it.
  int32_t mapTag(int32_t local) const {
    return (tagMap && local >= 0 && local < tagCount) ? tagMap[local] : -1;
  }
  int32_t getOutgoingCount() const { return outgoingCount; }
  const STPMessageDesc* getOutgoing(int32_t i) const {
    return (outgoing && i >= 0 && i < outgoingCount) ? &outgoing[i] : nullptr;
  }
  const STPMessageDesc* getIncoming(int32_t i) const {
    return (incoming && i >= 0 && i < incomingCount) ? &incoming[i] : nullptr;
  }
  int32_t getPeerOnlyCount() const { return peerOnlyCount; }
  const STPMessageDesc* getPeerOnly(int32_t i) const {
    return (peerOnly && i >= 0 && i < peerOnlyCount) ? &peerOnly[i] : nullptr;
  }
  const char* getPeerName() const { return peerName; }
  const char* getPeerVstamp() const { return peerVstamp; }
  uint32_t getPeerFlags() const { return peerFlags; }
  const char* getReceiveScopeName(int32_t i) const {
    return (receiveScopeNames && i >= 0 && i < incomingCount) ? receiveScopeNames[i] : nullptr;
  }
  const char* getSendScopeName(int32_t i) const {
    return (sendScopeNames && i >= 0 && i < outgoingCount) ? sendScopeNames[i] : nullptr;
  }
  int32_t getDelayedCount() const { return delayedCount; }

  // Sending: the bracket of every send the stubs make.  beginSend opens
  // the SEND line of a row exactly when sendLogTakes(row): the send log
  // takes the row's lines and they reach someone (STPLog::wouldRecord); a
  // stub finishes the line under the same test.
  bool sendLogTakes(const STPMessageDesc* row) const {
    return sendLog && row && !(row->flags & STP_ROW_NO_SEND_LOG) && sendLog->wouldRecord();
  }
  bool beginSend(const STPMessageDesc* row, bool counted, RetryHandler** retryHandlerOut,
                 RetryCondition* condition, STPStatus* status);
  bool endSend(const STPMessageDesc* row, bool counted, RetryHandler* retryHandler,
               RetryCondition* condition, bool ok);
  // Raised by the stubs around waits for a reply.
  void incrementBusy() { busyCount++; }
  void decrementBusy() {
    if (busyCount > 0) busyCount--;
  }

  // Receiving: true when handled now, false when put off.
  bool deliver(STPMessage* message, uint32_t type, int32_t id, bool sole);

  // Negotiation.
  void sendNegotiate(bool flush, RetryHandler* retryHandler, STPStatus* status);
  void awaitTags(RetryHandler* retryHandler, STPStatus* status);
  void negotiate(RetryHandler* retryHandler, STPStatus* status);
  void handleNegotiate(STPMessage* message);
  void handleInterface(STPMessage* message, STPMessage* reply);
  void handleSync();
  void negotiateLocal(RetryHandler* retryHandler, STPStatus* status);
  void requestInterface(RetryHandler* retryHandler, STPStatus* status);
  void synchronize(RetryHandler* retryHandler, STPStatus* status);
  // Writes this side's CTL_MID_NEGOTIATE body into message.
  void writeNegotiateBody(STPMessage* message) const;
  // Writes the reply body of CTL_MID_INTERFACE into message.
  void writeInterfaceBody(STPMessage* message) const;

 protected:
  // For the derived constructor: the protocol's identity and tables.  The
  // dictionary and the incoming catalogue stay the derived class's; the
  // tag map (every entry -1), a private copy of the outgoing catalogue and
  // both scope-name arrays are allocated here.  Rows must be sorted by
  // byte-wise comparison of their names.
  void installTables(const char* groupName, const char* roleName, const char* vstamp,
                     uint32_t flags, int32_t tagCount, const char* const* tagNames,
                     int32_t incomingCount, const STPMessageDesc* incoming,
                     int32_t outgoingCount, const STPMessageDesc* outgoing);

  // Replaces the retry handler unless one was set explicitly.
  void offerDefaultRetryHandler(RetryHandler* rt);
  void rebuildNames();
  void appendPeerOnly(const char* name, int32_t length, uint32_t id, uint32_t flags);

  // Fields, in the order of the data model.
  char* name = nullptr;
  uint8_t negotiated = 0;
  uint8_t interfaceReceived = 0;
  uint8_t syncPending = 0;
  STPTransport* transport = nullptr;
  uint32_t localRN = 0;
  uint32_t remoteRN = 0;
  STPLog* sendLog = nullptr;
  STPLog* receiveLog = nullptr;
  uint32_t busyCount = 0;
  int32_t refCount = 1;
  uint8_t destroyed = 0;
  uint8_t retryHandlerSet = 0;
  RetryHandler* retryHandler = nullptr;
  STPLog* ownLog = nullptr;
  int32_t historyId = 0;
  const char* groupName = nullptr;
  int32_t tagCount = 0;
  const char* const* tagNames = nullptr;
  const char* roleName = "";
  const char* vstamp = "";
  uint32_t flags = 0;
  int32_t incomingCount = 0;
  const STPMessageDesc* incoming = nullptr;
  char** receiveScopeNames = nullptr;
  char* peerName = nullptr;
  char* peerVstamp = nullptr;
  uint32_t peerFlags = 0;
  int32_t* tagMap = nullptr;
  int32_t outgoingCount = 0;
  STPMessageDesc* outgoing = nullptr;
  char** sendScopeNames = nullptr;
  int32_t peerOnlyCount = 0;
  STPMessageDesc* peerOnly = nullptr;
  uint8_t sendingUp = 1;
  uint8_t receivingUp = 1;
  int32_t delayedCount = 0;
  STPSpecClass_HandleMessages* listener = nullptr;
  // Formats fetched by requestInterface for outgoing rows (owned; one slot
  // per outgoing row, null until fetched).
  char** ownedFormats = nullptr;
};
