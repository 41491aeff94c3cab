// The service-router protocol's field dictionary and catalogues, and the
// splitting of their formats into fields.

#include <cstring>

#include "sr_protocol.h"

// Turns the textual formats of the router messages into arrays of typed fields. A field name in a
// format is looked up in this dictionary and its position here becomes the field's tag, so
// inserting or moving a name renumbers others. sr_parse_format does the splitting, and the two
// accessors at the end hand out the results by catalogue row. The first call to either accessor
// splits both catalogues into one static table, which later calls read without parsing again.
const char* const sr_tag_names[SR_NUM_TAGS] = {
    "_exec", "_onSameHostAsCaller", "_persistent", "_pid", "_pluginID", "accept",
    "args", "argv", "client_cookie", "client_start", "cookie", "count",
    "data", "debug_format", "debugger", "debugger_opts", "direct_connect",
    "direct_connect_addr", "direct_connect_port", "do_debug", "envs", "error_message",
    "error_msg", "errors", "found", "history_buf_size", "history_dir", "host",
    "hostname", "is_shared_object", "localRN", "local_only", "log_full_message",
    "message", "my_plugin_id", "name", "name_list", "name_value_pairs", "no_reuse",
    "num_persistent", "num_total", "persistent", "pluginID", "plugin_id", "plugin_info",
    "plugin_name", "plugin_pid", "port", "providingPluginID", "reason", "remoteRN",
    "requesting_plugin_id", "requesting_plugin_pid", "rn", "rn_list", "serviceName",
    "serviceRN", "service_name", "shared_object_name", "shutdown_message",
    "startup_if_not_running", "success", "trace", "trace_filename", "value", "variable",
    "wasAccepted", "wasFound", "working_dir",
};

// The third value of a row equals the row's position, which is also the index sr_incoming_format
// takes: PluginId is row 6 and carries 6. Adding a row in the middle shifts both for the rows
// below it.
const STPMessageDesc sr_incoming[SR_NUM_INCOMING] = {
    {"ConnectionDroppedEvent", "serviceRN:%u4% remoteRN:%u4% ", 0, 0x12},
    {"ConnectionReplyEvent",
     "serviceName:%str% localRN:%u4% wasFound:%u1% is_shared_object:%u1% wasAccepted:%u1% "
     "serviceRN:%u4% plugin_id:%u4% plugin_pid:%u4% shared_object_name:%fn% "
     "client_cookie:%u4% error_msg:%str% ",
     1, 0x12},
    {"ConnectionRequestedEvent",
     "requesting_plugin_id:%u4% requesting_plugin_pid:%u4% serviceRN:%u4% remoteRN:%u4% "
     "name_value_pairs:{count:%u4% data:*(count)[%str%] } direct_connect:%u1% "
     "direct_connect_port:%u4% direct_connect_addr:%str% ",
     2, 0x12},
    {"ForwardedRequestValueOfNameOnPlugin",
     "requesting_plugin_id:%u4% my_plugin_id:%u4% name:%str% ", 3, 0x12},
    {"LocationEvent", "hostname:%str% port:%u4% ", 4, 0x12},
    {"PluginConnectedEvent", "cookie:%u4% pluginID:%u4% errors:%str% ", 5, 0x12},
    {"PluginId", "plugin_id:%u4% ", 6, 0x12},
    {"PluginIdForServiceReplyEvent",
     "cookie:%u4% service_name:%str% plugin_id:%u4% found:%u1% ", 7, 0x12},
    {"RNBlockReservedEvent", "rn_list:{count:%u4% data:%dar%(count, %u4%) } ", 8, 0x12},
    {"RequestLogDump",
     "reason:%str% trace:%u1% trace_filename:%str% history_dir:%str% history_buf_size:%u8% ",
     9, 0x12},
    {"ShutdownNowEvent", "shutdown_message:%str% ", 10, 0x12},
    {"StartLogging", "log_full_message:%u1% ", 11, 0x12},
    {"StartPlugin",
     "args:{count:%u4% data:*(count)[%str%] } cookie:%u4% working_dir:%fn% "
     "envs:{count:%u4% data:*(count)[%str%] } ",
     12, 0x12},
    {"ValueOfNameOnPluginEvent", "plugin_id:%u4% name:%str% value:%str% ", 13, 0x12},
};

