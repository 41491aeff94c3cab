// Name maps: header and directory at every version, read against fixtures
// written by an independent writer and written back byte for byte, the
// version gate, load configurations, table storage and growth, the
// temporary-file write, and what a damaged directory is refused with.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gadr.h"
#include "gen_fileio.h"
#include "gen_init.h"
#include "gen_mem.h"
#include "gen_str.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmrec.h"
#include "container/st_gfile.h"
#include "base/st_message.h"
#include "container/gfile_test_util.h"
#include "namemap/dnm_sample.h"
#include "namemap/dnm_test_util.h"
#include "dbgobj/st_block_sizes.h"
#include "base/st_test_util.h"
#include "child.h"

namespace {

using sttest::FreshFlags;
using sttest::Messages;
using sttest::Bytes;
using sttest::read_file;
using sttest::write_file;

std::string str(const char* s) { return s != nullptr ? s : "(null)"; }

// Every header field, as the fixture writer lists them.
std::map<std::string, std::string> dump(STDnm* d) {
  std::map<std::string, std::string> m;
  auto n = [&](const char* k, uint64_t v) { m[k] = std::to_string(v); };
  n("version", d->version);
  m["magic"] = str(d->magic);
  m["origMagic"] = str(d->origMagic);
  m["updateMagic"] = str(d->updateMagic);
  m["updateOrigMagic"] = str(d->updateOrigMagic);
  n("endianFlag", d->endianFlag);
  n("runTimeRelocatable", d->runTimeRelocatable);
  n("optionByteA", d->optionByteA);
  n("isUpdate", d->isUpdate);
  n("inPlaceUpdate", d->inPlaceUpdate);
  n("textAdrA", d->textAdrA.low);
  n("textAdrB", d->textAdrB.low);
  n("optionByteB", d->optionByteB);
  n("objectModuleFormat", d->objectModuleFormat);
  n("objectModuleType", d->objectModuleType);
  n("optionByteC", d->optionByteC);
  n("fileTextDataOverlap", d->fileTextDataOverlap);
  n("optionByteD", d->optionByteD);
  n("optionByteE", d->optionByteE);
  n("labelsHaveSectionIds", d->labelsHaveSectionIds);
  n("bytesPerTextAddressUnit", d->bytesPerTextAddressUnit);
  n("bytesPerDataAddressUnit", d->bytesPerDataAddressUnit);
  n("optionByteF", d->optionByteF);
  n("optionByteG", d->optionByteG);
  n("optionByteH", d->optionByteH);
  n("strictTextData", d->strictTextData);
  n("cppAbiStyle", d->cppAbiStyle);
  n("cppMangleStyle", d->cppMangleStyle);
  n("optionByteI", d->optionByteI);
  n("execMtime", d->execMtime);
  n("iDloFileUpdateLinkBase", d->iDloFileUpdateLinkBase);
  n("iLinkLabelUpdateLinkBase", d->iLinkLabelUpdateLinkBase);
  n("fileNumTextLabelsByAdr", d->fileNumTextLabelsByAdr);
  n("encodingType", d->encodingType);
  n("dnmFlags", d->dnmFlags);
  n("optionByteJ", d->optionByteJ);
  n("optionByteK", d->optionByteK);
  n("optionWordA", d->optionWordA);
  n("optionWordB", d->optionWordB);
  n("textDataOverlap", d->textDataOverlap);
  n("numTextLabelsByAdr", d->numTextLabelsByAdr);
  int32_t count = *STDnm_TableCountField(d, STDNM_Strings);
  const auto* s = static_cast<const unsigned char*>(*STDnm_TableArrayField(d, STDNM_Strings));
  std::string hex;
  static const char digits[] = "0123456789abcdef";
  for (int32_t i = 0; i < count; ++i) {
    hex += digits[s[i] >> 4];
    hex += digits[s[i] & 15];
  }
  m["strings"] = hex;
  return m;
}

std::map<std::string, std::string> expectations(const std::string& path) {
  std::map<std::string, std::string> m;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    auto sp = line.find(' ');
    m[line.substr(0, sp)] = line.substr(sp + 1);
  }
  return m;
}

