// The symbol-table library's public operations and records: the one header
// a debugger (or a producer of debug objects) includes.  It gathers the
// public headers of every folder, bottom to top (README.md); the headers
// the library keeps to itself stay out of it: the containers on the
// allocation hooks (base/st_alloc.h), the table access of the name-map
// lookups (namemap/st_dnmtab.h), the record input/output of the
// debug-object tables (dbgobj/st_dbgio.h), the builder's own step on the
// dlo-file record (builder/st_dbgbuild_dlo.h), the internals of the
// dimension walk (var/st_vardims.h), of the scope walks (scope/st_symwalk.h)
// and of the cross-reference search (xref/st_xref_internal.h).
#pragma once

// Messages and debug flags, the symbol model and the files' codes, strings,
// lists, string utilities, wildcard matching and C++ name analysis, the
// handle's record and the client callbacks.
#include "base/st_client.h"
#include "base/st_codes.h"
#include "base/st_cppname.h"
#include "base/st_handle.h"
#include "base/st_list.h"
#include "base/st_message.h"
#include "base/st_model.h"
#include "base/st_string.h"
#include "base/st_strutil.h"
#include "base/st_strwildlib.h"

// The symbol-file container, tables and packing, magic strings.
#include "container/st_gfile.h"
#include "container/st_lzss.h"
#include "container/st_magic.h"
#include "container/st_table.h"

// Name maps: the file, its records, string table and orders, checked
// accessors, lookups in one name map, named address lists and symbol
// archives.
#include "namemap/st_dnm.h"
#include "namemap/st_dnmacc.h"
#include "namemap/st_dnmlookup.h"
#include "namemap/st_dnmrec.h"
#include "namemap/st_dnmsort.h"
#include "namemap/st_dnmsrc.h"
#include "namemap/st_macrorec.h"
#include "namemap/st_namedadr.h"
#include "namemap/st_symarchive.h"

// Debug objects: the file, its records, record accessors, lookups and name
// search in one object, predicates over its records.
#include "dbgobj/st_dbg.h"
#include "dbgobj/st_dbgacc.h"
#include "dbgobj/st_dbgobj.h"
#include "dbgobj/st_dbgsym.h"
#include "dbgobj/st_dbgtab.h"
#include "dbgobj/st_namesearch.h"
#include "dbgobj/st_objlookup.h"
#include "dbgobj/st_sympred.h"

// The debug-object builder.
#include "builder/st_dbgbuild.h"
#include "builder/st_dbgbuild_api.h"
#include "builder/st_dbglink.h"

// Walks and lookups over a symbol table's name maps.
#include "lookup/st_context.h"
#include "lookup/st_fileproc.h"
#include "lookup/st_iter.h"
#include "lookup/st_lookup.h"
#include "lookup/st_proc.h"
#include "lookup/st_recacc.h"
#include "lookup/st_recdbg.h"
#include "lookup/st_recname.h"
#include "lookup/st_searchorder.h"
#include "lookup/st_stlookup.h"

// The symbol table: the handle's life, loading and attaching, debug objects
// on demand, updates and relocation.
#include "symtab/st_dlaload.h"
#include "symtab/st_dnmload.h"
#include "symtab/st_reloc.h"
#include "symtab/st_symtab.h"
#include "symtab/st_update.h"

// Variables and their values.
#include "var/st_typequal.h"
#include "var/st_var.h"
#include "var/st_vararray.h"
#include "var/st_varname.h"
#include "var/st_varprop.h"
#include "var/st_varsym.h"
#include "var/st_varvalue.h"

// Line stabs, line-address mapping and lifetimes.
#include "lines/st_lifetime.h"
#include "lines/st_linemap.h"

// Enclosing scopes, members, namespaces and C++ classes.
#include "scope/st_classsym.h"
#include "scope/st_cppsym.h"
#include "scope/st_member.h"
#include "scope/st_namespace.h"
#include "scope/st_scope.h"

// Cross references.
#include "xref/st_xref.h"
#include "xref/st_xreflist.h"
