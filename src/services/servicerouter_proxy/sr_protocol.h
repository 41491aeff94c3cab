// The plug-in side of the service-router protocol: its identity, the two
// message catalogues, the field dictionary, the wire records and their
// codecs, the dispatcher of the fourteen router messages and one sender per
// message the plug-in sends.
//
// The codec is driven by the catalogue formats themselves: each format is
// split once into its fields (name, kind and local field number), and the
// dispatcher and the senders walk those fields in format order.
#pragma once

#include <cstdint>

#include "gen_mem.h"
#include "stp_bmsg.h"
#include "stp_log.h"
#include "stp_msgdesc.h"
#include "stp_specclass.h"
#include "stp_transport.h"
#include "ut_retryhandler.h"

// ---------------------------------------------------------------------------
// Wire records

// A counted list of strings; any element may be null.  Empty: {0, null}.
struct SRStringList {
  int32_t count;
  char** data;
};
// A counted list of RNs.  Empty: {0, null}.
struct SRRNList {
  int32_t count;
  uint32_t* data;
};

void SRStringList_makeEmpty(SRStringList* list);
// Frees every element and the array; leaves the list empty.
void SRStringList_destroy(SRStringList* list);
void SRRNList_makeEmpty(SRRNList* list);
void SRRNList_destroy(SRRNList* list);

// One plug-in the router knows.
class ConnectedPluginInfo : public gen_object {
 public:
  ConnectedPluginInfo() = default;
  ConnectedPluginInfo(const ConnectedPluginInfo&) = delete;
  ConnectedPluginInfo& operator=(const ConnectedPluginInfo&) = delete;
  virtual ~ConnectedPluginInfo();

  uint8_t _persistent = 0;
  char* _exec = nullptr;  // owned
  int32_t _pid = -1;
  int32_t _pluginID = -1;
  uint8_t _onSameHostAsCaller = 0;
};

class ConnectedPluginInfoList : public gen_object {
 public:
  ConnectedPluginInfoList() = default;
  ConnectedPluginInfoList(const ConnectedPluginInfoList&) = delete;
  ConnectedPluginInfoList& operator=(const ConnectedPluginInfoList&) = delete;
  virtual ~ConnectedPluginInfoList();
  // Destroys every record and the array; leaves the list empty.
  void clear();

  int32_t count = 0;
  ConnectedPluginInfo* data = nullptr;  // owned array of count records
};

// Codecs.  print appends to the open line of log; pack writes into the
// current group of message under the local field numbers; unpack reads the
// current group of message through tagMap (local number -> peer number),
// allocating what the record owns (the record's earlier contents are
// released first).
void SR_print(const ConnectedPluginInfo& r, STPLog* log);
void SR_pack(const ConnectedPluginInfo& r, STPMessage* m);
void SR_unpack(ConnectedPluginInfo* r, STPMessage* m, const int32_t* tagMap);
void SR_print(const ConnectedPluginInfoList& r, STPLog* log);
void SR_pack(const ConnectedPluginInfoList& r, STPMessage* m);
void SR_unpack(ConnectedPluginInfoList* r, STPMessage* m, const int32_t* tagMap);
void SR_print(const SRStringList& r, STPLog* log);
void SR_pack(const SRStringList& r, STPMessage* m);
void SR_unpack(SRStringList* r, STPMessage* m, const int32_t* tagMap);
void SR_print(const SRRNList& r, STPLog* log);
void SR_pack(const SRRNList& r, STPMessage* m);
void SR_unpack(SRRNList* r, STPMessage* m, const int32_t* tagMap);

// ---------------------------------------------------------------------------
// Tables

enum : int32_t {
  SR_NUM_TAGS = 69,
  SR_NUM_INCOMING = 14,
  SR_NUM_OUTGOING = 24,
};

// Local field numbers the codecs use by name.
enum : int32_t {
  SR_TAG_COUNT = 11,
  SR_TAG_DATA = 12,
};

// Indexes of the incoming catalogue.
enum SRIncoming : int32_t {
  SR_IN_ConnectionDroppedEvent = 0,
  SR_IN_ConnectionReplyEvent,
  SR_IN_ConnectionRequestedEvent,
  SR_IN_ForwardedRequestValueOfNameOnPlugin,
  SR_IN_LocationEvent,
  SR_IN_PluginConnectedEvent,
  SR_IN_PluginId,
  SR_IN_PluginIdForServiceReplyEvent,
  SR_IN_RNBlockReservedEvent,
  SR_IN_RequestLogDump,
  SR_IN_ShutdownNowEvent,
  SR_IN_StartLogging,
  SR_IN_StartPlugin,
  SR_IN_ValueOfNameOnPluginEvent,
};

