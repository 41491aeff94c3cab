// Lookups over a whole symbol table: seeded random programs (a main map,
// shared-library maps and an update map) checked against a model of the
// search order and the rules between name maps, and the rules one by one
// on small programs.

#include "lookup/st_stlookup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "namemap/dnm_assembler.h"
#include "gen_str.h"
#include "lookup/st_context.h"
#include "namemap/st_dnm.h"
#include "symtab/st_dnmload.h"
#include "namemap/st_dnmlookup.h"
#include "namemap/st_dnmrec.h"
#include "base/st_client.h"
#include "lookup/st_fileproc.h"
#include "base/st_list.h"
#include "lookup/st_recdbg.h"
#include "dbgobj/dbgrec_fixture.h"
#include "gen_host.h"
#include "lookup/st_searchorder.h"
#include "symtab/st_symtab.h"
#include "base/st_test_util.h"

namespace {

using sttest::Messages;

// These values go into a label's llc and are also passed as the kind argument of the searches, so
// a label built with kProcedure answers a search for kind 2.
enum : int { kData = 1, kProcedure = 2, kUndefined = 11 };
// These are bit numbers, not masks: builders write 1u << kWeak (0x200) into flags, while flag()
// passes the bare number 9 to the bit test.
enum : int { kInlined = 5, kWeak = 9, kSecondary = 15 };

// A null label answers false, so a caller can test the result of a search that found nothing
// without a check of its own.
bool flag(const STLinkLabel* l, int bit) {
  return l != nullptr && ST_FlagBytesTestFileBit(STLinkLabelFlagMap, l->flags, bit);
}

// A symbol table holding name maps assembled from descriptions, each
// attached in turn after the special map of slot 0.
class Program {
 public:
  // All four creation arguments are null, so a program has no client; a test that needs callbacks
  // must create its own symbol table.
  Program() : st_(ST_CreateSymTab(nullptr, nullptr, nullptr, nullptr)) {}
  ~Program() { ST_FreeSymTab(st_); }
  // The destructor frees st_, so a copy would free the same symbol table a second time.
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  STSymTab* st() const { return st_; }
  // Attaches the map; an update map is marked as one after attaching, so
  // that only the search order sees it.
  STDnm* add(const dnmasm::Description& d, bool update = false) {
    // The count of maps added so far gives each map its own path: the first is /prog/0.dnm, the
    // second /prog/1.dnm.
    const std::string name = "/prog/" + std::to_string(maps_.size()) + ".dnm";
    STDnm* dnm = dnmasm::Assemble(d, name);
    EXPECT_NE(dnm, nullptr);
    EXPECT_EQ(ST_AttachDnm(st_, dnm, 0, 0), 0);
    if (update) {
      // Writing isUpdate directly changes no order that has already been computed, so the search
      // order must be computed again here. Without that the map would still be searched at the
      // place it got as a plain map.
      dnm->isUpdate = 1;
      ST_ComputeDnmSearchOrder(st_);
    }
    maps_.push_back(dnm);
    return dnm;
  }
  // This keeps the order of the add calls, which need not match slot numbers, and it still lists a
  // map after that map has been detached. Check dnmIndex before using an entry as an attached map.
  const std::vector<STDnm*>& maps() const { return maps_; }

 private:
  STSymTab* st_;
  std::vector<STDnm*> maps_;
};

// Builds a context that names a map but no debug object or procedure: both indices are ~0u and the
// zeroed dbg pointer stays null. Tests that want a context object set dbg afterwards. The map must
// be attached, because its dnmIndex becomes the current slot.
STContext context_of(STSymTab* st, STDnm* dnm, int ignoreCase) {
  STContext c{};
  c.symTab = st;
  c.iDnm = uint32_t(dnm->dnmIndex);
  c.iDbg = c.iProc = ~0u;
  c.dnm = dnm;
  c.fIgnoreCase = uint8_t(ignoreCase);
  return c;
}

// The search order of the name maps under each policy: the update maps
// from the last slot down; then the current map first under policies 0, 4
// and 6 (under 1 when it carries the preference mark, under 2 when it does
// not); then the other plain maps: from the last slot down under 4 and 5,
// under 6 from the current slot down and then from the last slot down to
// just above it, and in slot order under the other policies.
std::vector<STDnm*> model_order(STSymTab* st, int current) {
  const int n = st->numDnms;
  const uint32_t policy = uint32_t(st->searchOrderPolicy);
  // A detached map leaves a null slot and the current slot may lie outside the table, so every
  // access goes through this lambda, which answers null in both cases.
  auto map = [&](int i) { return i >= 0 && i < n ? st->dnms[i] : nullptr; };
  auto plain = [&](int i) { return map(i) != nullptr && !map(i)->isUpdate; };
  std::vector<STDnm*> out;
  // Example with five filled slots, slot 4 an update map, policy 6 and current slot 2: slot 4 goes
  // out first, then 2. The rest list is 2, 1, 0, 4, 3, from which 4 and 2 are dropped, giving 4,
  // 2, 1, 0, 3.
  for (int i = n - 1; i >= 0; --i)
    if (map(i) != nullptr && map(i)->isUpdate) out.push_back(map(i));
  bool first = policy == 0 || policy == 4 || policy == 6;
  if (policy == 1) first = map(current) != nullptr && map(current)->preferenceMark;
  if (policy == 2) first = map(current) != nullptr && !map(current)->preferenceMark;
  // An update map that is also the current one is already in the list, so it must not be put first
  // again.
  first = first && plain(current);
  if (first) out.push_back(map(current));
  std::vector<int> rest;
  if (policy == 4 || policy == 5) {
    for (int i = n - 1; i >= 0; --i) rest.push_back(i);
  } else if (policy == 6) {
    for (int i = current; i >= 0; --i) rest.push_back(i);
    for (int i = n - 1; i > current; --i) rest.push_back(i);
  } else {
    for (int i = 0; i < n; ++i) rest.push_back(i);
  }
  // The current map is skipped only if it was put first. Otherwise it keeps its ordinary place in
  // the list, and dropping it would lose it from the search altogether.
  for (int i : rest)
    if (plain(i) && !(first && i == current)) out.push_back(map(i));
  return out;
}

// Name fields are offsets that mean something only within their own map, so names from two maps
// have to be compared as text, not as numbers.
std::string text(const STDnm* dnm, int64_t iss) { return dnmasm::Text(dnm, uint64_t(iss)); }

// ---------------------------------------------------------------------------
// Seeded random programs

const char* const kNames[] = {"a", "b", "c", "A", "ns::a", "ns::b", "m::a"};

// Builds one map from the shared generator. The output depends on the exact sequence of draws:
// adding, removing or reordering one changes every later map of the same seed, and so which cases
// the test covers.
dnmasm::Description random_map(std::mt19937& rng, int i) {
  auto chance = [&](int percent) { return int(rng() % 100) < percent; };
  dnmasm::Description d;
  d.magic = "map" + std::to_string(i);
  dnmasm::Section text;
  text.name = ".text";
  // Even maps cover 0x0 to 0x1800 and odd ones 0x1000 to 0x2800, so the ranges overlap from 0x1000
  // to 0x1800. Within the overlap, the search order decides which map's section is found.
  text.begin = 0x1000 * uint64_t(i % 2);
  text.end = text.begin + 0x1800;
  d.sections.push_back(text);
  dnmasm::DloFile dlo;
  dlo.name = dlo.baseName = "o" + std::to_string(i) + ".o";
  // Magic strings repeat over the maps, so a search by magic has several candidates and its result
  // shows the order used.
  dlo.magic = i % 2 ? "odd" : "even";
  d.dloFiles.push_back(dlo);
  for (const char* name : kNames) {
    for (int kind : {kData, kProcedure, kUndefined}) {
      // The draw is made per kind, so one name can have up to three labels in a map, or none. That
      // makes both the kind filter and the fallbacks between kinds matter.
      if (!chance(35)) continue;
      dnmasm::Label l;
      l.useName = name;
      l.mangledName = std::string("_") + name;
      l.linkName = name;
      l.llc = uint8_t(kind);
      l.sc = kind == kData ? 2 : 1;
      // The offset is at most 16 * 0xFF = 0xFF0, so with its size of 16 a label ends no later than
      // 0x1000 into the section, well inside its 0x1800 bytes.
      l.address = text.begin + 16 * (rng() % 0x100);
      l.size = 16;
      if (chance(40)) l.flags |= 1u << kWeak;
      // The kind is tested before the draw, so Data and Procedure labels use up no random number
      // here or on the next line.
      if (kind == kUndefined && chance(40)) l.flags |= 1u << kSecondary;
      if (kind == kUndefined && chance(40)) l.flags |= 1u << kInlined;
      d.labels.push_back(l);
    }
    if (chance(50)) {
      dnmasm::Type t;
      t.useName = name;
      t.mangledName = std::string("_T") + name;
      // Kinds 5 and 6 are the two the test asks for: 5 alone, and 6 together with 5. Flag bit 0,
      // set on about 40 percent of the types, is what the type rule tests.
      t.stm = chance(70) ? 5 : 6;
      if (chance(40)) t.flags |= 1u;
      d.types.push_back(t);
    }
  }
  return d;
}

// The rules between name maps, written from their description, with the
// one-name-map searches answering for each map.
struct Model {
  STSymTab* st;
  const STContext* ctx;
  std::vector<STDnm*> order;
  int ic;
  bool policy7;

