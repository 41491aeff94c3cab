// Trace-logging client against a fake host: the host hands out per-thread
// buffers through a pthread key, and the tests read the records back from
// the end of the buffer, the way the host's reader does.

#include "vorne.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace {

// The first 64 KiB are for normal use. The rest is slack past the limit set in host_buffer_alloc,
// so a record that starts just below the limit still has room to end.
constexpr size_t kArea = 64 * 1024 + VORNE_MAX_RECORD;

// The header must stay the first member: host_buffer_alloc hands out the address of the whole
// struct, and the client uses it as a VorneThreadBuffer.
struct HostBuffer {
  VorneThreadBuffer hdr;
  alignas(8) unsigned char area[kArea];
};

// ---- The fake host ------------------------------------------------------

struct FakeHost {
  pthread_key_t key;
  bool offer_getter = false;
  bool fail_alloc = false;
  bool new_buffer_busy = false;  // hand out buffers with the busy byte set
  int buffer_allocs = 0;
  int slot_queries = 0;
  int getter_calls = 0;
  std::vector<HostBuffer*> buffers;
  std::vector<std::pair<size_t, size_t>> allocs;  // (count, size)
  std::vector<void*> frees;
  unsigned char call_site = 0;
  // Tag and text are copied, as the pointers given to the writer need not outlive the call. The
  // two flags keep a null pointer apart from an empty string.
  struct Written {
    std::string tag;
    bool has_tag;
    uint32_t kind;
    uint32_t depth;
    uint64_t value;
    std::string text;
    bool has_text;
  };
  std::vector<Written> written;
};

// The host callbacks take no context argument, so they reach the current test's FakeHost through
// this pointer. SetUp sets it and TearDown clears it.
FakeHost* host = nullptr;

// calloc leaves high_stamp at 0, which is why default_stamp, with a high half of 0, brings no
// kind-3 record. Storing the buffer under the key lets later lookups on the same thread find it.
// The shared lists have no lock; the one test with a second thread waits in join while that thread
// logs.
void* host_buffer_alloc() {
  host->buffer_allocs++;
  auto* b = static_cast<HostBuffer*>(std::calloc(1, sizeof(HostBuffer)));
  b->hdr.start = b->area;
  b->hdr.write = b->area;
  b->hdr.limit = b->area + kArea - VORNE_MAX_RECORD;
  b->hdr.busy = host->new_buffer_busy ? 1 : 0;
  host->buffers.push_back(b);
  pthread_setspecific(host->key, b);
  errno = EIO;  // the client must not let this leak to its caller
  return b;
}

void* host_getter(unsigned int slot) {
  host->getter_calls++;
  return pthread_getspecific(static_cast<pthread_key_t>(slot));
}

// The client gets the address of the key, not its value. Without offer_getter the getter is left
// as the client set it, and the client has to look the slot up by itself.
void host_thread_slot(const unsigned int** holder, VorneSlotGetterFn* getter) {
  host->slot_queries++;
  *holder = reinterpret_cast<const unsigned int*>(&host->key);
  if (host->offer_getter) *getter = host_getter;
}

// The request is noted before the failure switch is looked at, so a refused allocation still shows
// up in allocs.
void* host_alloc(size_t count, size_t size) {
  host->allocs.emplace_back(count, size);
  if (host->fail_alloc) return nullptr;
  return std::calloc(count, size);
}

void host_free(void* p) {
  host->frees.push_back(p);
  std::free(p);
}

// The kind decides how the payload is read: as a C string for 4, 5, 18 and 19, as eight raw bytes
// for 12 to 17 and as four raw bytes for the others. Only the string kinds may come with a null
// payload.
void host_writer(const char* tag, const void* payload, uint32_t kind, uint32_t depth) {
  FakeHost::Written w{tag ? tag : "", tag != nullptr, kind, depth, 0, "", false};
  if (kind == 4 || kind == 5 || kind == 18 || kind == 19) {
    w.has_text = payload != nullptr;
    if (payload) w.text = static_cast<const char*>(payload);
  } else if (kind >= 12 && kind <= 17) {
    std::memcpy(&w.value, payload, 8);
  } else {
    uint32_t v;
    std::memcpy(&v, payload, 4);
    w.value = v;
  }
  host->written.push_back(w);
}

// ---- Time stamps ----------------------------------------------------------

std::deque<uint64_t> stamps;
uint64_t default_stamp = 0x11223344;  // high half 0: no kind-3 records
void (*on_stamp)() = nullptr;         // runs inside a record, while busy

