/*
 * Takes each frame of the hub channel from raw text or bytes to a typed effect: the generation
 * check, UTF-8 and JSON parsing, the version check and accounting, then a chain of type names that
 * picks the handler. Handlers read the frame through small helpers that return a Result, and hand
 * the outcome on as a new hub state through the host, a call to a seam or an event on a stream.
 * Failures and exceptions climb back to _dispatch, which turns them into one log line and goes on
 * with the next frame. List parsers build their whole result before anything is published, so an
 * entry that fails to parse leaves the earlier data in place. Long attention and pane-state lists
 * are cut by a budget per machine and in all.
 */
#include "app/services/hub/hub_message_dispatch.h"

#include <cmath>
#include <exception>
#include <string>
#include <string_view>
#include <unordered_map>

#include <QStringDecoder>

#include "app/models/attention_item.h"
#include "app/models/hub_app_version.h"
#include "app/models/hub_tree.h"
#include "app/models/presence_record.h"
#include "app/models/top_command.h"
#include "app/services/diagnostics/phone_diagnostic_log.h"
#include "app/services/hub/hub_dispatch_host.h"
#include "app/services/hub/hub_limits.h"
#include "app/services/hub/hub_state.h"
#include "app/services/telemetry/telemetry_service.h"
#include "runtime/core/log.h"

