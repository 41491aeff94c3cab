// Fuzz target: variables from the symbols of damaged debug objects, their
// array walks and values, and the lifetimes of locals and parameters.
//
// The program of program_fuzz.h is loaded with ST_LoadDnmFile; the input
// picks debug objects (loaded from the damaged .dla), symbols and link
// labels, builds variables from them (typedefs expanded or not, external
// declarations resolved or not, with or without a context), and asks their
// types, typedef resolution, array dimensions and element walks, sizes,
// value classification and values over value bytes from the input, and
// their lifetime flags; it also decodes the lifetime entries of symbols at
// addresses and lifetime ranges from any aux position.  Nothing may read out
// of bounds, leak or hang.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/program_fuzz.h"
#include "lookup/st_context.h"
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgsym.h"
#include "namemap/st_dnm.h"
#include "namemap/st_dnmacc.h"
#include "lines/st_lifetime.h"
#include "base/st_list.h"
#include "base/st_message.h"
#include "lookup/st_recacc.h"
#include "var/st_typequal.h"
#include "var/st_var.h"
#include "var/st_vararray.h"
#include "var/st_varname.h"
#include "var/st_varprop.h"
#include "var/st_varsym.h"
#include "var/st_varvalue.h"

namespace {

using stfuzz::Input;

size_t g_sum = 0;

void take(const char* s) {
  if (s != nullptr) g_sum += std::strlen(s);
}

// An address in or near the procedure, or one of the program's.
GAdr near(Input& in, const STProc* proc) {
  if (proc == nullptr || in.bit()) return stfuzz::Address(in);
  return gadr_make(gadr_to_u64(&proc->begin) + uint64_t(int64_t(int16_t(in.u16())) >> 4));
}

void types(STVar* v) {
  take(ST_UseNameFromVar(v));
  take(ST_TypeNameFromVar(v));
  take(ST_TypedefNameFromVar(v));
  take(ST_TypeUseNameFromVar(v));
  ST_TypeSymFromVar(v);
  ST_TypedefSymFromVar(v);
  ST_TypeDbgFromVar(v);
  ST_SymFromVar(v);
  ST_LinkLabelFromVar(v);
  ST_NumTypeQualifiersFromVar(v);
  ST_IsArrayFromVar(v);
  ST_IsFArrayFromVar(v);
  ST_IsPackedArrayFromVar(v);
  ST_IsPointerFromVar(v);
  ST_IsProcPointerFromVar(v);
  ST_NthTypeConstructorFromVar(v, 1);
  ST_IsParamPackFromVar(v, 0);
}

// On a copy of the record, whose value bytes come from the input.
void values(const STVar* from, Input& in) {
  STVar scratch;
  ST_CopyVarRecord(&scratch, from);
  STVar* v = &scratch;
  const int n = in.below(65);
  for (int k = 0; k < n; ++k) v->value[k] = in.u8();
  STVarValueInfo info;
  const int ignore = in.bit();
  ST_VarValueInfoFromVar(&info, v, ignore, in.bit());
  ST_ValueSizeFromVar(v, ignore, in.bit());
  ST_IsSignedValueVar(v, ignore);
  ST_PointerSizeFromVar(v, in.bit());
  ST_IsAddressValueVar(v, ignore);
  ST_IsIntOrAddressValueVar(v, ignore);
  ST_IsNaNValueVar(v, ignore);
  ST_VarArchitectureBtFromVar(v, ignore, in.bit());
  ST_ValueBtFromVar(v, ignore);
  int32_t i32;
  uint32_t u32;
  int64_t i64;
  uint64_t u64;
  double d;
  GAdr a;
  ST_Int32ValueFromVar(&i32, v);
  ST_UInt32ValueFromVar(&u32, v);
  ST_Int64ValueFromVar(&i64, v);
  ST_UInt64ValueFromVar(&u64, v);
  ST_UInt64ValueFromVarConvertingReal(&u64, v);
  ST_Real64ValueFromVar(&d, v);
  ST_Real128ValueFromVar(&d, v);
  ST_GAdrValueFromVar(&a, v);
  const int32_t byteSize = int32_t(in.below(17));
  ST_BitFieldValueFromVar(&u64, v, v->bitOffset, v->bitWidth, byteSize, in.bit());
  ST_SwapValueBytesOfVar(v, v->value);
  // The floating-point classification of the value bytes.
  double dv;
  float fv;
  long double lv = 0;
  std::memcpy(&dv, v->value, sizeof dv);
  std::memcpy(&fv, v->value, sizeof fv);
  std::memcpy(&lv, v->value, 10);
  ST_IsNanDouble(dv);
  ST_IsFiniteDouble(dv);
  ST_IsInfDouble(dv);
  ST_IsNanFloat(fv);
  ST_IsNotInfFloat(fv);
  ST_IsNanLongDouble(lv);
  // Values put back, in the variable's own type and others.
  switch (in.below(4)) {
    case 0: ST_SetVarFromInt64Value(v, i64); break;
    case 1: ST_SetVarBitFieldValue(u64, v, v->bitOffset, v->bitWidth, byteSize, in.bit()); break;
    case 2: ST_ChangeIntegerBtOfVar(v, in.below(72)); break;
    default: ST_ChangeRealBtOfVar(v, in.below(72)); break;
  }
  ST_Int64ValueFromVar(&i64, v);
  ST_Real64ValueFromVar(&d, v);
}

void arrays(STVar* v, Input& in) {
  ST_NumDimRecordsFromVar(v);
  ST_NumUsedDimRecordsFromVar(v);
  ST_ArrayDimensionFromVar(v);
  ST_NumElementsFromVar(v);
  ST_PackedArrayInfoFromVar(v);
  ST_ByteSizeFromVar(v, in.bit());
  ST_CSizeOfFromVar(v);
  STVar e;
  ST_CopyVarRecord(&e, v);
  // Index dimensions away one after the other, walking a few elements of
  // each.
  for (int depth = 0; depth < 4 && ST_IsArrayFromVar(&e); ++depth) {
    if (ST_IndexArrayDimensionAwayFromVar(&e) != 0) break;
    ST_FArrayStrideFromVar(&e);
    const int steps = in.below(5);
    for (int k = 0; k < steps; ++k) {
      if (in.bit())
        ST_NextArrayElementFromVar(&e);
      else
        ST_NthArrayElementFromVar(&e, in.u16());
    }
    ST_ByteSizeFromVar(&e, 0);
  }
  ST_CopyVarRecord(&e, v);
  ST_IndexArrayVar(&e, in.u8());
  switch (in.below(4)) {
    case 0: ST_AddArrayDimensionFromVar(&e, int8_t(in.u8()), int8_t(in.u8())); break;
    case 1: ST_InsertReversedArrayDimensionFromVar(&e, 0, in.u8()); break;
    case 2: ST_InsertPackedArrayDimensionFromVar(&e, 0, in.u8(), in.bit(), in.bit()); break;
    default: ST_InsertArrayDimensionFromVar(&e, 0, in.u8()); break;
  }
  ST_IndexArrayDimensionAwayFromVar(&e);
  ST_NextArrayElementFromVar(&e);
}

void lifetime(STSym* sym, STProc* proc, Input& in) {
  const GAdr a = near(in, proc);
  int notLive, start, away, rangeAway;
  ST_LifetimeFromSymOrVar(&notLive, &start, &away, &rangeAway, proc, &a, nullptr, sym, in.bit());
  ST_LifetimeFromSymAndAdr(&notLive, &start, &away, sym, proc, &a);
  int live;
  ST_IsLiveSymAtAdr(&live, sym, proc, &a);
  int sc, stm;
  STLocation loc;
  ST_LocationFromSymAndAdr(sym, &a, proc, &sc, &stm, &loc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  stfuzz::Session s(in);
  for (int step = 0; step < 48 && s.dnm() != nullptr && !in.done(); ++step) {
    // object, symbol (2), procedure choice, procedure (2), question,
    // context (2), expand and resolve, then the question's arguments.
    Input q = in.take(32);
    STDbg* dbg = s.object(q.u8() % (s.numDlo() + 1));
    STSym* sym = s.sym(q, dbg);
    const bool ofSym = q.bit();
    STProc* proc = s.proc(q, dbg);
    if (ofSym) proc = ST_ProcFromSym(sym);
    const int op = q.u8() % 6;
    const uint8_t ctxChoice = q.u8(), ctxFlags = q.u8();
    const uint8_t flags = q.u8();
    if (op == 4) {
      lifetime(sym, proc, q);
      continue;
    }
    if (op == 5) {
      // One lifetime range from any aux position.
      if (dbg == nullptr || dbg->tables[STDBG_AUXS].count <= 0) continue;
      const int32_t n = dbg->tables[STDBG_AUXS].count;
      const uint32_t* cursor = static_cast<const uint32_t*>(dbg->tables[STDBG_AUXS].array) + q.below(n);
      int64_t low, high;
      int sc, stm;
      STLocation loc;
      ST_LifetimeRangeFromAux(dbg, cursor, q.bit(), q.bit(), &low, &high, &sc, &stm, &loc);
      continue;
    }
    STContext ctx;
    STContext* c = nullptr;
    if ((ctxChoice & 1) != 0 && dbg != nullptr) {
      ST_InitContextFromDbg(&ctx, s.symTab(), dbg);
      ctx.fSingleLevel = ctxFlags & 1;
      ST_SetContextIgnoreCase(&ctx, (ctxFlags >> 1) & 1);
      c = &ctx;
    }
    const int expand = flags & 1, resolve = (flags >> 1) & 1;
    STVar v;
    ST_InitVar(&v, s.symTab());
    if (op == 3) {
      const int32_t n = *STDnm_TableCountField(s.dnm(), STDNM_Labels);
      STLinkLabel* label = STDnm_LinkLabelFromILinkLabel(s.dnm(), stfuzz::Index(q, n));
      ST_VarFromLinkLabel(&v, c, label, expand, resolve);
    } else {
      ST_VarFromSym(&v, c, sym, expand, resolve);
    }
    types(&v);
    STVar out;
    ST_ResolveTypedefFromVar(&v, &out, q.bit());
    types(&out);
    if (op != 1) arrays(q.bit() ? &out : &v, q);
    if (op != 2) values(q.bit() ? &out : &v, q);
    if (sym != nullptr && sym->st == 7) ST_IsEnumSignedFromValue(sym);
    const GAdr a = near(q, proc);
    ST_SetLifetimeFlagsOfVar(&v, proc, &a);
    STVar copy;
    ST_CopyVar(&copy, &v);
    ST_SetVarTypeFromVarType(s.symTab(), &copy, &out);
    types(&copy);
  }
  return 0;
}

extern "C" void vek_fuzz_seeds(void (*add)(const uint8_t*, size_t)) {
  // Every symbol of the objects in turn, each asked in another way: as a
  // variable with and without typedef expansion and resolution, through a
  // context, from a link label, for its lifetime at its procedure's
  // addresses.
  std::vector<std::vector<uint8_t>> queries;
  for (uint8_t object = 0; object < 5; ++object) {
    std::vector<uint8_t> q;
    for (uint8_t i = 0; i < 100; ++i) {
      std::vector<uint8_t> step = {object, 0, i, 1, 0, 0, uint8_t(i % 6), uint8_t(i >> 1 & 1),
                                   uint8_t(i % 3), uint8_t(i & 3), uint8_t(i * 5), uint8_t(i & 1), 1, 0};
      step.resize(32, uint8_t(i * 37));
      q.insert(q.end(), step.begin(), step.end());
    }
    queries.push_back(q);
  }
  stfuzz::AddSeeds(add, queries);
}