// on_stamp runs before a stamp is taken. A hook that logs relies on the client testing the busy
// byte before it reads the time; otherwise the nested record would come back here without end.
// Queued stamps are used in order, then default_stamp takes over.
uint64_t test_stamp() {
  if (on_stamp) on_stamp();
  if (stamps.empty()) return default_stamp;
  uint64_t v = stamps.front();
  stamps.pop_front();
  return v;
}

// ---- Reading a buffer back from its end -----------------------------------

struct Rec {
  uint32_t kind = 0;
  uint32_t stamp = 0;
  uint32_t prev_high = 0;  // kind 3
  std::string tag;
  uint32_t tag_bytes = 0;
  std::string text;
  uint32_t text_bytes = 0;
  uint32_t depth = 0;
  uint64_t value = 0;
  size_t size = 0;
};

// memcpy reads the word without asking for alignment.
uint32_t rd32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Text stored as units: the byte count is a multiple of 4 and the last byte
// is 0; the text is what stands before the first NUL.
std::string units(const unsigned char* p, uint32_t bytes) {
  EXPECT_EQ(bytes % 4, 0u);
  if (bytes == 0) return "";
  EXPECT_EQ(p[bytes - 1], 0);
  // The length is bounded by the stored byte count, so a text without a NUL cannot run on into the
  // next field.
  return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), bytes));
}

// A record ends with its kind, and the lengths stand just before it, so the buffer can be parsed
// only from the end. p moves down field by field to the record's start, which is the end of the
// record before it. After a wrap this covers the records between start and write, not the older
// ones above.
std::vector<Rec> read_back(const VorneThreadBuffer* b) {
  std::vector<Rec> out;
  const unsigned char* end = b->write;
  while (end > b->start) {
    Rec r;
    r.kind = rd32(end - 4);
    const unsigned char* p = end - 4;  // walks down to the record's start
    switch (r.kind) {
      case 3:
        // Kind 3 has no stamp of its own: four bytes of the previous high half and the kind, 8 in
        // all.
        r.prev_high = rd32(p - 4);
        p -= 4;
        break;
      case 20:
      case 21:
        r.value = rd32(p - 4);
        p -= 4;
        r.stamp = rd32(p - 4);
        p -= 4;
        break;
      case 1:
      case 2:
        // The 64-bit address is stored low word first and put together from two reads. With stamp
        // and kind the record takes 16 bytes.
        r.value = rd32(p - 8) | static_cast<uint64_t>(rd32(p - 4)) << 32;
        p -= 8;
        r.stamp = rd32(p - 4);
        p -= 4;
        break;
      default:
        if (r.kind >= 6 && r.kind <= 17) {
          // Memory order is stamp, tag, value, tag length, kind. A tag of up to three characters
          // takes 4 bytes, so a four-byte value makes 20 bytes and an eight-byte value 24.
          r.tag_bytes = rd32(p - 4);
          p -= 4;
          if (r.kind >= 12) {
            std::memcpy(&r.value, p - 8, 8);
            p -= 8;
          } else {
            r.value = rd32(p - 4);
            p -= 4;
          }
        } else if (r.kind == 4 || r.kind == 5 || r.kind == 18 || r.kind == 19) {
          // Only the scope kinds 18 and 19 carry a depth, between the length word and the kind.
          if (r.kind >= 18) {
            r.depth = rd32(p - 4);
            p -= 4;
          }
          const uint32_t lw = rd32(p - 4);
          p -= 4;
          // One word holds both lengths, the tag's in the low 16 bits and the text's in the high
          // 16. The largest text, 16384 bytes, fits its half.
          r.tag_bytes = lw & 0xFFFF;
          r.text_bytes = lw >> 16;
          p -= r.text_bytes;
          r.text = units(p, r.text_bytes);
        } else {
          ADD_FAILURE() << "unknown kind " << r.kind;
          return out;
        }
        // Both groups of tagged records end up here with p just past the tag, so the tag and the
        // stamp are read in one place.
        p -= r.tag_bytes;
        r.tag = units(p, r.tag_bytes);
        r.stamp = rd32(p - 4);
        p -= 4;
        break;
    }
    if (p < b->start) {
      ADD_FAILURE() << "record runs past the start of the buffer";
      return out;
    }
    r.size = static_cast<size_t>(end - p);
    // Records are met newest first; inserting at the front gives the tests the order of writing.
    out.insert(out.begin(), r);
    end = p;
  }
  return out;
}

