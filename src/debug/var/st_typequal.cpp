// Type-qualifier positions of a variable, shape changes and the
// constructor walk.
#include "var/st_typequal.h"

#include "base/st_message.h"
#include "base/st_model.h"
#include "var/st_var.h"
#include "var/st_varname.h"

namespace {

// Where position p lives: the word and the bit of its low end.
uint32_t* word_of(STVar* v, int p, int* shift) {
  // Nineteen positions of four bits each are spread over three words: 0 to 3 in typeInfo, 4 to 10
  // in moreTypeInfo, 11 to 18 in moreTypeInfo2. For example, position 13 has shift 8 in the last
  // word. Callers must pass 0 to 18, as nothing is checked here.
  if (p < 4) {
    *shift = ST_TI_TQ_SHIFT + 4 * p;
    return &v->typeInfo;
  }
  if (p < 8) {
    *shift = 4 * (p - 4);
    return &v->moreTypeInfo;
  }
  // Positions 8 to 10 start at bit 20, not 16, because bits 16 to 19 of this word are the flag
  // nibble that clearing preserves.
  if (p < 11) {
    *shift = 20 + 4 * (p - 8);
    return &v->moreTypeInfo;
  }
  *shift = 4 * (p - 11);
  return &v->moreTypeInfo2;
}

int get(const STVar* v, int p) {
  int shift;
  const uint32_t* w = word_of(const_cast<STVar*>(v), p, &shift);
  return int((*w >> shift) & 0xFu);
}

void put(STVar* v, int p, int tq) {
  int shift;
  uint32_t* w = word_of(v, p, &shift);
  *w = (*w & ~(0xFu << shift)) | ((uint32_t(tq) & 0xFu) << shift);
}

// The first flag says that positions from 4 on are in use, the second those from 11 on. The get
// helper ignores both, so the shape changes must keep flags and positions in step.
bool first_continued(const STVar* v) { return (v->typeInfo & ST_TI_CONTINUED) != 0; }
bool second_continued(const STVar* v) { return (v->moreTypeInfo & ST_MTI_CONTINUED) != 0; }
void set_first(STVar* v, bool on) {
  if (on) v->typeInfo |= ST_TI_CONTINUED;
  else v->typeInfo &= ~uint32_t(ST_TI_CONTINUED);
}
void set_second(STVar* v, bool on) {
  if (on) v->moreTypeInfo |= ST_MTI_CONTINUED;
  else v->moreTypeInfo &= ~uint32_t(ST_MTI_CONTINUED);
}

const char* use_name(const STVar* var) {
  const char* n = ST_UseNameFromVar(const_cast<STVar*>(var));
  return n != nullptr ? n : "";
}

}  // namespace

// ---------------------------------------------------------------------------
// Positions

int ST_TypeQualifierFromVar(const STVar* var, int iTq) {
  // The end position may be read and gives 0, so a scan can step one past the last position
  // without an error message.
  if (iTq == ST_TQ_END_POSITION) return 0;
  if (iTq < 0 || iTq > ST_TQ_END_POSITION) {
    ST_ErrorMessage("[ST_TypeQualifierFromVar]: bad iTq(%d).", iTq);
    return 0;
  }
  if (var == nullptr) return 0;
  return get(var, iTq);
}

int ST_SetTypeQualifierOfVar(STVar* var, int tq, int iTq) {
  if (iTq < 0 || iTq >= ST_NUM_TQ_POSITIONS) {
    ST_ErrorMessage("[ST_SetTypeQualifierOfVar]: bad iTq(%d).", iTq);
    return 1;
  }
  if (var == nullptr) return 1;
  // Only this position changes; the continuation flags and walkKind stay as they are. To lengthen
  // or shorten the list, use the append, prepend and remove functions, which maintain both.
  put(var, iTq, tq);
  return 0;
}

