// String indexes read from files: every name field of every record of a
// name map and of a debug object must name a string of its file (0, an
// offset inside Strings, or for a .dlo the name-map range), whatever
// NoSanityCheck says; a file that holds any other index is refused as
// damaged before a query can take the index for the address of a
// memory-resident string.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "namemap/dnm_sample.h"
#include "namemap/dnm_test_util.h"
#include "gen_mem.h"
#include "gen_str.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgobj.h"
#include "dbgobj/st_dbgsym.h"
#include "dbgobj/st_dbgtab.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "base/st_message.h"
#include "lookup/st_recacc.h"
#include "base/st_string.h"
#include "base/st_test_util.h"

namespace {

using sttest::Messages;
using sttest::sample::recs;

// The cast to unsigned makes a negative index print as its full 64-bit pattern, so -1 becomes
// 0xffffffffffffffff and 19 becomes 0x13. The tests search the readers' messages for exactly this
// text, so its format has to stay in step with theirs.
std::string hex(int64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

// Each test that uses this fixture plants an index in an in-memory object, writes the object to a
// scratch file and reads the file back. NoSanityCheck is global state that the tests change as
// they go, so the order of flag, write and read matters in every one of them.
class IssBounds : public sttest::DnmFiles {
 protected:
  void SetUp() override {
    DnmFiles::SetUp();
    gadr_set_mode(GADR_MODE_32BIT);
  }
  void TearDown() override {
    // Clearing the flag here covers a test that a failed ASSERT ended halfway with checks still
    // off; without it the next test would start unchecked.
    ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 0);
    DnmFiles::TearDown();
  }
};

// ---------------------------------------------------------------------------
// Name maps

struct DnmField {
  // The table number selects the records, while tableName and field are the words the reader's
  // message uses for them. Both strings are compared literally, so they follow the message and not
  // the constants, as with "Types / Use Name" for STDNM_Types.
  int table;
  const char* tableName;
  const char* field;
  std::function<int64_t&(STDnm*)> at;  // the field of the table's last record
};

template <typename R>
std::function<int64_t&(STDnm*)> last(int t, int64_t R::*field) {
  // The record count is looked up when the accessor is called, not when the list is built, so one
  // accessor serves each freshly made map. It returns a reference into that map, which lets the
  // test plant a value by assignment. The table must hold at least one record, or the index would
  // be -1.
  return [t, field](STDnm* d) -> int64_t& {
    return recs<R>(d, t)[sttest::sample::count(d, t) - 1].*field;
  };
}

const std::vector<DnmField>& dnm_fields() {
  // Built once, on first use. A name field added to a record type needs a row here, and the case
  // total asserted in the test below then has to grow with it, since that total is written as 32
  // rows.
  static const std::vector<DnmField> fields = {
      {STDNM_Sections, "Sections", "name", last(STDNM_Sections, &STSection::name)},
      {STDNM_Sections, "Sections", "otherName", last(STDNM_Sections, &STSection::otherName)},
      {STDNM_DloFiles, "Dlo Files", "name", last(STDNM_DloFiles, &STDloFile::name)},
      {STDNM_DloFiles, "Dlo Files", "baseName", last(STDNM_DloFiles, &STDloFile::baseName)},
      {STDNM_DloFiles, "Dlo Files", "path", last(STDNM_DloFiles, &STDloFile::path)},
      {STDNM_DloFiles, "Dlo Files", "magic", last(STDNM_DloFiles, &STDloFile::magic)},
      {STDNM_DloFiles, "Dlo Files", "origMagic", last(STDNM_DloFiles, &STDloFile::origMagic)},
      {STDNM_DloFiles, "Dlo Files", "objectFileBaseName",
       last(STDNM_DloFiles, &STDloFile::objectFileBaseName)},
      {STDNM_Files, "Files", "baseName", last(STDNM_Files, &STSourceFile::baseName)},
      {STDNM_Files, "Files", "relName", last(STDNM_Files, &STSourceFile::relName)},
      {STDNM_Files, "Files", "fullName", last(STDNM_Files, &STSourceFile::fullName)},
      {STDNM_Labels, "Labels", "useName", last(STDNM_Labels, &STLinkLabel::useName)},
      {STDNM_Labels, "Labels", "mangledName", last(STDNM_Labels, &STLinkLabel::mangledName)},
      {STDNM_Labels, "Labels", "linkName", last(STDNM_Labels, &STLinkLabel::linkName)},
      {STDNM_Types, "Types / Use Name", "useName", last(STDNM_Types, &STUserType::useName)},
      {STDNM_Types, "Types / Use Name", "mangledName",
       last(STDNM_Types, &STUserType::mangledName)},
      {STDNM_UnqualifiedMembers, "Unqualified Members", "useName",
       last(STDNM_UnqualifiedMembers, &STUnqualifiedMember::useName)},
      {STDNM_Libraries, "Libraries", "name", last(STDNM_Libraries, &STLibrary::name)},
      {STDNM_Libraries, "Libraries", "baseName", last(STDNM_Libraries, &STLibrary::baseName)},
      {STDNM_Updates, "Updates", "baseName", last(STDNM_Updates, &STUpdateInfo::baseName)},
      {STDNM_Updates, "Updates", "magic", last(STDNM_Updates, &STUpdateInfo::magic)},
      {STDNM_Updates, "Updates", "updateMagic", last(STDNM_Updates, &STUpdateInfo::updateMagic)},
      {STDNM_Updates, "Updates", "updateOrigMagic",
       last(STDNM_Updates, &STUpdateInfo::updateOrigMagic)},
      {STDNM_LinkedAgainsts, "Linked Againsts", "execBaseName",
       last(STDNM_LinkedAgainsts, &STLinkAgainst::execBaseName)},
      {STDNM_LinkedAgainsts, "Linked Againsts", "execRelName",
       last(STDNM_LinkedAgainsts, &STLinkAgainst::execRelName)},
      {STDNM_LinkedAgainsts, "Linked Againsts", "execFullName",
       last(STDNM_LinkedAgainsts, &STLinkAgainst::execFullName)},
      {STDNM_LinkedAgainsts, "Linked Againsts", "magic",
       last(STDNM_LinkedAgainsts, &STLinkAgainst::magic)},
      {STDNM_Stubs, "Stubs", "linkName", last(STDNM_Stubs, &STLinkageStub::linkName)},
      {STDNM_Attributes, "Attributes", "name", last(STDNM_Attributes, &STAttribute::name)},
      {STDNM_Attributes, "Attributes", "value", last(STDNM_Attributes, &STAttribute::value)},
      {STDNM_HashDefines, "HashDefines", "name", last(STDNM_HashDefines, &STHashDefine::name)},
      {STDNM_HashDefines, "HashDefines", "value", last(STDNM_HashDefines, &STHashDefine::value)},
  };
  return fields;
}

// The sample map's Strings table holds 19 bytes: -1 (a marked address to
// a reader that took it as one), the size, and the largest index a file
// can hold lie outside it.
TEST_F(IssBounds, EveryNameMapStringFieldOutsideStringsIsRefusedWithOrWithoutChecks) {
  // The size is itself the first offset outside: with 19 bytes the offsets 0 to 18 lie in the
  // table, and 19, printed as 0x13, does not.
  const int64_t kSize = sizeof sttest::sample::kStrings;
  int cases = 0;
  for (const DnmField& f : dnm_fields()) {
    for (int64_t bad : {int64_t(-1), kSize, int64_t(INT32_MAX)}) {
      for (int noChecks : {0, 1}) {
        SCOPED_TRACE(std::string(f.tableName) + " " + f.field + " " + hex(bad) +
                     (noChecks ? " without checks" : ""));
        // The map is built and written with the flag cleared in both rounds, and the flag under
        // test is set only just before the read. The two rounds thus differ in how the file is
        // read, not in how it was made.
        ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 0);
        STDnm* w = sttest::sample::filled(43, path("x.dnm"));
        f.at(w) = bad;
        ASSERT_EQ(STDnm_Write(w), 0);
        // Taken before the map is freed. The accessor damaged the last record, so its number is
        // the count less one, and the message must name that record.
        const int32_t record = sttest::sample::count(w, f.table) - 1;
        STDnm_Free(w);
        ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, noChecks);
        Messages m;
        STDnm* r = STDnm_Read(nullptr, nullptr, path("x.dnm").c_str(), 0);
        EXPECT_EQ(r, nullptr);
        STDnm_Free(r);
        // With checks on, the test asks only that the offending value is reported, leaving the
        // wording open. With checks off it demands the whole sentence, for example one ending in:
        // has name 0x13, outside "Strings" (19 bytes).
        EXPECT_TRUE(m.contains(hex(bad))) << m.text();
        if (noChecks) {
          EXPECT_TRUE(m.contains("[STDnm_Read] " + std::string(f.tableName) + " record " +
                                 std::to_string(record) + " has " + f.field + " " + hex(bad) +
                                 ", outside \"Strings\" (19 bytes)"))
              << m.text();
        }
        EXPECT_TRUE(m.contains("failed while reading")) << m.text();
        // A refused name map leaves its error where STDbg_TakeLastError finds it, the same place a
        // refused debug object does. The text returned belongs to the caller, hence the gen_free
        // below.
        char* text = STDbg_TakeLastError(nullptr, 1);
        EXPECT_NE(text, nullptr);
        if (text != nullptr) {
          EXPECT_TRUE(std::string(text).starts_with("Corruption in symbol file is detected:\n"));
        }
        gen_free(text);
        // Every case reads the same path, so the error state is reset before the next one;
        // otherwise a later case could be judged by what an earlier one left behind.
        STDbg_ResetFileErrorsForTesting();
        ++cases;
      }
    }
  }
  // 32 fields, 3 bad values and 2 flag settings make 192 cases. The total catches a row or value
  // that drops out of the lists unnoticed.
  EXPECT_EQ(cases, 32 * 3 * 2);
}