// SetUp fills the callback block but does not register it, so a test can change the version, the
// writer or an allocator first and then call registerHost. The writer starts out null, and records
// go to the thread buffer unless a test sets one.
class Vorne : public ::testing::Test {
 protected:
  void SetUp() override {
    // One key serves the whole process, since keys are a limited resource and a new one per test
    // would use them up. Its value for this thread is cleared before each test, because the buffer
    // it named was freed.
    static pthread_key_t key = [] {
      pthread_key_t k;
      pthread_key_create(&k, nullptr);
      return k;
    }();
    fake.key = key;
    host = &fake;
    pthread_setspecific(key, nullptr);
    VORNE_ResetForTesting();
    stamps.clear();
    on_stamp = nullptr;
    VORNE_SetStampSource(test_stamp);
    block = VorneCallbackBlock{};
    block.version = 4;
    block.buffer_alloc = host_buffer_alloc;
    block.thread_slot = host_thread_slot;
    block.call_site_flag = &fake.call_site;
    block.free_fn = host_free;
    block.alloc_fn = host_alloc;
  }
  void TearDown() override {
    // The client is reset before the buffers are freed, so it holds no pointer into them when they
    // go.
    VORNE_ResetForTesting();
    VORNE_SetStampSource(nullptr);
    pthread_setspecific(fake.key, nullptr);
    for (HostBuffer* b : fake.buffers) std::free(b);
    host = nullptr;
  }
  void registerHost() { VORNE_SharedLibraryRegistrationCallbackV2(&block); }
  // The calling thread's buffer (the first one handed out).
  VorneThreadBuffer* buf() { return fake.buffers.empty() ? nullptr : &fake.buffers[0]->hdr; }
  std::vector<Rec> records() { return buf() ? read_back(buf()) : std::vector<Rec>{}; }
  size_t used() { return buf() ? static_cast<size_t>(buf()->write - buf()->start) : 0; }

  FakeHost fake;
  VorneCallbackBlock block{};
};

// ---- Registration -----------------------------------------------------------

TEST_F(Vorne, VersionIsFour) { EXPECT_EQ(VORNE_GetSharedLibraryLoggingVersion(), 4); }

TEST_F(Vorne, UnregisteredEveryCallWritesNothing) {
  VORNE_LogString("t", "x");
  VORNE_LogStringB("t", "x");
  VORNE_LogWord("t", 1);
  VORNE_LogWord2B("t", 1);
  VORNE_LogFloat("t", 1.5f);
  VORNE_LogInt64("t", 1);
  VORNE_LogDoubleB("t", 2.5);
  VORNE_LogBoolean(1, 1);
  VORNE_LogPrintf("t", "%d", 3);
  VORNE_LogPrintfRaw("t", "%0300d", 3);
  VORNE_LogStringRaw("t", "x");
  VORNE_CallEnter();
  VORNE_CallLeave();
  VORNE_CallLeaveAt(5);
  EXPECT_EQ(VORNE_GetThreadBuffer(), nullptr);
  EXPECT_EQ(VORNE_ScopeCreate("s"), nullptr);
  // Scopes still count their depth.
  VORNE_ScopeEnter(&VORNE_Stack, "a");
  VORNE_ScopePrintfEnter(&VORNE_Stack, "b%d", 1);
  // The unregistered calls leave no record, yet the depth has to move: two enters give 2 and the
  // two exits bring it back to 0. A client registered in the middle of a scope would otherwise
  // start from a wrong depth.
  EXPECT_EQ(VORNE_Stack.depth, 2u);
  VORNE_ScopeExit(&VORNE_Stack);
  VORNE_ScopePrintfExit(&VORNE_Stack, "c");
  EXPECT_EQ(VORNE_Stack.depth, 0u);
  EXPECT_EQ(fake.buffer_allocs, 0);
  EXPECT_EQ(fake.slot_queries, 0);
  EXPECT_TRUE(fake.allocs.empty());
  EXPECT_TRUE(fake.written.empty());
  EXPECT_EQ(fake.call_site, 0);  // the private byte takes the call-site marks
}

