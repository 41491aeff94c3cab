// Client callbacks: the host's table of 15 functions and its client data,
// held by a symbol table, and the dispatch operations through which library
// code calls them.
//
// A symbol table without a table of its own uses the process's default
// table, whose functions either do nothing harmful or report "no client
// set" and fail.  Every dispatch finds the symbol table through its first
// argument, answers -1 without calling anything when that argument or its
// symbol table is NULL, and passes the client data first.
#pragma once

#include <cstdint>

#include "gadr.h"
#include "base/st_handle.h"

struct STDnm;
struct STSym;
struct STVar;
struct STSourceFile;
struct STSymTab;

struct STClient {
  int (*ReportError)(void* data, STSymTab* symTab, int code, int zero, const char* text);
  int (*system)(void* data, const char* command, const char* outFile);
  int (*SymTabFreed)(void* data, STSymTab* symTab);
  int (*DnmAttachNotify)(void* data, STSymTab* symTab, STDnm* dnm, int detach, int after);
  int (*RunTimeAddressFromAddress)(void* data, STSymTab* symTab, GAdr* result,
                                   const GAdr* address, int sc, int flag);
  int (*RunTimeRelocateBegin)(void* data, STDnm* dnm);
  int (*RunTimeAddressFromName)(void* data, GAdr* result, STDnm* dnm, const char* linkName);
  int (*RunTimeRelocateEnd)(void* data, STDnm* dnm);
  int (*MemberVarFromVar)(void* data, STVar* result, STVar* parent, STSym* sym);
  int (*ValueFromVar)(void* data, STVar* var);
  int (*PointerValueFromTargetAddress)(void* data, GAdr* result, const GAdr* address, int size);
  int (*CompleteVarFromLinkLabel)(void* data, STVar* var);
  int (*OffsetRegisterNumber)(void* data, int* registerResult, STVar* var, int reg,
                              int32_t* offset);
  int (*ResolveSourceFileName)(void* data, STSourceFile* file);
  int (*MapFileName)(void* data, const char* name, char** result);
};

// A variable record begins with its symbol table.
inline STSymTab* ST_SymTabFromVarHead(const STVar* var) {
  return var != nullptr ? *reinterpret_cast<STSymTab* const*>(var) : nullptr;
}

// Installing and reading; a NULL symbol table gives -1 or NULL.
int ST_SetClient(STSymTab* symTab, const STClient* table, void* clientData);
int ST_SetClientData(STSymTab* symTab, void* clientData);
// The installed table, NULL when it is the default one.
const STClient* ST_ClientFromSymTab(const STSymTab* symTab);
void* ST_ClientDataFromSymTab(const STSymTab* symTab);
const STClient* ST_DefaultClient();
// The table a symbol table's dispatch calls: its own, else the default
// one.  symTab is not NULL.
const STClient* STClient_TableOf(const STSymTab* symTab);
// Writes the 15 default functions into table: 0; -1 for NULL, and -1
// without writing for the process's default table once it is filled.
int STClient_InitDefault(STClient* table);

// Dispatch.
int STClient_ReportError(STSymTab* symTab, int code, const char* text);
// After a failure: "[STClient_system]: \"%s > %s\" failed" (or without the
// output file), and the client's result.
int STClient_system(STSymTab* symTab, const char* command, const char* outFile);
int STClient_SymTabFreed(STSymTab* symTab);
int STClient_DnmAttachNotify(STSymTab* symTab, STDnm* dnm, int detach, int after);
// result and address may be the same record.
int STClient_RunTimeAddressFromAddress(STSymTab* symTab, GAdr* result, const GAdr* address,
                                       int sc, int flag);
int STClient_MemberVarFromVar(STVar* result, STVar* parentVar, STSym* sym);
int STClient_ValueFromVar(STVar* var);
int STClient_CompleteVarFromLinkLabel(STVar* var);
// Without a symbol table the register result is set to reg and -1 answered.
int STClient_OffsetRegisterNumber(int* registerResult, STVar* var, int reg, int32_t* offset);
// *offset is set to 0 before the call.
int STClient_OffsetFromRegisterNumber(STVar* var, int reg, int32_t* offset);
int STClient_MapFileName(STSymTab* symTab, const char* name, char** result);