// A bar in a format separates the fields of the request from those of the reply.
// GetEnvironmentVariable therefore has one field each way, NumPersistentServices has two reply
// fields and no request field, and the empty format of RequestLocation has none at all.
const STPMessageDesc sr_outgoing[SR_NUM_OUTGOING] = {
    {"ConnectionAcceptedEvent", "serviceRN:%u4% remoteRN:%u4% accept:%u1% ", 0, 0x2},
    {"DebugPlugin",
     "plugin_name:%str% do_debug:%u1% debugger:%str% debugger_opts:%str% "
     "debug_format:{count:%u4% data:*(count)[%str%] } ",
     1, 0x2},
    {"DropServiceConnection", "localRN:%u4% serviceRN:%u4% ", 2, 0x2},
    {"DumpPluginLog",
     "plugin_id:%u4% reason:%str% trace:%u1% trace_filename:%str% history_dir:%str% "
     "history_buf_size:%u8% ",
     3, 0x12},
    {"GetConnectedPluginInfo",
     "| plugin_info:{count:%u4% data:*(count)[{_persistent:%u1% _exec:%str% _pid:%u4% "
     "_pluginID:%u4% _onSameHostAsCaller:%u1% }] } ",
     4, 0x1},
    {"GetEnvironmentVariable", "variable:%str% | value:%str% ", 5, 0x11},
    {"LogMessageEvent", "message:%str% ", 6, 0x2},
    {"NumPersistentServices", "| num_persistent:%u4% num_total:%u4% ", 7, 0x1},
    {"PersistentService", "persistent:%u1% ", 8, 0x2},
    {"RegisterServiceList", "name_list:{count:%u4% data:*(count)[%str%] } ", 9, 0x2},
    {"ReleaseRN", "rn:%u4% ", 10, 0x2},
    {"RequestLocation", "", 11, 0x2},
    {"RequestPluginConnect", "host:%str% port:%u4% cookie:%u4% ", 12, 0x2},
    {"RequestPluginIdForService",
     "cookie:%u4% serviceName:%str% working_dir:%fn% startup_if_not_running:%u1% ", 13, 0x2},
    {"RequestPluginLaunch",
     "argv:{count:%u4% data:*(count)[%str%] } cookie:%u4% client_start:%u1% "
     "working_dir:%fn% ",
     14, 0x2},
    {"RequestServiceConnection",
     "serviceName:%str% providingPluginID:%u4% name_value_pairs:{count:%u4% "
     "data:*(count)[%str%] } working_dir:%fn% local_only:%u1% client_cookie:%u4% "
     "no_reuse:%u1% client_start:%u1% direct_connect:%u1% direct_connect_port:%u4% ",
     15, 0x2},
    {"RequestServiceRouterDisconnect", "", 16, 0x2},
    {"RequestValueOfNameOnPlugin", "plugin_id:%u4% name:%str% ", 17, 0x2},
    {"ReserveRNBlock", "count:%u4% ", 18, 0x2},
    {"SetEnvironmentVariable", "variable:%str% value:%str% ", 19, 0x2},
    {"SetWorkingDir", "working_dir:%fn% ", 20, 0x2},
    {"ShutdownNow", "shutdown_message:%str% ", 21, 0x2},
    {"StartPluginEvent", "cookie:%u4% success:%u1% error_message:%str% ", 22, 0x2},
    {"ValueOfNameOnPluginResponseEvent",
     "requesting_plugin_id:%u4% plugin_id:%u4% name:%str% value:%str% ", 23, 0x2},
};