TEST_F(Vorne, WriterIsTakenOnlyAboveVersionTwo) {
  block.writer = host_writer;
  // With version 2 the writer is set but ignored, and the record lands in the buffer. The second
  // registration, with version 3, sends the same call to the writer.
  block.version = 2;
  registerHost();
  VORNE_LogString("ab", "hello");
  EXPECT_TRUE(fake.written.empty());
  ASSERT_EQ(records().size(), 1u);

  block.version = 3;
  registerHost();  // a second registration replaces the callbacks
  // An unchanged fill level shows that a record goes to the writer instead of the buffer, not to
  // both.
  const size_t before = used();
  VORNE_LogString("ab", "hello");
  VORNE_LogInt64B("i", -2);
  VORNE_LogWord2("w", 9);
  VORNE_LogBoolean(7, 0);
  VORNE_ScopeEnter(&VORNE_Stack, "in");
  VORNE_ScopeExit(&VORNE_Stack);
  EXPECT_EQ(used(), before);
  ASSERT_EQ(fake.written.size(), 6u);
  EXPECT_EQ(fake.written[0].kind, 4u);
  EXPECT_EQ(fake.written[0].tag, "ab");
  EXPECT_EQ(fake.written[0].text, "hello");
  EXPECT_EQ(fake.written[1].kind, 13u);
  EXPECT_EQ(fake.written[1].value, static_cast<uint64_t>(-2));
  EXPECT_EQ(fake.written[2].kind, 8u);
  EXPECT_EQ(fake.written[2].value, 9u);
  EXPECT_EQ(fake.written[3].kind, 21u);
  EXPECT_FALSE(fake.written[3].has_tag);
  EXPECT_EQ(fake.written[3].value, 7u);
  EXPECT_EQ(fake.written[4].kind, 18u);
  // A scope record uses the scope's name as its tag; the text given to the call is the payload.
  // The exit record carries the same depth 1 as its enter, and a null payload since no text was
  // given.
  EXPECT_EQ(fake.written[4].tag, "Stack");
  EXPECT_EQ(fake.written[4].depth, 1u);
  EXPECT_EQ(fake.written[5].kind, 19u);
  EXPECT_FALSE(fake.written[5].has_text);
  EXPECT_EQ(fake.written[5].depth, 1u);
}

// ---- Record layout ----------------------------------------------------------

TEST_F(Vorne, StringRecordLayout) {
  registerHost();
  VORNE_LogString("ab", "hello");
  // The 24 bytes are 4 of stamp, 4 for "ab" with its NUL and padding, 8 for "hello" likewise, 4 of
  // lengths and 4 of kind.
  ASSERT_EQ(used(), 24u);
  const unsigned char* p = buf()->start;
  // Words are little-endian: the stamp 0x11223344 starts with 0x44, and the length word reads tag
  // 4, then text 8. Byte 14 is padding between the NUL and the zeroed last byte of the unit, and
  // the loop skips it.
  const unsigned char expect[24] = {0x44, 0x33, 0x22, 0x11, 'a', 'b', 0, 0, 'h', 'e', 'l', 'l',
                                    'o',  0,    0xEE, 0,    4,   0,   8, 0, 4,   0,   0,   0};
  for (int i = 0; i < 24; ++i) {
    if (i == 14) continue;  // not defined
    EXPECT_EQ(p[i], expect[i]) << "byte " << i;
  }
  EXPECT_EQ(buf()->busy, 0);
  EXPECT_EQ(fake.buffer_allocs, 1);
  EXPECT_EQ(fake.slot_queries, 1);
}

TEST_F(Vorne, TextUnitsAndCuts) {
  registerHost();
  const std::string t255(255, 't'), t300(300, 'u'), x16383(16383, 'x'), x20000(20000, 'y');
  // Text is stored in units of 4 bytes with room for a NUL, so n characters take (n / 4 + 1) * 4
  // bytes: "abc" needs 4, "abcd" 8 and "abcdefgh" 12. A null tag is stored like an empty one, but
  // a null text takes no bytes. The caps are 255 characters for a tag and 16383 for a text; longer
  // input is cut.
  struct Case {
    const char* tag;
    const char* text;
    uint32_t tag_bytes, text_bytes;
    std::string tag_out, text_out;
  } cases[] = {
      {"", "", 4, 4, "", ""},
      {nullptr, nullptr, 4, 0, "", ""},
      {"a", "abc", 4, 4, "a", "abc"},
      {"abcd", "abcdefgh", 8, 12, "abcd", "abcdefgh"},
      {"abcde", "abcdefg", 8, 8, "abcde", "abcdefg"},
      {t255.c_str(), x16383.c_str(), 256, 16384, t255, x16383},
      {t300.c_str(), x20000.c_str(), 256, 16384, t300.substr(0, 255), x20000.substr(0, 16383)},
  };
  for (const Case& c : cases) {
    VORNE_LogString(c.tag, c.text);
  }
  // The records together stay well below the 64 KiB limit, so the buffer has not wrapped and each
  // case can be matched to its record by position.
  auto recs = records();
  ASSERT_EQ(recs.size(), std::size(cases));
  for (size_t i = 0; i < recs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(recs[i].kind, 4u);
    EXPECT_EQ(recs[i].tag_bytes, cases[i].tag_bytes);
    EXPECT_EQ(recs[i].text_bytes, cases[i].text_bytes);
    EXPECT_EQ(recs[i].tag, cases[i].tag_out);
    EXPECT_EQ(recs[i].text, cases[i].text_out);
  }
  // The largest record fits the slack a host must leave past its limit.
  EXPECT_LE(recs.back().size + 8, static_cast<size_t>(VORNE_MAX_RECORD));
}

