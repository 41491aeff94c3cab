// The plug-in end of the connection to the service router.  Exactly one
// proxy is global per process; the first service factory constructed (or
// createGlobal) brings it into existence.  In a library loaded in-process
// it is never connected.
//
// A plug-in program calls createGlobal with its argument vector: the -sr_*
// options are taken out of it, and when the process offers services, was
// launched by a router or asks for it, the proxy connects to the router on
// 127.0.0.1, negotiates and introduces itself.  From then on the router's
// messages reach the handlers below from inside any wait of the process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "sr_protocol.h"
#include "stp_alloc.h"
#include "stp_specclass.h"

class ServiceFactory;
class ServiceRouter_Proxy;
class UTCommand;
class STPSocketListener;
class DirectConnect_STPSocketListener;
class Negotiator;
class SharedObjectConnection;

using SRString = std::basic_string<char, std::char_traits<char>, STPHookAllocator<char>>;

// A named value this plug-in offers to the others.
class NameValueResolver : public gen_object {
 public:
  NameValueResolver(const char* name, const char* value, bool sentWithRequests);
  NameValueResolver(const NameValueResolver&) = delete;
  NameValueResolver& operator=(const NameValueResolver&) = delete;
  virtual ~NameValueResolver();
  virtual const char* getName();
  // Both names present and byte-wise equal.
  virtual bool matches(const char* name);
  // The value when matches(name), else null.
  virtual const char* resolve(const char* name);
  bool isSentWithRequests() const { return sentWithRequests != 0; }

 private:
  uint8_t sentWithRequests = 0;
  char* name = nullptr;
  char* value = nullptr;
};

// Keys of the values learnt from other plug-ins: by plug-in id, then by the
// byte order of the name.
struct PluginNameKey {
  int32_t pluginId;
  SRString name;
  bool operator<(const PluginNameKey& o) const {
    if (pluginId != o.pluginId) return pluginId < o.pluginId;
    return name < o.name;
  }
};

// An STP log whose finished lines go to the router as LogMessageEvent.
class ForwardingSTPLog : public STPLog {
 public:
  explicit ForwardingSTPLog(ServiceRouter_Proxy* proxy);
  ~ForwardingSTPLog() override;
  void startLine(STPSpecClass* originator) override;
  void writeLine(const char* text) override;
  // A line is on its way to the router (its send may run router events).
  bool isForwarding() const { return forwarding != 0; }

 private:
  ServiceRouter_Proxy* proxy;
  // Set while a line is being forwarded: the lines that sending it logs
  // would forward themselves without end, so they are dropped.
  uint8_t forwarding = 0;
};

// Told when a service connection died.  Holds a reference on its service.
class ConnectionDiedListener : public gen_object {
 public:
  ConnectionDiedListener();
  explicit ConnectionDiedListener(STPSpecClass* service);
  ConnectionDiedListener(const ConnectionDiedListener&) = delete;
  ConnectionDiedListener& operator=(const ConnectionDiedListener&) = delete;
  virtual ~ConnectionDiedListener();
  virtual void connectionDied(STPSpecClass* service);
  virtual bool removeAfterNotify();
  STPSpecClass* getService() const { return service; }

 private:
  STPSpecClass* service = nullptr;
};

// Told when the proxy shuts down in order.
class SRProxyShutdownListener : public gen_object {
 public:
  SRProxyShutdownListener() = default;
  explicit SRProxyShutdownListener(uint64_t userData) : userData(userData) {}
  virtual ~SRProxyShutdownListener();
  virtual void proxyShutdown(ServiceRouter_Proxy* proxy) = 0;
  uint64_t getUserData() const { return userData; }

 private:
  uint64_t userData = 0;
};

