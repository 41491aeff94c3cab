// A name-map assembler for tests and benchmarks.
//
// The library reads name maps but has no builder for them, so tests describe
// a name map in plain C++ values and this assembler lays it out with the
// library's own primitives: the Strings table through STDnm_StringAdd (each
// text stored once), tables grown with STDnm_TableResize, every index table
// filled and sorted with the library's comparators, and the whole written
// with STDnm_Write at any version from 10 to 44.
//
// A description holds texts, not string offsets, and positions into its own
// vectors, not into the tables written:
//   - Types are stored in use-name order (the order older readers take for
//     the Types table itself), so a type's position changes; Unqualified
//     Members name their type by its position in Description::types and are
//     mapped along.
//   - Sections are sorted by address with STDnm_SortSections, which also
//     decides textDataOverlap; records name sections by sectionId, never by
//     position.
//   - Every other table keeps the description's order, so iDbg, iFile,
//     iLibrary, iTopLevelSourceFile, label positions and the update links
//     mean the positions of the description's vectors.
//
// Index tables and what goes into them:
//   Files / Base, Rel, Full Name    every file
//   Labels / Adr                    every label except those of Labels / Reg
//                                   and Labels / RegPlusOffset
//   Labels / Use, Mangled, Link Name every label (bits 11 and 12 come from
//                                   the sort, as a builder's would)
//   Static Labels                   labels with flag bit 0
//   Labels / Reg                    labels of sc Register (4)
//   Labels / RegPlusOffset          labels of sc Reg-Plus-Offset (19)
//   Labels / Against Adr            labels with againstAdr, in order
//   Label Update Links              Description::labelUpdateLinks as given
//   Types / Use Name, Mangled Name  every type
//   Stubs / Link Name, Adr          every stub
//   Sections / Adr                  every section, in the sorted order
//   Dlo Files / Offset              every dlo file
//   Dlo File Update Links           Description::dloFileUpdateLinks as given
//   HashDefineHashs                 macroBuckets heads; each bucket chains
//                                   from its newest macro back (iPrev)
// Tables the description's version does not hold are left empty.
//
// Addresses are plain 64-bit values (the all-ones value is the invalid
// address); flags are numbered by their bit in the file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gadr.h"

struct STDnm;