TEST_F(Vorne, TypedRecords) {
  registerHost();
  VORNE_LogBoolean(7, 0);
  // Any nonzero second argument selects kind 20 and zero selects 21, so the state lies in the kind
  // and the first argument is the value.
  VORNE_LogBoolean(8, 5);
  VORNE_LogWord("w", 0xDEADBEEF);
  VORNE_LogWordB("w", 1);
  VORNE_LogWord2("w", 2);
  VORNE_LogWord2B("w", 3);
  VORNE_LogFloat("f", 1.5f);
  VORNE_LogFloatB("f", -2.0f);
  // The four-character tag needs a second unit for its NUL, so this record takes 4 + 8 + 8 + 4 + 4
  // = 28 bytes where the other eight-byte values take 24.
  VORNE_LogInt64("abcd", -1);
  VORNE_LogInt64B("i", 2);
  VORNE_LogInt64_2("i", 0x123456789ABCDEF0);
  VORNE_LogInt64_2B("i", 4);
  VORNE_LogDouble("d", 0.25);
  VORNE_LogDoubleB("d", -8.0);
  VORNE_LogStringB("s", "b");
  auto recs = records();
  ASSERT_EQ(recs.size(), 15u);
  // VORNE_LogBoolean(7, 0): stamp, 7, 21.
  EXPECT_EQ(recs[0].size, 12u);
  EXPECT_EQ(recs[0].stamp, 0x11223344u);
  EXPECT_EQ(recs[0].value, 7u);
  EXPECT_EQ(recs[0].kind, 21u);
  EXPECT_EQ(recs[1].kind, 20u);
  EXPECT_EQ(recs[1].value, 8u);
  uint32_t f15, fm2;
  float a = 1.5f, b = -2.0f;
  // Floating values are recorded as their bit patterns and not converted, so the expected numbers
  // are taken from the bytes.
  std::memcpy(&f15, &a, 4);
  std::memcpy(&fm2, &b, 4);
  uint64_t d025, dm8;
  double c = 0.25, d = -8.0;
  std::memcpy(&d025, &c, 8);
  std::memcpy(&dm8, &d, 8);
  const struct {
    uint32_t kind;
    uint64_t value;
    size_t size;
  } expect[] = {{6, 0xDEADBEEF, 20}, {7, 1, 20},   {8, 2, 20},
                {9, 3, 20},          {10, f15, 20}, {11, fm2, 20},
                {12, ~0ull, 28},     {13, 2, 24},   {14, 0x123456789ABCDEF0, 24},
                {15, 4, 24},         {16, d025, 24}, {17, dm8, 24}};
  for (size_t i = 0; i < std::size(expect); ++i) {
    SCOPED_TRACE(i);
    // The table starts after the two boolean records, hence the offset of 2.
    EXPECT_EQ(recs[i + 2].kind, expect[i].kind);
    EXPECT_EQ(recs[i + 2].value, expect[i].value);
    EXPECT_EQ(recs[i + 2].size, expect[i].size);
  }
  EXPECT_EQ(recs[8].tag, "abcd");
  EXPECT_EQ(recs[8].tag_bytes, 8u);
  EXPECT_EQ(recs[14].kind, 5u);
  EXPECT_EQ(recs[14].text, "b");
}

// ---- Scopes -----------------------------------------------------------------

