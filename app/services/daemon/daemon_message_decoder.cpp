#include "app/services/daemon/daemon_message_decoder.h"

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string_view>

#include "app/services/daemon/daemon_msgpack.h"

namespace wendrake::daemon {
namespace {

// Internal only: a value of the wrong type ends the decoding of the whole payload.
struct Undecodable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void wrongType(std::string_view key, const char* expected) {
  throw Undecodable(std::string(key) + ": expected " + expected);
}

bool isNumber(const msgpack::object& o) {
  return o.type == msgpack::type::POSITIVE_INTEGER || o.type == msgpack::type::NEGATIVE_INTEGER ||
         o.type == msgpack::type::FLOAT32 || o.type == msgpack::type::FLOAT64;
}

qint64 truncatedField(const msgpack::object& o, std::string_view key) {
  switch (o.type) {
    case msgpack::type::POSITIVE_INTEGER:
      return o.via.u64 > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
                 ? std::numeric_limits<qint64>::max()
                 : static_cast<qint64>(o.via.u64);
    case msgpack::type::NEGATIVE_INTEGER:
      return o.via.i64;
    case msgpack::type::FLOAT32:
    case msgpack::type::FLOAT64: {
      const double d = o.via.f64;
      if (!std::isfinite(d)) wrongType(key, "a finite number");
      const double t = std::trunc(d);
      if (t >= 9.2233720368547758e18) return std::numeric_limits<qint64>::max();
      if (t <= -9.2233720368547758e18) return std::numeric_limits<qint64>::min();
      return static_cast<qint64>(t);
    }
    default:
      wrongType(key, "a number");
  }
}

QString textOf(const msgpack::object& o) { return QString::fromUtf8(o.via.str.ptr, static_cast<qsizetype>(o.via.str.size)); }

QByteArray bytesOf(const msgpack::object& o, std::string_view key) {
  if (o.type == msgpack::type::BIN) return QByteArray(o.via.bin.ptr, static_cast<qsizetype>(o.via.bin.size));
  if (o.type != msgpack::type::ARRAY) return {};
  QByteArray out;
  out.reserve(static_cast<qsizetype>(o.via.array.size));
  for (std::uint32_t i = 0; i < o.via.array.size; ++i) {
    const msgpack::object& item = o.via.array.ptr[i];
    if (!isNumber(item)) wrongType(key, "byte values");
    out.append(static_cast<char>(static_cast<quint64>(truncatedField(item, key)) & 0xFF));
  }
  return out;
}

class Fields {
 public:
  explicit Fields(const msgpack::object& map) : map_(map) {
    for (std::uint32_t i = 0; i < map.via.map.size; ++i) {
      const msgpack::object_kv& kv = map.via.map.ptr[i];
      entries_[keyText(kv.key)] = &kv.val;  // a repeated key: the last one counts
    }
  }

  // The value under key, none when absent or nil.
  const msgpack::object* get(std::string_view key) const {
    auto it = entries_.find(key);
    if (it == entries_.end() || it->second->type == msgpack::type::NIL) return nullptr;
    return it->second;
  }

  std::optional<QString> optStr(std::string_view key) const {
    const msgpack::object* o = get(key);
    if (!o) return std::nullopt;
    if (o->type != msgpack::type::STR) wrongType(key, "a string");
    return textOf(*o);
  }
  QString str(std::string_view key, const QString& fallback = {}) const { return optStr(key).value_or(fallback); }

  std::optional<qint64> optNum(std::string_view key) const {
    const msgpack::object* o = get(key);
    if (!o) return std::nullopt;
    return truncatedField(*o, key);
  }
  qint64 num(std::string_view key, qint64 fallback = 0) const { return optNum(key).value_or(fallback); }

  qint64 strictInt(std::string_view key, qint64 fallback) const {
    const msgpack::object* o = get(key);
    if (!o) return fallback;
    if (o->type != msgpack::type::POSITIVE_INTEGER && o->type != msgpack::type::NEGATIVE_INTEGER) {
      wrongType(key, "an integer");
    }
    return truncatedField(*o, key);
  }

  bool boolean(std::string_view key, bool fallback) const {
    const msgpack::object* o = get(key);
    if (!o) return fallback;
    if (o->type != msgpack::type::BOOLEAN) wrongType(key, "a boolean");
    return o->via.boolean;
  }

  QByteArray bytes(std::string_view key) const {
    const msgpack::object* o = get(key);
    return o ? bytesOf(*o, key) : QByteArray();
  }

  Json raw(std::string_view key) const {
    const msgpack::object* o = get(key);
    return o ? toJson(*o) : Json();
  }

