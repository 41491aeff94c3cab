// The plug-in process's main loop and its process-wide registrations.

#include "svc_eventloop.h"

#include <algorithm>

#include "servicerouter_proxy.h"
#include "ut_idle.h"
#include "ut_retryhandler.h"

namespace {

// Made on first registration and never freed: conditions and actions may
// be static objects destroyed after any other static.
STPVector<ExitCondition*>& globalConditions() {
  static auto* list = new STPVector<ExitCondition*>();
  return *list;
}

// runPass iterates over a copy of this list, since an act() may construct or destroy registered
// actions and so change it.
STPVector<LoopAction*>& globalActions() {
  static auto* list = new STPVector<LoopAction*>();
  return *list;
}

// The last registered global provider wins; replacing one does not remember its predecessor.
SleepTime* g_sleepTime = nullptr;

// Unlinks the first x of list; whether it was there.
template <typename T>
bool unlink(STPVector<T>& list, T x) {
  auto it = std::find(list.begin(), list.end(), x);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

}  // namespace

ExitCondition::ExitCondition(bool registerGlobally) {
  if (registerGlobally) globalConditions().push_back(this);
}

ExitCondition::~ExitCondition() {}

// The flag remembers the registration, so that the destructor searches the process-wide list only
// for actions that entered it.
LoopAction::LoopAction(bool registerGlobally) : registered(registerGlobally ? 1 : 0) {
  if (registerGlobally) globalActions().push_back(this);
}

LoopAction::~LoopAction() {
  if (registered) unlink(globalActions(), this);
}

SleepTime::SleepTime(bool makeGlobal) : isGlobal(makeGlobal ? 1 : 0) {
  if (makeGlobal) g_sleepTime = this;
}

SleepTime::~SleepTime() {
  // The pointer is cleared only while it still names this object: when B has replaced A as the
  // global provider, destroying A leaves B in force.
  if (isGlobal && g_sleepTime == this) g_sleepTime = nullptr;
}

SvcShutdownObject::~SvcShutdownObject() {}

// The loop takes its own copy of the pointers, so removeExitCondition on one loop leaves the
// others and the process-wide list as they are.
Svc_EventLoop::Svc_EventLoop() {
  for (ExitCondition* c : globalConditions()) exitConditions.push_back(c);
}

// Objects come before functions, each group in the order it was added. The loop does not own the
// objects and deletes none of them, so they must still exist here.
Svc_EventLoop::~Svc_EventLoop() {
  for (SvcShutdownObject* o : shutdownObjects) o->shutdown();
  for (ShutdownFunction f : shutdownFunctions) f(0);
}

bool Svc_EventLoop::run() {
  bool requested = false;
  int32_t deadline = 0;
  for (;;) {
    // Fetched anew for every pass, because the pass before may have ended the connection or the
    // proxy itself.
    ServiceRouter_Proxy* proxy = ServiceRouter_Proxy::getGlobal();
    if (!proxy || !proxy->isAlive()) break;
    runPass();
    if (!shouldExit()) {
      // Conditions that lapse cancel the repeat timer, so the next time they hold the request goes
      // out at once.
      requested = false;
      continue;
    }
    int32_t now = ut_get_tick_ms();
    // Signed difference: the tick wraps.
    if (requested && int32_t(uint32_t(now) - uint32_t(deadline)) <= 0) continue;
    proxy = ServiceRouter_Proxy::getGlobal();
    if (proxy) proxy->disconnectFromRouter(nullptr);
    deadline = int32_t(uint32_t(now) + uint32_t(kDisconnectRepeatMs));
    requested = true;
  }
  return true;
}

// A mustExit() wins even after an earlier condition was not ready, which is why the scan goes on
// past it. The exit functions are asked only once every condition agrees. With nothing registered
// the answer is true.
bool Svc_EventLoop::shouldExit() {
  bool all = true;
  for (ExitCondition* c : exitConditions) {
    if (c->mustExit()) return true;
    if (!c->readyToExit()) all = false;
  }
  if (!all) return false;
  for (ExitFunction f : exitFunctions)
    if (!f()) return false;
  return true;
}

bool Svc_EventLoop::runPass() {
  // On copies: an action may add or remove actions; that counts from the
  // next pass.
  if (!loopActions.empty()) {
    STPVector<LoopAction*> copy = loopActions;
    for (LoopAction* a : copy) a->act();
  }
  if (!loopFunctions.empty()) {
    STPVector<LoopFunction> copy = loopFunctions;
    for (LoopFunction f : copy) f();
  }
  if (!globalActions().empty()) {
    STPVector<LoopAction*> copy = globalActions();
    for (LoopAction* a : copy) a->act();
  }
  // The notifier part comes last, so work queued by the actions above is served in the same pass.
  IdleNotifier* n = IdleNotifier::getGlobal();
  if (n) {
    n->notifyIdle(false);
    n->notifyTimers(false);
    n->notifySocketActivity(waitTime(), true, true);
  }
  return true;
}

// The loop's own provider object goes before its function, and both before the global provider;
// setting either to null lets the next source answer.
int Svc_EventLoop::waitTime() {
  if (sleepTimeProvider) return sleepTimeProvider->getSleepTime();
  if (sleepTimeFunction) return sleepTimeFunction();
  if (g_sleepTime) return g_sleepTime->getSleepTime();
  return kDefaultWaitMs;
}

bool Svc_EventLoop::addExitCondition(ExitCondition* c) {
  exitConditions.push_back(c);
  return true;
}
bool Svc_EventLoop::removeExitCondition(ExitCondition* c) { return unlink(exitConditions, c); }
bool Svc_EventLoop::addExitFunction(ExitFunction f) {
  exitFunctions.push_back(f);
  return true;
}
bool Svc_EventLoop::removeExitFunction(ExitFunction f) { return unlink(exitFunctions, f); }
bool Svc_EventLoop::addShutdownObject(SvcShutdownObject* o) {
  shutdownObjects.push_back(o);
  return true;
}
bool Svc_EventLoop::addShutdownFunction(ShutdownFunction f) {
  shutdownFunctions.push_back(f);
  return true;
}
bool Svc_EventLoop::addLoopAction(LoopAction* a) {
  loopActions.push_back(a);
  return true;
}
bool Svc_EventLoop::removeLoopAction(LoopAction* a) { return unlink(loopActions, a); }
bool Svc_EventLoop::addLoopFunction(LoopFunction f) {
  loopFunctions.push_back(f);
  return true;
}
bool Svc_EventLoop::removeLoopFunction(LoopFunction f) { return unlink(loopFunctions, f); }
bool Svc_EventLoop::setSleepTimeProvider(SleepTime* p) {
  sleepTimeProvider = p;
  return true;
}
bool Svc_EventLoop::setSleepTimeFunction(SleepTimeFunction f) {
  sleepTimeFunction = f;
  return true;
}
