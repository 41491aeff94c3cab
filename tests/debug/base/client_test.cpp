// Client callbacks: the default table and dispatch to a recording client.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/st_client.h"
#include "base/st_test_util.h"

using sttest::Messages;

namespace {

// Checks how the STClient_ functions reach a table of callbacks, with a fake variable record and a
// table that writes down its calls. ST_SetClient ties a table and a data pointer to a symbol
// table; dispatch finds them from that symbol table, or through the one a variable record points
// to. Without a table the defaults answer, many of them with 3 and a message. Recorder turns each
// call it overrides into one string, so a single comparison covers arguments, client data and
// order. Messages gathers the library's text and is cleared between steps that are compared apart.
class StClient : public sttest::FreshFlags {};

// A variable record as far as dispatch reads it: its symbol table first.
struct FakeVar {
  // Has to stay the first member, because as_var passes this record off as an STVar and nothing
  // else of a real one is present. A null here makes the orphan variable used further down.
  STSymTab* symTab;
};
STVar* as_var(FakeVar* v) { return reinterpret_cast<STVar*>(v); }

// Records every call with the client data it was given.
struct Recorder {
  std::vector<std::string> calls;
  // The callbacks are lambdas without captures, so the client data pointer is their only way to
  // the Recorder. It must be the very pointer given to ST_SetClient.
  static Recorder* of(void* data) { return static_cast<Recorder*>(data); }
  static STClient table() {
    STClient t;
    // The local table starts with indeterminate slots; filling in the defaults first keeps every
    // callback that is not replaced below callable.
    STClient_InitDefault(&t);
    t.ReportError = [](void* d, STSymTab*, int code, int zero, const char* text) {
      of(d)->calls.push_back("error " + std::to_string(code) + " " + std::to_string(zero) + " " +
                             text);
      return 0;
    };
    t.system = [](void* d, const char* command, const char* out) {
      of(d)->calls.push_back(std::string("system ") + command + (out ? std::string(" ") + out : ""));
      return 7;
    };
    t.DnmAttachNotify = [](void* d, STSymTab*, STDnm*, int detach, int after) {
      of(d)->calls.push_back("attach " + std::to_string(detach) + " " + std::to_string(after));
      return 0;
    };
    t.RunTimeAddressFromAddress = [](void* d, STSymTab*, GAdr* result, const GAdr* address, int sc,
                                     int) {
      of(d)->calls.push_back("relocate sc " + std::to_string(sc));
      // Writes the result before reading the address: safe only through a
      // temporary when both are one record.
      result->low = 0;
      result->low = address->low + 0x1000;
      result->high = address->high;
      return 0;
    };
    t.OffsetRegisterNumber = [](void* d, int* reg_out, STVar*, int reg, int32_t* offset) {
      // The offset is recorded before 8 is added: register 3 with offset 4 logs "offset 3 4 out"
      // and leaves 12. A null reg_out means that only the offset is wanted, so it is tested before
      // the write.
      of(d)->calls.push_back("offset " + std::to_string(reg) + " " + std::to_string(*offset) +
                             (reg_out ? " out" : " none"));
      if (reg_out) *reg_out = reg + 1;
      *offset += 8;
      return 0;
    };
    return t;
  }
};

TEST_F(StClient, SymTabWithoutATableUsesTheDefaults) {
  STSymTab s{};
  EXPECT_EQ(ST_ClientFromSymTab(&s), nullptr);
  Messages m;
  EXPECT_EQ(STClient_system(&s, "ar t x.dla", nullptr), -1);
  EXPECT_EQ(STClient_system(&s, "ar x x.dla m.dlo", "list"), -1);
  EXPECT_EQ(m.text(),
            "<libst>: [STClient_System] no client set\n\n"
            "<libst>: [STClient_system]: \"ar t x.dla\" failed\n"
            "<libst>: [STClient_System] no client set\n\n"
            "<libst>: [STClient_system]: \"ar x x.dla m.dlo > list\" failed\n");
  // Client data can be set without a table: the table getter still answers null while the data
  // pointer is kept.
  ASSERT_EQ(ST_SetClient(&s, nullptr, &m), 0);
  EXPECT_EQ(ST_ClientFromSymTab(&s), nullptr);
  EXPECT_EQ(ST_ClientDataFromSymTab(&s), &m);
}

TEST_F(StClient, DefaultResults) {
  STSymTab s{};
  ST_SetClient(&s, nullptr, nullptr);
  FakeVar v{&s};
  const STClient* d = ST_DefaultClient();
  Messages m;
  EXPECT_EQ(d->RunTimeRelocateBegin(nullptr, nullptr), 3);
  EXPECT_EQ(d->RunTimeRelocateEnd(nullptr, nullptr), 3);
  EXPECT_EQ(STClient_MemberVarFromVar(as_var(&v), as_var(&v), nullptr), 3);
  GAdr a{1, 2};
  EXPECT_EQ(d->RunTimeAddressFromName(nullptr, &a, nullptr, "main"), 3);
  // The default overwrites the result with all ones in both halves, so the earlier {1, 2} cannot
  // pass for a found address.
  EXPECT_TRUE(a.low == 0xFFFFFFFFu && a.high == 0xFFFFFFFFu);
  EXPECT_EQ(m.size(), 0u);
  EXPECT_EQ(STClient_ValueFromVar(as_var(&v)), 3);
  EXPECT_EQ(m.text(), "<libst>: [STClient_ValueFromVar] no client set\n\n");
  m.clear();
  int reg = -1;
  int32_t offset = 12;
  EXPECT_EQ(STClient_OffsetRegisterNumber(&reg, as_var(&v), 5, &offset), 3);
  EXPECT_EQ(reg, 5);
  EXPECT_EQ(offset, 12);
  EXPECT_EQ(m.text(), "<libst>: [STClient_OffsetRegisterNumber] no client set\n\n");
  m.clear();
  EXPECT_EQ(STClient_OffsetFromRegisterNumber(as_var(&v), 5, &offset), 3);
  // 12 goes in and 0 comes out, unlike the call above that left 12 alone: here the offset is
  // purely an output. The recording test shows it cleared before dispatch, as "offset 9 0 none".
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(d->ResolveSourceFileName(nullptr, nullptr), 1);
  // Any non-null value would do; it only has to differ from the null that the failing call must
  // store.
  char* name = reinterpret_cast<char*>(&m);
  EXPECT_EQ(STClient_MapFileName(&s, "a.c", &name), 1);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(STClient_CompleteVarFromLinkLabel(as_var(&v)), 0);
  EXPECT_EQ(STClient_SymTabFreed(&s), 0);
  EXPECT_EQ(STClient_ReportError(&s, 11, "bad"), 0);
  // The link-time address is the run-time one, also in place.
  GAdr same{0x400, 0};
  EXPECT_EQ(STClient_RunTimeAddressFromAddress(&s, &same, &same, 1, 1), 0);
  EXPECT_EQ(same.low, 0x400u);
  m.clear();
  EXPECT_EQ(d->PointerValueFromTargetAddress(nullptr, &a, &same, 8), 3);
  EXPECT_TRUE(m.contains("[STClient_PointerValueFromTargetAddress] no client set"));
}

TEST_F(StClient, DispatchPassesTheClientDataAndGuardsNulls) {
  // The symbol table keeps the address of the table, not a copy, so both rec and table have to
  // live as long as calls are dispatched through s.
  Recorder rec;
  STClient table = Recorder::table();
  STSymTab s{};
  ASSERT_EQ(ST_SetClient(&s, &table, &rec), 0);
  EXPECT_EQ(ST_ClientFromSymTab(&s), &table);
  FakeVar v{&s};
  int dnm_stand_in = 0;
  STDnm* dnm = reinterpret_cast<STDnm*>(&dnm_stand_in);

  Messages m;
  EXPECT_EQ(STClient_system(&s, "ar t a.dla", "out.txt"), 7);
  EXPECT_EQ(m.text(), "<libst>: [STClient_system]: \"ar t a.dla > out.txt\" failed\n");
  STClient_ReportError(&s, 12, "damaged");
  STClient_DnmAttachNotify(&s, dnm, 1, 0);
  GAdr adr{0x20, 0};
  STClient_RunTimeAddressFromAddress(&s, &adr, &adr, 16, 1);
  // 0x20 + 0x1000. Had the callback been given the same record twice, its early zero would have
  // been read back and the result would be 0x1000.
  EXPECT_EQ(adr.low, 0x1020u);
  int reg = 0;
  int32_t offset = 4;
  STClient_OffsetRegisterNumber(&reg, as_var(&v), 3, &offset);
  EXPECT_EQ(reg, 4);
  EXPECT_EQ(offset, 12);
  STClient_OffsetFromRegisterNumber(as_var(&v), 9, &offset);
  EXPECT_EQ(offset, 8);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"system ar t a.dla out.txt", "error 12 0 damaged",
                                                 "attach 1 0", "relocate sc 16", "offset 3 4 out",
                                                 "offset 9 0 none"}));

  // Nothing is called through a missing object or symbol table.
  rec.calls.clear();
  FakeVar orphan{nullptr};
  EXPECT_EQ(STClient_system(nullptr, "x", nullptr), -1);
  EXPECT_EQ(STClient_system(&s, nullptr, nullptr), -1);
  EXPECT_EQ(STClient_DnmAttachNotify(&s, nullptr, 0, 0), -1);
  EXPECT_EQ(STClient_ReportError(nullptr, 11, "x"), -1);
  EXPECT_EQ(STClient_ValueFromVar(nullptr), -1);
  EXPECT_EQ(STClient_ValueFromVar(as_var(&orphan)), -1);
  EXPECT_EQ(STClient_MemberVarFromVar(nullptr, as_var(&orphan), nullptr), -1);
  reg = -1;
  EXPECT_EQ(STClient_OffsetRegisterNumber(&reg, as_var(&orphan), 6, &offset), -1);
  // A refused call still fills its output: reg was set to -1 first, so the 6 shows that the
  // register number was passed through.
  EXPECT_EQ(reg, 6);
  offset = 5;
  EXPECT_EQ(STClient_OffsetFromRegisterNumber(as_var(&orphan), 6, &offset), -1);
  EXPECT_EQ(offset, 0);
  EXPECT_TRUE(rec.calls.empty());

  EXPECT_EQ(ST_SetClientData(&s, nullptr), 0);
  EXPECT_EQ(ST_ClientDataFromSymTab(&s), nullptr);
  EXPECT_EQ(ST_SetClient(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(ST_SetClientData(nullptr, nullptr), -1);
  EXPECT_EQ(ST_ClientDataFromSymTab(nullptr), nullptr);
}

TEST_F(StClient, TheProcessDefaultTableIsFilledOnce) {
  const STClient* d = ST_DefaultClient();
  STClient copy = *d;
  EXPECT_EQ(STClient_InitDefault(const_cast<STClient*>(d)), -1);
  EXPECT_EQ(std::memcmp(&copy, d, sizeof copy), 0);
  STClient mine{};
  EXPECT_EQ(STClient_InitDefault(&mine), 0);
  EXPECT_EQ(mine.system, d->system);
  EXPECT_EQ(STClient_InitDefault(nullptr), -1);
}

}  // namespace
