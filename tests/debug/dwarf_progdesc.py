#!/usr/bin/env python3
"""Test support: turns the DWARF type records of an object file compiled
with gcc -g -O0 into a program description that the variable-descriptor
tests write through the debug-object builder.

Usage: dwarf_progdesc.py OBJECT OUTPUT

Each line of the description is one record, fields separated by blanks:

  lang LC
  struct ID STM SIZE NAME          (STM 5 struct/class, 7 union)
  member ID NAME OFFSET BITSIZE TYPE     (OFFSET: bytes, or bits when BITSIZE > 0)
  end ID
  enum ID SIZE NAME N V1 .. VN
  typedef ID NAME TYPE
  var NAME TYPE
  expect NAME BT SIZE BITSIZE BITOFFSET NTQ Q.. NDIM LO HI ..

TYPE is "BT REF NTQ Q.. NDIM LO HI .." with REF the ID of the struct,
union, enum or typedef (-1 for none), the qualifiers outermost first and
the array bounds innermost first.  An expect record is the compiler's own
view of a variable or member with every typedef resolved: the basic type
after the typedefs, the whole qualifier list, the bounds, the byte size
(DW_AT_byte_size of the type, or element count times element size), and
for a bit field its width and its bit offset from the start of its struct.

With --lines the input is a linked executable and the description holds
its procedures and line tables instead, with the answers of the real tools
for every instruction address (objdump -d gives the instructions,
addr2line and llvm-symbolizer-14 answer in batch mode):

  proc NAME LOW HIGH LINE          (one per subprogram with code; blanks
                                   in NAME become '_')
  line ADDR LINE                   (rows in address order, one per address)
  insn ADDR A2L SYM                (the line each tool gives, -1 for none)

Usage: dwarf_progdesc.py --lines EXECUTABLE OUTPUT
"""

import re
import subprocess
import sys

from elftools.elf.elffile import ELFFile

# Basic types of the library.
BT = {
    'Adr': 1, 'Char': 2, 'UChar': 3, 'Short': 4, 'UShort': 5, 'Int': 6, 'UInt': 7,
    'Long': 8, 'ULong': 9, 'Float': 10, 'Double': 11, 'Struct': 12, 'Union': 13,
    'Enum': 14, 'Typedef': 15, 'LongLong': 16, 'ULongLong': 17, 'Void': 23,
    'Logical1': 25, 'LDouble': 30, 'SChar': 31, 'char16_t': 68, 'char32_t': 69,
    'char8_t': 70, 'wchar_t': 71,
}
TQ_POINTER, TQ_FUNCTION, TQ_ARRAY, TQ_REFERENCE, TQ_PROTOTYPE = 1, 2, 3, 4, 5
TQ_CONST, TQ_VOLATILE = 8, 9

LANGUAGES_C = {0x1, 0x2, 0xc, 0x1d, 0x2c}
LANGUAGES_CPP = {0x4, 0x1a, 0x21, 0x2b}


def enum_bt(size, signed):
    if size <= 1:
        return 42 if signed else 33
    if size == 2:
        return 43 if signed else 34
    if size <= 4:
        return 44 if signed else 14
    return 67 if signed else 36


def base_bt(die):
    name = die.attributes['DW_AT_name'].value.decode()
    enc = die.attributes['DW_AT_encoding'].value
    size = die.attributes['DW_AT_byte_size'].value
    if name == 'wchar_t':
        return BT['wchar_t']
    if name == 'char16_t':
        return BT['char16_t']
    if name == 'char32_t':
        return BT['char32_t']
    if name == 'char8_t':
        return BT['char8_t']
    if enc == 0x02:  # boolean
        return BT['Logical1']
    if enc == 0x04:  # float
        return {4: BT['Float'], 8: BT['Double']}.get(size, BT['LDouble'])
    if enc == 0x06:  # signed char
        return BT['SChar'] if name.startswith('signed') else BT['Char']
    if enc == 0x08:  # unsigned char
        return BT['UChar']
    signed = enc == 0x05
    if size == 1:
        return BT['SChar'] if signed else BT['UChar']
    if size == 2:
        return BT['Short'] if signed else BT['UShort']
    if size == 4:
        return BT['Int'] if signed else BT['UInt']
    if 'long long' in name:
        return BT['LongLong'] if signed else BT['ULongLong']
    return BT['Long'] if signed else BT['ULong']


