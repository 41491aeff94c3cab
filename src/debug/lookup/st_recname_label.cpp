// C++ names of link labels and the name-kind tests on them.

#include "base/st_cppname.h"
#include "namemap/st_dnmrec.h"
#include "lookup/st_proc.h"
#include "lookup/st_recname.h"

// Reads the C++ name of a link label together with its mangle style, and classifies the label by
// handing both to the name parsers. The tests all go through this getter with the mangled name, so
// a label that is not C++ or has no separate mangled name is turned away before any parsing.
const char* ST_CppNameFromLinkLabel(const STLinkLabel* label, int fUseName, uint8_t* style) {
  if (style != nullptr) *style = 0;
  if (label == nullptr || ST_LanguageFromLinkLabel(label) != ST_LANG_CXX) return nullptr;
  if (label->useName == label->mangledName) return nullptr;
  if (style != nullptr) *style = ST_CppMangleStyleFromLinkLabel(label);
  return fUseName ? ST_UseNameFromLinkLabel(label) : ST_MangledNameFromLinkLabel(label);
}

int ST_IsConstructorOrDestructorLinkLabel(const STLinkLabel* label) {
  uint8_t style = 0;
  const char* name = ST_CppNameFromLinkLabel(label, 0, &style);
  return name != nullptr && ST_IsConstructorOrDestructorName(style, name, 1, 1) ? 1 : 0;
}

int ST_IsVirtualTableLinkLabel(const STLinkLabel* label) {
  uint8_t style = 0;
  const char* name = ST_CppNameFromLinkLabel(label, 0, &style);
  return name != nullptr && ST_IsVirtualTableName(style, name) ? 1 : 0;
}

// The class is read out of the mangled name under the label's own style; a label without a C++
// name does not reach the parser.
char* ST_VirtualTableClassNameFromLinkLabel(const STLinkLabel* label) {
  uint8_t style = 0;
  const char* name = ST_CppNameFromLinkLabel(label, 0, &style);
  return name == nullptr ? nullptr : ST_VirtualTableClassNameFromName(style, name);
}