// The router's answer to RequestPluginIdForService, kept under its cookie
// until the request's wait takes it.
struct PluginIdReply {
  PluginIdReply(const char* serviceName, uint32_t pluginId, uint8_t found);
  ~PluginIdReply();
  PluginIdReply(const PluginIdReply&) = delete;
  PluginIdReply& operator=(const PluginIdReply&) = delete;
  char* serviceName = nullptr;
  uint32_t pluginId = 0;
  uint8_t found = 0;
};

// One service connection the proxy holds: the connected service object
// (client or server side), the plug-in at the other end (-1 for a service
// in a shared library of this process), and what ends the connection with
// the record: an owned shared-object connection, or the listener of a
// direct connection, whose transport is closed.
class ServiceConnectionRecord {
 public:
  // Takes a reference on service; takes over the caller's count on
  // directListener.
  ServiceConnectionRecord(STPSpecClass* service, uint8_t isSharedObject, int32_t peerPluginId,
                          uint8_t incoming, SharedObjectConnection* sharedObjectConnection,
                          DirectConnect_STPSocketListener* directListener);
  ~ServiceConnectionRecord();
  ServiceConnectionRecord(const ServiceConnectionRecord&) = delete;
  ServiceConnectionRecord& operator=(const ServiceConnectionRecord&) = delete;

  STPSpecClass* getService() const { return service; }
  int32_t getPeerPluginId() const { return peerPluginId; }
  SharedObjectConnection* getSharedObjectConnection() const { return sharedObjectConnection; }
  DirectConnect_STPSocketListener* getDirectListener() const { return directListener; }
  bool isIncoming() const { return incoming != 0; }
  bool isSharedObject() const { return sharedObject != 0; }

 private:
  STPSpecClass* service;
  int32_t peerPluginId;
  uint8_t sharedObject;
  uint8_t incoming;
  SharedObjectConnection* sharedObjectConnection;
  DirectConnect_STPSocketListener* directListener;
};

// One ConnectionReplyEvent, kept until the request it answers takes it.
struct ConnectionReply {
  ConnectionReply() = default;
  ~ConnectionReply();
  ConnectionReply(const ConnectionReply&) = delete;
  ConnectionReply& operator=(const ConnectionReply&) = delete;
  char* serviceName = nullptr;
  uint32_t localRN = 0;
  uint8_t wasFound = 0;
  uint8_t isSharedObject = 0;
  uint8_t wasAccepted = 0;
  uint32_t serviceRN = 0;
  uint32_t pluginId = 0;
  uint32_t pluginPid = 0;
  char* sharedObjectName = nullptr;
  uint32_t clientCookie = 0;
  char* errorMessage = nullptr;
};

// The process-wide switch of the abnormal-shutdown report.
uint8_t& sr_report_abnormal_shutdown();

class ServiceRouter_Proxy : public ServiceRouter_plugin_Impl {
 public:
  ServiceRouter_Proxy();
  ~ServiceRouter_Proxy() override;

  void connectionDown() override;

  // The global proxy, or null before it was created.
  static ServiceRouter_Proxy* getGlobal();
  // The global proxy, created (unconnected) when there is none.
  static ServiceRouter_Proxy* ensureGlobal();

  // Makes the global proxy when there is none, takes the -sr_* options out
  // of *argc/argv (once per proxy) and connects when that is wanted; 1 on
  // success, 0 when a wanted connection failed.
  static int createGlobal(uint8_t persistent, int* argc, char** argv,
                          const char* applicationName, uint8_t privateRouter,
                          RetryHandler* retry, uint8_t connectNow, uint8_t mayLaunchRouter);
  // Disconnects and drops the global proxy; nothing when there is none.
  static void destroyGlobal(uint8_t waitForChildren);

