#!/usr/bin/python3
# Captures real AArch64 target states for the unwinder and classifier tests.
#
# Renew the committed states with this one command (from the checkout root;
# it needs gcc-aarch64-linux-gnu, libc6-dev-arm64-cross, qemu-user,
# gdb-multiarch, clang and lld, all listed in scripts/packages.txt):
#
#   /usr/bin/python3 scripts/capture/capture.py
#
# Options: --only PROGRAM[-CONFIG] (repeatable) to renew a part,
# --out DIR (default tests/data/arm64_states), --keep DIR to keep the binaries.
#
# For every program in programs/*.c and every compiler configuration below,
# the program is compiled for AArch64 Linux, started under qemu-aarch64 with
# its gdb stub on a Unix socket (no network port is opened), and
# gdb-multiarch runs gdb_record.py, which single-steps the chosen functions
# and records one stop per instruction address. Each stop becomes one target
# state in the JSON form the test debugger reads:
#   {"registers": {"x0": "0x..", ..., "sp", "pc", "cpsr"},
#    "memory": [{"address": "0x..", "bytes": "<hex>"}],
#    "procedures": [{"name", "start", "end"}],
#    "sections": [{"name", "start", "end"}],
#    "reference": {"frames": [{"pc", "sp", "fp", "function",
#                              "callee_saved": {"x19": ..}}...],
#                  "observed": [{"pc", "sp"}...], "gdb_agrees": bool,
#                  "virtual_frames": [...], "stop_reason": "..."},
#    "meta": {"program", "config", "compiler", "flags", "function",
#             "instruction", "stop"}}
# The test debugger ignores "reference" and "meta" when it reads the state.
# reference.frames is gdb's backtrace down to main (gdb unwinds by the DWARF
# call-frame information), frame 0 being the registers; "callee_saved" gives
# the caller's x19-x28 where they differ from the inner frame's.
# reference.observed is the same chain as seen while stepping (return
# address and sp of every pending call; above the outermost traced call,
# gdb's chain at that call's first instruction): it is right where gdb is
# not, and "gdb_agrees" says whether the two are equal. gdb errs where the
# call-frame information is not exact at that instruction (clang 14 describes
# the frame only after the whole prologue and not in epilogues; the PLT has
# none), and it shows a frame for a tail call that no longer exists, from
# call-site debug information: those, and the frames of inlined calls, are
# left out of "frames" and listed in "virtual_frames" ({"kind": "tail call"
# or "inline", "pc", "function", "before_frame": index in "frames"}). meta.instruction is the stop's index in its function
# (from the start of .plt for PLT stops).
# Memory holds both ends of every frame on the stack and the code of every
# function in the chain (and the PLT when a frame is in it). Every wait is
# bounded.
import argparse
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SYSROOT = "/usr/aarch64-linux-gnu"
GDB_TIMEOUT = 240      # seconds for one program run under gdb
SOCKET_TIMEOUT = 10    # seconds for qemu to open its gdb socket

COMMON = ["-g", "-fasynchronous-unwind-tables", "-Wall", "-Wextra"]
CONFIGS = {
    "gcc-O0": ("aarch64-linux-gnu-gcc", ["-O0"]),
    "gcc-O2": ("aarch64-linux-gnu-gcc", ["-O2"]),
    "gcc-O2-nofp": ("aarch64-linux-gnu-gcc", ["-O2", "-fomit-frame-pointer"]),
    "clang-O0": ("clang", ["--target=aarch64-linux-gnu", "-fuse-ld=lld",
                           "-O0"]),
    "clang-O2": ("clang", ["--target=aarch64-linux-gnu", "-fuse-ld=lld",
                           "-O2"]),
    "clang-O3-nofp": ("clang", ["--target=aarch64-linux-gnu", "-fuse-ld=lld",
                                "-O3", "-fomit-frame-pointer"]),
}
# Program -> (functions to trace, step into the PLT, configurations). The
# configurations per program are the ones that show what it is for, so that
# the committed states stay a few MB (gcc 12 emits the same code at -O3 as
# at -O2 for all of them but varargs, whose -O3 code has paths for no
# arguments that the program never takes).
PROGRAMS = {
    "frames": (["leaf_add", "small_frame", "medium_frame", "large_frame",
                "huge_frame"], False,
               ["gcc-O0", "gcc-O2", "gcc-O2-nofp", "clang-O2", "clang-O3-nofp"]),
    "varargs": (["vsum", "sum_va", "mix_va"], False, ["gcc-O0", "clang-O2"]),
    "fpregs": (["scale", "poly", "outer"], False,
               ["gcc-O2", "gcc-O2-nofp", "clang-O2", "clang-O3-nofp"]),
    "tailcall": (["tc_target", "tc_middle", "tc_top", "die", "checked",
                  "after_checked"], False, ["gcc-O0", "gcc-O2", "clang-O2"]),
    "recurse": (["bottom", "depth", "vla_sum", "alloca_sum"], False,
                ["gcc-O2", "clang-O0", "clang-O3-nofp"]),
    "plt": (["use_libc"], True, ["gcc-O2", "clang-O2"]),
    "habits": (["spill32", "spill_many", "keep_regs", "keep_fp", "wrapped"],
               False, ["gcc-O2", "gcc-O2-nofp", "clang-O2", "clang-O3-nofp"]),
}
# The embedded sample of `cpuhost backtrace`: in this capture, the stop at
# the last call (BL) of this function, a few calls deep.
SAMPLE = ("frames-gcc-O2", "small_frame")
BOUNDS = {"max_invocations": 4, "max_steps": 20000, "max_stops": 2000}


