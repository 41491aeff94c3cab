// Attribute trees: the in-memory form of an attribute (configuration) file.
//
// A UTAttributeGroup is one node: a name, an ordered array of named, typed
// attributes (names need not be unique; every lookup takes the first entry
// of a name) and an ordered list of child groups with an index by name (the
// index holds the child added last under a name; unnamed children are only
// in the list).  A UTAttributeFile is the root group of a tree read from or
// written to a file, with the macro table, the client record, the options
// and the list of files read.
//
// The text form:
//   name = value            str ("..."), int32, int64, boolean words
//   name += value           another entry (numbers) or appended text/list
//   a.b.c = 1               dotted names reach groups for the rest of a line
//   name { ... }            a group
//   name = { "a", "b" }     lists (int32 lists with setIntegerLists)
// with '#' comments, '\' continuation lines, ${NAME} macros and '%'
// directives (include, if, define, ...).
//
// Texts passed in are copied; texts and lists answered belong to the group
// and stay valid until the attribute is changed or removed.  Names compare
// byte by byte; a null or empty name finds nothing.
#pragma once

#include <cstdint>
#include <cstdio>

#include "gen_mem.h"
#include "ut_parser_text.h"
#include "ut_splayset.h"
#include "ut_string.h"
#include "ut_stringlist.h"

class ut_file_parser;
class UTAttributeFile;

enum UTAttributeType : uint8_t {
  UT_ATTR_STR = 0,
  UT_ATTR_INT32 = 1,
  UT_ATTR_STR_LIST = 2,
  UT_ATTR_INT32_LIST = 3,
  UT_ATTR_INT64 = 4,
};

struct UTAttrStrNode {
  UTAttrStrNode* next;
  char* text;
};

struct UTAttrInt32Node {
  UTAttrInt32Node* next;
  int32_t value;
};

struct UTAttribute {
  UTAttributeType type;
  char* name;
  union {
    char* text;
    int32_t int32;
    int64_t int64;
    UTAttrStrNode* strList;
    UTAttrInt32Node* int32List;
  } value;
  void* tail;  // last node of a list
};

class UTAttributeGroup;
struct UTAttributeGroupIndexEntry {
  UTString key;
  UTAttributeGroup* value;
};

class UTAttributeGroup : public gen_object {
 public:
  explicit UTAttributeGroup(const char* name = nullptr);
  virtual ~UTAttributeGroup();
  UTAttributeGroup(const UTAttributeGroup&) = delete;
  UTAttributeGroup& operator=(const UTAttributeGroup&) = delete;

  static const char* typeName(int type);

  // --- Tree
  const char* name() const { return name_; }
  UTAttributeGroup* parent() const { return parent_; }
  UTAttributeGroup* findChild(const char* name);
  UTAttributeGroup* findChild(const char* a, const char* b);
  UTAttributeGroup* findChild(const char* a, const char* b, const char* c);
  UTAttributeGroup* addChild(const char* name);
  UTAttributeGroup* findOrAddChild(const char* name);
  UTAttributeGroup* replaceChild(const char* name);
  UTAttributeGroup* detachChild(UTAttributeGroup* child, bool destroy);
  void removeChild(const char* name, bool destroy);
  int childCount(bool skipHidden) const;
  UTAttributeGroup* firstChild(bool skipHidden) const;
  UTAttributeGroup* nextSibling(bool skipHidden) const;
  // New text (free hook).
  char* fullName(bool withFile) const;
  UTAttributeGroup* clone() const;
  UTAttributeGroup* copyChild(const UTAttributeGroup* source, bool deep,
                              const char* newName);
  void mergeAttributes(const UTAttributeGroup* source, bool overwrite);
  void sortChildren(const char* key1, const char* key2, bool ignoreCase,
                    bool fallBack);
  void sortChildren() { sortChildren(nullptr, nullptr, false, false); }
  void moveChildrenToFront(const char* name);

  bool isHidden() const { return hidden_; }
  void setHidden(bool b) { hidden_ = b; }
  bool isBraceOpen() const { return braceOpen_; }
  void setBraceOpen(bool b) { braceOpen_ = b; }
  bool isFileRoot() const { return fileRoot_; }

