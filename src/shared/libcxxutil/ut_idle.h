// IdleNotifier: the single-threaded event dispatcher of the system.
//
// One global instance serves idle callbacks (Idler), periodic timers
// (TimerListener) and one-shot alarms (AlarmHandler), socket listeners
// (SocketListener) and listeners on waitable descriptors (ObjectListener).
// Nothing runs on its own: a pass happens when somebody calls the three
// notify operations (the event loop and the wait steps of notifier-driven
// retry handlers).  Passes nest: a handler that waits for a reply pumps the
// notifier again, so every dispatch works on a snapshot (idlers), on unlink
// and re-check (timers) or on tables whose removed slots are nulled and
// compacted only when the outermost loop over them ends (listeners).
//
// The wait is one poll() over the active sockets, the active object
// descriptors, the notifier's wake descriptor (an eventfd that stands for the
// window other platforms receive socket notifications on) and the
// completion-queue descriptor; readiness is then taken from a second poll
// with a zero time-out.  Sockets registered for a wait are switched to
// non-blocking mode and stay so, except for listeners that ask for blocking
// mode after each wait.  The wait also watches the child processes that
// have not ended yet: each pass reaps the ended ones (ut_osproc.h), and a
// child's end wakes the wait, so no zombie outlasts a pass.
//
// DeleteAble objects may defer their deletion to the end of the run time.
#pragma once

#include <atomic>
#include <cstdint>

#include "gen_mem.h"
#include "ut_list.h"
#include "ut_retryhandler.h"
#include "ut_splayset.h"

class IdleNotifier;

// ---------------------------------------------------------------------------
// Deferred deletion

class DeleteAble : public gen_object {
 public:
  virtual ~DeleteAble();
  // Destroys this object when the run time of the library ends, in
  // ascending order of `order` (equal orders in the order of deferral).
  void deleteAtExit(float order);
};

// Destroys every deferred object (registered to run once at the end of the
// run time by the first deferral).
void zap_them(void);

// ---------------------------------------------------------------------------
// Clients

class Idler {
 public:
  virtual void idle(IdleNotifier* notifier) = 0;
  // Whether the idler runs in a restricted pass (notifyIdle(true)).
  virtual bool idleDuringWait() = 0;
};

class TimerListener : public gen_object {
 public:
  TimerListener() : notifier_(nullptr) {}
  // Does not unregister the listener.
  virtual ~TimerListener();
  virtual void timerExpired(int now) = 0;
  // Whether the timer may fire from a wait step (notifyTimers(true)).
  virtual bool fireDuringWait();

  IdleNotifier* getNotifier() const { return notifier_; }
  void setNotifier(IdleNotifier* n) { notifier_ = n; }

 private:
  IdleNotifier* notifier_;
};

// A one-shot timer on the global notifier: made with new, it fires once
// from the event loop (never from a wait step) and then destroys itself.
class AlarmHandler : public TimerListener {
 public:
  explicit AlarmHandler(int ms);
  ~AlarmHandler() override;
  void timerExpired(int now) override;
  bool fireDuringWait() override;
  virtual void alarm() = 0;
  // Starts the countdown again with the same period.
  void reschedule();

 protected:
  uint8_t stopped;
};

// A socket to wait on, or (when not active) a listener that is polled on
// every pass: each of its wants then counts as ready at once.
class SocketListener {
 public:
  virtual ~SocketListener();
  virtual bool isActive() = 0;
  virtual int getSocket() = 0;
  virtual bool wantsRead() = 0;
  virtual bool wantsWrite() = 0;
  virtual bool wantsExcept();
  virtual bool hasBufferedInput() = 0;
  virtual bool isClosed() = 0;
  virtual bool restoreBlockingAfterWait();
  virtual void handleRead() = 0;
  virtual void handleWrite() = 0;
  virtual void handleExcept();
  virtual void deliverBufferedInput() = 0;
  virtual void handleClosed() = 0;
};