class Dnm : public sttest::DnmFiles {
 protected:
  // A map with a non-default value in every header field and a small
  // Strings table.
  STDnm* sample(int32_t version, const std::string& name) {
    STDnm* d = STDnm_Create(version, path(name).c_str());
    d->magic = gen_strdup("mg");
    d->origMagic = gen_strdup("om");
    d->updateMagic = gen_strdup("um");
    d->updateOrigMagic = gen_strdup("uom");
    d->addressMode = GADR_MODE_32BIT;
    d->endianFlag = 1;
    d->runTimeRelocatable = 1;
    d->optionByteA = 0x41;
    d->isUpdate = 1;
    d->inPlaceUpdate = 1;
    d->textAdrA = gadr_make(0x400);
    d->textAdrB = gadr_make(0x800);
    d->optionByteB = 0x42;
    d->objectModuleFormat = 1;
    d->objectModuleType = 2;
    d->optionByteC = 0x43;
    d->fileTextDataOverlap = 1;
    d->optionByteD = 0x44;
    d->optionByteE = 0x45;
    d->labelsHaveSectionIds = 1;
    d->bytesPerTextAddressUnit = 2;
    d->bytesPerDataAddressUnit = 2;
    d->optionByteF = 0x46;
    d->optionByteG = 0x47;
    d->optionByteH = 0x48;
    d->strictTextData = 0;
    d->cppAbiStyle = 6;
    d->cppMangleStyle = 5;
    d->optionByteI = 0x49;
    d->execMtime = 0x01020304;
    d->iDloFileUpdateLinkBase = 11;
    d->iLinkLabelUpdateLinkBase = 13;
    d->fileNumTextLabelsByAdr = 5;
    d->encodingType = 0;
    d->dnmFlags = 0x09;
    d->optionByteJ = 0x4A;
    d->optionByteK = 0x4B;
    d->optionWordA = 0x11111111;
    d->optionWordB = 0x22222222;
    static const char strings[] = "\0\0main\0util.c\0main\0";
    STDnm_TableResize(d, STDNM_Strings, int32_t(sizeof strings));
    std::memcpy(*STDnm_TableArrayField(d, STDNM_Strings), strings, sizeof strings);
    return d;
  }
};

const char* const kGolden = ST_DNM_GOLDEN_DIR;

TEST_F(Dnm, IndependentFixturesReadAndWriteBackByteForByte) {
  const char* names[] = {"v10-rw", "v12-rw", "v13-rw", "v15-rw", "v16-rw", "v19-rw",
                         "v20-rw", "v21-rw", "v22-rw", "v24-rw", "v25-rw", "v28-rw",
                         "v29-rw", "v31-rw", "v32-rw", "v36-rw", "v37-rw", "v39-rw",
                         "v40-rw", "v42-rw", "v43-rw", "v44-rw", "units12-v28-rw",
                         "units0-v25", "flagsff-v31", "flagsff-v42", "flagsff-v43",
                         "tables40-v40", "pack-v37", "pack-v43"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    std::string file = std::string(kGolden) + "/" + name + ".dnm";
    Messages m;
    STDnm* d = STDnm_Read(nullptr, nullptr, file.c_str(), 0);
    ASSERT_NE(d, nullptr) << m.text();
    auto got = dump(d);
    for (const auto& [key, value] : expectations(std::string(kGolden) + "/" + name + ".expect"))
      EXPECT_EQ(got[key], value) << key;
    EXPECT_EQ(STDnm_TableMaxFromHead(d, STDNM_Strings), 13);
    EXPECT_TRUE(STDnm_IsTableLoaded(d, STDNM_Strings));
    if (std::string(name).ends_with("-rw")) {
      std::string out = path(std::string(name) + ".dnm");
      gen_free(d->fileName);
      d->fileName = gen_strdup(out.c_str());
      ASSERT_EQ(STDnm_Write(d), 0) << m.text();
      EXPECT_EQ(read_file(out), read_file(file));
    }
    STDnm_Free(d);
  }
}

TEST_F(Dnm, EveryVersionRoundTripsWithDefaultsForAbsentFields) {
  for (int32_t v = ST_DNM_MIN_VERSION; v <= ST_DNM_DEV_VERSION; ++v) {
    SCOPED_TRACE(v);
    std::string name = "m" + std::to_string(v) + ".dnm";
    STDnm* w = sample(v, name);
    Messages m;
    ASSERT_EQ(STDnm_Write(w), 0) << m.text();
    STDnm* r = STDnm_Read(nullptr, nullptr, path(name).c_str(), 0);
    ASSERT_NE(r, nullptr) << m.text();
    EXPECT_EQ(r->version, uint32_t(v));
    EXPECT_EQ(str(r->magic), v >= 16 ? "mg" : "(null)");
    EXPECT_EQ(str(r->origMagic), v >= 20 ? "om" : str(r->magic));
    EXPECT_EQ(str(r->updateOrigMagic), v >= 21 ? "uom" : str(r->updateMagic));
    EXPECT_EQ(r->inPlaceUpdate, v >= 16 ? 1 : 0);
    EXPECT_EQ(r->textAdrB.low, v >= 13 ? 0x800u : 0xFFFFFFFFu);
    EXPECT_EQ(r->objectModuleType, v >= 19 ? 2 : 0);
    EXPECT_EQ(r->bytesPerTextAddressUnit, v >= 25 ? 2 : 1);
    EXPECT_EQ(r->bytesPerDataAddressUnit, v >= 25 ? 2 : 1);
    EXPECT_EQ(r->strictTextData, v >= 29 ? 0 : (r->bytesPerTextAddressUnit == 2));
    EXPECT_EQ(r->cppAbiStyle, v >= 29 ? 6 : 0);
    EXPECT_EQ(r->iLinkLabelUpdateLinkBase, v >= 22 ? 13u : 0u);
    EXPECT_EQ(r->optionWordA, v >= 31 ? 0x11111111u : 0xFFFFFFFFu);
    EXPECT_EQ(r->dnmFlags, v >= 31 ? 0x09 : 0);
    EXPECT_EQ(r->textDataOverlap, v >= 25 ? 1 : 0);
    EXPECT_EQ(r->numTextLabelsByAdr, v >= 31 ? 5u : 0u);
    EXPECT_EQ(r->execMtime, 0x01020304u);
    ASSERT_EQ(*STDnm_TableCountField(r, STDNM_Strings), *STDnm_TableCountField(w, STDNM_Strings));
    EXPECT_EQ(std::memcmp(*STDnm_TableArrayField(r, STDNM_Strings),
                          *STDnm_TableArrayField(w, STDNM_Strings),
                          size_t(*STDnm_TableCountField(w, STDNM_Strings))),
              0);
    EXPECT_EQ(m.contains("development version"), v == 44);
    // "PACK" from 37 on unless the encoding says otherwise.
    Bytes bytes = read_file(path(name));
    std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find("PACK") != std::string::npos, v >= 37);
    STDnm_Free(r);
    STDnm_Free(w);
  }
}