int ST_NumTypeQualifiersFromVar(const STVar* var) {
  if (var == nullptr) return 0;
  for (int p = 0; p < ST_NUM_TQ_POSITIONS; ++p)
    if (get(var, p) == 0) return p;
  return ST_NUM_TQ_POSITIONS;
}

int ST_HasTypeQualifierFromVar(const STVar* var, int tq) {
  if (var == nullptr) return 0;
  for (int p = 0; p < ST_NUM_TQ_POSITIONS; ++p) {
    int q = get(var, p);
    if (q == tq) return 1;
    if (q == 0) return 0;
  }
  return tq == 0 ? 1 : 0;  // position 19 is the empty end
}

STVar* ST_ClearTypeQualifiersOfVar(STVar* var) {
  if (var == nullptr) return nullptr;
  var->typeInfo &= 0x0000FFFFu;
  // The flags decide which later words hold qualifiers, so they are tested before being cleared
  // below.
  if (first_continued(var)) {
    var->moreTypeInfo &= 0x000F0000u;  // keep the flag nibble
    if (second_continued(var)) var->moreTypeInfo2 = 0;
  }
  set_first(var, false);
  set_second(var, false);
  return var;
}

// ---------------------------------------------------------------------------
// Shape changes

int ST_AppendTypeQualifierToVar(STVar* var, int tq) {
  if (var == nullptr) return 1;
  int p = ST_NumTypeQualifiersFromVar(var);
  if (p >= ST_NUM_TQ_POSITIONS) {
    ST_ErrorMessage("Type of %s is too complex.", use_name(var));
    return 1;
  }
  var->walkKind = ST_WALK_NONE;
  put(var, p, tq);
  // Position 4 is the first one in moreTypeInfo and position 11 the first in moreTypeInfo2, so
  // filling either turns on the matching flag.
  if (p == 4) set_first(var, true);
  if (p == 11) set_second(var, true);
  return 0;
}

int ST_PrependTypeQualifierToVar(STVar* var, int tq) {
  if (var == nullptr) return 1;
  var->walkKind = ST_WALK_NONE;
  int answer = 0;
  // An occupied position 3 is about to move to 4, and an occupied 10 to 11, so the flags are set
  // before the shift.
  if (get(var, 3) != 0) {
    set_first(var, true);
    if (get(var, 10) != 0) {
      set_second(var, true);
      if (get(var, 18) != 0) {
        // The innermost qualifier is lost: report it and say so.
        ST_ErrorMessage("Type of %s is too complex!", use_name(var));
        answer = 1;
      }
      // Shifting runs from the high end down, so each value is read before it is overwritten. With
      // 19 qualifiers the one at 18 drops out, yet the new one is still stored and the answer is
      // 1.
      for (int p = 18; p >= 11; --p) put(var, p, get(var, p - 1));
    }
    for (int p = 10; p >= 4; --p) put(var, p, get(var, p - 1));
  }
  for (int p = 3; p >= 1; --p) put(var, p, get(var, p - 1));
  put(var, 0, tq);
  return answer;
}

int ST_RemoveFirstTypeQualifierFromVar(STVar* var) {
  if (var == nullptr) return 1;
  var->walkKind = ST_WALK_NONE;
  for (int p = 0; p < 3; ++p) put(var, p, get(var, p + 1));
  // Position 3 is emptied first and refilled from 4 only if the list continues. With five
  // qualifiers, the one at 4 moves to 3, position 4 becomes 0 and the first flag is cleared.
  put(var, 3, 0);
  if (!first_continued(var)) return 0;
  for (int p = 3; p < 10; ++p) put(var, p, get(var, p + 1));
  put(var, 10, 0);
  if (get(var, 4) == 0) {
    set_first(var, false);
    return 0;
  }
  if (second_continued(var)) {
    // Starts at 10 because the previous loop left that position empty; the value at 11 has to
    // cross into the other word.
    for (int p = 10; p < 18; ++p) put(var, p, get(var, p + 1));
    put(var, 18, 0);
    if (get(var, 11) == 0) set_second(var, false);
  }
  return 0;
}