  // --- Setters: true when an attribute of the name existed before.
  bool addString(const char* name, const char* text);
  bool setString(const char* name, const char* text);
  bool appendString(const char* name, const char* text);
  bool addInt32(const char* name, int32_t v);
  bool setInt32(const char* name, int32_t v);
  bool addInt64(const char* name, int64_t v);
  bool setInt64(const char* name, int64_t v);
  bool addStrList(const char* name, const char* text);
  bool setStrList(const char* name, const char* text);
  bool appendStrList(const char* name, const char* text);
  bool setStrListFrom(const char* name, const UTAttrStrNode* chain);
  bool addInt32List(const char* name, int32_t v);
  bool setInt32List(const char* name, int32_t v);
  bool appendInt32List(const char* name, int32_t v);
  bool setInt32ListFrom(const char* name, const UTAttrInt32Node* chain);
  bool hasAttribute(const char* name) const { return findAttribute(name) != nullptr; }
  bool removeAttribute(const char* name);

  // --- Getters: the required forms warn when the attribute is missing or
  // of another type; both forms answer the default then.
  const char* getString(const char* name, const char* def) const;
  const char* getOptionalString(const char* name, const char* def) const;
  char* getQuotedString(const char* name, const char* def) const;
  char* getEscapedString(const char* name, const char* def) const;
  const char* getFilename(const char* name, const char* def) const;
  const char* getOptionalFilename(const char* name, const char* def) const;
  int32_t getInt32(const char* name, int32_t def) const;
  int32_t getOptionalInt32(const char* name, int32_t def) const;
  int32_t getInt32Parsed(const char* name, int32_t def) const;
  int32_t getOptionalInt32Parsed(const char* name, int32_t def) const;
  int64_t getInt64(const char* name, int64_t def, bool unsignedInt32) const;
  int64_t getOptionalInt64(const char* name, int64_t def, bool unsignedInt32) const;
  int64_t getInt64Parsed(const char* name, int64_t def, bool unsignedInt32) const;
  int64_t getOptionalInt64Parsed(const char* name, int64_t def,
                                 bool unsignedInt32) const;
  bool getBool(const char* name, bool def) const;
  bool getOptionalBool(const char* name, bool def) const;
  const UTAttrStrNode* getStrList(const char* name) const;
  const UTAttrStrNode* getOptionalStrList(const char* name) const;
  const UTAttrInt32Node* getInt32List(const char* name) const;
  const UTAttrInt32Node* getOptionalInt32List(const char* name) const;

  // Child-path forms: the default, without a warning, when the group path
  // does not exist.
  const char* getString(const char* child, const char* name, const char* def) const;
  const char* getOptionalString(const char* child, const char* name, const char* def) const;
  int32_t getInt32(const char* child, const char* name, int32_t def) const;
  int32_t getOptionalInt32(const char* child, const char* name, int32_t def) const;
  int64_t getInt64(const char* child, const char* name, int64_t def) const;
  int64_t getOptionalInt64(const char* child, const char* name, int64_t def) const;
  bool getOptionalBool(const char* child, const char* name, bool def) const;
  const char* getString(const char* child, const char* grandchild, const char* name,
                        const char* def) const;
  int32_t getInt32(const char* child, const char* grandchild, const char* name,
                   int32_t def) const;
  int64_t getInt64(const char* child, const char* grandchild, const char* name,
                   int64_t def) const;

  // --- Entry access
  const UTAttribute* findAttribute(const char* name) const;
  uint32_t attributeCount() const { return count_; }
  const UTAttribute* firstAttribute() const { return count_ ? attrs_ : nullptr; }
  const UTAttribute* nextAttribute(const UTAttribute* entry) const;
  static UTAttributeType attributeType(const UTAttribute* e) { return e->type; }
  static const char* attributeName(const UTAttribute* e) { return e->name; }
  static const char* stringValue(const UTAttribute* e);
  static int32_t int32Value(const UTAttribute* e);
  static int64_t int64Value(const UTAttribute* e);
  static const UTAttrStrNode* strListOf(const UTAttribute* e);
  static const UTAttrInt32Node* int32ListOf(const UTAttribute* e);
  static bool attributeAsBool(const UTAttribute* e);
  // New array (allocation hooks) ending in null; with copy the texts are new
  // copies, else they point into the entry.
  static char** attributeArgv(const UTAttribute* e, bool copy, int* count);

