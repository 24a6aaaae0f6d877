#include "app/services/hub/hub_send_path.h"

#include <algorithm>
#include <exception>

#include <QStringList>

#include "app/services/usage/data_usage_service.h"
#include "runtime/clock/clock.h"
#include "runtime/core/log.h"

namespace wendrake {
namespace {

constexpr auto kSendLog = u"HubProvider";
constexpr qint64 kTallyWindowMs = 3'600'000;

std::optional<QString> typeOf(const Json& message) { return json::readQString(message, "type"); }

bool typeIn(const QString& type, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (type == QLatin1String(name)) return true;
  }
  return false;
}

}  // namespace

HubSendPath::HubSendPath(UsageRecorder recorder) : recorder_(std::move(recorder)) {
  if (!recorder_) {
    recorder_ = [](UsageCategory category, qint64 rx, qint64 tx) {
      DataUsageService::instance().recordBytes(category, rx, tx);
    };
  }
}

std::optional<QByteArray> HubSendPath::encode(const Json& message) {
  if (!message.is_object()) return std::nullopt;
  Json frame = Json::object();
  frame["v"] = kProtocolVersion;
  for (auto it = message.begin(); it != message.end(); ++it) frame[it.key()] = it.value();
  try {
    const std::string text = frame.dump(-1, ' ', false, Json::error_handler_t::strict);
    return QByteArray(text.data(), qsizetype(text.size()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool HubSendPath::send(const Json& message) {
  const std::optional<QByteArray> text = encode(message);
  if (!text) {
    consoleLog(kSendLog, message.is_object() ? QStringLiteral("Hub send error: text that is not UTF-8")
                                            : QStringLiteral("Hub send error: message is not an object"),
               LogLevel::debug);
    return false;
  }
  recordOutgoing(typeOf(message), text->size());
  if (sink_) {
    try {
      sink_->sendTextFrame(QString::fromUtf8(*text));
    } catch (...) {
      // A channel that fails while taking a frame is the link's to notice.
    }
  }
  return true;
}

UsageCategory HubSendPath::outgoingCategory(const std::optional<QString>& type) {
  if (!type) return UsageCategory::hubMessages;
  const QString& t = *type;
  if (t == u"request_pane_content") return UsageCategory::terminalPreload;
  if (typeIn(t, {"terminal_input", "tmux_session_rename", "tmux_session_merge", "agent_intent"})) {
    return UsageCategory::terminalInput;
  }
  if (typeIn(t, {"subscribe_terminal", "unsubscribe_terminal", "terminal_resume", "resume_terminal"})) {
    return UsageCategory::hubSubscription;
  }
  if (t == u"ping") return UsageCategory::hubKeepalive;
  if (typeIn(t, {"dismiss", "seen", "focus"})) return UsageCategory::hubAttention;
  if (t == u"connect") return UsageCategory::hubControl;
  if (t == u"provision_ack") return UsageCategory::provisioning;
  if (t == u"client_register") return UsageCategory::auth;
  return UsageCategory::hubMessages;
}

std::optional<UsageCategory> HubSendPath::incomingCategory(const std::optional<QString>& type) {
  if (!type) return UsageCategory::hubControl;
  const QString& t = *type;
  if (typeIn(t, {"terminal_content", "terminal_delta", "terminal_content_meta"})) return std::nullopt;
  if (t == u"pane_content_response") return UsageCategory::terminalPreload;
  if (typeIn(t, {"tree_snapshot", "presence_update"})) return UsageCategory::sessionTreeHubPush;
  if (t == u"briefing") return UsageCategory::briefing;
  if (t == u"app_update") return UsageCategory::updateChecks;
  if (t == u"quindle") return UsageCategory::audio;
  if (typeIn(t, {"provision_proposal", "phone_log_request"})) return UsageCategory::provisioning;
  if (t == u"pong") return UsageCategory::hubKeepalive;
  if (t == u"terminal_resume_ack") return UsageCategory::hubSubscription;
  if (t == u"attention") return UsageCategory::hubAttention;
  if (typeIn(t, {"commands", "agent_prompts"})) return UsageCategory::hubCommands;
  if (typeIn(t, {"terminal_input_ack", "tmux_session_rename_ack", "tmux_session_merge_ack", "agent_intent_response"})) {
    return UsageCategory::terminalInput;
  }
  if (typeIn(t, {"tessarch_context_preview", "register_ack", "protocol_error"})) return UsageCategory::hubMessages;
  return UsageCategory::hubControl;
}

void HubSendPath::recordOutgoing(const std::optional<QString>& type, qint64 bytes) {
  if (bytes <= 0) return;
  recorder_(outgoingCategory(type), 0, bytes);
}

void HubSendPath::recordIncoming(const std::optional<QString>& type, qint64 bytes) {
  if (bytes <= 0) return;
  recordTally(type, bytes);
  if (const auto category = incomingCategory(type)) recorder_(*category, bytes, 0);
}

void HubSendPath::recordTally(const std::optional<QString>& type, qint64 bytes) {
  const qint64 now = Clock::current().wallMillis();
  if (tallyWindowStartMs_ == 0) tallyWindowStartMs_ = now;
  if (now - tallyWindowStartMs_ >= kTallyWindowMs) {
    tally_.clear();
    tallyWindowStartMs_ = now;
  }
  const QString name = type.value_or(QStringLiteral("unknown"));
  auto it = std::find_if(tally_.begin(), tally_.end(), [&](const auto& entry) { return entry.first == name; });
  if (it == tally_.end()) {
    tally_.emplace_back(name, HubTypeUsage{});
    it = std::prev(tally_.end());
  }
  it->second.bytes += bytes;
  it->second.count += 1;
}

}  // namespace wendrake
