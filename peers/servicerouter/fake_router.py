#!/usr/bin/python3
"""A small service router for tests: the router's side of the service-router
protocol, seen from a plug-in.

It listens on 127.0.0.1 (an ephemeral port), takes plug-in connections,
answers their handshake with a negotiation of its own, gives each plug-in an
id, answers their requests from a scripted configuration and records every
packet it receives.  It has its own framing, field codec and tables, typed in
from the protocol's description, and numbers its fields and message ids
differently from the plug-in (its dictionary carries extra names, its
message ids start at 100), so that tag mapping and negotiated ids are really
exercised.

Output on stdout, one line each:
  PORT <port>                  once listening
  PONG <n>                     answer to a ping command
  CLOSED <plugin id>           a plug-in connection ended
  EXIT <code>                  a launched plug-in ended
  SEQUENCE OK <plugin id>      with --expect: a plug-in connection ended
  SEQUENCE MISMATCH <plugin id> <names>   after exactly the expected names
Records go to the --record file, one JSON line per received packet (its
header words and decoded fields), flushed before any PONG.
Commands on stdin, one JSON object per line:
  {"send": NAME, "fields": {...}, "plugin": ID, "id": N}
  {"set": {config...}}         replace configuration entries
  {"raw": HEX, "plugin": ID}   send bytes as they stand (damaged input)
  {"close": ID}                close a plug-in connection
  {"ping": N}                  answered once everything received is handled
  {"quit": 1}
The process ends by itself after --lifetime seconds.
"""
import argparse
import json
import os
import re
import selectors
import socket
import stat
import struct
import subprocess
import sys
import time

# --------------------------------------------------------------------------
# Tables

NAMES = """_exec _onSameHostAsCaller _persistent _pid _pluginID accept args argv
client_cookie client_start cookie count data debug_format debugger debugger_opts
direct_connect direct_connect_addr direct_connect_port do_debug envs error_message
error_msg errors found history_buf_size history_dir host hostname is_shared_object
localRN local_only log_full_message message my_plugin_id name name_list
name_value_pairs no_reuse num_persistent num_total persistent pluginID plugin_id
plugin_info plugin_name plugin_pid port providingPluginID reason remoteRN
requesting_plugin_id requesting_plugin_pid rn rn_list serviceName serviceRN
service_name shared_object_name shutdown_message startup_if_not_running success
trace trace_filename value variable wasAccepted wasFound working_dir""".split()
assert len(NAMES) == 69

# Names of our own, so that our numbers differ from the plug-in's.
EXTRA_NAMES = ["AAA_first", "cat", "mmm_middle", "zzz_last"]

STRLIST = "{count:%u4% data:*(count)[%str%] } "

# What the plug-in sends us (our incoming catalogue): name -> (flags, format).
ROUTER_IN = {
    "ConnectionAcceptedEvent": (0x2, "serviceRN:%u4% remoteRN:%u4% accept:%u1% "),
    "DebugPlugin": (0x2, "plugin_name:%str% do_debug:%u1% debugger:%str% debugger_opts:%str% "
                         "debug_format:" + STRLIST),
    "DropServiceConnection": (0x2, "localRN:%u4% serviceRN:%u4% "),
    "DumpPluginLog": (0x12, "plugin_id:%u4% reason:%str% trace:%u1% trace_filename:%str% "
                            "history_dir:%str% history_buf_size:%u8% "),
    "GetConnectedPluginInfo": (0x1, "| plugin_info:{count:%u4% data:*(count)[{_persistent:%u1% "
                                    "_exec:%str% _pid:%u4% _pluginID:%u4% "
                                    "_onSameHostAsCaller:%u1% }] } "),
    "GetEnvironmentVariable": (0x11, "variable:%str% | value:%str% "),
    "LogMessageEvent": (0x2, "message:%str% "),
    "NumPersistentServices": (0x1, "| num_persistent:%u4% num_total:%u4% "),
    "PersistentService": (0x2, "persistent:%u1% "),
    "RegisterServiceList": (0x2, "name_list:" + STRLIST),
    "ReleaseRN": (0x2, "rn:%u4% "),
    "RequestLocation": (0x2, ""),
    "RequestPluginConnect": (0x2, "host:%str% port:%u4% cookie:%u4% "),
    "RequestPluginIdForService": (0x2, "cookie:%u4% serviceName:%str% working_dir:%fn% "
                                       "startup_if_not_running:%u1% "),
    "RequestPluginLaunch": (0x2, "argv:" + STRLIST + "cookie:%u4% client_start:%u1% "
                                 "working_dir:%fn% "),
    "RequestServiceConnection": (0x2, "serviceName:%str% providingPluginID:%u4% "
                                      "name_value_pairs:" + STRLIST + "working_dir:%fn% "
                                      "local_only:%u1% client_cookie:%u4% no_reuse:%u1% "
                                      "client_start:%u1% direct_connect:%u1% "
                                      "direct_connect_port:%u4% "),
    "RequestServiceRouterDisconnect": (0x2, ""),
    "RequestValueOfNameOnPlugin": (0x2, "plugin_id:%u4% name:%str% "),
    "ReserveRNBlock": (0x2, "count:%u4% "),
    "SetEnvironmentVariable": (0x2, "variable:%str% value:%str% "),
    "SetWorkingDir": (0x2, "working_dir:%fn% "),
    "ShutdownNow": (0x2, "shutdown_message:%str% "),
    "StartPluginEvent": (0x2, "cookie:%u4% success:%u1% error_message:%str% "),
    "ValueOfNameOnPluginResponseEvent": (0x2, "requesting_plugin_id:%u4% plugin_id:%u4% "
                                              "name:%str% value:%str% "),
}