 protected:
  char* name_;
  UTAttributeGroup* parent_ = nullptr;
  UTAttributeGroup* next_ = nullptr;
  UTAttributeGroup* first_ = nullptr;
  UTAttributeGroup* last_ = nullptr;
  bool hidden_ = false;
  bool braceOpen_ = false;
  bool fileRoot_ = false;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
  UTAttribute* attrs_ = nullptr;
  UTSplaySet<UTAttributeGroupIndexEntry> index_;

 private:
  UTAttributeGroup* self() const { return const_cast<UTAttributeGroup*>(this); }
  UTAttribute* find(const char* name) const;
  UTAttribute* append(const char* name, UTAttributeType type);
  static void freeValue(UTAttribute* e);
  const UTAttribute* required(const char* name, UTAttributeType type) const;
  const UTAttribute* optional(const char* name, UTAttributeType type) const;
  void linkChild(UTAttributeGroup* g);
  void copyEntriesFrom(const UTAttributeGroup* source);
  static UTAttributeGroup* deepCopy(const UTAttributeGroup* source, const char* name);
  void filenameCheck(const char* name, const char* text) const;
};

class UTAttributeFile : public UTAttributeGroup {
 public:
  // Deepest nesting of groups a read creates below the group it fills.
  static constexpr int kMaxGroupDepth = 256;

  UTAttributeFile(const char* name, ut_file_parser_client* client = nullptr,
                  bool ownsClient = false);
  ~UTAttributeFile() override;

  UTAttributeGroup* root() { return this; }
  const char* label() const { return label_; }
  ut_file_parser_client* client() const { return client_; }

  void setFlatFormat(bool b) { flatFormat_ = b; }
  void setSizeSuffixes(bool b) { sizeSuffixes_ = b; }
  void setIntegerLists(bool b) { integerLists_ = b; }
  void setKeepFileMacros(bool b) { keepFileMacros_ = b; }

  bool read(const char* path) { return readInto(path, this); }
  bool readInto(const char* path, UTAttributeGroup* group);
  bool write(const char* path);
  bool writeTo(FILE* stream);
  void writeGroup(UTAttributeGroup* group, FILE* stream, const char* prefix, bool flat,
                  ut_file_parser_client* client);
  // Reports "location: parse error: text", sets the parse-error flag and
  // answers false.
  bool parseError(const char* format, ...);

  bool hasError() const { return openFailed_ || parseErrorSeen_; }
  UTStringList* filesRead() { return &filesRead_; }
  const UTStringList* filesRead() const { return &filesRead_; }
  ut_macro_table* macroTable() { return &macros_; }

  void defineMacro(const char* name, const char* value);
  void defineMacroAssignment(const char* text);
  void defineMacroInt(const char* name, int v);
  void defineMacrosFromGroup(const UTAttributeGroup* group);
  void mergeMacros(UTAttributeFile* other);
  const char* lookupMacro(const char* name, bool required);

 private:
  char* label_;
  ut_macro_table macros_;
  ut_file_parser* parser_ = nullptr;
  UTStringList filesRead_;
  ut_file_parser_client* client_;
  bool openFailed_ = false;
  bool parseErrorSeen_ = false;
  bool flatFormat_ = false;
  bool sizeSuffixes_ = false;
  bool integerLists_ = false;
  bool ownsClient_;
  bool keepFileMacros_ = false;

  bool readStatements(UTAttributeGroup* group);
  bool readValue(UTAttributeGroup* group, const char* name, bool add);
  bool readList(UTAttributeGroup* group, const char* name, bool add);
};
