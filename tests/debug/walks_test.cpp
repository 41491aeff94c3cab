// Every walk over the links a debug object holds ends: each walk as a
// caller makes it, from answer to answer until NULL with no bound of its
// own, over the kitchen-sink object with one link set so that following it
// as it stands would come back to where the walk has been; the object is
// written and read back with the checks on (where the damage passes them)
// and off.  Line-stab links are dbgobj/linelinks_test.cpp's.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/st_scratch.h"
#include "base/st_test_util.h"
#include "builder/st_kitchensink.h"
#include "builder/st_typedobj.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgobj.h"
#include "dbgobj/st_namesearch.h"
#include "lookup/st_context.h"
#include "lookup/st_fileproc.h"
#include "lookup/st_lookup.h"
#include "scope/st_member.h"
#include "scope/st_namespace.h"
#include "scope/st_scope.h"
#include "var/st_var.h"
#include "var/st_varsym.h"
#include "xref/st_xref.h"

namespace {

STSym* syms(const STDbg* d) { return static_cast<STSym*>(d->tables[STDBG_SYMS].array); }
int32_t num_syms(const STDbg* d) { return d->tables[STDBG_SYMS].count; }
STProc* procs(const STDbg* d) { return static_cast<STProc*>(d->tables[STDBG_PROCS].array); }

// The first symbol of type st (and kind stm, when not -1) named name ("" for
// any name).
int32_t find(const STDbg* d, uint8_t st, int stm, const char* name = "") {
  for (int32_t i = 0; i < num_syms(d); ++i) {
    const STSym& s = syms(d)[i];
    if (s.st != st || (stm != -1 && s.stm != stm)) continue;
    if (*name == '\0' || std::string(STDbg_StringFromIss(d, uint64_t(s.useName))) == name) return i;
  }
  ADD_FAILURE() << "no symbol " << int(st) << " " << stm << " " << name;
  return 0;
}

// The kitchen sink's symbols the cases name.
struct Sink {
  int32_t ns, pkg, C, E, V, variantPart, f, block, local, tryScope, nested, usingNs, alias;
  explicit Sink(const STDbg* d) {
    ns = find(d, ST_ST_NAMESPACE_BEGIN, ST_STM_NAMESPACE, "ns");
    pkg = find(d, ST_ST_NAMESPACE_BEGIN, -1, "pkg");
    C = find(d, ST_ST_BLOCK_BEGIN, ST_STM_CLASS, "C");
    E = find(d, ST_ST_BLOCK_BEGIN, ST_STM_ENUM, "E");
    V = find(d, ST_ST_BLOCK_BEGIN, ST_STM_STRUCT, "V");
    variantPart = find(d, ST_ST_VARIANT_BEGIN, -1);
    f = find(d, ST_ST_PROCEDURE_BEGIN, -1, "f");
    block = find(d, ST_ST_BLOCK_BEGIN, ST_STM_SCOPE);
    local = find(d, ST_ST_LOCAL, -1, "loc");
    tryScope = find(d, ST_ST_BLOCK_BEGIN, ST_STM_TRY_SCOPE);
    nested = find(d, ST_ST_PROCEDURE_BEGIN, -1, "nested");
    usingNs = find(d, ST_ST_NAMESPACE_USING, -1, "std");
    alias = find(d, ST_ST_NAMESPACE_USING_ALIAS, -1, "fs");
  }
};

// The Isym entry of a procedure symbol: the index past its scope.
uint32_t& proc_scope_end(STDbg* d, int32_t iSym) {
  return *STDbg_AuxFromIAux(d, syms(d)[iSym].index, ST_AT_ISYM);
}

// How many answers a walk gives, from next() to NULL; -1 once it has given
// more than the object has symbols (it would never end).
int64_t answers(const STDbg* d, const std::function<const void*()>& next) {
  int64_t n = 0;
  for (const void* a = next(); a != nullptr; a = next())
    if (++n > num_syms(d) + 1) return -1;
  return n;
}

// The walk outward from s through step, s first: the positions met.
std::vector<int32_t> outward(const STDbg* d, int32_t from,
                             const std::function<STSym*(STSym*)>& step) {
  std::vector<int32_t> out;
  for (STSym* s = &syms(d)[from]; s != nullptr && out.size() <= size_t(num_syms(d)); s = step(s))
    out.push_back(int32_t(s - syms(d)));
  return out;
}

struct Case {
  const char* walk;
  const char* damage;
  std::function<void(STDbg*, const Sink&)> apply;
  std::function<int64_t(STDbg*, const Sink&)> run;
};

class Walks : public sttest::FreshFlagsAndMessages {
 protected:
  sttest::ScratchDir dir{"stwalks"};

