#!/usr/bin/python3
"""Checks that the recorded AArch64 target states are well formed.

Usage: check_states_test.py DIR (default: tests/data/arm64_states).
Every DIR/*.json but sample.json holds an array of states; sample.json is one
state, a copy of one of them. A state needs the registers x0-x30, sp, pc and
cpsr; memory blocks of even-length hex, sorted and not overlapping, holding
the instruction at pc; procedures and sections with start < end; pc inside a
procedure (or in .plt for PLT stops); the reference's first frame (gdb's
and the observed one) at the registers' pc and sp; and the meta fields. Each
function's first and last instruction must have been recorded.
"""
import copy
import json
import os
import sys
import unittest

MAX_TOTAL_BYTES = 8 << 20
REGS = ["x%d" % i for i in range(31)] + ["sp", "pc", "cpsr"]
META = ["program", "config", "compiler", "flags", "function", "instruction",
        "stop"]


def load(path):
    with open(path) as f:
        return json.load(f)


def addr(value, what):
    if not isinstance(value, str) or not value.startswith("0x"):
        raise ValueError("%s: not a 0x hex string: %r" % (what, value))
    v = int(value[2:], 16)
    if v >= 1 << 64:
        raise ValueError("%s: wider than 64 bits: %s" % (what, value))
    return v


def mem_read(state, adr, n):
    for block in state["memory"]:
        lo = addr(block["address"], "memory address")
        if lo <= adr and adr + n <= lo + len(block["bytes"]) // 2:
            off = adr - lo
            return bytes.fromhex(block["bytes"][2 * off:2 * (off + n)])
    return None


def check_state(s):
    """Answers a list of faults of one state (empty when it is sound)."""
    faults = []
    try:
        regs = s["registers"]
        for r in REGS:
            if r not in regs:
                faults.append("register %s missing" % r)
            else:
                addr(regs[r], "register " + r)
        if faults:
            return faults
        pc, sp = addr(regs["pc"], "pc"), addr(regs["sp"], "sp")
        end = 0
        for block in s["memory"]:
            lo = addr(block["address"], "memory address")
            data = block["bytes"]
            if len(data) % 2 or not data:
                faults.append("memory at 0x%x: hex of odd or no length" % lo)
                continue
            bytes.fromhex(data)
            if lo < end:
                faults.append("memory at 0x%x: unsorted or overlapping" % lo)
            end = lo + len(data) // 2
        if mem_read(s, pc, 4) is None:
            faults.append("no code bytes at pc 0x%x" % pc)
        if mem_read(s, sp, 8) is None:
            faults.append("no stack memory at sp 0x%x" % sp)
        procs = []
        for p in s["procedures"]:
            lo, hi = addr(p["start"], "procedure"), addr(p["end"], "procedure")
            if not p["name"] or lo >= hi:
                faults.append("bad procedure %r" % p)
            procs.append((lo, hi, p["name"]))
        sections = {}
        for sec in s["sections"]:
            lo, hi = addr(sec["start"], "section"), addr(sec["end"], "section")
            if not sec["name"] or lo >= hi:
                faults.append("bad section %r" % sec)
            sections[sec["name"]] = (lo, hi)
        if ".text" not in sections:
            faults.append("no .text section")
        meta = s["meta"]
        for k in META:
            if k not in meta:
                faults.append("meta.%s missing" % k)
        inside = [p for p in procs if p[0] <= pc < p[1]]
        if meta.get("function") == ".plt":
            lo, hi = sections.get(".plt", (0, 0))
            if not lo <= pc < hi:
                faults.append("PLT stop at 0x%x outside .plt" % pc)
            start = lo
        elif not inside:
            faults.append("pc 0x%x inside no procedure" % pc)
            start = None
        else:
            if inside[0][2] != meta.get("function"):
                faults.append("pc 0x%x is in %s, meta says %s" % (
                    pc, inside[0][2], meta.get("function")))
            start = inside[0][0]
        if start is not None and meta.get("instruction") != (pc - start) // 4:
            faults.append("meta.instruction %r is not (pc - start) / 4" %
                          meta.get("instruction"))
        ref = s["reference"]
        frames, observed = ref["frames"], ref["observed"]
        if not frames or not observed:
            faults.append("reference without frames")
            return faults
        for name, chain in (("frames", frames), ("observed", observed)):
            first = (addr(chain[0]["pc"], "frame pc"),
                     addr(chain[0]["sp"], "frame sp"))
            if first != (pc, sp):
                faults.append("reference.%s[0] is not the registers' pc/sp" %
                              name)
        for f in observed[1:]:
            adr = addr(f["pc"], "frame pc")
            if not any(p[0] <= adr <= p[1] for p in procs):
                faults.append("observed caller 0x%x outside procedures" % adr)
        agree = [(addr(f["pc"], "pc"), addr(f["sp"], "sp")) for f in frames] \
            == [(addr(f["pc"], "pc"), addr(f["sp"], "sp")) for f in observed]
        if ref["gdb_agrees"] != agree:
            faults.append("gdb_agrees does not match the chains")
    except (KeyError, TypeError, ValueError, AttributeError) as exc:
        faults.append("malformed: %s: %s" % (type(exc).__name__, exc))
    return faults


