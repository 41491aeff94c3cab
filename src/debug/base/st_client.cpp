// Client callbacks and their defaults.

#include "base/st_client.h"

#include <initializer_list>

#include "base/st_message.h"

namespace {

// Routes a library request to a function pointer in the symbol table's client table, falling back
// to one process-wide default table. A dispatcher checks its arguments, gets the table through
// table_of, and calls the slot with the symbol table's clientData in front. Requests that start
// from a variable first read the symbol table from the head of the variable record. The default
// table is filled on first use by ST_DefaultClient, so no start-up call is needed before
// dispatching.
int default_nothing_report(void*, STSymTab*, int, int, const char*) { return 0; }

int default_system(void*, const char*, const char*) {
  ST_ErrorMessage("[STClient_System] no client set\n");
  return -1;
}

int default_nothing_symtab(void*, STSymTab*) { return 0; }
int default_nothing_attach(void*, STSymTab*, STDnm*, int, int) { return 0; }

// Treats the given address as already being the run-time one: the copy is unchanged and 0 is
// answered.
int default_address(void*, STSymTab*, GAdr* result, const GAdr* address, int, int) {
  *result = *address;
  return 0;
}

// Serves both the Begin and the End slot, answering 3 without touching the record.
int default_relocate(void*, STDnm*) { return 3; }

int default_address_from_name(void*, GAdr* result, STDnm*, const char*) {
  gadr_set_invalid(result);
  return 3;
}

int default_member(void*, STVar*, STVar*, STSym*) { return 3; }

int default_value(void*, STVar*) {
  ST_ErrorMessage("[STClient_ValueFromVar] no client set\n");
  return 3;
}

int default_pointer_value(void*, GAdr* result, const GAdr*, int) {
  gadr_set_invalid(result);
  ST_ErrorMessage("[STClient_PointerValueFromTargetAddress] no client set\n");
  return 3;
}

int default_complete(void*, STVar*) { return 0; }

// Hands back the register it was given, so the output is set even though 3 is answered; the offset
// is left as the caller had it.
int default_offset_register(void*, int* registerResult, STVar*, int reg, int32_t*) {
  ST_ErrorMessage("[STClient_OffsetRegisterNumber] no client set\n");
  if (registerResult != nullptr) *registerResult = reg;
  return 3;
}

int default_resolve(void*, STSourceFile*) { return 1; }

int default_map_file_name(void*, const char*, char** result) {
  *result = nullptr;
  return 1;
}

// A single instance whose address also serves as identity: comparing a client pointer with it
// tells whether a symbol table is on the defaults.
STClient process_default;
bool process_default_filled = false;

const STClient& table_of(const STSymTab* s) { return *STClient_TableOf(s); }

}  // namespace

int STClient_InitDefault(STClient* table) {
  if (table == nullptr) return -1;
  if (table == &process_default) {
    // Once filled, the shared table is closed to rewriting, so pointers already handed out keep
    // seeing the same functions. Any other table can be refilled as often as wanted.
    if (process_default_filled) return -1;
    process_default_filled = true;
  }
  table->ReportError = default_nothing_report;
  table->system = default_system;
  table->SymTabFreed = default_nothing_symtab;
  table->DnmAttachNotify = default_nothing_attach;
  table->RunTimeAddressFromAddress = default_address;
  table->RunTimeRelocateBegin = default_relocate;
  table->RunTimeAddressFromName = default_address_from_name;
  table->RunTimeRelocateEnd = default_relocate;
  table->MemberVarFromVar = default_member;
  table->ValueFromVar = default_value;
  table->PointerValueFromTargetAddress = default_pointer_value;
  table->CompleteVarFromLinkLabel = default_complete;
  table->OffsetRegisterNumber = default_offset_register;
  table->ResolveSourceFileName = default_resolve;
  table->MapFileName = default_map_file_name;
  return 0;
}

const STClient* STClient_TableOf(const STSymTab* s) {
  return s->client != nullptr ? s->client : ST_DefaultClient();
}

const STClient* ST_DefaultClient() {
  if (!process_default_filled) STClient_InitDefault(&process_default);
  return &process_default;
}

int ST_SetClient(STSymTab* s, const STClient* table, void* clientData) {
  if (s == nullptr) return -1;
  // Only the pointer is kept, so the table must outlive its use by this symbol table. A null table
  // stores the default's address rather than null.
  s->client = table != nullptr ? table : ST_DefaultClient();
  s->clientData = clientData;
  return 0;
}

