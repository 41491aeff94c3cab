#!/usr/bin/python3
# Records, for every instruction of the captured programs, its disassembly by
# binutils' objdump and the classification the CPU service must give it, so
# that the service's instruction tests (FAtCall, FAtReturn, FAtTailCall,
# FSafeInst, FKeepStepping) can be checked on real code without the cross
# tools.
#
#   /usr/bin/python3 scripts/capture/classes.py
#
# Options: --only PROGRAM[-CONFIG] (repeatable), --states DIR (default
# tests/data/arm64_states). For every state file PROGRAM-CONFIG.json the
# program is compiled again exactly as capture.py compiles it; the code bytes
# of every procedure held in the states must equal the new build's (else the
# states are stale: renew them with capture.py first). The output,
# DIR/classes/PROGRAM-CONFIG.json, holds:
#   procedures   the states' procedure records (ELF function symbols)
#   plt          objdump's labels of the PLT entries (NAME@plt, and .plt for
#                the resolver entry), as procedure records
#   sections     the executable sections
#   code         the bytes of every executable section (the target's memory)
#   instructions one row per instruction of every executable section:
#     address, word, section, procedure (or null), mnemonic and operands as
#     objdump prints them, target (direct branches), naive (the class read
#     off the mnemonic and objdump's function labels: call, return, tail
#     call (BR, or a branch out of its labelled function), branch, other),
#     expect
#     {FAtCall, FAtReturn, FAtTailCall, FSafeInst: [answer, dest_adr,
#     fJumpIndirect], FKeepStepping} with FSafeInst asked over the
#     instruction's procedure [start, end) (or [adr, adr + 4) outside any),
#     differs (only where some answer differs from the naive class: per
#     answer, the naive one and the rule that decides), jump_table (a BR
#     that dispatches through a jump table), expect_plt and differs_plt
#     (only where the answers change when the PLT entries are procedures as
#     well), expect_x30_return (a branch to its own procedure's first
#     address: the answers when X30 holds the branch's address + 4).
# Besides the captured programs, EXTRA_SOURCE below is compiled here alone
# (into classes/extra-CONFIG.json) for the code they lack.
# The expectations are derived from objdump's text and the procedure bounds
# alone, by the service's stated rules:
#   - a call (BL, BLR) is a call and never a tail call; its isBranch flag is
#     clear, so FSafeInst answers 1 (the debugger steps over calls by
#     FAtCall);
#   - BR Xn (plain) is a call and a tail call, FAtReturn 0, except a BR that
#     dispatches through a jump table (kind 72), which is neither;
#   - RET/RETAA/RETAB are returns; ERET is a return not counted as one;
#   - a direct branch (B, B.cond, CBZ/CBNZ, TBZ/TBNZ) is a call and a tail
#     call by the tail-branch rules: its target must lie in a procedure;
#     outside any procedure itself it is one; a branch into a procedure that
#     encloses its own is none; within its own procedure it is none, except
#     a branch to the procedure's first address, which is one only when X30
#     holds the branch's address + 4 (the states of the test hold X30 = 0,
#     and rows with this rule give the answers for both X30 values);
#   - every branch without a target (BR, RET, register forms) gives FSafeInst
#     0 with fJumpIndirect 1; a branch with one answers whether the target
#     lies strictly between the range's bounds;
#   - the tool chain's stubs and thunks are named __vek...; real compiler
#     output has none, so FKeepStepping is 0 everywhere (checked here).
import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import capture  # noqa: E402

OBJDUMP = "aarch64-linux-gnu-objdump"
INVALID = "0xffffffffffffffff"
# qemu-aarch64's load address of a PIE program, for the programs below that
# are compiled only (their code is classified but never run).
PIE_BIAS = 0x5500000000