TEST_F(Dnm, VersionGate) {
  STDnm* w = sample(10, "gate.dnm");
  ASSERT_EQ(STDnm_Write(w), 0);
  STDnm_Free(w);
  Bytes b = read_file(path("gate.dnm"));
  struct {
    uint32_t version;
    const char* message;
  } cases[] = {
      {9, "\"%s\" has version 9, which is no longer supported"},
      {45, "\"%s\" has version 45, %s only supports up to version 43"},
      // The version is unsigned: all ones is far too new, not too old.
      {0xFFFFFFFFu, "\"%s\" has version -1, %s only supports up to version 43"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    b[20] = uint8_t(c.version >> 24);
    b[21] = uint8_t(c.version >> 16);
    b[22] = uint8_t(c.version >> 8);
    b[23] = uint8_t(c.version);
    write_file(path("gate.dnm"), b);
    Messages m;
    EXPECT_EQ(STDnm_Read(nullptr, nullptr, path("gate.dnm").c_str(), 0), nullptr);
    std::string expected = c.message;
    expected.replace(expected.find("%s"), 2, path("gate.dnm"));
    if (expected.find("%s") != std::string::npos) {
      const char* prog = gen_getprogname();
      expected.replace(expected.find("%s"), 2, prog != nullptr && *prog ? prog : "this utility");
    }
    EXPECT_TRUE(m.contains(expected)) << m.text();
    EXPECT_TRUE(m.contains("failed while reading \"" + path("gate.dnm") + "\" (pos 2, errno"));
  }
}

TEST_F(Dnm, CombinedUnitByteAndFlagByteRules) {
  // Versions 25 to 31 store one unit byte.
  STDnm* w = sample(28, "u.dnm");
  w->bytesPerTextAddressUnit = 2;
  w->bytesPerDataAddressUnit = 1;
  ASSERT_EQ(STDnm_Write(w), 0);
  STDnm* r = STDnm_Read(nullptr, nullptr, path("u.dnm").c_str(), 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->bytesPerTextAddressUnit, 2);
  EXPECT_EQ(r->bytesPerDataAddressUnit, 1);
  STDnm_Free(r);
  STDnm_Free(w);

  struct {
    int32_t version;
    uint8_t written;
    uint8_t read;
  } flags[] = {{31, 0xFF, 0x03}, {42, 0xFE, 0x02}, {42, 0xFC, 0xFC}, {43, 0xFF, 0xFF}};
  for (const auto& c : flags) {
    SCOPED_TRACE(c.version);
    STDnm* f = sample(c.version, "f.dnm");
    f->dnmFlags = c.written;
    ASSERT_EQ(STDnm_Write(f), 0);
    STDnm* g = STDnm_Read(nullptr, nullptr, path("f.dnm").c_str(), 0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->dnmFlags, c.read);
    STDnm_Free(g);
    STDnm_Free(f);
  }
}

TEST_F(Dnm, LoadConfigurations) {
  int32_t wanted[ST_DNM_NUM_TABLES];
  auto selected = [&]() {
    std::vector<int> v;
    for (int t = 0; t < ST_DNM_NUM_TABLES; ++t)
      if (wanted[t]) v.push_back(t);
    return v;
  };
  EXPECT_EQ(STDnm_TablesFromLoadConfiguration(4, wanted), 0);
  EXPECT_EQ(selected(), (std::vector<int>{0, 2, 17, 18, 30}));
  STDnm_TablesFromLoadConfiguration(6, wanted);
  EXPECT_EQ(selected(), (std::vector<int>{0, 14, 30}));
  STDnm_TablesFromLoadConfiguration(1, wanted);
  EXPECT_EQ(selected().size(), size_t(ST_DNM_NUM_TABLES));
  {
    Messages m;
    STDnm_TablesFromLoadConfiguration(7, wanted);
    EXPECT_TRUE(m.contains("Unknown load configuration"));
    EXPECT_EQ(selected(), (std::vector<int>{0, 30}));
  }
  EXPECT_EQ(STDnm_TablesFromLoadConfiguration(0, nullptr), 1);

  // A loaded table keeps its state; the others follow the configuration.
  STDnm* d = STDnm_Create(43, nullptr);
  d->head[STDNM_Labels].state |= ST_TABLE_LOADED;
  d->loadConfiguration = 2;
  STDnm_ApplyLoadConfiguration(d);
  EXPECT_FALSE(d->head[STDNM_Strings].state & ST_TABLE_NOT_WANTED);
  EXPECT_TRUE(d->head[STDNM_Sections].state & ST_TABLE_NOT_WANTED);
  EXPECT_FALSE(d->head[STDNM_Labels].state & ST_TABLE_NOT_WANTED);
  STDnm_Free(d);
}

TEST_F(Dnm, TableMetadata) {
  EXPECT_STREQ(STDnm_TableName(nullptr, 12), "Types / Use Name");
  EXPECT_STREQ(STDnm_TableName(nullptr, 28), "Types / Use Name");
  EXPECT_STREQ(STDnm_TableName(nullptr, 36), "Unknown");
  EXPECT_STREQ(STDnm_TableName(nullptr, -1), "Unknown");
  EXPECT_EQ(STDnm_TableElementSize(nullptr, 2), 168);
  EXPECT_EQ(STDnm_TableElementSize(nullptr, 33), 8);
  EXPECT_EQ(STDnm_TableElementSize(nullptr, 36), -1);
  STDnm* d = STDnm_Create(43, nullptr);
  d->head[5].offset = 77;
  d->head[5].max = 3;
  d->head[5].option1 = 9;
  d->head[5].option2 = 8;
  EXPECT_EQ(STDnm_TableOffsetFromHead(d, 5), 77);
  EXPECT_EQ(STDnm_TableOffsetFromHead(d, 40), -1);
  EXPECT_EQ(STDnm_TableMaxFromHead(d, 5), 3);
  EXPECT_EQ(STDnm_TableOptionFromHead(d, 5, 0), 9);
  EXPECT_EQ(STDnm_TableOptionFromHead(d, 5, 1), 8);
  EXPECT_EQ(STDnm_TableOptionFromHead(d, 5, 2), 0);
  EXPECT_EQ(STDnm_TableReservedFromHead(d, 5), 0);
  // Every kind has its own slot.
  std::vector<void*> seen;
  for (int t = 0; t < ST_DNM_NUM_TABLES; ++t) {
    void* slot = STDnm_TableCountField(d, t);
    for (void* s : seen) ASSERT_NE(s, slot) << t;
    seen.push_back(slot);
  }
  EXPECT_EQ(static_cast<void*>(STDnm_TableCountField(d, STDNM_Stubs)), &d->slots[8].count);
  EXPECT_EQ(STDnm_TableCountField(d, 36), nullptr);
  EXPECT_EQ(STDnm_TableArrayField(nullptr, 0), nullptr);
  STDnm_Free(d);
}

TEST_F(Dnm, GrowthForBuilding) {
  STDnm* d = STDnm_Create(43, nullptr);
  ASSERT_EQ(STDnm_TableResize(d, STDNM_Sections, 8), 0);
  EXPECT_EQ(*STDnm_TableCountField(d, STDNM_Sections), 8);
  EXPECT_EQ(STDnm_TableEnsureRoom(d, STDNM_Sections, 1), 0);
  EXPECT_EQ(d->head[STDNM_Sections].max, 11);
  EXPECT_EQ(STDnm_TableEnsureRoom(d, STDNM_Sections, 3), 0);
  EXPECT_EQ(d->head[STDNM_Sections].max, 11);
  EXPECT_EQ(STDnm_TableGrow(d, STDNM_Sections, 0), 0);
  EXPECT_GT(d->head[STDNM_Sections].max, 11);
  EXPECT_EQ(STDnm_TableSetSize(d, STDNM_Libraries, 2), 0);
  EXPECT_EQ(d->head[STDNM_Libraries].max, 2);
  EXPECT_EQ(STDnm_TableReserveFromHeadSize(d, STDNM_Stubs, STDNM_Libraries, 3), 0);
  EXPECT_EQ(d->head[STDNM_Stubs].max, 5);
  EXPECT_EQ(STDnm_TableDouble(d, 36, 1), -1);
  STDnm_Free(d);
}

// Setting a size past the room a table has grows the array before the
// count claims the new elements; a size within the room keeps what a
// builder wrote there.
TEST_F(Dnm, SetSizeGrowsTheArrayBeforeTheCountClaimsIt) {
  STDnm* d = STDnm_Create(43, nullptr);
  sttest::BlockSizes blocks;
  ASSERT_EQ(STDnm_TableResize(d, STDNM_Libraries, 2), 0);
  auto* l = static_cast<STLibrary*>(*STDnm_TableArrayField(d, STDNM_Libraries));
  l[0] = {2, 3, d};
  l[1] = {4, 5, d};
  ASSERT_EQ(STDnm_TableSetSize(d, STDNM_Libraries, 5), 0);
  EXPECT_EQ(*STDnm_TableCountField(d, STDNM_Libraries), 5);
  EXPECT_EQ(d->head[STDNM_Libraries].max, 5);
  l = static_cast<STLibrary*>(*STDnm_TableArrayField(d, STDNM_Libraries));
  EXPECT_GE(blocks.of(l), 5 * sizeof(STLibrary));
  EXPECT_EQ(l[1].baseName, 5);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(l[i].name, 0) << i;
  // Within the room: the elements past the old count stay as written.
  ASSERT_EQ(STDnm_TableResize(d, STDNM_Libraries, 1), 0);
  ASSERT_EQ(STDnm_TableDouble(d, STDNM_Libraries, 4), 0);
  l = static_cast<STLibrary*>(*STDnm_TableArrayField(d, STDNM_Libraries));
  l[2].name = 9;
  ASSERT_EQ(STDnm_TableSetSize(d, STDNM_Libraries, 3), 0);
  EXPECT_EQ(*STDnm_TableCountField(d, STDNM_Libraries), 3);
  l = static_cast<STLibrary*>(*STDnm_TableArrayField(d, STDNM_Libraries));
  EXPECT_EQ(l[2].name, 9);
  EXPECT_GE(blocks.of(l), 3 * sizeof(STLibrary));
  STDnm_Free(d);
}

TEST_F(Dnm, ReferenceCount) {
  STDnm* d = STDnm_Create(43, nullptr);
  EXPECT_EQ(STDnm_AttachTo(d), d);
  EXPECT_EQ(d->refCount, 2u);
  EXPECT_EQ(STDnm_DetachFrom(d), nullptr);
  EXPECT_EQ(d->refCount, 1u);
  EXPECT_EQ(STDnm_DetachFrom(d), nullptr);  // freed: LeakSanitizer sees nothing left
  EXPECT_EQ(STDnm_AttachTo(nullptr), nullptr);
  EXPECT_EQ(STDnm_DetachFrom(nullptr), nullptr);
}

TEST_F(Dnm, FailedWriteLeavesTheOldFileAndNoTemporary) {
  // The target is a directory: the rename fails after the temporary file
  // was written.
  std::string target = path("busy.dnm");
  ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
  write_file(target + "/keep", Bytes{1, 2, 3});
  STDnm* d = sample(43, "busy.dnm");
  Messages m;
  EXPECT_EQ(STDnm_Write(d), 1);
  // The temporary file lay beside the target and kept its extension.
  EXPECT_TRUE(m.contains("failed to write \"" + dir_ + "/vk_")) << m.text();
  EXPECT_TRUE(m.contains(".dnmtmp\"")) << m.text();
  EXPECT_EQ(read_file(target + "/keep"), (Bytes{1, 2, 3}));
  std::string list = "ls '" + dir_ + "' | grep -c dnmtmp > '" + dir_ + "/count'";
  std::system(list.c_str());
  EXPECT_EQ(read_file(path("count")), (Bytes{'0', '\n'}));
  STDnm_Free(d);

  // A map whose file cannot be created at all.
  STDnm* e = sample(43, "no-such-dir/x.dnm");
  EXPECT_EQ(STDnm_Write(e), 1);
  STDnm_Free(e);
}

// The temporary file is made beside the target, exclusively and for its
// owner alone: a link planted where the old naming would have written is
// never followed.
TEST_F(Dnm, WriteGoesThroughANewFileOfItsOwnBesideTheTarget) {
  const mode_t mask = umask(022);
  const int counter = gen_tmpnam_counter();
  char* predicted = gen_tmpnam_beside(path("t.dnm").c_str(), ".dnmtmp");
  ASSERT_NE(predicted, nullptr);
  gen_tmpnam_set_counter(counter);
  const std::string victim = path("victim");
  ASSERT_EQ(symlink(victim.c_str(), predicted), 0);
  STDnm* d = sample(43, "t.dnm");
  EXPECT_EQ(STDnm_Write(d), 0);
  STDnm_Free(d);
  umask(mask);
  struct stat st;
  EXPECT_NE(lstat(victim.c_str(), &st), 0);  // nothing was written through the link
  ASSERT_EQ(lstat(predicted, &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(lstat(path("t.dnm").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0644u);  // as a file newly created under the umask
  STDnm* back = STDnm_Read(nullptr, nullptr, path("t.dnm").c_str(), 0);
  EXPECT_NE(back, nullptr);
  STDnm_Free(back);
  gen_hook_free(predicted);
}

TEST_F(Dnm, FailedReadIntoACallersRecordLeavesItWithoutTables) {
  STDnm* w = sample(43, "c.dnm");
  ASSERT_EQ(STDnm_Write(w), 0);
  STDnm_Free(w);
  Bytes b = read_file(path("c.dnm"));
  b.resize(b.size() - 4);  // the end marker is cut short
  write_file(path("c.dnm"), b);
  STDnm record;
  Messages m;
  EXPECT_EQ(STDnm_Read(&record, nullptr, path("c.dnm").c_str(), 0), nullptr);
  EXPECT_TRUE(m.contains("(pos 6, errno")) << m.text();
  for (int t = 0; t < ST_DNM_NUM_TABLES; ++t) {
    EXPECT_EQ(*STDnm_TableArrayField(&record, t), nullptr);
    EXPECT_EQ(*STDnm_TableCountField(&record, t), 0);
  }
  EXPECT_EQ(record.version, 43u);
  EXPECT_STREQ(record.fileName, path("c.dnm").c_str());
  record.fOwnsRecord = 0;
  STDnm_Free(&record);

  Messages n;
  EXPECT_EQ(STDnm_Read(nullptr, nullptr, path("absent.dnm").c_str(), 0), nullptr);
  EXPECT_TRUE(n.contains("(pos 1, errno")) << n.text();
}

// Byte offset of directory entry t's max in a file written by sample(),
// found by walking the header as written.
class DamagedDirectory : public Dnm {
 protected:
  // Writes a version-v sample with the Strings table only and answers the
  // file and the position of the directory's first max (after the offsets).
  Bytes written(int32_t v, size_t* firstMax) {
    STDnm* w = sample(v, "d.dnm");
    EXPECT_EQ(STDnm_Write(w), 0);
    STDnm_Free(w);
    Bytes b = read_file(path("d.dnm"));
    // The directory's entries are 36 (cu32 max, cu32 reserved, u8, u8)
    // groups ending right before the Strings table; all but the first are
    // four bytes when empty.
    GFile* g = gf_open(nullptr, nullptr, path("d.dnm").c_str());
    STDnm probe{};
    probe.fileName = nullptr;
    STDnm_ReadHead(g, &probe);
    int64_t strings = probe.head[0].offset;
    gf_close(g);
    gen_free(probe.magic);
    gen_free(probe.origMagic);
    gen_free(probe.updateMagic);
    gen_free(probe.updateOrigMagic);
    *firstMax = size_t(strings) - 35 * 4 - (1 + 1 + 2);
    return b;
  }
};

TEST_F(DamagedDirectory, SizesBeyondTheFileAreRefusedBeforeAllocating) {
  size_t at = 0;
  Bytes b = written(36, &at);
  ASSERT_EQ(b[at], 0x14);  // the 20 bytes of the sample's Strings table
  // A Strings max of 0x7FFFFFFE (5 LEB128 bytes replace 1: the offsets move,
  // so the file is only a directory now).
  Bytes bad(b.begin(), b.begin() + long(at));
  const unsigned char huge[] = {0xFE, 0xFF, 0xFF, 0xFF, 0x07};
  bad.insert(bad.end(), huge, huge + 5);
  bad.insert(bad.end(), b.begin() + long(at) + 1, b.end());
  write_file(path("d.dnm"), bad);
  Messages m;
  EXPECT_EQ(STDnm_Read(nullptr, nullptr, path("d.dnm").c_str(), 0), nullptr);
  EXPECT_TRUE(m.contains("\"Strings\" of 2147483646 elements does not fit")) << m.text();
  EXPECT_TRUE(m.contains("(pos 5, errno")) << m.text();
}

TEST_F(DamagedDirectory, TablesAbsentAtTheVersionAndTheMemoryOnlyTableAreForcedEmpty) {
  size_t at = 0;
  Bytes b = written(20, &at);
  // Entry 32 (HashDefines, version 36 on) and 33 (memory only) claim
  // elements; entry 33 also claims its index is built.
  // Empty entries are four bytes each, like the first one here.
  size_t e32 = at + 32 * 4;
  ASSERT_EQ(b[e32], 0);
  b[e32] = 5;
  b[e32 + 4] = 7;
  b[e32 + 6] = 1;
  write_file(path("d.dnm"), b);
  Messages m;
  STDnm* d = STDnm_Read(nullptr, nullptr, path("d.dnm").c_str(), 0);
  ASSERT_NE(d, nullptr) << m.text();
  EXPECT_EQ(d->head[STDNM_HashDefines].max, 0);
  EXPECT_EQ(d->head[STDNM_CppTypesByRevUseName].max, 0);
  EXPECT_EQ(d->head[STDNM_CppTypesByRevUseName].option1, 0);
  EXPECT_EQ(*STDnm_TableArrayField(d, STDNM_HashDefines), nullptr);
  STDnm_Free(d);
}

// A name map cut at any length is refused as too short, with the checks on
// and off (a cut before a table that the directory sizes is named by the
// allocation's refusal instead of the place).
TEST_F(Dnm, CutAtAnyLengthIsRefusedAsTooShort) {
  for (const char* name : {"full-v10-rw", "full-v20-rw", "full-v30-rw", "full-v43-rw"}) {
    const Bytes whole = read_file(std::string(kGolden) + "/" + name + ".dnm");
    ASSERT_GT(whole.size(), 200u) << name;
    for (int checksOff : {0, 1}) {
      SCOPED_TRACE(std::string(name) + (checksOff ? ", checks off" : ", checks on"));
      ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, checksOff);
      write_file(path("cut.dnm"), whole);
      sttest::expect_every_cut_too_short(path("cut.dnm"), 0, whole.size(), [&](size_t) {
        Messages m;
        STDnm* d = STDnm_Read(nullptr, nullptr, path("cut.dnm").c_str(), 0);
        const bool refused = d == nullptr && m.contains("failed while reading");
        STDnm_Free(d);
        return std::pair(refused, m.text());
      });
    }
  }
}

// The header's address-mode byte that is none of the four encodings is
// reported with the file and the byte; with the checks on the map is
// refused, with them off it reads as 32-bit.
TEST_F(Dnm, UnknownAddressModeEncodingIsReportedWithTheFile) {
  STDnm* w = sample(10, "a.dnm");
  ASSERT_EQ(STDnm_Write(w), 0);
  STDnm_Free(w);
  Bytes b = read_file(path("a.dnm"));
  ASSERT_EQ(b[24], 4);  // after the container header and the version
  b[24] = 5;
  write_file(path("a.dnm"), b);
  for (int checksOff : {0, 1}) {
    ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, checksOff);
    Messages m;
    STDnm* d = STDnm_Read(nullptr, nullptr, path("a.dnm").c_str(), 0);
    EXPECT_TRUE(m.contains("[STDnm_ReadHead] \"" + path("a.dnm") +
                           "\" has an unknown address-mode encoding (5)"))
        << m.text();
    EXPECT_FALSE(m.contains("unknown mode!")) << m.text();
    EXPECT_EQ(d != nullptr, checksOff == 1) << m.text();
    if (d != nullptr) {
      EXPECT_EQ(d->addressMode, GADR_MODE_32BIT);
    }
    STDnm_Free(d);
  }
}

// Only a regular file is read as a name map: a FIFO (whose open would wait
// for a writer for ever), a device and a directory are refused at once,
// with a message that names the file and says what it is; a symbolic link
// to a name map reads.  Each read runs in a child that an alarm ends if it
// blocks.
TEST_F(Dnm, OnlyRegularFilesAreRead) {
  STDnm* w = sample(43, "m.dnm");
  ASSERT_EQ(STDnm_Write(w), 0);
  STDnm_Free(w);
  ASSERT_EQ(mkfifo(path("fifo.dnm").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(path("dir.dnm").c_str(), 0700), 0);
  ASSERT_EQ(symlink("/dev/zero", path("zero.dnm").c_str()), 0);
  ASSERT_EQ(symlink(path("m.dnm").c_str(), path("link.dnm").c_str()), 0);
  const struct {
    const char* file;
    const char* said;  // NULL: read
  } cases[] = {
      {"fifo.dnm", "is a FIFO, not a regular file"},
      {"dir.dnm", "is a directory, not a regular file"},
      {"zero.dnm", "is a character device, not a regular file"},
      {"link.dnm", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = path(c.file);
    vektest::ChildResult r = vektest::run_in_child([&] {
      alarm(10);
      Messages m;
      STDnm* d = STDnm_Read(nullptr, nullptr, file.c_str(), 0);
      std::printf("%s\n%s", d != nullptr ? "read" : "refused", m.text().c_str());
      std::fflush(stdout);
      STDnm_Free(d);
    });
    ASSERT_EQ(r.term_signal, 0) << "blocked";
    if (c.said == nullptr) {
      EXPECT_EQ(r.out, "read\n");
    } else {
      EXPECT_EQ(r.out.rfind("refused\n", 0), 0u) << r.out;
      EXPECT_NE(r.out.find("\"" + file + "\" " + c.said), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("failed while reading \"" + file + "\" (pos 1"), std::string::npos)
          << r.out;
    }
  }
}

// Tables stand where the directory says, with the checks on.  The tables
// lie one after the other, so a table read from its recorded start ends
// where the next recorded one starts: a base table one byte off its start,
// whose shifted records still pass their checks (and whose shift the
// padding of its first index table takes up), shows at the end of the table
// before it, which names it.  An index table is read where its base
// table's records end, and the directory records where it starts: one
// whose recorded start is one byte off is refused naming both.  With the
// checks off these read (but for a shift that brings a name out of bounds).
TEST_F(Dnm, TablesOffTheirRecordedStartAreRefused) {
  // Fixed-width items, so that shifted records take as many bytes as
  // sound ones, and Strings long enough for the shifted names.
  ST_SetDebugFlagFNumber(STFLAG_compress, 0);
  for (int32_t extra = 0; extra < 4; ++extra) {  // every padding before an index table
    SCOPED_TRACE(extra);
    STDnm* w = sttest::sample::filled(43, path("s.dnm"));
    ASSERT_EQ(STDnm_TableResize(w, STDNM_Strings, 70000 + extra), 0);
    ASSERT_EQ(STDnm_Write(w), 0);
    STDnm_Free(w);
    const Bytes sound = read_file(path("s.dnm"));
    ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 0);
    STDnm* d = STDnm_Read(nullptr, nullptr, path("s.dnm").c_str(), 0);
    ASSERT_NE(d, nullptr);
    std::vector<int64_t> offsets;
    for (const STTable& e : d->head) offsets.push_back(e.offset);
    for (int t : {STDNM_Sections, STDNM_Labels, STDNM_Attributes, STDNM_LabelsByUseName}) {
      for (int delta : {1, -1}) {
        const std::string table = STDnm_TableName(d, t);
        SCOPED_TRACE(table + (delta > 0 ? " +1" : " -1"));
        const Bytes b = sttest::with_table_start_moved(sound, offsets, true, size_t(t), delta);
        ASSERT_FALSE(b.empty());
        write_file(path("m.dnm"), b);
        ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 0);
        Messages m;
        EXPECT_EQ(STDnm_Read(nullptr, nullptr, path("m.dnm").c_str(), 0), nullptr);
        const int64_t start = d->head[t].offset;
        std::string said;
        if (t == STDNM_LabelsByUseName)
          said = "table \"Labels / Use Name\" of \"" + path("m.dnm") +
                 "\" does not start where the directory says (byte " +
                 std::to_string(start + delta) + "): the records of table \"Labels\" before it "
                 "end at byte " + std::to_string(start);
        else if (delta > 0)
          said = ", where no table starts: the next, \"" + table + "\", starts at byte " +
                 std::to_string(start + 1);
        else
          said = ", past the recorded start of \"" + table + "\" (byte " +
                 std::to_string(start - 1) + ")";
        EXPECT_TRUE(m.contains(said)) << said << "\n" << m.text();
        ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 1);
        STDnm* r = STDnm_Read(nullptr, nullptr, path("m.dnm").c_str(), 0);
        if (t == STDNM_LabelsByUseName || (t == STDNM_Sections && delta > 0)) {
          EXPECT_NE(r, nullptr) << m.text();
        }
        STDnm_Free(r);
      }
    }
    STDnm_Free(d);
  }
  ST_SetDebugFlagFNumber(STFLAG_NoSanityCheck, 0);
}

TEST_F(Dnm, KeptLoadedTableIsNotReadAgain) {
  STDnm* w = sample(36, "k.dnm");
  ASSERT_EQ(STDnm_Write(w), 0);
  STDnm_Free(w);
  STDnm* d = STDnm_Read(nullptr, nullptr, path("k.dnm").c_str(), 0);
  ASSERT_NE(d, nullptr);
  void* before = *STDnm_TableArrayField(d, STDNM_Strings);
  GFile* g = gf_open(nullptr, nullptr, path("k.dnm").c_str());
  EXPECT_EQ(STDnm_ByteTableIO(g, d, STDNM_Strings, 1, 0), 0);
  EXPECT_EQ(*STDnm_TableArrayField(d, STDNM_Strings), before);
  gf_close(g);
  STDnm_Free(d);
}

TEST(DnmFileErrors, FirstReportPerSymTabGoesToTheClientAndOtherwiseIsKept) {
  STDbg_ResetFileErrorsForTesting();
  STDbg_ReportFileError(nullptr, 1, "Corruption in symbol file is detected:\n%s", "a.dnm");
  int code = 0;
  char* text = STDbg_TakeLastError(&code, 0);
  EXPECT_EQ(code, 11);
  EXPECT_STREQ(text, "Corruption in symbol file is detected:\na.dnm");
  gen_free(text);
  // Kept until taken: a second report without a symbol table is dropped.
  STDbg_ReportFileError(nullptr, 0, "second %s", "b.dnm");
  text = STDbg_TakeLastError(&code, 1);
  EXPECT_EQ(code, 11);
  EXPECT_STREQ(text, "Corruption in symbol file is detected:\na.dnm");
  gen_free(text);
  EXPECT_EQ(STDbg_TakeLastError(&code, 1), nullptr);
  EXPECT_EQ(code, 0);
  STDbg_ResetFileErrorsForTesting();
}

}  // namespace