// The case that ended the process: a section named -1 read (there was no
// check of section names at all) and its name was taken for an address.
TEST_F(IssBounds, ASectionNamedMinusOneIsRefusedAndOtherNamesStillRead) {
  for (int noChecks : {0, 1}) {
    SCOPED_TRACE(noChecks ? "without checks" : "with checks");
    ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 0);
    STDnm* w = sttest::sample::filled(43, path("s.dnm"));
    ASSERT_EQ(STDnm_Write(w), 0);
    STDnm_Free(w);
    ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, noChecks);
    {
      // The sound map: the section names of the file, and 0 as "".
      Messages m;
      STDnm* r = STDnm_Read(nullptr, nullptr, path("s.dnm").c_str(), 0);
      ASSERT_NE(r, nullptr) << m.text();
      const STSection* s = recs<STSection>(r, STDNM_Sections);
      EXPECT_STREQ(ST_NameFromSection(&s[0]), "alpha");
      EXPECT_STREQ(STDnm_StringFromIss(r, uint64_t(s[1].otherName)), "beta");
      EXPECT_STREQ(STDnm_StringFromIss(r, 0), "");
      STDnm_Free(r);
      // Counted after the free, so a message printed while releasing the map would fail the test
      // too. The block also ends this capture before the second one below begins.
      EXPECT_EQ(m.size(), 0u) << m.text();
    }
    w = sttest::sample::filled(43, path("s.dnm"));
    // The first record is damaged here, where the table-driven test damages the last, so both ends
    // of the Sections table are covered. The file just read successfully is overwritten, leaving
    // this one name as the difference between the two reads.
    recs<STSection>(w, STDNM_Sections)[0].name = -1;
    ASSERT_EQ(STDnm_Write(w), 0);
    STDnm_Free(w);
    Messages m;
    EXPECT_EQ(STDnm_Read(nullptr, nullptr, path("s.dnm").c_str(), 0), nullptr);
    EXPECT_TRUE(m.contains("Sections record 0 has name 0xffffffffffffffff")) << m.text();
    EXPECT_TRUE(m.contains("(pos 7, errno")) << m.text();
    STDbg_ResetFileErrorsForTesting();
  }
}

