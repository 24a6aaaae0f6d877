#include "app/services/quindle/quindle_notifier.h"

#include <stdexcept>

#include "app/services/auth/auth_notifier.h"
#include "app/services/hub/hub_url.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"
#include "runtime/net/http_client.h"

namespace wendrake {
namespace {

void quindleLog(const QString& message) { consoleLog(QStringLiteral("QuindleProvider"), message, LogLevel::debug); }
void quindleAudioLog(const QString& message) { consoleLog(QStringLiteral("QuindleAudio"), message, LogLevel::debug); }

QString quindleText(const Json& m, const char* key) {
  const Json* v = json::member(m, key);
  if (!v || v->is_null()) return {};
  if (!v->is_string()) throw std::invalid_argument(std::string("quindle key of another type: ") + key);
  return QString::fromStdString(v->get<std::string>());
}

void checkQuindleType(const Json& m, const char* key, bool (Json::*is)() const noexcept) {
  const Json* v = json::member(m, key);
  if (v && !v->is_null() && !(v->*is)()) throw std::invalid_argument(std::string("quindle key of another type: ") + key);
}

}  // namespace

QuindleEvent QuindleEvent::fromJson(const Json& m) {
  if (!m.is_object()) throw std::invalid_argument("quindle message is not an object");
  for (const char* key : {"id", "pack_id", "category", "node", "channel", "title", "description", "pane_id",
                          "session_name", "node_ip"}) {
    checkQuindleType(m, key, &Json::is_string);
  }
  checkQuindleType(m, "timestamp", &Json::is_number);
  checkQuindleType(m, "window_index", &Json::is_number);
  checkQuindleType(m, "context", &Json::is_object);
  return QuindleEvent{quindleText(m, "audio_url"), quindleText(m, "phrase"), quindleText(m, "pack_name"),
                      quindleText(m, "event")};
}

QString quindleBannerText(const QuindleEvent& e) {
  return QStringLiteral("⚡ ") + (e.phrase.isEmpty() ? e.packName + QStringLiteral(": ") + e.event : e.phrase);
}

std::optional<QUrl> quindleClipUrl(const QString& hubHttpBase, const QString& audioUrl) {
  if (!audioUrl.startsWith(QLatin1Char('/')) || audioUrl.startsWith(QStringLiteral("//"))) return std::nullopt;
  const QUrl base(hubHttpBase);
  const QUrl url(hubHttpBase + audioUrl, QUrl::StrictMode);
  if (!base.isValid() || !url.isValid() || base.host().isEmpty()) return std::nullopt;
  if (url.scheme() != base.scheme() || url.host() != base.host() || url.port() != base.port() ||
      !url.userInfo().isEmpty()) {
    return std::nullopt;
  }
  if (!mayCarryToken(url)) return std::nullopt;
  return url;
}

QuindleAudioService::QuindleAudioService(std::unique_ptr<ClipPlayerPort> player) : player_(std::move(player)) {}
QuindleAudioService::~QuindleAudioService() { dispose(); }

void QuindleAudioService::dispose() {
  if (player_) player_->stop();
}

QCoro::Task<bool> QuindleAudioService::play(QUrl url, HttpHeaders headers, double volume) {
  const AliveToken alive = alive_.token();
  if (isDeviceSilenced()) quindleAudioLog(QStringLiteral("Quindle: device is silenced/DND; continuing with media playback"));
  if (!player_) co_return false;
  player_->stop();
  const quint64 serial = ++serial_;
  HttpClient http;
  HttpRequest request;
  request.url = url;
  request.headers = std::move(headers);
  request.maxBodyBytes = 8 << 20;
  request.responseTimeout = Millis(20'000);
  auto pending31 = http.send(std::move(request));
  auto sent = co_await std::move(pending31);
  if (!alive) co_return false;
  if (!sent.ok()) {
    quindleAudioLog(QStringLiteral("Quindle audio play error: ") + sent.error().describe());
    co_return false;
  }
  // A newer alert cut this one off while it downloaded.
  if (serial != serial_) co_return true;
  const bool played = player_ && player_->play(sent.value().body, std::clamp(volume, 0.0, 1.0));
  if (!played) quindleAudioLog(QStringLiteral("Quindle audio play error: the clip cannot be played"));
  co_return played;
}

QuindleNotifier::QuindleNotifier(QuindleDeps deps, std::unique_ptr<QuindleAudioService> audio)
    : deps_(std::move(deps)), audio_(std::move(audio)) {
  sub_ = deps_.listenAlerts([this](const Json& message) {
    spawn(handleMessage(message), "quindle.alert");
  });
}

QuindleNotifier::~QuindleNotifier() {
  sub_.cancel();
  if (audio_) audio_->dispose();
}

void QuindleNotifier::clearSuppressedEvent() {
  if (!state().suppressed) return;
  auto next = state();
  next.suppressed.reset();
  setState(std::move(next));
}

QCoro::Task<void> QuindleNotifier::handleMessage(Json message) {
  const AliveToken alive = alive_.token();
  if (!deps_.enabled()) co_return;
  // A wrong-typed key makes the message unreadable; the error goes to the handler of
  // uncaught errors through the spawn.
  const QuindleEvent event = QuindleEvent::fromJson(message);
  if (event.audioUrl.isEmpty()) co_return;
  const QString base = hubHttpBase(deps_.hubUrl());
  const std::optional<QUrl> clip = quindleClipUrl(base, event.audioUrl);
  if (!clip) {
    // Any other form could carry the account token to another host or port.
    quindleLog(QStringLiteral("Quindle: dropped \"") + event.phrase + QStringLiteral("\" (clip not on the hub)"));
    co_return;
  }
  std::vector<QuindleEvent> recent{event};
  for (const QuindleEvent& e : state().recent) {
    if (int(recent.size()) >= kRecentQuindleAlerts) break;
    recent.push_back(e);
  }
  if (deps_.voiceRecording()) {
    quindleLog(QStringLiteral("Quindle: suppressed \"") + event.phrase + QStringLiteral("\" (ASR active)"));
    setState(QuindleState{event, std::move(recent), event});
    co_return;
  }
  co_await deps_.auth().ensureFreshForHub();
  if (!alive) co_return;
  const QString token = deps_.auth().state().token();
  if (token.isEmpty()) {
    quindleLog(QStringLiteral("Quindle: skipped \"") + event.phrase + QStringLiteral("\" (missing account token)"));
    auto next = state();
    next.suppressed = event;
    setState(std::move(next));
    co_return;
  }
  quindleLog(QStringLiteral("Quindle: playing \"") + event.phrase + QStringLiteral("\" from ") + event.packName);
  setState(QuindleState{event, std::move(recent), std::nullopt});
  const HttpHeaders headers{{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8()}};
  auto pending32 = audio_->play(*clip, headers, deps_.volume());
  const bool played = co_await std::move(pending32);
  if (!alive) co_return;
  if (!played) {
    auto next = state();
    next.suppressed = event;
    setState(std::move(next));
  }
}

}  // namespace wendrake