# What we send the plug-in: name -> format.
ROUTER_OUT = {
    "ConnectionDroppedEvent": "serviceRN:%u4% remoteRN:%u4% ",
    "ConnectionReplyEvent": "serviceName:%str% localRN:%u4% wasFound:%u1% is_shared_object:%u1% "
                            "wasAccepted:%u1% serviceRN:%u4% plugin_id:%u4% plugin_pid:%u4% "
                            "shared_object_name:%fn% client_cookie:%u4% error_msg:%str% ",
    "ConnectionRequestedEvent": "requesting_plugin_id:%u4% requesting_plugin_pid:%u4% "
                                "serviceRN:%u4% remoteRN:%u4% name_value_pairs:" + STRLIST +
                                "direct_connect:%u1% direct_connect_port:%u4% "
                                "direct_connect_addr:%str% ",
    "ForwardedRequestValueOfNameOnPlugin": "requesting_plugin_id:%u4% my_plugin_id:%u4% "
                                           "name:%str% ",
    "LocationEvent": "hostname:%str% port:%u4% ",
    "PluginConnectedEvent": "cookie:%u4% pluginID:%u4% errors:%str% ",
    "PluginId": "plugin_id:%u4% ",
    "PluginIdForServiceReplyEvent": "cookie:%u4% service_name:%str% plugin_id:%u4% found:%u1% ",
    "RNBlockReservedEvent": "rn_list:{count:%u4% data:%dar%(count, %u4%) } ",
    "RequestLogDump": "reason:%str% trace:%u1% trace_filename:%str% history_dir:%str% "
                      "history_buf_size:%u8% ",
    "ShutdownNowEvent": "shutdown_message:%str% ",
    "StartLogging": "log_full_message:%u1% ",
    "StartPlugin": "args:" + STRLIST + "cookie:%u4% working_dir:%fn% envs:" + STRLIST,
    "ValueOfNameOnPluginEvent": "plugin_id:%u4% name:%str% value:%str% ",
}

# --------------------------------------------------------------------------
# Formats: a list of (name, kind); kind is "u1", "u4", "u8", "str", "fn",
# ("list", "str"), ("list", [items of a record]) or ("dar",).


def parse_items(text, i=0, stop=None):
    items = []
    while i < len(text):
        c = text[i]
        if c == ' ' or c == '|':
            i += 1
            continue
        if stop and text.startswith(stop, i):
            return items, i + len(stop)
        colon = text.index(':', i)
        name = text[i:colon]
        i = colon + 1
        if text.startswith('{count:%u4% data:', i):
            i += len('{count:%u4% data:')
            if text.startswith('%dar%(count, %u4%)', i):
                i += len('%dar%(count, %u4%)')
                kind = ("dar",)
            elif text.startswith('*(count)[%str%]', i):
                i += len('*(count)[%str%]')
                kind = ("list", "str")
            elif text.startswith('*(count)[{', i):
                rec, i = parse_items(text, i + len('*(count)[{'), '}]')
                kind = ("list", rec)
            else:
                raise ValueError(text[i:])
            i = text.index('}', i) + 1
        else:
            end = text.index('%', i + 1)
            kind = text[i + 1:end]
            i = end + 1
        items.append((name, kind))
    return items, i


def split_format(fmt):
    if '|' in fmt:
        a, b = fmt.split('|', 1)
        return parse_items(a)[0], parse_items(b)[0]
    return parse_items(fmt)[0], []