int ST_RemoveTopTypeConstructorFromVar(STVar* var) {
  if (var == nullptr) return 1;
  // At most 19 positions: each round removes one.
  for (int i = 0; i < ST_NUM_TQ_POSITIONS; ++i) {
    // Qualifiers in front of the top constructor belong to it and go with it: const, pointer,
    // volatile becomes volatile.
    if (ST_HasNoTypeConstructorFromVar(var) || ST_IsTypeConstructorTq(uint32_t(get(var, 0))))
      break;
    ST_RemoveFirstTypeQualifierFromVar(var);
  }
  return ST_RemoveFirstTypeQualifierFromVar(var);
}

int ST_ReplaceTopTypeConstructorOfVar(STVar* var, int tq) {
  if (var == nullptr) return 0;
  // Read before the removal, since it is the return value. The old constructor's own qualifiers
  // are lost, not passed on to tq.
  int c = ST_NthTypeConstructorFromVar(var, 0);
  ST_RemoveTopTypeConstructorFromVar(var);
  ST_PrependTypeQualifierToVar(var, tq);
  return c;
}

int ST_SetNthTypeConstructorOfVar(STVar* var, int tq, int n) {
  int pos = ST_TQ_END_POSITION;
  // Only an existing constructor can be replaced; it changes in place, so its qualifiers and the
  // list's length stay.
  if (ST_NthTypeConstructorAndPosFromVar(var, n, &pos) == 0) return 1;
  return ST_SetTypeQualifierOfVar(var, tq, pos);
}

// ---------------------------------------------------------------------------
// The constructor walk

void ST_StartTypeQualifierSearch(const STVar*, int* pos) {
  if (pos != nullptr) *pos = -1;
}

int ST_NextTypeConstructorTq(const STVar* var, int* pos) {
  // A walk that has ended stays ended: further calls return 0 until pos is reset to -1.
  if (var == nullptr || pos == nullptr || *pos >= ST_TQ_END_POSITION) return 0;
  // Resumes after the last constructor found. For const, pointer, volatile, pointer, pos goes from
  // -1 to 1, then 3, then the end position.
  for (int p = *pos < -1 ? 0 : *pos + 1; p < ST_NUM_TQ_POSITIONS; ++p) {
    int q = get(var, p);
    if (q == 0) break;
    if (ST_IsTypeConstructorTq(uint32_t(q))) {
      *pos = p;
      return q;
    }
  }
  *pos = ST_TQ_END_POSITION;
  return 0;
}

int ST_NthTypeConstructorAndPosFromVar(const STVar* var, int n, int* pos) {
  int p = -1;
  int q = 0;
  if (var != nullptr && n >= 0) {
    for (int i = 0; i <= n; ++i) {
      q = ST_NextTypeConstructorTq(var, &p);
      if (q == 0) break;
    }
  }
  // A missing constructor, a negative n and a NULL var all give 0 and the end position, so pos is
  // defined on return whenever the caller passes one.
  if (q == 0) p = ST_TQ_END_POSITION;
  if (pos != nullptr) *pos = p;
  return q;
}

int ST_NthTypeConstructorFromVar(const STVar* var, int n) {
  return ST_NthTypeConstructorAndPosFromVar(var, n, nullptr);
}

int ST_HasNoTypeConstructorFromVar(const STVar* var) {
  // NULL gives 0 here as well as in the second-constructor test, so a 0 doesn't prove that a
  // constructor exists.
  return var != nullptr && ST_NthTypeConstructorFromVar(var, 0) == 0 ? 1 : 0;
}

int ST_HasSecondTypeConstructorFromVar(const STVar* var) {
  return ST_NthTypeConstructorFromVar(var, 1) != 0 ? 1 : 0;
}

