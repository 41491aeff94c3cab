# Runs inside gdb-multiarch (gdb -batch -x gdb_record.py PROGRAM) against a
# program stopped in qemu-aarch64's gdb stub. capture.py starts both and
# passes the job in the JSON file named by $CAPTURE_CONFIG:
#   socket      the stub's Unix socket
#   functions   {name: [start, end]} of the functions to trace (ELF values)
#   main        ELF value of main (gives the load bias of a PIE program)
#   plt         [start, end] of .plt (ELF values) or null
#   step_plt    also step through the PLT entries the traced code calls
#   max_invocations, max_steps, max_stops   bounds of the run
#   output      where to write the stops (one JSON object a line)
#
# Each traced invocation is single-stepped from its first instruction until
# it has returned; every instruction address is recorded at its first
# execution. Calls to functions that are not traced are run at full speed to
# their return address. For every stop the script writes the registers, the
# stack memory at both ends of each frame, gdb's own backtrace (the
# reference: gdb unwinds by the programs' DWARF call-frame information) and
# the chain of callers actually observed: for each pending call of the traced
# code, pc = the return address and sp = the stack pointer at the call, then
# gdb's chain above the outermost traced call, taken at that call's entry
# where gdb is exact. The observed chain checks the reference: gdb errs where
# a compiler's call-frame information is not exact at every instruction, and
# it adds frames for tail calls from call-site debug information. These, and
# the frames of inlined calls, are left out of "frames" (they have no frame
# on the stack) and listed under "virtual_frames".
import json
import os

import gdb

MASK = (1 << 64) - 1
FRAME_BOTTOM = 160  # bytes read from each frame's sp upwards
FRAME_TOP = 96      # bytes read below the next frame's sp (the frame's top)
MAX_FRAMES = 64

cfg = json.load(open(os.environ["CAPTURE_CONFIG"]))
out = open(cfg["output"], "w")

for cmd in ("set pagination off", "set confirm off", "set width 0",
            "set sysroot /usr/aarch64-linux-gnu",
            "set backtrace limit %d" % MAX_FRAMES):
    gdb.execute(cmd, to_string=True)
gdb.execute("target remote " + cfg["socket"], to_string=True)

state = {"exited": False, "stops": 0, "steps": 0}


def on_exit(_event):
    state["exited"] = True


gdb.events.exited.connect(on_exit)

u64 = gdb.lookup_type("unsigned long")
bias = (int(gdb.parse_and_eval("&main").cast(u64)) - cfg["main"]) & MASK
funcs = {name: ((lo + bias) & MASK, (hi + bias) & MASK)
         for name, (lo, hi) in cfg["functions"].items()}
entries = {lo: name for name, (lo, hi) in funcs.items()}
plt = None
if cfg.get("plt"):
    plt = ((cfg["plt"][0] + bias) & MASK, (cfg["plt"][1] + bias) & MASK)
seen = set()                 # instruction addresses already recorded
invocations = {name: 0 for name in funcs}
REGS = ["x%d" % i for i in range(31)] + ["sp", "pc", "cpsr"]


def reg(name, frame=None):
    frame = frame or gdb.newest_frame()
    return int(frame.read_register(name)) & MASK


def func_at(pc):
    for name, (lo, hi) in funcs.items():
        if lo <= pc < hi:
            return name
    return None


def in_plt(pc):
    return plt is not None and plt[0] <= pc < plt[1]


def interesting(pc):
    return func_at(pc) is not None or (cfg.get("step_plt") and in_plt(pc))


def complete(name):
    lo, hi = funcs[name]
    return all(a in seen for a in range(lo, hi, 4))


def wants(name):
    return invocations[name] < cfg["max_invocations"] and not complete(name)


def read32(adr):
    return int.from_bytes(bytes(gdb.selected_inferior().read_memory(adr, 4)),
                          "little")


def read_ranges(ranges):
    """Reads merged [lo, hi) ranges; parts that cannot be read are left out
    (the top of the stack mapping)."""
    inf = gdb.selected_inferior()
    blocks = []
    for lo, hi in ranges:
        try:
            blocks.append((lo, bytes(inf.read_memory(lo, hi - lo))))
            continue
        except gdb.MemoryError:
            pass
        cur, buf = None, b""
        for a in range(lo, hi, 64):
            try:
                chunk = bytes(inf.read_memory(a, min(64, hi - a)))
            except gdb.MemoryError:
                if buf:
                    blocks.append((cur, buf))
                cur, buf = None, b""
                continue
            if cur is None:
                cur = a
            buf += chunk
        if buf:
            blocks.append((cur, buf))
    return blocks


def merge(ranges):
    merged = []
    for lo, hi in sorted(ranges):
        if merged and lo <= merged[-1][1]:
            merged[-1][1] = max(merged[-1][1], hi)
        else:
            merged.append([lo, hi])
    return merged


def backtrace():
    frames, tails, error = [], [], None
    frame = gdb.newest_frame()
    regs0 = {}
    try:
        while frame is not None and len(frames) < MAX_FRAMES:
            kind = {gdb.TAILCALL_FRAME: "tail call",
                    gdb.INLINE_FRAME: "inline"}.get(frame.type())
            if kind:
                tails.append({"kind": kind, "pc": "0x%x" % (frame.pc() & MASK),
                              "function": frame.name() or "",
                              "before_frame": len(frames)})
                frame = frame.older()
                continue
            entry = {"pc": "0x%x" % (frame.pc() & MASK),
                     "sp": "0x%x" % reg("sp", frame),
                     "fp": "0x%x" % reg("x29", frame),
                     "function": frame.name() or ""}
            # The caller's values of the callee-saved x19-x28 where they
            # differ from the live ones: the ones the inner frame saved.
            saved = {}
            for n in range(19, 29):
                try:
                    v = reg("x%d" % n, frame)
                except (gdb.error, ValueError):
                    continue
                if not frames:
                    regs0[n] = v
                elif regs0.get(n) != v:
                    saved["x%d" % n] = "0x%x" % v
            if saved:
                entry["callee_saved"] = saved
            frames.append(entry)
            last = frame
            frame = frame.older()
        if frame is None and frames:
            reason = last.unwind_stop_reason()
            if reason != gdb.FRAME_UNWIND_NO_REASON:
                error = gdb.frame_stop_reason_string(reason)
    except gdb.error as exc:
        error = str(exc)
    return frames, tails, error


