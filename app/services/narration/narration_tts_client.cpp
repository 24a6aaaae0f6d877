/*
 * Turns text into speech audio over HTTP, trying ranked endpoints until one delivers. The ranking
 * joins built-in endpoints with those the hub lists, probes their health and orders them with a
 * picker that keeps its records between narrations. synthesizeStreaming() sends a whole text to
 * one endpoint and passes chunks on as they arrive. synthesizeSentenceStream() merges sentences
 * into phrases, collects each phrase completely and works one phrase ahead of the hand-over. Both
 * call onStart with the sample rate before the first onChunk. An alive token is tested after
 * waits, since the client may be destroyed meanwhile.
 */
#include "app/services/narration/narration_tts_client.h"

#include <QNetworkAccessManager>
#include <set>

#include "app/services/narration/narration_audio_cache.h"
#include "app/services/narration/narration_phrases.h"
#include "app/services/narration/narration_player.h"
#include "app/services/narration/tts_http_stream.h"
#include "app/services/telemetry/telemetry_service.h"
#include "mesh_route/mesh_route_picker.h"
#include "mesh_route/speech_route_manifest.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"
#include "runtime/net/http_client.h"

namespace wendrake {

using mesh_route::MeshRouteCandidate;
using mesh_route::MeshRouteKind;

namespace {

const QString kTtsTag = QStringLiteral("NarrationTts");
const QString kTtsSource = QStringLiteral("narration");

void ttsLine(const QString& message) { consoleLog(kTtsTag, message, LogLevel::debug); }

// Monotonic time, so the budgets below are not disturbed when the wall clock is set.
Millis ttsNow() { return Clock::current().monotonic(); }

// An empty, non-integer or non-positive header gives the default rate; "24000.0", for one, does
// not parse as an integer.
int ttsSampleRateOf(const QByteArray& header) {
  bool ok = false;
  const int rate = header.trimmed().toInt(&ok);
  return ok && rate > 0 ? rate : kTtsDefaultSampleRate;
}

}  // namespace

// No endpoint is built in by default, so a client made with this list speaks only through
// endpoints the hub names.
std::vector<TtsEndpoint> defaultTtsEndpoints() { return {}; }

// The language key is left out altogether when there is none or it is blank; otherwise it is sent
// trimmed.
QByteArray ttsRequestBody(const QString& text, const QString& voiceId, const std::optional<QString>& language) {
  Json body{{"text", text.toStdString()}, {"voice_id", voiceId.toStdString()}};
  if (language && !language->trimmed().isEmpty()) body["language"] = language->trimmed().toStdString();
  return json::dumpBytes(body);
}

// State shared by the phrases of one narration. It is held by shared pointer because a spawned
// synthesis can outlive the coroutine that started it, and the one network manager lets phrases
// reuse connections.
struct NarrationTtsClient::Narration {
  std::unique_ptr<QNetworkAccessManager> client = std::make_unique<QNetworkAccessManager>();
  QString base;
  QString token;
  QString voiceId;
  std::optional<QString> language;
  // The endpoint that delivered the latest synthesised phrase. It is tried first for the next one
  // and dropped as soon as it fails.
  std::optional<TtsCandidate> winner;
  // Filled when an endpoint is first needed and then kept, even when empty, so a narration ranks
  // at most once.
  std::optional<std::vector<TtsCandidate>> ranking;
  int cacheHits = 0;
};

NarrationTtsClient::NarrationTtsClient(std::vector<TtsEndpoint> builtIn, std::unique_ptr<NarrationAudioCache> cache)
    : builtIn_(std::move(builtIn)),
      picker_(std::make_unique<mesh_route::MeshRoutePicker>(5)),
      cache_(cache ? std::move(cache) : std::make_unique<NarrationAudioCache>()) {}

NarrationTtsClient::~NarrationTtsClient() = default;

// Starts a ranking ahead of need and leaves its future for _takeOrRank(). Its age counts from this
// call, not from the moment the ranking is ready. An empty token changes nothing, so an earlier
// ranking stays in place.
void NarrationTtsClient::prewarm(QString httpBase, QString token) {
  if (token.isEmpty()) return;
  Completer<std::vector<TtsCandidate>> done;
  prewarmed_ = done.future();
  prewarmedAt_ = ttsNow();
  spawn(
      [](NarrationTtsClient* self, AliveToken alive, QString base, QString token,
         Completer<std::vector<TtsCandidate>> done) -> QCoro::Task<void> {
        std::vector<TtsCandidate> ranked;
        if (alive) {
          auto ranking = self->_rankedCandidates(std::move(base), std::move(token));
          ranked = co_await std::move(ranking);
        }
        // Completed with an empty list when the client is already gone, so whoever awaits the
        // future is not left waiting.
        done.complete(std::move(ranked));
      }(this, alive_.token(), std::move(httpBase), std::move(token), done),
      "narration.prewarm");
}

// Asks the hub for its routes, adds them to the built-in endpoints, probes those not in quarantine
// and returns the reachable ones in the picker's order. A hub that does not answer with status 200
// and a JSON object adds none, and the built-in ones still compete. The result is empty when
// nothing is reachable.
QCoro::Task<std::vector<TtsCandidate>> NarrationTtsClient::_rankedCandidates(QString httpBase, QString token) {
  const AliveToken alive = alive_.token();
  std::optional<Json> manifest;
  {
    HttpClient http;
    HttpRequest request;
    request.url = QUrl(httpBase + QStringLiteral("/v1/speech/routes"));
    request.bearerToken = token;
    request.connectionTimeout = Millis(4'000);
    request.connectTimeout = Millis(8'000);
    auto pending21 = http.send(std::move(request));
    auto sent = co_await std::move(pending21);
    if (!alive) co_return {};
    if (sent.ok() && sent.value().status == 200 && sent.value().json() && sent.value().json()->is_object()) {
      manifest = *sent.value().json();
    }
  }
  std::vector<TtsCandidate> all;
  // The first endpoint to claim an id keeps it. Built-in ones go in first, so a hub entry with the
  // same id is skipped.
  std::set<QString> ids;
  for (const TtsEndpoint& e : builtIn_) {
    if (!ids.insert(e.key).second) continue;
    all.push_back({e.key, e.streamUrl, e.healthUrl, int(MeshRouteKind::direct)});
  }
  std::vector<mesh_route::SpeechRouteEntry> entries;
  try {
    entries = mesh_route::parseSpeechRouteManifest(manifest.value_or(Json::object()), QStringLiteral("tts_targets"));
  } catch (const mesh_route::SpeechManifestTypeError&) {
    // A manifest with wrong types loses all its entries, but the ranking goes on with the built-in
    // endpoints.
    entries.clear();
  }
  for (const auto& entry : entries) {
    const auto health = entry.urls.find(QStringLiteral("health_url"));
    const auto stream = entry.urls.find(QStringLiteral("stream_url"));
    // An entry needs both addresses: one to be probed, the other to be spoken through.
    if (health == entry.urls.end() || stream == entry.urls.end()) continue;
    if (!ids.insert(entry.id).second) continue;
    all.push_back({entry.id, stream->second, health->second, int(entry.kind)});
  }
  if (all.empty()) co_return {};
  std::vector<MeshRouteCandidate> candidates;
  for (const TtsCandidate& c : all) {
    candidates.push_back({c.id, MeshRouteKind(c.kind), 100, QUrl(c.healthUrl).toString(), c});
  }
  picker_->setCandidates(std::move(candidates));
  std::set<QString> excluded;
  // A QCoro task starts running when it is created, so the probes overlap, and awaiting them in
  // turn takes about as long as the slowest, not the sum.
  std::vector<std::pair<QString, QCoro::Task<std::optional<qint64>>>> probes;
  for (const TtsCandidate& c : all) {
    // A quarantined endpoint is neither probed nor ranked this time.
    if (picker_->isQuarantined(c.id)) {
      excluded.insert(c.id);
      continue;
    }
    probes.emplace_back(c.id, mesh_route::httpHealthProbe(QUrl(c.healthUrl)));
  }
  std::vector<std::pair<QString, std::optional<qint64>>> results;
  for (auto& [id, probe] : probes) results.emplace_back(id, co_await std::move(probe));
  // Tested before the results are recorded, because picker_ belongs to the client.
  if (!alive) co_return {};
  for (const auto& [id, rtt] : results) {
    if (rtt) {
      picker_->recordReachable(id, int(*rtt));
    } else {
      picker_->recordUnreachable(id);
      excluded.insert(id);
    }
  }
  if (!picker_->pickBest(excluded)) co_return {};
  std::vector<TtsCandidate> out;
  // The payload is the TtsCandidate stored when the candidates were built above, so the cast has
  // to name exactly that type.
  for (const MeshRouteCandidate& c : picker_->ranked(excluded)) out.push_back(std::any_cast<TtsCandidate>(c.payload));
  co_return out;
}

// Uses the prewarmed ranking if there is a fresh one, otherwise ranks now. The exchange takes the
// prewarmed one out even when it is too old, so it serves one caller at most. An empty prewarmed
// result leads to a new ranking, as an endpoint may have come back since.
QCoro::Task<std::vector<TtsCandidate>> NarrationTtsClient::_takeOrRank(QString httpBase, QString token) {
  const AliveToken alive = alive_.token();
  std::optional<Future<std::vector<TtsCandidate>>> taken = std::exchange(prewarmed_, std::nullopt);
  if (taken && ttsNow() - prewarmedAt_ <= kTtsPrewarmFreshness) {
    std::vector<TtsCandidate> ranked = co_await *taken;
    if (!alive) co_return {};
    if (!ranked.empty()) co_return ranked;
  }
  auto pending22 = _rankedCandidates(std::move(httpBase), std::move(token));
  co_return co_await std::move(pending22);
}

// Only reports the stall; marking the endpoint down in the picker is left to the callers. The
// bound tells which limit ran out, "first_audio" or "inter_chunk".
void NarrationTtsClient::_recordStall(const QString& id, const char* bound) {
  Telemetry::instance().warn(kTtsSource, QStringLiteral("tts_stall"), Json{{"target", id.toStdString()}, {"bound", bound}});
  ttsLine(QStringLiteral("tts target ") + id + QStringLiteral(" stalled (") + QLatin1String(bound) +
       QStringLiteral("); failing over"));
}

// Moves to the next endpoint only while nothing has been handed over. Once audio has started the
// answer is true even if the stream breaks later, because another endpoint would speak the text
// again from its beginning.
QCoro::Task<bool> NarrationTtsClient::synthesizeStreaming(QString httpBase, std::optional<QString> language,
                                                          ChunkCallback onChunk, StartCallback onStart, QString text,
                                                          QString token, QString voiceId) {
  const AliveToken alive = alive_.token();
  auto pending23 = _takeOrRank(std::move(httpBase), std::move(token));
  const std::vector<TtsCandidate> ranking = co_await std::move(pending23);
  if (!alive) co_return false;
  if (ranking.empty()) {
    ttsLine(QStringLiteral("no reachable TTS target"));
    co_return false;
  }
  for (const TtsCandidate& c : ranking) {
    auto pending24 = _streamFrom(c, text, voiceId, language, onStart, onChunk);
    const bool started = co_await std::move(pending24);
    if (!alive) co_return started;
    if (started) co_return true;
    // Reached only by an endpoint that delivered no audio; breaks after the first chunk are
    // recorded in _streamFrom().
    picker_->recordTransportFailure(c.id);
    ttsLine(QStringLiteral("tts target ") + c.id + QStringLiteral(" did not start; failing over"));
  }
  co_return false;
}

// Streams the text from one endpoint. False means no audio came, so the caller may try another;
// true means the first chunk arrived, whatever happened afterwards.
QCoro::Task<bool> NarrationTtsClient::_streamFrom(TtsCandidate candidate, QString text, QString voiceId,
                                                  std::optional<QString> language, StartCallback onStart,
                                                  ChunkCallback onChunk) {
  const AliveToken alive = alive_.token();
  QNetworkAccessManager client;
  const Millis attemptStart = ttsNow();
  TtsHttpStream stream(client, QUrl(candidate.streamUrl), ttsRequestBody(text, voiceId, language));
  const TtsHttpStream::Wait head = co_await stream.head(kTtsFirstAudioBudget);
  if (!alive) co_return false;
  if (head == TtsHttpStream::Wait::timedOut) {
    _recordStall(candidate.id, "first_audio");
    co_return false;
  }
  if (head == TtsHttpStream::Wait::failed) {
    ttsLine(QStringLiteral("tts/stream ") + candidate.id + QStringLiteral(" failed: ") + stream.errorText());
    co_return false;
  }
  if (stream.status() != 200) {
    ttsLine(QStringLiteral("tts/stream ") + candidate.id + QStringLiteral(" HTTP ") + QString::number(stream.status()));
    co_return false;
  }
  const int rate = ttsSampleRateOf(stream.header("x-sample-rate"));
  const Millis firstAudioStart = ttsNow();
  bool started = false;
  try {
    while (true) {
      // One budget covers the response head and the first chunk together: if it were 10 s and the
      // head took 3 s, 7 s would remain here. After the first chunk each wait gets the full
      // inter-chunk limit.
      const Millis bound = started ? kTtsInterChunkLimit : kTtsFirstAudioBudget - (ttsNow() - attemptStart);
      if (!started && bound <= Millis(0)) {
        _recordStall(candidate.id, "first_audio");
        break;
      }
      auto [wait, chunk] = co_await stream.next(bound);
      if (!alive) co_return started;
      if (wait == TtsHttpStream::Wait::timedOut) {
        if (started) {
          // The failure is recorded here because the caller gets true and records nothing.
          picker_->recordPathFailure(candidate.id);
          Telemetry::instance().warn(kTtsSource, QStringLiteral("tts_stall"),
                                     Json{{"target", candidate.id.toStdString()}, {"bound", "inter_chunk"}, {"started", "true"}});
        } else {
          _recordStall(candidate.id, "first_audio");
        }
        break;
      }
      if (wait == TtsHttpStream::Wait::failed) {
        ttsLine(QStringLiteral("tts/stream ") + candidate.id + QStringLiteral(" failed: ") + stream.errorText());
        if (started) picker_->recordPathFailure(candidate.id);
        break;
      }
      // A wait that succeeds without a chunk is the end of the stream. Before any audio it leaves
      // started false, so the next endpoint is tried.
      if (!chunk) break;
      if (!started) {
        started = true;
        // Counted from the response head, so the time spent waiting for the head is not part of
        // this latency.
        const qint64 ms = (ttsNow() - firstAudioStart).count();
        picker_->recordTaskLatency(candidate.id, double(ms));
        picker_->recordSuccess(candidate.id);
        ttsLine(QStringLiteral("tts winner ") + candidate.id + QStringLiteral(" first-audio ") + QString::number(ms) + "ms");
        // Awaited before the first chunk is passed on, so the receiver knows the rate before it
        // gets samples.
        co_await onStart(rate);
        if (!alive) co_return true;
      }
      // The next chunk is read only after this one has been taken, so a slow receiver holds the
      // reading back.
      auto pending25 = onChunk(std::move(*chunk));
      co_await std::move(pending25);
      if (!alive) co_return true;
    }
  } catch (const NarrationPlaybackError&) {
    // This machine's player, not the endpoint, failed: the endpoint keeps its record.
    throw;
  } catch (const std::exception& e) {
    // NarrationPlaybackError is a std::exception too, so its handler has to stand before this one;
    // otherwise a player fault would count against the endpoint.
    ttsLine(QStringLiteral("tts/stream ") + candidate.id + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
    if (started) picker_->recordPathFailure(candidate.id);
  }
  co_return started;
}

// Collects a phrase whole or returns nothing. A partial phrase is discarded, which lets the caller
// ask another endpoint without any words being heard twice. The network manager is borrowed and
// must outlive the call.
QCoro::Task<std::optional<NarrationTtsClient::PhraseAudio>> NarrationTtsClient::_collectPhrase(
    QNetworkAccessManager* client, TtsCandidate candidate, QString phrase, QString voiceId,
    std::optional<QString> language) {
  const AliveToken alive = alive_.token();
  const Millis attemptStart = ttsNow();
  TtsHttpStream stream(*client, QUrl(candidate.streamUrl), ttsRequestBody(phrase, voiceId, language));
  const TtsHttpStream::Wait head = co_await stream.head(kTtsFirstAudioBudget);
  if (!alive) co_return std::nullopt;
  if (head == TtsHttpStream::Wait::timedOut) {
    _recordStall(candidate.id, "first_audio");
    co_return std::nullopt;
  }
  if (head == TtsHttpStream::Wait::failed) {
    ttsLine(QStringLiteral("tts/collect ") + candidate.id + QStringLiteral(" failed: ") + stream.errorText());
    co_return std::nullopt;
  }
  if (stream.status() != 200) {
    ttsLine(QStringLiteral("tts/collect ") + candidate.id + QStringLiteral(" HTTP ") + QString::number(stream.status()));
    co_return std::nullopt;
  }
  const int rate = ttsSampleRateOf(stream.header("x-sample-rate"));
  const Millis firstAudioStart = ttsNow();
  std::optional<qint64> firstMs;
  QByteArray buffer;
  while (true) {
    // The first wait gets what the head left of the first-audio budget, later ones the inter-chunk
    // limit.
    const Millis bound = firstMs ? kTtsInterChunkLimit : kTtsFirstAudioBudget - (ttsNow() - attemptStart);
    if (!firstMs && bound <= Millis(0)) {
      _recordStall(candidate.id, "first_audio");
      co_return std::nullopt;
    }
    auto [wait, chunk] = co_await stream.next(bound);
    if (!alive) co_return std::nullopt;
    if (wait == TtsHttpStream::Wait::timedOut) {
      _recordStall(candidate.id, firstMs ? "inter_chunk" : "first_audio");
      co_return std::nullopt;
    }
    if (wait == TtsHttpStream::Wait::failed) {
      ttsLine(QStringLiteral("tts/collect ") + candidate.id + QStringLiteral(" failed: ") + stream.errorText());
      co_return std::nullopt;
    }
    if (!chunk) break;
    if (!firstMs) firstMs = (ttsNow() - firstAudioStart).count();
    buffer += *chunk;
  }
  // Less than one sample counts as a failure. An odd last byte is cut so that only whole samples
  // remain: 4801 bytes become 4800.
  if (buffer.size() < 2) co_return std::nullopt;
  if (buffer.size() % 2) buffer.chop(1);
  // Success is recorded only now, with the phrase complete, unlike in _streamFrom(), where the
  // first chunk is enough.
  picker_->recordTaskLatency(candidate.id, double(firstMs.value_or(0)));
  picker_->recordSuccess(candidate.id);
  // Faded at the endpoint's own rate and before the phrase is cached, so cached audio needs no
  // second fade.
  applyNarrationEdgeFades(buffer, rate);
  co_return PhraseAudio{rate, std::move(buffer)};
}

// Looks in the cache first, then asks the current winner, then goes through the ranking. Returns
// nothing when no endpoint delivers the phrase.
QCoro::Task<std::optional<NarrationTtsClient::PhraseAudio>> NarrationTtsClient::_synthesizePhrase(
    std::shared_ptr<Narration> n, QString phrase) {
  const AliveToken alive = alive_.token();
  // A hit asks no endpoint, so a narration served wholly from the cache never ranks.
  if (std::optional<NarrationCachedAudio> hit = cache_->get(phrase, n->voiceId)) {
    ++n->cacheHits;
    co_return PhraseAudio{hit->sampleRate, std::move(hit->pcm)};
  }
  std::optional<PhraseAudio> audio;
  QString failed;
  if (n->winner) {
    auto pending26 = _collectPhrase(n->client.get(), *n->winner, phrase, n->voiceId, n->language);
    audio = co_await std::move(pending26);
    if (!alive) co_return std::nullopt;
    if (!audio) {
      // Remembered so that the loop below does not ask the same endpoint again for this phrase. It
      // stays in the ranking and may be tried for a later one.
      failed = n->winner->id;
      picker_->recordPathFailure(failed);
      Telemetry::instance().warn(kTtsSource, QStringLiteral("tts_failover_mid_digest"), Json{{"failed", failed.toStdString()}});
      n->winner.reset();
    }
  }
  if (!audio) {
    if (!n->ranking) {
      auto taking = _takeOrRank(n->base, n->token);
      n->ranking = co_await std::move(taking);
      if (!alive) co_return std::nullopt;
      if (n->ranking->empty()) {
        Telemetry::instance().warn(kTtsSource, QStringLiteral("no_tts_target"), Json{{"mode", "stream"}});
      } else {
        Telemetry::instance().info(kTtsSource, QStringLiteral("tts_ranked"),
                                   Json{{"mode", "stream"}, {"candidates", n->ranking->size()}});
      }
    }
    // Starts from the top each time, so an endpoint that failed for an earlier phrase gets another
    // chance once the winner is lost.
    for (const TtsCandidate& c : *n->ranking) {
      if (c.id == failed) continue;
      auto pending28 = _collectPhrase(n->client.get(), c, phrase, n->voiceId, n->language);
      audio = co_await std::move(pending28);
      if (!alive) co_return std::nullopt;
      if (audio) {
        n->winner = c;
        break;
      }
      picker_->recordTransportFailure(c.id);
      ttsLine(QStringLiteral("tts target ") + c.id + QStringLiteral(" did not start; failing over"));
    }
  }
  // Stored at the rate the endpoint sent; conversion to the narration's rate comes later, at the
  // hand-over.
  if (audio) cache_->put(phrase, n->voiceId, audio->sampleRate, audio->pcm);
  co_return audio;
}

// Speaks sentences while they are still being written. Returns true when at least one phrase was
// handed over, and false when there was no phrase or none yielded audio.
QCoro::Task<bool> NarrationTtsClient::synthesizeSentenceStream(QString httpBase, std::optional<QString> language,
                                                               ChunkCallback onChunk, StartCallback onStart,
                                                               std::shared_ptr<NarrationSentenceStream> sentences,
                                                               QString token, QString voiceId) {
  const AliveToken alive = alive_.token();
  auto n = std::make_shared<Narration>();
  n->base = std::move(httpBase);
  n->token = std::move(token);
  n->voiceId = std::move(voiceId);
  n->language = std::move(language);
  NarrationPhraseMerger merger;
  // Reads sentences until a phrase is full; at the end it gives the remainder once and then
  // nothing. It is called again after that remainder, so the sentence stream must keep answering
  // none once it has ended. It refers to locals by reference and must be awaited inside this
  // coroutine.
  const auto nextPhrase = [&]() -> QCoro::Task<std::optional<QString>> {
    while (true) {
      std::optional<QString> sentence = co_await sentences->next();
      if (!sentence) co_return merger.finish();
      if (std::optional<QString> phrase = merger.add(*sentence)) co_return phrase;
    }
  };
  // One phrase is synthesised while the one before it is handed over; it runs on
  // its own so an error in the hand-over never leaves it half-awaited.
  const auto startSynthesis = [this, n, alive](QString phrase) {
    Completer<std::optional<PhraseAudio>> done;
    spawn(
        [](NarrationTtsClient* self, AliveToken alive, std::shared_ptr<Narration> n, QString phrase,
           Completer<std::optional<PhraseAudio>> done) -> QCoro::Task<void> {
          std::optional<PhraseAudio> audio;
          if (alive) {
            auto synthesis = self->_synthesizePhrase(std::move(n), std::move(phrase));
            audio = co_await std::move(synthesis);
          }
          // Completed without audio when the client is gone, so the loop below wakes and can
          // leave.
          done.complete(std::move(audio));
        }(this, alive, n, std::move(phrase), done),
        "narration.phrase");
    return done.future();
  };
  std::optional<QString> first = co_await nextPhrase();
  if (!alive || !first) co_return false;
  std::optional<Future<std::optional<PhraseAudio>>> pending = startSynthesis(std::move(*first));
  bool handed = false;
  int rate = 0;
  while (pending) {
    std::optional<PhraseAudio> audio = co_await *pending;
    pending.reset();
    if (!alive) co_return handed;
    // The next synthesis starts only after the previous one has finished, so at most one runs and
    // the phrases keep their order. The hand-over below waits for the next phrase's text, but not
    // for its audio.
    if (std::optional<QString> next = co_await nextPhrase()) pending = startSynthesis(std::move(*next));
    if (!alive) co_return handed;
    // A phrase without audio is skipped and the narration goes on with the next one.
    if (!audio || audio->pcm.isEmpty()) continue;
    // The first phrase that yields audio sets the rate, which need not be the first phrase of the
    // text. If it came at 24000 Hz, a later one at 22050 Hz is converted to 24000.
    if (!handed) {
      rate = audio->sampleRate;
      co_await onStart(rate);
      if (!alive) co_return true;
    }
    // The player was started at the first phrase's rate; another rate would play at
    // the wrong speed and pitch.
    auto pending30 = onChunk(resampleNarrationPcm(audio->pcm, audio->sampleRate, rate));
    co_await std::move(pending30);
    handed = true;
    if (!alive) co_return true;
  }
  if (n->cacheHits > 0) {
    Telemetry::instance().info(kTtsSource, QStringLiteral("audio_cache_hits"),
                               Json{{"mode", "stream"}, {"phrases_from_cache", n->cacheHits}});
  }
  co_return handed;
}

}  // namespace wendrake