# --------------------------------------------------------------------------
# Binary bodies


class Writer:
    def __init__(self, tags):
        self.buf = bytearray(44)
        self.tags = tags  # name -> our number

    def align(self, n):
        while len(self.buf) % n:
            self.buf.append(0)

    def word(self, v):
        self.align(4)
        self.buf += struct.pack('<I', v & 0xFFFFFFFF)

    def opening(self, tag, code):
        self.word(((tag & 0xFFFFFF) << 8) | code)

    def string(self, tag, s):
        self.opening(tag, 0x10)
        if s is None:
            self.word(0)
            return
        data = s.encode() + b'\0'
        self.word(len(data))
        self.buf += data

    def begin(self, tag, code=0x40):
        self.opening(tag, code)
        self.word(0)
        return len(self.buf)

    def end(self, pos):
        struct.pack_into('<I', self.buf, pos - 4, len(self.buf) - pos)

    def put(self, items, values):
        for name, kind in items:
            self.put_one(name, kind, values.get(name))

    def put_one(self, name, kind, v):
        tag = self.tags[name]
        if kind == "u1":
            self.opening(tag, 0x21)
            self.buf.append(int(v or 0) & 0xFF)
        elif kind == "u4":
            self.opening(tag, 0x24)
            self.word(int(v or 0))
        elif kind == "u8":
            v = int(v or 0)
            self.opening(tag, 0x28)
            self.word(v >> 32)
            self.word(v & 0xFFFFFFFF)
        elif kind in ("str", "fn"):
            self.string(tag, v)
        elif kind[0] == "dar":
            v = v or []
            g = self.begin(tag)
            self.opening(self.tags["count"], 0x24)
            self.word(len(v))
            a = self.begin(self.tags["data"], 0x50)
            self.word(len(v))
            for x in v:
                self.word(x)
            self.end(a)
            self.end(g)
        else:
            v = v or []
            if isinstance(v, dict):  # explicit count, for disagreement tests
                count, elems = v["count"], v["data"]
            else:
                count, elems = len(v), v
            g = self.begin(tag)
            self.opening(self.tags["count"], 0x24)
            self.word(count)
            self.opening(22, 0x24)
            self.word(len(elems))
            for e in elems:
                if kind[1] == "str":
                    self.string(23, e)
                else:
                    r = self.begin(23)
                    self.put(kind[1], e)
                    self.end(r)
            self.end(g)

    def packet(self, sender, receiver, serial, reply, typ, mid, flags, ctx, depth):
        self.word(0)
        hdr = struct.pack('<11I', 44, len(self.buf) - 44, sender, receiver, serial, reply,
                          typ, mid, flags, ctx, depth)
        self.buf[0:44] = hdr
        return bytes(self.buf)


def scan(data, start, end, low_first):
    """The fields of a body region: a list of [tag, code, payload]."""
    fields = []
    i = start
    while True:
        i = (i + 3) & ~3
        if i + 4 > end:
            break
        (word,) = struct.unpack_from('<I', data, i)
        i += 4
        if word == 0:
            break
        code = word & 0xFF
        tag = struct.unpack('<i', struct.pack('<I', word))[0] >> 8
        size = code & 0xF
        if size == 0:
            if i + 4 > end:
                break
            (size,) = struct.unpack_from('<I', data, i)
            i += 4
        payload = data[i:min(i + size, end)]
        fields.append([tag, code, payload, i])
        i += size
    return fields