def windows_for(sps):
    """The two ends of every frame, from its sp up and down from the next
    frame's sp, where saved registers and frame records lie."""
    sps = sorted(set(sps))
    ranges = []
    for a, b in zip(sps, sps[1:] + [None]):
        if b is None:
            ranges.append([a, min(MASK, a + FRAME_BOTTOM)])
            continue
        ranges.append([a, min(b, a + FRAME_BOTTOM)])
        ranges.append([max(a, b - FRAME_TOP), b])
    return merge(ranges)


def record(pc, stack, root_chain):
    if pc in seen or state["stops"] >= cfg["max_stops"]:
        return
    seen.add(pc)
    state["stops"] += 1
    regs = {name: "0x%x" % reg(name) for name in REGS}
    frames, tails, error = backtrace()
    observed = [(pc, reg("sp"))] + list(reversed(stack)) + root_chain
    sps = [int(f["sp"], 16) for f in frames] + [s for _, s in observed]
    memory = [{"address": "0x%x" % lo, "bytes": data.hex()}
              for lo, data in read_ranges(windows_for(sps))]
    name = func_at(pc)
    if name is None and in_plt(pc):
        name = ".plt"
    ref = {"frames": frames,
           "observed": [{"pc": "0x%x" % p, "sp": "0x%x" % s}
                        for p, s in observed]}
    if tails:
        ref["virtual_frames"] = tails
    if error:
        ref["stop_reason"] = error
    ref["gdb_agrees"] = [(int(f["pc"], 16), int(f["sp"], 16))
                         for f in frames] == observed
    out.write(json.dumps({"registers": regs, "memory": memory,
                          "reference": ref, "function": name,
                          "function_start": "0x%x" % (
                              funcs[name][0] if name in funcs else plt[0]),
                          "bias": "0x%x" % bias},
                         separators=(",", ":")) + "\n")


def cont():
    if state["exited"]:
        return
    try:
        gdb.execute("continue", to_string=True)
    except gdb.error:
        state["exited"] = True
    if not state["exited"] and gdb.selected_thread() is None:
        state["exited"] = True


def stepi():
    try:
        gdb.execute("stepi", to_string=True)
    except gdb.error:
        state["exited"] = True
    if not state["exited"] and gdb.selected_thread() is None:
        state["exited"] = True


def run_to(ret, sp):
    """Runs until the frame that called with return address ret and stack
    pointer sp has been returned to. Traced functions entered meanwhile are
    traced (nested). Answers False when the program ended first."""
    bp = gdb.Breakpoint("*0x%x" % ret, internal=True)
    try:
        for _ in range(cfg["max_steps"]):
            cont()
            if state["exited"]:
                return False
            pc, cur = reg("pc"), reg("sp")
            if pc == ret and cur == sp:
                return True
            name = entries.get(pc)
            if name and wants(name):
                trace(name)
                if state["exited"]:
                    return False
                if reg("pc") == ret and reg("sp") == sp:
                    return True
        return False
    finally:
        if bp.is_valid():
            bp.delete()


def call_target(pc, op):
    if (op & 0xFC000000) == 0x94000000:             # BL
        off = op & 0x3FFFFFF
        if off & 0x2000000:
            off -= 0x4000000
        return (pc + off * 4) & MASK
    if (op & 0xFFFFFC1F) == 0xD63F0000:             # BLR Xn
        n = (op >> 5) & 31
        return reg("x%d" % n) if n < 31 else None
    return -1                                        # not a call


def trace(name):
    invocations[name] += 1
    stack = [(reg("x30"), reg("sp"))]
    # At its first instruction gdb's chain is exact; frame 1 is stack[0].
    entry_frames = backtrace()[0]
    root_chain = [(int(f["pc"], 16), int(f["sp"], 16))
                  for f in entry_frames[2:]]
    while stack and not state["exited"]:
        if state["steps"] >= cfg["max_steps"]:
            return
        pc, sp = reg("pc"), reg("sp")
        if (pc, sp) == stack[-1]:
            stack.pop()
            continue
        if not interesting(pc):
            # A tail call (or the PLT's branch) left the traced code: the
            # callee returns straight to the innermost pending caller.
            if not run_to(*stack.pop()):
                return
            continue
        record(pc, stack, root_chain)
        state["steps"] += 1
        op = read32(pc)
        target = call_target(pc, op)
        if target == -1:
            stepi()
        elif target is not None and interesting(target):
            stepi()
            stack.append(((pc + 4) & MASK, sp))
        elif not run_to((pc + 4) & MASK, sp):
            return


breakpoints = [gdb.Breakpoint("*0x%x" % lo, internal=True) for lo in entries]
while not state["exited"] and state["steps"] < cfg["max_steps"]:
    if all(not wants(n) for n in funcs):
        break
    cont()
    if state["exited"]:
        break
    name = entries.get(reg("pc"))
    if name and wants(name):
        trace(name)
out.close()
print("capture-summary " + json.dumps({"steps": state["steps"],
                                       "stops": state["stops"]}))
if not state["exited"]:
    gdb.execute("kill", to_string=True)