# Code the traced programs lack, compiled here alone: calls and tail calls
# through a register (BLR, BR Xn of a compiler), a switch that compiles to a
# jump-table dispatch, and pointer-authenticated returns (RETAA) with BTI.
EXTRA_SOURCE = r"""
#include <stdio.h>
#include <stdlib.h>
#ifdef __clang__
#define NOINLINE __attribute__((noinline))
#else
#define NOINLINE __attribute__((noipa))
#endif
typedef long (*fn)(long);
volatile long sink;
NOINLINE long twice(long x) { return 2 * x + sink; }
NOINLINE long thrice(long x) { return 3 * x + sink; }
fn table[2] = {twice, thrice};
NOINLINE long call_ptr(fn f, long x) { return f(x) + 1; }
NOINLINE long tail_ptr(fn f, long x) { return f(x + 1); }
NOINLINE long dispatch(int k, long x) {
  switch (k) {
    case 0: return x + 1;
    case 1: return x * 7;
    case 2: return x - 3;
    case 3: return x ^ 5;
    case 4: return x << 2;
    case 5: return twice(x);
    case 6: return x / 3;
    case 7: return -x;
    case 8: return thrice(x);
    default: return 0;
  }
}
NOINLINE long spin(long n) {
  long s = 0;
  for (long i = 0; i < n; i++) s += dispatch((int)(i % 10), i);
  return s;
}
int main(int argc, char **argv) {
  long n = argc > 1 ? strtol(argv[1], 0, 0) : 3;
  printf("%ld %ld %ld\n", call_ptr(table[n & 1], n), tail_ptr(table[(n >> 1) & 1], n), spin(n));
  return 0;
}
"""
EXTRA_CONFIGS = {
    "gcc-O2": capture.CONFIGS["gcc-O2"],
    "clang-O2": capture.CONFIGS["clang-O2"],
    "gcc-O2-pac": ("aarch64-linux-gnu-gcc", ["-O2", "-march=armv8.3-a", "-mbranch-protection=standard"]),
}

CALLS = {"bl", "blr", "blraa", "blraaz", "blrab", "blrabz"}
RETURNS = {"ret", "retaa", "retab"}
ERETS = {"eret", "eretaa", "eretab"}
REG_BRANCHES = {"br", "braa", "braaz", "brab", "brabz"}
DIRECT = {"b", "cbz", "cbnz", "tbz", "tbnz"}


def hexa(v):
    return "0x%x" % v


def objdump(exe):
    out = subprocess.run([OBJDUMP, "-d", "-z", exe], capture_output=True,
                         text=True, check=True, timeout=60).stdout
    rows, section, labels = [], None, []
    for line in out.splitlines():
        m = re.match(r"^Disassembly of section (\S+):$", line)
        if m:
            section = m.group(1)
            continue
        m = re.match(r"^([0-9a-f]+) <(.+)>:$", line)
        if m:
            labels.append((int(m.group(1), 16), m.group(2), section))
            continue
        m = re.match(r"^\s*([0-9a-f]+):\t([0-9a-f]{8}) \t(\S+)(?:\t(.*))?$", line)
        if m:
            rows.append({"adr": int(m.group(1), 16), "word": int(m.group(2), 16),
                         "mnemonic": m.group(3), "operands": (m.group(4) or "").strip(),
                         "section": section})
            continue
        if re.match(r"^\s*[0-9a-f]+:\t", line):
            raise SystemExit("unexpected objdump line: " + line)
    return rows, labels


def objdump_version():
    out = subprocess.run([OBJDUMP, "--version"], capture_output=True, text=True,
                         timeout=30).stdout
    return out.splitlines()[0].strip() if out else OBJDUMP


def direct_target(mn, ops):
    if not (mn in DIRECT or mn.startswith("b.") or mn.startswith("bc.")):
        return None
    ops = ops.split("//")[0].strip()      # objdump's alias comments
    m = re.search(r"(?:^|[ ,])([0-9a-f]+)(?: <[^>]*>)?$", ops)
    if not m:
        raise SystemExit("no target in %s %s" % (mn, ops))
    return int(m.group(1), 16)


def proc_at(procs, adr):
    for p in procs:
        if p[0] <= adr < p[1]:
            return p
    return None


