#!/usr/bin/python3
# Records where the AArch64 compiler really puts the arguments and results
# of calls, for the calling-convention tests.
#
# Renew the committed record with this one command (from the checkout root;
# it needs gcc-aarch64-linux-gnu, libc6-dev-arm64-cross and qemu-user, all
# listed in scripts/packages.txt):
#
#   /usr/bin/python3 scripts/aapcs64/record_calls.py
#
# Options: --out FILE (default tests/data/aapcs64_calls.json), --keep DIR to
# keep the generated program.
#
# For every signature of the table below a caller is compiled that calls a
# callee with distinct byte patterns in every argument.  The callee is an
# assembly stub that saves X0-X8, Q0-Q7 and the stack pointer and then lets
# a C helper copy the memory above the stack pointer (the stack arguments
# and the caller's frame, where the copies of arguments passed by reference
# live).  Results are caught the same way: a trampoline calls a function
# returning a pattern and saves X0-X3 and Q0-Q3 right after it returns.
# The program runs under qemu-aarch64 and prints the images in hex; the
# record holds, per case, the argument descriptions as the debugger would
# send them, the patterns, and the images.  The tests then check every
# location the service answers against the images.
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CC = "aarch64-linux-gnu-gcc"
FLAGS = ["-O0", "-static", "-fno-stack-protector"]
STACK_IMAGE = 512

# Types: C declaration, the debugger's description (value class, basic type,
# size, alignment, simple type, struct layout).
def scalar(c, vvc, bt, size, align=None):
    return {"c": c, "vvc": vvc, "bt": bt, "size": size, "align": align or size, "simple": 1, "layout": None}


def member(size, offset, bt, array=False):
    m = {"size": size, "offset": offset, "bt": bt}
    if array:
        m["tq"] = [3]
    return m


def struct(name, body, size, align, members, vvc=11):
    return {"c": "struct " + name, "def": "struct %s { %s };" % (name, body), "vvc": vvc, "bt": 12,
            "size": size, "align": align, "simple": 0,
            "layout": {"size": size, "bt": 12, "members": members}}


T = {
    "char": scalar("signed char", 4, 2, 1),
    "uchar": scalar("unsigned char", 4, 3, 1),
    "bool": scalar("_Bool", 3, 25, 1),
    "short": scalar("short", 5, 4, 2),
    "int": scalar("int", 5, 6, 4),
    "uint": scalar("unsigned int", 5, 7, 4),
    "long": scalar("long", 5, 8, 8),
    "llong": scalar("long long", 5, 16, 8),
    "ptr": scalar("void*", 2, 1, 8),
    "int128": scalar("__int128", 5, 51, 16),
    "float": scalar("float", 8, 10, 4),
    "double": scalar("double", 8, 11, 8),
    "f32x4": scalar("float32x4_t", 10, 45, 16),
    "f32x2": scalar("float32x2_t", 10, 45, 8),
    "hfa_f4": struct("hfa_f4", "float a, b, c, d;", 16, 4, [member(4, 4 * i, 10) for i in range(4)]),
    "f5": struct("f5", "float a, b, c, d, e;", 20, 4, [member(4, 4 * i, 10) for i in range(5)]),
    "hfa_f3": struct("hfa_f3", "float a, b, c;", 12, 4, [member(4, 4 * i, 10) for i in range(3)]),
    "hfa_d2": struct("hfa_d2", "double a, b;", 16, 8, [member(8, 0, 11), member(8, 8, 11)]),
    "hfa_d4arr": struct("hfa_d4arr", "double d[4];", 32, 8, [member(32, 0, 11, True)]),
    "hfa_farr": struct("hfa_farr", "float b; float a[3];", 16, 4, [member(4, 0, 10), member(12, 4, 10, True)]),
    "hfa_arrf": struct("hfa_arrf", "float a[2]; float b;", 12, 4, [member(8, 0, 10, True), member(4, 8, 10)]),
    "fd": struct("fd", "float a; double b;", 16, 8, [member(4, 0, 10), member(8, 8, 11)]),
    "hva2": struct("hva2", "float32x4_t a, b;", 32, 16, [member(16, 0, 45), member(16, 16, 45)]),
    "hva_arr": struct("hva_arr", "float32x2_t v[2];", 16, 8, [member(16, 0, 45, True)]),
    "cs": struct("cs", "char c; short s;", 4, 2, [member(1, 0, 2), member(2, 2, 4)]),
    "i3": struct("i3", "int a, b, c;", 12, 4, [member(4, 4 * i, 6) for i in range(3)]),
    "l2": struct("l2", "long a, b;", 16, 8, [member(8, 0, 8), member(8, 8, 8)]),
    "l3": struct("l3", "long a, b, c;", 24, 8, [member(8, 8 * i, 8) for i in range(3)]),
    "a16": struct("a16", "_Alignas(16) long a; long b;", 16, 16, [member(8, 0, 8), member(8, 8, 8)]),
    "i128l": struct("i128l", "__int128 a; long b;", 32, 16, [member(16, 0, 51), member(8, 16, 8)]),
    "big40": struct("big40", "long a, b, c, d, e;", 40, 8, [member(8, 8 * i, 8) for i in range(5)]),
    "c2": struct("c2", "char a, b;", 2, 1, [member(1, 0, 2), member(1, 1, 2)]),
}