  // The order is computed once, here, so a model must be built after the policy is set and after
  // maps are attached, marked or detached. A null context counts as current slot 0 with case
  // respected.
  Model(STSymTab* s, const STContext* c)
      : st(s), ctx(c), order(model_order(s, c != nullptr ? int(c->iDnm) : 0)),
        ic(c != nullptr ? c->fIgnoreCase : 0), policy7(s->searchOrderPolicy == 7) {}

  // The return type is that of f called with a null map, an expression that is never evaluated. f
  // must return a pointer, since null means that the map has no answer and the walk goes on.
  template <class F>
  auto first(F f) -> decltype(f((STDnm*)nullptr)) {
    for (STDnm* d : order)
      if (auto r = f(d)) return r;
    return nullptr;
  }

  // A secondary Undefined label does not end the walk; it is remembered while later maps are asked
  // for something better. When nothing else turns up, the last secondary label met is the result,
  // not the first.
  STLinkLabel* link_name(const char* name) {
    STLinkLabel* last = nullptr;
    STLinkLabel* secondary = nullptr;
    for (STDnm* d : order) {
      last = STDnm_LinkLabelFromLinkName(d, name);
      if (last == nullptr) continue;
      if (last->llc == kUndefined && flag(last, kSecondary)) {
        secondary = last;
        continue;
      }
      return last;
    }
    return last != nullptr ? last : secondary;
  }

  // Only a flagged label ends the walk. Otherwise the result is what the last map in the order
  // answered, even if that is null: an unflagged label in the first map followed by a miss in the
  // second gives null.
  STLinkLabel* inlined(const char* name, bool byUse) {
    STLinkLabel* last = nullptr;
    for (STDnm* d : order) {
      last = byUse ? STDnm_LinkLabelFromUseName(d, name, ic, kUndefined)
                   : STDnm_LinkLabelFromMangledName(d, name, ic, kUndefined);
      if (flag(last, kInlined)) return last;
    }
    return last;
  }

  // A label of kind by name with the weak rule; the first weak one when no
  // strong one answers.
  STLinkLabel* weak_walk(const char* name, bool byUse, int kind) {
    // Under policy 7 a weak label is held back while later maps are asked for a strong one, and
    // the first weak one wins if none appears. Under the other policies the first label found is
    // returned, weak or not.
    STLinkLabel* weak = nullptr;
    for (STDnm* d : order) {
      STLinkLabel* l = byUse ? STDnm_LinkLabelFromUseName(d, name, ic, kind)
                             : STDnm_LinkLabelFromMangledName(d, name, ic, kind);
      if (l == nullptr) continue;
      if (!flag(l, kWeak) || !policy7) return l;
      if (weak == nullptr) weak = l;
    }
    return weak;
  }

  // The inlined search starts only after every map has failed to give a procedure label, so a
  // procedure in the last map beats an Undefined label in the first.
  STLinkLabel* proc_label(const char* name, bool byUse) {
    STLinkLabel* l = weak_walk(name, byUse, kProcedure);
    return l != nullptr ? l : inlined(name, byUse);
  }

  // These are two full walks, not one walk testing both kinds per map. That is why an Undefined
  // label early in the order cannot hide a procedure label in a later map.
  STLinkLabel* proc_or_undefined(const char* name) {
    STLinkLabel* l = weak_walk(name, false, kProcedure);
    return l != nullptr ? l : weak_walk(name, false, kUndefined);
  }

  // A type whose flag bit 0 is clear wins as soon as it is met, and the context's map is asked
  // before the search order. Flagged types are only remembered, each replacing the one before, so
  // with nothing but flagged types the last one met is returned.
  STUserType* type(const char* name, int kind, int kind2) {
    auto flagged = [](STUserType* t) { return (t->flags[0] & 1) != 0; };
    STUserType* remembered = nullptr;
    if (ctx != nullptr && ctx->dnm != nullptr) {
      STUserType* t = STDnm_TypeFromUseNameWithKinds(ctx->dnm, name, ic, kind, kind2, 0);
      if (t != nullptr && !flagged(t)) return t;
      if (t != nullptr) remembered = t;
    }
    for (STDnm* d : order) {
      STUserType* t = STDnm_TypeFromUseNameWithKinds(d, name, ic, kind, kind2, 0);
      if (t == nullptr) continue;
      if (!flagged(t)) return t;
      remembered = t;
    }
    return remembered;
  }