def tail_branch(procs, adr, target, x30):
    """The tail-branch rules on a branch that is not a call: (answer, rule),
    the rule naming the case."""
    T = proc_at(procs, target)
    if T is None:
        return 0, "tail-branch rule: no procedure at the target"
    C = proc_at(procs, adr)
    if C is None:
        return 1, "tail-branch rule: a branch in no procedure to one is a tail call"
    if T[0] < C[0] < T[1]:
        return 0, "tail-branch rule: the target's procedure encloses the branch's"
    if C[0] == T[0]:
        if target > T[0]:
            return 0, "tail-branch rule: a branch inside its procedure"
        return ((1 if x30 == adr + 4 else 0),
                "tail-branch rule: a branch to its own procedure's start is one only when X30 = adr + 4")
    return 1, "tail-branch rule: a branch to another procedure"


REG = r"[wx](\d+)"


def jump_table_branches(rows):
    """Indexes of the BR Xn rows that dispatch through a jump table, read
    off objdump's text: within 4 instructions before, an ADD (register) sets
    Xn from a register that a register-offset load set within 8 (the
    library gives these kind 72, a register branch not counted as a tail
    call)."""
    out = set()
    for i, r in enumerate(rows):
        m = re.match(r"^x(\d+)$", r["operands"]) if r["mnemonic"] == "br" else None
        if not m:
            continue
        for j in range(i - 1, max(i - 5, -1), -1):
            a = re.match(r"^x(\d+), x(\d+), [wx](\d+)", rows[j]["operands"])
            if rows[j]["mnemonic"] != "add" or not a or a.group(1) != m.group(1):
                continue
            for k in range(j - 1, max(i - 9, -1), -1):
                ld = re.match(r"^[wx](\d+), \[x\d+, [wx]\d+", rows[k]["operands"])
                if (rows[k]["mnemonic"] in ("ldr", "ldrb", "ldrh", "ldrsb", "ldrsh", "ldrsw") and ld and
                        ld.group(1) in (a.group(2), a.group(3))):
                    out.add(i)
                    break
            break
    return out


def classify(row, procs, labels, x30, target):
    """The naive class read off objdump's mnemonic and function labels, the
    answers the service must give, and for every answer that differs from
    the naive one: [naive answer, the rule that decides]."""
    mn, adr = row["mnemonic"], row["adr"]
    C = proc_at(procs, adr)
    lo, hi = (C[0], C[1]) if C else (adr, adr + 4)
    L = proc_at(labels, adr)       # objdump's function: label to next label
    e = {"FAtCall": 0, "FAtReturn": 0, "FAtTailCall": 0,
         "FSafeInst": [1, INVALID, 0], "FKeepStepping": 0}
    n = json.loads(json.dumps(e))
    why = {}
    if mn in CALLS:
        naive = "call"
        e["FAtCall"] = n["FAtCall"] = 1
        # Naively a call leaves the range.
        n["FSafeInst"] = [0, hexa(target), 0] if target is not None else [0, INVALID, 1]
        why["FSafeInst"] = "a call is not a branch (flag 1 is never set on a call): FSafeInst answers 1"
    elif mn in RETURNS:
        naive = "return"
        e["FAtReturn"] = n["FAtReturn"] = 1
        e["FSafeInst"] = n["FSafeInst"] = [0, INVALID, 1]
    elif mn in ERETS:
        naive = "return"
        n["FAtReturn"] = 1
        e["FSafeInst"] = n["FSafeInst"] = [0, INVALID, 1]
        why["FAtReturn"] = "kind 71: ERET is a return not counted as one"
    elif mn in REG_BRANCHES:
        naive = "tail call"
        n["FAtTailCall"] = 1
        e["FSafeInst"] = n["FSafeInst"] = [0, INVALID, 1]
        if row.get("jump_table"):
            why["FAtTailCall"] = "kind 72: a jump-table dispatch BR is a register branch not counted as a tail call"
        elif mn == "br":
            e["FAtCall"] = e["FAtTailCall"] = 1
            why["FAtCall"] = "classifyRegisterBranch: BR Xn is a call as well as a tail call"
        else:
            why["FAtTailCall"] = ("classifyRegisterBranch: only plain BR Xn is a register call; "
                                  "tail-branch rule: no procedure at the missing target")
    elif target is not None:
        inside = L is not None and L[0] <= target < L[1]
        naive = "branch" if inside else "tail call"
        n["FAtTailCall"] = 0 if inside else 1
        ans, rule = tail_branch(procs, adr, target, x30)
        e["FAtCall"] = e["FAtTailCall"] = ans
        if ans != n["FAtTailCall"]:
            why["FAtTailCall"] = rule
        if ans != n["FAtCall"]:
            why["FAtCall"] = ("a branch that is a tail call is a call (FAtCall falls back on the "
                              "tail-branch test)" if ans else rule)
        e["FSafeInst"] = [1 if lo < target < hi else 0, hexa(target), 0]
        n["FSafeInst"] = [1 if lo <= target < hi else 0, hexa(target), 0]
        if e["FSafeInst"] != n["FSafeInst"]:
            why["FSafeInst"] = "FSafeInst's bounds are exclusive: a branch to the range's start leaves it"
    else:
        naive = "other"
    differs = {k: [n[k], why.get(k, "?")] for k in e if e[k] != n[k]}
    if any(v[1] == "?" for v in differs.values()):
        raise SystemExit("no rule for %s at %x: %s" % (mn, adr, differs))
    return naive, e, differs


