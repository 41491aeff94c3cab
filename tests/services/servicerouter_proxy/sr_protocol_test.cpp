// The service-router protocol stub: its tables, its record codecs, and
// every message of both catalogues exchanged with the test router, which
// numbers its fields and ids differently.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gen_host.h"
#include "sr_fake_router.h"
#include "sr_protocol.h"

using srtest::FakeRouter;
using srtest::json;

namespace {

using srtest::LineLog;

// ---------------------------------------------------------------------------
// Tables

TEST(SRTables, SortedCountedAndVerbatim) {
  // Compares each name with the one before it, starting at index 1. Because the test is `>= 0`,
  // two equal neighbours fail as well, so passing means strictly ascending strcmp order with no
  // duplicates.
  auto sorted = [](auto get, int n) {
    for (int i = 1; i < n; i++)
      if (std::strcmp(get(i - 1), get(i)) >= 0) return false;
    return true;
  };
  EXPECT_TRUE(sorted([](int i) { return sr_tag_names[i]; }, SR_NUM_TAGS));
  EXPECT_TRUE(sorted([](int i) { return sr_incoming[i].name; }, SR_NUM_INCOMING));
  EXPECT_TRUE(sorted([](int i) { return sr_outgoing[i].name; }, SR_NUM_OUTGOING));
  // These four pin absolute positions, which ordering alone would not catch. In strcmp order '_'
  // (0x5f) comes before the lower-case letters, so "_exec" leads the table and "error_msg" comes
  // just before "errors". Index 68 being the last row agrees with the 69 tags counted in the
  // handshake test.
  EXPECT_STREQ(sr_tag_names[0], "_exec");
  EXPECT_STREQ(sr_tag_names[68], "working_dir");
  EXPECT_STREQ(sr_tag_names[22], "error_msg");
  EXPECT_STREQ(sr_tag_names[23], "errors");
  for (const auto& r : sr_incoming) EXPECT_EQ(r.flags, 0x12u) << r.name;
  // An incoming row's id is its own index, so an SR_IN_ constant serves both as table index and as
  // the message number the plug-in announces. Inserting a row renumbers the ones after it.
  for (int i = 0; i < SR_NUM_INCOMING; i++) EXPECT_EQ(sr_incoming[i].id, uint32_t(i));
  EXPECT_STREQ(sr_incoming[SR_IN_RNBlockReservedEvent].fmt,
               "rn_list:{count:%u4% data:%dar%(count, %u4%) } ");
  EXPECT_STREQ(sr_outgoing[SR_OUT_GetEnvironmentVariable].fmt, "variable:%str% | value:%str% ");
  EXPECT_STREQ(sr_outgoing[SR_OUT_RequestLocation].fmt, "");
  EXPECT_STREQ(sr_outgoing[SR_OUT_GetConnectedPluginInfo].fmt,
               "| plugin_info:{count:%u4% data:*(count)[{_persistent:%u1% _exec:%str% _pid:%u4% "
               "_pluginID:%u4% _onSameHostAsCaller:%u1% }] } ");
  struct { int index; uint32_t flags; } flags[] = {
      {SR_OUT_GetConnectedPluginInfo, 0x1}, {SR_OUT_NumPersistentServices, 0x1},
      {SR_OUT_GetEnvironmentVariable, 0x11}, {SR_OUT_DumpPluginLog, 0x12},
      {SR_OUT_LogMessageEvent, 0x2}};
  for (auto f : flags) EXPECT_EQ(sr_outgoing[f.index].flags, f.flags) << f.index;
  // Every format splits; the raw list tags never meet a field numbered
  // alike inside a list group, as list groups hold only count and data.
  for (int i = 0; i < SR_NUM_INCOMING; i++) {
    // A fresh SRFormat for each row, so nothing parsed from one format can carry over into the
    // next.
    SRFormat f;
    EXPECT_TRUE(sr_parse_format(sr_incoming[i].fmt, &f)) << sr_incoming[i].name;
  }
  for (int i = 0; i < SR_NUM_OUTGOING; i++) {
    SRFormat f;
    EXPECT_TRUE(sr_parse_format(sr_outgoing[i].fmt, &f)) << sr_outgoing[i].name;
  }
  // The positions follow the parameters of send_RequestServiceConnection: index 2 is the string
  // list and index 3 the path that comes after it. Reordering the format without the sender would
  // break this pairing.
  const SRFormat& rsc = sr_outgoing_format(SR_OUT_RequestServiceConnection);
  ASSERT_EQ(rsc.numIn, 10);
  EXPECT_EQ(rsc.in[2].kind, SRK_STRLIST);
  EXPECT_EQ(rsc.in[3].kind, SRK_FN);
  // The bar in "variable:%str% | value:%str% " divides the format: the field before it is counted
  // in numIn, the one after it in numOut.
  const SRFormat& env = sr_outgoing_format(SR_OUT_GetEnvironmentVariable);
  EXPECT_EQ(env.numIn, 1);
  EXPECT_EQ(env.numOut, 1);
  EXPECT_STREQ(env.out[0].name, "value");
  // Two separate reasons to refuse a format: a field name that is not in the tag table, and a
  // known name with a type code that does not exist.
  SRFormat bad;
  EXPECT_FALSE(sr_parse_format("nosuchfield:%u4% ", &bad));
  EXPECT_FALSE(sr_parse_format("count:%q9% ", &bad));
}

// ---------------------------------------------------------------------------
// Records

// A message written under one numbering and read back through a tag map.
struct Wire {
  STPMessage out{1, 2, STP_TYPE_BINARY, 0, 0, 0, 0, 0};
  STPMessage* in = nullptr;
  int32_t pos = 0;
  // Opens group 40 at once, so whatever a test writes to out lands inside it. The position is kept
  // because endGroup needs it in read().
  Wire() { out.beginGroup(40, &pos); }
  // Turns the written message into a readable one: closes the group, finalizes the packet, then
  // parses those same bytes as a new message. Call it once, after the last write. The result
  // belongs to the Wire and must not be used after the Wire is gone.
  STPMessage* read() {
    out.endGroup(pos);
    out.finalize(2);
    int32_t hl = 0, bl = 0;
    uint8_t* p = out.getPacket(&hl, &bl);
    in = new STPMessage(p, hl, bl);
    // hl is the header length, so this places reading at the first byte of the body, where group
    // 40 begins.
    in->setReadOffset(hl);
    // openGroup hands back the enclosing scope here. It is dropped because the tests read only
    // inside the group and do not return to the outer level.
    STPScope saved;
    in->openGroup(40, &saved);
    return in;
  }
  // If read() was not called, in is still null and the delete does nothing.
  ~Wire() { delete in; }
};

// Static storage, so the pointer that identityMap() returns stays valid after the call. Each call
// refills the same values, which makes repeated use harmless.
int32_t identity[SR_NUM_TAGS];
// The map for messages written by SR_pack in these tests: they carry this side's own tag numbers,
// so every tag maps to itself.
const int32_t* identityMap() {
  for (int i = 0; i < SR_NUM_TAGS; i++) identity[i] = i;
  return identity;
}

TEST(SRRecords, StringLists) {
  LineLog log;
  {
    // Empty: count 0, raw 22 of 0, no element; back as {0, null}.
    Wire w;
    SRStringList empty{0, nullptr};
    SR_pack(empty, &w.out);
    STPMessage* m = w.read();
    // An empty list still sends both counts, the named one and the raw one; only the elements are
    // absent. A reader can therefore tell an empty list from a field that was not sent.
    EXPECT_EQ(m->getU32(SR_TAG_COUNT), 0u);
    EXPECT_NE(m->findTag(STP_TAG_LIST_COUNT), 0u);
    EXPECT_EQ(m->findTag(STP_TAG_LIST_ELEMENT), 0u);
  }
  {
    Wire w;
    SRStringList empty{0, nullptr};
    SR_pack(empty, &w.out);
    // The count starts at 7 so that the 0 expected below has to come from SR_unpack and not from
    // the initial value.
    SRStringList back{7, nullptr};
    SR_unpack(&back, w.read(), identityMap());
    EXPECT_EQ(back.count, 0);
    EXPECT_EQ(back.data, nullptr);
  }
  {
    // A null element travels as a length-0 string and comes back null.
    char a[] = "a";
    // The null sits last, so the count of 2 below also shows that a trailing null is kept as an
    // element and not taken for the end of the list.
    char* elems[] = {a, nullptr};
    SRStringList list{2, elems};
    log.logStart(nullptr);
    SR_print(list, &log);
    log.logText("\n");
    log.logEnd(nullptr);
    Wire w;
    SR_pack(list, &w.out);
    SRStringList back{0, nullptr};
    SR_unpack(&back, w.read(), identityMap());
    ASSERT_EQ(back.count, 2);
    EXPECT_STREQ(back.data[0], "a");
    EXPECT_EQ(back.data[1], nullptr);
    // SRStringList_destroy also clears data, so the struct is left without a pointer to the
    // released strings.
    SRStringList_destroy(&back);
    EXPECT_EQ(back.data, nullptr);
  }
  char a[] = "a", b[] = "b";
  char* ab[] = {a, b};
  log.logStart(nullptr);
  SR_print(SRStringList{2, ab}, &log);
  log.logText("\n");
  log.logEnd(nullptr);
  // In the log a null element prints as "", just like an empty string, so the log cannot tell the
  // two apart. Every element, the last one included, is followed by a comma and a space.
  EXPECT_TRUE(log.has("{count:0x2 data:\"a\", \"\", }\n"));
  EXPECT_TRUE(log.has("{count:0x2 data:\"a\", \"b\", }\n"));
}

TEST(SRRecords, PluginInfoDefaultsRoundTrip) {
  ConnectedPluginInfo def;
  LineLog log;
  log.logStart(nullptr);
  SR_print(def, &log);
  log.logText("\n");
  log.logEnd(nullptr);
  // The default ids are -1, and the log prints them as unsigned hexadecimal, hence 0xffffffff. A
  // null _exec prints as an empty string.
  EXPECT_TRUE(log.has("{_persistent:0x0 _exec:\"\" _pid:0xffffffff _pluginID:0xffffffff "
                      "_onSameHostAsCaller:0x0}\n"));
  Wire w;
  SR_pack(def, &w.out);
  STPMessage* m = w.read();
  ConnectedPluginInfo back;
  // -1 is also what the constructor sets. Without this 9 the check on _pid would pass even if
  // SR_unpack left the field alone.
  back._pid = 9;
  SR_unpack(&back, m, identityMap());
  EXPECT_EQ(back._pid, -1);
  EXPECT_EQ(back._pluginID, -1);
  EXPECT_EQ(back._exec, nullptr);
}

TEST(SRRecords, ForeignNumberingAndDisagreeingCounts) {
  // A peer that numbers count 3 and the record fields from 30: the tag map
  // finds them; elements still travel under the raw tags 22 and 23.
  int32_t map[SR_NUM_TAGS];
  // Moves every tag to 100 and up, out of the way of the numbers used in this message. Only the
  // three fields remapped below can then be found; _pid, at index 3, stays at 103, which is not
  // sent.
  for (int i = 0; i < SR_NUM_TAGS; i++) map[i] = 100 + i;
  map[SR_TAG_COUNT] = 3;
  map[2] = 30;  // _persistent
  map[0] = 31;  // _exec
  map[4] = 32;  // _pluginID
  Wire w;
  // The two counts disagree on purpose: the named one says 5, the raw one says 2, and two element
  // groups follow. The list must come out with 2 entries.
  w.out.putU32(3, 5);  // claims five
  w.out.putU32(STP_TAG_LIST_COUNT, 2);
  for (int k = 0; k < 2; k++) {
    // Each record travels as a group of its own under the raw element tag, with the peer's field
    // numbers 30 to 32 inside it. The second one carries "two" and 7 + 1 = 8.
    int32_t g = 0;
    w.out.beginGroup(STP_TAG_LIST_ELEMENT, &g);
    w.out.putU8(30, 1);
    w.out.putString(31, k ? "two" : "one");
    w.out.putU32(32, uint32_t(7 + k));
    w.out.endGroup(g);
  }
  ConnectedPluginInfoList list;
  SR_unpack(&list, w.read(), map);
  // Never walked beyond what came: the smaller number wins.
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(list.data[1]._pluginID, 8);
  EXPECT_STREQ(list.data[1]._exec, "two");
  EXPECT_EQ(list.data[0]._persistent, 1);
  // A field missing from a received record reads as 0, not as the -1 that a newly built
  // ConnectedPluginInfo holds. Code that looks for "unknown" has to allow for both.
  EXPECT_EQ(list.data[0]._pid, 0);  // not sent

  // A hostile element count allocates by the bytes present, not the claim.
  Wire h;
  h.out.putU32(SR_TAG_COUNT, 0x7fffffff);
  h.out.putU32(STP_TAG_LIST_COUNT, 0x7fffffff);
  h.out.putString(STP_TAG_LIST_ELEMENT, "x");
  SRStringList s{0, nullptr};
  SR_unpack(&s, h.read(), identityMap());
  // Both counts claim 0x7fffffff, yet a single string is present, so the list holds one element.
  ASSERT_EQ(s.count, 1);
  EXPECT_STREQ(s.data[0], "x");
  SRStringList_destroy(&s);
}

TEST(SRRecords, RNListAsCountedTypedArray) {
  // The last value has all 32 bits set, to show that the numbers survive the trip unsigned and at
  // full width.
  uint32_t rns[] = {1000, 1001, 0xffffffff};
  Wire w;
  SR_pack(SRRNList{3, rns}, &w.out);
  SRRNList back{0, nullptr};
  SR_unpack(&back, w.read(), identityMap());
  ASSERT_EQ(back.count, 3);
  EXPECT_EQ(back.data[2], 0xffffffffu);
  LineLog log;
  log.logStart(nullptr);
  SR_print(back, &log);
  log.logText("\n");
  log.logEnd(nullptr);
  // The log shows the numbers in hexadecimal: 1000 is 0x3e8 and 1001 is 0x3e9.
  EXPECT_TRUE(log.has("{count:0x3 data:0x3e8, 0x3e9, 0xffffffff, }\n"));
  SRRNList_destroy(&back);
}

// ---------------------------------------------------------------------------
// Exchange with the test router

// Records every handler call as one line.
class RecordingPlugin : public ServiceRouter_plugin_Impl {
 public:
  std::vector<std::string> calls;
  // Stays -1 until the PluginId message arrives; the fixture waits for that change before a test
  // body runs.
  int32_t pluginId = -1;

