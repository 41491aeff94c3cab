// The code sets of the symbol files, as the files store them: symbol types
// (the st byte of a symbol), symbol kinds (stm), storage classes (sc),
// link-label kinds (llc), aux-entry kinds (the AuxTypes bytes) and
// languages (lc).  Every part of the library names a code by these
// constants; each is named after its display name (base/st_model.h), and
// codes that have no display name have no constant.
#pragma once

#include <cstdint>

// Symbol types (st).  Block-Begin and Block-End open and close every block
// whatever its kind (a struct, a scope, a lambda class); 25, 26 and 29 are
// the namespace (or package) forms.
enum : uint8_t {
  ST_ST_NIL = 0,
  ST_ST_EXTERN = 1,
  ST_ST_STATIC = 2,
  ST_ST_PARAM = 3,
  ST_ST_LOCAL = 4,
  ST_ST_LABEL = 5,
  ST_ST_PROCEDURE_BEGIN = 6,
  ST_ST_BLOCK_BEGIN = 7,
  ST_ST_BLOCK_END = 8,
  ST_ST_MEMBER = 9,  // an enumerator (EnumVal) with stm 9
  ST_ST_TYPEDEF = 10,
  ST_ST_FILE_BEGIN = 11,
  ST_ST_COMMON_BEGIN = 14,
  ST_ST_VARIANT_TAG = 15,
  ST_ST_VARIANT_BEGIN = 16,
  ST_ST_VARIANT_END = 17,
  ST_ST_VARIANT_NUMBER = 18,
  ST_ST_VARIANT_RANGE = 19,
  ST_ST_PARENT_CLASS = 20,
  ST_ST_STATIC_FIELD = 21,
  ST_ST_VIRTUAL_FUNCTION_TABLE = 22,
  ST_ST_MEMBER_FUNCTION = 23,
  ST_ST_UPLEVEL_DISPLAY = 24,
  ST_ST_NAMESPACE_BEGIN = 25,
  ST_ST_NAMESPACE_END = 26,
  ST_ST_NAMESPACE_USING = 27,
  ST_ST_NAMESPACE_USING_ID = 28,
  ST_ST_NAMESPACE_USING_ALIAS = 29,
  ST_ST_TEMPLATE_VALUE_PARAM = 31,
  ST_ST_TEMPLATE_TYPE_PARAM = 32,
  ST_ST_FRIEND = 33,
  ST_ST_FIELD_OFFSET = 34,
  ST_ST_PROCEDURE_DECLARATION = 35,
  ST_ST_CONSTANT = 36,
  ST_ST_TEMPLATE_TEMPLATE_PARAM = 37,
  ST_ST_DOUBLE_CONSTANT = 38,
  ST_ST_THREAD_LOCAL = 39,
};

// Symbol kinds (stm).
enum : uint8_t {
  ST_STM_NIL = 0,
  ST_STM_FILE = 1,
  ST_STM_NAMESPACE = 2,
  ST_STM_PROCEDURE = 3,
  ST_STM_SCOPE = 4,
  ST_STM_STRUCT = 5,
  ST_STM_CLASS = 6,
  ST_STM_UNION = 7,
  ST_STM_ENUM = 8,
  ST_STM_ENUM_VAL = 9,
  ST_STM_TYPEDEF = 10,
  ST_STM_VARIANT_BLOCK = 11,
  ST_STM_TRY_SCOPE = 12,
  ST_STM_CATCH_SCOPE = 13,
  ST_STM_PACKAGE = 14,
  ST_STM_COMMON_BLOCK = 15,
  ST_STM_DOUBLE_VAL = 16,
  ST_STM_ADA_ARRAY = 17,
  ST_STM_ADA_SUBRANGE = 18,
  ST_STM_ADA_ACCESS = 19,
  ST_STM_LAMBDA_CLASS = 20,
};

// Storage classes (sc).
enum : uint8_t {
  ST_SC_NIL = 0,
  ST_SC_TEXT = 1,
  ST_SC_DATA = 2,
  ST_SC_BSS = 3,
  ST_SC_REGISTER = 4,
  ST_SC_ABSOLUTE = 5,
  ST_SC_UNDEFINED = 6,
  ST_SC_ZENTA_LOCAL = 7,  // a variable the debugger made
  ST_SC_BIT_FIELD = 8,
  ST_SC_REGISTER_IMAGE = 10,
  ST_SC_INFO = 11,
  ST_SC_USER_SPACE_STRUCT = 12,
  ST_SC_FLOAT_REGISTER = 13,
  ST_SC_EQUIVALENCE = 14,
  ST_SC_ZENTA_MEMORY = 15,
  ST_SC_DATA_IN_TEXT = 16,
  ST_SC_NAME = 17,
  ST_SC_IO_PORT = 18,
  ST_SC_REG_PLUS_OFFSET = 19,
  ST_SC_OPTIMIZED_AWAY = 20,
  ST_SC_REG_PLUS_OFFSET_BITS = 29,
  ST_SC_USER_SPACE_BITS = 30,
  ST_SC_REGISTER_BITS = 31,
  ST_SC_DEREF_PLUS_OFFSET_DEREF = 32,
  ST_SC_INITIAL_SP_PLUS_OFFSET = 34,
};

// Link-label kinds (llc).
enum : uint8_t {
  ST_LLC_UNKNOWN = 0,
  ST_LLC_DATA = 1,
  ST_LLC_PROCEDURE = 2,
  ST_LLC_PROCEDURE_END = 3,
  ST_LLC_LABEL = 5,
  ST_LLC_DBO_BEGIN = 6,
  ST_LLC_DBO_END = 7,
  ST_LLC_SECTION_BEGIN = 8,
  ST_LLC_SECTION_END = 9,
  ST_LLC_SOURCE_LINE = 10,
  ST_LLC_UNDEFINED = 11,
  ST_LLC_DATA_TRACE = 13,
  ST_LLC_DATA_TRACE_END = 14,
};

// Aux-entry kinds: one byte per entry in the AuxTypes table.
enum : uint8_t {
  ST_AT_TYPE_INFO = 0,
  ST_AT_MORE_TYPE_INFO = 1,
  ST_AT_RANGE = 2,
  ST_AT_MORE_RANGE = 3,
  ST_AT_ISYM = 4,
  ST_AT_WIDTH = 5,
  ST_AT_IAUX = 6,
  ST_AT_DN = 7,
  ST_AT_SCALE = 8,
  ST_AT_CONTINUATION = 9,
  ST_AT_LIFE_TIME = 10,
  ST_AT_IXREF = 11,
  ST_AT_BASIC_TYPE = 12,
  ST_AT_MORE_TYPE_INFO2 = 13,
  ST_AT_DN_HIGH32 = 14,
  ST_AT_UNKNOWN = 255,
};

// Languages (lc): of a source file, a debug object, a dlo-file record or a
// Type-Info word.  A variable's language 31 means that of its debug object.
enum : uint8_t {
  ST_LANG_C = 0,
  ST_LANG_FORTRAN = 1,
  ST_LANG_CXX = 3,
  ST_LANG_ADA = 4,
  ST_LANG_ASSEMBLY = 7,
  ST_LANG_CUSTOM = 30,
  ST_LANG_FROM_DBG = 31,
};
