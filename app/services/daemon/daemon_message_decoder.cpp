#include "app/services/daemon/daemon_message_decoder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <vector>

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

using Kind = MsgpackValue::Kind;

// Rough sizes, in the budget's units, of the records built from list items.
constexpr std::uint64_t kEntryCost = 6;
constexpr std::uint64_t kRowCost = 3;
constexpr std::uint64_t kListTextCost = 2;
constexpr std::uint64_t kCandidateCost = 2;  // its place in the list; its members come on top

qint64 truncatedField(const MsgpackValue& o, std::string_view key) {
  switch (o.kind) {
    case Kind::positive:
      return o.u64 > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
                 ? std::numeric_limits<qint64>::max()
                 : static_cast<qint64>(o.u64);
    case Kind::negative:
      return o.i64;
    case Kind::float32:
    case Kind::float64: {
      const double d = o.f64;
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

QString textOf(const MsgpackValue& o) { return QString::fromUtf8(o.data, static_cast<qsizetype>(o.size)); }

QByteArray bytesOf(const MsgpackValue& o, std::string_view key) {
  if (o.kind == Kind::bin) return QByteArray(o.data, static_cast<qsizetype>(o.size));
  if (o.kind != Kind::array) return {};
  // One byte per item, never more than the payload holds.
  QByteArray out;
  out.reserve(static_cast<qsizetype>(o.size));
  MsgpackCursor items = MsgpackCursor::itemsOf(o);
  for (std::uint32_t i = 0; i < o.size; ++i) {
    const MsgpackValue item = items.next();
    if (!item.isNumber()) wrongType(key, "byte values");
    out.append(static_cast<char>(static_cast<quint64>(truncatedField(item, key)) & 0xFF));
  }
  return out;
}

// Every key a message of the catalogue reads. Only these are looked at; any other
// key is stepped over where it stands.
const std::unordered_set<std::string_view>& catalogueKeys() {
  static const std::unordered_set<std::string_view> keys = {
      "type", "request_id", "host", "capabilities", "protocol_version", "daemon_version", "daemon_build", "reason",
      "seq", "message", "pane_id", "content", "stream_epoch", "journal_end", "pane_width", "pane_height",
      "cursor_x", "cursor_y", "cursor_visible", "alternate_on", "bracketed_paste_on", "mouse_reporting_on",
      "terminal_links", "scrollback_mode", "rows_from_bottom", "history_size", "slice_start_line",
      "slice_end_line", "content_hash", "patch_kind", "rows", "y", "text", "suffix", "base_seq", "base_hash",
      "data", "viewport_id", "journal_seq", "output", "ok", "error", "candidates", "pane", "start_line",
      "end_line", "applied", "lease_id", "owner_account_id", "owner_device_id", "owner_username", "actual_cols",
      "actual_rows", "expires_at", "anchor_rows_from_bottom", "status", "timeout_ms", "remaining_ms",
      "client_seq", "delivery_id", "kind", "observed_seq", "path", "home", "entries", "name", "size",
      "modified_ms", "is_dir", "exists", "eof", "offset", "bytes_written", "to", "deleted", "original_size",
      "cache_key", "mime", "width", "height", "preview_size", "cache_hit", "op", "session", "backend"};
  return keys;
}

// The fields of one map, read in place. One pass over the map notes where each
// catalogue key's value stands (a repeated key: the last value counts, at the place
// of the first); values are decoded only when a message asks for them.
class Fields {
 public:
  // Steps through the whole map, which checks every byte of it.
  Fields(const MsgpackValue& map, DecodeBudget& budget) : budget_(budget) {
    const auto& known = catalogueKeys();
    MsgpackCursor cursor = MsgpackCursor::itemsOf(map);
    for (std::uint32_t i = 0; i < map.size; ++i) {
      std::string_view name;
      // No catalogue key is anything but a text.
      if (!cursor.nextText(name)) {
        cursor.skip(2);
        continue;
      }
      if (!known.contains(name)) {
        cursor.skip();
        continue;
      }
      const MsgpackValue value = cursor.next();
      if (Found* earlier = find(name)) {
        earlier->value = value;
      } else {
        found_.push_back({name, value});
      }
    }
    end_ = cursor.position();
  }

  // Just after the map's last value.
  const char* end() const { return end_; }

  DecodeBudget& budget() const { return budget_; }

  // The value under key, none when absent or nil.
  const MsgpackValue* get(std::string_view key) const {
    // A key missing from the list would always read as absent; fail loudly instead.
    if (!catalogueKeys().contains(key)) throw std::logic_error(std::string(key) + ": not a catalogue key");
    const Found* f = find(key);
    return f && !f->value.isNil() ? &f->value : nullptr;
  }

  std::optional<QString> optStr(std::string_view key) const {
    const MsgpackValue* o = get(key);
    if (!o) return std::nullopt;
    if (o->kind != Kind::str) wrongType(key, "a string");
    return textOf(*o);
  }
  QString str(std::string_view key, const QString& fallback = {}) const { return optStr(key).value_or(fallback); }
  // The UTF-8 size of a string value as sent, 0 when absent.
  qint64 strBytes(std::string_view key) const {
    const MsgpackValue* o = get(key);
    return o && o->kind == Kind::str ? static_cast<qint64>(o->size) : 0;
  }

  std::optional<qint64> optNum(std::string_view key) const {
    const MsgpackValue* o = get(key);
    if (!o) return std::nullopt;
    return truncatedField(*o, key);
  }
  qint64 num(std::string_view key, qint64 fallback = 0) const { return optNum(key).value_or(fallback); }

  qint64 strictInt(std::string_view key, qint64 fallback) const {
    const MsgpackValue* o = get(key);
    if (!o) return fallback;
    if (!o->isInteger()) wrongType(key, "an integer");
    return truncatedField(*o, key);
  }

  bool boolean(std::string_view key, bool fallback) const {
    const MsgpackValue* o = get(key);
    if (!o) return fallback;
    if (o->kind != Kind::boolean) wrongType(key, "a boolean");
    return o->boolean;
  }

  QByteArray bytes(std::string_view key) const {
    const MsgpackValue* o = get(key);
    return o ? bytesOf(*o, key) : QByteArray();
  }

  Json raw(std::string_view key) const {
    const MsgpackValue* o = get(key);
    return o ? toJson(*o, budget_) : Json();
  }

  // A list or nothing.
  void checkList(std::string_view key) const {
    const MsgpackValue* o = get(key);
    if (o && o->kind != Kind::array) wrongType(key, "a list");
  }

  // Calls `each` with every map item of a list, in order; other items are skipped,
  // a non-list gives none. Each item's record costs `itemCost`, taken for the whole
  // list before the first is built.
  template <typename Each>
  void forEachMap(std::string_view key, std::uint64_t itemCost, Each&& each) const {
    const MsgpackValue* o = get(key);
    if (!o || o->kind != Kind::array) return;
    budget_.take(std::uint64_t(o->size) * itemCost);
    MsgpackCursor items = MsgpackCursor::itemsOf(*o);
    for (std::uint32_t i = 0; i < o->size; ++i) {
      const MsgpackValue item = items.next();
      if (item.kind == Kind::map) each(item);
    }
  }

  QStringList strings(std::string_view key) const {
    QStringList out;
    const MsgpackValue* o = get(key);
    if (!o || o->kind != Kind::array) return out;
    budget_.take(std::uint64_t(o->size) * kListTextCost);
    MsgpackCursor items = MsgpackCursor::itemsOf(*o);
    for (std::uint32_t i = 0; i < o->size; ++i) {
      const MsgpackValue item = items.next();
      if (item.kind == Kind::str) out << textOf(item);
    }
    return out;
  }

  // The answer as a map of the catalogue keys it holds, in their order; nil values
  // stay as null.
  Json known(std::initializer_list<std::string_view> keys) const {
    Json out = Json::object();
    json::ObjectBuilder members(out, keys.size());
    for (const Found& f : found_) {
      if (std::find(keys.begin(), keys.end(), f.name) == keys.end()) continue;
      members.slot(std::string(f.name)) = toJson(f.value, budget_);
    }
    return out;
  }

 private:
  struct Found {
    std::string_view name;
    MsgpackValue value;
  };

  // Few keys of the catalogue ever meet in one map, so a scan is the fastest lookup.
  Found* find(std::string_view key) {
    for (Found& f : found_) {
      if (f.name == key) return &f;
    }
    return nullptr;
  }
  const Found* find(std::string_view key) const { return const_cast<Fields*>(this)->find(key); }

  DecodeBudget& budget_;
  std::vector<Found> found_;
  const char* end_ = nullptr;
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
  f.forEachMap("entries", kEntryCost, [&](const MsgpackValue& item) {
    const Fields e(item, f.budget());
    out.push_back({.name = e.str("name"),
                   .path = e.str("path"),
                   .size = e.num("size"),
                   .modifiedAtMs = positiveTime(e, "modified_ms"),
                   .isDir = e.boolean("is_dir", false)});
  });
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
         f.forEachMap("rows", kRowCost, [&](const MsgpackValue& item) {
           const Fields row(item, f.budget());
           p.rows.push_back({row.num("y"), row.str("text")});
         });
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
                       .mouseReportingOn = f.boolean("mouse_reporting_on", false),
                       .dataBytes = f.strBytes("data")};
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
         f.forEachMap("candidates", kCandidateCost, [&](const MsgpackValue& item) { r.candidates.push_back(toJson(item, f.budget())); });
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
         const MsgpackValue* kind = f.get("kind");
         return InputAck{{.seq = f.strictInt("client_seq", 0),
                          .deliveryId = f.str("delivery_id"),
                          .kind = kind && kind->kind == Kind::str ? daemonAckKindFromName(textOf(*kind))
                                                                           : DaemonAckKind::unknown}};
       }},
      {"InputObserved",
       [](const Fields& f) -> InboundMessage {
         const MsgpackValue* status = f.get("status");
         return InputObserved{{.seq = f.strictInt("client_seq", 0),
                               .deliveryId = f.str("delivery_id"),
                               .pane = f.str("pane_id"),
                               .observedSeq = f.num("observed_seq"),
                               .status = status && status->kind == Kind::str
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
         return FileMkdirResult{f.num("request_id"), f.optStr("path"), f.known({"type", "request_id", "path"})};
       }},
      {"FileRenameResult",
       [](const Fields& f) -> InboundMessage {
         return FileRenameResult{f.num("request_id"), f.optStr("to"), f.known({"type", "request_id", "to"})};
       }},
      {"FileDeleteResult",
       [](const Fields& f) -> InboundMessage {
         return FileDeleteResult{f.num("request_id"), f.boolean("deleted", false),
                                 f.known({"type", "request_id", "deleted"})};
       }},
      {"FileRecentResult",
       [](const Fields& f) -> InboundMessage {
         return FileRecentResult{f.num("request_id"), entries(f), f.known({"type", "request_id", "entries"})};
       }},
      {"FilePreviewResult",
       [](const Fields& f) -> InboundMessage {
         for (const char* key : {"path", "content_hash", "cache_key", "mime"}) f.optStr(key);
         for (const char* key : {"width", "height", "preview_size"}) f.optNum(key);
         f.boolean("cache_hit", false);
         return FilePreviewResult{f.num("request_id"),
                                  {.originalSize = f.num("original_size"), .data = f.bytes("data")}};
       }},
      {"SessionCreated",
       [](const Fields& f) -> InboundMessage {
         // Nothing is kept, but the values must still be of their kinds.
         f.boolean("ok", false);
         for (const char* key : {"session", "backend", "error"}) f.optStr(key);
         return SessionCreated{f.num("request_id"), {}};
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
    const char* data = payload.constData();
    const auto size = static_cast<std::size_t>(payload.size());
    const auto checkTrailing = [&](const char* at) {
      if (at != data + size) throw std::runtime_error("trailing bytes after the payload");
    };
    MsgpackCursor cursor(data, data + size);
    const MsgpackValue root = cursor.head();
    if (root.kind != Kind::map) {
      MsgpackCursor whole(data, data + size);
      whole.skip();
      checkTrailing(whole.position());
      return DecodedFrame{};
    }
    DecodeBudget budget(size);
    // One pass over the map reads what the message needs and checks the rest.
    const Fields fields(root, budget);
    checkTrailing(fields.end());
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