# Calls: name, argument types, the first unnamed argument (variadic) or
# None, the result type or None.
CALLS = [
    ("int_widths", ["char", "short", "int", "long", "llong", "uchar", "bool", "ptr"], None, None),
    ("ninth_long_on_stack", ["long"] * 9, None, None),
    ("stack_int128_aligned", ["long"] * 9 + ["int128"], None, None),
    ("stack_small_scalars", ["long"] * 8 + ["char", "short", "int"], None, None),
    ("floats_doubles_mixed", ["float", "double", "int", "float", "double"], None, None),
    ("nine_doubles", ["double"] * 9, None, None),
    ("float_on_stack", ["double"] * 8 + ["float", "double"], None, None),
    ("hfa_four_floats", ["hfa_f4", "int"], None, None),
    ("five_floats_by_ref", ["f5", "float"], None, None),
    ("hfa_three_floats", ["hfa_f3", "hfa_d2"], None, None),
    ("hfa_double_array", ["hfa_d4arr", "double"], None, None),
    ("hfa_float_then_array", ["hfa_farr"], None, None),
    ("hfa_array_then_float", ["hfa_arrf"], None, None),
    ("mixed_float_double_struct", ["fd", "double"], None, None),
    ("hfa_does_not_fit", ["double"] * 7 + ["hfa_d2", "double"], None, None),
    ("vectors", ["f32x4", "f32x2", "float"], None, None),
    ("hva_two_vectors", ["hva2", "f32x4"], None, None),
    ("hva_vector_array", ["hva_arr"], None, None),
    ("small_structs", ["cs", "i3", "l2"], None, None),
    ("big_struct_by_ref", ["l3", "long"], None, None),
    ("big_struct_by_ref_on_stack", ["long"] * 8 + ["l3", "big40"], None, None),
    ("aligned_big_struct_by_ref", ["int", "i128l", "int"], None, None),
    ("aligned_big_struct_by_ref_on_stack", ["long"] * 9 + ["i128l", "long"], None, None),
    ("int128_even_register", ["int", "int128", "int"], None, None),
    ("aligned_struct_even_register", ["int", "a16"], None, None),
    ("int128_does_not_fit", ["long"] * 7 + ["int128", "long"], None, None),
    ("struct_does_not_fit", ["long"] * 7 + ["l2", "long"], None, None),
    ("variadic", ["int", "double", "long", "hfa_d2", "int"], 1, None),
    ("struct_return_by_pointer", ["long", "long"], None, "l3"),
    ("hfa_return_in_vregs", ["long"], None, "hfa_d4arr"),
]