// Indexes of the outgoing catalogue.
enum SROutgoing : int32_t {
  SR_OUT_ConnectionAcceptedEvent = 0,
  SR_OUT_DebugPlugin,
  SR_OUT_DropServiceConnection,
  SR_OUT_DumpPluginLog,
  SR_OUT_GetConnectedPluginInfo,
  SR_OUT_GetEnvironmentVariable,
  SR_OUT_LogMessageEvent,
  SR_OUT_NumPersistentServices,
  SR_OUT_PersistentService,
  SR_OUT_RegisterServiceList,
  SR_OUT_ReleaseRN,
  SR_OUT_RequestLocation,
  SR_OUT_RequestPluginConnect,
  SR_OUT_RequestPluginIdForService,
  SR_OUT_RequestPluginLaunch,
  SR_OUT_RequestServiceConnection,
  SR_OUT_RequestServiceRouterDisconnect,
  SR_OUT_RequestValueOfNameOnPlugin,
  SR_OUT_ReserveRNBlock,
  SR_OUT_SetEnvironmentVariable,
  SR_OUT_SetWorkingDir,
  SR_OUT_ShutdownNow,
  SR_OUT_StartPluginEvent,
  SR_OUT_ValueOfNameOnPluginResponseEvent,
};

extern const char* const sr_tag_names[SR_NUM_TAGS];
extern const STPMessageDesc sr_incoming[SR_NUM_INCOMING];
extern const STPMessageDesc sr_outgoing[SR_NUM_OUTGOING];

// The fields of one format, split once.
enum SRKind : uint8_t {
  SRK_U1,
  SRK_U4,
  SRK_U8,
  SRK_STR,
  SRK_FN,
  SRK_STRLIST,   // {count data:*(count)[%str%]}
  SRK_RNLIST,    // {count data:%dar%(count, %u4%)}
  SRK_INFOLIST,  // {count data:*(count)[{...}]}
};

struct SRField {
  const char* name;  // points into the dictionary
  int32_t tag;       // local field number
  SRKind kind;
};

enum : int32_t { SR_MAX_FIELDS = 12 };

struct SRFormat {
  int32_t numIn = 0;
  int32_t numOut = 0;
  SRField in[SR_MAX_FIELDS];
  SRField out[SR_MAX_FIELDS];
};

// The split format of an incoming or outgoing row.
const SRFormat& sr_incoming_format(int32_t index);
const SRFormat& sr_outgoing_format(int32_t index);
// Splits fmt; false when it holds something this codec does not know (a
// name outside the dictionary, an unknown element, too many fields).
bool sr_parse_format(const char* fmt, SRFormat* out);

// One field's value while it is decoded or sent.
struct SRValue {
  uint64_t u = 0;
  const char* s = nullptr;
  SRStringList strings{0, nullptr};
  SRRNList rns{0, nullptr};
  ConnectedPluginInfoList* infos = nullptr;
};

// ---------------------------------------------------------------------------
// The protocol object

class ServiceRouter_plugin_Impl : public STPSpecClass {
 public:
  ServiceRouter_plugin_Impl();
  ~ServiceRouter_plugin_Impl() override;

  void connectionDown() override;
  uint32_t getDefaultLocalRN() override { return 1; }
  uint32_t getDefaultRemoteRN() override { return 2; }
  void handleBinaryMessage(STPMessage* message, STPMessage* reply, int32_t id) override;

  // Handlers of the router's messages.  Strings and lists belong to the
  // dispatcher and are freed when the handler returns.
  virtual void RequestLogDump(const char* reason, uint8_t trace, const char* trace_filename,
                              const char* history_dir, uint64_t history_buf_size) = 0;
  virtual void LocationEvent(const char* hostname, int32_t port) = 0;
  virtual void PluginId(int32_t plugin_id) = 0;
  virtual void ConnectionRequestedEvent(int32_t requesting_plugin_id,
                                        int32_t requesting_plugin_pid, int32_t serviceRN,
                                        int32_t remoteRN, SRStringList name_value_pairs,
                                        uint8_t direct_connect, int32_t direct_connect_port,
                                        const char* direct_connect_addr) = 0;
  virtual void ConnectionDroppedEvent(int32_t serviceRN, int32_t remoteRN) = 0;
  virtual void ConnectionReplyEvent(const char* serviceName, int32_t localRN, uint8_t wasFound,
                                    uint8_t is_shared_object, uint8_t wasAccepted,
                                    int32_t serviceRN, int32_t plugin_id, int32_t plugin_pid,
                                    const char* shared_object_name, int32_t client_cookie,
                                    const char* error_msg) = 0;
  virtual void PluginIdForServiceReplyEvent(int32_t cookie, const char* service_name,
                                            int32_t plugin_id, uint8_t found) = 0;
  virtual void RNBlockReservedEvent(SRRNList rn_list) = 0;
  virtual void PluginConnectedEvent(int32_t cookie, int32_t pluginID, const char* errors) = 0;
  virtual void ForwardedRequestValueOfNameOnPlugin(int32_t requesting_plugin_id,
                                                   int32_t my_plugin_id, const char* name) = 0;
  virtual void ValueOfNameOnPluginEvent(int32_t plugin_id, const char* name,
                                        const char* value) = 0;
  virtual void StartPlugin(SRStringList args, int32_t cookie, const char* working_dir,
                           SRStringList envs) = 0;
  virtual void StartLogging(uint8_t log_full_message) = 0;
  virtual void ShutdownNowEvent(const char* shutdown_message) = 0;

