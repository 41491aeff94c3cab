#!/usr/bin/python3
"""Rejects single-'l' integer conversions in the system's own printf family.

The engine's "%ld", "%lu", "%lx" (and "%li", "%lo", "%lX") take a 32-bit
int, while long is 64 bits on LP64, so a long passed there prints its low
half.  Project code uses "%lld", "%llx", "%zx", "%I64x" and the like.  This
check looks at the literal format argument (the first string literal) of
every call of the gen_ printf family in the sources and fails on any
single-'l' integer conversion.

Usage: check_gen_formats.py [DIR ...]   (default: the project's src/)
       check_gen_formats.py --self-test
"""

import os
import re
import sys

# Calls whose first string-literal argument is a format of the engine.
CALL = re.compile(
    r"\b(gen_[A-Za-z0-9_]*printf[A-Za-z0-9_]*|gen_message|gen_error|gen_warning|gen_info|"
    r"gen_fatal|gen_perror|gen_perror_exit|gen_assert_fmt|gen_assert_message|"
    r"gen_msgbuf_append)\s*\(")
# One conversion (or "%%").
CONVERSION = re.compile(r"%%|%[-+ #0]*(?:\*|\d+)?(?:\.(?:\*|\d*))?\s*(hh|h|ll|l|L|j|z|t|I64|I32|I)?([A-Za-z%])")
SOURCE_EXT = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp")


def strip_comments(text):
    """Blanks out comments (keeping newlines and string literals)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def first_literal(text, start):
    """The first string literal (adjacent literals joined) among the call's
    arguments, which begin at `start`; None when there is none."""
    depth, i, n = 1, start, len(text)
    while i < n and depth > 0:
        c = text[i]
        if c == "'":
            j = i + 1
            while j < n and text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            continue
        if c == '"':
            parts = []
            while i < n and text[i] == '"':
                j = i + 1
                while j < n and text[j] != '"':
                    j += 2 if text[j] == "\\" else 1
                parts.append(text[i + 1:j])
                i = j + 1
                while i < n and text[i] in " \t\r\n":
                    i += 1
            return "".join(parts)
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == ";":
            return None
        i += 1
    return None


def bad_conversions(fmt):
    bad = []
    for m in CONVERSION.finditer(fmt):
        if m.group(0) != "%%" and m.group(1) == "l" and m.group(2) in "diouxX":
            bad.append(m.group(0))
    return bad


def check_text(text, name):
    problems = []
    clean = strip_comments(text)
    for m in CALL.finditer(clean):
        fmt = first_literal(clean, m.end())
        if fmt is None:
            continue
        for conv in bad_conversions(fmt):
            line = clean.count("\n", 0, m.start()) + 1
            problems.append("%s:%d: %s(\"%s\"): single-l conversion \"%s\" takes 32 bits; "
                            "use ll, z or I64" % (name, line, m.group(1), fmt, conv))
    return problems


def check_dirs(dirs):
    problems = []
    for top in dirs:
        for root, _, files in os.walk(top):
            for f in sorted(files):
                if f.endswith(SOURCE_EXT):
                    path = os.path.join(root, f)
                    with open(path, encoding="utf-8", errors="replace") as fh:
                        problems += check_text(fh.read(), path)
    return problems


def self_test():
    bad = [
        'gen_snprintf(buf, sizeof buf, "%ld", x);',
        'gen_error("count %-8lu\\n", n);',
        'gen_message(0, "a" "%#lx", v);',
        'gen_vsnprintf(b, n, "%*.*lX", w, p, ap);',
        'gen_printf_raw("%%%lo", v);',
        'gen_fprintf(stderr,\n   "x=%li", x);',
    ]
    good = [
        'gen_snprintf(buf, sizeof buf, "%lld %llx %zx %I64x %ls %lc %lf", a, b, c, d, e, f, g);',
        'gen_error("100%%ld done");',
        'snprintf(buf, sizeof buf, "%ld", x);',
        '// gen_snprintf(buf, n, "%ld", x);',
        '/* gen_error("%lu") */',
        'int gen_vsnprintf(char* buf, size_t size, const char* format, va_list ap);',
        'gen_sprintf(buf, fmt, x); const char* s = "%ld";',
    ]
    failed = 0
    for t in bad:
        if not check_text(t, "sample"):
            print("self-test: not rejected: " + t)
            failed += 1
    for t in good:
        p = check_text(t, "sample")
        if p:
            print("self-test: wrongly rejected: " + t + " -> " + "; ".join(p))
            failed += 1
    print("self-test: %d passed, %d failed" % (len(bad) + len(good) - failed, failed))
    return 1 if failed else 0


def main(argv):
    if len(argv) > 1 and argv[1] == "--self-test":
        return self_test()
    dirs = argv[1:] or [os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")]
    problems = check_dirs(dirs)
    for p in problems:
        print(p)
    if problems:
        print("%d single-l conversion(s) in gen_ printf formats" % len(problems))
        return 1
    print("gen_ printf formats: no single-l integer conversions")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