int ST_SetClientData(STSymTab* s, void* clientData) {
  if (s == nullptr) return -1;
  s->clientData = clientData;
  return 0;
}

const STClient* ST_ClientFromSymTab(const STSymTab* s) {
  // A client field that is still null falls through to the last line and also gives null, so both
  // ways of being on the defaults look alike to the caller.
  if (s == nullptr || s->client == ST_DefaultClient()) return nullptr;
  return s->client;
}

void* ST_ClientDataFromSymTab(const STSymTab* s) { return s != nullptr ? s->clientData : nullptr; }

int STClient_ReportError(STSymTab* s, int code, const char* text) {
  if (s == nullptr) return -1;
  return table_of(s).ReportError(s->clientData, s, code, 0, text);
}

int STClient_system(STSymTab* s, const char* command, const char* outFile) {
  if (s == nullptr || command == nullptr) return -1;
  int r = table_of(s).system(s->clientData, command, outFile);
  // Any nonzero result counts as failure, negative ones included. With the default client, -1
  // therefore produces two messages: its own and this one.
  if (r != 0) {
    if (outFile != nullptr)
      ST_ErrorMessage("[STClient_system]: \"%s > %s\" failed", command, outFile);
    else
      ST_ErrorMessage("[STClient_system]: \"%s\" failed", command);
  }
  return r;
}

int STClient_SymTabFreed(STSymTab* s) {
  if (s == nullptr) return -1;
  // The callback receives the symbol table itself and clientData is read from it, so call this
  // while the record is still valid.
  return table_of(s).SymTabFreed(s->clientData, s);
}

int STClient_DnmAttachNotify(STSymTab* s, STDnm* dnm, int detach, int after) {
  if (s == nullptr || dnm == nullptr) return -1;
  return table_of(s).DnmAttachNotify(s->clientData, s, dnm, detach, after);
}

int STClient_RunTimeAddressFromAddress(STSymTab* s, GAdr* result, const GAdr* address, int sc,
                                       int flag) {
  if (s == nullptr || result == nullptr || address == nullptr) return -1;
  // Through a temporary, so that result and address may be one record.
  GAdr in = *address;
  // Starts from the caller's current result, so a callback that writes nothing leaves it
  // unchanged. The copy back happens whatever the callback answers, so a failing callback's writes
  // reach the caller too.
  GAdr out = *result;
  int r = table_of(s).RunTimeAddressFromAddress(s->clientData, s, &out, &in, sc, flag);
  *result = out;
  return r;
}

int STClient_MemberVarFromVar(STVar* result, STVar* parentVar, STSym* sym) {
  // The parent decides which client is asked; result is passed on unread, so it need not be
  // initialised for the lookup.
  STSymTab* s = ST_SymTabFromVarHead(parentVar);
  if (s == nullptr) return -1;
  return table_of(s).MemberVarFromVar(s->clientData, result, parentVar, sym);
}

int STClient_ValueFromVar(STVar* var) {
  STSymTab* s = ST_SymTabFromVarHead(var);
  if (s == nullptr) return -1;
  return table_of(s).ValueFromVar(s->clientData, var);
}

int STClient_CompleteVarFromLinkLabel(STVar* var) {
  STSymTab* s = ST_SymTabFromVarHead(var);
  if (s == nullptr) return -1;
  return table_of(s).CompleteVarFromLinkLabel(s->clientData, var);
}

int STClient_OffsetRegisterNumber(int* registerResult, STVar* var, int reg, int32_t* offset) {
  STSymTab* s = ST_SymTabFromVarHead(var);
  if (s == nullptr) {
    if (registerResult != nullptr) *registerResult = reg;
    return -1;
  }
  return table_of(s).OffsetRegisterNumber(s->clientData, registerResult, var, reg, offset);
}

int STClient_OffsetFromRegisterNumber(STVar* var, int reg, int32_t* offset) {
  // Done before the symbol table lookup, so the caller reads 0 even when -1 is answered, or when
  // the callback leaves the offset alone as the default does.
  if (offset != nullptr) *offset = 0;
  STSymTab* s = ST_SymTabFromVarHead(var);
  if (s == nullptr) return -1;
  // Shares the OffsetRegisterNumber slot, with null for the register result; a client's function
  // must accept that null, as the default does by testing it.
  return table_of(s).OffsetRegisterNumber(s->clientData, nullptr, var, reg, offset);
}

int STClient_MapFileName(STSymTab* s, const char* name, char** result) {
  if (s == nullptr || result == nullptr) return -1;
  return table_of(s).MapFileName(s->clientData, name, result);
}
