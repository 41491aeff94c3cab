// The client side of the in-process mode: a program that loads a service
// library itself opens a SharedObjectConnection, which loads the library,
// starts the named service through the library's initializeService export
// on a transport of this process, links both ends through their output
// areas and delivery functions and runs the handshake.  A process-wide
// registry maps connection ids to connections; the id is the cookie the
// library hands back to connectionIdle when it wants this side to collect
// its output.
//
// Also here: linking two transports of this process to each other's
// output areas without delivery functions, so that each end must pull.
#pragma once

#include <cstdint>

#include "gen_mem.h"
#include "stp_specclass.h"
#include "stp_transport.h"

// The library's four exports, as this side calls them.
typedef int (*SOInitializeServiceFn)(const char* serviceName, int* hostStart,
                                     int* hostLength, int* hostCapacity,
                                     unsigned char** hostData, void (*hostDeliver)(int),
                                     int hostTransportId, int** serviceStartOut,
                                     int** serviceLengthOut, int** serviceCapacityOut,
                                     unsigned char*** serviceDataOut,
                                     void (**serviceDeliverOut)(int),
                                     int* serviceTransportIdOut, void (*hostIdle)(int),
                                     int hostCookie, const char* programName);
typedef int (*SONegotiateFn)(int handle);
typedef void (*SOShutdownServiceFn)(int handle);
typedef void (*SODriveIdleFn)(int handle);

class SharedObjectConnection : public gen_object {
 public:
  SharedObjectConnection();
  SharedObjectConnection(const SharedObjectConnection&) = delete;
  SharedObjectConnection& operator=(const SharedObjectConnection&) = delete;

  // Leaves the registry, unlinks the transport from the service's output
  // area, shuts the service down when the library's shutdownService is
  // known and drops the references on spec and transport.  The library
  // stays loaded.
  virtual ~SharedObjectConnection();

  // Loads libraryName (as given, then with ".dll", then with ".so"
  // appended) and connects spec, as local RN 1 and remote RN 2, to the
  // service serviceName in it, handshake included.  false on any failure;
  // what was set up until then is undone by the destructor.
  bool open(const char* libraryName, const char* serviceName, STPSpecClass* spec);

  STPTransport* getTransport() const { return transport; }
  STPSpecClass* getSpec() const { return spec; }
  const char* getLibraryPath() const { return libraryPath; }
  void* getLibrary() const { return library; }
  int32_t getHandle() const { return handle; }
  int32_t getConnectionId() const { return connectionId; }
  SOInitializeServiceFn getInitializeServiceFn() const { return initializeServiceFn; }
  SONegotiateFn getNegotiateFn() const { return negotiateFn; }
  SOShutdownServiceFn getShutdownServiceFn() const { return shutdownServiceFn; }
  SODriveIdleFn getDriveIdleFn() const { return driveIdleFn; }

  // The limit of the wait for the service's tables at the end of open, in
  // milliseconds (10000 by default; 0 or less restores the default).
  static void setAwaitTagsLimitMs(int ms);
  static int getAwaitTagsLimitMs();

 private:
  void unlinkTransport();

  // Fields, in the order of the data model.
  STPTransport* transport = nullptr;  // counted reference
  STPSpecClass* spec = nullptr;       // counted reference
  char* libraryPath = nullptr;        // owned
  void* library = nullptr;
  int32_t handle = 0;
  int32_t connectionId = 0;
  SOInitializeServiceFn initializeServiceFn = nullptr;
  SONegotiateFn negotiateFn = nullptr;
  SOShutdownServiceFn shutdownServiceFn = nullptr;
  SODriveIdleFn driveIdleFn = nullptr;
};

// The connection registry (process-wide, made on first use and dropped
// when its last entry goes).  findConnection gives null for an id it does
// not hold or when there is no registry.
void registerConnection(int32_t id, SharedObjectConnection* connection);
void unregisterConnection(int32_t id);
SharedObjectConnection* findConnection(int32_t id);
// The number of connections registered (0 without a registry).
int32_t countConnections();

// The idle function handed to a library: collects what the service of
// that connection left in its output area.
void connectionIdle(int connectionId);

// Two transports of this process linked to each other's output areas
// (shared-object mode, connected, no delivery functions: each end takes
// the other's bytes only when it pulls).  false when an argument is null.
bool linkSharedObjectPair(STPTransport* a, STPTransport* b);
// Two new transports, linked; the caller owns their construction
// references.
bool makeSharedObjectPair(STPTransport** a, STPTransport** b);