namespace dnmasm {

constexpr uint64_t kNoAddress = ~uint64_t(0);

struct Section {
  std::string name, otherName;
  uint64_t begin = 0, end = 0;
  uint64_t fileOffset = 0;
  uint64_t extraValue64 = 0;
  int32_t extraValue = 0;
  uint32_t extraWord = 0;
  int32_t sectionId = -1, extraIndexA = -1, extraIndexB = -1;
  uint8_t sc = 1;  // Text
  uint32_t flags = 0;
};

struct DloFile {
  std::string name, baseName, path, magic, origMagic, objectFileBaseName;
  int32_t iTopLevelSourceFile = -1, iLibrary = -1;
  uint32_t timeStamp = 0;
  uint64_t dlaOffset = kNoAddress;  // all ones: no member in a .dla
  uint8_t language = 31;
  uint32_t flags = 0;
};

struct SourceFile {
  std::string baseName, relName, fullName;
  int32_t extraIndex = -1, extraValue = 0;
  int32_t iDbg = -1, iFile = -1;
  uint8_t language = 255;
  uint8_t extraByte = 0;
  uint32_t flags = 0;
};

struct Label {
  std::string useName, mangledName, linkName;
  int32_t iDbg = -1, iSym = -1, iFile = -1;
  int32_t sectionId = -1;  // stored when Description::labelsHaveSectionIds
  uint64_t address = kNoAddress;  // Labels / Reg: the register in the low word
  int64_t regOffset = 0;          // memory only: orders Labels / RegPlusOffset
  int64_t size = 0;
  uint8_t sc = 1;   // Text
  uint8_t llc = 2;  // Procedure
  uint8_t extraByte = 0;
  uint32_t flags = 0;
  bool againstAdr = false;  // listed in Labels / Against Adr
};

struct Type {
  std::string useName, mangledName;
  int32_t iDbg = 0, iSym = 0;
  int64_t size = 0;
  uint8_t stm = 5;  // Struct
  uint32_t flags = 0;
};

struct UnqualifiedMember {
  std::string useName;
  int32_t iUserType = 0;  // position in Description::types
  int16_t iMember = 0;
};

struct Library {
  std::string name, baseName;
};

struct Update {
  std::string baseName, magic, updateMagic, updateOrigMagic;
  int32_t modificationTime = 0;
  int32_t iDloFileBase = 0, iLinkLabelBase = 0, iLibraryBase = 0;
};

struct LinkAgainst {
  std::string execBaseName, execRelName, execFullName, magic;
};

struct Stub {
  std::string linkName;
  int32_t iLinkageSection = -1;
  uint64_t address = 0;
  int32_t size = 0;
};

struct Attribute {
  std::string name, value;
};

struct HashDefine {
  std::string name, value;
  int32_t iFile = -1, iLine = -1, iCol = -1;
};

struct TraceRegion {
  uint64_t adr = 0;
  int32_t size = 0;
  uint8_t kind = 0;
};

struct HeaderSymbol {
  int32_t iSourceFile = 0, iLine = 0, iDbg = 0;
};

struct Description {
  // Header.
  int32_t version = 43;
  GAdrMode addressMode = GADR_MODE_64BIT;
  std::string magic, origMagic, updateMagic, updateOrigMagic;
  bool isUpdate = false, inPlaceUpdate = false, runTimeRelocatable = false;
  uint64_t textAdrA = kNoAddress, textAdrB = kNoAddress;
  uint8_t objectModuleFormat = 0, objectModuleType = 0;
  bool labelsHaveSectionIds = false;
  uint8_t bytesPerTextAddressUnit = 1, bytesPerDataAddressUnit = 1;
  uint8_t cppAbiStyle = 0, cppMangleStyle = 0;
  uint32_t execMtime = 0;
  uint32_t iDloFileUpdateLinkBase = 0, iLinkLabelUpdateLinkBase = 0;
  uint8_t encodingType = 0;  // 0: Strings "PACK"ed from version 37
  uint8_t dnmFlags = 0;

  // Tables.
  std::vector<Section> sections;
  std::vector<DloFile> dloFiles;
  std::vector<SourceFile> files;
  std::vector<Label> labels;
  std::vector<Type> types;
  std::vector<UnqualifiedMember> members;
  std::vector<Library> libraries;
  std::vector<Update> updates;
  std::vector<LinkAgainst> linkAgainsts;
  std::vector<Stub> stubs;
  std::vector<Attribute> attributes;
  std::vector<HashDefine> macros;
  int32_t macroBuckets = 61;
  bool macroRotateXorHash = true;  // else ST_ShortNameHash
  std::vector<TraceRegion> traceRegions;
  std::vector<HeaderSymbol> headerSymbols;
  std::vector<int32_t> dloFileUpdateLinks;  // -1 or a dlo-file position
  std::vector<int32_t> labelUpdateLinks;    // -1 or a label position

  // Called on the laid-out record before it is answered or written: for
  // header fields and layouts no description field covers.
  std::function<void(STDnm*)> finish;
};

// The name map laid out in memory (refCount 1, fileName set, no string
// index left behind), or NULL with a message on failure.  Free it with
// STDnm_Free.
STDnm* Assemble(const Description& d, const std::string& fileName);

// Assembles and writes to path; 0 on success, else 1 (the library's
// message tells why).
int Write(const Description& d, const std::string& path);

// Owns a laid-out name map (STDnm_Free).
struct DnmFree {
  void operator()(STDnm* d) const;
};
using DnmPtr = std::unique_ptr<STDnm, DnmFree>;

// A section of [begin, end) of class sc.
Section MakeSection(const std::string& name, uint64_t begin, uint64_t end, uint8_t sc = 1,
                    int32_t sectionId = -1);

// The text at a string offset of a laid-out or read name map ("" for 0 or
// an offset outside the table).
std::string Text(const STDnm* dnm, uint64_t iss);

}  // namespace dnmasm