// ---------------------------------------------------------------------------
// Debug objects

template <typename R>
void fill(STDbg* d, int t, const std::vector<R>& records) {
  d->tables[t].count = int32_t(records.size());
  // One zeroed element more than the count is allocated. For Strings this is the spare NUL: 11
  // bytes are counted, and a twelfth at offset 11 can still be read as an empty string.
  d->tables[t].array = gen_hook_calloc(records.size() + 1, sizeof(R));
  std::memcpy(d->tables[t].array, records.data(), records.size() * sizeof(R));
}

// Strings "\0\0main\0x.c\0" (11 bytes): offsets 2 and 7.  A .dlo object
// shares the name-map strings 1000 to 1009.
STDbg* dbg_object(bool dlo) {
  // The zeroed record leaves each table that is not filled below with a count of 0 and a null
  // array. The caller owns the result; the tests pass it on to round_trip, which frees it.
  auto* d = static_cast<STDbg*>(gen_hook_calloc(1, sizeof(STDbg)));
  d->fOwnsRecord = 1;
  d->version = 41;
  d->magic = gen_strdup("..bof.a.2Ec..b..5f3e2a10..00001234");
  d->addressMode = GADR_MODE_32BIT;
  d->fIsDlOFile = dlo ? 1 : 0;
  d->fHasSourceInfo = 1;
  d->language = 3;
  d->iSymGlobal = -1;
  if (dlo) {
    d->dnmStringBase = 1000;
    d->numDnmStrings = 10;
  }
  const char strings[] = "\0\0main\0x.c";
  // sizeof counts the literal's closing NUL, which ends "x.c" and brings the table to 11 bytes.
  fill(d, STDBG_STRINGS, std::vector<char>(strings, strings + sizeof strings));
  STSym s{};
  s.useName = 2;
  s.mangledName = 2;
  s.linkName = 7;
  s.st = 1;
  s.sc = 2;
  s.index = -1;
  s.index2 = -1;
  // Two symbols, so that one test can give them different offsets, and so that the static call
  // below that targets symbol 1 names a record that exists.
  fill(d, STDBG_SYMS, std::vector<STSym>{s, s});
  STFile f{};
  f.baseName = f.relName = f.fullName = 7;
  // These are record indexes, not string offsets. Here -1 is a value that a sound object may hold,
  // unlike in the name fields, where it must be refused.
  f.iProc = f.iProcMax = f.iSourceFile = f.iLineMax = -1;
  f.language = 3;
  fill(d, STDBG_FILES, std::vector<STFile>{f});
  STProc p{};
  p.useName = p.mangledName = 2;
  p.iSym = p.iSymMax = p.iLineStab = p.iLineStabFirstByILine = p.iLineStabMax = -1;
  p.iLine = p.iLineFirstLbrac = p.iLineMax = p.iFile = p.iFrameInfo = -1;
  fill(d, STDBG_PROCS, std::vector<STProc>{p});
  fill(d, STDBG_TYPEDEFS, std::vector<STTypedef>{{2, -1}});
  fill(d, STDBG_HASHDEFINEHASHS, std::vector<int32_t>{0});
  STHashDefine h{};
  h.name = 2;
  h.value = 7;
  h.iPrev = h.iFile = h.iLine = h.iCol = -1;
  fill(d, STDBG_HASHDEFINES, std::vector<STHashDefine>{h});
  // The first call names its target, the second a symbol (no string).
  STStaticCall byName{};
  byName.target = 2;
  STStaticCall bySym{};
  bySym.flags = ST_CALL_TARGET_IS_SYM;
  bySym.target = 1;
  fill(d, STDBG_STATICCALLS, std::vector<STStaticCall>{byName, bySym});
  STActualCall actual{};
  actual.value = -1;
  actual.target = 7;
  fill(d, STDBG_ACTUALCALLS, std::vector<STActualCall>{actual});
  fill(d, STDBG_ATTRIBUTES, std::vector<STAttribute>{{2, 7}});
  return d;
}

