// The main loop of a service built into its own plug-in process: it runs
// the registered loop actions, lets the global IdleNotifier serve idlers,
// timers and sockets for a bounded time, and repeats while the router
// connection lives.  When its exit conditions hold it asks the router to
// disconnect this plug-in, again every 30 s until the connection is gone.
#pragma once

#include <cstdint>

#include "stp_alloc.h"

// Agrees to (readyToExit) or forces (mustExit) the end of the loop.  One
// registered globally is picked up by the loops constructed later.
class ExitCondition {
 public:
  ExitCondition() = default;
  explicit ExitCondition(bool registerGlobally);
  virtual ~ExitCondition();
  virtual bool readyToExit() = 0;
  virtual bool mustExit() = 0;
};

// Runs at the start of every pass.  A registered action runs in every
// loop's passes and leaves the process-wide list when destroyed.
class LoopAction {
 public:
  LoopAction() = default;
  explicit LoopAction(bool registerGlobally);
  virtual ~LoopAction();
  virtual void act() = 0;

 private:
  uint8_t registered = 0;
};

// The wait time of a pass in milliseconds.  A global one serves the loops
// that have no provider of their own.
class SleepTime {
 public:
  SleepTime() = default;
  explicit SleepTime(bool makeGlobal);
  virtual ~SleepTime();
  virtual int getSleepTime() = 0;

 private:
  uint8_t isGlobal = 0;
};

// Destroying a loop calls shutdown() of its shutdown objects.
class SvcShutdownObject {
 public:
  virtual ~SvcShutdownObject();
  virtual void shutdown() = 0;
};

class Svc_EventLoop {
 public:
  using ExitFunction = bool (*)();
  using ShutdownFunction = void (*)(int);
  using LoopFunction = void (*)();
  using SleepTimeFunction = int (*)();

  Svc_EventLoop();
  Svc_EventLoop(const Svc_EventLoop&) = delete;
  Svc_EventLoop& operator=(const Svc_EventLoop&) = delete;
  virtual ~Svc_EventLoop();

  // Passes while the global proxy is alive; true.
  virtual bool run();
  virtual bool shouldExit();
  virtual bool runPass();
  virtual int waitTime();

  bool addExitCondition(ExitCondition* c);
  bool removeExitCondition(ExitCondition* c);
  bool addExitFunction(ExitFunction f);
  bool removeExitFunction(ExitFunction f);
  bool addShutdownObject(SvcShutdownObject* o);
  bool addShutdownFunction(ShutdownFunction f);
  bool addLoopAction(LoopAction* a);
  bool removeLoopAction(LoopAction* a);
  bool addLoopFunction(LoopFunction f);
  bool removeLoopFunction(LoopFunction f);
  bool setSleepTimeProvider(SleepTime* p);
  bool setSleepTimeFunction(SleepTimeFunction f);

  // The interval between repeated disconnect requests.
  static constexpr int32_t kDisconnectRepeatMs = 30000;
  static constexpr int kDefaultWaitMs = 1000;

 private:
  STPVector<ExitCondition*> exitConditions;
  STPVector<ExitFunction> exitFunctions;
  STPVector<SvcShutdownObject*> shutdownObjects;
  STPVector<ShutdownFunction> shutdownFunctions;
  STPVector<LoopAction*> loopActions;
  STPVector<LoopFunction> loopFunctions;
  SleepTime* sleepTimeProvider = nullptr;
  SleepTimeFunction sleepTimeFunction = nullptr;
};