// Handle value meaning "none".
constexpr uint64_t UT_NO_HANDLE = 0xFFFFFFFFu;

// A waitable handle: here a descriptor polled for input (eventfd, pidfd,
// pipe, timerfd).
class ObjectListener : public DeleteAble {
 public:
  ObjectListener() : handle(UT_NO_HANDLE) {}
  explicit ObjectListener(uint64_t h) : handle(h) {}
  ~ObjectListener() override;
  virtual bool isActive() = 0;
  virtual uint64_t getHandle() = 0;
  virtual void signaled() = 0;

 protected:
  uint64_t handle;
};

// A completion delivered to the notifier's thread (see signalApc/queueApc).
class ApcListener {
 public:
  virtual ~ApcListener();
  virtual uintptr_t getSignalKey() = 0;
  virtual void completed() = 0;
  virtual void setResult(uintptr_t value) = 0;
  virtual bool isReady() = 0;
  virtual uintptr_t getLookupKey() = 0;
};

// ---------------------------------------------------------------------------
// Listener tables: parallel arrays by slot, capacity 16 doubling; removed
// slots are nulled at once and the table is compacted (the last slot moved
// into each hole) when the outermost loop over it ends.

template <typename L, int NFlags>
struct UTListenerTable {
  uint8_t* flags[NFlags];
  L** listeners;
  int32_t count;
  int32_t capacity;
  int32_t depth;

  void init();
  void destroy();
  void append(L* l);
  // Nulls every slot holding l; answers whether there was one.
  bool nullAll(L* l);
  int32_t find(L* l) const;
  void enter() { ++depth; }
  void leave();
  void compact();
};

// readReady, writeReady, exceptReady, asyncSelected.
struct SocketListenerTable : UTListenerTable<SocketListener, 4> {
  enum { READ = 0, WRITE = 1, EXCEPT = 2, ASYNC = 3 };
};
// signaled.
struct ObjectListenerTable : UTListenerTable<ObjectListener, 1> {};
// ready.
struct ApcListenerTable : UTListenerTable<ApcListener, 1> {};

// Window handles stand for descriptors here; this value means "none".
typedef intptr_t UTWindowHandle;
constexpr UTWindowHandle UT_NO_WINDOW = 0xFFFFFFFF;
typedef void (*UTDrainFunction)(UTWindowHandle window);

// The events a socket is registered for when a window is handed in with
// setSocketWindow: read|write|accept 0x0B, read|accept 9, write 2, else 0.
unsigned ut_socket_window_events(bool wantsRead, bool wantsWrite);

// ---------------------------------------------------------------------------

class IdleNotifier : public DeleteAble {
 public:
  // The global notifier, made on first use; null once it was destroyed.
  static IdleNotifier* getGlobal();

  explicit IdleNotifier(bool global = false);
  ~IdleNotifier() override;
  IdleNotifier(const IdleNotifier&) = delete;
  IdleNotifier& operator=(const IdleNotifier&) = delete;

  // Idlers + socket-table slots + timer entries.
  int countRegistrations();

  void addIdler(Idler* idler);
  void removeIdler(Idler* idler);
  void notifyIdle(bool restricted);

  void addTimer(TimerListener* l, int ms);
  bool removeTimer(TimerListener* l);
  int getTimerPeriod(TimerListener* l);
  bool restartTimer(TimerListener* l, int ms);
  // Milliseconds until the next timer that may fire (in a wait step when
  // duringWait), 0 when one is overdue, -1 when there is none.
  int timeToNextTimer(bool duringWait);
  void notifyTimers(bool duringWait);

  void addSocketListener(SocketListener* l);
  void removeSocketListener(SocketListener* l);
  void addObjectListener(ObjectListener* o);
  bool removeObjectListener(ObjectListener* o);
  void addApcListener(ApcListener* c);
  bool removeApcListener(ApcListener* c);