TEST_F(Vorne, ScopeRecordsCarryDepths) {
  registerHost();
  VORNE_ScopeExit(&VORNE_Stack);  // depth 0: nothing
  EXPECT_EQ(used(), 0u);
  VORNE_ScopeEnter(&VORNE_Stack, "outer");
  VORNE_ScopePrintfEnter(&VORNE_Stack, "inner %d", 2);
  VORNE_ScopeExitText(&VORNE_Stack, "done");
  VORNE_ScopeExit(&VORNE_Stack);
  // This exit comes after the depth has returned to 0. It must write nothing and leave the
  // unsigned depth at 0. The calls with a null scope are ignored too, so four records remain.
  VORNE_ScopeExit(&VORNE_Stack);
  VORNE_ScopeExitText(nullptr, "x");
  VORNE_ScopeEnter(nullptr, "x");
  EXPECT_EQ(VORNE_Stack.depth, 0u);
  auto recs = records();
  // Enter raises the depth before it writes and exit lowers it afterwards, so a pair carries the
  // same number: 1 and 2 going in, 2 and 1 coming out.
  ASSERT_EQ(recs.size(), 4u);
  const struct {
    uint32_t kind, depth;
    const char* text;
    uint32_t text_bytes;
  } expect[] = {{18, 1, "outer", 8}, {18, 2, "inner 2", 8}, {19, 2, "done", 8}, {19, 1, "", 0}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(recs[i].kind, expect[i].kind);
    EXPECT_EQ(recs[i].depth, expect[i].depth);
    EXPECT_EQ(recs[i].tag, "Stack");
    EXPECT_EQ(recs[i].text, expect[i].text);
    EXPECT_EQ(recs[i].text_bytes, expect[i].text_bytes);
  }
}

TEST_F(Vorne, ScopeCreateAndDestroyUseTheHostAllocator) {
  registerHost();
  VorneScope* s = VORNE_ScopeCreate("mine");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(fake.allocs.size(), 2u);
  // The scope itself is one block of 16 bytes; its name is a second one of 5, the four letters of
  // "mine" and the NUL.
  EXPECT_EQ(fake.allocs[0], std::make_pair(size_t{1}, size_t{16}));
  EXPECT_EQ(fake.allocs[1], std::make_pair(size_t{5}, size_t{1}));
  EXPECT_STREQ(s->name, "mine");
  EXPECT_EQ(s->depth, 0u);
  VORNE_ScopeEnter(s, "t");
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].tag, "mine");
  const void* name = s->name;
  VORNE_ScopeDestroy(s);
  ASSERT_EQ(fake.frees.size(), 2u);
  // The name goes first, since its pointer is kept in the scope that is freed after it.
  EXPECT_EQ(fake.frees[0], name);
  EXPECT_EQ(fake.frees[1], s);

  fake.fail_alloc = true;
  EXPECT_EQ(VORNE_ScopeCreate("x"), nullptr);
}

// ---- Buffers and time stamps ------------------------------------------------

TEST_F(Vorne, RecordOnABusyBufferIsDropped) {
  registerHost();
  VORNE_LogString("a", "1");
  buf()->busy = 1;
  VORNE_LogString("b", "2");
  VORNE_LogBoolean(1, 1);
  // The record for "a" and "1" takes five words, 20 bytes. The two calls made while the busy byte
  // was set added nothing.
  EXPECT_EQ(used(), 20u);
  buf()->busy = 0;
  // A record written from inside a record (here from the time-stamp read)
  // is dropped, the outer one stands.
  on_stamp = [] { VORNE_LogString("inner", "x"); };
  VORNE_LogString("outer", "y");
  on_stamp = nullptr;
  auto recs = records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1].tag, "outer");
  EXPECT_EQ(buf()->busy, 0);
}

TEST_F(Vorne, HighStampChangeWritesKindThreeFirst) {
  registerHost();
  // A record keeps the low 32 bits of its stamp, and the buffer remembers the high half. The first
  // stamp moves that from 0 to 1 and the third from 1 to 2, so a kind-3 record comes before each
  // of those two; the second has the same high half and needs none. That makes five records.
  stamps = {0x100000010ull, 0x100000020ull, 0x200000005ull};
  VORNE_LogBoolean(1, 1);
  VORNE_LogBoolean(2, 1);
  VORNE_LogBoolean(3, 1);
  auto recs = records();
  ASSERT_EQ(recs.size(), 5u);
  EXPECT_EQ(recs[0].kind, 3u);
  // Kind 3 stores the old high half, which a reader walking backwards needs for the records before
  // it.
  EXPECT_EQ(recs[0].prev_high, 0u);
  EXPECT_EQ(recs[0].size, 8u);
  EXPECT_EQ(recs[1].stamp, 0x10u);
  EXPECT_EQ(recs[2].stamp, 0x20u);
  EXPECT_EQ(recs[3].kind, 3u);
  EXPECT_EQ(recs[3].prev_high, 1u);
  EXPECT_EQ(recs[4].stamp, 5u);
  EXPECT_EQ(recs[4].value, 3u);
  EXPECT_EQ(buf()->high_stamp, 2u);
}

