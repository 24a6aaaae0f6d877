#pragma once
// Voice alerts the hub pushes ("quindle"): each is a clip on the hub that says a
// phrase about something that happened on a machine. The recent ones are kept, each
// is played at the set volume, and one that cannot be played (voice input is
// recording, no token, the clip fails) is held back for the screen to show as text.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "runtime/async/alive.h"
#include "runtime/async/stream.h"
#include "runtime/json/json.h"
#include "runtime/net/http_headers.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

class AuthNotifier;

inline constexpr int kRecentQuindleAlerts = 20;

struct QuindleEvent {
  QString audioUrl;
  QString phrase;
  QString packName;
  QString event;

  // Raises std::invalid_argument when a known key holds another type than its own.
  static QuindleEvent fromJson(const Json& message);
  bool operator==(const QuindleEvent&) const = default;
};

struct QuindleState {
  std::optional<QuindleEvent> last;
  std::vector<QuindleEvent> recent;  // newest first
  std::optional<QuindleEvent> suppressed;
  bool operator==(const QuindleState&) const = default;
};

// The banner text of a held-back alert: "⚡ " and the phrase, or the pack name, ": "
// and the event.
QString quindleBannerText(const QuindleEvent& event);

// The clip's address on the hub: only a path that begins with one "/", on the hub's
// own scheme, host and port, and only where the token may travel; none otherwise.
std::optional<QUrl> quindleClipUrl(const QString& hubHttpBase, const QString& audioUrl);

// Plays one downloaded clip; a new one cuts the previous one off.
class ClipPlayerPort {
 public:
  virtual ~ClipPlayerPort() = default;
  virtual bool play(const QByteArray& clip, double volume) = 0;
  virtual void stop() = 0;
};

// The clip player over QtMultimedia: 16-bit PCM WAV clips on the default output.
std::unique_ptr<ClipPlayerPort> makeMediaClipPlayer();

class QuindleAudioService {
 public:
  explicit QuindleAudioService(std::unique_ptr<ClipPlayerPort> player);
  ~QuindleAudioService();
  // Downloads the clip with the headers (QMediaPlayer cannot send any) and plays it at
  // the volume clamped to 0..1; false when either fails.
  QCoro::Task<bool> play(QUrl url, HttpHeaders headers, double volume);
  bool isDeviceSilenced() const { return false; }
  void dispose();

 private:
  std::unique_ptr<ClipPlayerPort> player_;
  quint64 serial_ = 0;  // a newer alert's clip wins over a slower download
  AliveFlag alive_;
};

// What the alerts need of the rest of the app, handed over by their provider; each is
// asked as an alert arrives.
struct QuindleDeps {
  // Subscribes to the hub's voice alert messages.
  std::function<Subscription(std::function<void(const Json&)>)> listenAlerts;
  std::function<bool()> enabled;
  std::function<double()> volume;
  // The hub WebSocket address the alerts come over.
  std::function<QString()> hubUrl;
  // Voice input is recording: an alert is held back, not played over it.
  std::function<bool()> voiceRecording;
  std::function<AuthNotifier&()> auth;
};

class QuindleNotifier final : public Notifier<QuindleState> {
 public:
  QuindleNotifier(QuindleDeps deps, std::unique_ptr<QuindleAudioService> audio);
  ~QuindleNotifier() override;

  void clearSuppressedEvent();
  // One hub message, as the stream delivers it (also for tests).
  QCoro::Task<void> handleMessage(Json message);

 private:
  QuindleDeps deps_;
  std::unique_ptr<QuindleAudioService> audio_;
  Subscription sub_;
  AliveFlag alive_;
};

}  // namespace wendrake