def stale(states, data, sections, funcs, bias):
    """True when a code byte of the states differs from the new build's."""
    for state in states:
        for m in state["memory"]:
            adr = int(m["address"], 16) - bias
            blob = bytes.fromhex(m["bytes"])
            if any(lo <= adr < hi for lo, hi, _ in funcs):
                if capture.file_bytes(data, sections, adr, adr + len(blob)) != blob:
                    return True
    return False


def build(tag, states, exe, source=None, cmd=None):
    """One program's rows; states are the captured ones (their code must be
    the new build's), or None for a program compiled here from source with
    the compiler command cmd."""
    prog, config = tag.split("-", 1)
    if states is None:
        with open(exe + ".c", "w") as f:
            f.write(source)
        subprocess.run(cmd + [exe + ".c", "-o", exe], check=True, timeout=120)
    else:
        capture.compile_program(os.path.join(capture.HERE, "programs", prog + ".c"), exe, config)
    data, sections, funcs = capture.read_elf(exe)
    by_name = {name: lo for lo, _hi, name in funcs}
    bias = PIE_BIAS
    if states is not None:
        main = next(p for p in states[0]["procedures"] if p["name"] == "main")
        bias = int(main["start"], 16) - by_name["main"]
    procs = [(lo + bias, hi + bias, name) for lo, hi, name in funcs]
    proc_records = [{"name": n, "start": hexa(lo), "end": hexa(hi)} for lo, hi, n in procs]
    if states is not None:
        if proc_records != states[0]["procedures"]:
            raise SystemExit("%s: the states' procedures differ from a new build; renew them" % tag)
        if stale(states, data, sections, funcs, bias):
            raise SystemExit("%s: the states' code differs from a new build; renew them" % tag)
    for lo, hi, name in procs:
        if name.startswith("__vek") or name.startswith("virtual function thunk"):
            raise SystemExit("%s: %s would be a stub; the expectations assume none" % (tag, name))
    exec_secs = [s for s in sections if s["flags"] & 4]
    rows, labels = objdump(exe)
    plt = []
    plt_labels = sorted((a, n) for a, n, s in labels if s == ".plt")
    plt_sec = next((s for s in exec_secs if s["label"] == ".plt"), None)
    for k, (a, n) in enumerate(plt_labels):
        end = plt_labels[k + 1][0] if k + 1 < len(plt_labels) else plt_sec["addr"] + plt_sec["size"]
        plt.append((a + bias, end + bias, n))
    # objdump's function regions, per section: from a label to the next.
    labels_of = {}
    for sec in exec_secs:
        ls = sorted((a + bias, n) for a, n, ss in labels if ss == sec["label"])
        end = sec["addr"] + sec["size"] + bias
        labels_of[sec["label"]] = [(a, ls[k + 1][0] if k + 1 < len(ls) else end, n)
                                   for k, (a, n) in enumerate(ls)]
    for i in jump_table_branches(rows):
        rows[i]["jump_table"] = True
    out_rows = []
    for r in rows:
        r["adr"] += bias
        word = r["word"]
        # The file image must hold the same word objdump shows.
        raw = capture.file_bytes(data, sections, r["adr"] - bias, r["adr"] - bias + 4)
        if raw is None or int.from_bytes(raw, "little") != word:
            raise SystemExit("%s: objdump's word at %x is not the file's" % (tag, r["adr"]))
        # objdump prints direct targets as file addresses.
        target = direct_target(r["mnemonic"], r["operands"])
        if target is not None:
            target += bias
        naive, e, differs = classify(r, procs, labels_of[r["section"]], 0, target)
        C = proc_at(procs, r["adr"])
        row = {"address": hexa(r["adr"]), "word": "0x%08x" % word, "section": r["section"],
               "procedure": C[2] if C else None, "mnemonic": r["mnemonic"],
               "operands": r["operands"], "naive": naive, "expect": e}
        if target is not None:
            row["target"] = hexa(target)
        if differs:
            row["differs"] = differs
        if r.get("jump_table"):
            row["jump_table"] = True
        if target is not None and target == (C[0] if C else None) and naive != "call":
            row["expect_x30_return"] = classify(r, procs, labels_of[r["section"]], r["adr"] + 4, target)[1]
        _, e_plt, differs_plt = classify(r, sorted(procs + plt), labels_of[r["section"]], 0, target)
        if e_plt != e:
            row["expect_plt"] = e_plt
            row["differs_plt"] = differs_plt
        out_rows.append(row)
    return {
        "program": prog + ".c", "config": config,
        "compiler": capture.compiler_version((cmd or capture.CONFIGS[config])[0]),
        "flags": " ".join(cmd[1:]) if cmd else " ".join(capture.COMMON + capture.CONFIGS[config][1]),
        "captured": states is not None,
        "objdump": objdump_version(), "bias": hexa(bias),
        "procedures": proc_records,
        "plt": [{"name": n, "start": hexa(lo), "end": hexa(hi)} for lo, hi, n in plt],
        "sections": [{"name": s["label"], "start": hexa(s["addr"] + bias),
                      "end": hexa(s["addr"] + s["size"] + bias)} for s in exec_secs],
        "code": [{"address": hexa(s["addr"] + bias),
                  "bytes": capture.file_bytes(data, sections, s["addr"], s["addr"] + s["size"]).hex()}
                 for s in exec_secs],
        "instructions": out_rows,
    }