  uintptr_t lookupApcKey(uintptr_t key);
  // On the notifier's thread: flags every listener whose signal key is key
  // and hands it value.
  void signalApc(uintptr_t key, uintptr_t value);
  // From any thread or a signal handler: queues signalApc(key, value) to
  // run on the notifier's thread when its wait wakes.  False when the queue
  // is full.
  bool queueApc(uintptr_t key, uintptr_t value);
  void waitForApc(ApcListener* c);
  void waitAndDispatchApc(ApcListener* c);

  void setSocketWindow(UTWindowHandle window);
  UTWindowHandle getSocketWindow() const { return _sockwin; }
  UTWindowHandle getCreatedSocketWindow() const { return _created_sockwin; }
  void setDrainFunction(UTDrainFunction f) { drainFunction = f; }
  void addTimerWindow(UTWindowHandle w);
  void removeTimerWindow(UTWindowHandle w);
  bool hasTimerWindow(UTWindowHandle w);
  bool setPollOnZeroTimeout(bool on) { return pollOnZeroTimeout = on; }
  bool getPollOnZeroTimeout() const { return pollOnZeroTimeout; }

  bool anyBufferedInput();
  bool dispatchReadyListeners();
  bool dispatchObjectsAndApcs();
  // Waits at most timeout ms (-1: no limit, still cut by the next timer)
  // for a ready socket, a signalled descriptor or a completion, then
  // serves the ready listeners (when dispatch).
  void notifySocketActivity(int timeout, bool dispatch, bool duringWait);

  // For tests: the tables.
  SocketListenerTable* socketTable() { return &sockets; }
  ObjectListenerTable* objectTable() { return &objects; }
  ApcListenerTable* apcTable() { return &apcs; }

  struct TimerEntry {
    TimerListener* listener;
    TimerEntry* next;
    uint32_t period;
    uint32_t deadline;
    uint8_t dead;  // removed while a pass ran; freed when the pass ends
  };

 private:
  UTPointerSet idlers;
  SocketListenerTable sockets;
  TimerEntry timerHead;  // sentinel
  TimerEntry* timerTail;
  int32_t timerDepth;     // passes of notifyTimers running
  TimerEntry* graveyard;  // entries removed during a pass
  bool pollOnZeroTimeout;
  ObjectListenerTable objects;
  ApcListenerTable apcs;
  UTWindowHandle _sockwin;
  UTWindowHandle _created_sockwin;
  UTDrainFunction drainFunction;
  UTPointerSet timerWindows;

  // Completion queue: pushed from any thread or signal handler, run on the
  // notifier's thread.
  struct Completion {
    std::atomic<uint32_t> state;  // 0 free, 1 being written, 2 ready
    uint64_t stamp;
    uintptr_t key;
    uintptr_t value;
  };
  enum { kCompletions = 64 };
  Completion completions[kCompletions];
  std::atomic<uint64_t> completionStamp;
  int completionFd;

  void insertSorted(TimerEntry* e, uint32_t now);
  void insertTimer(TimerListener* l, int ms);
  void unlinkAfter(TimerEntry* prev);
  void freeEntry(TimerEntry* e);
  // Runs the queued completions; answers whether there were any.
  bool runCompletions();
  // Waits (no limit) until a completion arrives or a signal interrupts.
  void waitAlertable();
  void ensureWakeFd();
};

// A retry handler whose wait step runs one pass of each of its notifiers
// (or sleeps the step when it has none).
class IdleNotifierRetryHandler : public RetryHandler {
 public:
  IdleNotifierRetryHandler(unsigned step, IdleNotifier* n);
  IdleNotifierRetryHandler(int limit, unsigned step, IdleNotifier* n);
  ~IdleNotifierRetryHandler() override;
  void setStep(unsigned ms) { step = ms; }
  void addNotifier(IdleNotifier* n);
  bool removeNotifier(IdleNotifier* n);
  void waitStep() override;
  bool reservedQuery() override;

 private:
  uint32_t step;
  UTPointerSet* notifiers;
};