  // Writes w (freed) and reads it back with the checks on or off; NULL
  // when the read refuses it.
  STDbg* round_trip(STDbg* w, bool checksOff) {
    const std::string file = dir / "sink.dbg";
    EXPECT_EQ(STDbg_Write(w, nullptr, file.c_str()), 0);
    STDbg_Free(w);
    ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, checksOff ? 1 : 0);
    STDbg* r = STDbg_Read(nullptr, nullptr, file.c_str(), 0);
    ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 0);
    return r;
  }
};

TEST_F(Walks, EveryWalkOverDamagedScopeLinksEnds) {
  const std::vector<Case> cases = {
      {"static fields of a struct", "its variant part's skip leads back to the struct",
       [](STDbg* d, const Sink& k) { syms(d)[k.variantPart].index = k.V; },
       [](STDbg* d, const Sink& k) {
         STStructSearch c;
         if (ST_StartStructSearchFromSym_Doit(&c, &syms(d)[k.V], 0, 1) != 0) return int64_t(0);
         return answers(d, [&] { return ST_NextStaticFieldSym(&c); });
       }},
      {"members of a struct for its signature", "its variant part's skip leads back to the struct",
       [](STDbg* d, const Sink& k) { syms(d)[k.variantPart].index = k.V; },
       [](STDbg* d, const Sink& k) {
         ST_StructSignatureFromSym(&syms(d)[k.V]);
         return int64_t(0);
       }},
      {"top of a namespace", "a class's skip leads back to the namespace",
       [](STDbg* d, const Sink& k) { syms(d)[k.C].index = k.ns; },
       [](STDbg* d, const Sink& k) {
         STNamespaceSearch c;
         if (ST_StartNamespaceSearchFromSym(&c, &syms(d)[k.ns]) != 0) return int64_t(0);
         return answers(d, [&] { return ST_NextNamespaceTopSymByName(&c, nullptr); });
       }},
      {"containing namespaces, outward", "a namespace's skip leads to its own End",
       [](STDbg* d, const Sink& k) { syms(d)[k.pkg].index = syms(d)[k.pkg].index - 1; },
       [](STDbg* d, const Sink& k) {
         return int64_t(outward(d, k.pkg, ST_ContainingNamespaceSymFromNamespaceSym).size()) >
                        num_syms(d)
                    ? -1
                    : 0;
       }},
      {"qualified name of a namespace", "a namespace's skip leads to its own End",
       [](STDbg* d, const Sink& k) { syms(d)[k.pkg].index = syms(d)[k.pkg].index - 1; },
       [](STDbg* d, const Sink& k) {
         char* name = ST_QualifiedNamespaceNameFromSym(&syms(d)[k.pkg]);
         EXPECT_STREQ(name, "pkg");
         gen_hook_free(name);
         return int64_t(0);
       }},
      {"containing blocks, outward", "a block's End names a local inside it",
       [](STDbg* d, const Sink& k) { syms(d)[syms(d)[k.block].index - 1].index = k.local; },
       [](STDbg* d, const Sink& k) {
         return int64_t(outward(d, k.local, ST_ContainingBlockSymFromSym).size()) > num_syms(d) ? -1
                                                                                                : 0;
       }},
      {"enclosing scopes, outward", "a block's End names a local inside it",
       [](STDbg* d, const Sink& k) { syms(d)[syms(d)[k.block].index - 1].index = k.local; },
       [](STDbg* d, const Sink& k) {
         return int64_t(outward(d, k.local, ST_EnclosingScopeSymFromSym).size()) > num_syms(d) ? -1
                                                                                               : 0;
       }},
      {"scope search from a local", "a nested scope's skip leads back to the local",
       [](STDbg* d, const Sink& k) { syms(d)[k.tryScope].index = k.local; },
       [](STDbg* d, const Sink& k) {
         STScopeSearch c;
         if (ST_StartScopeSearchFromSym(&c, nullptr, &syms(d)[k.local], 0) != 0) return int64_t(0);
         return answers(d, [&] { return ST_NextScopeSym(&c); });
       }},
      {"symbols of a procedure", "a nested procedure's scope ends back in the enclosing block",
       [](STDbg* d, const Sink& k) { proc_scope_end(d, k.nested) = uint32_t(k.block); },
       [](STDbg* d, const Sink&) {
         STProcSymSearch c;
         if (ST_StartProcSymSearch(&c, &procs(d)[0], 1, 1, 1) != 0) return int64_t(0);
         return answers(d, [&] { return ST_NextProcSym(&c); });
       }},
      {"name search through the object", "a procedure's scope ends at the procedure itself",
       [](STDbg* d, const Sink& k) { proc_scope_end(d, k.f) = uint32_t(k.f); },
       [](STDbg* d, const Sink&) {
         STNameSearch c;
         if (ST_StartNameSearch(&c, d) != 0) return int64_t(0);
         return answers(d, [&] { return ST_NextSymByUseName(&c, nullptr); });
       }},
      {"enumerators of an enum", "the enum's skip runs to the table's end",
       [](STDbg* d, const Sink& k) { syms(d)[k.E].index = num_syms(d); },
       [](STDbg* d, const Sink& k) {
         STEnumSearch c;
         if (ST_StartEnumSearchFromSym(&c, &syms(d)[k.E]) != 0) return int64_t(0);
         return answers(d, [&] { return ST_NextSymInEnumSearch(&c); });
       }},
      {"namespace of a using", "the alias it names names itself",
       [](STDbg* d, const Sink& k) {
         syms(d)[k.usingNs].index = k.alias;
         syms(d)[k.alias].index = k.alias;
       },
       [](STDbg* d, const Sink& k) {
         EXPECT_EQ(ST_NamespaceSymFromSym(&syms(d)[k.usingNs]), nullptr);
         return int64_t(0);
       }},
      {"macro by name", "every bucket leads to a macro that is its own previous",
       [](STDbg* d, const Sink&) {
         auto* heads = static_cast<int32_t*>(d->tables[STDBG_HASHDEFINEHASHS].array);
         for (int32_t b = 0; b < d->tables[STDBG_HASHDEFINEHASHS].count; ++b) heads[b] = 0;
         static_cast<STHashDefine*>(d->tables[STDBG_HASHDEFINES].array)[0].iPrev = 0;
       },
       [](STDbg* d, const Sink&) {
         EXPECT_EQ(STDbg_HashDefineFromName(d, "NO_SUCH_MACRO"), nullptr);
         return int64_t(0);
       }},
      {"procedures of a file", "a procedure inside the file's range claims the other file",
       [](STDbg* d, const Sink&) { procs(d)[1].iFile = 1; },
       [](STDbg* d, const Sink&) {
         const STFile* file = static_cast<const STFile*>(d->tables[STDBG_FILES].array);
         const STProc* p = ST_FirstProcFromFile(file);
         return answers(d, [&] {
           const STProc* at = p;
           if (p != nullptr) p = ST_NextProcFromFile(file, p);
           return static_cast<const void*>(at);
         });
       }},
  };
  int walked = 0;
  for (const Case& c : cases) {
    for (bool checksOff : {false, true}) {
      SCOPED_TRACE(std::string(c.walk) + ", " + c.damage + (checksOff ? ", checks off" : ""));
      STDbg* w = sttest::kitchen_sink(41);
      ASSERT_NE(w, nullptr);
      const Sink k(w);
      c.apply(w, k);
      STDbg* r = round_trip(w, checksOff);
      if (r == nullptr) {
        EXPECT_FALSE(checksOff) << said();  // only the checks refuse a damaged link
        continue;
      }
      EXPECT_NE(c.run(r, k), -1);
      STDbg_Free(r);
      ++walked;
    }
  }
  // With the checks on, the symbol check refuses the four scope skips that
  // lead back.
  EXPECT_EQ(walked, 2 * int(cases.size()) - 4);
}