template <typename R>
int64_t& dbg_field(STDbg* d, int t, int64_t R::*field) {
  // Record 0 matters for Static Calls: its target is a string offset, while record 1 carries a
  // symbol index in the same member and would be judged by another rule.
  return (static_cast<R*>(d->tables[t].array)[0]).*field;
}

struct DbgField {
  // As with the name maps, these are the message's words. The target member of both kinds of call
  // is reported as "name", so the label can differ from the member it stands for.
  const char* tableName;
  const char* field;
  std::function<int64_t&(STDbg*)> at;  // the field of the table's first record
};

template <typename R>
DbgField dbg_case(int t, const char* tableName, const char* field, int64_t R::*member) {
  return {tableName, field, [t, member](STDbg* d) -> int64_t& { return dbg_field<R>(d, t, member); }};
}

class IssBoundsDbg : public IssBounds {
 protected:
  // Writes the object (freed), reads it back under the flag; the object
  // read, or NULL.
  STDbg* round_trip(STDbg* w, int noChecks) {
    // The write always runs with the flag cleared. On return the flag is still at noChecks, so
    // whatever the caller does with the object runs under it, until the next call or TearDown
    // clears it. The caller must not touch w afterwards.
    ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 0);
    const std::string file = path("o.dbg");
    EXPECT_EQ(STDbg_Write(w, nullptr, file.c_str()), 0);
    STDbg_Free(w);
    ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, noChecks);
    return STDbg_Read(nullptr, nullptr, file.c_str(), 0);
  }
};

