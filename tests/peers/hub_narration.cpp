/*
 * Plays the hub's part in narration: it builds a WAV clip, serves it under "/clips/", and supplies
 * the routine handlers that turn the current script into reply frames. The handlers and the clip
 * route share one `State` with the object but hold it weakly, so they may outlive the object.
 * Script changes take effect with the next request, because the handlers read the script when
 * called.
 */
#include "tests/peers/hub_narration.h"

#include <QtEndian>
#include <cmath>

#include "tests/peers/test_hub_requests.h"
#include "tests/peers/test_speech_service.h"

namespace wendrake::peers {

QByteArray clipWav() {
  constexpr int kRate = 16000;
  const QByteArray pcm = toneForText(QStringLiteral("clip"), kRate);
  QByteArray wav("RIFF", 4);
  auto u32 = [&wav](quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    wav.append(b, 4);
  };
  auto u16 = [&wav](quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    wav.append(b, 2);
  };
  // The RIFF size counts everything after its own eight-byte head: 36 bytes of headers plus the
  // samples. With 32,000 bytes of samples it is 32,036, and the "data" size is 32,000.
  u32(quint32(36 + pcm.size()));
  wav.append("WAVEfmt ", 8);
  // The 16-byte format block: PCM, one channel, the sample rate, bytes per second (16,000 * 2 =
  // 32,000), bytes per frame and bits per sample. These must agree with one another and with the
  // tone's rate.
  u32(16);
  u16(1);
  u16(1);
  u32(kRate);
  u32(kRate * 2);
  u16(2);
  u16(16);
  wav.append("data", 4);
  u32(quint32(pcm.size()));
  return wav + pcm;
}

HubNarration::HubNarration(TestHub& hub) : state_(std::make_shared<State>()) {
  std::weak_ptr<State> weak = state_;
  hub.routePrefix("GET", QStringLiteral("/clips/"), [weak](const HubRequest& request) {
    // Recorded before the bearer check, so refused requests are listed too. Once the object is
    // gone, clips are still served but no longer recorded.
    if (auto s = weak.lock()) s->clipRequests.push_back(request);
    if (!request.header("authorization").startsWith("Bearer ")) return HubResponse::error(401, QStringLiteral("unauthorized"));
    return HubResponse::raw(clipWav(), "audio/wav");
  });
}

HubNarration::~HubNarration() = default;

std::map<QString, HubNarration::Routine> HubNarration::routines() {
  std::weak_ptr<State> weak = state_;
  std::map<QString, Routine> out;
  out[QStringLiteral("speak_narration")] = [weak](const Json& request) -> std::vector<Json> {
    const auto s = weak.lock();
    if (!s) return {};
    // Noted before `speak` may take over, so a replaced reply is recorded as well; a request
    // without "input" adds a null and keeps the list in step with the requests.
    s->speakInputs.push_back(request.contains("input") ? request["input"] : Json());
    const HubNarrationScript& sc = s->script;
    if (sc.speak) return sc.speak(request);
    std::vector<Json> frames;
    if (sc.begin) {
      Json begin{{"kind", "narration_begin"}, {"voiceId", sc.voiceId.toStdString()}};
      // Without a language the begin chunk carries an explicit null, whereas the result below
      // leaves the key out.
      begin["language"] = sc.language ? Json(sc.language->toStdString()) : Json();
      frames.push_back(routineChunk(request, begin));
    }
    for (const QString& sentence : sc.sentences) {
      frames.push_back(routineChunk(request, Json{{"kind", "narration_sentence"}, {"text", sentence.toStdString()}}));
    }
    if (sc.withholdResult) return frames;
    // The result repeats the sentences joined by spaces unless `resultText` is set, so a test can
    // make the two differ.
    Json result{{"text", sc.resultText.value_or(sc.sentences.join(QLatin1Char(' '))).toStdString()},
                {"voiceId", sc.voiceId.toStdString()}};
    if (sc.language) result["language"] = sc.language->toStdString();
    if (sc.unavailable) result["unavailable"] = true;
    Json extra{{"result", result}};
    if (sc.error) extra["error"] = sc.error->toStdString();
    frames.push_back(routineResult(request, sc.success, extra));
    return frames;
  };
  out[QStringLiteral("list_voice_packs")] = [weak](const Json& request) -> std::vector<Json> {
    const auto s = weak.lock();
    if (!s) return {};
    // Listings are only counted; their input is not kept.
    ++s->packListings;
    Json packs = Json::array();
    for (const auto& [id, name] : s->script.packs) packs.push_back(Json{{"id", id.toStdString()}, {"name", name.toStdString()}});
    return {routineResult(request, true, Json{{"result", {{"packs", packs}}}})};
  };
  return out;
}

Json HubNarration::ttsTargetsFor(const std::vector<const TestSpeechService*>& services) {
  Json targets = Json::array();
  int n = 1;
  for (const TestSpeechService* service : services) {
    // Ids and priorities follow the order of the services: the first is "test-tts-1" with priority
    // 10, the second "test-tts-2" with 20.
    targets.push_back(Json{{"target_id", "test-tts-" + std::to_string(n)},
                           {"label", "Test synthesis " + std::to_string(n)},
                           {"routes", Json::array({Json{{"route", "direct"},
                                                        {"priority", 10 * n},
                                                        {"health_url", service->healthUrl().toString().toStdString()},
                                                        {"stream_url", service->ttsUrl().toString().toStdString()}}})}});
    ++n;
  }
  return targets;
}

Json HubNarration::quindleFrame(const QString& audioUrl, const QString& phrase, const QString& packName,
                                const QString& event) {
  Json m{{"type", "quindle"}, {"audio_url", audioUrl.toStdString()}};
  if (!phrase.isEmpty()) m["phrase"] = phrase.toStdString();
  if (!packName.isEmpty()) m["pack_name"] = packName.toStdString();
  if (!event.isEmpty()) m["event"] = event.toStdString();
  return m;
}

}  // namespace wendrake::peers