def check_file(path):
    faults = []
    states = load(path)
    if not isinstance(states, list) or not states:
        return ["%s: not a non-empty array of states" % path]
    covered = {}
    for n, s in enumerate(states):
        faults += ["%s[%d]: %s" % (path, n, f) for f in check_state(s)]
        if isinstance(s, dict) and isinstance(s.get("meta"), dict):
            covered.setdefault(s["meta"].get("function"), set()).add(
                s["meta"].get("instruction"))
    if faults:
        return faults
    procs = {p["name"]: (int(p["start"], 16), int(p["end"], 16))
             for p in states[0]["procedures"]}
    for name, seen in covered.items():
        if name == ".plt":
            continue
        last = (procs[name][1] - procs[name][0]) // 4 - 1
        for idx in (0, last):
            if idx not in seen:
                faults.append("%s: %s instruction %d not recorded" %
                              (path, name, idx))
    return faults


class CommittedStates(unittest.TestCase):
    def test_states_are_well_formed(self):
        files = sorted(f for f in os.listdir(DIR)
                       if f.endswith(".json") and f != "sample.json")
        self.assertGreaterEqual(len(files), 10)
        faults, total, programs = [], 0, set()
        for f in files:
            path = os.path.join(DIR, f)
            total += os.path.getsize(path)
            faults += check_file(path)
            programs.add(load(path)[0]["meta"]["program"])
        self.assertEqual(faults, [])
        self.assertLess(total, MAX_TOTAL_BYTES)
        # The programs the states came from are kept to renew them.
        src = os.path.join(DIR, "..", "..", "..", "scripts", "capture",
                           "programs")
        for p in programs:
            self.assertTrue(os.path.exists(os.path.join(src, p)), p)

    def test_sample_is_a_recorded_state_a_few_calls_deep(self):
        sample = load(os.path.join(DIR, "sample.json"))
        self.assertIsInstance(sample, dict)
        self.assertEqual(check_state(sample), [])
        self.assertGreaterEqual(len(sample["reference"]["observed"]), 3)
        self.assertTrue(sample["reference"]["gdb_agrees"])
        meta = sample["meta"]
        states = load(os.path.join(
            DIR, "%s-%s.json" % (meta["program"][:-2], meta["config"])))
        self.assertIn(sample, states)


class Checker(unittest.TestCase):
    """The checker itself finds each kind of damage."""

    def test_rejects_damaged_states(self):
        good = load(os.path.join(DIR, "sample.json"))
        self.assertEqual(check_state(good), [])

        def odd_hex(s):
            s["memory"][0]["bytes"] += "0"

        def pc_outside(s):
            s["registers"]["pc"] = "0x10"

        def frame0_mismatch(s):
            s["reference"]["frames"][0]["sp"] = "0x8"

        def observed_mismatch(s):
            s["reference"]["observed"][0]["pc"] = "0x4"

        def no_register(s):
            del s["registers"]["x30"]

        def bad_hex_text(s):
            s["registers"]["x3"] = "12"

        def overlap(s):
            s["memory"].append(dict(s["memory"][-1]))

        def bad_procedure(s):
            s["procedures"][0]["end"] = s["procedures"][0]["start"]

        def missing_meta(s):
            del s["meta"]["instruction"]

        def agreement_lies(s):
            s["reference"]["gdb_agrees"] = not s["reference"]["gdb_agrees"]

        def not_an_object(s):
            s["memory"] = 7

        for damage in (odd_hex, pc_outside, frame0_mismatch,
                       observed_mismatch, no_register, bad_hex_text, overlap,
                       bad_procedure, missing_meta, agreement_lies,
                       not_an_object):
            s = copy.deepcopy(good)
            damage(s)
            self.assertNotEqual(check_state(s), [], damage.__name__)


if __name__ == "__main__":
    DIR = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "data",
        "arm64_states")
    unittest.main(verbosity=2)