  // ---- handlers of the router's messages
  void RequestLogDump(const char* reason, uint8_t trace, const char* trace_filename,
                      const char* history_dir, uint64_t history_buf_size) override;
  void LocationEvent(const char* hostname, int32_t port) override;
  void PluginId(int32_t plugin_id) override;
  void ConnectionRequestedEvent(int32_t requesting_plugin_id, int32_t requesting_plugin_pid,
                                int32_t serviceRN, int32_t remoteRN,
                                SRStringList name_value_pairs, uint8_t direct_connect,
                                int32_t direct_connect_port,
                                const char* direct_connect_addr) override;
  void ConnectionDroppedEvent(int32_t serviceRN, int32_t remoteRN) override;
  void ConnectionReplyEvent(const char* serviceName, int32_t localRN, uint8_t wasFound,
                            uint8_t is_shared_object, uint8_t wasAccepted, int32_t serviceRN,
                            int32_t plugin_id, int32_t plugin_pid,
                            const char* shared_object_name, int32_t client_cookie,
                            const char* error_msg) override;
  void PluginIdForServiceReplyEvent(int32_t cookie, const char* service_name,
                                    int32_t plugin_id, uint8_t found) override;
  void RNBlockReservedEvent(SRRNList rn_list) override;
  void PluginConnectedEvent(int32_t cookie, int32_t pluginID, const char* errors) override;
  void ForwardedRequestValueOfNameOnPlugin(int32_t requesting_plugin_id, int32_t my_plugin_id,
                                           const char* name) override;
  void ValueOfNameOnPluginEvent(int32_t plugin_id, const char* name, const char* value) override;
  void StartPlugin(SRStringList args, int32_t cookie, const char* working_dir,
                   SRStringList envs) override;
  void StartLogging(uint8_t log_full_message) override;
  void ShutdownNowEvent(const char* shutdown_message) override;

  // ---- the proxy's sends (a derived class may replace them)
  virtual void DebugPlugin(const char* plugin_name, uint8_t do_debug, const char* debugger,
                           const char* debugger_opts, SRStringList debug_format, uint8_t wait,
                           RetryHandler* rt, STPStatus* status);
  virtual void RequestPluginConnect(const char* host, int32_t port, int32_t cookie, uint8_t wait,
                                    RetryHandler* rt, STPStatus* status);
  virtual void RequestPluginIdForService(int32_t cookie, const char* serviceName,
                                         const char* working_dir, uint8_t startup_if_not_running,
                                         uint8_t wait, RetryHandler* rt, STPStatus* status);
  virtual void RequestServiceRouterDisconnect(uint8_t wait, RetryHandler* rt, STPStatus* status);
  virtual void RequestServiceConnection(const char* serviceName, int32_t providingPluginID,
                                        const char* working_dir, uint8_t local_only,
                                        int32_t client_cookie, uint8_t no_reuse,
                                        uint8_t client_start, uint8_t direct_connect,
                                        int32_t direct_connect_port, uint8_t wait,
                                        RetryHandler* rt, STPStatus* status);
  virtual void DropServiceConnection(int32_t localRN, int32_t serviceRN, uint8_t wait,
                                     RetryHandler* rt, STPStatus* status);
  virtual void ConnectionAcceptedEvent(int32_t serviceRN, int32_t remoteRN, uint8_t accept,
                                       uint8_t wait, RetryHandler* rt, STPStatus* status);
  virtual void StartPluginEvent(int32_t cookie, uint8_t success, const char* error_message,
                                uint8_t wait, RetryHandler* rt, STPStatus* status);
  virtual void SetWorkingDir(const char* working_dir, uint8_t wait, RetryHandler* rt,
                             STPStatus* status);
  virtual void PersistentService(uint8_t persistent, uint8_t wait, RetryHandler* rt,
                                 STPStatus* status);
  virtual void NumPersistentServices(uint32_t* num_persistent, uint32_t* num_total,
                                     RetryHandler* rt, STPStatus* status);
  virtual void ReserveRNBlock(int32_t count, uint8_t wait, RetryHandler* rt, STPStatus* status);
  virtual void ReleaseRN(int32_t rn, uint8_t wait, RetryHandler* rt, STPStatus* status);
  virtual void RegisterServiceList(SRStringList name_list, uint8_t wait, RetryHandler* rt,
                                   STPStatus* status);
  virtual void RequestValueOfNameOnPlugin(int32_t plugin_id, const char* name, uint8_t wait,
                                          RetryHandler* rt, STPStatus* status);
  virtual void ValueOfNameOnPluginResponseEvent(int32_t requesting_plugin_id, int32_t plugin_id,
                                                const char* name, const char* value);

