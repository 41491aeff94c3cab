// Search orders over the attached name maps of a symbol table: the row of
// every slot under each policy, update maps first, the preference mark of
// policies 1 and 2, a bad policy, and no rebuild for an unchanged policy.

#include <gtest/gtest.h>

#include <vector>

#include "gen_mem.h"
#include "namemap/st_dnm.h"
#include "lookup/st_searchorder.h"
#include "symtab/st_symtab.h"
#include "base/st_test_util.h"

namespace {

using sttest::FreshFlags;
using sttest::Messages;

// A symtab whose slots hold the given name maps (nullptr for a free slot),
// set by hand so that the orders are tested apart from attaching.
class SearchOrder : public FreshFlags {
 protected:
  void TearDown() override {
    if (s_ != nullptr) {
      sttest::ClearNameMapSlots(s_);
      ST_FreeSymTab(s_);
    }
    FreshFlags::TearDown();
  }
  // kinds: 'm' a plain map, 'u' an update map, 'p' a plain map with the
  // preference mark, '.' a free slot.
  STSymTab* make(const char* kinds) {
    s_ = ST_CreateSymTab(nullptr, nullptr, nullptr, nullptr);
    // The slots are set by hand: the special map of position 0 goes.
    sttest::ClearNameMapSlots(s_);
    const int n = int(std::char_traits<char>::length(kinds));
    s_->dnms = static_cast<STDnm**>(gen_hook_calloc(size_t(n), sizeof(STDnm*)));
    s_->numDnms = n;
    for (int i = 0; i < n; ++i) {
      if (kinds[i] == '.') continue;
      STDnm* d = STDnm_Create(40, "m.dnm");
      d->isUpdate = kinds[i] == 'u';
      d->preferenceMark = kinds[i] == 'p';
      d->dnmIndex = i;
      s_->dnms[i] = d;
    }
    ST_ComputeDnmSearchOrder(s_);
    return s_;
  }
  std::vector<int> row(int i) const {
    std::vector<int> out;
    EXPECT_LT(i, s_->numSearchOrders);
    if (i >= s_->numSearchOrders) return out;
    for (const int32_t* r = s_->searchOrders[i];; ++r) {
      out.push_back(*r);
      if (*r == -1) break;
    }
    return out;
  }
  STSymTab* s_ = nullptr;
};

using Row = std::vector<int>;

TEST_F(SearchOrder, RowsOfEveryPolicyOverThreeMaps) {
  struct Case {
    uint32_t policy;
    Row rows[3];
  };
  const Case cases[] = {
      {0, {{0, 1, 2, -1}, {1, 0, 2, -1}, {2, 0, 1, -1}}},
      {1, {{0, 1, 2, -1}, {0, 1, 2, -1}, {0, 1, 2, -1}}},  // no mark set
      {2, {{0, 1, 2, -1}, {1, 0, 2, -1}, {2, 0, 1, -1}}},  // no mark set
      {3, {{0, 1, 2, -1}, {0, 1, 2, -1}, {0, 1, 2, -1}}},
      {4, {{0, 2, 1, -1}, {1, 2, 0, -1}, {2, 1, 0, -1}}},
      {5, {{2, 1, 0, -1}, {2, 1, 0, -1}, {2, 1, 0, -1}}},
      {6, {{0, 2, 1, -1}, {1, 0, 2, -1}, {2, 1, 0, -1}}},
      {7, {{0, 1, 2, -1}, {0, 1, 2, -1}, {0, 1, 2, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.policy);
    make("mmm");
    ASSERT_EQ(ST_SetDnmSearchOrderPolicy(s_, c.policy), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(row(i), c.rows[i]) << "slot " << i;
    EXPECT_EQ(ST_IsDnmSearchOrderPolicy7(s_), c.policy == 7 ? 1 : 0);
    TearDown();
    s_ = nullptr;
  }
}

TEST_F(SearchOrder, UpdatesComeFirstNewestFirstAndFreeSlotsAreLeftOut) {
  make("mu.mu");
  for (uint32_t policy : {0u, 5u, 6u}) {
    SCOPED_TRACE(policy);
    s_->searchOrderPolicy = int32_t(policy);
    ASSERT_EQ(ST_ComputeDnmSearchOrder(s_), 0);
    ASSERT_EQ(s_->numSearchOrders, 5);
    for (int i = 0; i < 5; ++i) {
      Row r = row(i);
      ASSERT_EQ(r.size(), 5u);  // four maps and the end mark
      EXPECT_EQ(r[0], 4);
      EXPECT_EQ(r[1], 1);
    }
  }
  // An update slot is never listed again as "current first".
  s_->searchOrderPolicy = 0;
  ST_ComputeDnmSearchOrder(s_);
  EXPECT_EQ(row(1), (Row{4, 1, 0, 3, -1}));
  EXPECT_EQ(row(3), (Row{4, 1, 3, 0, -1}));
  EXPECT_EQ(row(2), (Row{4, 1, 0, 3, -1}));  // a free current slot
}

TEST_F(SearchOrder, PreferenceMarkDecidesPolicies1And2) {
  make("mmp");
  ST_SetDnmSearchOrderPolicy(s_, 1);
  EXPECT_EQ(row(1), (Row{0, 1, 2, -1}));
  EXPECT_EQ(row(2), (Row{2, 0, 1, -1}));
  ST_SetDnmSearchOrderPolicy(s_, 2);
  EXPECT_EQ(row(1), (Row{1, 0, 2, -1}));
  EXPECT_EQ(row(2), (Row{0, 1, 2, -1}));
}

TEST_F(SearchOrder, BadPolicyIsReportedAndTakenAsAscending) {
  Messages m;
  make("mmm");
  EXPECT_EQ(ST_SetDnmSearchOrderPolicy(s_, 9), 0);
  // Once for each slot's row.
  EXPECT_EQ(m.size(), 3u) << m.text();
  EXPECT_TRUE(m.contains("[ST_ComputeDnmSearchOrder]: bad dsop=0x9")) << m.text();
  EXPECT_EQ(row(2), (Row{0, 1, 2, -1}));
}

int callocs = 0;
gen_calloc_fn savedCalloc = nullptr;
void* counting_calloc(uint64_t n, uint64_t size) {
  ++callocs;
  return savedCalloc(n, size);
}

TEST_F(SearchOrder, UnchangedPolicyDoesNotRebuildAndNullAnswers) {
  make("mm");
  savedCalloc = gen_alloc_hooks.calloc_hook;
  gen_alloc_hooks.calloc_hook = counting_calloc;
  callocs = 0;
  ST_SetDnmSearchOrderPolicy(s_, 4);
  EXPECT_EQ(callocs, 3);  // the row array and two rows
  callocs = 0;
  EXPECT_EQ(ST_SetDnmSearchOrderPolicy(s_, 4), 0);
  EXPECT_EQ(callocs, 0);
  gen_alloc_hooks.calloc_hook = savedCalloc;
  EXPECT_EQ(row(0), (Row{0, 1, -1}));
  EXPECT_EQ(ST_SetDnmSearchOrderPolicy(nullptr, 1), -1);
  EXPECT_EQ(ST_ComputeDnmSearchOrder(nullptr), -1);
  EXPECT_EQ(ST_IsDnmSearchOrderPolicy7(nullptr), 0);
}

}  // namespace
