// Variable descriptors checked against a real compiler: C and C++ sources
// compiled with gcc -g -O0, their DWARF type records turned into a program
// description (dwarf_progdesc.py), written here through the debug-object
// builder, and every variable's and member's descriptor compared with what
// the compiler recorded.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "builder/st_dbgbuild_api.h"
#include "base/st_test_util.h"
#include "builder/st_typedobj.h"
#include "var/st_typequal.h"
#include "var/st_var.h"

namespace {

using sttest::TypedObj;

// A type as the description spells it: a basic-type number, the id of the struct, union, enum or
// typedef it refers to (-1 for none), its qualifiers and its low/high bounds. The id belongs to
// the description; Entries turns it into a symbol index.
struct Type {
  int bt = 0, ref = -1;
  std::vector<int> tqs;
  std::vector<std::pair<int64_t, int64_t>> dims;  // innermost first
};

// Each list has its count in front, so the fields must be read in exactly this order. "6 -1 1 3 1
// 0 9" gives basic type 6, no reference, the single qualifier 3 and one dimension 0..9.
Type ReadType(std::istringstream& in) {
  Type t;
  int n;
  in >> t.bt >> t.ref >> n;
  t.tqs.resize(size_t(n));
  for (int& q : t.tqs) in >> q;
  in >> n;
  t.dims.resize(size_t(n));
  for (auto& d : t.dims) in >> d.first >> d.second;
  return t;
}

// What the descriptor of one named variable or member must hold. A bitSize of 0 means no bit
// field, and then bitOffset is not compared.
struct Expect {
  std::string name;
  int bt;
  int64_t size;
  int bitSize;
  int64_t bitOffset;
  std::vector<int> tqs;
  std::vector<std::pair<int64_t, int64_t>> dims;
};

// Builds the description into one debug object and remembers the symbol
// of every variable and member by its name ("struct.member" for members).
class Description {
 public:
  explicit Description(const std::string& path) {
    std::ifstream f(path);
    EXPECT_TRUE(f.good()) << path;
    std::string line;
    while (std::getline(f, line)) lines_.push_back(line);
  }

  // Works in one pass over the lines. ids_ maps description ids to symbol indices as the records
  // are added; a reference to an id not yet seen is listed in fixups_ and patched after the loop,
  // before Finish.
  void Build() {
    for (const std::string& line : lines_) {
      std::istringstream in(line);
      std::string kind;
      in >> kind;
      if (kind == "lang") {
        in >> lc_;
      } else if (kind == "struct") {
        int id, stm;
        int64_t size;
        std::string name;
        in >> id >> stm >> size >> name;
        STDbgBuild_AggregatePush(o_.d, uint8_t(stm), size, name.c_str(), name.c_str());
        // Last() is read before any member is added, while it still gives the struct's own symbol.
        ids_[id] = o_.Last();
        structName_[id] = name;
      } else if (kind == "member") {
        int id, bitSize;
        int64_t off;
        std::string name;
        in >> id >> name >> off >> bitSize;
        Type t = ReadType(in);
        // The type entries are written first and their start kept, because the builder call below
        // takes no type: the new symbol's index is pointed at them afterwards.
        const int32_t iAux = Entries(t, bitSize);
        STSym* s = bitSize > 0 ? STDbgBuild_BitFieldMemberAdd(o_.d, off, name.c_str(), name.c_str())
                               : STDbgBuild_MemberAdd(o_.d, off, name.c_str(), name.c_str());
        ASSERT_NE(s, nullptr);
        o_.At(o_.Last())->index = iAux;
        syms_[structName_[id] + "." + name] = o_.Last();
      } else if (kind == "end") {
        STDbgBuild_AggregatePop(o_.d);
      } else if (kind == "enum") {
        int id, n;
        int64_t size;
        std::string name;
        in >> id >> size >> name >> n;
        STDbgBuild_EnumPush(o_.d, size, name.c_str(), name.c_str());
        // Must come before the enumerators, which add symbols of their own and move Last() on.
        ids_[id] = o_.Last();
        for (int i = 0; i < n; ++i) {
          int64_t v;
          in >> v;
          STDbgBuild_EnumValueAdd(o_.d, v, ("e" + std::to_string(i)).c_str());
        }
        STDbgBuild_EnumPop(o_.d);
      } else if (kind == "typedef") {
        int id;
        std::string name;
        in >> id >> name;
        Type t = ReadType(in);
        const int32_t iAux = Entries(t, 0);
        STDbgBuild_TypedefAdd(o_.d, name.c_str(), name.c_str());
        ids_[id] = o_.Last();
        o_.At(o_.Last())->index = iAux;
      } else if (kind == "var") {
        std::string name;
        in >> name;
        Type t = ReadType(in);
        const int32_t iAux = Entries(t, 0);
        syms_[name] = o_.Sym(ST_SC_DATA, ST_ST_STATIC, 0, name.c_str(), iAux, 0x1000);
      } else if (kind == "expect") {
        Expect e;
        int n;
        in >> e.name >> e.bt >> e.size >> e.bitSize >> e.bitOffset >> n;
        e.tqs.resize(size_t(n));
        for (int& q : e.tqs) in >> q;
        in >> n;
        e.dims.resize(size_t(n));
        for (auto& d : e.dims) in >> d.first >> d.second;
        expects_.push_back(e);
      }
    }
    // References to records written after their users.
    auto* words = static_cast<uint32_t*>(o_.d->tables[STDBG_AUXS].array);
    // By now each id has its symbol index, so the placeholder words can be overwritten in place.
    // An id still unknown here means the description refers to a record it does not contain.
    for (auto [iAux, id] : fixups_) {
      ASSERT_TRUE(ids_.count(id)) << id;
      words[iAux] = uint32_t(ids_[id]);
    }
    o_.Finish();
  }