  // The first answer is kept even when a later map makes the name ambiguous. Maps that agree on
  // the full use name are not in conflict; a differing name sets the flag, and the test at the top
  // of the loop then ends the walk.
  STUserType* class_name(const char* name, int kind, int* ambiguous) {
    *ambiguous = 0;
    STUserType* result = nullptr;
    for (STDnm* d : order) {
      if (*ambiguous) break;
      STUserType* t = STDnm_TypeFromClassNameWithKinds(d, name, ic, kind, 0, 0, ambiguous, nullptr);
      if (t == nullptr) continue;
      if (result == nullptr)
        result = t;
      else if (!gen_strequal(text(result->dnm, result->useName).c_str(), text(t->dnm, t->useName).c_str()))
        *ambiguous = 1;
    }
    return result;
  }

  // Unlike class_name, a second map that answers makes the suffix ambiguous without any comparison
  // of names. A map that reports ambiguity by itself also ends the walk, but only after its answer
  // has been stored, so that answer is still returned.
  STUserType* suffix(const char* name, int kind, int* ambiguous) {
    *ambiguous = 0;
    STUserType* result = nullptr;
    for (STDnm* d : order) {
      STUserType* t = STDnm_TypeFromUseNameSuffix(d, name, ic, kind, ambiguous);
      if (t != nullptr && result != nullptr) {
        *ambiguous = 1;
        break;
      }
      if (t != nullptr) result = t;
      if (*ambiguous) break;
    }
    return result;
  }
};

TEST(StLookupRandom, EveryPolicyAndContextAgreesWithTheModel) {
  Messages quiet;
  int checked = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    Program p;
    // This gives two to four. The next loop includes its upper bound, so seed 1 has libs = 3, four
    // plain maps numbered 0 to 3, and then map 4 as the update map.
    const int libs = 2 + int(seed % 3);
    for (int i = 0; i <= libs; ++i) p.add(random_map(rng, i));
    p.add(random_map(rng, libs + 1), true);
    // Some programs lose a map again, so that rows meet a free slot.
    if (seed % 4 == 0) {
      // The detached map stays in maps() and its record is read again below, where a negative
      // dnmIndex keeps it from getting a context.
      ASSERT_EQ(ST_DetachDnm(p.st(), p.maps()[1], 0), 0);
    }

    for (uint32_t policy = 0; policy <= 7; ++policy) {
      // The policy has to be set before the models of this round are built, since each model
      // copies the order that the policy gives.
      ST_SetDnmSearchOrderPolicy(p.st(), policy);
      std::vector<STContext> contexts;
      for (STDnm* d : p.maps())
        if (d->dnmIndex >= 0) contexts.push_back(context_of(p.st(), d, int(rng() % 2)));
      std::vector<const STContext*> ctxs{nullptr};
      // Pointers are taken only after contexts has its final size. Taking them while it still grew
      // could leave them pointing into storage the vector had given up.
      for (const STContext& c : contexts) ctxs.push_back(&c);
      for (const STContext* c : ctxs) {
        // The model calls the one-map searches itself, so what is compared is the order of the
        // maps and the way their answers are combined, not how a single map matches a name.
        Model m(p.st(), c);
        const std::string where = "seed " + std::to_string(seed) + " policy " + std::to_string(policy) +
                                  " slot " + (c ? std::to_string(c->iDnm) : "none");
        for (const char* name : kNames) {
          const std::string mangled = std::string("_") + name;
          for (int kind : {kData, kProcedure, kUndefined}) {
            EXPECT_EQ(ST_LinkLabelFromUseName(p.st(), c, name, kind),
                      m.first([&](STDnm* d) { return STDnm_LinkLabelFromUseName(d, name, m.ic, kind); }))
                << where << " " << name;
            EXPECT_EQ(ST_LinkLabelFromMangledName(p.st(), c, mangled.c_str(), kind),
                      m.first([&](STDnm* d) {
                        return STDnm_LinkLabelFromMangledName(d, mangled.c_str(), m.ic, kind);
                      }))
                << where << " " << name;
          }
          EXPECT_EQ(ST_LinkLabelFromLinkName(p.st(), c, name), m.link_name(name)) << where << " " << name;
          EXPECT_EQ(ST_InlinedUndefinedLinkLabelFromName(p.st(), c, name, 1), m.inlined(name, true))
              << where << " " << name;
          EXPECT_EQ(ST_LinkLabelFromProcUseName(p.st(), c, name), m.proc_label(name, true))
              << where << " " << name;
          EXPECT_EQ(ST_LinkLabelFromProcMangledName(p.st(), c, mangled.c_str()),
                    m.proc_label(mangled.c_str(), false))
              << where << " " << name;
          EXPECT_EQ(ST_LinkLabelFromProcOrUndefinedMangledName(p.st(), c, mangled.c_str()),
                    m.proc_or_undefined(mangled.c_str()))
              << where << " " << name;
          EXPECT_EQ(ST_TypeFromUseName(p.st(), c, name, 5), m.type(name, 5, 0)) << where << " " << name;
          // Kind 6 is asked for with 5 as the second kind. The model hands both to each map in one
          // search, so an unflagged type of kind 5 in an early map can win over one of kind 6 in a
          // later map.
          EXPECT_EQ(ST_TypeFromUseNameWithKind2(p.st(), c, name, 6, 5, 0), m.type(name, 6, 5))
              << where << " " << name;
          // Both start at -1, but the model writes 0 before it searches. The lookup must therefore
          // store its flag even when it finds nothing, or the comparison below fails.
          int ambiguous = -1, expected = -1;
          EXPECT_EQ(ST_TypeFromClassName(p.st(), c, name, 5, &ambiguous, nullptr),
                    m.class_name(name, 5, &expected))
              << where << " " << name;
          EXPECT_EQ(ambiguous, expected) << where << " " << name;
          ambiguous = expected = -1;
          EXPECT_EQ(ST_TypeFromUseNameSuffix(p.st(), c, name, 5, &ambiguous), m.suffix(name, 5, &expected))
              << where << " " << name;
          EXPECT_EQ(ambiguous, expected) << where << " " << name;
          ++checked;
        }
        // With the ranges of random_map, 0x800 lies only in even maps, 0x1400 in both sorts and
        // 0x2400 only in odd ones.
        for (uint64_t a : {uint64_t(0x800), uint64_t(0x1400), uint64_t(0x2400)}) {
          GAdr adr = gadr_make(a);
          EXPECT_EQ(ST_SectionFromAdr(p.st(), c, &adr, 1),
                    m.first([&](STDnm* d) { return STDnm_SectionFromAdr(d, &adr, 1); }))
              << where;
        }
      }
      // The search by magic takes no context, so it is compared with a model that has none either.
      Model row0(p.st(), nullptr);
      for (const char* magic : {"odd", "even"})
        EXPECT_EQ(ST_DloFileFromMagic(p.st(), magic),
                  row0.first([&](STDnm* d) { return STDnm_DloFileFromMagic(d, magic); }));
    }
  }
  // Guards against loops that run but compare nothing. The smallest programs still give three
  // contexts plus the null one, so the count is at least 12 seeds * 8 policies * 4 contexts * 7
  // names = 2688.
  EXPECT_GT(checked, 1000);
}