  // Writes null without quotes and an empty string as "", so the expected lines can tell the two
  // apart, which the protocol log does not do.
  static std::string s(const char* t) { return t ? std::string("\"") + t + "\"" : "null"; }
  // The count comes first, then the elements: two entries "A=1" and null give 2["A=1",null,]. The
  // loop tests data as well, because an empty list arrives with a null pointer.
  static std::string l(const SRStringList& x) {
    std::string r = std::to_string(x.count) + "[";
    for (int i = 0; x.data && i < x.count; i++) r += s(x.data[i]) + ",";
    return r + "]";
  }
  void add(const std::string& c) { calls.push_back(c); }

  void RequestLogDump(const char* reason, uint8_t trace, const char* tf, const char* hd,
                      uint64_t size) override {
    add("RequestLogDump " + s(reason) + " " + std::to_string(trace) + " " + s(tf) + " " + s(hd) +
        " " + std::to_string(size));
  }
  void LocationEvent(const char* h, int32_t port) override {
    add("LocationEvent " + s(h) + " " + std::to_string(port));
  }
  void PluginId(int32_t id) override {
    pluginId = id;
    add("PluginId " + std::to_string(id));
  }
  void ConnectionRequestedEvent(int32_t a, int32_t b, int32_t c, int32_t d, SRStringList nv,
                                uint8_t dc, int32_t port, const char* addr) override {
    add("ConnectionRequestedEvent " + std::to_string(a) + " " + std::to_string(b) + " " +
        std::to_string(c) + " " + std::to_string(d) + " " + l(nv) + " " + std::to_string(dc) +
        " " + std::to_string(port) + " " + s(addr));
  }
  void ConnectionDroppedEvent(int32_t a, int32_t b) override {
    add("ConnectionDroppedEvent " + std::to_string(a) + " " + std::to_string(b));
  }
  // The three flags are written without spaces between them: found 1, shared object 0, accepted 1
  // appear as 101.
  void ConnectionReplyEvent(const char* sn, int32_t lrn, uint8_t found, uint8_t so, uint8_t acc,
                            int32_t srn, int32_t pid, int32_t ppid, const char* son,
                            int32_t cookie, const char* err) override {
    add("ConnectionReplyEvent " + s(sn) + " " + std::to_string(lrn) + " " +
        std::to_string(found) + std::to_string(so) + std::to_string(acc) + " " +
        std::to_string(srn) + " " + std::to_string(pid) + " " + std::to_string(ppid) + " " +
        s(son) + " " + std::to_string(cookie) + " " + s(err));
  }
  void PluginIdForServiceReplyEvent(int32_t cookie, const char* sn, int32_t pid,
                                    uint8_t found) override {
    add("PluginIdForServiceReplyEvent " + std::to_string(cookie) + " " + s(sn) + " " +
        std::to_string(pid) + " " + std::to_string(found));
  }
  // Writes the numbers in decimal, unlike the protocol log, so 1000 appears here as 1000 and there
  // as 0x3e8.
  void RNBlockReservedEvent(SRRNList rns) override {
    std::string r = "RNBlockReservedEvent " + std::to_string(rns.count) + "[";
    for (int i = 0; rns.data && i < rns.count; i++) r += std::to_string(rns.data[i]) + ",";
    add(r + "]");
  }
  void PluginConnectedEvent(int32_t cookie, int32_t id, const char* errors) override {
    add("PluginConnectedEvent " + std::to_string(cookie) + " " + std::to_string(id) + " " +
        s(errors));
  }
  void ForwardedRequestValueOfNameOnPlugin(int32_t a, int32_t b, const char* n) override {
    add("ForwardedRequestValueOfNameOnPlugin " + std::to_string(a) + " " + std::to_string(b) +
        " " + s(n));
  }
  void ValueOfNameOnPluginEvent(int32_t id, const char* n, const char* v) override {
    add("ValueOfNameOnPluginEvent " + std::to_string(id) + " " + s(n) + " " + s(v));
  }
  void StartPlugin(SRStringList args, int32_t cookie, const char* wd,
                   SRStringList envs) override {
    add("StartPlugin " + l(args) + " " + std::to_string(cookie) + " " + s(wd) + " " + l(envs));
  }
  void StartLogging(uint8_t full) override { add("StartLogging " + std::to_string(full)); }
  void ShutdownNowEvent(const char* m) override { add("ShutdownNowEvent " + s(m)); }
};

// Gives each test a plug-in that has already negotiated with its own test router and received its
// plug-in id. Handlers run while the transport is pumped, so a test sends or commands first, then
// pumps or syncs, and then looks at the recorded calls, the router's records or the log.
class SRExchange : public ::testing::Test {
 protected:
  void SetUp() override { connect(&router); }