TEST_F(Vorne, WritePointerPastTheLimitWraps) {
  registerHost();
  VORNE_LogBoolean(1, 1);
  // The pointer is put 4 bytes past the limit by hand. The next record must save that position in
  // wrap_point and start again at the front, so its 12 bytes cover the first record and the reader
  // finds value 2 there.
  unsigned char* past = buf()->limit + 4;
  buf()->write = past;
  VORNE_LogBoolean(2, 0);
  EXPECT_EQ(buf()->wrap_point, past);
  EXPECT_EQ(buf()->write, buf()->start + 12);
  EXPECT_EQ(records()[0].value, 2u);
}

TEST_F(Vorne, ThreadBufferIsObtainedOncePerThread) {
  fake.new_buffer_busy = true;  // a new buffer's busy byte is cleared
  registerHost();
  VorneThreadBuffer* b = VORNE_GetThreadBuffer();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->busy, 0);
  EXPECT_EQ(VORNE_GetThreadBuffer(), b);
  VORNE_LogString("main", "m");
  // The join comes before the checks, so the other thread's record is complete and nothing is read
  // while it is being written.
  std::thread([] { VORNE_LogString("other", "o"); }).join();
  EXPECT_EQ(fake.buffer_allocs, 2);
  // The slot belongs to the process, so the second thread asks for a buffer of its own but not for
  // the slot again.
  EXPECT_EQ(fake.slot_queries, 1);
  ASSERT_EQ(fake.buffers.size(), 2u);
  auto mine = read_back(&fake.buffers[0]->hdr), theirs = read_back(&fake.buffers[1]->hdr);
  ASSERT_EQ(mine.size(), 1u);
  ASSERT_EQ(theirs.size(), 1u);
  EXPECT_EQ(mine[0].tag, "main");
  EXPECT_EQ(theirs[0].tag, "other");
}

TEST_F(Vorne, HostGetterIsUsedWhenOffered) {
  fake.offer_getter = true;
  registerHost();
  VORNE_LogString("a", "1");
  VORNE_LogString("b", "2");
  // One allocation for two records means that the second found its buffer again by lookup.
  EXPECT_EQ(fake.buffer_allocs, 1);
  EXPECT_GE(fake.getter_calls, 1);
  EXPECT_EQ(records().size(), 2u);
}

TEST_F(Vorne, NoBufferFromTheHostDropsTheRecord) {
  block.buffer_alloc = [] { return static_cast<void*>(nullptr); };
  registerHost();
  VORNE_LogString("a", "1");
  EXPECT_EQ(VORNE_GetThreadBuffer(), nullptr);
  // The slot is asked for only once a buffer has been handed out, so a null buffer ends the
  // attempt before that query.
  EXPECT_EQ(fake.slot_queries, 0);
}

TEST_F(Vorne, ErrnoIsLeftAsItWas) {
  registerHost();
  errno = 1234;
  VORNE_LogString("a", "1");  // the host's allocator sets errno
  // The 200 characters take the longer way through the host's allocator, so errno is checked on
  // that path as well as on the first buffer request.
  VORNE_LogPrintf("a", "%0200d", 1);
  EXPECT_EQ(errno, 1234);
}

TEST_F(Vorne, CallSiteRecords) {
  registerHost();
  VORNE_CallEnter();
  EXPECT_EQ(fake.call_site, 1);
  fake.call_site = 0;
  VORNE_CallLeave();
  EXPECT_EQ(fake.call_site, 1);
  fake.call_site = 0;
  // The form that is given an address records it without marking the call-site byte. Of
  // 0x1234567890 the low 32 bits come back, with a high word of 0.
  VORNE_CallLeaveAt(0x1234567890ull);
  EXPECT_EQ(fake.call_site, 0);
  auto recs = records();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].kind, 1u);
  EXPECT_EQ(recs[1].kind, 2u);
  EXPECT_EQ(recs[0].size, 16u);
  // The return addresses lie in this test's code, just after each call.
  Dl_info mine{}, at{};
  // host_free stands for this binary: an address that resolves to the same load base lies in the
  // same module. Both calls are made in this function, one after the other, so the second address
  // is higher and close by.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&host_free), &mine), 0);
  ASSERT_NE(dladdr(reinterpret_cast<void*>(static_cast<uintptr_t>(recs[0].value)), &at), 0);
  EXPECT_EQ(at.dli_fbase, mine.dli_fbase);
  EXPECT_GT(recs[1].value, recs[0].value);
  EXPECT_LT(recs[1].value - recs[0].value, 4096u);
  EXPECT_EQ(recs[2].kind, 2u);
  EXPECT_EQ(recs[2].value, 0x34567890u);
}

