#!/usr/bin/python3
# Derives the procedure information a debugger would give from debug
# information, for the committed captured states, from the DWARF call-frame
# information of each traced program.
#
#   /usr/bin/python3 scripts/capture/procinfo.py
#
# Options: --only PROGRAM[-CONFIG] (repeatable), --states DIR (default
# tests/data/arm64_states). For every state file PROGRAM-CONFIG.json the
# program is compiled again exactly as capture.py compiles it; the code
# bytes of every procedure held in the states must equal the new build's
# (else the states are stale: renew them with capture.py first). The call-
# frame table (aarch64-linux-gnu-readelf --debug-dump=frames-interp) of each
# function gives, per procedure name, into DIR/procinfo/PROGRAM-CONFIG.json:
#   frameSize     the CFA's offset from its register in the body
#   RSM, FSM, RSO every register the body's row saves: RSM bits 0-30 for
#                 X0-X30, FSM bits 0-31 for V0-V31, and the save area's start
#                 relative to the CFA as a signed 32-bit value: the slot of
#                 the first saved register in the record's save-area order
#                 (X29, X30, X0-X28, then V0-V31). X29 counts as saved only
#                 next below X30, so that X30's slot stays its own.
#   saves         the body row's slot of every saved register, in bytes
#                 below the CFA ({"x19": 16, "v8": 24, ...}), what the
#                 service's answers on saved registers are compared with
#   endOfPrologue the first address of the body (the last row of the
#                 table's leading rows, which only set up the frame)
#   stackOffsets  one entry per table row: offset in the procedure, CFA
#                 offset, and the CFA's register word (58 X29, 62 SP)
#   optimized     1 for -O2 and -O3 builds
# Procedures without call-frame rows (the CRT's) get nothing, so the service
# analyses their code. The tests merge these fields into the states'
# procedure records by name.
import argparse
import glob
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import capture  # noqa: E402

REG_WORD = {"sp": 62, "x29": 58}


def cfi_tables(exe):
    out = subprocess.run(["aarch64-linux-gnu-readelf", "--debug-dump=frames-interp", exe],
                         capture_output=True, text=True, check=True, timeout=60).stdout
    tables, cols, rows, rng = [], None, None, None
    for line in out.splitlines() + [""]:
        m = re.match(r"^[0-9a-f]+ [0-9a-f]+ [0-9a-f]+ FDE .*pc=([0-9a-f]+)\.\.([0-9a-f]+)", line)
        if m or not line.strip():
            if rng:
                # An FDE without rows keeps the CIE's rule: CFA = SP, nothing saved.
                tables.append((rng, rows or [{"loc": rng[0], "CFA": "sp+0"}]))
            rows, cols = [], None
            rng = (int(m.group(1), 16), int(m.group(2), 16)) if m else None
            continue
        if rng is None:
            continue
        f = line.split()
        if f[0] == "LOC":
            cols = f[1:]
            continue
        if cols and re.match(r"^[0-9a-f]{8,}$", f[0]):
            row = dict(zip(cols, f[1:]))
            row["loc"] = int(f[0], 16)
            rows.append(row)
    return tables


def cfa_of(row):
    m = re.match(r"^(sp|x29)\+(\d+)$", row.get("CFA", ""))
    return (m.group(1), int(m.group(2))) if m else None


def slot(row, reg):
    m = re.match(r"^c-(\d+)$", row.get(reg, "u"))
    return int(m.group(1)) if m else None


