// Service factories, the factory list and the global router proxy.

#include <gtest/gtest.h>

#include "servicerouter_proxy.h"
#include "stp_service_testutil.h"
#include "svc_factory.h"

namespace {

// Exercises the factory base class, the list of globally registered factories and the global proxy
// through a stub that counts its create calls and can be told to return null. The stub ignores the
// transport and both numbers, so the tests can pass a null transport. Factories live on the stack,
// so scope decides when each one leaves the list.
class CountingFactory : public ServiceFactory {
 public:
  CountingFactory(const char* name, int32_t max, bool global, bool makes = true)
      : ServiceFactory(name, max, global), makes(makes) {}
  CountingFactory(ServiceRouter_Proxy* proxy, const char* name, int32_t max)
      : ServiceFactory(proxy, name, max), makes(true) {}
  STPSpecClass* create(STPTransport*, uint32_t, uint32_t) override {
    creates++;
    return makes ? new stpsvc::TestSpec(true) : nullptr;
  }
  bool makes;
  int creates = 0;
};

TEST(ServiceFactory, FirstFactoryBringsTheUnconnectedGlobalProxy) {
  // Both null checks must come before f, whose construction brings the proxy into being.
  EXPECT_EQ(ServiceRouter_Proxy::getGlobal(), nullptr);
  EXPECT_EQ(getFactoryList(), nullptr);
  CountingFactory f("First", -1, false);
  ServiceRouter_Proxy* p = ServiceRouter_Proxy::getGlobal();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->getTransport(), nullptr);
  EXPECT_FALSE(p->isConnectedToRouter());
  EXPECT_EQ(p->getPluginId(), -1);
  EXPECT_EQ(p->getDefaultLocalRN(), 1u);
  EXPECT_EQ(getFactoryList(), nullptr);  // not registered globally
  CountingFactory g("Second", -1, false);
  EXPECT_EQ(ServiceRouter_Proxy::getGlobal(), p);  // still the one proxy
  // Only this constructor takes the proxy, and the count of 1 shows that f and g are not pending
  // on it.
  CountingFactory viaProxy(p, "Third", 1);
  EXPECT_EQ(p->getPendingFactoryCount(), 1);
}

TEST(ServiceFactory, LimitsAndCreation) {
  // A maximum of 0 refuses before create is reached, so creates stays 0; -1 sets no limit.
  CountingFactory never("Never", 0, false);
  EXPECT_FALSE(never.canCreate());
  EXPECT_EQ(never.createService(nullptr, 2, 1), nullptr);
  EXPECT_EQ(never.creates, 0);

  // This flag spans all factories and an earlier test may have set it, so the failed creation is
  // checked against the prior value, not false.
  bool anyBefore = ServiceFactory::anyServiceCreated();
  CountingFactory fails("Fails", -1, false, false);
  EXPECT_EQ(fails.createService(nullptr, 2, 1), nullptr);
  EXPECT_EQ(fails.creates, 1);
  EXPECT_FALSE(fails.wasCreated());
  EXPECT_EQ(ServiceFactory::anyServiceCreated(), anyBefore);

  CountingFactory always("Always", -1, false);
  for (int i = 0; i < 3; i++) {
    STPSpecClass* s = always.createService(nullptr, 2, 1);
    ASSERT_NE(s, nullptr);
    // The caller owns the single reference; dropping it each round brings the instance count back
    // to 0, while wasCreated stays true.
    EXPECT_EQ(s->getNumRefs(), 1);
    s->removeRef();
  }
  EXPECT_TRUE(always.wasCreated());
  EXPECT_TRUE(ServiceFactory::anyServiceCreated());
  EXPECT_EQ(always.getInstanceCount(), 0);
  EXPECT_STREQ(always.getName(), "Always");
}

TEST(ServiceFactory, ListFindsTheFirstOfANameExactly) {
  CountingFactory a("Dup", -1, true);
  CountingFactory b("Dup", -1, true);
  ServiceFactoryList* list = getFactoryList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(getFactoryCount(list), 2);
  EXPECT_EQ(findFactory(list, "Dup"), &a);
  EXPECT_EQ(findFactory(list, "dup"), nullptr);
  EXPECT_EQ(findFactory(list, nullptr), nullptr);
  EXPECT_EQ(findFactory(nullptr, "Dup"), nullptr);
  {
    // a and b keep the list alive, so the list pointer is still usable after c is destroyed.
    CountingFactory c("Gone", -1, true);
    EXPECT_EQ(findFactory(list, "Gone"), &c);
  }
  // A factory that went away is no longer listed.
  EXPECT_EQ(findFactory(list, "Gone"), nullptr);
  EXPECT_EQ(getFactoryCount(list), 2);
}

// The list goes with its last factory, as the static factories of a library
// go when it is unloaded; a new registration makes it anew.
TEST(ServiceFactory, TheListGoesWithItsLastFactory) {
  for (int round = 0; round < 2; round++) {
    {
      CountingFactory only("Only", -1, true);
      ASSERT_NE(getFactoryList(), nullptr);
      EXPECT_EQ(findFactory(getFactoryList(), "Only"), &only);
    }
    // Holds only while no other globally registered factory is alive in the process.
    EXPECT_EQ(getFactoryList(), nullptr);
  }
}

}  // namespace