class Converter:
    def __init__(self, dwarf):
        self.dwarf = dwarf
        self.ids = {}  # DIE offset -> ID
        self.lines = []
        self.done = set()

    def ref(self, die, attr='DW_AT_type'):
        if attr not in die.attributes:
            return None
        return die.get_DIE_from_attribute(attr)

    def id_of(self, die):
        return self.ids.setdefault(die.offset, len(self.ids))

    def walk(self, die, through_typedefs):
        """(qualifiers, dims outermost first, base) of a type."""
        tqs, dims = [], []
        t = die
        while True:
            if t is None:
                return tqs, dims, ('bt', BT['Void'], None)
            tag = t.tag
            if tag == 'DW_TAG_pointer_type':
                tqs.append(TQ_POINTER)
            elif tag in ('DW_TAG_reference_type', 'DW_TAG_rvalue_reference_type'):
                tqs.append(TQ_REFERENCE)
            elif tag == 'DW_TAG_const_type':
                tqs.append(TQ_CONST)
            elif tag == 'DW_TAG_volatile_type':
                tqs.append(TQ_VOLATILE)
            elif tag == 'DW_TAG_array_type':
                for sub in t.iter_children():
                    if sub.tag != 'DW_TAG_subrange_type':
                        continue
                    tqs.append(TQ_ARRAY)
                    if 'DW_AT_upper_bound' in sub.attributes:
                        dims.append((0, sub.attributes['DW_AT_upper_bound'].value))
                    elif 'DW_AT_count' in sub.attributes:
                        dims.append((0, sub.attributes['DW_AT_count'].value - 1))
                    else:
                        dims.append((0, -1))
            elif tag == 'DW_TAG_subroutine_type':
                proto = 'DW_AT_prototyped' in t.attributes
                tqs.append(TQ_PROTOTYPE if proto else TQ_FUNCTION)
            elif tag == 'DW_TAG_typedef':
                if not through_typedefs:
                    return tqs, dims, ('typedef', BT['Typedef'], t)
            elif tag == 'DW_TAG_base_type':
                return tqs, dims, ('bt', base_bt(t), None)
            elif tag in ('DW_TAG_structure_type', 'DW_TAG_class_type'):
                return tqs, dims, ('struct', BT['Struct'], t)
            elif tag == 'DW_TAG_union_type':
                return tqs, dims, ('struct', BT['Union'], t)
            elif tag == 'DW_TAG_enumeration_type':
                return tqs, dims, ('enum', BT['Enum'], t)
            else:
                raise SystemExit('unexpected type tag %s' % tag)
            t = self.ref(t)

    def byte_size(self, die):
        t = die
        count = 1
        while t is not None:
            if 'DW_AT_byte_size' in t.attributes and t.tag != 'DW_TAG_array_type':
                return count * t.attributes['DW_AT_byte_size'].value
            if t.tag in ('DW_TAG_pointer_type', 'DW_TAG_reference_type',
                         'DW_TAG_rvalue_reference_type'):
                return count * 8
            if t.tag == 'DW_TAG_array_type':
                for sub in t.iter_children():
                    if sub.tag == 'DW_TAG_subrange_type':
                        if 'DW_AT_upper_bound' in sub.attributes:
                            count *= sub.attributes['DW_AT_upper_bound'].value + 1
                        elif 'DW_AT_count' in sub.attributes:
                            count *= sub.attributes['DW_AT_count'].value
            t = self.ref(t)
        return 0

    def ensure(self, base):
        kind, _, die = base
        if die is not None and die.offset not in self.done:
            self.done.add(die.offset)
            if kind == 'struct':
                self.emit_struct(die)
            elif kind == 'enum':
                self.emit_enum(die)
            elif kind == 'typedef':
                self.emit_typedef(die)
        return -1 if die is None else self.id_of(die)

    def type_text(self, die):
        tqs, dims, base = self.walk(die, False)
        ref = self.ensure(base)
        bt = base[1]
        dims_in = list(reversed(dims))
        return ' '.join(str(x) for x in
                        [bt, ref, len(tqs)] + tqs + [len(dims_in)] +
                        [v for d in dims_in for v in d])

    def expect(self, name, die, bitsize=0, bitoffset=0):
        tqs, dims, base = self.walk(die, True)
        bt = base[1]
        if base[0] == 'enum':
            e = base[2]
            size = e.attributes['DW_AT_byte_size'].value
            values = [c.attributes['DW_AT_const_value'].value for c in e.iter_children()
                      if c.tag == 'DW_TAG_enumerator']
            bt = enum_bt(size, any(v < 0 for v in values))
        dims_in = list(reversed(dims))
        self.lines.append(' '.join(str(x) for x in
                                   ['expect', name, bt, self.byte_size(die), bitsize, bitoffset,
                                    len(tqs)] + tqs + [len(dims_in)] +
                                   [v for d in dims_in for v in d]))

    def member_facts(self, m):
        """(offset in bytes or bits, bit size, bit offset from the struct)."""
        bitsize = m.attributes['DW_AT_bit_size'].value if 'DW_AT_bit_size' in m.attributes else 0
        loc = m.attributes['DW_AT_data_member_location'].value \
            if 'DW_AT_data_member_location' in m.attributes else 0
        if bitsize == 0:
            return loc, 0, 0
        if 'DW_AT_data_bit_offset' in m.attributes:
            bit = m.attributes['DW_AT_data_bit_offset'].value
        else:
            size = m.attributes['DW_AT_byte_size'].value
            bit = loc * 8 + size * 8 - m.attributes['DW_AT_bit_offset'].value - bitsize
        return bit, bitsize, bit

    def emit_struct(self, die):
        members = [m for m in die.iter_children() if m.tag in ('DW_TAG_member', 'DW_TAG_inheritance')]
        # Member types first, so that their records come before this one's.
        texts = []
        for m in members:
            texts.append(self.type_text(self.ref(m)))
        sid = self.id_of(die)
        stm = 7 if die.tag == 'DW_TAG_union_type' else 5
        size = die.attributes['DW_AT_byte_size'].value if 'DW_AT_byte_size' in die.attributes else 0
        name = die.attributes['DW_AT_name'].value.decode() if 'DW_AT_name' in die.attributes \
            else 'anon%d' % sid
        self.lines.append('struct %d %d %d %s' % (sid, stm, size, name))
        for m, text in zip(members, texts):
            mname = m.attributes['DW_AT_name'].value.decode() if 'DW_AT_name' in m.attributes \
                else 'base%d' % m.offset
            off, bitsize, bit = self.member_facts(m)
            self.lines.append('member %d %s %d %d %s' % (sid, mname, off, bitsize, text))
            self.expect(name + '.' + mname, self.ref(m), bitsize, bit)
        self.lines.append('end %d' % sid)

    def emit_enum(self, die):
        eid = self.id_of(die)
        size = die.attributes['DW_AT_byte_size'].value
        name = die.attributes['DW_AT_name'].value.decode() if 'DW_AT_name' in die.attributes \
            else 'anon%d' % eid
        values = [c.attributes['DW_AT_const_value'].value for c in die.iter_children()
                  if c.tag == 'DW_TAG_enumerator']
        self.lines.append('enum %d %d %s %d %s' % (eid, size, name, len(values),
                                                   ' '.join(str(v) for v in values)))

    def emit_typedef(self, die):
        text = self.type_text(self.ref(die))
        tid = self.id_of(die)
        self.lines.append('typedef %d %s %s' % (tid, die.attributes['DW_AT_name'].value.decode(),
                                                text))

    def run(self):
        for cu in self.dwarf.iter_CUs():
            top = cu.get_top_DIE()
            lang = top.attributes['DW_AT_language'].value
            self.lines.append('lang %d' % (3 if lang in LANGUAGES_CPP else 0))
            for die in top.iter_children():
                if die.tag != 'DW_TAG_variable' or 'DW_AT_name' not in die.attributes:
                    continue
                if 'DW_AT_type' not in die.attributes:
                    continue
                name = die.attributes['DW_AT_name'].value.decode()
                t = self.ref(die)
                self.lines.append('var %s %s' % (name, self.type_text(t)))
                self.expect(name, t)
        return self.lines