  // ---- state and queries
  bool isAlive() const;
  bool hasLiveTransport() const;
  // Connects first when not connected; null when that fails.
  STPTransport* getRouterTransport();
  // Replaces the proxy's log (null allowed); every holder of the old one,
  // the proxy's own send and receive logs included, is moved to the new one.
  void setLog(STPLog* log);
  bool setPersistent(uint8_t persistent, RetryHandler* retry, STPStatus* status);
  int numPersistentServices(RetryHandler* retry, int32_t* total);
  bool getConnectedPluginInfo(RetryHandler* retry, ConnectedPluginInfoList* list);
  static bool waitForPersistentPlugins(RetryHandler* retry, int32_t timeoutMs);
  static bool reportExtraPersistentServices(RetryHandler* retry);
  static void reportRouterStillRunning(int32_t handle, const char* name);
  static bool wasAnyServiceCreated();

  bool isLaunchedByRouter() const { return launchedByRouter != 0; }
  bool isPersistent() const { return persistent != 0; }
  int32_t getPluginId() const { return pluginId; }
  STPLog* getLog() const { return log; }
  const char* getZone() const { return zone; }
  const char* getRouterDir() const { return routerDir; }
  bool getHadServiceConnection() const { return hadServiceConnection != 0; }
  int32_t getAcceptedConnections() const { return acceptedConnections; }
  int32_t getNumServiceConnections() const {
    return int32_t(establishedConnections.size() + pendingConnections.size());
  }
  // Joined: the handshake succeeded and the router gave this plug-in its id.
  bool isConnectedToRouter() const { return negotiatedWithRouter != 0 && pluginId != -1; }
  bool getMayLaunchRouter() const { return mayLaunchRouter != 0; }
  int32_t getClientStartCookie() const { return clientStartCookie; }
  bool hasClientStartCookieOption() const { return hasClientStartCookie != 0; }
  bool isCleanShutdown() const { return cleanShutdown != 0; }

  // ---- options
  void parseOptions(int* argc, char** argv);
  bool checkOptions();
  void runDebugStartup();
  // Whether a word at 0 .. argc - 2 asks to connect to a given router.
  static bool hasConnectOption(int32_t argc, char** argv);
  // Whether argv[index] is one of the router options; *words its length
  // with its argument.
  static bool isOption(int32_t argc, char** argv, int32_t index, int32_t* words);

  // Option fields, for the connection logic and for inspection.
  int32_t getRouterPort() const { return routerPort; }
  const char* getRouterHost() const { return routerHost; }
  bool isPrivateRouter() const { return privateRouter != 0; }
  bool isNewRouter() const { return newRouter != 0; }
  const char* getRouterLogFile() const { return routerLogFile; }
  const char* getRouterInternalLogFile() const { return routerInternalLogFile; }
  bool getLogFullMessage() const { return logFullMessage != 0; }
  FILE* getLogFile() const { return logFile; }
  const char* getDebugPluginName() const { return debugPluginName; }
  bool getStopDebug() const { return stopDebug != 0; }
  const char* getDebugger() const { return debugger; }
  const char* getDebuggerOpts() const { return debuggerOpts; }
  const SRStringList& getDebugFormat() const { return debugFormat; }
  bool getDebugStartup() const { return debugStartup != 0; }
  const char* getDebugDebugger() const { return debugDebugger; }
  const char* getDebugDebuggerOpts() const { return debugDebuggerOpts; }

