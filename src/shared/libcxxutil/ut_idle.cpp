// IdleNotifier: idlers, timers, alarms, socket and descriptor waiting,
// completions, deferred deletion.

#include "ut_idle.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "gen_host.h"
#include "gen_out.h"
#include "gen_str.h"
#include "gen_switch.h"
#include "ut_osproc.h"
#include "ut_veklog.h"
#include "vorne.h"

namespace {

// The pointer keeps its old value after the notifier is destroyed, so it must not be tested on its
// own; globalDestroyed is what makes getGlobal() answer null from then on.
IdleNotifier* globalNotifier = nullptr;
bool globalDestroyed = false;

// Opens the trace scope of a hot operation for the duration of the call,
// cut off by the operation's spam limiter.
UTLogStats* make_stats(const char* signature) {
  // The callers hold the result in a function-local static, so the counters live on from the first
  // call and the spam limit spans the calls rather than starting anew with each one.
  char* statsName = gen_strcat2("Stats__", signature);
  UTLogStats* s = new UTLogStats(signature, statsName, 25, 100);
  gen_hook_free(statsName);
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Deferred deletion

namespace {

// One registration: the list is kept in ascending order, and zap_them() deletes from its head, so
// lower keys go first.
struct Deferred {
  float order;
  DeleteAble* object;
};

// Null while nothing is registered; the first deleteAtExit() creates the list, and does so again
// after zap_them() has taken it away.
UTTypedList<Deferred>* g_deferred = nullptr;

// Empties the registry when the run time of the library ends (process exit
// or unload of the shared object).
struct ZapAtEnd {
  ~ZapAtEnd() { zap_them(); }
};

}  // namespace

DeleteAble::~DeleteAble() {}

// The object must come from new and must not be deleted by anyone else while it is registered,
// because zap_them() deletes it. With keys 1 and 2 registered, a further 1 lands between them, so
// equal keys are deleted in the order of registration.
void DeleteAble::deleteAtExit(float order) {
  if (!g_deferred) {
    // A function-local static is built once, so the clean-up at exit is set up a single time even
    // if the registry is later emptied and made again.
    static ZapAtEnd zapAtEnd;
    (void)zapAtEnd;
    // Built in place in hook memory, which is why zap_them() calls the destructor by hand and
    // frees with the matching hook instead of using delete.
    g_deferred = new (gen_hook_calloc(1, sizeof(UTTypedList<Deferred>))) UTTypedList<Deferred>();
  }
  // After every entry with an equal or lower key.
  UTListNode* before = g_deferred->head;
  while (before && !(order < UTTypedList<Deferred>::valueOf(before).order)) before = before->next;
  g_deferred->insertBefore(before, &UTTypedList<Deferred>::makeNode(Deferred{order, this})->link);
}

void zap_them(void) {
  VORNE_LogString("deleteable", "zap_them: called");
  if (!g_deferred) {
    VORNE_LogString("deleteable", "zap_them: returning early");
    return;
  }
  UTTypedList<Deferred>* list = g_deferred;
  // The registry is detached before anything is deleted. A destructor that calls deleteAtExit()
  // then starts a fresh registry and cannot disturb the list being emptied here.
  g_deferred = nullptr;
  // The head is read anew each round, and the entry leaves the list before its object is deleted,
  // so no destructor runs while its own entry is still listed.
  while (UTListNode* n = list->head) {
    DeleteAble* obj = UTTypedList<Deferred>::valueOf(n).object;
    list->erase(n);
    delete obj;
  }
  list->~UTTypedList<Deferred>();
  gen_hook_free(list);
  VORNE_LogString("deleteable", "zap_them: returning");
}

// ---------------------------------------------------------------------------
// Client bases

TimerListener::~TimerListener() {}
// By default a timer also fires in passes made while something is being waited for; AlarmHandler
// answers false to be held back until an ordinary pass.
bool TimerListener::fireDuringWait() { return true; }

SocketListener::~SocketListener() {}
// With this default the EXCEPT flag is never raised for a listener, so the empty handleExcept()
// matters only to classes that override both.
bool SocketListener::wantsExcept() { return false; }
bool SocketListener::restoreBlockingAfterWait() { return false; }
void SocketListener::handleExcept() {}

ObjectListener::~ObjectListener() {}
ApcListener::~ApcListener() {}

// ---------------------------------------------------------------------------
// Listener tables

template <typename L, int N>
void UTListenerTable<L, N>::init() {
  // The arrays run in parallel: slot i of listeners belongs to slot i of each flag row, and
  // whatever moves one has to move the others.
  capacity = 16;
  count = 0;
  depth = 0;
  listeners = static_cast<L**>(gen_hook_calloc(capacity, sizeof(L*)));
  for (int f = 0; f < N; ++f) flags[f] = static_cast<uint8_t*>(gen_hook_calloc(capacity, 1));
}

template <typename L, int N>
void UTListenerTable<L, N>::destroy() {
  gen_hook_free(listeners);
  listeners = nullptr;
  for (int f = 0; f < N; ++f) {
    gen_hook_free(flags[f]);
    flags[f] = nullptr;
  }
  count = capacity = 0;
}

// Growth replaces the arrays (16 slots, then 32, then 64), so loops that run callbacks must index
// through the table and not keep a pointer into it. A listener added during a pass lands at the
// end, where a loop that rereads count still reaches it.
template <typename L, int N>
void UTListenerTable<L, N>::append(L* l) {
  if (count == capacity) {
    int32_t grown = capacity * 2;
    L** nl = static_cast<L**>(gen_hook_calloc(grown, sizeof(L*)));
    memcpy(nl, listeners, sizeof(L*) * static_cast<size_t>(count));
    gen_hook_free(listeners);
    listeners = nl;
    for (int f = 0; f < N; ++f) {
      uint8_t* nf = static_cast<uint8_t*>(gen_hook_calloc(grown, 1));
      memcpy(nf, flags[f], static_cast<size_t>(count));
      gen_hook_free(flags[f]);
      flags[f] = nf;
    }
    capacity = grown;
  }
  listeners[count] = l;
  // compact() lowers count without wiping the flag rows, so a reused slot may still hold the flags
  // of its former listener.
  for (int f = 0; f < N; ++f) flags[f][count] = 0;
  ++count;
}

// Slots are emptied but not moved, so slot numbers held by a pass in progress stay valid;
// compact() closes the gaps later. Callbacks may therefore remove listeners, their own included.
template <typename L, int N>
bool UTListenerTable<L, N>::nullAll(L* l) {
  bool any = false;
  for (int32_t i = 0; i < count; ++i) {
    if (listeners[i] == l) {
      listeners[i] = nullptr;
      any = true;
    }
  }
  return any;
}

template <typename L, int N>
int32_t UTListenerTable<L, N>::find(L* l) const {
  for (int32_t i = 0; i < count; ++i)
    if (listeners[i] == l) return i;
  return -1;
}

// Pairs with enter(). Nested passes share the table, so only the outermost leave() may move slots;
// compacting earlier would shift listeners under an outer loop.
template <typename L, int N>
void UTListenerTable<L, N>::leave() {
  if (--depth <= 0) {
    depth = 0;
    compact();
  }
}

// Fills each gap with the last slot, so order is not kept. The inner loop repeats because the slot
// moved in may be empty too: from A, null, C, null the first round brings in a null, the second
// brings in C, and A, C remain.
template <typename L, int N>
void UTListenerTable<L, N>::compact() {
  for (int32_t i = 0; i < count; ++i) {
    while (i < count && listeners[i] == nullptr) {
      --count;
      listeners[i] = listeners[count];
      for (int f = 0; f < N; ++f) flags[f][i] = flags[f][count];
      listeners[count] = nullptr;
    }
  }
}

// The member bodies are in this source file, so a table of another listener type or row count
// needs its own instantiation here. Sockets use four flag rows; the other two use one, meaning
// signalled.
template struct UTListenerTable<SocketListener, 4>;
template struct UTListenerTable<ObjectListener, 1>;
template struct UTListenerTable<ApcListener, 1>;

// Accepting goes with reading because a listening socket reports a waiting connection as readable.
// Here setSocketWindow() uses the result only to tell whether there is anything to register.
unsigned ut_socket_window_events(bool wantsRead, bool wantsWrite) {
  if (wantsRead && wantsWrite) return 0x0B;  // FD_READ | FD_WRITE | FD_ACCEPT
  if (wantsRead) return 9;                   // FD_READ | FD_ACCEPT
  if (wantsWrite) return 2;                  // FD_WRITE
  return 0;
}

// ---------------------------------------------------------------------------
// The notifier object

namespace {

// The default drain function: empties the wake descriptor (without ever
// blocking, whatever kind of descriptor it is).
void default_drain(UTWindowHandle window) {
  // Each read is preceded by a poll with no wait, so a blocking descriptor cannot hang the loop.
  // An eventfd is emptied by one read of eight bytes; for a pipe the bound of 64 rounds takes at
  // most 512 bytes per call, so a busy writer cannot hold the caller here.
  int fd = static_cast<int>(window);
  if (window == UT_NO_WINDOW || fd < 0) return;
  for (int i = 0; i < 64; ++i) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
    uint64_t buf;
    if (read(fd, &buf, sizeof buf) <= 0) return;
  }
}

// The mode belongs to the open file description, so duplicates of the descriptor see the change as
// well. A negative or unusable descriptor is left alone.
void set_nonblocking(int fd, bool on) {
  if (fd < 0) return;
  int fl = fcntl(fd, F_GETFL);
  if (fl < 0) return;
  int want = on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
  if (want != fl) fcntl(fd, F_SETFL, want);
}

}  // namespace

namespace {
// Destroys the global notifier when the program ends or the library that
// holds it is unloaded, so that an unloaded library leaves neither memory
// nor descriptors behind.  It is made right after the notifier, so every
// static object that was built with the notifier in place is destroyed
// before it; later users find getGlobal() answering null.
struct GlobalNotifierReaper {
  // If the global notifier has been deleted already, getGlobal() answers null and the delete does
  // nothing.
  ~GlobalNotifierReaper() { delete IdleNotifier::getGlobal(); }
};
}  // namespace

IdleNotifier* IdleNotifier::getGlobal() {
  if (globalDestroyed) return nullptr;
  if (!globalNotifier) {
    globalNotifier = new IdleNotifier(true);
    static GlobalNotifierReaper reaper;
  }
  return globalNotifier;
}

// timerHead is a sentinel that carries no listener: inserting and unlinking work on the
// predecessor and so need no special case for the first entry. With an empty list timerTail points
// at the sentinel.
IdleNotifier::IdleNotifier(bool global)
    : timerTail(&timerHead),
      timerDepth(0),
      graveyard(nullptr),
      pollOnZeroTimeout(false),
      _sockwin(UT_NO_WINDOW),
      _created_sockwin(UT_NO_WINDOW),
      drainFunction(default_drain),
      completionStamp(0),
      completionFd(-1) {
  gen_assert_fail(!global || globalNotifier == nullptr ? 1 : 0, "!global || globalNotifier == 0",
                  "ut_idle.cpp", __LINE__, 0);
  sockets.init();
  objects.init();
  apcs.init();
  timerHead = TimerEntry{nullptr, nullptr, 0, 0, 0};
  // A completion slot goes from 0 (free) to 1 (being filled) to 2 (ready) and back to 0.
  // queueApc() makes the first two steps and runCompletions() the last.
  for (Completion& c : completions) {
    c.state.store(0, std::memory_order_relaxed);
    c.stamp = 0;
    c.key = c.value = 0;
  }
  // The completion queue's descriptor exists from the start so that other
  // threads and signal handlers never have to create it.
  completionFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  gen_assert_fail(completionFd >= 0, "completionFd >= 0", "ut_idle.cpp", __LINE__, 0);
}

IdleNotifier::~IdleNotifier() {
  // Set before anything is torn down, so code that asks for the global notifier during the
  // destruction gets null and not a half-destroyed object.
  if (this == globalNotifier) globalDestroyed = true;
  idlers.clear();
  sockets.destroy();
  TimerEntry* e = timerHead.next;
  while (e) {
    TimerEntry* next = e->next;
    // The entries belong to the notifier, the listeners do not; a listener is not told that its
    // timer is gone.
    gen_hook_free(e);
    e = next;
  }
  timerHead.next = nullptr;
  timerTail = &timerHead;
  while (graveyard) {
    TimerEntry* next = graveyard->next;
    gen_hook_free(graveyard);
    graveyard = next;
  }
  timerWindows.clear();
  objects.destroy();
  apcs.destroy();
  // Only the descriptor made by ensureWakeFd() is closed; one handed in through setSocketWindow()
  // stays with its owner.
  if (_created_sockwin != UT_NO_WINDOW) close(static_cast<int>(_created_sockwin));
  if (completionFd >= 0) close(completionFd);
}

// Object and completion listeners are not counted. A listener with two timers counts twice, and a
// socket slot emptied during a pass still counts until the outermost leave().
int IdleNotifier::countRegistrations() {
  int n = static_cast<int>(idlers.count()) + sockets.count;
  for (TimerEntry* e = timerHead.next; e; e = e->next) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// Idlers

void IdleNotifier::addIdler(Idler* idler) { idlers.insert(idler); }

void IdleNotifier::removeIdler(Idler* idler) { idlers.erase(idler); }

void IdleNotifier::notifyIdle(bool restricted) {
  static UTLogStats* stats = make_stats("void IdleNotifier::notifyIdle(bool)");
  VorneStackScope scope("void IdleNotifier::notifyIdle(bool)", stats->checkSpam());
  uint32_t n = idlers.count();
  if (n == 0) return;
  void* local[16];
  // Callbacks may add or remove idlers, so the pass walks a copy. Fewer than 16 fit on the stack;
  // an idler added by a callback waits for the next pass.
  void** snap = n < 16 ? local : static_cast<void**>(gen_hook_calloc(n, sizeof(void*)));
  uint32_t len = n < 16 ? 16 : n;
  uint32_t i = 0;
  for (void* p : idlers) {
    gen_assert_fail(i < len, "i < len", "ut_idle.cpp", __LINE__, 0);
    snap[i++] = p;
  }
  for (uint32_t k = 0; k < i; ++k) {
    if (!idlers.contains(snap[k])) continue;  // removed by an earlier callback
    Idler* idler = static_cast<Idler*>(snap[k]);
    if (restricted && !idler->idleDuringWait()) continue;
    idler->idle(this);
  }
  if (snap != local) gen_hook_free(snap);
}

// ---------------------------------------------------------------------------
// Timers

void IdleNotifier::insertSorted(TimerEntry* e, uint32_t now) {
  // Deadlines are compared by their signed distance from now, which survives the wrap of the
  // 32-bit tick. At now 0xFFFFFFF0 a timer of 32 ms gets deadline 0x10 and distance 32, and so
  // sorts after one at 0xFFFFFFF8 with distance 8. Distances must stay below 2^31 ms. Equal
  // deadlines keep their order of insertion.
  int32_t de = static_cast<int32_t>(e->deadline - now);
  TimerEntry* prev = &timerHead;
  while (prev->next && de >= static_cast<int32_t>(prev->next->deadline - now)) prev = prev->next;
  e->next = prev->next;
  prev->next = e;
  if (!e->next) timerTail = e;
}

// prev must have a successor. When the last entry goes, the tail steps back to prev, which may be
// the sentinel.
void IdleNotifier::unlinkAfter(TimerEntry* prev) {
  TimerEntry* e = prev->next;
  prev->next = e->next;
  if (timerTail == e) timerTail = prev;
  e->next = nullptr;
}

void IdleNotifier::freeEntry(TimerEntry* e) {
  // The entry must be unlinked by now, since its next field is reused to chain the graveyard. The
  // dead mark tells notifyTimers() to pass over it, as its listener may no longer exist.
  if (timerDepth > 0) {
    // A pass may still hold the entry in its collection: keep the memory
    // (so a new entry cannot take its address) until the pass has ended.
    e->dead = 1;
    e->next = graveyard;
    graveyard = e;
  } else {
    gen_hook_free(e);
  }
}

// A new entry for l, due ms from now, in its place in the list.
void IdleNotifier::insertTimer(TimerListener* l, int ms) {
  uint32_t now = static_cast<uint32_t>(ut_get_tick_ms());
  TimerEntry* e = static_cast<TimerEntry*>(gen_hook_calloc(1, sizeof(TimerEntry)));
  e->listener = l;
  e->period = static_cast<uint32_t>(ms);
  e->deadline = now + static_cast<uint32_t>(ms);
  insertSorted(e, now);
}

// Earlier timers of the same listener are left running, so two calls give two entries;
// restartTimer() is the way to replace them.
void IdleNotifier::addTimer(TimerListener* l, int ms) {
  insertTimer(l, ms);
  l->setNotifier(this);
}

// Removes every entry of the listener. After an unlink prev stays where it is, because its new
// successor has not been looked at yet.
bool IdleNotifier::removeTimer(TimerListener* l) {
  bool any = false;
  TimerEntry* prev = &timerHead;
  while (prev->next) {
    if (prev->next->listener == l) {
      TimerEntry* e = prev->next;
      unlinkAfter(prev);
      freeEntry(e);
      any = true;
    } else {
      prev = prev->next;
    }
  }
  return any;
}

// With several timers this is the period of the one due first. The answer -1 means the listener
// has none.
int IdleNotifier::getTimerPeriod(TimerListener* l) {
  for (TimerEntry* e = timerHead.next; e; e = e->next)
    if (e->listener == l) return static_cast<int>(e->period);
  return -1;
}

// A listener without a timer is not given one. Several entries of the listener become a single one
// with the new period.
bool IdleNotifier::restartTimer(TimerListener* l, int ms) {
  if (!removeTimer(l)) return false;
  insertTimer(l, ms);
  return true;
}

// The list is sorted, so the first entry that may fire is the next one due. A deadline of 1050
// gives 30 at tick 1020 and 0 at tick 1060; -1 means there is nothing to wait for.
int IdleNotifier::timeToNextTimer(bool duringWait) {
  TimerEntry* e = timerHead.next;
  if (!e) return -1;
  if (duringWait) {
    while (e && !e->listener->fireDuringWait()) e = e->next;
    if (!e) return -1;
  }
  int32_t d = ut_tick_diff(static_cast<int32_t>(e->deadline), ut_get_tick_ms());
  return d >= 0 ? d : 0;
}

void IdleNotifier::notifyTimers(bool duringWait) {
  static UTLogStats* stats = make_stats("void IdleNotifier::notifyTimers(bool)");
  VorneStackScope scope("void IdleNotifier::notifyTimers(bool)", stats->checkSpam());
  if (!timerHead.next) return;
  // One reading of the clock serves the whole pass, so a slow callback does not make further
  // timers due within it.
  uint32_t now = static_cast<uint32_t>(ut_get_tick_ms());
  UTTypedList<TimerEntry*> due;
  for (;;) {
    // The search restarts at the sentinel after each unlink. Entries that may not fire during a
    // wait are stepped over and stay in place; the first other entry that is not due ends the
    // collection.
    TimerEntry* prev = &timerHead;
    if (duringWait)
      while (prev->next && !prev->next->listener->fireDuringWait()) prev = prev->next;
    TimerEntry* e = prev->next;
    if (!e || static_cast<int32_t>(now - e->deadline) < 0) break;
    unlinkAfter(prev);
    due.append(e);
  }
  // Re-arm before anything fires: callbacks then act on the re-armed entry.
  for (UTListNode* n = due.head; n; n = n->next) {
    TimerEntry* e = UTTypedList<TimerEntry*>::valueOf(n);
    // Counted from now and not from the old deadline, so missed periods are not made up: with
    // period 100, deadline 1000 and now 1350 the timer fires once and is next due at 1450. Doing
    // this after the collection also keeps a period of 0 from being collected again without end.
    e->deadline = now + e->period;
    insertSorted(e, now);
  }
  // A callback may start a pass of its own. The counter keeps removed entries in the graveyard
  // until the outermost pass ends, since outer collections may still point at them.
  ++timerDepth;
  for (UTListNode* n = due.head; n; n = n->next) {
    TimerEntry* e = UTTypedList<TimerEntry*>::valueOf(n);
    if (!e->dead) e->listener->timerExpired(static_cast<int>(now));
  }
  if (--timerDepth == 0) {
    while (graveyard) {
      TimerEntry* next = graveyard->next;
      gen_hook_free(graveyard);
      graveyard = next;
    }
  }
  due.clear();
}

// ---------------------------------------------------------------------------
// Alarms

namespace {
// Alarms live on the global notifier, so firing, rescheduling and removal all go through the same
// timer list.
IdleNotifier* alarm_notifier() {
  IdleNotifier* n = IdleNotifier::getGlobal();
  if (!n) gen_fatal(1, "Unable to get IdleNotifier in AlarmHandler.\n");
  return n;
}
}  // namespace

// An alarm has to be created with new, because it deletes itself once it has fired.
AlarmHandler::AlarmHandler(int ms) : stopped(0) { alarm_notifier()->addTimer(this, ms); }

AlarmHandler::~AlarmHandler() {
  // After firing, the timer is gone already; skipping the removal also spares the destructor from
  // needing the global notifier.
  if (!stopped) alarm_notifier()->removeTimer(this);
}

bool AlarmHandler::fireDuringWait() { return false; }

void AlarmHandler::reschedule() {
  if (stopped) return;
  IdleNotifier* n = alarm_notifier();
  // The period must be read before the removal, which discards it. The full period then starts
  // again from now.
  int period = n->getTimerPeriod(this);
  n->removeTimer(this);
  n->addTimer(this, period);
}

void AlarmHandler::timerExpired(int) {
  // Setting stopped first turns a reschedule() made inside alarm() into a no-op. The timer is
  // removed before alarm() runs, so a nested timer pass cannot fire it a second time, and alarm()
  // must not delete the object itself.
  stopped = 1;
  alarm_notifier()->removeTimer(this);
  alarm();
  delete this;
}

// ---------------------------------------------------------------------------
// Retry handler driven by notifiers

IdleNotifierRetryHandler::IdleNotifierRetryHandler(unsigned step_, IdleNotifier* n)
    : RetryHandler(), step(step_),
      notifiers(new (gen_hook_calloc(1, sizeof(UTPointerSet))) UTPointerSet()) {
  // A null notifier leaves the set empty, in which case waitStep() merely sleeps.
  if (n) notifiers->insert(n);
}

IdleNotifierRetryHandler::IdleNotifierRetryHandler(int limit, unsigned step_, IdleNotifier* n)
    : RetryHandler(limit), step(step_),
      notifiers(new (gen_hook_calloc(1, sizeof(UTPointerSet))) UTPointerSet()) {
  if (n) notifiers->insert(n);
}

IdleNotifierRetryHandler::~IdleNotifierRetryHandler() {
  notifiers->~UTPointerSet();
  gen_hook_free(notifiers);
}

void IdleNotifierRetryHandler::addNotifier(IdleNotifier* n) { notifiers->insert(n); }

bool IdleNotifierRetryHandler::removeNotifier(IdleNotifier* n) { return notifiers->erase(n); }

bool IdleNotifierRetryHandler::reservedQuery() { return false; }

void IdleNotifierRetryHandler::waitStep() {
  // Each notifier gets its own wait of up to step ms, one after another: three notifiers with a
  // step of 50 can take 150 ms, plus the time of their callbacks. Due timers and activity shorten
  // it.
  uint32_t n = notifiers->count();
  if (n == 0) {
    gen_sleep_ms(static_cast<int>(step));
    return;
  }
  // A snapshot: a pass may add or remove notifiers of this handler.
  void* local[8];
  void** snap = n <= 8 ? local : static_cast<void**>(gen_hook_calloc(n, sizeof(void*)));
  uint32_t i = 0;
  for (void* p : *notifiers) snap[i++] = p;
  for (uint32_t k = 0; k < i; ++k) {
    // An earlier notifier's callbacks may have taken this one out of the set, and it may be gone,
    // so it is checked before it is used.
    if (!notifiers->contains(snap[k])) continue;
    IdleNotifier* nt = static_cast<IdleNotifier*>(snap[k]);
    nt->notifyIdle(false);
    // Called as a pass during a wait, so alarms and other timers that refuse to fire then are held
    // back.
    nt->notifyTimers(true);
    nt->notifySocketActivity(static_cast<int>(step), true, true);
  }
  if (snap != local) gen_hook_free(snap);
}

// ---------------------------------------------------------------------------
// Listener registration

void IdleNotifier::addSocketListener(SocketListener* l) {
  // Clearing old slots first keeps a listener to one slot, so it is not served twice. Adding it
  // again gives it a new slot with no flags set. Outside a pass, leave() closes the gap at once.
  sockets.enter();
  sockets.nullAll(l);
  sockets.append(l);
  sockets.leave();
}

void IdleNotifier::removeSocketListener(SocketListener* l) {
  sockets.enter();
  sockets.nullAll(l);
  sockets.leave();
}

void IdleNotifier::addObjectListener(ObjectListener* o) { objects.append(o); }

bool IdleNotifier::removeObjectListener(ObjectListener* o) {
  bool any = objects.nullAll(o);
  // Only when no pass is running; otherwise the outermost leave() closes the gaps, since slot
  // numbers are still in use.
  if (any && objects.depth == 0) objects.compact();
  return any;
}

void IdleNotifier::addApcListener(ApcListener* c) { apcs.append(c); }

bool IdleNotifier::removeApcListener(ApcListener* c) {
  bool any = apcs.nullAll(c);
  if (any && apcs.depth == 0) apcs.compact();
  return any;
}

void IdleNotifier::addTimerWindow(UTWindowHandle w) { timerWindows.insert(reinterpret_cast<void*>(w)); }

void IdleNotifier::removeTimerWindow(UTWindowHandle w) {
  timerWindows.erase(reinterpret_cast<void*>(w));
}

bool IdleNotifier::hasTimerWindow(UTWindowHandle w) {
  return timerWindows.contains(reinterpret_cast<void*>(w));
}

void IdleNotifier::setSocketWindow(UTWindowHandle window) {
  _sockwin = window;
  sockets.enter();
  for (int32_t i = 0; i < sockets.count; ++i) {
    SocketListener* l = sockets.listeners[i];
    // Listeners already marked ASYNC were registered by an earlier call and are skipped, so
    // calling again picks up only new or newly active ones.
    if (!l || !l->isActive() || sockets.flags[SocketListenerTable::ASYNC][i]) continue;
    unsigned events = ut_socket_window_events(l->wantsRead(), l->wantsWrite());
    // Registering a socket for notification puts it into non-blocking mode.
    if (events != 0) set_nonblocking(l->getSocket(), true);
    // The listener's own methods ran just above and may have removed it, so the mark is set only
    // if the slot still holds it.
    if (sockets.listeners[i] == l) sockets.flags[SocketListenerTable::ASYNC][i] = 1;
  }
  sockets.leave();
}

// ---------------------------------------------------------------------------
// Completions

uintptr_t IdleNotifier::lookupApcKey(uintptr_t key) {
  // Zero stands for no key, both as the argument and as the answer when no listener matches.
  if (key == 0) return 0;
  uintptr_t found = 0;
  apcs.enter();
  for (int32_t i = 0; i < apcs.count; ++i) {
    ApcListener* c = apcs.listeners[i];
    if (c && c->getLookupKey() == key) {
      found = c->getSignalKey();
      break;
    }
  }
  apcs.leave();
  return found;
}

void IdleNotifier::signalApc(uintptr_t key, uintptr_t value) {
  apcs.enter();
  for (int32_t i = 0; i < apcs.count; ++i) {
    ApcListener* c = apcs.listeners[i];
    if (c && c->getSignalKey() == key) {
      // This only marks the listener and stores the result; completed() runs later, from a
      // dispatch or one of the waits. Every listener with this signal key is marked.
      apcs.flags[0][i] = 1;
      c->setResult(value);
    }
  }
  apcs.leave();
}

// Takes no lock and allocates nothing, so other threads and signal handlers can call it. A false
// answer means no slot was free and the completion was not queued.
bool IdleNotifier::queueApc(uintptr_t key, uintptr_t value) {
  for (Completion& c : completions) {
    uint32_t expect = 0;
    if (c.state.compare_exchange_strong(expect, 1, std::memory_order_acquire)) {
      c.stamp = completionStamp.fetch_add(1, std::memory_order_relaxed);
      c.key = key;
      c.value = value;
      // The release store publishes stamp, key and value together; runCompletions() reads them
      // only after it has seen state 2.
      c.state.store(2, std::memory_order_release);
      uint64_t one = 1;
      // Wakes a poll on the descriptor. The result can be ignored: the write fails when the
      // counter is full, and then the descriptor is readable anyway.
      ssize_t w = write(completionFd, &one, sizeof one);
      (void)w;
      return true;
    }
  }
  return false;
}

bool IdleNotifier::runCompletions() {
  uint64_t buf;
  // The descriptor is emptied before the slots are searched. A completion queued during the search
  // writes again and wakes the next wait; emptying it afterwards could swallow that wake and leave
  // the entry lying there.
  while (read(completionFd, &buf, sizeof buf) > 0) {
  }
  bool any = false;
  for (;;) {
    // The oldest ready entry first.
    Completion* next = nullptr;
    for (Completion& c : completions)
      if (c.state.load(std::memory_order_acquire) == 2 && (!next || c.stamp < next->stamp))
        next = &c;
    if (!next) break;
    // Copied out before the slot is set free, because another thread may claim and overwrite it at
    // once.
    uintptr_t key = next->key, value = next->value;
    next->state.store(0, std::memory_order_release);
    any = true;
    signalApc(key, value);
  }
  return any;
}

void IdleNotifier::waitAlertable() {
  struct pollfd p = {completionFd, POLLIN, 0};
  poll(&p, 1, -1);  // a signal (EINTR) ends the wait as well
  runCompletions();
}

void IdleNotifier::waitForApc(ApcListener* c) {
  if (!c) return;
  // Held across the wait so that idx keeps naming the same slot while callbacks add and remove
  // listeners.
  apcs.enter();
  int32_t idx = apcs.find(c);
  if (idx >= 0) {
    // The second test ends the wait when a callback has removed c; without it the loop would wait
    // for a flag that can no longer come.
    while (!apcs.flags[0][idx] && apcs.listeners[idx] == c) {
      waitAlertable();
      bool done = false;
      for (int32_t i = 0; i < apcs.count; ++i) {
        if (!apcs.listeners[i] || !apcs.flags[0][i]) continue;
        apcs.flags[0][i] = 0;
        // The completed() of c itself is not called here; the return tells the caller. Other
        // flagged listeners in earlier slots are served meanwhile, and those in later slots keep
        // their flags for a later dispatch.
        if (i == idx) {
          done = true;
          break;
        }
        apcs.listeners[i]->completed();
      }
      if (done) break;
    }
    apcs.flags[0][idx] = 0;
  }
  apcs.leave();
}

void IdleNotifier::waitAndDispatchApc(ApcListener* c) {
  if (!c) return;
  apcs.enter();
  int32_t idx = apcs.find(c);
  if (idx >= 0) {
    // Stops as well when a completion removed c while it waited.
    while (!apcs.flags[0][idx] && apcs.listeners[idx] == c) waitAlertable();
    bool ready = apcs.flags[0][idx] != 0;
    // Other listeners flagged during the wait are left for a later dispatch, unlike in
    // waitForApc(). The flag is cleared before the callback so that a completion arriving inside
    // it is not lost.
    apcs.flags[0][idx] = 0;
    if (ready && apcs.listeners[idx] == c) c->completed();
  }
  apcs.leave();
}

// ---------------------------------------------------------------------------
// Waiting and dispatching

bool IdleNotifier::anyBufferedInput() {
  bool any = false;
  sockets.enter();
  for (int32_t i = 0; i < sockets.count && !any; ++i) {
    SocketListener* l = sockets.listeners[i];
    if (l && l->hasBufferedInput()) any = true;
  }
  sockets.leave();
  return any;
}

bool IdleNotifier::dispatchReadyListeners() {
  bool served = false;
  sockets.enter();
  for (int32_t i = 0; i < sockets.count; ++i) {
    SocketListener* l = sockets.listeners[i];
    if (!l) continue;
    if (sockets.flags[SocketListenerTable::READ][i]) {
      // Cleared before the call, so readiness noted by a nested pass inside the handler is kept.
      sockets.flags[SocketListenerTable::READ][i] = 0;
      l->handleRead();
      served = true;
      // The handler may have removed or deleted the listener. Comparing the slot does not touch
      // the object, and it must come before any further use of l; the same check follows the later
      // steps.
      if (sockets.listeners[i] != l) continue;
    }
    if (sockets.flags[SocketListenerTable::EXCEPT][i]) {
      sockets.flags[SocketListenerTable::EXCEPT][i] = 0;
      l->handleExcept();
      served = true;
      if (sockets.listeners[i] != l) continue;
    }
    if (sockets.flags[SocketListenerTable::WRITE][i]) {
      sockets.flags[SocketListenerTable::WRITE][i] = 0;
      l->handleWrite();
      served = true;
      if (sockets.listeners[i] != l) continue;
    }
    // Data already read into the listener's buffer does not show in poll, so it has to be asked
    // for separately.
    if (l->hasBufferedInput()) {
      l->deliverBufferedInput();
      served = true;
      if (sockets.listeners[i] != l) continue;
    }
    if (l->isClosed()) {
      l->handleClosed();
      served = true;
    }
  }
  sockets.leave();
  // With the switch on the answer covers sockets alone, and notifySocketActivity() calls
  // dispatchObjectsAndApcs() itself when no socket was served. With it off, both kinds are served
  // here.
  if (GEN_SWITCH_ON(FixSocketActivityStarvation)) return served;
  bool other = dispatchObjectsAndApcs();
  return served || other;
}

bool IdleNotifier::dispatchObjectsAndApcs() {
  bool served = false;
  objects.enter();
  for (int32_t i = 0; i < objects.count; ++i) {
    ObjectListener* o = objects.listeners[i];
    if (!o || !objects.flags[0][i]) continue;
    objects.flags[0][i] = 0;
    o->signaled();
    served = true;
  }
  objects.leave();
  apcs.enter();
  for (int32_t i = 0; i < apcs.count; ++i) {
    ApcListener* c = apcs.listeners[i];
    // A completion that is flagged but not yet ready keeps its flag and is tried again on the next
    // dispatch.
    if (!c || !apcs.flags[0][i] || !c->isReady()) continue;
    apcs.flags[0][i] = 0;
    c->completed();
    served = true;
  }
  apcs.leave();
  return served;
}

void IdleNotifier::ensureWakeFd() {
  // A descriptor already in place is used as it is. One made here is also noted in
  // _created_sockwin, which is how the destructor knows to close it.
  if (_sockwin != UT_NO_WINDOW) return;
  int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  gen_assert_fail(fd >= 0, "_sockwin != NULL", "ut_idle.cpp", __LINE__, 0);
  _sockwin = fd;
  gen_assert_fail(_created_sockwin == UT_NO_WINDOW, "_created_sockwin == (HWND)0xffffffff",
                  "ut_idle.cpp", __LINE__, 0);
  _created_sockwin = fd;
}

namespace {

// A growable pollfd array that lives on the stack for small sets.
struct PollSet {
  struct pollfd local[32];
  struct pollfd* fds = local;
  uint32_t n = 0;
  uint32_t cap = 32;

  ~PollSet() {
    if (fds != local) gen_hook_free(fds);
  }
  // Returns the index of the new entry. Indexes stay valid when the array grows from 32 to 64 and
  // beyond, pointers into it do not.
  uint32_t add(int fd, short events) {
    if (n == cap) {
      uint32_t grown = cap * 2;
      auto* nf = static_cast<struct pollfd*>(gen_hook_calloc(grown, sizeof(struct pollfd)));
      memcpy(nf, fds, sizeof(struct pollfd) * n);
      if (fds != local) gen_hook_free(fds);
      fds = nf;
      cap = grown;
    }
    fds[n] = {fd, events, 0};
    return n++;
  }
};

}  // namespace

// One pass serves what is flagged already, or else waits up to timeout ms, flags what became ready
// and dispatches it. A negative timeout sets no limit. Without dispatch the flags simply stay for
// a later dispatching call.
void IdleNotifier::notifySocketActivity(int timeout, bool dispatch, bool duringWait) {
  static UTLogStats* stats =
      make_stats("void IdleNotifier::notifySocketActivity(signed int, bool, bool)");
  VorneStackScope scope("void IdleNotifier::notifySocketActivity(signed int, bool, bool)",
                        stats->checkSpam());
  UTTypedList<int> remembered;  // sockets to put back into blocking mode

  // Children that have ended are collected on every pass (and the wait
  // below wakes when one ends), so that none stays a zombie while an event
  // loop runs, whether or not its owner still waits for it.
  ut_proc_reap_ended();

  // Step: serve what is ready already.
  if (dispatch) {
    // Work was done, so the pass ends without waiting and the caller can look at its own condition
    // again.
    if (dispatchReadyListeners()) return;
    if (GEN_SWITCH_ON(FixSocketActivityStarvation) && dispatchObjectsAndApcs()) timeout = 0;
  } else {
    // Nothing may be called back here, so pending work just turns the wait into an immediate
    // return.
    for (int32_t i = 0; i < sockets.count; ++i) {
      SocketListener* l = sockets.listeners[i];
      if (!l) continue;
      if (sockets.flags[SocketListenerTable::READ][i] ||
          sockets.flags[SocketListenerTable::EXCEPT][i] ||
          sockets.flags[SocketListenerTable::WRITE][i] || l->hasBufferedInput() ||
          l->isClosed()) {
        timeout = 0;
        break;
      }
    }
  }

  // Never sleep past the next timer that may fire; an unlimited wait is cut
  // as well, or it would never wake for due timers.
  if (timeout > 0 || timeout < 0) {
    // With a timer due in 120 ms, a timeout of 500 or of -1 becomes 120, while 50 stays 50. Timers
    // that may not fire during this wait are left out, or they would wake it again and again for
    // nothing.
    int t = timeToNextTimer(duringWait);
    if (t >= 0 && (timeout < 0 || t < timeout)) timeout = t;
  }
  if (!dispatch && timeout <= 0 && !pollOnZeroTimeout) return;

  // Held to the end of the pass: the slot numbers noted below must survive removals made by
  // completions and handlers.
  sockets.enter();
  ensureWakeFd();

  bool found = false;  // something flagged or buffered
  PollSet set;
  // The two fixed descriptors come first; sockets, objects and children follow in that order, so
  // the latter two groups can be found by their first index.
  const uint32_t wakeIdx = set.add(static_cast<int>(_sockwin), POLLIN);
  const uint32_t complIdx = set.add(completionFd, POLLIN);

  // Register the sockets of the active listeners for this wait.
  for (int32_t i = 0; i < sockets.count; ++i) {
    SocketListener* l = sockets.listeners[i];
    if (!l) continue;
    short events = 0;
    // A wanted condition is polled for on an active socket and counts as
    // flagged at once on an inactive one.
    auto want = [&](bool wanted, short event, int which) {
      if (!wanted) return;
      if (l->isActive()) {
        events |= event;
      } else {
        sockets.flags[which][i] = 1;
        timeout = 0;
        found = true;
      }
    };
    want(l->wantsWrite(), POLLOUT, SocketListenerTable::WRITE);
    want(l->wantsExcept(), POLLPRI, SocketListenerTable::EXCEPT);
    want(l->wantsRead(), POLLIN, SocketListenerTable::READ);
    if (l->hasBufferedInput()) {
      timeout = 0;
      found = true;
    }
    if (events != 0 && l->isActive()) {
      int fd = l->getSocket();
      // Noted for blocking mode after the wait, whatever mode the socket had before. The other
      // sockets stay non-blocking.
      if (l->restoreBlockingAfterWait()) remembered.prepend(fd);
      set_nonblocking(fd, true);
      set.add(fd, events);
    }
  }

  // The active object listeners' descriptors, in slot order.
  const uint32_t firstObject = set.n;
  int32_t objSlotsLocal[32];
  int32_t* objSlots = objSlotsLocal;
  uint32_t nObjects = 0;
  // Held until the signalled slot is flagged: completions run below may
  // remove object listeners, and the slot numbers must stay valid.
  objects.enter();
  if (objects.count > 0) {
    const int32_t objCap = objects.count > 32 ? objects.count : 32;
    if (objects.count > 32)
      objSlots = static_cast<int32_t*>(gen_hook_calloc(objects.count, sizeof(int32_t)));
    // The second bound protects objSlots, whose size was fixed before the loop, should a
    // listener's method add more listeners.
    for (int32_t i = 0; i < objects.count && static_cast<int32_t>(nObjects) < objCap; ++i) {
      ObjectListener* o = objects.listeners[i];
      if (!o || !o->isActive()) continue;
      objSlots[nObjects++] = i;
      set.add(static_cast<int>(static_cast<int64_t>(o->getHandle())), POLLIN);
    }
  }

  // Last, the descriptors of the children not yet reaped.
  int childFds[64];
  const uint32_t firstChild = set.n;
  const int32_t nChildren = ut_proc_unreaped_fds(childFds, 64);
  for (int32_t i = 0; i < nChildren; ++i) set.add(childFds[i], POLLIN);

  int r = poll(set.fds, set.n, timeout < 0 ? -1 : timeout);
  // Saved at once, because reaping children and changing socket modes below can overwrite errno.
  int pollErrno = errno;
  int childrenEnded = 0;
  // Counted so that they can be taken off r: if two entries are ready and both are children, there
  // is no input to drain and no object to flag.
  for (int32_t i = 0; r > 0 && i < nChildren; ++i)
    if (set.fds[firstChild + i].revents) childrenEnded++;
  if (childrenEnded > 0) ut_proc_reap_ended();

  for (UTListNode* n = remembered.head; n; n = n->next)
    set_nonblocking(UTTypedList<int>::valueOf(n), false);
  remembered.clear();
  timeout = 0;

  bool objectSignalled = false;
  if (r < 0) {
    if (pollErrno == EINTR) {
      // An interrupted wait is a completion wake: completions queued by
      // the signal handler run; nothing is drained.
      runCompletions();
    } else {
      fprintf(stderr, "Wait failed: %s\n", strerror(pollErrno));
    }
  } else if (r > childrenEnded) {
    // Hang-up and error bits are reported by poll without being asked for and count as ready, so a
    // broken descriptor is noticed and does not merely end each wait.
    const short ready = POLLIN | POLLHUP | POLLERR | POLLNVAL;
    bool completionsRan = false;
    if (set.fds[complIdx].revents & ready) completionsRan = runCompletions();
    // As a wait on several objects reports: the lowest ready one only.
    uint32_t k = 0;
    for (; k < nObjects; ++k)
      if (set.fds[firstObject + k].revents & ready) break;
    // If entries 1 and 3 are ready, only the slot of entry 1 is flagged; the other stays readable
    // for a later pass. The wake descriptor is drained only when no object is ready, and not when
    // completions alone ended the wait.
    if (k < nObjects) {
      int32_t slot = objSlots[k];
      // The completions just run may have removed the listener, leaving its slot empty.
      if (slot < objects.count && objects.listeners[slot]) objects.flags[0][slot] = 1;
      objectSignalled = true;
    } else if (!completionsRan || (set.fds[wakeIdx].revents & ready)) {
      // Input for the thread: the wake descriptor or a socket.
      if (drainFunction) drainFunction(_sockwin);
    }
  }
  objects.leave();
  if (objSlots != objSlotsLocal) gen_hook_free(objSlots);

  // Readiness of the sockets now, without waiting.
  PollSet now;
  int32_t slotOfLocal[32];
  int32_t* slotOf = slotOfLocal;
  // Sized from the present count, since completions may have added listeners after the first set
  // was built.
  const int32_t slotCap = sockets.count > 32 ? sockets.count : 32;
  if (sockets.count > 32)
    slotOf = static_cast<int32_t*>(gen_hook_calloc(sockets.count, sizeof(int32_t)));
  for (int32_t i = 0; i < sockets.count && static_cast<int32_t>(now.n) < slotCap; ++i) {
    SocketListener* l = sockets.listeners[i];
    if (!l) continue;
    bool active = l->isActive();
    short events = 0;
    // Asked again rather than carried over from the first round, because a completion may have
    // changed what the listener wants or whether it is active.
    if (l->wantsWrite()) {
      if (active) events |= POLLOUT;
      else sockets.flags[SocketListenerTable::WRITE][i] = 1, found = true;
    }
    if (l->wantsExcept()) {
      if (active) events |= POLLPRI;
      else sockets.flags[SocketListenerTable::EXCEPT][i] = 1, found = true;
    }
    if (l->wantsRead()) {
      if (active) events |= POLLIN;
      else sockets.flags[SocketListenerTable::READ][i] = 1, found = true;
    }
    if (l->hasBufferedInput()) found = true;
    if (events != 0 && active) {
      slotOf[now.n] = i;
      now.add(l->getSocket(), events);
    }
  }
  // Sets no time limit to wait for; it collects all the sockets ready by now, including those that
  // became so after the first poll returned.
  if (now.n > 0 && poll(now.fds, now.n, 0) > 0) {
    for (uint32_t k = 0; k < now.n; ++k) {
      short re = now.fds[k].revents;
      if (re == 0) continue;
      int32_t i = slotOf[k];
      short asked = now.fds[k].events;
      // Only conditions that were asked for are flagged. A hang-up or error counts as readable or
      // writable, so the handler meets it in its next call on the socket; a reply of POLLHUP to a
      // request for POLLIN raises READ alone.
      if ((asked & POLLIN) && (re & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
        sockets.flags[SocketListenerTable::READ][i] = 1, found = true;
      if ((asked & POLLPRI) && (re & (POLLPRI | POLLERR | POLLNVAL)))
        sockets.flags[SocketListenerTable::EXCEPT][i] = 1, found = true;
      if ((asked & POLLOUT) && (re & (POLLOUT | POLLHUP | POLLERR | POLLNVAL)))
        sockets.flags[SocketListenerTable::WRITE][i] = 1, found = true;
    }
  }
  if (slotOf != slotOfLocal) gen_hook_free(slotOf);

  // Buffered input counts as found even though it has no flag, since the dispatch asks for it
  // again.
  if (dispatch && (found || objectSignalled)) dispatchReadyListeners();
  sockets.leave();
}