namespace {

// The name is a slice of a longer format string and isn't terminated, so the length has to match
// before the bytes are compared. The match is exact: pluginID and plugin_id are separate tags.
// Returns -1 for a name that isn't in the dictionary.
int32_t findTagNumber(const char* name, size_t length) {
  for (int32_t i = 0; i < SR_NUM_TAGS; i++) {
    if (std::strlen(sr_tag_names[i]) == length &&
        std::memcmp(sr_tag_names[i], name, length) == 0)
      return i;
  }
  return -1;
}

// The end of the brace group that starts at p ('{'), or null.
const char* matchingBrace(const char* p) {
  int depth = 0;
  for (; *p; p++) {
    // Counting depth lets a group hold records. In the plugin_info group the record's closing
    // brace takes the depth from 2 to 1, and only the group's own brace brings it to 0.
    if (*p == '{') depth++;
    else if (*p == '}' && --depth == 0) return p;
  }
  return nullptr;
}

bool startsWith(const char* p, const char* prefix) {
  return std::strncmp(p, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

// Splits fmt into request fields (in) and reply fields (out), in the order they are written. A
// null or empty format succeeds with no fields. On failure the result keeps the fields read before
// the point that couldn't be split.
bool sr_parse_format(const char* fmt, SRFormat* out) {
  *out = SRFormat{};
  bool reply = false;
  const char* p = fmt ? fmt : "";
  while (*p) {
    if (*p == ' ') {
      p++;
      continue;
    }
    if (*p == '|') {
      reply = true;
      p++;
      continue;
    }
    const char* colon = std::strchr(p, ':');
    if (!colon) return false;
    // The name is everything from p up to the colon, so a space between a name and its colon would
    // become part of the name and fail the lookup.
    int32_t tag = findTagNumber(p, size_t(colon - p));
    if (tag < 0) return false;
    const char* v = colon + 1;
    SRKind kind;
    const char* next;
    if (*v == '{') {
      const char* close = matchingBrace(v);
      if (!close) return false;
      // The group's element: strings, records or a typed array of RNs.
      const char* data = std::strstr(v, "data:");
      // strstr doesn't stop at the end of the group, so a "data:" found beyond the closing brace
      // belongs to a later group and is refused.
      if (!data || data > close || !startsWith(v, "{count:%u4% ")) return false;
      data += 5;
      // The whole list becomes one field whose kind tells the element type. The members of a
      // record, such as _exec or _pid, are not split into fields of their own.
      if (startsWith(data, "%dar%(count, %u4%)")) kind = SRK_RNLIST;
      else if (startsWith(data, "*(count)[%str%]")) kind = SRK_STRLIST;
      else if (startsWith(data, "*(count)[{")) kind = SRK_INFOLIST;
      else return false;
      // Resuming after the closing brace keeps the group's inner count and data from being read as
      // fields of the message.
      next = close + 1;
    } else if (startsWith(v, "%u1%")) {
      // The step past a type is the length of its marker: 4 characters here, but 5 for %str%.
      kind = SRK_U1, next = v + 4;
    } else if (startsWith(v, "%u4%")) {
      kind = SRK_U4, next = v + 4;
    } else if (startsWith(v, "%u8%")) {
      kind = SRK_U8, next = v + 4;
    } else if (startsWith(v, "%str%")) {
      kind = SRK_STR, next = v + 5;
    } else if (startsWith(v, "%fn%")) {
      kind = SRK_FN, next = v + 4;
    } else {
      return false;
    }
    // A reference, so that the increment below advances the count stored in the format itself.
    int32_t& n = reply ? out->numOut : out->numIn;
    // Checked before the store, which keeps the index below SR_MAX_FIELDS; one field too many
    // fails the whole split.
    if (n >= SR_MAX_FIELDS) return false;
    (reply ? out->out : out->in)[n++] = SRField{sr_tag_names[tag], tag, kind};
    p = next;
  }
  return true;
}

namespace {

// Holds the split form of both catalogues, with the same row numbers as the catalogues themselves,
// so an index is valid for either.
struct SplitTables {
  SRFormat in[SR_NUM_INCOMING];
  SRFormat out[SR_NUM_OUTGOING];
  SplitTables() {
    for (int32_t i = 0; i < SR_NUM_INCOMING; i++) sr_parse_format(sr_incoming[i].fmt, &in[i]);
    for (int32_t i = 0; i < SR_NUM_OUTGOING; i++) sr_parse_format(sr_outgoing[i].fmt, &out[i]);
  }
};

const SplitTables& split() {
  // Built on the first call rather than at program start. The language makes this initialisation
  // happen once even when several threads arrive together, and the table is constant afterwards.
  static const SplitTables tables;
  return tables;
}

}  // namespace

// The index is the row in sr_incoming, from 0 to SR_NUM_INCOMING - 1. The reference points into
// the static table, so callers neither free it nor need to copy it.
const SRFormat& sr_incoming_format(int32_t index) {
  GEN_ASSERT(index >= 0 && index < SR_NUM_INCOMING);
  return split().in[index];
}

const SRFormat& sr_outgoing_format(int32_t index) {
  GEN_ASSERT(index >= 0 && index < SR_NUM_OUTGOING);
  return split().out[index];
}