  // ---- connecting (to the launching router, an explicit port or the
  // router named by the info file)
  //
  // Waits of the proxy made without a retry handler use the proxy's own:
  // once connected, a time limit over the router connection (the default
  // limit, 30000 ms, unless the program set a handler of its own), so that
  // a router that takes the connection and then fails to answer cannot
  // hold the process for ever.  The limit counts for connections made
  // after it was set.
  static constexpr int32_t kDefaultWaitLimitMs = 30000;
  static void setDefaultWaitLimit(int32_t ms);
  static int32_t getDefaultWaitLimit();
  bool connectToRouter(RetryHandler* retry);
  bool ensureConnected(RetryHandler* retry);
  bool connectToSpecifiedRouter(uint8_t persistent, const char* host, int32_t port,
                                RetryHandler* retry);
  bool attachToTransport(uint8_t persistent, STPTransport* transport, RetryHandler* retry);
  bool initializeWithRouter(uint8_t persistent, RetryHandler* retry);
  bool waitForPluginId(RetryHandler* retry);
  // Starts a private router and initialises; no router can be started in
  // this system, so it reports that and fails.
  bool startupMe(uint8_t persistent, RetryHandler* retry);
  // The router's host and port: the known host, or asked of the router.
  // *host is the proxy's own string.
  bool getRouterLocation(const char** host, int32_t* port, RetryHandler* retry);
  // Asks the router to shut down, with a message.
  bool requestShutdown(const char* message);
  // The orderly goodbye: tells the shutdown listeners, then asks the
  // router to disconnect this plug-in.
  void disconnectFromRouter(RetryHandler* retry);
  // Takes a factory to announce; while not connected it waits in the
  // pending list.
  bool addFactory(ServiceFactory* factory, RetryHandler* retry = nullptr);
  int32_t getPendingFactoryCount() const { return int32_t(pendingFactories.size()); }

  // ---- asynchronous requests answered by cookie-matched events
  // The next cookie of the process (the first is 1).
  static int32_t takeCookie();
  // The plug-in providing serviceName: its id, -1 without an answer, 0
  // when the router cannot be reached.
  int32_t requestPluginIdForService(const char* serviceName, const char* workingDir,
                                    RetryHandler* retry, uint8_t startupIfNotRunning,
                                    uint8_t* found);
  // Has the router start a plug-in program; its plug-in id or -1.  *errors
  // (freed by the caller) receives the router's error text.
  int32_t launchPlugin(char** argv, int32_t argc, RetryHandler* retry, uint8_t clientStart,
                       char** errors, const char* workingDir);
  int32_t launchPluginCommandLine(const char* commandLine, RetryHandler* retry,
                                  uint8_t clientStart, char** errors);
  // Has the router connect a plug-in that waits at host and port.
  int32_t connectPlugin(const char* host, int32_t port, RetryHandler* retry, char** errors);
  int32_t waitForPluginConnected(int32_t cookie, RetryHandler* retry, char** errors);
  // The reply of cookie (deleted by the caller), or null.
  PluginIdReply* waitForPluginIdReply(int32_t cookie, RetryHandler* retry);

  // ---- RNs of this plug-in's services
  // The factory bound to a service RN, or null.
  ServiceFactory* getFactoryForRN(uint32_t rn) const;
  // The first RN bound to factory, or 0.
  uint32_t getRNForFactory(const ServiceFactory* factory) const;
  int32_t getWaitingFactoryCount() const { return int32_t(registeredFactories.size()); }
  const STPVector<uint32_t>& getSpareRNs() const { return spareRNs; }