TEST_F(IssBoundsDbg, EveryDebugObjectStringFieldOutsideItsStringsIsRefusedWithOrWithoutChecks) {
  const std::vector<DbgField> fields = {
      dbg_case(STDBG_SYMS, "Syms", "useName", &STSym::useName),
      dbg_case(STDBG_SYMS, "Syms", "mangledName", &STSym::mangledName),
      dbg_case(STDBG_SYMS, "Syms", "linkName", &STSym::linkName),
      dbg_case(STDBG_FILES, "Files", "baseName", &STFile::baseName),
      dbg_case(STDBG_FILES, "Files", "relName", &STFile::relName),
      dbg_case(STDBG_FILES, "Files", "fullName", &STFile::fullName),
      dbg_case(STDBG_PROCS, "Procs", "useName", &STProc::useName),
      dbg_case(STDBG_PROCS, "Procs", "mangledName", &STProc::mangledName),
      dbg_case(STDBG_TYPEDEFS, "Typedefs", "name", &STTypedef::name),
      dbg_case(STDBG_HASHDEFINES, "HashDefines", "name", &STHashDefine::name),
      dbg_case(STDBG_HASHDEFINES, "HashDefines", "value", &STHashDefine::value),
      dbg_case(STDBG_STATICCALLS, "Static Calls", "name", &STStaticCall::target),
      dbg_case(STDBG_ACTUALCALLS, "Actual Calls", "name", &STActualCall::target),
      dbg_case(STDBG_ATTRIBUTES, "Attributes", "name", &STAttribute::name),
      dbg_case(STDBG_ATTRIBUTES, "Attributes", "value", &STAttribute::value),
  };
  int cases = 0;
  for (bool dlo : {false, true}) {
    for (const DbgField& f : fields) {
      // Past the own table (12 bytes read with its spare NUL), below and
      // past the .dlo's name-map range, and the marked -1.
      for (int64_t bad : {int64_t(-1), int64_t(12), int64_t(999), int64_t(1010)}) {
        for (int noChecks : {0, 1}) {
          SCOPED_TRACE(std::string(f.tableName) + " " + f.field + " " + hex(bad) +
                       (dlo ? " .dlo" : "") + (noChecks ? " without checks" : ""));
          // A new object for each case, because round_trip frees the one it is given and the
          // damage must not add up from case to case.
          STDbg* w = dbg_object(dlo);
          f.at(w) = bad;
          Messages m;
          STDbg* r = round_trip(w, noChecks);
          EXPECT_EQ(r, nullptr);
          STDbg_Free(r);
          EXPECT_TRUE(m.contains(hex(bad))) << m.text();
          if (noChecks) {
            // With useName of the first symbol set to 12, for example, the text sought is: Syms
            // record 0 has useName 0xc, outside the strings of. It stops there, before the part
            // that depends on the file.
            EXPECT_TRUE(m.contains("[STDbg_Read] " + std::string(f.tableName) + " record 0 has " +
                                   f.field + " " + hex(bad) + ", outside the strings of"))
                << m.text();
          }
          EXPECT_TRUE(m.contains("failed while reading")) << m.text();
          char* text = STDbg_TakeLastError(nullptr, 1);
          EXPECT_NE(text, nullptr);
          if (text != nullptr) {
            EXPECT_TRUE(std::string(text).starts_with("Corruption in symbol file is detected:\n"));
          }
          gen_free(text);
          STDbg_ResetFileErrorsForTesting();
          ++cases;
        }
      }
    }
  }
  EXPECT_EQ(cases, 2 * 15 * 4 * 2);
}