RETURNS = ["hfa_d2", "hfa_f4", "hfa_f3", "i3", "c2", "l2", "cs", "hva2", "hfa_d4arr"]


def pattern(case, arg, size):
    # Distinct bytes per argument; kept below 0x7f in the top byte so that
    # floating patterns stay ordinary numbers.
    return [((case * 37 + arg * 16 + j) % 0x6f) + 0x10 for j in range(size)]


def c_bytes(b):
    return "{" + ",".join("0x%02x" % x for x in b) + "}"


def generate():
    out = ["#include <arm_neon.h>", "#include <stdio.h>", "#include <string.h>", ""]
    defs = set()
    for t in T.values():
        if "def" in t and t["def"] not in defs:
            defs.add(t["def"])
            out.append(t["def"])
    out += [
        "unsigned char regs[208];",
        "unsigned char stackimg[%d];" % STACK_IMAGE,
        "unsigned char rets[96];",
        "void capture_c(void) {",
        "  unsigned long sp; memcpy(&sp, regs + 72, 8);",
        "  memcpy(stackimg, (void*)sp, sizeof stackimg);",
        "}",
        "extern void callret(void* fn);",
        "static void hex(const unsigned char* p, int n) { for (int i = 0; i < n; i++) printf(\"%02x\", p[i]); printf(\"\\n\"); }",
        "",
    ]
    asm = [".text", ".global capture", "capture:",
           "  adrp x16, regs", "  add x16, x16, :lo12:regs",
           "  stp x0, x1, [x16, #0]", "  stp x2, x3, [x16, #16]", "  stp x4, x5, [x16, #32]",
           "  stp x6, x7, [x16, #48]", "  str x8, [x16, #64]", "  mov x17, sp", "  str x17, [x16, #72]",
           "  stp q0, q1, [x16, #80]", "  stp q2, q3, [x16, #112]", "  stp q4, q5, [x16, #144]",
           "  stp q6, q7, [x16, #176]", "  b capture_c",
           ".global callret", "callret:",
           "  stp x29, x30, [sp, #-16]!", "  mov x29, sp", "  blr x0",
           "  adrp x16, rets", "  add x16, x16, :lo12:rets",
           "  stp x0, x1, [x16, #0]", "  stp x2, x3, [x16, #16]",
           "  stp q0, q1, [x16, #32]", "  stp q2, q3, [x16, #64]",
           "  ldp x29, x30, [sp], #16", "  ret"]
    main = ["int main(void) {"]
    for ci, (name, args, unnamed, ret) in enumerate(CALLS):
        rt = T[ret]["c"] if ret else "void"
        if unnamed is None:
            proto = ", ".join(T[a]["c"] for a in args)
        else:
            proto = ", ".join(T[a]["c"] for a in args[:unnamed]) + ", ..."
        out.append("extern %s callee_%d(%s);" % (rt, ci, proto))
        asm += [".global callee_%d" % ci, ".set callee_%d, capture" % ci]
        out.append("__attribute__((noinline)) void call_%d(void) {" % ci)
        for ai, a in enumerate(args):
            t = T[a]
            out.append("  static const unsigned char p%d[] = %s;" % (ai, c_bytes(pattern(ci, ai, t["size"]))))
            out.append("  %s a%d; memcpy(&a%d, p%d, sizeof a%d);" % (t["c"], ai, ai, ai, ai))
        call = "callee_%d(%s)" % (ci, ", ".join("a%d" % i for i in range(len(args))))
        out.append("  %s r = %s; (void)r;" % (rt, call) if ret else "  %s;" % call)
        out.append("}")
        main += ["  call_%d();" % ci, "  printf(\"CASE %d\\n\");" % ci,
                 "  hex(regs, sizeof regs);", "  hex(stackimg, sizeof stackimg);"]
    for ri, r in enumerate(RETURNS):
        t = T[r]
        out.append("__attribute__((noinline)) %s ret_%d(void) {" % (t["c"], ri))
        out.append("  static const unsigned char p[] = %s;" % c_bytes(pattern(100 + ri, 0, t["size"])))
        out.append("  %s v; memcpy(&v, p, sizeof v); return v;" % t["c"])
        out.append("}")
        main += ["  callret((void*)ret_%d);" % ri, "  printf(\"RET %d\\n\");" % ri, "  hex(rets, sizeof rets);"]
    main += ["  return 0;", "}"]
    return "\n".join(out + main) + "\n", "\n".join(asm) + "\n"