  // ---- name resolvers and values on plug-ins
  void addNameResolver(NameValueResolver* resolver);
  int32_t countForwardedResolvers() const;
  const char* getValueOfNameOnPlugin(int32_t pluginId, const char* name, RetryHandler* retry);
  char* waitForValueOfName(int32_t pluginId, const char* name, RetryHandler* retry);
  const char* getPluginCwd(int32_t pluginId, RetryHandler* retry);
  static char* resolvePathForPlugin(int32_t pluginId, const char* path, RetryHandler* retry);
  // path as the plug-in at the other end of service's connection means
  // it: a URL, or any path of a service without a plug-in at the other end
  // (no record, or a service in a shared library), as it stands; else as
  // resolvePathForPlugin resolves it for that plug-in.  A new string; null
  // for a null path.
  char* resolvePathForService(STPSpecClass* service, const char* path, RetryHandler* retry);

  // ---- listeners
  void addConnectionDiedListener(ConnectionDiedListener* listener);
  bool removeConnectionDiedListener(ConnectionDiedListener* listener);
  void addShutdownListener(SRProxyShutdownListener* listener);
  bool removeShutdownListener(SRProxyShutdownListener* listener);
  void notifyConnectionDied(STPSpecClass* service);
  void notifyShutdown();

  // ---- requests and environment
  static void setReportAbnormalShutdown(uint8_t flag);
  void setEnvironmentVariable(const char* name, const char* value);
  char* getEnvironmentVariable(const char* name);
  void setWaitForChildren(uint8_t flag) { waitForChildren = flag; }
  int dumpPluginLog(int32_t plugin_id, const char* reason, uint8_t trace,
                    const char* trace_filename, const char* history_dir,
                    uint64_t history_buf_size);
  int debugPlugin(const char* plugin_name, uint8_t do_debug);
  STPVector<uint32_t> getChildPids() const;
  // The program base name kept for a started plug-in's handle, or null.
  const char* getChildName(int32_t handle) const;
  int32_t killChild(int32_t handle);
  // Takes ownership of a started plug-in process (named by its program's
  // base name, or null).
  void adoptChild(UTCommand* child, const char* name);

  // ---- service connections
  // The next client cookie of this proxy (the first is 0).
  uint32_t takeClientCookie() { return nextClientCookie++; }
  // Asks the router for a connection of client to serviceName, provided
  // by any plug-in; true once client is connected and negotiated.
  bool requestServiceConnection(const char* serviceName, STPSpecClass* client, uint8_t* wasFound,
                                uint8_t* wasAccepted, RetryHandler* retry,
                                const char* workingDir, uint8_t localOnly, uint8_t noReuse,
                                uint8_t clientStart, uint8_t directConnect, char** errors);
  // The same with the providing plug-in given; true only when the service
  // was found and accepted and the connection was set up.
  bool requestServiceConnectionFromPlugin(const char* serviceName, STPSpecClass* client,
                                          int32_t providingPluginId, RetryHandler* retry,
                                          uint8_t directConnect, char** errors);
  // Waits for the reply of clientCookie and sets up the connection it
  // describes.  *errors (freed by the caller) receives the reason of a
  // failure.  The wait owns directListener's count.
  bool waitForConnectionReply(const char* serviceName, STPSpecClass* client, uint8_t* wasFound,
                              uint8_t* wasAccepted, uint32_t clientCookie, RetryHandler* retry,
                              DirectConnect_STPSocketListener* directListener, char** errors);
  // Ends a connection from this side; refused (false, nothing done) while
  // the service is busy, unless force.
  bool dropServiceConnection(STPSpecClass* service, RetryHandler* retry, uint8_t force);
  STPSpecClass* getServiceForPlugin(int32_t pluginId) const;
  int32_t getPluginIdForService(STPSpecClass* service) const;
  bool isOutgoingConnection(STPSpecClass* service) const;
  void addEstablishedConnection(STPSpecClass* service, uint8_t isSharedObject,
                                int32_t peerPluginId, uint8_t incoming,
                                SharedObjectConnection* sharedObjectConnection,
                                DirectConnect_STPSocketListener* directListener);
  void addEstablishedRecord(ServiceConnectionRecord* record);
  void removeEstablishedConnection(STPSpecClass* service);
  void addPendingConnection(STPSpecClass* service, int32_t peerPluginId, uint8_t incoming,
                            DirectConnect_STPSocketListener* directListener);
  void removePendingConnection(STPSpecClass* service);
  ServiceConnectionRecord* takePendingConnection(STPSpecClass* service);
  // Deletes a record taken out of its list; its service lets go of the
  // proxy's logs, and retired logs nothing holds any more go.
  void discardRecord(ServiceConnectionRecord* record);
  int32_t getEstablishedCount() const { return int32_t(establishedConnections.size()); }
  int32_t getPendingCount() const { return int32_t(pendingConnections.size()); }
  int32_t getConnectionReplyCount() const { return int32_t(connectionReplies.size()); }
  Negotiator* getNegotiator() const { return negotiator; }
  void setHadServiceConnection() { hadServiceConnection = 1; }
  void countAcceptedConnection() { acceptedConnections++; }