  // The steps depend on each other: the transport must be connected before the plug-in is
  // attached, and the logs are set before negotiating so that the first messages are captured too.
  // A failed ASSERT leaves this function early, with the later pointers still null.
  void connect(FakeRouter* r) {
    ASSERT_GT(r->port(), 0);
    transport = new STPTransport(32768);
    STPStatus st;
    ASSERT_TRUE(transport->connect("127.0.0.1", r->port(), &st)) << st.text;
    plugin = new RecordingPlugin();
    plugin->setTransport(transport, 2, 1, 0);
    plugin->setLogs(&log);
    rt = new srtest::ShortStepRetryHandler(transport, 5000);
    plugin->negotiate(rt, &st);
    ASSERT_EQ(st.code, 0u) << st.text;
    // Negotiation alone does not bring the id. It comes afterwards as an ordinary PluginId
    // message, so the transport has to be pumped until the handler has run.
    ASSERT_TRUE(srtest::pumpUntil(transport, 3000, [&] { return plugin->pluginId != -1; }));
  }

  // Runs even when SetUp failed part of the way, hence the null checks. The plug-in lets go of the
  // log and the transport before its reference is dropped, and the retry handler, which was built
  // on the transport, goes before the transport is closed and released.
  void TearDown() override {
    if (plugin) {
      plugin->setLogs(nullptr);
      plugin->setTransport(nullptr, 0, 0, 0);
      plugin->removeRef();
    }
    delete rt;
    if (transport) {
      transport->close(nullptr);
      transport->removeRef();
    }
  }

