// Dimension records of a variable: their counts and the array dimensions
// callers add.  The outermost array's record and the element walk are in
// st_varwalk.cpp.
#include "var/st_vararray.h"

#include "base/st_message.h"
#include "base/st_model.h"
#include "var/st_typequal.h"
#include "var/st_var.h"
#include "var/st_vardims.h"

namespace {

// An outermost Array qualifier with its record after those in use;
// *index receives the record's index.
int InsertDimension(STVar* var, int64_t low, int64_t high, int* index) {
  if (var == nullptr) return 1;
  const int n = ST_NumDimRecordsFromVar(var);
  // The count comes from the qualifiers, so a packed array uses up two of the nine slots.
  if (n >= ST_MAX_DIM_RECORDS) {
    ST_WarningMessage("[ST_InsertArrayDimensionFromVar]: too many array dimensions");
    return 1;
  }
  // A prepend onto a full variable loses the qualifier at position 18, so it is tried with a
  // scratch copy, and a failure returns before any record is written.
  STVar scratch = *var;
  if (!st_dims::PrependOnCopy(var, &scratch, ST_TQ_ARRAY)) return 1;
  // Records lie innermost first, so the new outermost one goes last and none has to move. Adding
  // 0..4 to an array with the single record 0..2 leaves 0..2 at index 0 and puts 0..4 at index 1.
  var->dims[n].dim = STDimRecord{st_dims::kCallerRecord, low, high};
  var->dimFlags[n] = 0;
  *index = n;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Dimension records

int ST_NumDimRecordsAfterPosFromVar(const STVar* var, int pos) {
  if (var == nullptr) return 0;
  const int lc = ST_VarLc(var);
  int n = 0;
  // A pos below -1 starts at position 0, as -1 does. For qualifiers 3, 7, 3 in a language other
  // than 1, pos -1 gives 1 + 2 + 1 = 4, and pos 0 gives 3, which is the record index of the array
  // at position 0.
  for (int p = pos < -1 ? 0 : pos + 1; p < ST_NUM_TQ_POSITIONS; ++p) {
    const int tq = ST_TypeQualifierFromVar(var, p);
    if (tq == 0) break;
    if (ST_IsPackedArrayTq(uint32_t(tq), uint32_t(lc)))
      n += 2;
    else if (ST_IsArrayTq(uint32_t(tq)))
      n += 1;
  }
  return n;
}

int ST_NumDimRecordsFromVar(const STVar* var) { return ST_NumDimRecordsAfterPosFromVar(var, -1); }

// Goes by the stored bounds, not the qualifiers, so a dimension 0..0 ends the count.
int ST_NumUsedDimRecordsFromVar(const STVar* var) {
  if (var == nullptr) return 0;
  int n = 0;
  while (n < ST_MAX_DIM_RECORDS && (var->dims[n].dim.low != 0 || var->dims[n].dim.high != 0)) ++n;
  return n;
}

int ST_CheckDimIdx(const STVar* /*var*/, int iDim, const char* callerName) {
  if (iDim < ST_MAX_DIM_RECORDS) return 1;
  ST_WarningMessage("[%s]: too many dimensions in array (only %d are supported).",
                    callerName != nullptr ? callerName : "ST_CheckDimIdx",
                    int(ST_MAX_DIM_RECORDS));
  return 0;
}

int ST_AddArrayDimensionFromVar(STVar* var, int64_t low, int64_t high) {
  if (var == nullptr) return 1;
  // Counted before the append, which would otherwise add the new array to the number of records to
  // move.
  const int n = ST_NumDimRecordsFromVar(var);
  if (n >= ST_MAX_DIM_RECORDS) {
    ST_WarningMessage("[ST_AddArrayDimensionFromVar]: too many array dimensions");
    return 1;
  }
  if (ST_AppendTypeQualifierToVar(var, ST_TQ_ARRAY) != 0) return 1;
  // Runs from the top down so that no slot is overwritten before it has been copied: with n = 2,
  // slot 1 goes to 2, then 0 to 1. Whole slots move, which keeps a packed layout right behind its
  // dimension record.
  for (int i = n; i > 0; --i) {
    var->dims[i] = var->dims[i - 1];
    var->dimFlags[i] = var->dimFlags[i - 1];
  }
  var->dims[0].dim = STDimRecord{st_dims::kCallerRecord, low, high};
  var->dimFlags[0] = 0;
  return 0;
}

int ST_InsertArrayDimensionFromVar(STVar* var, int64_t low, int64_t high) {
  int index = 0;
  return InsertDimension(var, low, high, &index);
}

int ST_InsertReversedArrayDimensionFromVar(STVar* var, int64_t low, int64_t high) {
  int index = 0;
  if (InsertDimension(var, low, high, &index) != 0) return 1;
  // Only the marker differs from a normal insertion; low and high stay as the caller gave them.
  var->dims[index].dim.iAuxIndexType = st_dims::kDescendingRecord;
  return 0;
}
