// C++ classes of names, procedures and symbols, virtual-table pointers and
// the parts of lambda classes, built on the member search and the
// enclosing-scope walk.
#pragma once

struct STDbg;
struct STSym;
struct STProc;

// For a C++ class: the first member that is a Virtual-Function-Table symbol
// (st 22), or a Member whose mangled name is a virtual-table pointer's in
// the class's mangle style.
STSym* ST_VirtualTablePointerMemberFromSym(STSym* classSym);
// The class (a type symbol or a Namespace-Begin) named by the qualifier of
// name (all before its last top-level "::"): first among the scopes
// enclosing scopeSym, then by name in dbg, then over the symtab.  NULL when
// name has no qualifier or nothing is found.
STSym* ST_ClassSymFromCppName(STDbg* dbg, STSym* scopeSym, int style, const char* name);
// The class of a procedure (from its use name and style, starting at its
// symbol) and of a symbol (from its C++ use name).
STSym* ST_ClassSymFromProc(STProc* proc);
STSym* ST_ClassSymFromSym(STSym* sym);

// The member of a lambda class that holds the captured this: the first one
// named "", "__vek_captured_this" or "this" (ASCII case-insensitively) of
// pointer-like type (basic type 1).
STSym* ST_CapturedThisFromLambdaClassSym(STSym* sym);
// The call operator of a lambda class: the first member function that is a
// lambda procedure named <class>::operator ().
STProc* ST_LambdaOperatorProcFromLambdaClassSym(STSym* sym);