# --- ELF (64-bit little-endian) -------------------------------------------

def read_elf(path):
    data = open(path, "rb").read()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        raise SystemExit("%s: not a 64-bit little-endian ELF file" % path)
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    shdrs = []
    for i in range(shnum):
        (name, typ, flags, addr, off, size, link, _info, _align,
         entsize) = struct.unpack_from("<IIQQQQIIQQ", data,
                                       shoff + i * shentsize)
        shdrs.append(dict(name=name, type=typ, flags=flags, addr=addr,
                          off=off, size=size, link=link, entsize=entsize))
    strtab = shdrs[shstrndx]

    def cstr(sec, off):
        start = sec["off"] + off
        return data[start:data.index(b"\0", start)].decode()

    sections = []
    for sh in shdrs:
        sh["label"] = cstr(strtab, sh["name"])
        if sh["flags"] & 2 and sh["size"]:            # SHF_ALLOC
            sections.append(sh)
    funcs = []
    for sh in shdrs:
        if sh["type"] != 2:                           # SHT_SYMTAB
            continue
        names = shdrs[sh["link"]]
        for k in range(sh["size"] // sh["entsize"]):
            name, info, _other, shndx, value, size = struct.unpack_from(
                "<IBBHQQ", data, sh["off"] + k * sh["entsize"])
            if info & 0xF == 2 and size and shndx:    # STT_FUNC, defined
                funcs.append((value, value + size, cstr(names, name)))
    funcs = sorted(set(funcs))
    return data, sections, funcs


def file_bytes(data, sections, lo, hi):
    """Bytes of [lo, hi) from the file image of the PROGBITS sections."""
    for sh in sections:
        if sh["type"] == 1 and sh["addr"] <= lo and hi <= sh["addr"] + sh["size"]:
            off = sh["off"] + lo - sh["addr"]
            return data[off:off + hi - lo]
    return None


# --- running ----------------------------------------------------------------

def compiler_version(cc):
    out = subprocess.run([cc, "--version"], capture_output=True, text=True,
                         timeout=30).stdout
    return out.splitlines()[0].strip() if out else cc


def compile_program(src, exe, config):
    cc, flags = CONFIGS[config]
    cmd = [cc] + COMMON + flags + [src, "-o", exe]
    subprocess.run(cmd, check=True, timeout=120)
    return cmd


def run_capture(exe, work, job):
    sock = os.path.join(work, "gdb.sock")
    if os.path.exists(sock):
        os.unlink(sock)
    job = dict(job, socket=sock, output=os.path.join(work, "stops.jsonl"))
    cfg_path = os.path.join(work, "job.json")
    json.dump(job, open(cfg_path, "w"))
    # An empty environment and a fixed seed (AT_RANDOM) make the stack the
    # same from run to run, so renewed states differ only where code does.
    qemu = subprocess.Popen(
        ["/usr/bin/qemu-aarch64", "-L", SYSROOT, "-s", str(64 << 20),
         "-seed", "1", "-g", sock, exe],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL, start_new_session=True, env={})
    try:
        deadline = time.monotonic() + SOCKET_TIMEOUT
        while not os.path.exists(sock):
            if time.monotonic() > deadline or qemu.poll() is not None:
                raise SystemExit("qemu-aarch64 did not open its gdb socket")
            time.sleep(0.05)
        env = dict(os.environ, CAPTURE_CONFIG=cfg_path)
        try:
            gdb = subprocess.run(
                ["gdb-multiarch", "-nx", "-batch", "-x",
                 os.path.join(HERE, "gdb_record.py"), exe],
                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                env=env, timeout=GDB_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise SystemExit("gdb-multiarch did not finish %s within %d s" %
                             (exe, GDB_TIMEOUT))
        if gdb.returncode != 0 or "Traceback" in gdb.stderr:
            sys.stderr.write(gdb.stdout[-4000:] + gdb.stderr[-4000:])
            raise SystemExit("gdb_record.py failed on " + exe)
        summary = [json.loads(line.split(" ", 1)[1])
                   for line in gdb.stdout.splitlines()
                   if line.startswith("capture-summary ")]
        if not summary:
            raise SystemExit("gdb_record.py ended early on " + exe)
        if (summary[0]["steps"] >= job["max_steps"] or
                summary[0]["stops"] >= job["max_stops"]):
            print("warning: %s reached the step or stop bound; raise BOUNDS"
                  % exe)
    finally:
        if qemu.poll() is None:
            os.killpg(qemu.pid, signal.SIGKILL)
        qemu.wait(timeout=30)
    with open(job["output"]) as f:
        return [json.loads(line) for line in f]


def hexa(v):
    return "0x%x" % v


def build_states(stops, data, sections, funcs, meta_base):
    by_name = {name: (lo, hi) for lo, hi, name in funcs}
    plt = next((s for s in sections if s["label"] == ".plt"), None)
    exec_secs = [s for s in sections if s["flags"] & 4]     # SHF_EXECINSTR
    states = []
    for n, stop in enumerate(stops):
        bias = int(stop["bias"], 16)
        code = set()
        for frame in stop["reference"]["frames"] + stop["reference"]["observed"]:
            pc = (int(frame["pc"], 16) - bias) & (2**64 - 1)
            for lo, hi, _ in funcs:
                if lo <= pc < hi or (pc == hi and lo < pc):
                    code.add((lo, hi))      # a call that ends its function
            if plt and plt["addr"] <= pc < plt["addr"] + plt["size"]:
                code.add((plt["addr"], plt["addr"] + plt["size"]))
        memory = list(stop["memory"])
        for lo, hi in sorted(code):
            blob = file_bytes(data, sections, lo, hi)
            if blob is not None:
                memory.append({"address": hexa(lo + bias), "bytes": blob.hex()})
        memory.sort(key=lambda m: int(m["address"], 16))
        start = int(stop["function_start"], 16)
        pc = int(stop["registers"]["pc"], 16)
        meta = dict(meta_base, function=stop["function"],
                    instruction=(pc - start) // 4, stop=n)
        states.append({
            "registers": stop["registers"],
            "memory": memory,
            "procedures": [{"name": name, "start": hexa(lo + bias),
                            "end": hexa(hi + bias)} for lo, hi, name in funcs],
            "sections": [{"name": s["label"], "start": hexa(s["addr"] + bias),
                          "end": hexa(s["addr"] + s["size"] + bias)}
                         for s in exec_secs],
            "reference": stop["reference"],
            "meta": meta,
        })
    return states


def opcode_at(state, adr):
    for block in state["memory"]:
        lo = int(block["address"], 16)
        off = adr - lo
        if 0 <= off and off + 4 <= len(block["bytes"]) // 2:
            return int.from_bytes(bytes.fromhex(
                block["bytes"][2 * off:2 * off + 8]), "little")
    return None


def pick_sample(states, function):
    calls = [s for s in states if s["meta"]["function"] == function and
             (opcode_at(s, int(s["registers"]["pc"], 16)) or 0)
             & 0xFC000000 == 0x94000000]
    if not calls:
        raise SystemExit("no call instruction in %s for the sample" % function)
    return max(calls, key=lambda s: s["meta"]["instruction"])


def write_states(path, states):
    with open(path, "w") as f:
        f.write("[\n")
        f.write(",\n".join(json.dumps(s, separators=(",", ":"))
                           for s in states))
        f.write("\n]\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--only", action="append", default=[])
    ap.add_argument("--out", default=os.path.join(ROOT, "tests", "data",
                                                  "arm64_states"))
    ap.add_argument("--keep")
    args = ap.parse_args()
    for tool in ("aarch64-linux-gnu-gcc", "clang", "qemu-aarch64",
                 "gdb-multiarch"):
        if shutil.which(tool) is None:
            raise SystemExit("missing %s: bash scripts/install-deps.sh" % tool)
    os.makedirs(args.out, exist_ok=True)
    versions = {}
    work = tempfile.mkdtemp(prefix="arm64-capture-")
    try:
        for prog, (chosen, step_plt, configs) in PROGRAMS.items():
            for config in configs:
                tag = "%s-%s" % (prog, config)
                if args.only and prog not in args.only and tag not in args.only:
                    continue
                src = os.path.join(HERE, "programs", prog + ".c")
                exe = os.path.join(args.keep or work, tag)
                cmd = compile_program(src, exe, config)
                data, sections, funcs = read_elf(exe)
                names = {name: (lo, hi) for lo, hi, name in funcs}
                plt = next((s for s in sections if s["label"] == ".plt"), None)
                job = dict(BOUNDS, functions={n: names[n] for n in chosen},
                           main=names["main"][0], step_plt=step_plt,
                           plt=[plt["addr"], plt["addr"] + plt["size"]]
                           if plt else None)
                t0 = time.monotonic()
                stops = run_capture(exe, work, job)
                cc = CONFIGS[config][0]
                versions.setdefault(cc, compiler_version(cc))
                meta = {"program": prog + ".c", "config": config,
                        "compiler": versions[cc],
                        "flags": " ".join(cmd[1:-3])}
                states = build_states(stops, data, sections, funcs, meta)
                path = os.path.join(args.out, tag + ".json")
                write_states(path, states)
                if tag == SAMPLE[0]:
                    with open(os.path.join(args.out, "sample.json"), "w") as f:
                        json.dump(pick_sample(states, SAMPLE[1]), f, indent=1)
                        f.write("\n")
                agree = sum(1 for s in states if s["reference"]["gdb_agrees"])
                print("%-22s %4d states, gdb agrees on %4d, %6.1f s,"
                      " %7d bytes" % (tag, len(states), agree,
                                      time.monotonic() - t0,
                                      os.path.getsize(path)))
                sys.stdout.flush()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