namespace wendrake {

namespace {

// Also the version assumed for a frame that carries no "v".
constexpr int kSupportedVersion = 1;

void dispatchLog(const QString& message, LogLevel level = LogLevel::info) {
  consoleLog(u"HubProvider", message, level);
}

// The view need not end in a zero byte, so its size is passed along.
QString keyName(std::string_view key) { return QString::fromUtf8(key.data(), qsizetype(key.size())); }

QString wrongType(std::string_view key, const char* expected) {
  return keyName(key) + QStringLiteral(": expected ") + QLatin1String(expected);
}

QString recordError(std::string_view key, const JsonRecordError& error) { return error.within(key).describe(); }

// An explicit null counts as absent here, so every reader built on this gives its default for
// both.
const Json* presentMember(const Json& frame, std::string_view key) {
  const Json* value = json::member(frame, key);
  return value && !value->is_null() ? value : nullptr;
}

// A value of "any" type in a log line: a text as it is, "null" for none, else its JSON.
QString anyText(const Json* value) {
  return value ? json::textForm(*value) : QStringLiteral("null");
}

// A number read as an integer, truncated toward zero; none when absent.
Result<std::optional<qint64>, QString> truncatedNumber(const Json& frame, std::string_view key) {
  const Json* value = presentMember(frame, key);
  if (!value) return std::optional<qint64>();
  if (value->is_number_integer()) return std::optional<qint64>(json::asInt(*value).value_or(0));
  if (value->is_number_float()) {
    // 1.9 reads as 1 and -1.9 as -1. The bound stays below the largest qint64, about 9.22e18,
    // because casting a double outside the range is undefined behaviour.
    const double whole = std::trunc(value->get<double>());
    if (std::isfinite(whole) && std::fabs(whole) < 9.0e18) return std::optional<qint64>(qint64(whole));
  }
  // Reached by values that are no number and also by floats that are not finite or too large for
  // the cast.
  return fail(wrongType(key, "number"));
}

// Absent and null give none, while a number or any other type fails instead of being converted.
Result<std::optional<QString>, QString> optionalText(const Json& frame, std::string_view key) {
  const Json* value = presentMember(frame, key);
  if (!value) return std::optional<QString>();
  if (!value->is_string()) return fail(wrongType(key, "text"));
  return std::optional<QString>(QString::fromStdString(value->get<std::string>()));
}

// The strict reading of a flag: absent is false, but a value of another type fails the frame.
// isTrue below is the lenient one.
Result<bool, QString> optionalBool(const Json& frame, std::string_view key) {
  const Json* value = presentMember(frame, key);
  if (!value) return false;
  if (!value->is_boolean()) return fail(wrongType(key, "boolean"));
  return value->get<bool>();
}

// The list under `key`, empty when absent; a present value that is no list fails.
Result<const Json*, QString> listMember(const Json& frame, std::string_view key) {
  // Static because the caller gets a pointer to it. In the other case the pointer leads into
  // `frame`, which must therefore outlive its use.
  static const Json kEmpty = Json::array();
  const Json* value = presentMember(frame, key);
  if (!value) return &kEmpty;
  if (!value->is_array()) return fail(wrongType(key, "list"));
  return value;
}

// Never fails: a missing key, null, 1 or the text "true" all read as false.
bool isTrue(const Json& frame, std::string_view key) {
  const Json* value = json::member(frame, key);
  return value && value->is_boolean() && value->get<bool>();
}

// Every element must be an object and read as a command.
Result<QList<TopCommand>, QString> commandList(const Json& list, const QString& where) {
  QList<TopCommand> out;
  for (const Json& element : list) {
    // One bad element fails the whole list, so callers never get a partial set of commands.
    if (!element.is_object()) return fail(where + QStringLiteral(": expected a list of objects"));
    auto command = TopCommand::fromJson(element);
    if (!command) return fail(where + QStringLiteral(": ") + command.error().describe());
    out.push_back(std::move(command).value());
  }
  return out;
}

// The two flags are read leniently, but a heartbeat or text of the wrong type fails the record,
// with an error such as "machines.last_heartbeat_ms: expected number".
Result<PresenceRecord, QString> presenceRecord(const Json& machine) {
  PresenceRecord record;
  record.daemonUp = isTrue(machine, "daemon_up");
  record.reachable = isTrue(machine, "reachable");
  auto heartbeat = truncatedNumber(machine, "last_heartbeat_ms");
  if (!heartbeat) return fail(QStringLiteral("machines.") + heartbeat.error());
  record.lastHeartbeatMs = heartbeat.value();
  // Pairs each JSON key with the address of the field it fills, so the three optional texts share
  // one check.
  for (auto [key, field] : {std::pair{"node", &record.node}, std::pair{"node_ip", &record.nodeIp},
                            std::pair{"presence", &record.presence}}) {
    auto text = optionalText(machine, key);
    if (!text) return fail(QStringLiteral("machines.") + text.error());
    *field = text.value();
  }
  return record;
}

// Counts the entries of one list a hub sent against the bounds of hub_limits.h. The
// machine of an entry is its "node" read in place: a frame holds up to half a million.
class HubListBudget {
 public:
  // Whether the whole list's bound is reached: the rest goes unread.
  bool full() const { return taken_ >= kHubListMaxEntries; }
  // Takes the entry when its machine and the list have room; one that does not is
  // counted out.
  bool take(const Json& element) {
    // Entries whose "node" is missing or no text all share the bucket of the empty name, so they
    // are bounded together like one machine.
    const Json* node = json::member(element, "node");
    const std::string_view name = node && node->is_string() ? std::string_view(node->get_ref<const std::string&>())
                                                            : std::string_view();
    // The lookup goes by view, and a std::string is built only for the first entry of a machine.
    // Callers ask full() first, so a list that is already full adds no more names to the map.
    auto at = perNode_.find(name);
    if (at == perNode_.end()) at = perNode_.emplace(std::string(name), 0).first;
    // With room for N entries per machine, entry N+1 of one machine is refused while entries of
    // other machines are still taken.
    if (full() || at->second >= kHubListMaxPerMachine) {
      ++leftOut_;
      return false;
    }
    ++at->second;
    ++taken_;
    return true;
  }
  // For entries a caller skips without calling take(), so that the log line still counts them.
  void leaveOut(qsizetype count) { leftOut_ += count; }
  qsizetype leftOut() const { return leftOut_; }
  // The one log line for a list that was cut, naming it as `what`.
  QString cutLine(const QString& what) const {
    // `what` is filled in first, so a marker such as "%2" inside it would be replaced by the next
    // arg. Callers pass fixed texts.
    return QStringLiteral("%1 too large: kept %2, left out %3 past %4 per machine or %5 in all")
        .arg(what)
        .arg(taken_)
        .arg(leftOut_)
        .arg(kHubListMaxPerMachine)
        .arg(kHubListMaxEntries);
  }