  // The RNs in use (bound to this plug-in's services).
  void reserveRN(uint32_t rn) { reservedRNs[rn] = 1; }
  bool isReservedRN(uint32_t rn) const { return reservedRNs.count(rn) != 0; }

 private:
  // Runs one wait step at a time until done() holds; false when the router
  // connection (or alsoWatched, when given) or the retry handler ends the
  // wait first.
  template <typename Done>
  bool waitLoop(RetryHandler* retry, bool stopOnDisconnect, Done done,
                STPTransport* alsoWatched = nullptr);
  template <typename Send, typename Done>
  bool waitLoopAfter(RetryHandler* retry, bool stopOnDisconnect, Send send, Done done,
                     STPTransport* alsoWatched = nullptr);
  bool connectTransport(const char* host, int32_t port, int32_t historyId);
  // Makes t the router transport (RN 2 to the router's RN 1), served from
  // the idle notifier, with the proxy's own time-limited retry handler.
  void useRouterTransport(STPTransport* t, int32_t historyId);
  void dropRouterListener();
  // Frees the event replies nobody took.
  void freeEventReplies();
  void SetEnvironmentVariableNow(const char* name, const char* value);
  // One SetEnvironmentVariable per stored pair, in name order.
  void sendDelayedEnvironment(RetryHandler* retry);
  // Keeps the replaced log while something of this proxy may still write
  // to it (see releaseRetiredLogs).
  void retireLog(STPLog* old);
  // Frees every retired log that neither this proxy's own send and
  // receive logs, nor a connection it holds, nor a live direct listener
  // uses any more.
  void releaseRetiredLogs();
  // A service leaving this proxy's care lets go of the proxy's logs.
  void releaseLogsOf(STPSpecClass* service);
  // Ends a record taken out of its list: releases or uncounts it, marks
  // the service down, tells the listeners and deletes it.
  void closeConnectionRecord(ServiceConnectionRecord* record, bool fromEstablished,
                             bool outgoing);
  // The handshake of a client connection through the router, bounded.
  void negotiateClient(STPSpecClass* client, RetryHandler* retry, STPStatus* status);
  // A listening direct transport and its listener; null on failure.
  DirectConnect_STPSocketListener* makeDirectListener(int* port);
  void freeConnections();