// ---------------------------------------------------------------------------
// The rules one by one

dnmasm::Label label(const char* name, int kind, uint32_t flags = 0, uint64_t address = 0x100) {
  dnmasm::Label l;
  // The use name and link name are the same and the mangled name has an underscore in front, so
  // label("f", ...) is found as "f" or "_f" depending on the search.
  l.useName = l.linkName = name;
  l.mangledName = std::string("_") + name;
  l.llc = uint8_t(kind);
  l.sc = kind == kData ? 2 : 1;
  l.flags = flags;
  l.address = address;
  l.size = 16;
  return l;
}

dnmasm::Description with_labels(std::vector<dnmasm::Label> labels) {
  dnmasm::Description d;
  d.labels = std::move(labels);
  return d;
}

dnmasm::Description with_types(std::vector<std::pair<const char*, uint32_t>> types, uint8_t stm = 5) {
  dnmasm::Description d;
  for (auto& [name, flags] : types) {
    dnmasm::Type t;
    t.useName = name;
    // The prefix comes before the whole name, so type "T" has the mangled name "_TT".
    t.mangledName = std::string("_T") + name;
    t.stm = stm;
    t.flags = flags;
    d.types.push_back(t);
  }
  return d;
}

// The tests index the result in the order in which the labels were described: element 2 is the
// third label given to with_labels.
STLinkLabel* first_label(STDnm* dnm) { return static_cast<STLinkLabel*>(*STDnm_TableArrayField(dnm, STDNM_Labels)); }

TEST(StLookup, SecondaryUndefinedLabelsAreTheLastResort) {
  Program p;
  STDnm* undefined = p.add(with_labels({label("x", kUndefined, 1u << kSecondary), label("y", kUndefined, 1u << kSecondary)}));
  STDnm* data = p.add(with_labels({label("x", kData)}));
  // This map matters although it is empty: it comes after the map holding "y" and answers null, so
  // the secondary label has to be remembered across a later miss.
  p.add(with_labels({}));
  EXPECT_EQ(ST_LinkLabelFromLinkName(p.st(), nullptr, "x"), first_label(data));
  // Nothing better anywhere: the secondary label.
  STLinkLabel* y = ST_LinkLabelFromLinkName(p.st(), nullptr, "y");
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->dnm, undefined);
  EXPECT_EQ(ST_LinkLabelFromLinkName(p.st(), nullptr, "z"), nullptr);
}

TEST(StLookup, UnflaggedTypesWinWhereverTheyAre) {
  Program p;
  // T is flagged here and unflagged in the next map, while U is flagged in both. The first thus
  // shows the preference and the second the fallback.
  STDnm* flagged = p.add(with_types({{"T", 1}, {"U", 1}}));
  STDnm* later = p.add(with_types({{"T", 0}, {"U", 1}}));
  STUserType* t = ST_TypeFromUseName(p.st(), nullptr, "T", 5);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->dnm, later);
  // Only flagged ones: the last met.
  STUserType* u = ST_TypeFromUseName(p.st(), nullptr, "U", 5);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->dnm, later);
  // The context's map is asked first.
  STContext c = context_of(p.st(), flagged, 0);
  // The context names the map whose T is flagged. Asking that map first must not settle the
  // search, and the unflagged T of the other map still wins.
  t = ST_TypeFromMangledName(p.st(), &c, "_TT", 5);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->dnm, later);
  // One kind at a time, or both at once.
  EXPECT_EQ(ST_TypeFromUseNameWithKind2(p.st(), nullptr, "T", 6, 5, 1)->dnm, later);
  // With no second kind there is nothing to fall back on, and both maps hold types of kind 5 only.
  EXPECT_EQ(ST_TypeFromUseNameWithKind2(p.st(), nullptr, "T", 6, 0, 1), nullptr);
}

TEST(StLookup, ClassNameAmbiguityBetweenMaps) {
  struct Row {
    const char* first;
    const char* second;
    int ignoreCase;
    int ambiguous;
  } rows[] = {
      {"A::B", "A::B", 0, 0},
      {"A::B", "a::b", 1, 0},
      {"A::B", "A::Bx", 0, 1},
  };
  // The rows cover equal names, names that differ only in case while case is ignored, and a second
  // name that merely begins with the one asked for. Only the last is ambiguous, and even then the
  // type of the first map is returned.
  for (const Row& row : rows) {
    Program p;
    STDnm* first = p.add(with_types({{row.first, 0}}));
    p.add(with_types({{row.second, 0}}));
    STContext c = context_of(p.st(), first, row.ignoreCase);
    int ambiguous = -1;
    STUserType* t = ST_TypeFromClassName(p.st(), &c, "A::B", 5, &ambiguous, nullptr);
    ASSERT_NE(t, nullptr) << row.second;
    EXPECT_EQ(t->dnm, first) << row.second;
    EXPECT_EQ(text(t->dnm, t->useName), row.first);
    EXPECT_EQ(ambiguous, row.ambiguous) << row.second;
  }
}

TEST(StLookup, QualifiedSuffixInTwoMapsIsAmbiguous) {
  Program p;
  STDnm* first = p.add(with_types({{"n::C", 0}}));
  p.add(with_types({{"m::C", 0}}));
  int ambiguous = -1;
  // "C" is the last part of both n::C and m::C, so each map has an answer; the one from the first
  // map is kept and the flag is raised.
  STUserType* t = ST_TypeFromUseNameSuffix(p.st(), nullptr, "C", 5, &ambiguous);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->dnm, first);
  EXPECT_EQ(ambiguous, 1);
  // The ambiguity pointer may be null.
  EXPECT_EQ(ST_TypeFromUseNameSuffix(p.st(), nullptr, "D", 5, nullptr), nullptr);
}