// ---- Formatted records ------------------------------------------------------

TEST_F(Vorne, FormattedTexts) {
  registerHost();
  const std::string long_text(200, 'z');
  VORNE_LogPrintf("p", "x=%d %s", 5, "y");
  VORNE_LogPrintfB("p", nullptr);
  // The percent sign comes from an argument, so it must reach the record unexpanded; formatting
  // the result a second time would read an argument that was not passed.
  VORNE_LogPrintf("p", "%s", "100%d");  // logged as is
  VORNE_LogPrintfRaw("p", "%s%s", long_text.c_str(), "!");
  auto recs = records();
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[0].text, "x=5 y");
  EXPECT_EQ(recs[0].kind, 4u);
  EXPECT_EQ(recs[1].text, "(null)");
  EXPECT_EQ(recs[1].kind, 5u);
  EXPECT_EQ(recs[2].text, "100%d");
  EXPECT_EQ(recs[3].text, long_text + "!");
  // The long text went through the host's allocator and back to its free.
  ASSERT_EQ(fake.allocs.size(), 1u);
  // 202 is 200 letters, the "!" and the NUL. The three shorter texts caused no allocation.
  EXPECT_EQ(fake.allocs[0], std::make_pair(size_t{202}, size_t{1}));
  EXPECT_EQ(fake.frees.size(), 1u);
}

TEST_F(Vorne, LongFormattedTextWithoutAllocatorIsCut) {
  block.alloc_fn = nullptr;
  registerHost();
  VORNE_LogPrintf("p", "%0200d", 7);
  fake.fail_alloc = true;
  block.alloc_fn = host_alloc;
  registerHost();
  VORNE_LogPrintf("p", "%s-%0200d", "a", 7);
  auto recs = records();
  ASSERT_EQ(recs.size(), 2u);
  // Without heap memory 127 characters are kept. The number is 199 zeros and a 7, so the cut
  // leaves only zeros. In the second record "a-" uses two of the 127 and 125 zeros follow.
  EXPECT_EQ(recs[0].text, std::string(127, '0'));
  EXPECT_EQ(recs[1].text, "a-" + std::string(125, '0'));
  // A refused allocation must not be followed by a call to the host's free.
  EXPECT_TRUE(fake.frees.empty());
}

TEST_F(Vorne, FormattedTextIsCutAtTheLimit) {
  registerHost();
  VORNE_LogPrintf("p", "%020000d", 1);
  auto recs = records();
  ASSERT_EQ(recs.size(), 1u);
  ASSERT_EQ(fake.allocs.size(), 1u);
  // The request is capped and does not grow with the 20000 digits: 16385 bytes are asked for, and
  // the record keeps 16383 characters and a NUL.
  EXPECT_EQ(fake.allocs[0].first, 16385u);
  EXPECT_EQ(recs[0].text.size(), 16383u);
  EXPECT_EQ(recs[0].text_bytes, 16384u);
}

void vlog(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  VORNE_LogVPrintf("v", fmt, ap);
  va_end(ap);
}

void vscope(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  VORNE_ScopeVPrintfEnter(&VORNE_Stack, fmt, ap);
  va_end(ap);
  // A list handed to a function that walks it is used up and its value is indeterminate, so it is
  // ended and started again for the exit call.
  va_start(ap, fmt);
  VORNE_ScopeVPrintfExit(&VORNE_Stack, fmt, ap);
  va_end(ap);
}

TEST_F(Vorne, ArgumentListFormsWalkTheirListTwice) {
  registerHost();
  // 150 letters are more than the 127 characters that fit without the allocator, so the text has
  // to be formatted again into a larger block. The arguments after the long string would come out
  // wrong if that second pass went on with the spent list.
  const std::string s(150, 's');
  vlog("%s|%d|%s", s.c_str(), 42, "end");
  vscope("%s:%d", s.c_str(), 9);
  auto recs = records();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].text, s + "|42|end");
  EXPECT_EQ(recs[1].kind, 18u);
  EXPECT_EQ(recs[1].text, s + ":9");
  EXPECT_EQ(recs[2].kind, 19u);
  EXPECT_EQ(recs[2].depth, 1u);
  EXPECT_EQ(recs[2].text, s + ":9");
  EXPECT_EQ(VORNE_Stack.depth, 0u);
}

}  // namespace