def desc(t):
    d = {"vvc": t["vvc"], "bt": t["bt"], "size": t["size"], "alignment": t["align"], "simple": t["simple"]}
    if t["layout"]:
        d["extraTypeInfo"] = json.dumps(t["layout"], separators=(",", ":"))
    return d


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=os.path.join(ROOT, "tests", "data", "aapcs64_calls.json"))
    ap.add_argument("--keep")
    opt = ap.parse_args()
    work = tempfile.mkdtemp(prefix="aapcs64_")
    try:
        csrc, asrc = generate()
        with open(os.path.join(work, "calls.c"), "w") as f:
            f.write(csrc)
        with open(os.path.join(work, "stub.S"), "w") as f:
            f.write(asrc)
        exe = os.path.join(work, "calls")
        subprocess.run([CC] + FLAGS + ["-o", exe, os.path.join(work, "calls.c"), os.path.join(work, "stub.S")],
                       check=True, timeout=120)
        run = subprocess.run(["qemu-aarch64", exe], check=True, timeout=60, capture_output=True, text=True)
        lines = run.stdout.split("\n")
        cases, returns = [], []
        i = 0
        while i < len(lines):
            words = lines[i].split()
            if words[:1] == ["CASE"]:
                ci = int(words[1])
                name, args, unnamed, ret = CALLS[ci]
                regs = bytes.fromhex(lines[i + 1])
                stack = lines[i + 2]
                case = {
                    "name": name,
                    "args": [dict(desc(T[a]), type=a, bytes=bytes(pattern(ci, ai, T[a]["size"])).hex())
                             for ai, a in enumerate(args)],
                    "x": [regs[8 * n:8 * n + 8].hex() for n in range(9)],
                    "sp": "0x" + regs[72:80][::-1].hex(),
                    "v": [regs[80 + 16 * n:96 + 16 * n].hex() for n in range(8)],
                    "stack": stack,
                }
                if unnamed is not None:
                    case["firstUnnamedArgument"] = unnamed
                if ret:
                    case["result"] = dict(desc(T[ret]), type=ret)
                cases.append(case)
                i += 3
            elif words[:1] == ["RET"]:
                ri = int(words[1])
                t = T[RETURNS[ri]]
                img = bytes.fromhex(lines[i + 1])
                returns.append({
                    "name": RETURNS[ri],
                    "result": dict(desc(t), bytes=bytes(pattern(100 + ri, 0, t["size"])).hex()),
                    "x": [img[8 * n:8 * n + 8].hex() for n in range(4)],
                    "v": [img[32 + 16 * n:48 + 16 * n].hex() for n in range(4)],
                })
                i += 2
            else:
                i += 1
        version = subprocess.run([CC, "--version"], capture_output=True, text=True).stdout.split("\n")[0]
        record = {"compiler": version, "flags": " ".join(FLAGS), "cases": cases, "returns": returns}
        with open(opt.out, "w") as f:
            json.dump(record, f, indent=1)
            f.write("\n")
        print("%d calls and %d results recorded in %s" % (len(cases), len(returns), opt.out))
        if opt.keep:
            os.makedirs(opt.keep, exist_ok=True)
            for n in ("calls.c", "stub.S", "calls"):
                shutil.copy(os.path.join(work, n), opt.keep)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