dnmasm::Section section(const char* name, uint64_t begin, uint64_t end, int32_t id, uint32_t flags = 0,
                        int32_t pairedId = -1) {
  dnmasm::Section s;
  s.name = name;
  s.begin = begin;
  s.end = end;
  s.sectionId = id;
  s.flags = flags;
  // The pairing is by section id, not by position in the list; the default of -1 names no section.
  s.extraIndexA = pairedId;
  return s;
}

TEST(StLookup, AddressInThePairedSection) {
  Program p;
  dnmasm::Description d;
  d.version = 43;
  // Section 1 carries the pairing flag and names section 2. An address keeps its offset when
  // moved: 0x1010 - 0x1000 + 0x8000 = 0x8010. Section 3 has no flag, and 0x5000 lies in no
  // section, so those two addresses come back unchanged with an answer of 0.
  d.sections = {section(".text", 0x1000, 0x2000, 1, 1u << 8, 2), section(".copy", 0x8000, 0x9000, 2),
                section(".other", 0x3000, 0x4000, 3)};
  p.add(d);
  struct Row {
    uint64_t adr;
    int paired;
    uint64_t out;
  } rows[] = {{0x1010, 1, 0x8010}, {0x3010, 0, 0x3010}, {0x5000, 0, 0x5000}};
  for (const Row& row : rows) {
    GAdr adr = gadr_make(row.adr), out = gadr_make(0);
    EXPECT_EQ(ST_AdrInPairedSection(p.st(), nullptr, &adr, 1, &out), row.paired) << std::hex << row.adr;
    EXPECT_EQ(gadr_to_u64(&out), row.out) << std::hex << row.adr;
    // The output pointer may be null; the answer is the same without it.
    EXPECT_EQ(ST_AdrInPairedSection(p.st(), nullptr, &adr, 1, nullptr), row.paired);
  }
  // The second pairing flag is not set anywhere.
  GAdr adr = gadr_make(0x1010), out = gadr_make(0);
  EXPECT_EQ(ST_AdrInPairedSection2(p.st(), nullptr, &adr, 1, &out), 0);
  // The output is written even when the answer is 0: it started as 0 and now holds the address
  // passed in.
  EXPECT_EQ(gadr_to_u64(&out), 0x1010u);
  EXPECT_EQ(ST_ScFromAdr(p.st(), nullptr, &adr, 1), 1);
  EXPECT_EQ(ST_SectionFromName(p.st(), nullptr, ".copy")->sectionId, 2);
  // The assignment yields adr itself, so its address can be passed directly. No section holds
  // 0x5000, hence 0.
  EXPECT_EQ(ST_ScFromAdr(p.st(), nullptr, &(adr = gadr_make(0x5000)), 1), 0);
}