  // A list or nothing.
  void checkList(std::string_view key) const {
    const msgpack::object* o = get(key);
    if (o && o->type != msgpack::type::ARRAY) wrongType(key, "a list");
  }

  // The map items of a list; other items are skipped, a non-list gives none.
  std::vector<const msgpack::object*> maps(std::string_view key) const {
    std::vector<const msgpack::object*> out;
    const msgpack::object* o = get(key);
    if (!o || o->type != msgpack::type::ARRAY) return out;
    for (std::uint32_t i = 0; i < o->via.array.size; ++i) {
      if (o->via.array.ptr[i].type == msgpack::type::MAP) out.push_back(&o->via.array.ptr[i]);
    }
    return out;
  }

  QStringList strings(std::string_view key) const {
    QStringList out;
    const msgpack::object* o = get(key);
    if (!o || o->type != msgpack::type::ARRAY) return out;
    for (std::uint32_t i = 0; i < o->via.array.size; ++i) {
      if (o->via.array.ptr[i].type == msgpack::type::STR) out << textOf(o->via.array.ptr[i]);
    }
    return out;
  }

  Json whole() const { return toJson(map_); }

 private:
  const msgpack::object& map_;
  std::map<std::string, const msgpack::object*, std::less<>> entries_;
};

TerminalState terminalState(const Fields& f) {
  TerminalState s;
  s.paneId = f.str("pane_id");
  s.seq = f.num("seq");
  s.streamEpoch = f.optStr("stream_epoch");
  s.journalEnd = f.num("journal_end");
  s.paneWidth = f.num("pane_width", 80);
  s.paneHeight = f.num("pane_height", 24);
  s.cursorX = f.num("cursor_x");
  s.cursorY = f.num("cursor_y");
  s.cursorVisible = f.boolean("cursor_visible", true);
  s.alternateOn = f.boolean("alternate_on", false);
  s.bracketedPasteOn = f.boolean("bracketed_paste_on", false);
  s.mouseReportingOn = f.boolean("mouse_reporting_on", false);
  s.terminalLinks = f.raw("terminal_links");
  s.scrollbackMode = f.str("scrollback_mode", QStringLiteral("auto"));
  s.rowsFromBottom = f.num("rows_from_bottom");
  s.historySize = f.num("history_size");
  s.sliceStartLine = f.num("slice_start_line");
  s.sliceEndLine = f.num("slice_end_line");
  s.contentHash = f.str("content_hash");
  return s;
}

std::optional<qint64> positiveTime(const Fields& f, std::string_view key) {
  const std::optional<qint64> ms = f.optNum(key);
  if (!ms || *ms < 1) return std::nullopt;
  return ms;
}

std::vector<DaemonFileEntry> entries(const Fields& f) {
  std::vector<DaemonFileEntry> out;
  for (const msgpack::object* item : f.maps("entries")) {
    const Fields e(*item);
    out.push_back({.name = e.str("name"),
                   .path = e.str("path"),
                   .size = e.num("size"),
                   .modifiedAtMs = positiveTime(e, "modified_ms"),
                   .isDir = e.boolean("is_dir", false)});
  }
  return out;
}

using Decoder = InboundMessage (*)(const Fields&);

const std::map<std::string, Decoder, std::less<>>& decoders() {
  static const std::map<std::string, Decoder, std::less<>> table = {
      {"AuthOk",
       [](const Fields& f) -> InboundMessage {
         return AuthOk{.host = f.str("host"),
                       .capabilities = f.strings("capabilities"),
                       .protocolVersion = f.strictInt("protocol_version", 1),
                       .daemonVersion = f.str("daemon_version"),
                       .daemonBuild = f.strictInt("daemon_build", 0)};
       }},
      {"AuthFail", [](const Fields& f) -> InboundMessage { return AuthFail{f.optStr("reason")}; }},
      {"Pong", [](const Fields& f) -> InboundMessage { return Pong{f.optNum("seq")}; }},
      {"Error", [](const Fields& f) -> InboundMessage { return Error{f.str("message")}; }},
      {"TerminalCheckpoint",
       [](const Fields& f) -> InboundMessage { return TerminalCheckpoint{terminalState(f), f.str("content")}; }},
      {"TerminalPatch",
       [](const Fields& f) -> InboundMessage {
         TerminalPatch p{.state = terminalState(f)};
         p.patchKind = f.str("patch_kind", QStringLiteral("rows"));
         for (const msgpack::object* item : f.maps("rows")) {
           const Fields row(*item);
           p.rows.push_back({row.num("y"), row.str("text")});
         }
         p.suffix = f.str("suffix");
         p.baseSeq = f.num("base_seq");
         p.baseHash = f.str("base_hash");
         return p;
       }},
      {"Output",
       [](const Fields& f) -> InboundMessage {
         return Output{.paneId = f.str("pane_id"),
                       .data = f.str("data"),
                       .viewportId = f.str("viewport_id"),
                       .paneWidth = f.strictInt("pane_width", 80),
                       .paneHeight = f.strictInt("pane_height", 24),
                       .cursorX = f.strictInt("cursor_x", 0),
                       .cursorY = f.strictInt("cursor_y", 0),
                       .cursorVisible = f.boolean("cursor_visible", true),
                       .alternateOn = f.boolean("alternate_on", false),
                       .bracketedPasteOn = f.boolean("bracketed_paste_on", false),
                       .mouseReportingOn = f.boolean("mouse_reporting_on", false)};
       }},
      {"TerminalJournal",
       [](const Fields& f) -> InboundMessage {
         return TerminalJournal{.paneId = f.str("pane_id"),
                                .data = f.bytes("data"),
                                .journalSeq = f.optNum("journal_seq"),
                                .streamEpoch = f.optStr("stream_epoch"),
                                .viewportId = f.str("viewport_id")};
       }},
      {"VtBytes",
       [](const Fields& f) -> InboundMessage {
         return VtBytes{.paneId = f.str("pane_id"), .data = f.bytes("data"), .viewportId = f.str("viewport_id")};
       }},
      {"Tree", [](const Fields& f) -> InboundMessage { return Tree{f.num("request_id"), f.str("output")}; }},
      {"CommandResult",
       [](const Fields& f) -> InboundMessage {
         return CommandResult{f.num("request_id"),
                              {.ok = f.boolean("ok", false), .output = f.str("output"), .error = f.str("error")}};
       }},
      {"ResumeListResult",
       [](const Fields& f) -> InboundMessage {
         ResumeListResult r{.requestId = f.num("request_id")};
         for (const msgpack::object* item : f.maps("candidates")) r.candidates.push_back(toJson(*item));
         return r;
       }},
      {"SwitchAttachResult",
       [](const Fields& f) -> InboundMessage {
         return SwitchAttachResult{.ok = f.boolean("ok", false), .pane = f.str("pane"), .error = f.str("error")};
       }},
      {"ScrollbackChunk",
       [](const Fields& f) -> InboundMessage {
         f.optStr("content_hash");
         f.checkList("terminal_links");
         return ScrollbackChunk{f.num("request_id"),
                                {.paneId = f.str("pane_id"),
                                 .historySize = f.num("history_size"),
                                 .startLine = f.num("start_line"),
                                 .endLine = f.num("end_line"),
                                 .content = f.str("content")}};
       }},
      {"ViewportSlice",
       [](const Fields& f) -> InboundMessage {
         return ViewportSlice{f.num("request_id"),
                              {.paneId = f.str("pane_id"),
                               .paneWidth = f.optNum("pane_width"),
                               .paneHeight = f.optNum("pane_height"),
                               .rowsFromBottom = f.num("rows_from_bottom"),
                               .historySize = f.num("history_size"),
                               .startLine = f.num("start_line"),
                               .endLine = f.num("end_line"),
                               .content = f.str("content"),
                               .contentHash = f.str("content_hash"),
                               .terminalLinks = f.raw("terminal_links")}};
       }},
      {"ResizeAck",
       [](const Fields& f) -> InboundMessage {
         return ResizeAck{f.optNum("request_id"),
                          {.applied = f.boolean("applied", false),
                           .actualCols = f.optNum("actual_cols"),
                           .actualRows = f.optNum("actual_rows"),
                           .reason = f.optStr("reason"),
                           .leaseId = f.optStr("lease_id"),
                           .expiresAt = f.optNum("expires_at"),
                           .ownerAccountId = f.optStr("owner_account_id"),
                           .ownerDeviceId = f.optStr("owner_device_id"),
                           .ownerUsername = f.optStr("owner_username"),
                           .anchorRowsFromBottom = f.optNum("anchor_rows_from_bottom")}};
       }},
      {"ViewportReleaseAck",
       [](const Fields& f) -> InboundMessage {
         return ViewportReleaseAck{f.num("request_id"), f.boolean("ok", false)};
       }},
      {"LeaseState",
       [](const Fields& f) -> InboundMessage {
         return LeaseState{.paneId = f.str("pane_id"),
                           .status = f.optStr("status"),
                           .reason = f.str("reason"),
                           .leaseId = f.str("lease_id"),
                           .viewportId = f.str("viewport_id"),
                           .timeoutMs = f.num("timeout_ms"),
                           .remainingMs = f.num("remaining_ms"),
                           .ownerAccountId = f.str("owner_account_id"),
                           .ownerDeviceId = f.str("owner_device_id"),
                           .ownerUsername = f.str("owner_username")};
       }},
      {"InputAck",
       [](const Fields& f) -> InboundMessage {
         const msgpack::object* kind = f.get("kind");
         return InputAck{{.seq = f.strictInt("client_seq", 0),
                          .deliveryId = f.str("delivery_id"),
                          .kind = kind && kind->type == msgpack::type::STR ? daemonAckKindFromName(textOf(*kind))
                                                                           : DaemonAckKind::unknown}};
       }},
      {"InputObserved",
       [](const Fields& f) -> InboundMessage {
         const msgpack::object* status = f.get("status");
         return InputObserved{{.seq = f.strictInt("client_seq", 0),
                               .deliveryId = f.str("delivery_id"),
                               .pane = f.str("pane_id"),
                               .observedSeq = f.num("observed_seq"),
                               .status = status && status->type == msgpack::type::STR
                                             ? daemonInputObservedStatusFromName(textOf(*status))
                                             : DaemonInputObservedStatus::unknown}};
       }},
      {"FileListResult",
       [](const Fields& f) -> InboundMessage {
         return FileListResult{f.num("request_id"), {.path = f.str("path"), .home = f.str("home"), .entries = entries(f)}};
       }},
      {"FileStatResult",
       [](const Fields& f) -> InboundMessage {
         return FileStatResult{f.num("request_id"),
                               {.path = f.str("path"),
                                .size = f.num("size"),
                                .modifiedAtMs = positiveTime(f, "modified_ms"),
                                .isDir = f.boolean("is_dir", false),
                                .exists = f.boolean("exists", false)}};
       }},
      {"FileReadResult",
       [](const Fields& f) -> InboundMessage {
         f.optStr("path");
         f.optNum("offset");
         return FileReadResult{
             f.num("request_id"), {.bytes = f.bytes("data"), .eof = f.boolean("eof", true), .size = f.num("size")}};
       }},
      {"FileWriteResult",
       [](const Fields& f) -> InboundMessage {
         f.optNum("offset");
         return FileWriteResult{f.num("request_id"), {.path = f.str("path"), .bytesWritten = f.num("bytes_written")}};
       }},
      {"FileMkdirResult",
       [](const Fields& f) -> InboundMessage {
         return FileMkdirResult{f.num("request_id"), f.optStr("path"), f.whole()};
       }},
      {"FileRenameResult",
       [](const Fields& f) -> InboundMessage {
         return FileRenameResult{f.num("request_id"), f.optStr("to"), f.whole()};
       }},
      {"FileDeleteResult",
       [](const Fields& f) -> InboundMessage {
         return FileDeleteResult{f.num("request_id"), f.boolean("deleted", false), f.whole()};
       }},
      {"FileRecentResult",
       [](const Fields& f) -> InboundMessage {
         return FileRecentResult{f.num("request_id"), entries(f), f.whole()};
       }},
      {"FilePreviewResult",
       [](const Fields& f) -> InboundMessage {
         for (const char* key : {"path", "content_hash", "cache_key", "mime"}) f.optStr(key);
         for (const char* key : {"width", "height", "preview_size"}) f.optNum(key);
         f.boolean("cache_hit", false);
         return FilePreviewResult{f.num("request_id"),
                                  {.originalSize = f.num("original_size"), .data = f.bytes("data")}};
       }},
      {"FileError",
       [](const Fields& f) -> InboundMessage {
         return FileError{f.num("request_id"), f.str("op", QStringLiteral("file")),
                          f.str("message", QStringLiteral("unknown error"))};
       }},
  };
  return table;
}

}  // namespace

Result<DecodedFrame, DecodeError> decodeInbound(const QByteArray& payload) {
  try {
    const msgpack::object_handle handle = unpackOne(payload.constData(), static_cast<std::size_t>(payload.size()));
    const msgpack::object& root = handle.get();
    if (root.type != msgpack::type::MAP) return DecodedFrame{};
    const Fields fields(root);
    const std::optional<QString> type = fields.optStr("type");
    if (!type) return DecodedFrame{};
    const auto& table = decoders();
    const auto decoder = table.find(type->toStdString());
    if (decoder == table.end()) return DecodedFrame{type, std::monostate{}};
    return DecodedFrame{type, decoder->second(fields)};
  } catch (const std::exception& e) {
    return fail(DecodeError{QString::fromUtf8(e.what())});
  }
}

}  // namespace wendrake::daemon
