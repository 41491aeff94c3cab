// Update name maps applied and undone on attach and detach: replaced debug
// objects chained to their replacements, replaced labels deprecated, the
// chain of update name maps, clearing deprecation and the update hooks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "namemap/dnm_assembler.h"
#include "dbgobj/st_dbg.h"
#include "namemap/st_dnm.h"
#include "symtab/st_dnmload.h"
#include "namemap/st_dnmrec.h"
#include "base/st_message.h"
#include "symtab/st_symtab.h"
#include "base/st_test_util.h"
#include "symtab/st_update.h"

namespace {

// File bits of the records' flags.
constexpr uint32_t kDloBit = 1u << 0;           // label of a debug object
constexpr uint32_t kLabelUpdateBit = 1u << 3;   // label replaces an earlier one
constexpr uint32_t kLabelValue64Bit = 1u << 4;  // carried to the label it replaces
constexpr uint32_t kDloUpdateBit = 1u << 3;     // dlo file replaces an earlier one

dnmasm::DloFile dlo(const std::string& base, const std::string& magic, const std::string& orig = "",
                    uint32_t flags = 0) {
  dnmasm::DloFile f;
  f.name = f.baseName = base;
  f.magic = magic;
  f.origMagic = orig;
  f.flags = flags;
  return f;
}

dnmasm::Label label(const std::string& mangled, uint8_t llc, uint64_t address, uint32_t flags = 0,
                    int32_t iDbg = -1, const std::string& link = "") {
  dnmasm::Label l;
  l.useName = l.mangledName = mangled;
  l.linkName = link.empty() ? mangled : link;
  l.llc = llc;
  l.sc = llc == 1 ? 2 : 1;
  l.address = address;
  l.size = 16;
  l.flags = flags;
  l.iDbg = iDbg;
  return l;
}

STDloFile* dlos(STDnm* d) { return static_cast<STDloFile*>(*STDnm_TableArrayField(d, STDNM_DloFiles)); }
int32_t numDlos(STDnm* d) { return *STDnm_TableCountField(d, STDNM_DloFiles); }
STLinkLabel* labels(STDnm* d) { return static_cast<STLinkLabel*>(*STDnm_TableArrayField(d, STDNM_Labels)); }
int32_t numLabels(STDnm* d) { return *STDnm_TableCountField(d, STDNM_Labels); }

bool deprecated(const STLinkLabel& l) { return (l.flags[ST_LABEL_UPDATE_BYTE] & ST_LABEL_DEPRECATED_BIT) != 0; }
bool carried(const STLinkLabel& l) { return (l.flags[ST_LABEL_CARRIED_BYTE] & ST_LABEL_CARRIED_BIT) != 0; }
bool updated(const STDloFile& f) { return (f.flags[ST_DLO_UPDATE_BYTE] & ST_DLO_UPDATED_BIT) != 0; }
bool replaces(const STDloFile& f) { return (f.flags[ST_DLO_UPDATE_BYTE] & ST_DLO_UPDATE_BIT) != 0; }
bool labelReplaces(const STLinkLabel& l) { return (l.flags[ST_LABEL_UPDATE_BYTE] & ST_LABEL_UPDATE_BIT) != 0; }

// The original program: objects a.o and b.o, a global f, a label L found
// only by its link name, and g, a label of object a.o.
dnmasm::Description original() {
  dnmasm::Description d;
  d.magic = "prog-magic";
  d.dloFiles = {dlo("a.o", "ma1"), dlo("b.o", "mb1")};
  d.labels = {label("f", 2, 0x1000), label("L", 5, 0x1100, 0, -1, "L_link"),
              label("g", 2, 0x2000, kDloBit, 0)};
  return d;
}

// An update replacing a.o, f and L (by link name), and naming a label it
// replaces nowhere.  Its label at g's address carries the value-64 bit.
dnmasm::Description update(const std::string& magic = "ma2") {
  dnmasm::Description d;
  d.magic = "upd-" + magic;
  d.isUpdate = true;
  d.updateMagic = "prog-magic";
  d.dloFiles = {dlo("a.o", magic, "ma1", kDloUpdateBit)};
  d.labels = {label("f", 2, 0x9000, kLabelUpdateBit | kLabelValue64Bit),
              label("L_new", 5, 0x9100, kLabelUpdateBit, -1, "L_link"),
              label("missing", 2, 0x9200, kLabelUpdateBit),
              label("g2", 2, 0x2000, kDloBit | kLabelValue64Bit, 0)};
  return d;
}

class Updates : public sttest::FreshFlagsAndMessages {
 protected:
  void SetUp() override {
    FreshFlagsAndMessages::SetUp();
    gadr_set_mode(GADR_MODE_64BIT);
    s_ = ST_CreateSymTab(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(s_, nullptr);
  }
  void TearDown() override {
    ST_FreeSymTab(s_);
    FreshFlagsAndMessages::TearDown();
  }
  // Assembles and attaches; the symtab owns the map.
  STDnm* attach(const dnmasm::Description& d, const std::string& name) {
    STDnm* m = dnmasm::Assemble(d, name);
    EXPECT_NE(m, nullptr);
    EXPECT_EQ(ST_AttachDnm(s_, m, 0, 0), 0);
    return m;
  }
  STSymTab* s_ = nullptr;
};

TEST_F(Updates, AttachChainsObjectsDeprecatesLabelsAndDetachUndoesIt) {
  STDnm* o = attach(original(), "/p/prog.dnm");
  const uint32_t refsBefore = o->refCount;
  STDnm* u = attach(update(), "/p/upd.dnm");

  // The chain of name maps, one reference each way.
  EXPECT_EQ(u->origDnm, o);
  EXPECT_EQ(o->nextUpdateDnm, u);
  EXPECT_EQ(u->prevUpdateDnm, o);
  EXPECT_EQ(o->refCount, refsBefore + 2);
  // a.o is chained to its replacement; b.o is untouched.
  EXPECT_TRUE(updated(dlos(o)[0]));
  EXPECT_EQ(dlos(o)[0].nextUpdateDloFile, &dlos(u)[0]);
  EXPECT_EQ(dlos(u)[0].prevUpdateDloFile, &dlos(o)[0]);
  EXPECT_FALSE(updated(dlos(o)[1]));
  // f by mangled name, carrying the update's value-64 bit; L by link name;
  // g because its object was replaced, carrying the bit of the update's
  // label at its address.
  STLinkLabel* ol = labels(o);
  EXPECT_TRUE(deprecated(ol[0]) && carried(ol[0]));
  EXPECT_TRUE(deprecated(ol[1]) && !carried(ol[1]));
  EXPECT_TRUE(deprecated(ol[2]) && carried(ol[2]));
  EXPECT_NE(said().find("Could not find old label for \"missing\" in \"/p/upd.dnm\""), std::string::npos);
  EXPECT_FALSE(labelReplaces(labels(u)[2]));

  messages.clear();
  ASSERT_EQ(ST_UnloadDnmFile(s_, u, 1), 0);
  EXPECT_EQ(said(), "");
  for (int32_t i = 0; i < numLabels(o); ++i) EXPECT_FALSE(deprecated(ol[i]) || carried(ol[i])) << i;
  for (int32_t i = 0; i < numDlos(o); ++i) {
    EXPECT_FALSE(updated(dlos(o)[i]));
    EXPECT_EQ(dlos(o)[i].nextUpdateDloFile, nullptr);
  }
  EXPECT_EQ(o->nextUpdateDnm, nullptr);
  EXPECT_EQ(o->refCount, refsBefore);
}

TEST_F(Updates, BrokenLinksAreReportedOnUndo) {
  STDnm* o = attach(original(), "/p/prog.dnm");
  STDnm* u = attach(update(), "/p/upd.dnm");
  STDloFile* a = &dlos(o)[0];
  a->nextUpdateDloFile = &dlos(o)[1];  // no longer the update's record
  messages.clear();
  ST_UnloadDnmFile(s_, u, 1);
  EXPECT_NE(said().find("update-prev mismatch for \"a.o\" in \"/p/upd.dnm\""), std::string::npos);
  EXPECT_EQ(a->nextUpdateDloFile, nullptr);
  EXPECT_FALSE(updated(*a));
}

TEST_F(Updates, MissingOriginalFailsTheStep) {
  dnmasm::Description d = update();
  d.updateMagic = "no-such-map";
  STDnm* u = attach(d, "/p/lost.dnm");
  EXPECT_NE(said().find("Could not find original .dnm for update \"/p/lost.dnm\" with "
                        "updateMagic=\"no-such-map\""),
            std::string::npos);
  EXPECT_EQ(u->origDnm, nullptr);
  // Direct: the same answer, 1.
  ST_DetachDnm(s_, u, 0);
  EXPECT_EQ(ST_ApplyDnmUpdate(s_, u, 1), 1);
  // An update naming itself is no update of itself.
  std::strcpy(u->updateMagic, "upd-ma2");
  EXPECT_EQ(ST_ApplyDnmUpdate(s_, u, 1), 1);
  EXPECT_EQ(ST_ComputeDeprecation(s_, u, 1, 0), -1);
}

TEST_F(Updates, TwoUpdatesOfOneObjectCollideUnlessRecursiveUpdatesAreAllowed) {
  for (int recursive : {0, 1}) {
    SCOPED_TRACE(recursive);
    ST_SetDebugFlagFNumber(STFLAG_attemptToAllowRecursiveUpdates, recursive);
    messages.clear();
    STDnm* o = attach(original(), "/p/prog.dnm");
    STDnm* u1 = attach(update("ma2"), "/p/u1.dnm");
    STDnm* u2 = attach(update("ma3"), "/p/u2.dnm");
    EXPECT_EQ(u1->nextUpdateDnm, u2);  // the map chain grows at its end
    EXPECT_EQ(u2->prevUpdateDnm, u1);
    STDloFile* a = &dlos(o)[0];
    STDloFile* a1 = &dlos(u1)[0];
    STDloFile* a2 = &dlos(u2)[0];
    if (!recursive) {
      EXPECT_NE(said().find("update collision for \"a.o\" in \"/p/u2.dnm\""), std::string::npos);
      EXPECT_EQ(a1->nextUpdateDloFile, nullptr);
      EXPECT_EQ(a2->prevUpdateDloFile, nullptr);
    } else {
      EXPECT_NE(said().find("An update containing \"a.o\" has already been applied"), std::string::npos);
      EXPECT_EQ(a1->nextUpdateDloFile, a2);
      EXPECT_EQ(a2->prevUpdateDloFile, a1);
      EXPECT_TRUE(updated(*a1));
      // Taking the middle update out joins its neighbours.
      ST_UnloadDnmFile(s_, u1, 1);
      EXPECT_EQ(a->nextUpdateDloFile, a2);
      EXPECT_EQ(a2->prevUpdateDloFile, a);
      EXPECT_TRUE(updated(*a));
      EXPECT_EQ(o->nextUpdateDnm, u2);
      EXPECT_EQ(u2->prevUpdateDnm, o);
      ST_UnloadDnmFile(s_, u2, 1);
      EXPECT_FALSE(updated(*a));
      EXPECT_EQ(a->nextUpdateDloFile, nullptr);
    }
    ST_FreeSymTab(s_);
    s_ = ST_CreateSymTab(nullptr, nullptr, nullptr, nullptr);
  }
}

TEST_F(Updates, HostileUpdatesNeverLinkARecordToItselfAndChainWalksEnd) {
  // An in-place update whose record names its own magic as the original.
  dnmasm::Description d;
  d.magic = "self";
  d.inPlaceUpdate = true;
  d.dloFiles = {dlo("a.o", "m", "m", kDloUpdateBit)};
  STDnm* p = attach(d, "/p/self.dnm");
  EXPECT_EQ(dlos(p)[0].nextUpdateDloFile, nullptr);
  EXPECT_EQ(dlos(p)[0].prevUpdateDloFile, nullptr);
  EXPECT_FALSE(updated(dlos(p)[0]));
  EXPECT_FALSE(replaces(dlos(p)[0]));
  EXPECT_NE(said().find("Could not find old dlo for \"a.o\" in \"/p/self.dnm\""), std::string::npos);

  // Two records of an in-place update naming each other: the second link
  // would close a cycle and is refused.
  messages.clear();
  d.magic = "pair";
  d.dloFiles = {dlo("x.o", "m1", "m2", kDloUpdateBit), dlo("y.o", "m2", "m1", kDloUpdateBit)};
  STDnm* q = attach(d, "/p/pair.dnm");
  STDloFile* x = &dlos(q)[0];
  STDloFile* y = &dlos(q)[1];
  EXPECT_EQ(y->nextUpdateDloFile, x);
  EXPECT_EQ(x->nextUpdateDloFile, nullptr);
  EXPECT_NE(said().find("update collision for \"y.o\" in \"/p/pair.dnm\""), std::string::npos);

  // A cycle of record links met while following the chain to its newest
  // record, and a cycle of name-map links met while finding the chain's
  // end: both walks end.
  ST_SetDebugFlagFNumber(STFLAG_attemptToAllowRecursiveUpdates, 1);
  STDnm* o = attach(original(), "/p/prog.dnm");
  STDloFile* a = &dlos(o)[0];
  STDloFile* b = &dlos(o)[1];
  a->flags[0] |= ST_DLO_UPDATED_BIT;
  a->nextUpdateDloFile = b;
  b->nextUpdateDloFile = a;
  STDnm* u = dnmasm::Assemble(update(), "/p/upd.dnm");
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(ST_LinkDloFileUpdates(s_, o, u, 0), 0);
  a->nextUpdateDloFile = b->nextUpdateDloFile = dlos(u)[0].prevUpdateDloFile = nullptr;
  a->flags[0] &= uint8_t(~ST_DLO_UPDATED_BIT);

  STDnm other{};
  o->nextUpdateDnm = &other;
  other.nextUpdateDnm = &other;
  EXPECT_EQ(ST_ApplyDnmUpdate(s_, u, 0), 1);
  EXPECT_EQ(u->origDnm, nullptr);
  o->nextUpdateDnm = nullptr;
  STDnm_Free(u);
}

// Random update sets: while attached every record link has its partner;
// after every update is detached again, in any order, the original is as
// it was.
TEST_F(Updates, AttachAndDetachOfRandomUpdateSetsLeaveTheOriginalClean) {
  std::mt19937 rng(31);
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    ST_SetDebugFlagFNumber(STFLAG_attemptToAllowRecursiveUpdates, int(rng() % 2));
    dnmasm::Description od;
    od.magic = "prog-magic";
    const int nObjects = 2 + int(rng() % 5);
    for (int i = 0; i < nObjects; ++i) {
      od.dloFiles.push_back(dlo("o" + std::to_string(i), "m" + std::to_string(i) + ".0"));
      od.labels.push_back(label("p" + std::to_string(i), 2, 0x1000 * (i + 1), kDloBit, i));
      od.labels.push_back(label("v" + std::to_string(i), 1, 0x100000 + 0x10 * i));
    }
    STDnm* o = attach(od, "/r/prog.dnm");
    std::vector<STDnm*> ups;
    const int nUpdates = 1 + int(rng() % 4);
    for (int k = 0; k < nUpdates; ++k) {
      dnmasm::Description ud;
      ud.magic = "u" + std::to_string(k);
      ud.isUpdate = true;
      ud.updateMagic = "prog-magic";
      for (int i = 0; i < nObjects; ++i) {
        if (rng() % 2) continue;
        const std::string v = std::to_string(i);
        ud.dloFiles.push_back(dlo("o" + v, "m" + v + "." + std::to_string(k + 1), "m" + v + ".0", kDloUpdateBit));
        ud.labels.push_back(label("p" + v, 2, 0x1000 * (i + 1), kDloBit | kLabelValue64Bit,
                                  int32_t(ud.dloFiles.size()) - 1));
      }
      if (rng() % 2) ud.labels.push_back(label("v" + std::to_string(rng() % nObjects), 1, 0x200000, kLabelUpdateBit));
      ups.push_back(attach(ud, "/r/u" + std::to_string(k) + ".dnm"));
    }
    for (STDnm* m : ups)
      for (STDnm* x : {o, m})
        for (int32_t i = 0; i < numDlos(x); ++i) {
          const STDloFile& f = dlos(x)[i];
          EXPECT_NE(f.nextUpdateDloFile, &f);
          if (f.nextUpdateDloFile != nullptr) {
            EXPECT_EQ(f.nextUpdateDloFile->prevUpdateDloFile, &f);
          }
          if (f.prevUpdateDloFile != nullptr) {
            EXPECT_EQ(f.prevUpdateDloFile->nextUpdateDloFile, &f);
          }
        }
    std::shuffle(ups.begin(), ups.end(), rng);
    for (STDnm* m : ups) ST_UnloadDnmFile(s_, m, 1);
    for (int32_t i = 0; i < numLabels(o); ++i) EXPECT_FALSE(deprecated(labels(o)[i]) || carried(labels(o)[i]));
    for (int32_t i = 0; i < numDlos(o); ++i) {
      EXPECT_FALSE(updated(dlos(o)[i]));
      EXPECT_EQ(dlos(o)[i].nextUpdateDloFile, nullptr);
    }
    EXPECT_EQ(o->nextUpdateDnm, nullptr);
    EXPECT_EQ(o->refCount, 1u);
    ST_UnloadDnmFile(s_, o, 1);
  }
}

TEST_F(Updates, FreeingTheSymTabWithUpdatesAttachedLeavesNoLinks) {
  attach(original(), "/p/prog.dnm");
  attach(update(), "/p/upd.dnm");
  messages.clear();
  ST_FreeSymTab(s_);
  s_ = nullptr;
  EXPECT_EQ(said().find("update links present"), std::string::npos) << said();
}

TEST_F(Updates, ClearDeprecationClearsFromTheLastUpdatesBases) {
  dnmasm::Description d;
  d.magic = "m";
  d.dloFiles = {dlo("kept.o", "k"), dlo("gone.o", "g"), dlo("plain.o", "p")};
  d.labels = {label("before", 2, 0x10), label("replaced", 2, 0x20), label("lost", 2, 0x30),
              label("inObj", 2, 0x40, kDloBit, 2)};
  dnmasm::Update up;
  up.iLinkLabelBase = 1;
  up.iDloFileBase = 1;
  d.updates = {up};
  dnmasm::DnmPtr dnm(dnmasm::Assemble(d, "/c/old.dnm"));
  dnmasm::Description n;
  n.magic = "n";
  n.dloFiles = {dlo("gone.o", "g2", "g")};
  n.labels = {label("replaced", 2, 0x99)};
  dnmasm::DnmPtr fresh(dnmasm::Assemble(n, "/c/new.dnm"));
  ASSERT_TRUE(dnm && fresh);
  for (int32_t i = 0; i < numLabels(dnm.get()); ++i) {
    labels(dnm.get())[i].flags[ST_LABEL_UPDATE_BYTE] |= ST_LABEL_DEPRECATED_BIT;
    labels(dnm.get())[i].flags[ST_LABEL_CARRIED_BYTE] |= ST_LABEL_CARRIED_BIT;
  }
  dlos(dnm.get())[0].flags[0] |= ST_DLO_UPDATED_BIT;
  dlos(dnm.get())[1].flags[0] |= ST_DLO_UPDATED_BIT;

  EXPECT_EQ(ST_ClearDeprecation(dnm.get(), fresh.get()), 0);
  EXPECT_EQ(said(),
            "Could not find new label for \"lost\" in \"/c/new.dnm\"\n"
            "Deprecated label \"inObj\" not in deprecated dlo \n");
  EXPECT_TRUE(deprecated(labels(dnm.get())[0]) && carried(labels(dnm.get())[0]));
  for (int i = 1; i < 4; ++i) EXPECT_FALSE(deprecated(labels(dnm.get())[i]) || carried(labels(dnm.get())[i]));
  EXPECT_TRUE(updated(dlos(dnm.get())[0]));
  EXPECT_FALSE(updated(dlos(dnm.get())[1]));

  // A record newDnm holds no replacement for.
  dlos(dnm.get())[2].flags[0] |= ST_DLO_UPDATED_BIT;
  messages.clear();
  ST_ClearDeprecation(dnm.get(), fresh.get());
  EXPECT_EQ(said(), "Could not find new dlo for \"plain.o\" in \"/c/new.dnm\"\n");
  EXPECT_EQ(ST_ClearDeprecation(nullptr, fresh.get()), 0);
}

TEST_F(Updates, UpdateHooksLoadNothingWithoutALink) {
  STDnm* o = attach(original(), "/p/prog.dnm");
  STDbg dbg{};
  EXPECT_EQ(STDbg_LoadNextUpdate(nullptr), nullptr);
  EXPECT_EQ(STDbg_LoadNextUpdate(&dbg), nullptr);  // no dlo-file record
  dbg.dloFile = &dlos(o)[0];
  dbg.dnm = o;
  EXPECT_EQ(STDbg_LoadNextUpdate(&dbg), nullptr);
  EXPECT_EQ(STDbg_LoadPrevUpdate(&dbg), nullptr);
  EXPECT_EQ(dlos(o)[0].dbg, nullptr);
  EXPECT_EQ(said(), "");
  // With a link the linked record is loaded: here its .dla is missing, so
  // the load is tried and fails.
  dlos(o)[0].nextUpdateDloFile = &dlos(o)[1];
  EXPECT_EQ(STDbg_LoadNextUpdate(&dbg), nullptr);
  EXPECT_NE(said().find(".dlo load failed"), std::string::npos) << said();
  dlos(o)[0].nextUpdateDloFile = nullptr;
}

}  // namespace