class Reader:
    def __init__(self, data, start, end, tags, low_first):
        self.data = data
        self.fields = scan(data, start, end, low_first)
        self.tags = tags  # name -> peer number
        self.low_first = low_first

    def take(self, tag):
        for f in self.fields:
            if f[0] == tag:
                self.fields.remove(f)
                return f
        return None

    def get(self, items):
        out = {}
        for name, kind in items:
            out[name] = self.get_one(self.tags.get(name, -1), kind)
        return out

    def get_one(self, tag, kind):
        f = self.take(tag)
        if kind == "u1":
            return f[2][0] if f and f[2] else 0
        if kind == "u4":
            return struct.unpack('<I', f[2][:4])[0] if f and len(f[2]) >= 4 else 0
        if kind == "u8":
            if not f or len(f[2]) < 8:
                return 0
            a, b = struct.unpack('<II', f[2][:8])
            return (b << 32 | a) if self.low_first else (a << 32 | b)
        if kind in ("str", "fn"):
            if not f or not f[2]:
                return None
            return f[2].split(b'\0', 1)[0].decode()
        if f is None:
            return None
        inner = Reader(self.data, f[3], f[3] + len(f[2]), self.tags, self.low_first)
        c = inner.take(self.tags.get("count", -1))
        count = struct.unpack('<I', c[2][:4])[0] if c else 0
        if kind[0] == "dar":
            d = inner.take(self.tags.get("data", -1))
            vals = []
            if d and len(d[2]) >= 4:
                n = struct.unpack('<I', d[2][:4])[0]
                vals = list(struct.unpack_from('<%dI' % n, d[2], 4))
            return {"count": count, "data": vals}
        n = inner.take(22)
        n = struct.unpack('<I', n[2][:4])[0] if n else 0
        elems = []
        for _ in range(n):
            e = inner.take(23)
            if e is None:
                break
            if kind[1] == "str":
                elems.append(e[2].split(b'\0', 1)[0].decode() if e[2] else None)
            else:
                r = Reader(self.data, e[3], e[3] + len(e[2]), self.tags, self.low_first)
                elems.append(r.get(kind[1]))
        return {"count": count, "n": n, "data": elems}


# --------------------------------------------------------------------------
# The negotiation text


def negotiate_text(tags, msgs):
    t = 'name:router vstamp:"1" flags:0x0 tags:(0x%x )[ ' % len(tags)
    t += ''.join(n + ' ' for n in tags) + ' ] '
    t += 'msgs:(0x%x )[ ' % len(msgs)
    for mid, name, flags in msgs:
        t += '{ id:0x%x name:%s flags:0x%x  } ' % (mid, name, flags)
    return t + ' ] '


def parse_negotiate(text):
    tags = re.search(r'tags:\(0x[0-9a-fA-F]+ \)\[(.*?)\]', text, re.S)
    names = tags.group(1).split() if tags else []
    msgs = {}
    for mid, name, flags in re.findall(
            r'\{ id:(0x[0-9a-fA-F]+) name:(\S+) flags:(0x[0-9a-fA-F]+)\s+\}', text):
        msgs[name] = int(mid, 16)
    return names, msgs


# --------------------------------------------------------------------------
# Where plug-ins look for the info file: a directory of the user's own, so
# that no other user can hold its lock or put a file there.  The temporary
# directory (TMP, TEMP or TMPDIR that can be entered, else /tmp when it can
# be written, else ".") when it is one, else $XDG_RUNTIME_DIR when that is
# one, else "servicerouter-<user id>" in the temporary directory, made with
# mode 0700 and never a symbolic link.


def temp_dir():
    for name in ("TMP", "TEMP", "TMPDIR"):
        v = os.environ.get(name)
        if v and os.access(v, os.X_OK):
            return v
    return "/tmp" if os.access("/tmp", os.W_OK | os.X_OK) else "."


def private_dir(d, follow=True):
    try:
        st = os.stat(d) if follow else os.lstat(d)
    except (OSError, TypeError, ValueError):
        return False
    return (stat.S_ISDIR(st.st_mode) and st.st_uid == os.geteuid()
            and not st.st_mode & (stat.S_IWGRP | stat.S_IWOTH))


def default_info_dir():
    tmp = temp_dir()
    if private_dir(tmp):
        return tmp
    runtime = os.environ.get("XDG_RUNTIME_DIR")
    if runtime and private_dir(runtime):
        return runtime
    own = os.path.join(tmp, "servicerouter-%d" % os.geteuid())
    try:
        os.mkdir(own, 0o700)
    except FileExistsError:
        pass
    if not private_dir(own, follow=False):
        sys.exit("fake_router: %s is not a private directory of this user" % own)
    return own


# --------------------------------------------------------------------------
# The router


class Plugin:
    def __init__(self, sock, pid):
        self.sock = sock
        self.inbuf = bytearray()
        self.id = pid
        self.tags = {}     # name -> plug-in's number
        self.ids = {}      # message name -> plug-in's id
        self.negotiated = False
        self.services = {}
        self.names = []    # the names of the packets received, in order
        self.rns = set()   # the RNs that route to this plug-in
        self.pid = 0