def derive(lo, hi, rows, optimized):
    # The leading rows only set up the frame: the CFA offset grows and no
    # saved register is given up.
    body = 0
    for n in range(1, len(rows)):
        a, b = rows[n - 1], rows[n]
        ca, cb = cfa_of(a), cfa_of(b)
        if not ca or not cb:
            break
        lost = any(slot(a, r) is not None and slot(b, r) is None for r in ("x29", "ra"))
        if lost or (ca[0] == cb[0] and cb[1] < ca[1]):
            break
        body = n
    row = rows[body]
    cfa = cfa_of(row)
    if not cfa:
        return None
    rec = {"frameSize": cfa[1], "endOfPrologue": "0x%x" % row["loc"],
           "optimized": 1 if optimized else 0}
    saves = {}
    for col in row:
        m = re.match(r"^(x|v)(\d+)$", col) if col != "loc" else None
        name = "x30" if col == "ra" else col
        if (m or col == "ra") and slot(row, col) is not None:
            saves[name] = slot(row, col)
    rsm, fsm = 0, 0
    for name in saves:
        n = int(name[1:])
        if name[0] == "x" and n <= 30:
            rsm |= 1 << n
        elif name[0] == "v" and n <= 31:
            fsm |= 1 << n
    s29, s30 = saves.get("x29"), saves.get("x30")
    if s29 is not None and s30 is not None and s29 != s30 + 8:
        rsm &= ~(1 << 29)
    order = [29, 30] + list(range(29))
    first = next((n for n in order if rsm >> n & 1), None)
    if first is not None:
        rso = -saves["x%d" % first]
    elif fsm:
        rso = -max(saves[v] for v in saves if v[0] == "v")
    else:
        rso = 0
    rec["RSM"] = rsm
    rec["FSM"] = fsm
    rec["RSO"] = rso & 0xFFFFFFFF
    rec["saves"] = dict(sorted(saves.items(), key=lambda kv: (kv[0][0], int(kv[0][1:]))))
    offs = []
    for r in rows:
        c = cfa_of(r)
        if c and r["loc"] < hi:
            offs.append({"procOffset": r["loc"] - lo, "stackOffset": c[1], "regNum": REG_WORD[c[0]]})
    rec["stackOffsets"] = offs
    return rec


def code_matches(states, data, sections, funcs):
    bias = None
    by_name = {name: (lo, hi) for lo, hi, name in funcs}
    for p in states[0]["procedures"]:
        if p["name"] in by_name:
            bias = int(p["start"], 16) - by_name[p["name"]][0]
            break
    if bias is None:
        return None
    for state in states[:50]:
        for m in state["memory"]:
            adr = int(m["address"], 16) - bias
            blob = bytes.fromhex(m["bytes"])
            if any(lo <= adr < hi for lo, hi, _ in funcs):
                if capture.file_bytes(data, sections, adr, adr + len(blob)) != blob:
                    return None
    return bias


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--only", action="append", default=[])
    ap.add_argument("--states", default=os.path.join(capture.ROOT, "tests", "data", "arm64_states"))
    args = ap.parse_args()
    outdir = os.path.join(args.states, "procinfo")
    os.makedirs(outdir, exist_ok=True)
    work = tempfile.mkdtemp(prefix="arm64-procinfo-")
    for path in sorted(glob.glob(os.path.join(args.states, "*-*.json"))):
        tag = os.path.basename(path)[:-5]
        prog, config = tag.split("-", 1)
        if config not in capture.CONFIGS or (args.only and prog not in args.only and tag not in args.only):
            continue
        states = json.load(open(path))
        exe = os.path.join(work, tag)
        capture.compile_program(os.path.join(capture.HERE, "programs", prog + ".c"), exe, config)
        data, sections, funcs = capture.read_elf(exe)
        bias = code_matches(states, data, sections, funcs)
        if bias is None:
            raise SystemExit("%s: the states' code differs from a new build; renew them" % tag)
        tables = cfi_tables(exe)
        out = {}
        for lo, hi, name in funcs:
            for (tlo, thi), rows in tables:
                if tlo == lo:
                    flags = capture.CONFIGS[config][1]
                    rec = derive(lo, hi, rows, "-O2" in flags or "-O3" in flags)
                    if rec:
                        rec["endOfPrologue"] = "0x%x" % (int(rec["endOfPrologue"], 16) + bias)
                        out[name] = rec
        with open(os.path.join(outdir, tag + ".json"), "w") as f:
            json.dump(out, f, indent=1, sort_keys=True)
            f.write("\n")
        print("%-22s %d procedures" % (tag, len(out)))


if __name__ == "__main__":
    main()
