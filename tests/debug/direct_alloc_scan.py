#!/usr/bin/env python3
"""Fails when an object of a static library calls an allocator other than
the allocation hooks: the C library's allocation functions, functions of it
that hand back memory of its heap, operator new and delete (which standard
containers with the default allocator reach), out-of-line standard-library
code made for the default allocator, and the default hook functions called
by name instead of through the hooks.

    direct_alloc_scan.py READELF CXXFILT LIBRARY.a

Every relocation of every member is looked at, with the function whose
code holds it (from the name of its section, for the functions that have
one of their own).  One kind of function is passed over: the character
traits of the standard library, whose only allocation stands in the branch
taken during constant evaluation (unoptimised objects keep it).  Each
offending member, function and symbol is listed.  The placement forms of
operator new and delete, which allocate nothing, are not counted.
"""
import re
import subprocess
import sys

# The C library's allocator and the functions of it whose results are
# freed with its free.
C_ALLOCATION = {
    "malloc", "calloc", "realloc", "reallocarray", "free", "aligned_alloc",
    "posix_memalign", "memalign", "valloc", "pvalloc", "strdup", "strndup",
    "wcsdup", "asprintf", "vasprintf", "getline", "getdelim", "open_memstream",
    "tempnam", "canonicalize_file_name", "get_current_dir_name", "scandir",
    "__strdup", "__strndup",
}
# Demangled C++ names: global operator new and delete, the default hooks by
# name, and anything of the standard library made for std::allocator.
CXX_PATTERNS = [
    re.compile(r"^operator new"),
    re.compile(r"^operator delete"),
    re.compile(r"^gen_(calloc|realloc|free)\("),
    re.compile(r"std::allocator<"),
]
# The placement forms allocate nothing (unoptimised objects call them).
PLACEMENT = re.compile(r"^operator (new|delete)(\[\])?\((unsigned long|void\*), void\*\)$")
# Functions whose references are passed over (see above).
EXEMPT_FUNCTIONS = [re.compile(r"^__gnu_cxx::char_traits<")]

FILE_LINE = re.compile(r"^File: .*\((?P<member>[^)]*)\)$")
SECTION_LINE = re.compile(r"^Relocation section '(?P<section>[^']*)'")


def relocations(readelf, library):
    """(member, section, symbol) of every relocation that names a symbol."""
    out = subprocess.run([readelf, "-rW", library], check=True, capture_output=True,
                         text=True).stdout
    member = section = ""
    for line in out.splitlines():
        m = FILE_LINE.match(line)
        if m:
            member = m.group("member")
            continue
        m = SECTION_LINE.match(line)
        if m:
            section = m.group("section")
            continue
        fields = line.split()
        # Offset Info Type Value Name [+|- Addend]
        if len(fields) >= 5 and re.fullmatch(r"[0-9a-f]{8,}", fields[0]):
            yield member, section, fields[4]


def demangled(cxxfilt, names):
    names = sorted(names)
    out = subprocess.run([cxxfilt], input="\n".join(names) + "\n", check=True,
                         capture_output=True, text=True).stdout.splitlines()
    return dict(zip(names, out))


def section_function(section):
    """The mangled function of a section of its own, or ''."""
    for prefix in (".rela.text.", ".rel.text."):
        if section.startswith(prefix):
            return section[len(prefix):]
    return ""


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    readelf, cxxfilt, library = sys.argv[1:]
    refs = set(relocations(readelf, library))
    names = demangled(cxxfilt, {s for _, _, s in refs} | {section_function(c) for _, c, _ in refs})
    found = set()
    for member, section, symbol in refs:
        plain = names.get(symbol, symbol)
        if symbol not in C_ALLOCATION and not any(p.search(plain) for p in CXX_PATTERNS):
            continue
        if PLACEMENT.match(plain):
            continue
        function = names.get(section_function(section), "")
        if any(p.search(function) for p in EXEMPT_FUNCTIONS):
            continue
        found.add((member, function or section, plain))
    for member, where, symbol in sorted(found):
        print(f"{member}: {where}: {symbol}")
    if found:
        print(f"{len(found)} direct allocator references outside the allocation hooks")
        return 1
    print("no allocator reached outside the allocation hooks")
    return 0


if __name__ == "__main__":
    sys.exit(main())