class Router:
    def __init__(self, args):
        self.args = args
        self.config = {"plugin_info": [], "num_persistent": [0, 0], "env": {},
                       "spares": 2, "silent": False, "values": {}, "next_rn": 1000}
        if args.config:
            self.config.update(json.loads(args.config))
        names = sorted(NAMES + (EXTRA_NAMES if not args.same_numbers else []))
        self.tags = {n: i for i, n in enumerate(names)}
        self.tag_list = names
        self.in_names = sorted(ROUTER_IN)
        self.in_ids = {n: 100 + i for i, n in enumerate(self.in_names)}
        self.in_by_id = {v: k for k, v in self.in_ids.items()}
        self.in_fmt = {n: split_format(ROUTER_IN[n][1]) for n in ROUTER_IN}
        self.out_fmt = {n: split_format(f)[0] for n, f in ROUTER_OUT.items()}
        self.sel = selectors.DefaultSelector()
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(('127.0.0.1', 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.sel.register(self.listener, selectors.EVENT_READ, 'accept')
        self.sel.register(sys.stdin, selectors.EVENT_READ, 'stdin')
        self.plugins = []
        self.next_plugin = 5
        self.serial = 1
        self.ctx = 0
        self.stdin_buf = b''
        self.child = None
        self.running = True
        self.rec_file = open(args.record, "a") if args.record else None
        self.connections = {}  # (serviceRN, client RN) -> (client, name, cookie, provider)

    def out(self, line):
        sys.stdout.write(line + "\n")
        sys.stdout.flush()

    def record(self, rec):
        if self.rec_file:
            self.rec_file.write(json.dumps(rec) + "\n")
            self.rec_file.flush()

    def next_serial(self):
        self.serial += 1
        if self.serial & 0xFFFFFFFF == 0:
            self.serial += 1
        return self.serial & 0xFFFFFFFF

    # ---- sending
    def send_raw(self, p, data):
        try:
            p.sock.sendall(data)
        except OSError:
            pass

    def send_event(self, p, name, fields, mid=None):
        w = Writer(self.tags)
        w.put(self.out_fmt[name], fields)
        self.ctx += 1
        if mid is None:
            mid = p.ids.get(name, 0xFFFFFFFF)
        self.send_raw(p, w.packet(1, 2, self.next_serial(), 0, 15, mid, 0x2,
                                  (1 << 16) | (self.ctx & 0xFFFF), 1))

    def send_reply(self, p, hdr, name, fields):
        w = Writer(self.tags)
        w.put(self.in_fmt[name][1], fields)
        self.send_raw(p, w.packet(1, 2, self.next_serial(), hdr[4], 0xFFFFFFFF, 0xFFFFFFFF,
                                  0, hdr[9], hdr[10]))

    # ---- receiving
    def on_packet(self, p, data):
        hdr = struct.unpack_from('<11I', data, 0)
        hl, bl = hdr[0], hdr[1]
        rec = {"plugin": p.id, "header": list(hdr)}
        if hdr[6] == 12 and hdr[7] == 1:
            p.names.append("CTL_MID_NEGOTIATE")
            if self.misbehave(p, "negotiate"):
                self.record(rec)
                return
            text = bytes(data[hl:hl + bl]).split(b'\0', 1)[0].decode(errors='replace')
            names, msgs = parse_negotiate(text)
            p.tags = {n: i for i, n in enumerate(names)}
            p.ids = msgs
            rec.update(name="CTL_MID_NEGOTIATE", tags=names, msgs=msgs)
            self.record(rec)
            msgs_out = [(self.in_ids[n], n, ROUTER_IN[n][0]) for n in self.in_names]
            w = Writer(self.tags)
            w.buf += negotiate_text(self.tag_list, msgs_out).encode()
            self.send_raw(p, w.packet(1, 2, self.next_serial(), 0, 12, 1, 0x2, 1, 1))
            p.negotiated = True
            self.send_event(p, "PluginId", {"plugin_id": p.id})
            return
        name = self.in_by_id.get(hdr[7]) if hdr[6] == 15 else None
        rec["name"] = name
        p.names.append(name)
        if name:
            r = Reader(data, hl, hl + bl, p.tags, bool(hdr[8] & 0x200))
            fields = r.get(self.in_fmt[name][0])
            rec["fields"] = fields
        self.record(rec)
        if name and not self.config.get("silent"):
            self.react(p, hdr, name, rec["fields"])

    def find(self, pid):
        for p in self.plugins:
            if p.id == pid:
                return p
        return None

    def react(self, p, hdr, name, f):
        c = self.config
        if name == "RegisterServiceList":
            names = f["name_list"]["data"]
            rns = []
            for n in names:
                rn = c["next_rn"]
                c["next_rn"] += 1
                p.services[n] = rn
                rns.append(rn)
            for _ in range(c["spares"]):
                rns.append(c["next_rn"])
                c["next_rn"] += 1
            p.rns.update(rns)
            self.send_event(p, "RNBlockReservedEvent", {"rn_list": rns})
        elif name == "RequestLocation":
            self.send_event(p, "LocationEvent", {"hostname": "127.0.0.1", "port": self.port})
        elif name == "GetConnectedPluginInfo":
            self.send_reply(p, hdr, name, {"plugin_info": c["plugin_info"]})
        elif name == "NumPersistentServices":
            a, b = c["num_persistent"]
            self.send_reply(p, hdr, name, {"num_persistent": a, "num_total": b})
        elif name == "GetEnvironmentVariable":
            self.send_reply(p, hdr, name, {"value": c["env"].get(f["variable"])})
        elif name == "SetEnvironmentVariable":
            c["env"][f["variable"]] = f["value"]
        elif name == "RequestPluginIdForService":
            self.send_event(p, "PluginIdForServiceReplyEvent",
                            {"cookie": f["cookie"], "service_name": f["serviceName"],
                             "plugin_id": p.id, "found": 1})
        elif name in ("RequestPluginLaunch", "RequestPluginConnect"):
            self.send_event(p, "PluginConnectedEvent",
                            {"cookie": f["cookie"], "pluginID": self.next_plugin, "errors": ""})
        elif name == "RequestValueOfNameOnPlugin":
            target = self.find(f["plugin_id"])
            scripted = c["values"].get(str(f["plugin_id"]))
            if target:
                self.send_event(target, "ForwardedRequestValueOfNameOnPlugin",
                                {"requesting_plugin_id": p.id, "my_plugin_id": target.id,
                                 "name": f["name"]})
            elif scripted is not None:
                self.send_event(p, "ValueOfNameOnPluginEvent",
                                {"plugin_id": f["plugin_id"], "name": f["name"],
                                 "value": scripted.get(f["name"])})
        elif name == "ValueOfNameOnPluginResponseEvent":
            asker = self.find(f["requesting_plugin_id"])
            if asker:
                self.send_event(asker, "ValueOfNameOnPluginEvent",
                                {"plugin_id": f["plugin_id"], "name": f["name"],
                                 "value": f["value"]})
        elif name == "RequestServiceRouterDisconnect":
            self.drop(p)
        elif name in ("RequestServiceConnection", "ConnectionAcceptedEvent",
                      "DropServiceConnection", "ReleaseRN"):
            self.on_service_connection(p, name, f)

    def drop(self, p):
        if p not in self.plugins:
            return
        self.plugins.remove(p)
        self.check_sequence(p)
        try:
            self.sel.unregister(p.sock)
        except (KeyError, ValueError):
            pass
        p.sock.close()
        self.out("CLOSED %d" % p.id)

    def on_readable(self, p):
        try:
            data = p.sock.recv(65536)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            data = b''
        if not data:
            self.drop(p)
            return
        p.inbuf += data
        while len(p.inbuf) >= 8:
            hl, bl = struct.unpack_from('<II', p.inbuf, 0)
            if hl < 32 or hl > 128 or hl % 4 or bl > (1 << 24):
                self.drop(p)
                return
            total = (hl + bl + 3) & ~3
            if len(p.inbuf) < total:
                break
            pkt = bytes(p.inbuf[:total])
            del p.inbuf[:total]
            if not self.relay(p, pkt):
                self.on_packet(p, pkt)
            if p not in self.plugins:
                return

    def drain(self):
        # Everything the plug-ins have written so far is handled.
        for p in list(self.plugins):
            p.sock.setblocking(False)
            while p in self.plugins:
                try:
                    data = p.sock.recv(65536, socket.MSG_PEEK)
                except (BlockingIOError, InterruptedError):
                    break
                except OSError:
                    data = b''
                self.on_readable(p)
                if not data:
                    break

    def on_command(self, line):
        cmd = json.loads(line)
        if "set" in cmd:
            self.config.update(cmd["set"])
        if "send" in cmd:
            p = self.find(cmd["plugin"]) if "plugin" in cmd else (
                self.plugins[-1] if self.plugins else None)
            if p:
                self.send_event(p, cmd["send"], cmd.get("fields", {}), cmd.get("id"))
        if "raw" in cmd:
            self.send_bytes(cmd)
        if "close" in cmd:
            p = self.find(cmd["close"])
            if p:
                self.drop(p)
        if "ping" in cmd:
            self.drain()
            self.out("PONG %s" % cmd["ping"])
        if "quit" in cmd:
            self.running = False

    # ---- service connections between plug-ins
    def owner_of(self, rn):
        for q in self.plugins:
            if rn in q.rns:
                return q
        return None

    def relay(self, p, pkt):
        """A packet for neither the router nor the sender's proxy goes, as it
        is, to the plug-in that owns its receiver RN.  One that no plug-in
        owns is dropped; config "unrouted": "drop" also tells the sender that
        the connection is gone (ConnectionDroppedEvent with the sender's RNs),
        "close" closes the sender's connection."""
        hdr = struct.unpack_from('<11I', pkt, 0)
        receiver = hdr[3]
        if receiver in (1, 2):
            return False
        target = self.owner_of(receiver)
        self.record({"plugin": p.id, "header": list(hdr), "relayed": target.id if target else None})
        if target:
            self.send_raw(target, pkt)
        elif self.config.get("unrouted") == "drop":
            self.send_event(p, "ConnectionDroppedEvent", {"serviceRN": hdr[2], "remoteRN": receiver})
        elif self.config.get("unrouted") == "close":
            self.drop(p)
        return True

    def on_service_connection(self, p, name, f):
        c = self.config
        if name == "RequestServiceConnection":
            svc, cookie = f["serviceName"], f["client_cookie"]
            reply = {"serviceName": svc, "client_cookie": cookie, "shared_object_name": "",
                     "error_msg": ""}
            act = c.get("on_service_request")
            if act is not None:
                # Misbehaviour on cue: bytes as they are, and/or a close.
                if act.get("raw"):
                    self.send_raw(p, bytes.fromhex(act["raw"]))
                if act.get("close"):
                    self.drop(p)
                return
            scripted = c.get("connection_reply")
            if scripted is not None:
                reply.update(scripted)
                self.send_event(p, "ConnectionReplyEvent", reply)
                return
            want = f["providingPluginID"]
            if want != 0xFFFFFFFF:
                candidates = [self.find(want)] if self.find(want) else []
            else:
                candidates = self.plugins
            provider = next((q for q in candidates if svc in q.services), None)
            if provider is None:
                reply.update(wasFound=0, error_msg="Service %s not found." % svc)
                self.send_event(p, "ConnectionReplyEvent", reply)
                return
            local = c["next_rn"]
            c["next_rn"] += 1
            p.rns.add(local)
            srn = provider.services[svc]
            self.connections[(srn, local)] = (p, svc, cookie, provider)
            direct = f["direct_connect"] and not c.get("no_direct")
            self.send_event(provider, "ConnectionRequestedEvent",
                            {"requesting_plugin_id": p.id, "requesting_plugin_pid": p.pid,
                             "serviceRN": srn, "remoteRN": local,
                             "name_value_pairs": f["name_value_pairs"]["data"],
                             "direct_connect": direct,
                             "direct_connect_port": f["direct_connect_port"],
                             "direct_connect_addr": "127.0.0.1"})
        elif name == "ConnectionAcceptedEvent":
            key = (f["serviceRN"], f["remoteRN"])
            if key not in self.connections:
                return
            client, svc, cookie, provider = self.connections[key]
            if not f["accept"]:
                del self.connections[key]
            self.send_event(client, "ConnectionReplyEvent",
                            {"serviceName": svc, "localRN": f["remoteRN"], "wasFound": 1,
                             "is_shared_object": 0, "wasAccepted": f["accept"],
                             "serviceRN": f["serviceRN"], "plugin_id": provider.id,
                             "plugin_pid": provider.pid, "shared_object_name": "",
                             "client_cookie": cookie,
                             "error_msg": "" if f["accept"] else "Connection refused."})
        elif name == "DropServiceConnection":
            # The other end hears of it with its own RNs.
            target = self.owner_of(f["serviceRN"])
            if target:
                self.send_event(target, "ConnectionDroppedEvent",
                                {"serviceRN": f["serviceRN"], "remoteRN": f["localRN"]})
        elif name == "ReleaseRN":
            p.rns.discard(f["rn"])

    # ---- a router that fails the plug-in on purpose
    def misbehave(self, p, stage):
        """Config "misbehave": {"at": "accept" | "negotiate", "do": ACTION}.
        At accept: "close" ends the connection at once.  At the plug-in's
        handshake: "mute" never answers; "close" closes; "reset" closes
        with a reset (the connection is refused); "half" sends the
        first 20 bytes of a packet and closes; "garbage" sends a packet with
        an impossible header length; "huge" announces a body of 1 GiB and
        stays silent (the body never comes); "no_id" answers the handshake but sends no PluginId.
        True when the usual reaction is to be skipped."""
        m = self.config.get("misbehave")
        if not m or m.get("at") != stage:
            return False
        what = m.get("do")
        if what == "close":
            self.drop(p)
        elif what == "reset":
            p.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
            self.drop(p)
        elif what == "half":
            w = Writer(self.tags)
            self.send_raw(p, w.packet(1, 2, self.next_serial(), 0, 12, 1, 0x2, 1, 1)[:20])
            self.drop(p)
        elif what == "garbage":
            self.send_raw(p, struct.pack('<11I', 7, 0, 1, 2, 2, 0, 15, 0, 2, 0, 1))
        elif what == "huge":
            # Just inside the plug-in's packet limit: it must wait for the
            # body without making room for it in advance.
            self.send_raw(p, struct.pack('<11I', 44, (1 << 28) - 256, 1, 2, 2, 0, 15, 0, 2, 0, 1))
        elif what == "no_id":
            msgs_out = [(self.in_ids[n], n, ROUTER_IN[n][0]) for n in self.in_names]
            w = Writer(self.tags)
            w.buf += negotiate_text(self.tag_list, msgs_out).encode()
            self.send_raw(p, w.packet(1, 2, self.next_serial(), 0, 12, 1, 0x2, 1, 1))
        return True

    def send_bytes(self, cmd):
        # {"raw": HEX, "plugin": ID}: bytes as they stand, for damaged input.
        p = self.find(cmd["plugin"]) if "plugin" in cmd else (
            self.plugins[-1] if self.plugins else None)
        if p:
            self.send_raw(p, bytes.fromhex(cmd["raw"]))

    def check_sequence(self, p):
        # --expect: the exact names one plug-in sent, in order.
        if self.args.expect is None:
            return
        want = [n for n in self.args.expect.split(",") if n]
        if p.names == want:
            self.out("SEQUENCE OK %d" % p.id)
        else:
            self.out("SEQUENCE MISMATCH %d %s" % (p.id, ",".join(str(n) for n in p.names)))

    def write_info_file(self):
        name = "svc" + ("_" + self.args.zone if self.args.zone else "")
        path = os.path.join(self.args.info_dir or default_info_dir(), name)
        with open(path + ".tmp", "w") as f:
            f.write("Port = %d\nPid = %d\n" % (self.port, os.getpid()))
        os.chmod(path + ".tmp", 0o600)
        os.replace(path + ".tmp", path)

    def run(self):
        if self.args.info_dir or self.args.announce:
            self.write_info_file()
        self.out("PORT %d" % self.port)
        if self.args.launch:
            argv = list(self.args.launch) + ["-connect_servicerouter", str(self.port)]
            if self.args.cookie is not None:
                argv += ["-sr_client_start_cookie", str(self.args.cookie)]
            self.child = subprocess.Popen(argv)
        deadline = time.monotonic() + self.args.lifetime
        while self.running and time.monotonic() < deadline:
            for key, _ in self.sel.select(timeout=0.2):
                if key.data == 'accept':
                    s, _ = self.listener.accept()
                    p = Plugin(s, self.next_plugin)
                    self.next_plugin += 1
                    self.plugins.append(p)
                    self.sel.register(s, selectors.EVENT_READ, p)
                    self.misbehave(p, "accept")
                elif key.data == 'stdin':
                    chunk = os.read(sys.stdin.fileno(), 65536)
                    if not chunk:
                        self.running = False
                        break
                    self.stdin_buf += chunk
                    while b'\n' in self.stdin_buf:
                        line, self.stdin_buf = self.stdin_buf.split(b'\n', 1)
                        if line.strip():
                            self.on_command(line.decode())
                else:
                    self.on_readable(key.data)
            if self.child and self.child.poll() is not None:
                self.out("EXIT %d" % self.child.returncode)
                self.child = None
        if self.child:
            self.child.kill()
            self.child.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--config", help="JSON configuration")
    ap.add_argument("--record", help="file that receives one JSON line per packet")
    ap.add_argument("--lifetime", type=float, default=60)
    ap.add_argument("--info-dir", help="directory of the info file")
    ap.add_argument("--announce", action="store_true",
                    help="write the info file where plug-ins look for it by default")
    ap.add_argument("--zone")
    ap.add_argument("--same-numbers", action="store_true",
                    help="use exactly the plug-in's dictionary")
    ap.add_argument("--cookie", type=int)
    ap.add_argument("--expect", help="comma-separated names every plug-in must send, in order")
    ap.add_argument("--launch", nargs=argparse.REMAINDER)
    Router(ap.parse_args()).run()


if __name__ == "__main__":
    main()