// What a sound object holds reads with or without checks: 0, offsets up to
// the own table's size (the spare NUL reads ""), the .dlo's name-map range,
// and a symbol index where the call's flag says the target is one.
TEST_F(IssBoundsDbg, StringOffsetsOfSoundObjectsStillRead) {
  for (int noChecks : {0, 1}) {
    SCOPED_TRACE(noChecks ? "without checks" : "with checks");
    // A .dlo object is used because it accepts both kinds of offset, its own 0 to 11 and the
    // shared 1000 to 1009. The values set below sit on the edges of those ranges, next to the 12,
    // 999 and 1010 refused above.
    STDbg* w = dbg_object(true);
    auto* syms = static_cast<STSym*>(w->tables[STDBG_SYMS].array);
    syms[0].useName = 11;
    syms[0].mangledName = 0;
    syms[0].linkName = 1000;
    syms[1].linkName = 1009;
    static_cast<STStaticCall*>(w->tables[STDBG_STATICCALLS].array)[1].target = 1;
    Messages m;
    STDbg* r = round_trip(w, noChecks);
    ASSERT_NE(r, nullptr) << m.text();
    const auto* s = static_cast<const STSym*>(r->tables[STDBG_SYMS].array);
    EXPECT_EQ(s[0].useName, 11);
    EXPECT_STREQ(STDbg_StringFromIss(r, uint64_t(s[0].useName)), "");
    EXPECT_STREQ(STDbg_StringFromIss(r, uint64_t(s[0].mangledName)), "");
    EXPECT_EQ(s[0].linkName, 1000);
    // The offset is accepted by its range alone, although no name map is loaded. Only the lookup
    // notices that, and it answers with this placeholder text while the stored 1000 stays as it
    // was written.
    EXPECT_STREQ(STDbg_StringFromIss(r, uint64_t(s[0].linkName)), "<DBG_BAD_ISS_DNM_NOT_LOADED>");
    EXPECT_EQ(s[1].linkName, 1009);
    // This name was left at the 2 set by dbg_object, which shows that ordinary offsets still
    // resolve beside the edge values.
    EXPECT_STREQ(STDbg_StringFromIss(r, uint64_t(s[1].useName)), "main");
    STDbg_Free(r);
    // Leaving off the first letter matches both "Error" and "error".
    EXPECT_FALSE(m.contains("rror")) << m.text();
  }
}

}  // namespace