  TypedObj o_;
  std::map<std::string, int32_t> syms_;
  std::vector<Expect> expects_;

 private:
  // The type entries: Type-Info words, the Isym entry of a struct, union,
  // enum or typedef, the dimensions (innermost first), a bit field's width.
  int32_t Entries(const Type& t, int bitSize) {
    const int32_t iAux = o_.Type(uint32_t(lc_), uint32_t(t.bt), t.tqs);
    if (t.ref >= 0) {
      // An id not seen yet gets 0 for now; the entry's position is kept so that Build can fill it
      // in.
      const int32_t at = o_.Aux(ST_AT_ISYM, ids_.count(t.ref) ? uint32_t(ids_[t.ref]) : 0);
      if (!ids_.count(t.ref)) fixups_.push_back({at, t.ref});
    }
    // The entries carry no names, so order is what identifies them: bounds after the type words
    // and the reference, the width last.
    for (const auto& d : t.dims) o_.Dim(d.first, d.second);
    if (bitSize > 0) o_.Aux(5, uint32_t(bitSize));
    return iAux;
  }

  std::vector<std::string> lines_;
  int lc_ = 0;
  std::map<int, int32_t> ids_;
  std::map<int, std::string> structName_;
  // Pairs of aux entry position and description id.
  std::vector<std::pair<int32_t, int>> fixups_;
};

class VarDwarfTest : public sttest::FreshFlags, public ::testing::WithParamInterface<const char*> {};

TEST_P(VarDwarfTest, DescriptorsAgreeWithTheCompiler) {
  Description desc(std::string(ST_DWARF_DIR) + "/" + GetParam());
  desc.Build();
  // Keeps the test from passing on a missing or nearly empty description, where the loop below
  // would check next to nothing.
  ASSERT_GT(desc.expects_.size(), 10u);
  for (const Expect& e : desc.expects_) {
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(desc.syms_.count(e.name));
    STVar v;
    ASSERT_EQ(ST_VarFromSym(&v, nullptr, desc.o_.At(desc.syms_[e.name]), 1, 1), 0);
    EXPECT_EQ(ST_VarBt(&v), e.bt);
    std::vector<int> tqs;
    // A qualifier of 0 ends the list, so the collected vector has the same length as the expected
    // one only if no position is missing or extra.
    for (int p = 0; p < ST_NUM_TQ_POSITIONS && ST_TypeQualifierFromVar(&v, p) != 0; ++p)
      tqs.push_back(ST_TypeQualifierFromVar(&v, p));
    EXPECT_EQ(tqs, e.tqs);
    for (size_t i = 0; i < e.dims.size() && i < ST_MAX_DIM_RECORDS; ++i) {
      EXPECT_EQ(v.dims[i].dim.low, e.dims[i].first) << i;
      EXPECT_EQ(v.dims[i].dim.high, e.dims[i].second) << i;
    }
    // The record after the last dimension must be marked unused; with all records taken there is
    // no such record to look at.
    if (e.dims.size() < ST_MAX_DIM_RECORDS) {
      EXPECT_EQ(v.dims[e.dims.size()].dim.iAuxIndexType, -1);
    }
    if (e.bitSize > 0) {
      EXPECT_EQ(v.bitWidth, e.bitSize);
      EXPECT_EQ(v.bitOffset, e.bitOffset);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, VarDwarfTest, ::testing::Values("types_c.txt", "types_cc.txt"));

}  // namespace