// The outward walks of a sound object go from scope to enclosing scope up
// to the file.
TEST_F(Walks, OutwardWalksOfASoundObject) {
  STDbg* r = round_trip(sttest::kitchen_sink(41), false);
  ASSERT_NE(r, nullptr) << said();
  const Sink k(r);
  EXPECT_EQ(outward(r, k.local, ST_ContainingBlockSymFromSym),
            (std::vector<int32_t>{k.local, k.block, k.f, 0}));
  EXPECT_EQ(outward(r, k.local, ST_EnclosingScopeSymFromSym),
            (std::vector<int32_t>{k.local, k.block, k.f}));
  EXPECT_EQ(outward(r, k.pkg, ST_ContainingNamespaceSymFromNamespaceSym),
            (std::vector<int32_t>{k.pkg}));
  STDbg_Free(r);
}

// A Subrange whose base type is the Subrange itself: the chain of bases
// ends within the aux entries there are.
TEST_F(Walks, SubrangeBaseChainEnds) {
  sttest::TypedObj o;
  const int32_t t = o.Type(0, 22);
  o.Aux(6, uint32_t(t));  // the base: this very type
  o.Dn(0);
  o.Dn(9);
  const int32_t x = o.Sym(ST_SC_DATA, ST_ST_STATIC, 0, "x", t);
  o.Finish();
  STVar v;
  EXPECT_EQ(ST_VarFromSym(&v, nullptr, o.At(x), 1, 0), 0);
  EXPECT_EQ(ST_VarBt(&v), 22);
}

}  // namespace