 private:
  // A lookup by string_view needs both this is_transparent mark and the transparent
  // std::equal_to<> of the map. The hash must also give equal results for a std::string and a view
  // of the same characters, which it does by hashing both as views.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  std::unordered_map<std::string, qsizetype, NameHash, std::equal_to<>> perNode_;
  // The sum of the counts in perNode_, kept apart so that full() need not add them up.
  qsizetype taken_ = 0;
  qsizetype leftOut_ = 0;
};

// Text frames arrive decoded already; a byte frame must be valid UTF-8.
bool isValidUtf8(const QByteArray& bytes) {
  // Stateless makes a sequence cut off at the end an error rather than the start of a next call.
  // Decoding only runs when the result is turned into a QString, so that conversion has to come
  // before hasError() is asked.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  (void)QString(decoder.decode(bytes));
  return !decoder.hasError();
}

}  // namespace

Result<QList<RecentAgentPrompt>, QString> parseRecentAgentPrompts(const Json& list) {
  if (!list.is_array()) return fail(QStringLiteral("prompts: expected list"));
  QList<RecentAgentPrompt> out;
  for (const Json& element : list) {
    if (!element.is_object()) continue;
    auto prompt = RecentAgentPrompt::fromJson(element);
    if (!prompt) return fail(recordError("prompts", prompt.error()));
    // Checked after parsing, so a blank prompt that also has a field of the wrong type still fails
    // the list.
    if (prompt.value().text.trimmed().isEmpty()) continue;
    out.push_back(std::move(prompt).value());
  }
  return out;
}

Result<InsertionMap<QString, PaneStateProjection>, QString> parsePaneStateProjections(const Json& list) {
  if (!list.is_array()) return fail(QStringLiteral("pane_states: expected list"));
  InsertionMap<QString, PaneStateProjection> out;
  HubListBudget budget;
  for (const Json& element : list) {
    // Skipped before the budget is asked, so such elements appear neither as kept nor as left out.
    if (!element.is_object()) continue;
    if (budget.full()) {
      budget.leaveOut(1);
      continue;
    }
    // Room is taken before parsing: a refused entry is never parsed and cannot fail the list,
    // while an entry without an id or a duplicate still uses up a place.
    if (!budget.take(element)) continue;
    auto projection = PaneStateProjection::fromJson(element);
    if (!projection) return fail(recordError("pane_states", projection.error()));
    if (projection.value().id.isEmpty()) continue;
    // Copied first, since the projection that holds the id is moved from in the insert.
    const QString id = projection.value().id;
    out.insert(id, std::move(projection).value());
  }
  if (budget.leftOut() > 0) dispatchLog(budget.cutLine(QStringLiteral("Pane states")), LogLevel::warn);
  return out;
}

// Both parts are optional, and an error in either one fails the whole answer. Errors name the
// place, as in "perPane.<key>: expected list".
Result<HubCommandSuggestions, QString> parseHubCommandSuggestions(const Json& frame) {
  auto globalList = listMember(frame, "global");
  if (!globalList) return fail(globalList.error());
  auto global = commandList(*globalList.value(), QStringLiteral("global"));
  if (!global) return fail(global.error());

  HubCommandSuggestions out;
  out.global = std::move(global).value();
  if (const Json* map = presentMember(frame, "perPane")) {
    if (!map->is_object()) return fail(wrongType("perPane", "object"));
    for (auto it = map->begin(); it != map->end(); ++it) {
      const QString key = QString::fromStdString(it.key());
      QList<TopCommand> commands;
      // A null keeps its key with an empty list. {"perPane": {"a": null}} thus gives one pane
      // without commands, and empty() is false for that answer.
      if (!it.value().is_null()) {
        if (!it.value().is_array()) return fail(QStringLiteral("perPane.") + key + QStringLiteral(": expected list"));
        auto parsed = commandList(it.value(), QStringLiteral("perPane.") + key);
        if (!parsed) return fail(parsed.error());
        commands = std::move(parsed).value();
      }
      out.perPane.insert(key, std::move(commands));
    }
  }
  return out;
}

HubMessageDispatch::HubMessageDispatch(HubDispatchHost& host, HubDispatchDiagnostics diagnostics)
    : host_(host), diagnostics_(std::move(diagnostics)) {}

HubMessageDispatch::~HubMessageDispatch() = default;

void HubMessageDispatch::onMessage(const QString& textFrame, int generation) {
  // Comes before the conversion, so a frame of a replaced channel costs nothing and is neither
  // counted nor logged.
  if (generation != host_.currentChannelGeneration()) return;
  // The size reported is that of the UTF-8 form, not the UTF-16 length of the QString: "é" has
  // length 1 but counts as 2 bytes.
  const QByteArray utf8 = textFrame.toUtf8();
  _dispatch(utf8, utf8.size(), generation);
}

void HubMessageDispatch::onMessage(const QByteArray& binaryFrame, int generation) {
  if (generation != host_.currentChannelGeneration()) return;
  // A malformed frame stops here, before _accept, so it is not recorded as incoming and does not
  // mark the protocol healthy.
  if (!isValidUtf8(binaryFrame)) {
    dispatchLog(QStringLiteral("Hub message parse error: malformed UTF-8"), LogLevel::warn);
    return;
  }
  _dispatch(binaryFrame, binaryFrame.size(), generation);
}

// The one place where a frame's failure ends. Exceptions are caught as well because handlers call
// functions supplied from outside. What a handler did before it failed is not undone.
void HubMessageDispatch::_dispatch(const QByteArray& utf8, qint64 wireBytes, int generation) {
  QString error;
  try {
    auto handled = _accept(utf8, wireBytes, generation);
    if (handled) return;
    error = handled.error();
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  } catch (...) {
    error = QStringLiteral("unknown error");
  }
  dispatchLog(QStringLiteral("Hub message parse error: ") + error, LogLevel::warn);
}

HubMessageDispatch::Handled HubMessageDispatch::_accept(const QByteArray& utf8, qint64 wireBytes, int generation) {
  // Linear in the frame's length however many keys an object holds.
  std::string parseError;
  std::optional<Json> parsed = json::parse(utf8, &parseError);
  if (!parsed) return fail(QString::fromStdString(parseError));
  Json frame = std::move(*parsed);
  if (!frame.is_object()) return fail(QStringLiteral("expected a JSON object"));

  // Checked before the accounting below, so a frame of another version is neither recorded nor
  // taken as proof of a healthy protocol. An absent or null "v" counts as 1, and 1.7 is truncated
  // to 1 and accepted.
  auto version = truncatedNumber(frame, "v");
  if (!version) return fail(version.error());
  const qint64 v = version.value().value_or(kSupportedVersion);
  if (v != kSupportedVersion) {
    dispatchLog(QStringLiteral("Hub sent unsupported protocol v=%1 (supported: [%2]); dropping").arg(v).arg(kSupportedVersion));
    // Dropping counts as handled, otherwise _dispatch would add a parse error to the line just
    // logged.
    return {};
  }

  auto type = optionalText(frame, "type");
  if (!type) return fail(type.error());

  host_.recordIncoming(type.value(), wireBytes);
  // Set before _handle, since the terminal branch passes the size on and has no other way to get
  // it.
  frameWireBytes_ = wireBytes;
  // Runs before the handler, so a frame whose handler then fails still proves that the hub speaks
  // the protocol. A frame without a type is reported as "frame" and ends right after.
  host_.markProtocolHealthy(type.value().value_or(QStringLiteral("frame")), generation);

  if (!type.value()) return {};
  return _handle(*type.value(), frame);
}

HubMessageDispatch::Handled HubMessageDispatch::_handle(const QString& type, const Json& frame) {
  // Names are compared exactly, with case. The names are plain ASCII, which QLatin1String
  // represents unchanged.
  const auto is = [&type](const char* name) { return type == QLatin1String(name); };

  if (is("register_ack")) return _onRegisterAck(frame);
  if (is("pong")) {
    host_.handlePong(frame);
    return {};
  }
  if (is("terminal_resume_ack")) {
    host_.handleTerminalResumeAck(frame);
    return {};
  }
  if (is("protocol_error")) return _onProtocolError(frame);
  if (is("attention")) return _onAttention(frame);
  if (is("commands")) return _onCommands(frame);
  if (is("agent_prompts")) return _onAgentPrompts(frame);
  if (is("app_update")) return _onAppUpdate(frame);
  if (is("pane_state")) return _onPaneState(frame);
  if (is("presence_update")) return _onPresenceUpdate(frame);
  if (is("tree_snapshot")) return _onTreeSnapshot(frame);
  if (is("quindle")) {
    quindle_.add(frame);
    return {};
  }
  if (is("settings_changed")) {
    settingsChanged_.add(frame);
    return {};
  }
  if (is("conversation_event")) {
    // Parsed before it is added, so stream listeners never see an event that could not be read.
    auto event = HubConversationEvent::fromJson(frame);
    if (!event) return fail(event.error().describe());
    conversationEvents_.add(event.value());
    return {};
  }
  if (is("localization_clear_cache")) {
    _onLocalizationClearCache();
    return {};
  }
  if (is("terminal_content") || is("terminal_delta") || is("terminal_content_meta")) {
    // Three types share this seam, so the type goes along to tell them apart, as it does for the
    // request replies below.
    seams_.terminalFrame(type, frame, frameWireBytes_);
    return {};
  }
  if (is("pane_content_response") || is("terminal_input_ack") || is("tmux_session_merge_ack") ||
      is("agent_intent_response") || is("run_routine_chunk") || is("run_routine_result")) {
    seams_.requestReply(type, frame);
    return {};
  }
  if (is("provision_proposal")) {
    seams_.provisionProposal(frame);
    return {};
  }
  if (is("phone_log_request")) {
    seams_.phoneLogRequest(frame);
    return {};
  }
  if (is("device_command")) {
    seams_.deviceCommand(frame);
    return {};
  }
  if (is("tessarch_context_preview")) {
    // The preview is best effort: its failures never reach the frame's handling.
    try {
      seams_.contextPreview(frame);
    } catch (...) {
    }
    return {};
  }
  // An unknown type is ignored without a log line and counts as handled, though it has already
  // been recorded as incoming.
  return {};
}

// Only reads and logs the outcome; a failed negotiation changes no state here. Fields of the wrong
// type fail the frame instead of being reported as a failed negotiation.
HubMessageDispatch::Handled HubMessageDispatch::_onRegisterAck(const Json& frame) {
  const Json* protocol = presentMember(frame, "protocol");
  if (protocol && !protocol->is_object()) return fail(wrongType("protocol", "object"));
  auto authMode = optionalText(frame, "auth_mode");
  if (!authMode) return fail(authMode.error());

  std::optional<qint64> negotiated;
  bool ok = false;
  const Json* reason = nullptr;
  if (protocol) {
    auto version = truncatedNumber(*protocol, "negotiatedVersion");
    if (!version) return fail(QStringLiteral("protocol.") + version.error());
    negotiated = version.value();
    auto okFlag = optionalBool(*protocol, "ok");
    if (!okFlag) return fail(QStringLiteral("protocol.") + okFlag.error());
    ok = okFlag.value();
    reason = presentMember(*protocol, "reason");
  }
  // Success needs all three: the protocol object, "ok" true and a version number. {"ok": true}
  // alone is logged as FAILED.
  if (!protocol || !ok || !negotiated) {
    dispatchLog(QStringLiteral("Hub protocol negotiation FAILED: ") + anyText(reason), LogLevel::warn);
    return {};
  }
  // Both texts go into a single arg call, which fills %2 and %3 in one pass, so a marker such as
  // "%3" inside the hub's reason is not replaced in turn.
  dispatchLog(QStringLiteral("Hub protocol negotiated: v=%1 (%2), auth=%3")
             .arg(*negotiated)
             .arg(anyText(reason), authMode.value().value_or(QStringLiteral("unknown"))));
  return {};
}

HubMessageDispatch::Handled HubMessageDispatch::_onProtocolError(const Json& frame) {
  dispatchLog(QStringLiteral("Hub rejected our protocol: reason=%1 received=%2 supported=%3")
             .arg(anyText(presentMember(frame, "reason")), anyText(presentMember(frame, "received")),
                  anyText(presentMember(frame, "supported"))),
         LogLevel::warn);
  return {};
}

HubMessageDispatch::Handled HubMessageDispatch::_onAttention(const Json& frame) {
  auto list = listMember(frame, "items");
  if (!list) return fail(list.error());
  QList<AttentionItem> items;
  HubListBudget budget;
  for (const Json& element : *list.value()) {
    // Asked before the type check, so once the list is full the remaining elements are only
    // counted and can no longer fail the frame.
    if (budget.full()) {
      budget.leaveOut(1);
      continue;
    }
    // Stricter than the pane states: a non-object met while there is room fails the whole push,
    // and the seam is not called.
    if (!element.is_object()) return fail(QStringLiteral("items: expected a list of objects"));
    if (!budget.take(element)) continue;
    auto item = AttentionItem::fromJson(element);
    if (!item) return fail(recordError("items", item.error()));
    items.push_back(std::move(item).value());
  }
  if (budget.leftOut() > 0) dispatchLog(budget.cutLine(QStringLiteral("Attention items")), LogLevel::warn);
  // Also called with an empty list, so that a push without items reaches the receiver too.
  seams_.attention(items);
  return {};
}

HubMessageDispatch::Handled HubMessageDispatch::_onCommands(const Json& frame) {
  auto parsed = parseHubCommandSuggestions(frame);
  if (!parsed) return fail(parsed.error());
  HubCommandSuggestions suggestions = std::move(parsed).value();
  // An empty push says nothing: the known suggestions and a pending fallback stay.
  if (suggestions.empty()) return {};
  // Both parts are handed over together, even when one is empty: a push with only "perPane" also
  // passes an empty global list.
  host_.replaceHubState(host_.currentHubState().copyWith(
      {.topCommands = std::move(suggestions.global), .perPaneCommands = std::move(suggestions.perPane)}));
  // Comes after the check for an empty push and the parsing, so the fallback is given up only once
  // real suggestions are in the state.
  host_.cancelCommandsFallback();
  return {};
}

HubMessageDispatch::Handled HubMessageDispatch::_onAgentPrompts(const Json& frame) {
  auto list = listMember(frame, "prompts");
  if (!list) return fail(list.error());
  auto prompts = parseRecentAgentPrompts(*list.value());
  if (!prompts) return fail(prompts.error());
  // Unlike the commands, an empty or missing list is applied too and replaces the known prompts
  // with none.
  host_.replaceHubState(host_.currentHubState().copyWith({.recentAgentPrompts = std::move(prompts).value()}));
  return {};
}

HubMessageDispatch::Handled HubMessageDispatch::_onAppUpdate(const Json& frame) {
  auto version = HubAppVersion::fromJson(frame);
  if (!version) return fail(version.error().describe());
  host_.replaceHubState(host_.currentHubState().copyWith({.appVersion = std::move(version).value()}));
  return {};
}

HubMessageDispatch::Handled HubMessageDispatch::_onPaneState(const Json& frame) {
  // Even an empty or unreadable push makes the HTTP fallback of this connection moot.
  host_.cancelPaneStatesFetch();

  auto list = listMember(frame, "pane_states");
  if (!list) return fail(list.error());
  const bool authoritative = isTrue(frame, "authoritative");
  // The number of elements as sent, before the budget, duplicates and missing ids reduce it. It is
  // reported ahead of the parsing, so a push that then fails still shows in telemetry.
  const qsizetype count = qsizetype(list.value()->size());

  Json ctx = Json::object();
  ctx["pane_count"] = count;
  ctx["authoritative"] = authoritative;
  _telemetryInfo(QStringLiteral("hub.ws"), QStringLiteral("pane_state_received"), ctx);
  dispatchLog(QStringLiteral("Pane state received: %1 panes").arg(count) +
         (authoritative ? QStringLiteral(" (authoritative)") : QString()));

  auto projections = parsePaneStateProjections(*list.value());
  if (!projections) return fail(projections.error());
  seams_.paneStates(projections.value(), authoritative);
  // Has to follow the pane states, so that the badge is synced after the new states have been
  // handed over.
  seams_.syncUnreadBadge();
  return {};
}

HubMessageDispatch::Handled HubMessageDispatch::_onPresenceUpdate(const Json& frame) {
  auto list = listMember(frame, "machines");
  if (!list) return fail(list.error());
  QList<PresenceRecord> records;
  for (const Json& element : *list.value()) {
    if (!element.is_object()) continue;
    auto record = presenceRecord(element);
    // One unreadable machine fails the whole update and the presence seam is not called, whereas
    // elements that are no objects are just skipped.
    if (!record) return fail(record.error());
    records.push_back(std::move(record).value());
  }
  seams_.presence(records);
  return {};
}

HubMessageDispatch::Handled HubMessageDispatch::_onTreeSnapshot(const Json& frame) {
  auto parsed = HubTreeSnapshot::fromJson(frame);
  if (!parsed) return fail(parsed.error().describe());
  const HubTreeSnapshot& snapshot = parsed.value();

  // Called for every snapshot that parses, including those the throttle below then skips.
  seams_.treeSnapshotReceived();

  const Millis now = Clock::current().monotonic();
  // Uses the monotonic clock, so a change of the wall clock neither stretches nor shortens the
  // window. Before the first applied snapshot nothing is recent.
  const bool recent = lastTreeAppliedAt_ && now - *lastTreeAppliedAt_ < kHubTreeThrottle;
  const auto& known = host_.currentHubState().treeSnapshot;
  // With no known snapshot the comparison is against -1, so generation 0 already counts as newer.
  const bool newer = snapshot.generation > (known ? known->generation : -1);
  // Say generation 7 was applied at 10'000 ms. Another 7 at 11'500 is skipped, since 1'500 is
  // below 2'000, while an 8 at the same time is applied at once. At 12'000 the window is over and
  // any generation is applied, even a lower one.
  const bool applied = !recent || newer;
  // Recorded before the early return, so skipped snapshots are reported too, with their reason.
  _recordTreeReceived(snapshot, applied,
                      applied ? std::nullopt : std::optional<QString>(QStringLiteral("throttled_same_gen")));
  if (!applied) return {};

  // The state is replaced before the seam is called, so a receiver that reads the hub state from
  // there finds this snapshot in it.
  host_.replaceHubState(host_.currentHubState().copyWith({.treeSnapshot = snapshot}));
  lastTreeAppliedAt_ = now;
  seams_.treeSnapshot(snapshot);
  dispatchLog(QStringLiteral("Tree snapshot gen=%1 machines=%2 (applied to MeshState)")
             .arg(snapshot.generation)
             .arg(snapshot.machines.size()));
  return {};
}

void HubMessageDispatch::_recordTreeReceived(const HubTreeSnapshot& snapshot, bool applied,
                                             const std::optional<QString>& skipReason) {
  int online = 0, stale = 0, offline = 0, reachable = 0, daemonUp = 0;
  for (const HubTreeMachine& machine : snapshot.machines) {
    // A machine with any other presence text counts in none of the three, so their sum can be
    // below "machines". Reachable and daemon-up are counted independently of presence.
    if (machine.presence == QStringLiteral("online")) ++online;
    if (machine.presence == QStringLiteral("stale")) ++stale;
    if (machine.presence == QStringLiteral("offline")) ++offline;
    if (machine.reachable) ++reachable;
    if (machine.daemonUp) ++daemonUp;
  }
  Json ctx = Json::object();
  ctx["generation"] = snapshot.generation;
  ctx["applied"] = applied;
  // The key is present only for a skipped snapshot.
  if (skipReason) ctx["skip_reason"] = skipReason->toStdString();
  ctx["machines"] = snapshot.machines.size();
  ctx["presence_online"] = online;
  ctx["presence_stale"] = stale;
  ctx["presence_offline"] = offline;
  ctx["reachable"] = reachable;
  ctx["daemon_up"] = daemonUp;
  const QString source = QStringLiteral("hub.tree");
  const QString message = QStringLiteral("received");
  if (diagnostics_.phoneLog) {
    diagnostics_.phoneLog(source, message, ctx);
  } else {
    PhoneDiagnosticLog::instance().add(source, message, ctx);
  }
}

void HubMessageDispatch::_onLocalizationClearCache() {
  seams_.clearLocalizationCache();
  dispatchLog(QStringLiteral("Localization cache cleared by hub request"));
}

void HubMessageDispatch::_telemetryInfo(const QString& source, const QString& event, const Json& ctx) {
  // The supplied function replaces the process-wide telemetry rather than adding to it, so an
  // event is written to one of them, never both.
  if (diagnostics_.telemetryInfo) {
    diagnostics_.telemetryInfo(source, event, ctx);
  } else {
    Telemetry::instance().info(source, event, ctx);
  }
}

}  // namespace wendrake