TEST(StLookup, LabelsByUseNamePrefixOverAllMaps) {
  Program p;
  p.add(with_labels({label("pre_a", kProcedure), label("Pre_b", kData), label("other", kProcedure)}));
  p.add(with_labels({label("pre_c", kData), label("prf", kData)}));
  // Turns a result list into strings and frees it, so each list can be checked in one expression.
  // A null list gives an empty vector.
  auto names = [](STList* list) {
    std::vector<std::string> out;
    if (list == nullptr) return out;
    for (int i = 0; i < list->count; ++i)
      out.push_back(text(static_cast<STLinkLabel*>(list->items[i])->dnm,
                         static_cast<STLinkLabel*>(list->items[i])->useName));
    ST_LinkLabelListFree(list);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(names(ST_LinkLabelListFromUseNamePrefix(p.st(), nullptr, "pre", 0, 15)), (V{"pre_a", "Pre_b", "pre_c"}));
  // The fourth argument works the other way round from the context's fIgnoreCase: 0 ignores case
  // and 1 respects it, which is why "Pre_b" drops out here.
  EXPECT_EQ(names(ST_LinkLabelListFromUseNamePrefix(p.st(), nullptr, "pre", 1, 15)), (V{"pre_a", "pre_c"}));
  EXPECT_EQ(names(ST_LinkLabelListFromUseNamePrefix(p.st(), nullptr, "pre", 0, kData)), (V{"Pre_b", "pre_c"}));
  // A search without matches gives null, not an empty list, so callers must test the pointer
  // before reading count.
  EXPECT_EQ(ST_LinkLabelListFromUseNamePrefix(p.st(), nullptr, "zz", 0, 15), nullptr);
  EXPECT_EQ(ST_LinkLabelListFromUseNamePrefix(p.st(), nullptr, nullptr, 0, 15), nullptr);
}

TEST(StLookup, OldLabelOfAnUpdateLabel) {
  Messages messages;
  Program p;
  // Two labels share the name "f" and differ in kind, so a match by name alone could pick the
  // wrong one. The update's "f" is a procedure and must lead to element 0.
  dnmasm::Description old = with_labels({label("f", kProcedure, 1u << 0), label("f", kData, 1u << 0),
                                         label("g", kProcedure)});
  old.labels[0].iDbg = old.labels[1].iDbg = 0;
  dnmasm::DloFile dlo;
  dlo.name = dlo.baseName = "a.o";
  old.dloFiles = {dlo};
  STDnm* base = p.add(old);
  dnmasm::Description upd = with_labels({label("f", kProcedure, 1u << 0), label("s", kProcedure, 3u),
                                         label("g", kProcedure)});
  upd.labels[0].iDbg = upd.labels[1].iDbg = 0;
  upd.dloFiles = {dlo};
  // Added without the update mark, so this map takes its place among the plain maps. Both maps
  // have a "_g", and the lookup of that label below must give the one in the base map.
  STDnm* update = p.add(upd);
  // The update's dlo file replaces the old one.
  auto dlos = [](STDnm* d) { return static_cast<STDloFile*>(*STDnm_TableArrayField(d, STDNM_DloFiles)); };
  // The link from the new dlo file to the old one is set by hand. It is the path by which a label
  // with an iDbg reaches the labels of the replaced object.
  dlos(update)[0].prevUpdateDloFile = &dlos(base)[0];
  STLinkLabel* oldLabels = first_label(base);
  STLinkLabel* newLabels = first_label(update);
  EXPECT_EQ(ST_OldLinkLabelFromUpdateLinkLabel(p.st(), &newLabels[0]), &oldLabels[0]);
  // A label of no debug object: by mangled name over the symtab.
  EXPECT_EQ(ST_OldLinkLabelFromUpdateLinkLabel(p.st(), &newLabels[2]), &oldLabels[2]);
  // This check has to come before the next lookup, which is expected to produce a message.
  EXPECT_TRUE(messages.all().empty()) << sttest::WithoutPrefix(messages);
  // The base map has no "s", so the answer is null, and for this label the miss is also reported.
  EXPECT_EQ(ST_OldLinkLabelFromUpdateLinkLabel(p.st(), &newLabels[1]), nullptr);
  EXPECT_TRUE(messages.contains("[ST_OldLinkLabelFromUpdateLinkLabel]: for procedural static"))
      << sttest::WithoutPrefix(messages);
  // A chain that loops ends.
  dlos(base)[0].prevUpdateDloFile = &dlos(base)[0];
  EXPECT_EQ(ST_OldLinkLabelFromUpdateLinkLabel(p.st(), &newLabels[0]), &oldLabels[0]);
  // With its kind changed to Undefined, the same label no longer leads to an old one, although the
  // link between the dlo files is still in place.
  newLabels[0].llc = kUndefined;
  EXPECT_EQ(ST_OldLinkLabelFromUpdateLinkLabel(p.st(), &newLabels[0]), nullptr);
  // The links made by hand are undone before p frees the symbol table, so that neither the loop
  // nor the pointer from one map into the other is left at teardown.
  dlos(base)[0].prevUpdateDloFile = nullptr;
  dlos(update)[0].prevUpdateDloFile = nullptr;
  EXPECT_EQ(ST_OldLinkLabelFromUpdateLinkLabel(p.st(), nullptr), nullptr);
}

// The callback reports through these two globals: the test sets g_mapped to choose its answer and
// reads g_mapCalls to see whether it was asked. Both are set afresh for each row.
int g_mapCalls = 0;
std::string g_mapped;
// It returns 0 whether or not there is a mapping; a null result is what says there is none. A
// mapped name is a new gen_strdup copy on each call, so the receiver gets its own string.
int map_file_name(void*, const char* name, char** result) {
  ++g_mapCalls;
  *result = g_mapped.empty() ? nullptr : gen_strdup(g_mapped.c_str());
  (void)name;
  return 0;
}

TEST(StLookup, SourceFileByAnyFormOfName) {
  STClient client;
  STClient_InitDefault(&client);
  // The callback must be set after STClient_InitDefault, which fills in the whole record and would
  // otherwise replace it.
  client.MapFileName = map_file_name;
  // Program is not used because it creates its symbol table without a client. The table is
  // therefore freed by hand at the end, while client is still in scope.
  STSymTab* st = ST_CreateSymTab(&client, nullptr, nullptr, nullptr);
  const char* home = gen_home_env();
  // Without a home directory the file gets a made-up path, and the lookup by "~/h.c" with
  // expansion is skipped further down.
  const std::string homeFile = std::string(home != nullptr ? home : "/nohome") + "/h.c";
  dnmasm::Description d;
  d.files = {dnmasm::SourceFile{"a.c", "src/a.c", "/p/src/a.c"}, dnmasm::SourceFile{"h.c", "h.c", homeFile}};
  STDnm* dnm = dnmasm::Assemble(d, "/src/a.dnm");
  ASSERT_EQ(ST_AttachDnm(st, dnm, 0, 0), 0);
  auto files = static_cast<STSourceFile*>(*STDnm_TableArrayField(dnm, STDNM_Files));
  struct Row {
    const char* name;
    std::string mapped;
    int found;  // file index, -1 none
    int calls;
  } rows[] = {
      {"src/a.c", "", 0, 0},
      {"a.c", "", 0, 0},         // a bare name by base name
      {"zz.c", "x/src/a.c", -1, 0},  // a bare name never asks the client
      {"/p/src/a.c", "", 0, 0},  // absolute: by full name
      {"p/src/a.c", "", 0, 0},   // by the end of the full name
      {"q/none.c", "src/a.c", 0, 1},
      {"q/none.c", "", -1, 1},
  };
  for (const Row& row : rows) {
    g_mapCalls = 0;
    g_mapped = row.mapped;
    // For "q/none.c" mapped to "src/a.c", the name itself matches nothing, the client is asked
    // once, and the name it returns finds file 0. Rows that match directly must leave the call
    // count at 0.
    STSourceFile* f = ST_SourceFileFromName(st, nullptr, row.name, 1);
    EXPECT_EQ(f == nullptr ? -1 : int(f - files), row.found) << row.name;
    EXPECT_EQ(g_mapCalls, row.calls) << row.name;
  }
  g_mapped.clear();
  if (home != nullptr) {
    EXPECT_EQ(ST_SourceFileFromName(st, nullptr, "~/h.c", 1), &files[1]);
  }
  // With a last argument of 0 the tilde form is not found, even where the same name was found just
  // before with 1.
  EXPECT_EQ(ST_SourceFileFromName(st, nullptr, "~/h.c", 0), nullptr);
  EXPECT_EQ(ST_SourceFileFromName(st, nullptr, nullptr, 1), nullptr);
  ST_FreeSymTab(st);
}

TEST(StLookup, AttributesOverAllMaps) {
  Program p;
  dnmasm::Description a, b;
  a.attributes = {{"scope.x", "1"}, {"other", "2"}};
  b.attributes = {{"scope.y", "3"}, {"other", "4"}};
  p.add(a);
  p.add(b);
  // Both maps define "other"; the value of the map searched first is returned.
  EXPECT_STREQ(ST_AttributeValueFromName(p.st(), nullptr, "other"), "2");
  EXPECT_STREQ(ST_AttributeValueFromName(p.st(), nullptr, "scope.y"), "3");
  EXPECT_EQ(ST_AttributeValueFromName(p.st(), nullptr, "none"), nullptr);
  STList* list = STList_Create(nullptr);
  // Every map answers 0 after appending its values.
  EXPECT_EQ(ST_AttributeValuesFromNamePrefix(p.st(), nullptr, "scope.", list), 0);
  // A prefix collects values over all the maps, in search order, where the search by full name
  // stops at the first match.
  ASSERT_EQ(list->count, 2);
  EXPECT_STREQ(static_cast<const char*>(list->items[0]), "1");
  EXPECT_STREQ(static_cast<const char*>(list->items[1]), "3");
  // A refused prefix ends the walk at the first map.
  EXPECT_EQ(ST_AttributeValuesFromNamePrefix(p.st(), nullptr, "", list), 1);
  STList_Free(list);
}

TEST(StLookup, ProceduresByNameWithRangesAndTheContextObject) {
  Program p;
  // Both labels lie at 0x100, inside the range used below, so the ranges exclude them and only the
  // context object can still supply a procedure.
  STDnm* dnm = p.add(with_labels({label("f", kProcedure, 0, 0x100), label("g", kProcedure, 0, 0x100)}));
  sttest::DbgRecords r;
  STProc& flagged = r.proc(0, "f");
  // This flag makes the procedure a fallback: it answers only after the labels have failed. Its
  // addresses lie outside the range, so it is not excluded itself.
  flagged.procFlags = 1u << 2;
  flagged.begin = gadr_make(0x5000);
  flagged.end = gadr_make(0x5010);
  STProc& plain = r.proc(0, "g");
  plain.begin = gadr_make(0x100);
  plain.end = gadr_make(0x110);
  r.bind();
  r.dbg.dnm = dnm;
  STContext c = context_of(p.st(), dnm, 0);
  // context_of leaves dbg null; setting it is what makes r the context object whose procedures are
  // asked.
  c.dbg = &r.dbg;
  const STAdrSpan ranges[] = {{gadr_make(0x100), gadr_make(0x200)}};
  // The only label lies in the range: nothing, or the context object's
  // flagged procedure.
  EXPECT_EQ(ST_ProcFromUseNameEx(p.st(), nullptr, "f", 1, ranges), nullptr);
  // The label of "f" is excluded by its address 0x100, so the flagged procedure at 0x5000 is
  // returned.
  EXPECT_EQ(ST_ProcFromUseNameEx(p.st(), &c, "f", 1, ranges), &r.procs[0]);
  EXPECT_EQ(ST_ProcFromMangledNameEx(p.st(), &c, "_f", 1, ranges), nullptr);  // the object's has no mangled name
  EXPECT_EQ(ST_ProcFromLinkNameEx(p.st(), &c, "f", 1, ranges), nullptr);      // no object step
  // An unflagged procedure of the context object answers at once, unless
  // it lies in the ranges itself.
  EXPECT_EQ(ST_ProcFromUseName(p.st(), &c, "g"), &r.procs[1]);
  // Procedure "g" starts at 0x100, within the range, and so does its label, so neither the object
  // step nor the label step has anything left.
  EXPECT_EQ(ST_ProcFromUseNameEx(p.st(), &c, "g", 1, ranges), nullptr);
  // Otherwise the label's procedure.
  STLinkLabel* f = first_label(dnm);
  // Without ranges the label is usable again and comes before the flagged procedure, which would
  // otherwise have answered as it did above.
  EXPECT_EQ(ST_ProcFromUseName(p.st(), &c, "f"), ST_ProcFromLinkLabel(f));
  EXPECT_EQ(ST_ProcFromLinkName(p.st(), nullptr, "f"), ST_ProcFromLinkLabel(f));
}

TEST(StLookup, ProcedureOfAnEmptyProcedureRecord) {
  Program p;
  sttest::DbgRecords r;
  // Each of the first three records misses one condition for being empty: "a" has a line, "b" has
  // no real address and "c" covers 0x10 bytes. They are returned as they are. Only "d", with no
  // line and begin equal to end at 0x100, leads to a search by address.
  STProc& full = r.proc(0, "a");
  full.iLine = 3;
  STProc& unplaced = r.proc(0, "b");
  unplaced.iLine = -1;
  unplaced.begin = unplaced.end = gadr_make(~0ull);
  STProc& sized = r.proc(0, "c");
  sized.iLine = -1;
  sized.begin = gadr_make(0x100);
  sized.end = gadr_make(0x110);
  STProc& empty = r.proc(0, "d");
  empty.iLine = -1;
  empty.begin = empty.end = gadr_make(0x100);
  r.bind();
  EXPECT_EQ(ST_ProcAtAdrFromEmptyProc(p.st(), nullptr, nullptr), nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ST_ProcAtAdrFromEmptyProc(p.st(), nullptr, &r.procs[i]), &r.procs[i]) << i;
  // No label covers its address: nothing.
  EXPECT_EQ(ST_ProcAtAdrFromEmptyProc(p.st(), nullptr, &r.procs[3]), nullptr);
}

TEST(StLookup, FileRecordsPreferTheContextObject) {
  Program p;
  dnmasm::Description d;
  // The map knows only a.c while the object has records for a.c and b.c. That difference shows
  // which lookups need a source file in the map and which ask the object directly.
  d.files = {dnmasm::SourceFile{"a.c", "src/a.c", "/p/src/a.c"}};
  STDnm* dnm = p.add(d);
  sttest::DbgRecords r;
  r.file("a.c", "src/a.c", "/p/src/a.c");
  r.file("b.c", "b.c", "/p/b.c");
  r.bind();
  r.dbg.dnm = dnm;
  STContext c = context_of(p.st(), dnm, 0);
  c.dbg = &r.dbg;
  EXPECT_EQ(ST_FileFromName(p.st(), &c, "a.c", 0), &r.files[0]);
  EXPECT_EQ(ST_FileFromName(p.st(), &c, "src/a.c", 0), &r.files[0]);
  EXPECT_EQ(ST_FileFromName(p.st(), &c, "b.c", 0), nullptr);  // no source file of that name
  // An absolute name that is not the relative one takes the source file's
  // own record unless FixFileFromName is clear.
  auto* sf = static_cast<STSourceFile*>(*STDnm_TableArrayField(dnm, STDNM_Files));
  EXPECT_EQ(ST_FileFromName(p.st(), &c, "/p/src/a.c", 0), ST_FileFromSourceFileDefault(sf));
  // The flag belongs to no symbol table, so it would outlast this test; it is set back to 1 right
  // after the check.
  ST_SetDebugFlagFNumber(STFLAG_FixFileFromName, 0);
  EXPECT_EQ(ST_FileFromName(p.st(), &c, "/p/src/a.c", 0), &r.files[0]);
  ST_SetDebugFlagFNumber(STFLAG_FixFileFromName, 1);
  // The four direct forms ask the context object first.
  EXPECT_EQ(ST_FileFromBaseName(p.st(), &c, "b.c"), &r.files[1]);
  EXPECT_EQ(ST_FileFromRelName(p.st(), &c, "src/a.c"), &r.files[0]);
  EXPECT_EQ(ST_FileFromFullName(p.st(), &c, "/p/b.c"), &r.files[1]);
  EXPECT_EQ(ST_FileFromPath(p.st(), &c, "src/a.c"), &r.files[0]);
  // Without a context there is no object to ask, so the answer is the default record of the map's
  // source file.
  EXPECT_EQ(ST_FileFromBaseName(p.st(), nullptr, "a.c"), ST_FileFromSourceFileDefault(sf));
}
TEST(StLookup, WeakLabelsGiveWayOnlyUnderPolicy7) {
  Program p;
  // The weak "f" is attached before the strong one, so an order by slot meets the weak label
  // first. Only the rule of policy 7 can then make the strong one win.
  STDnm* weak = p.add(with_labels({label("f", kProcedure, 1u << kWeak)}));
  STDnm* strong = p.add(with_labels({label("f", kProcedure)}));
  STDnm* weak2 = p.add(with_labels({label("g", kProcedure, 1u << kWeak)}));
  p.add(with_labels({label("g", kProcedure, 1u << kWeak)}));
  for (uint32_t policy = 0; policy <= 7; ++policy) {
    ST_SetDnmSearchOrderPolicy(p.st(), policy);
    if (policy >= 4 && policy <= 6) continue;  // these reach the strong map first anyway
    EXPECT_EQ(ST_LinkLabelFromProcUseName(p.st(), nullptr, "f"), first_label(policy == 7 ? strong : weak))
        << policy;
  }
  // Only weak labels: the first met in search order.
  ST_SetDnmSearchOrderPolicy(p.st(), 7);
  // Both maps with "g" hold weak labels, so the first one met is returned and the later one does
  // not replace it.
  EXPECT_EQ(ST_LinkLabelFromProcUseName(p.st(), nullptr, "g"), first_label(weak2));
  EXPECT_EQ(ST_LinkLabelFromProcMangledName(p.st(), nullptr, "_f"), first_label(strong));
  EXPECT_EQ(ST_LinkLabelFromProcUseName(p.st(), nullptr, "h"), nullptr);
}

TEST(StLookup, InlinedUndefinedCopies) {
  Program p;
  // A plain Undefined label stands before the inlined one and an empty map after it. The search
  // must pass over the first and stop at the second; going on to the empty map would end with
  // null.
  p.add(with_labels({label("f", kUndefined)}));
  STDnm* inl = p.add(with_labels({label("f", kUndefined, 1u << kInlined)}));
  p.add(with_labels({}));
  EXPECT_EQ(ST_InlinedUndefinedLinkLabelFromName(p.st(), nullptr, "f", 1), first_label(inl));
  EXPECT_EQ(ST_InlinedUndefinedLinkLabelFromName(p.st(), nullptr, "_f", 0), first_label(inl));
  // A procedure label is preferred; without one the inlined copy answers.
  EXPECT_EQ(ST_LinkLabelFromProcUseName(p.st(), nullptr, "f"), first_label(inl));
}


// A debug object standing loaded for dlo file 0 of a name map, so that
// labels resolve to its procedures without reading any file.
struct LoadedObject {
  sttest::DbgRecords r;
  STDloFile* dlo = nullptr;
  // The map must already be attached, since its symTab is copied, and must describe at least one
  // dlo file. The configuration and its table mask are set together so that the object counts as
  // loaded.
  explicit LoadedObject(STDnm* dnm) {
    dlo = static_cast<STDloFile*>(*STDnm_TableArrayField(dnm, STDNM_DloFiles));
    r.dbg.dnm = dnm;
    r.dbg.symTab = dnm->symTab;
    r.dbg.iDlo = 0;
    r.dbg.dloFile = dlo;
    r.dbg.loadConfiguration = 0;
    r.dbg.tableMask = STDbg_TableMaskFromLoadConfiguration(0);
    // The map now points into this object. Declare a LoadedObject after its Program, so that it is
    // destroyed first and clears the pointer before the symbol table is freed.
    dlo->dbg = &r.dbg;
  }
  ~LoadedObject() { dlo->dbg = nullptr; }
};

// Adds one dlo file and one source file, so that labels with iDbg 0 and iFile 0 refer to entries
// that exist.
dnmasm::Description with_object(std::vector<dnmasm::Label> labels) {
  dnmasm::Description d = with_labels(std::move(labels));
  dnmasm::DloFile dlo;
  dlo.name = dlo.baseName = "a.o";
  d.dloFiles = {dlo};
  d.files = {dnmasm::SourceFile{"a.c", "a.c", "/p/a.c"}};
  return d;
}

// A later map's label of the name that names no procedure (a Data label,
// or the Undefined label of a reference to the weak definition) does not
// hide the procedure: the weak one answers.
TEST(StLookup, ProcedureByLinkNameFallsBackPastALaterDataLabel) {
  for (int lastKind : {kData, kUndefined}) {
    Program p;
    dnmasm::Label weak = label("f", kProcedure, 1u << kWeak);
    // The label refers to symbol 1 of debug object 0. The file symbol must therefore be added
    // first, as symbol 0, so that the procedure symbol becomes number 1 and the procedure record
    // can be tied to it.
    weak.iDbg = 0;
    weak.iSym = 1;
    STDnm* first = p.add(with_object({weak}));
    p.add(with_labels({label("f", lastKind)}));
    LoadedObject o(first);
    o.r.sym(11, 1, "a.c", 2);
    o.r.sym(6, 0, "f");
    o.r.proc(1, "f");
    o.r.bind();
    // Policy 0 meets the weak procedure first, while policy 7 holds it back and goes on to the
    // other map. Both must end at the same procedure record.
    for (uint32_t policy : {0u, 7u}) {
      ST_SetDnmSearchOrderPolicy(p.st(), policy);
      // Under policy 7 the weak procedure waits for a strong one; the
      // last map's label names no procedure, so the weak one answers.
      EXPECT_EQ(ST_ProcFromLinkName(p.st(), nullptr, "f"), &o.r.procs[0]) << policy << lastKind;
      EXPECT_EQ(ST_ProcFromUseName(p.st(), nullptr, "f"), &o.r.procs[0]) << policy << lastKind;
    }
  }
}

TEST(StLookup, StaticProcedureOfTheSameSourceFile) {
  Program p;
  dnmasm::Label s = label("s", kProcedure, 1u << 0);
  s.iDbg = 0;
  s.iSym = 1;
  s.iFile = 0;
  STDnm* first = p.add(with_object({s}));
  // Another map's static label of that name in a file of another name
  // leaves the answer.
  dnmasm::Description other = with_object({s});
  // The base name and relative name stay the same and only the full name differs, so a comparison
  // by the short names would wrongly take the two files for one.
  other.files[0].fullName = "/q/a.c";
  p.add(other);
  LoadedObject o(first);
  o.r.sym(11, 1, "a.c", 2);
  o.r.sym(6, 0, "s");
  STProc& proc = o.r.proc(1, "s");
  // The mangled name matches that of the label "s", which is what ties the procedure to a label
  // when searching by mangled name.
  proc.mangledName = o.r.str("_s");
  proc.iFile = 0;
  // This index connects the object's file record to source file 0 of the map, the file that the
  // static label names through iFile. Setting it to -1 further down breaks the connection, and the
  // lookup then gives null.
  o.r.file("a.c", "a.c", "/p/a.c").iSourceFile = 0;
  o.r.bind();
  EXPECT_EQ(ST_StaticProcFromProc(&o.r.procs[0]), &o.r.procs[0]);
  EXPECT_EQ(ST_StaticProcFromProc(nullptr), nullptr);
  o.r.files[0].iSourceFile = -1;  // no source file: nothing
  EXPECT_EQ(ST_StaticProcFromProc(&o.r.procs[0]), nullptr);
}

}  // namespace
