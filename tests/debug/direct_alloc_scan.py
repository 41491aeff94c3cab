#!/usr/bin/env python3
"""Fails when an object of a static library calls an allocator other than
the allocation hooks: the C library's allocation functions, functions of it
that hand back memory of its heap, operator new and delete (which standard
containers with the default allocator reach), out-of-line standard-library
code instantiated with the default allocator, and the default hook
functions called by name instead of through the hooks.

    direct_alloc_scan.py NM LIBRARY.a

Every undefined symbol of every member is looked at; each offending member
and symbol is listed.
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


def undefined_symbols(nm, library, demangle):
    args = [nm, "-A", "-u"] + (["-C"] if demangle else []) + [library]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        # "library.a:member.o:                 U symbol"
        head, sep, rest = line.partition(" U ")
        if not sep:
            continue
        member = head.rstrip().rstrip(":").split(":")[-1]
        yield member, rest.strip()


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    nm, library = sys.argv[1], sys.argv[2]
    found = set()
    for member, symbol in undefined_symbols(nm, library, False):
        if symbol in C_ALLOCATION:
            found.add((member, symbol))
    for member, symbol in undefined_symbols(nm, library, True):
        if any(p.search(symbol) for p in CXX_PATTERNS):
            found.add((member, symbol))
    for member, symbol in sorted(found):
        print(f"{member}: {symbol}")
    if found:
        print(f"{len(found)} direct allocator references outside the allocation hooks")
        return 1
    print("no allocator reached outside the allocation hooks")
    return 0


if __name__ == "__main__":
    sys.exit(main())
