#pragma once
// The test hub's narration side: the routines "speak_narration" (a "narration_begin"
// chunk, one "narration_sentence" chunk per sentence, then the result) and
// "list_voice_packs"; the synthesis targets of the speech route manifest; the voice
// alert clips ("GET /clips/...", recording the bearer each request carried) and the
// "quindle" frames the hub pushes.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "tests/peers/test_hub.h"

namespace wendrake::peers {

class TestSpeechService;

struct HubNarrationScript {
  std::vector<std::pair<QString, QString>> packs{{QStringLiteral("pack-demo"), QStringLiteral("Demo voice")}};
  QString voiceId = QStringLiteral("test-voice");
  std::optional<QString> language;
  QStringList sentences{QStringLiteral("The demo pane shows a shell."), QStringLiteral("Nothing is running in it.")};
  bool begin = true;  // send "narration_begin"
  bool success = true;
  std::optional<QString> error;
  bool unavailable = false;
  std::optional<QString> resultText;  // none: the sentences joined
  bool withholdResult = false;        // chunks, but no result (the client's time-out)
  // Replaces the frames answering one "speak_narration" request.
  std::function<std::vector<Json>(const Json& request)> speak;
};

class HubNarration {
 public:
  // Installs the clip route on `hub`, which must outlive this object.
  explicit HubNarration(TestHub& hub);
  ~HubNarration();

  using Routine = std::function<std::vector<Json>(const Json& request)>;
  // For routineRepliesById.
  std::map<QString, Routine> routines();

  HubNarrationScript& script() { return state_->script; }
  // The "input" of every "speak_narration" and "list_voice_packs", in order.
  const std::vector<Json>& speakInputs() const { return state_->speakInputs; }
  int packListings() const { return state_->packListings; }
  // Every clip request, with its headers.
  const std::vector<HubRequest>& clipRequests() const { return state_->clipRequests; }

  // {"tts_targets": ...} entries for the services, "direct", with health and stream URLs.
  static Json ttsTargetsFor(const std::vector<const TestSpeechService*>& services);
  // A "quindle" push; absent texts are left out.
  static Json quindleFrame(const QString& audioUrl, const QString& phrase, const QString& packName = QString(),
                           const QString& event = QString());

  struct State {
    HubNarrationScript script;
    std::vector<Json> speakInputs;
    int packListings = 0;
    std::vector<HubRequest> clipRequests;
  };

 private:
  std::shared_ptr<State> state_;
};

// A short 16 kHz mono WAV tone.
QByteArray clipWav();

}  // namespace wendrake::peers