def write(path, doc):
    with open(path, "w") as f:
        f.write("{\n")
        keys = [k for k in doc if k != "instructions"]
        for k in keys:
            f.write(" %s: %s,\n" % (json.dumps(k), json.dumps(doc[k], separators=(",", ":"))))
        f.write(' "instructions": [\n')
        f.write(",\n".join("  " + json.dumps(r, separators=(",", ":")) for r in doc["instructions"]))
        f.write("\n ]\n}\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--only", action="append", default=[])
    ap.add_argument("--states", default=os.path.join(capture.ROOT, "tests", "data", "arm64_states"))
    args = ap.parse_args()
    outdir = os.path.join(args.states, "classes")
    os.makedirs(outdir, exist_ok=True)
    work = tempfile.mkdtemp(prefix="arm64-classes-")
    try:
        run(args, outdir, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run(args, outdir, work):
    for path in sorted(glob.glob(os.path.join(args.states, "*-*.json"))):
        tag = os.path.basename(path)[:-5]
        prog, config = tag.split("-", 1)
        if config not in capture.CONFIGS or (args.only and prog not in args.only and tag not in args.only):
            continue
        doc = build(tag, json.load(open(path)), os.path.join(work, tag))
        done(outdir, tag, doc)
    for config, (cc, flags) in EXTRA_CONFIGS.items():
        tag = "extra-" + config
        if args.only and "extra" not in args.only and tag not in args.only:
            continue
        doc = build(tag, None, os.path.join(work, tag), EXTRA_SOURCE, [cc] + capture.COMMON + flags)
        done(outdir, tag, doc)


def done(outdir, tag, doc):
    write(os.path.join(outdir, tag + ".json"), doc)
    n = doc["instructions"]
    print("%-22s %4d instructions, %3d where a rule differs from the naive class" %
          (tag, len(n), sum(1 for r in n if "differs" in r)))


if __name__ == "__main__":
    main()