  FakeRouter router;
  STPTransport* transport = nullptr;
  RecordingPlugin* plugin = nullptr;
  TimeoutSTPRetryHandler* rt = nullptr;
  LineLog log;
};

TEST_F(SRExchange, HandshakeLearnsTheRoutersNumbers) {
  auto recs = router.sync(transport);
  auto neg = FakeRouter::named(recs, "CTL_MID_NEGOTIATE");
  ASSERT_EQ(neg.size(), 1u);
  const json& h = neg[0]["header"];
  EXPECT_EQ(h[6], 12);
  EXPECT_EQ(h[7], 1);
  EXPECT_EQ(h[2], 2);  // from the plug-in's RN 2
  EXPECT_EQ(h[3], 1);  // to the router's RN 1
  EXPECT_EQ(neg[0]["tags"].size(), 69u);
  // The plug-in announces its own incoming numbering, in which StartPlugin is row 12 of the sorted
  // table. The router has to use these ids when it sends.
  EXPECT_EQ(neg[0]["msgs"]["StartPlugin"], 12);
  EXPECT_STREQ(plugin->getPeerName(), "router");
  // The router numbers "count" 14 (four extra names sort before it) and
  // takes RegisterServiceList as id 109.
  EXPECT_NE(plugin->mapTag(SR_TAG_COUNT), SR_TAG_COUNT);
  // After the handshake the row carries the router's id, 109, in place of a local one. Senders
  // must therefore take the id from getOutgoing and not from the SR_OUT_ index.
  EXPECT_EQ(plugin->getOutgoing(SR_OUT_RegisterServiceList)->id, 109u);
  EXPECT_TRUE(log.has("RECV: PluginId: plugin_id:0x5\n"));
}

TEST_F(SRExchange, EverySenderReachesTheRouter) {
  char n1[] = "svcA", n2[] = "svcB";
  char* names[] = {n1, n2};
  SRStringList two{2, names};
  SRStringList none{0, nullptr};
  STPStatus st;
  plugin->send_ConnectionAcceptedEvent(7, 8, 1, 0, nullptr, &st);
  plugin->send_DebugPlugin("p", 1, "gdb", "-q", two, 0, nullptr, &st);
  plugin->send_DropServiceConnection(3, 4, 0, nullptr, &st);
  // The buffer size 0x123456789a needs more than 32 bits, so a field narrowed on the way would
  // show up in the table below.
  plugin->send_DumpPluginLog(5, "why", 1, "t.log", "/h", 0x123456789aULL, 1, rt, &st);
  plugin->send_LogMessageEvent("hello", 0, nullptr, &st);
  plugin->send_PersistentService(1, 0, nullptr, &st);
  plugin->send_RegisterServiceList(two, 0, nullptr, &st);
  plugin->send_ReleaseRN(1000, 0, nullptr, &st);
  plugin->send_RequestLocation(0, nullptr, &st);
  plugin->send_RequestPluginConnect("h", 99, 11, 0, nullptr, &st);
  plugin->send_RequestPluginIdForService(12, "svcC", "/abs/wd", 1, 0, nullptr, &st);
  plugin->send_RequestPluginLaunch(two, 13, 1, "/abs/l", 0, nullptr, &st);
  // The provider id -1 goes out as an unsigned 32-bit value; the router records it as 0xffffffff.
  plugin->send_RequestServiceConnection("svcD", -1, two, "/abs/r", 1, 14, 0, 1, 0, 4711, 0,
                                        nullptr, &st);
  plugin->send_RequestValueOfNameOnPlugin(77, "cwd", 0, nullptr, &st);
  plugin->send_ReserveRNBlock(4, 0, nullptr, &st);
  plugin->send_SetEnvironmentVariable("A", "1", 0, nullptr, &st);
  plugin->send_SetWorkingDir("/abs/dir", 0, nullptr, &st);
  plugin->send_ShutdownNow("bye", 0, nullptr, &st);
  plugin->send_StartPluginEvent(15, 0, "failed", 0, nullptr, &st);
  plugin->send_ValueOfNameOnPluginResponseEvent(5, 6, "n", nullptr, 1, rt, &st);
  // A second DebugPlugin with null strings and an empty list, to exercise the sender without any
  // content. It is the reason why the lookup below expects two records of this message.
  plugin->send_DebugPlugin(nullptr, 0, nullptr, nullptr, none, 0, nullptr, &st);
  EXPECT_EQ(st.code, 0u) << st.text;
  // The three replying senders.
  uint32_t np = 9, nt = 9;
  plugin->send_NumPersistentServices(&np, &nt, rt, &st);
  ConnectedPluginInfoList infos;
  plugin->send_GetConnectedPluginInfo(&infos, rt, &st);
  // A pointer that is not null and not valid: the sender has to overwrite it without reading or
  // freeing what was there.
  char* value = reinterpret_cast<char*>(1);
  plugin->send_GetEnvironmentVariable("A", &value, rt, &st);
  EXPECT_STREQ(value, "1");
  // The returned string belongs to the caller, who releases it with gen_hook_free.
  gen_hook_free(value);
  plugin->send_RequestServiceRouterDisconnect(1, rt, &st);

  auto recs = router.sync(transport);
  // Also checks how often the message arrived: once each, twice for DebugPlugin, of which the
  // first record is used. If there is none, the result is a null json, so the lookup by field name
  // fails a comparison and does not throw.
  auto field = [&](const char* msg) {
    auto r = FakeRouter::named(recs, msg);
    EXPECT_EQ(r.size(), msg == std::string("DebugPlugin") ? 2u : 1u) << msg;
    return r.empty() ? json() : r[0]["fields"];
  };
  // Element 8 of the recorded header holds the flags. -1 stands for a message that did not arrive
  // and equals none of the expected values.
  auto flagsOf = [&](const char* msg) {
    auto r = FakeRouter::named(recs, msg);
    return r.empty() ? -1 : int(r[0]["header"][8]);
  };
  struct Row {
    const char* msg;
    const char* field;
    json want;
  } rows[] = {
      {"ConnectionAcceptedEvent", "remoteRN", 8},
      {"ConnectionAcceptedEvent", "accept", 1},
      {"DebugPlugin", "debugger_opts", "-q"},
      {"DebugPlugin", "debug_format", json{{"count", 2}, {"n", 2}, {"data", {"svcA", "svcB"}}}},
      {"DropServiceConnection", "serviceRN", 4},
      {"DumpPluginLog", "history_buf_size", 0x123456789aULL},
      {"DumpPluginLog", "trace_filename", "t.log"},
      {"LogMessageEvent", "message", "hello"},
      {"PersistentService", "persistent", 1},
      {"RegisterServiceList", "name_list", json{{"count", 2}, {"n", 2}, {"data", {"svcA", "svcB"}}}},
      {"ReleaseRN", "rn", 1000},
      {"RequestPluginConnect", "port", 99},
      {"RequestPluginIdForService", "working_dir", "/abs/wd"},
      {"RequestPluginIdForService", "startup_if_not_running", 1},
      {"RequestPluginLaunch", "cookie", 13},
      {"RequestServiceConnection", "providingPluginID", 0xffffffffu},
      {"RequestServiceConnection", "direct_connect_port", 4711},
      {"RequestServiceConnection", "client_start", 1},
      {"RequestValueOfNameOnPlugin", "name", "cwd"},
      {"ReserveRNBlock", "count", 4},
      {"SetEnvironmentVariable", "value", "1"},
      {"SetWorkingDir", "working_dir", "/abs/dir"},
      {"ShutdownNow", "shutdown_message", "bye"},
      {"StartPluginEvent", "error_message", "failed"},
      {"ValueOfNameOnPluginResponseEvent", "value", nullptr},
      {"GetEnvironmentVariable", "variable", "A"},
  };
  for (const Row& r : rows) EXPECT_EQ(field(r.msg)[r.field], r.want) << r.msg << "." << r.field;
  // Messages without input fields are still recorded with a fields object, an empty one and not
  // null.
  EXPECT_EQ(field("RequestLocation"), json::object());
  EXPECT_EQ(field("NumPersistentServices"), json::object());
  EXPECT_EQ(field("GetConnectedPluginInfo"), json::object());
  EXPECT_EQ(field("RequestServiceRouterDisconnect"), json::object());
  // Header flags: one-way, reply wanted, and 0x20 for the two rows that
  // are delivered at once.
  EXPECT_EQ(flagsOf("LogMessageEvent"), 0x2);
  // The header does not simply repeat the row's flags: DumpPluginLog has 0x12 in the table and
  // 0x22 here, GetEnvironmentVariable 0x11 and 0x21. The low bits are the same, while 0x10 gives
  // way to 0x20.
  EXPECT_EQ(flagsOf("DumpPluginLog"), 0x22);
  EXPECT_EQ(flagsOf("GetEnvironmentVariable"), 0x21);
  EXPECT_EQ(flagsOf("NumPersistentServices"), 0x1);
  EXPECT_TRUE(log.has("SEND: RequestLocation: \n"));
  EXPECT_TRUE(log.has("RECV: GetEnvironmentVariable: value:\"1\"\n"));
  EXPECT_TRUE(log.has("RECV: NumPersistentServices: num_persistent:0x0, num_total:0x0\n"));
}

TEST_F(SRExchange, EveryRouterMessageReachesItsHandler) {
  struct Row {
    const char* msg;
    json fields;
    const char* call;
  } rows[] = {
      {"ConnectionDroppedEvent", {{"serviceRN", 3}, {"remoteRN", 4}}, "ConnectionDroppedEvent 3 4"},
      {"ConnectionReplyEvent",
       {{"serviceName", "S"}, {"localRN", 9}, {"wasFound", 1}, {"is_shared_object", 0},
        {"wasAccepted", 1}, {"serviceRN", 1001}, {"plugin_id", 6}, {"plugin_pid", 4321},
        {"shared_object_name", "/lib/x.so"}, {"client_cookie", 77}, {"error_msg", nullptr}},
       "ConnectionReplyEvent \"S\" 9 101 1001 6 4321 \"/lib/x.so\" 77 null"},
      {"ConnectionRequestedEvent",
       {{"requesting_plugin_id", 6}, {"requesting_plugin_pid", 99}, {"serviceRN", 1000},
        {"remoteRN", 12}, {"name_value_pairs", {"cwd", "/w"}}, {"direct_connect", 0},
        {"direct_connect_port", 0}, {"direct_connect_addr", "127.0.0.1"}},
       "ConnectionRequestedEvent 6 99 1000 12 2[\"cwd\",\"/w\",] 0 0 \"127.0.0.1\""},
      {"ForwardedRequestValueOfNameOnPlugin",
       {{"requesting_plugin_id", 6}, {"my_plugin_id", 5}, {"name", "cwd"}},
       "ForwardedRequestValueOfNameOnPlugin 6 5 \"cwd\""},
      {"LocationEvent", {{"hostname", "127.0.0.1"}, {"port", 4711}},
       "LocationEvent \"127.0.0.1\" 4711"},
      {"PluginConnectedEvent", {{"cookie", 3}, {"pluginID", 8}, {"errors", ""}},
       "PluginConnectedEvent 3 8 \"\""},
      {"PluginIdForServiceReplyEvent",
       {{"cookie", 4}, {"service_name", "S"}, {"plugin_id", 6}, {"found", 1}},
       "PluginIdForServiceReplyEvent 4 \"S\" 6 1"},
      {"RNBlockReservedEvent", {{"rn_list", {1000, 1001}}}, "RNBlockReservedEvent 2[1000,1001,]"},
      {"RequestLogDump",
       {{"reason", "r"}, {"trace", 1}, {"trace_filename", "f"}, {"history_dir", nullptr},
        {"history_buf_size", 0x100000000ULL}},
       "RequestLogDump \"r\" 1 \"f\" null 4294967296"},
      {"ShutdownNowEvent", {{"shutdown_message", "m"}}, "ShutdownNowEvent \"m\""},
      {"StartLogging", {{"log_full_message", 1}}, "StartLogging 1"},
      {"StartPlugin",
       {{"args", json::array()}, {"cookie", 5}, {"working_dir", "/w"}, {"envs", {"A=1", nullptr}}},
       "StartPlugin 0[] 5 \"/w\" 2[\"A=1\",null,]"},
      {"ValueOfNameOnPluginEvent", {{"plugin_id", 6}, {"name", "cwd"}, {"value", nullptr}},
       "ValueOfNameOnPluginEvent 6 \"cwd\" null"},
      // The router's count disagreeing with the elements: never walked
      // beyond what came.
      {"StartPlugin",
       {{"args", {{"count", 5}, {"data", {"x"}}}}, {"cookie", 1}, {"working_dir", nullptr},
        {"envs", json::array()}},
       "StartPlugin 1[\"x\",] 1 null 0[]"},
  };
  for (const Row& r : rows) {
    // Cleared for each row, because both the wait and the comparison rely on the first entry being
    // this row's call.
    plugin->calls.clear();
    router.command(json{{"send", r.msg}, {"fields", r.fields}});
    ASSERT_TRUE(srtest::pumpUntil(transport, 3000, [&] { return !plugin->calls.empty(); }))
        << r.msg;
    // Compares the whole line, so swapped arguments show up. For example the history size
    // 0x100000000 has to arrive as 4294967296, which a 32-bit field could not hold.
    EXPECT_EQ(plugin->calls[0], r.call);
  }
  EXPECT_TRUE(log.has("RECV: StartLogging: log_full_message:0x1\n"));
  EXPECT_TRUE(log.has("RECV: RNBlockReservedEvent: rn_list:{count:0x2 data:0x3e8, 0x3e9, }\n"));
  // An id beyond the catalogue is logged and reaches no handler.
  plugin->calls.clear();
  // Sends a valid PluginId body under id 14. The incoming rows run from 0 to 13, so this is the
  // first number past the end.
  router.command(json{{"send", "PluginId"}, {"fields", {{"plugin_id", 1}}}, {"id", 14}});
  // Waits for the log line, since no handler call will come. Only once that line is there does an
  // empty call list prove anything.
  ASSERT_TRUE(srtest::pumpUntil(transport, 3000, [&] {
    return log.has("RECV: ServiceRouter_plugin_Impl: Received unknown message ID: 14\n");
  }));
  EXPECT_TRUE(plugin->calls.empty());
}

TEST_F(SRExchange, FileNamesGoOutAbsolute) {
  STPStatus st;
  plugin->send_SetWorkingDir("rel/../rel/dir", 0, nullptr, &st);
  auto recs = router.sync(transport);
  auto r = FakeRouter::named(recs, "SetWorkingDir");
  ASSERT_EQ(r.size(), 1u);
  // The path is made absolute and its ".." is resolved: "rel/../rel/dir" becomes the current
  // directory followed by "/rel/dir".
  EXPECT_EQ(r[0]["fields"]["working_dir"], std::string(gen_getcwd()) + "/rel/dir");
  // The log keeps the path as the caller gave it, so it can differ from what went over the wire.
  EXPECT_TRUE(log.has("SEND: SetWorkingDir: working_dir:\"rel/../rel/dir\"\n"));
}

TEST_F(SRExchange, RefusedAndUnansweredSends) {
  // A row the router did not announce: code 8 and nothing on the wire.
  router.sync(transport);
  // Marks the row as one the peer lacks by overwriting its id after the handshake. The sync just
  // before has already taken the handshake's records, so the empty result checked below speaks for
  // this send alone.
  const_cast<STPMessageDesc*>(plugin->getOutgoing(SR_OUT_ReserveRNBlock))->id = STP_ID_UNSUPPORTED;
  STPStatus st;
  plugin->send_ReserveRNBlock(3, 1, rt, &st);
  EXPECT_EQ(st.code, 8u);
  EXPECT_STREQ(st.text, "[send]: sending a message the other side does not support");
  EXPECT_TRUE(router.sync(transport).empty());

  // A silent router: the replying senders keep their presets.
  router.command(json{{"set", {{"silent", true}}}});
  router.sync(transport);
  // A shorter limit than the fixture's 5000, as each unanswered send below waits until it runs
  // out.
  srtest::ShortStepRetryHandler shortWait(transport, 300);
  uint32_t np = 9, nt = 9;
  plugin->send_NumPersistentServices(&np, &nt, &shortWait, &st);
  // The 9s are replaced by 0 although no reply came, so the sender sets its results before it
  // waits. Callers must look at the status to tell this from a real count of zero.
  EXPECT_EQ(np, 0u);
  EXPECT_EQ(nt, 0u);
  EXPECT_NE(st.code, 0u);
  char* value = reinterpret_cast<char*>(1);
  plugin->send_GetEnvironmentVariable("A", &value, &shortWait, &st);
  EXPECT_EQ(value, nullptr);
  ConnectedPluginInfoList infos;
  // The list behaves differently from the numbers and the string: without a reply it is left as it
  // was. One entry is put in beforehand to make that visible.
  infos.count = 1;
  infos.data = new ConnectedPluginInfo[1];
  plugin->send_GetConnectedPluginInfo(&infos, &shortWait, &st);
  EXPECT_EQ(infos.count, 1);  // unchanged without a reply

  // An unknown variable answered without a value gives null.
  router.command(json{{"set", {{"silent", false}}}});
  router.sync(transport);
  value = reinterpret_cast<char*>(1);
  plugin->send_GetEnvironmentVariable("NOPE", &value, rt, &st);
  // st held an error after the unanswered sends; 0 here shows that an old failure does not stick
  // to a later successful call.
  EXPECT_EQ(st.code, 0u);
  EXPECT_EQ(value, nullptr);
}

}  // namespace
