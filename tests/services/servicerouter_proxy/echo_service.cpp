// The echo service library: the STP tests' service registered from a
// static initialiser, as a real service library registers its factory.
// Echo answers value + 1; AskHost asks the host (HostAdd) and answers what
// the host said, waiting through the idle notifier.

#include "stp_idleconn.h"
#include "stp_service_testutil.h"
#include "svc_factory.h"

namespace {

class EchoService : public stpsvc::TestSpec {
 public:
  EchoService() : TestSpec(true) {}
  void handleBinaryMessage(STPMessage* m, STPMessage* reply, int32_t id) override {
    if (id != 0) {
      TestSpec::handleBinaryMessage(m, reply, id);
      return;
    }
    uint32_t v = m->getU32(mapTag(stpsvc::SVC_VALUE));
    IdleConnRetryHandler wait(getTransport(), nullptr, nullptr, 5000);
    STPStatus st;
    uint32_t answer = stpsvc::request(this, "HostAdd", v, &st, 0x041, &wait);
    if (reply) reply->putU32(stpsvc::SVC_VALUE, answer);
  }
};

class EchoFactory : public ServiceFactory {
 public:
  EchoFactory() : ServiceFactory("EchoService_so", -1, true) {}
  STPSpecClass* create(STPTransport* t, uint32_t localRN, uint32_t remoteRN) override {
    EchoService* s = new EchoService();
    s->setTransport(t, localRN, remoteRN, 0);
    return s;
  }
};

EchoFactory g_factory;

}  // namespace