  uint32_t nextClientCookie = 0;  // for service requests
  Negotiator* negotiator = nullptr;
  STPVector<ServiceConnectionRecord*> establishedConnections;
  STPVector<ServiceConnectionRecord*> pendingConnections;
  STPVector<ConnectionReply*> connectionReplies;
  int32_t pluginId = -1;
  uint8_t negotiatedWithRouter = 0;
  uint8_t persistent = 0;
  STPMap<SRString, SRString> delayedEnvironment;
  uint8_t connecting = 0;
  uint8_t connectWanted = 0;
  uint8_t setupComplete = 0;
  uint8_t launchedByRouter = 0;
  uint8_t mayLaunchRouter = 1;
  uint8_t optionsTaken = 0;
  uint8_t waitForChildren = 0;
  char* zone = nullptr;
  int32_t clientStartCookie = -1;
  uint8_t hasClientStartCookie = 0;
  char* applicationName = nullptr;
  uint8_t hadServiceConnection = 0;
  int32_t acceptedConnections = 0;
  STPVector<ServiceFactory*> pendingFactories;
  STPVector<ServiceFactory*> registeredFactories;
  STPMap<PluginNameKey, char*> valuesOnPlugins;
  STPMap<uint32_t, uint8_t> reservedRNs;
  STPMap<uint32_t, ServiceFactory*> serviceByRN;
  // Serves the router transport from the global IdleNotifier.
  STPSocketListener* routerListener = nullptr;
  struct PluginConnectedReply {
    int32_t pluginId;
    char* errors;
  };
  STPMap<int32_t, PluginConnectedReply> pluginConnectedReplies;
  STPMap<int32_t, PluginIdReply*> pluginIdReplies;
  STPVector<NameValueResolver*> nameResolvers;
  STPVector<ConnectionDiedListener*> connectionDiedListeners;
  STPVector<SRProxyShutdownListener*> shutdownListeners;
  STPVector<uint32_t> spareRNs;
  STPMap<PluginNameKey, char*> valueReplies;
  STPLog* log = nullptr;
  // Logs replaced while something still holds them.
  STPVector<STPLog*> retiredLogs;
  FILE* logFile = nullptr;
  uint8_t privateRouter = 0;
  uint8_t newRouter = 0;
  STPVector<UTCommand*> pluginChildren;
  STPMap<int32_t, SRString> childNames;
  int32_t routerPort = 0;
  char* routerHost = nullptr;
  char* debugPluginName = nullptr;
  uint8_t stopDebug = 0;
  char* debugger = nullptr;
  char* debuggerOpts = nullptr;
  SRStringList debugFormat{0, nullptr};
  uint8_t debugStartup = 0;
  char* debugDebugger = nullptr;
  char* debugDebuggerOpts = nullptr;
  char* routerDir = nullptr;
  char* routerLogFile = nullptr;
  char* routerInternalLogFile = nullptr;
  uint8_t logFullMessage = 0;
  uint8_t cleanShutdown = 0;
};

// The proxy's wait for something the router sends: it counts as an
// awaited message (router messages arriving meanwhile are nested), and
// ends when done() holds (true), or when the router transport is down, the
// virtual connection is down (when stopOnDisconnect), alsoWatched is down or
// the retry handler gives up (false).  Without any retry handler it has no
// time limit.
template <typename Done>
bool ServiceRouter_Proxy::waitLoop(RetryHandler* retry, bool stopOnDisconnect, Done done,
                                   STPTransport* alsoWatched) {
  return waitLoopAfter(retry, stopOnDisconnect, [] {}, done, alsoWatched);
}

// The same wait, with send() run once the wait counts as an awaited
// message and before the retry handler's time starts.
template <typename Send, typename Done>
bool ServiceRouter_Proxy::waitLoopAfter(RetryHandler* retry, bool stopOnDisconnect, Send send,
                                        Done done, STPTransport* alsoWatched) {
  MessageDepthGuard depth(true);
  STP_RetryCondition condition(this);
  RetryHandler* rt = retry ? retry : getRetryHandler();
  send();
  if (rt) {
    rt->start();
    rt->installCondition(&condition);
  }
  bool ok = false;
  for (;;) {
    if (done()) {
      ok = true;
      break;
    }
    STPTransport* t = transport;
    if (!t || t->isDown()) break;
    if (alsoWatched && alsoWatched->isDown()) break;
    if (stopOnDisconnect && isDisconnected()) break;
    if (rt) {
      if (!rt->retryOp()) break;
      rt->waitStep();
    } else {
      t->serviceOnce(10000, nullptr);
    }
  }
  if (rt) {
    rt->uninstallCondition(&condition);
    rt->finish();
  }
  return ok;
}