  // Senders.  The one-way senders end in (wait, retry handler, status);
  // a null retry handler means the connection's own, a null status is
  // allowed.  The three replying senders always wait.
  void send_ConnectionAcceptedEvent(int32_t serviceRN, int32_t remoteRN, uint8_t accept,
                                    uint8_t wait, RetryHandler* rt, STPStatus* status);
  void send_DebugPlugin(const char* plugin_name, uint8_t do_debug, const char* debugger,
                        const char* debugger_opts, SRStringList debug_format, uint8_t wait,
                        RetryHandler* rt, STPStatus* status);
  void send_DropServiceConnection(int32_t localRN, int32_t serviceRN, uint8_t wait,
                                  RetryHandler* rt, STPStatus* status);
  void send_DumpPluginLog(int32_t plugin_id, const char* reason, uint8_t trace,
                          const char* trace_filename, const char* history_dir,
                          uint64_t history_buf_size, uint8_t wait, RetryHandler* rt,
                          STPStatus* status);
  void send_GetConnectedPluginInfo(ConnectedPluginInfoList* plugin_info, RetryHandler* rt,
                                   STPStatus* status);
  void send_GetEnvironmentVariable(const char* variable, char** value, RetryHandler* rt,
                                   STPStatus* status);
  void send_LogMessageEvent(const char* message, uint8_t wait, RetryHandler* rt,
                            STPStatus* status);
  void send_NumPersistentServices(uint32_t* num_persistent, uint32_t* num_total,
                                  RetryHandler* rt, STPStatus* status);
  void send_PersistentService(uint8_t persistent, uint8_t wait, RetryHandler* rt,
                              STPStatus* status);
  void send_RegisterServiceList(SRStringList name_list, uint8_t wait, RetryHandler* rt,
                                STPStatus* status);
  void send_ReleaseRN(int32_t rn, uint8_t wait, RetryHandler* rt, STPStatus* status);
  void send_RequestLocation(uint8_t wait, RetryHandler* rt, STPStatus* status);
  void send_RequestPluginConnect(const char* host, int32_t port, int32_t cookie, uint8_t wait,
                                 RetryHandler* rt, STPStatus* status);
  void send_RequestPluginIdForService(int32_t cookie, const char* serviceName,
                                      const char* working_dir, uint8_t startup_if_not_running,
                                      uint8_t wait, RetryHandler* rt, STPStatus* status);
  void send_RequestPluginLaunch(SRStringList argv, int32_t cookie, uint8_t client_start,
                                const char* working_dir, uint8_t wait, RetryHandler* rt,
                                STPStatus* status);
  void send_RequestServiceConnection(const char* serviceName, int32_t providingPluginID,
                                     SRStringList name_value_pairs, const char* working_dir,
                                     uint8_t local_only, int32_t client_cookie,
                                     uint8_t no_reuse, uint8_t client_start,
                                     uint8_t direct_connect, int32_t direct_connect_port,
                                     uint8_t wait, RetryHandler* rt, STPStatus* status);
  void send_RequestServiceRouterDisconnect(uint8_t wait, RetryHandler* rt, STPStatus* status);
  void send_RequestValueOfNameOnPlugin(int32_t plugin_id, const char* name, uint8_t wait,
                                       RetryHandler* rt, STPStatus* status);
  void send_ReserveRNBlock(int32_t count, uint8_t wait, RetryHandler* rt, STPStatus* status);
  void send_SetEnvironmentVariable(const char* variable, const char* value, uint8_t wait,
                                   RetryHandler* rt, STPStatus* status);
  void send_SetWorkingDir(const char* working_dir, uint8_t wait, RetryHandler* rt,
                          STPStatus* status);
  void send_ShutdownNow(const char* shutdown_message, uint8_t wait, RetryHandler* rt,
                        STPStatus* status);
  void send_StartPluginEvent(int32_t cookie, uint8_t success, const char* error_message,
                             uint8_t wait, RetryHandler* rt, STPStatus* status);
  void send_ValueOfNameOnPluginResponseEvent(int32_t requesting_plugin_id, int32_t plugin_id,
                                             const char* name, const char* value, uint8_t wait,
                                             RetryHandler* rt, STPStatus* status);

 private:
  // The one-way send engine over row index with the input values in
  // format order.
  void sendOneWay(int32_t row, SRValue* values, uint8_t wait, RetryHandler* rt,
                  STPStatus* status);
  // The replying send engine: out receives the reply fields (strings as
  // new allocations, the plug-in list into out[i].infos) only when a reply
  // came; the answer says whether one did.
  bool sendAndAwait(int32_t row, SRValue* in, SRValue* out, RetryHandler* rt,
                    STPStatus* status);
};