class LineConverter:
    """Procedures and line rows of the executable's own compilation units."""

    def __init__(self, path, elf):
        self.path = path
        self.dwarf = elf.get_dwarf_info()

    def name_of(self, die):
        for attr in ('DW_AT_linkage_name', 'DW_AT_name'):
            if attr in die.attributes:
                return die.attributes[attr].value.decode()
        for attr in ('DW_AT_specification', 'DW_AT_abstract_origin'):
            if attr in die.attributes:
                return self.name_of(die.get_DIE_from_attribute(attr))
        return None

    def decl_line(self, die):
        if 'DW_AT_decl_line' in die.attributes:
            return die.attributes['DW_AT_decl_line'].value
        for attr in ('DW_AT_specification', 'DW_AT_abstract_origin'):
            if attr in die.attributes:
                return self.decl_line(die.get_DIE_from_attribute(attr))
        return -1

    def procs(self, cu):
        out = []
        for die in cu.iter_DIEs():
            if die.tag != 'DW_TAG_subprogram' or 'DW_AT_low_pc' not in die.attributes:
                continue
            low = die.attributes['DW_AT_low_pc'].value
            high = die.attributes['DW_AT_high_pc']
            high = high.value if high.form == 'DW_FORM_addr' else low + high.value
            name = self.name_of(die) or 'proc%x' % low
            out.append((low, high, name, self.decl_line(die)))
        return out

    def rows(self, cu):
        """{address: line} of the rows of the unit's own file, the last row
        at an address winning, as both tools read them."""
        lp = self.dwarf.line_program_for_CU(cu)
        files = lp['file_entry']
        primary = 0 if lp.header['version'] >= 5 else 1
        primary_name = files[primary].name if primary < len(files) else None
        out = {}
        for entry in lp.get_entries():
            st = entry.state
            if st is None or st.end_sequence:
                continue
            if primary_name is not None and files[st.file - (0 if primary == 0 else 1)].name != primary_name:
                raise SystemExit('%s: rows of a second file are not described' % self.path)
            out[st.address] = st.line
        return out

    def tool_lines(self, cmd, addrs, per_answer):
        text = subprocess.run(cmd, input=''.join('0x%x\n' % a for a in addrs), text=True,
                              capture_output=True, check=True).stdout
        return per_answer(text)

    def run(self):
        lines = []
        procs = []
        rows = {}
        for cu in self.dwarf.iter_CUs():
            lang = cu.get_top_DIE().attributes['DW_AT_language'].value
            lines.append('lang %d' % (3 if lang in LANGUAGES_CPP else 0))
            procs += self.procs(cu)
            rows.update(self.rows(cu))
        procs.sort()
        for low, high, name, line in procs:
            if line < 0:  # lambdas: the line of their first row
                line = next((rows[a] for a in sorted(rows) if low <= a < high), 0)
            lines.append('proc %s %d %d %d' % (re.sub(r'\s+', '_', name), low, high, line))
        for a in sorted(rows):
            if any(low <= a < high for low, high, _, _ in procs):
                lines.append('line %d %d' % (a, rows[a]))
        # Every instruction of the described procedures.
        dump = subprocess.run(['objdump', '-d', '--no-show-raw-insn', self.path], text=True,
                              capture_output=True, check=True).stdout
        insns = []
        for m in re.finditer(r'^\s*([0-9a-f]+):\t', dump, re.M):
            a = int(m.group(1), 16)
            if any(low <= a < high for low, high, _, _ in procs):
                insns.append(a)

        def line_of(text):
            m = re.search(r':(\d+)', text)
            return int(m.group(1)) if m else -1

        a2l = self.tool_lines(['addr2line', '-e', self.path], insns,
                              lambda t: [line_of(x) for x in t.splitlines()])
        sym = self.tool_lines(['llvm-symbolizer-14', '--obj=' + self.path, '--output-style=GNU',
                               '--functions=none'], insns,
                              lambda t: [line_of(x) for x in t.splitlines()])
        if len(a2l) != len(insns) or len(sym) != len(insns):
            raise SystemExit('%s: the tools answered %d and %d lines for %d addresses'
                             % (self.path, len(a2l), len(sym), len(insns)))
        for a, x, y in zip(insns, a2l, sym):
            lines.append('insn %d %d %d' % (a, x, y))
        return lines


def main():
    args = sys.argv[1:]
    line_mode = args[:1] == ['--lines']
    if line_mode:
        args = args[1:]
    if len(args) != 2:
        raise SystemExit(__doc__)
    with open(args[0], 'rb') as f:
        elf = ELFFile(f)
        if not elf.has_dwarf_info():
            raise SystemExit('%s: no DWARF' % args[0])
        if line_mode:
            lines = LineConverter(args[0], elf).run()
        else:
            lines = Converter(elf.get_dwarf_info()).run()
    with open(args[1], 'w') as out:
        out.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
