/*
 * Turns a speak request into played audio: a routine streams sentences, the TTS client turns them
 * into PCM, and the player is fed chunk by chunk while phase, transcript and errors are published
 * through setState. If the sentence pipeline never starts or gives no audio, speak falls back to
 * one-shot synthesis of the reply's text, or tries the whole request once more. Starting or
 * stopping a narration raises generation_, and callbacks carry the number they were made under, so
 * late ones from a superseded narration do nothing. Code that resumes after a co_await tests its
 * alive token before it touches members.
 */
#include "app/services/narration/narration_notifier.h"

#include <cmath>

#include "app/services/auth/auth_notifier.h"
#include "app/services/hub/hub_url.h"
#include "app/services/narration/narration_manifest.h"
#include "app/services/narration/narration_player.h"
#include "app/services/narration/narration_tts_client.h"
#include "app/services/narration/tts_http_stream.h"
#include "app/services/telemetry/telemetry_service.h"
#include "runtime/async/completer.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"
#include "runtime/core/log.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

const QString kNarrationSource = QStringLiteral("narration");
const QString kNarrationTag = QStringLiteral("NarrationProvider");
constexpr Millis kNarrationErrorShown{8'000};
constexpr Millis kNarrationRoutineTimeout{30'000};
constexpr Millis kNarrationRetryPause{700};
const QString kNarrationNoEngine = QStringLiteral("no reachable TTS engine (check mesh / relay)");

void narrationInfo(const char* event, Json ctx) { Telemetry::instance().info(kNarrationSource, QString::fromLatin1(event), ctx); }
void narrationWarn(const char* event, Json ctx) { Telemetry::instance().warn(kNarrationSource, QString::fromLatin1(event), ctx); }

std::string narrationStd(const QString& text) { return text.toStdString(); }

// Accepts a null object, so speak can read the fields of a reply that has no result without
// testing for it at each one.
std::optional<QString> narrationTextAt(const Json* object, const char* key) {
  if (!object) return std::nullopt;
  return json::readQString(*object, key);
}

}  // namespace

// One speak request's pipeline context: its generation, sentences and counters.
struct NarrationNotifier::Request {
  // Taken from generation_ in speak; once a newer narration raises that counter, _isCurrent fails
  // for this request.
  quint64 generation = 0;
  QString packId;
  QString base;
  QString token;
  // Shared with the synthesis task and with sentences_, through which _teardownPipeline can close
  // it from outside the request.
  std::shared_ptr<NarrationSentenceStream> sentences = std::make_shared<NarrationSentenceStream>();
  // Set at most once, by _startPipelineOnce. If it is still empty when the routine has replied,
  // speak takes the fallback path.
  std::optional<Future<bool>> pipeline;
  // Sentences that came before the pipeline existed, in arrival order.
  QStringList pending;
  // The sentences as received, kept so that _remember can store them for a later replay.
  QStringList spoken;
  std::optional<QString> voiceId;
  std::optional<QString> language;
  int sentenceCount = 0;
  qint64 pcmBytes = 0;
  int sampleRate = kTtsDefaultSampleRate;
  std::optional<Millis> firstFeedAt;
  std::optional<qint64> minHeadroomMs;
};

// Only what the routine needs goes in: target, fingerprint and attempt stay on this side. Absent
// options are left out rather than sent as null, and dialect appears only when it is set.
Json narrationSpeakInput(const NarrationSpeakArgs& a) {
  Json input{{"packId", narrationStd(a.packId)}, {"node", narrationStd(a.node)}};
  if (a.connectionId) input["connectionId"] = narrationStd(*a.connectionId);
  if (a.text) input["text"] = narrationStd(*a.text);
  if (a.ref) input["ref"] = narrationStd(*a.ref);
  if (a.language && !a.language->isEmpty()) input["language"] = narrationStd(*a.language);
  if (a.dialect) input["dialect"] = true;
  if (a.lat) input["lat"] = *a.lat;
  if (a.lon) input["lon"] = *a.lon;
  return input;
}

// Matches the wording of the error whatever its case, so "No readable content yet" is worth a
// retry while "unknown pack" is not. A change in that wording would turn the retry off.
bool isTransientNarrationError(const QString& error) {
  const QString lower = error.toLower();
  return lower.contains(QStringLiteral("no readable content")) || lower.contains(QStringLiteral("has no readable"));
}

NarrationNotifier::NarrationNotifier(NarrationDeps deps, std::unique_ptr<NarrationPlayer> player,
                                     std::unique_ptr<NarrationTtsClient> tts)
    : deps_(std::move(deps)), player_(std::move(player)), tts_(std::move(tts)) {}

NarrationNotifier::~NarrationNotifier() {
  errorTimers_.clear();
  // The call goes out before the player does; nothing touches it after.
  spawn(player_->stop(), "narration.dispose");
}

QString NarrationNotifier::_httpBase() const { return hubHttpBase(deps_.hubUrl()); }
QString NarrationNotifier::_token() const { return deps_.auth().state().token(); }

// Oldest first, because _remember appends at the back.
QStringList NarrationNotifier::rememberedTargets() const {
  QStringList out;
  for (const auto& [target, r] : remembered_) out << target;
  return out;
}

// ---- state operations ----

void NarrationNotifier::_startActive(const QString& target, const QString& packId) {
  errorTimers_.erase(target);
  NarrationState next;
  // Errors of other targets stay on show; the rest of the state starts from its defaults, which
  // empties the transcript.
  next.errors = state().errors;
  next.errors.erase(target);
  next.activeTarget = target;
  next.activePhase = NarrationPhase::requesting;
  next.packId = packId;
  setState(std::move(next));
}

void NarrationNotifier::_advance(NarrationPhase phase) {
  // With no active target there is no phase to show, so a call that comes after the narration has
  // finished changes nothing.
  if (!state().activeTarget) return;
  auto next = state();
  next.activePhase = phase;
  setState(std::move(next));
}

void NarrationNotifier::_ensureActive(const QString& target, const QString& packId) {
  // A fallback for the target already on show keeps its transcript and only changes phase; another
  // target starts afresh.
  if (state().activeTarget != target) _startActive(target, packId);
  _advance(NarrationPhase::synthesizing);
}

void NarrationNotifier::_appendTranscript(const QString& sentence) {
  const QString trimmed = sentence.trimmed();
  if (!state().activeTarget || trimmed.isEmpty()) return;
  auto next = state();
  // Sentences are joined with one space whatever blanks they came with: "Hello." and then " World.
  // " give "Hello. World."
  next.transcript = next.transcript.isEmpty() ? trimmed : next.transcript + QLatin1Char(' ') + trimmed;
  setState(std::move(next));
}

// Keeps the errors and the pack id, and drops the target, phase, transcript and lastError by
// starting from a new state.
void NarrationNotifier::_finishActive() {
  NarrationState next;
  next.errors = state().errors;
  next.packId = state().packId;
  setState(std::move(next));
}

void NarrationNotifier::_failActive(const QString& text) {
  // Read before setState replaces the state. Without an active target the text goes only into
  // lastError, and no timer is needed because there is no entry in errors to clear.
  const std::optional<QString> target = state().activeTarget;
  NarrationState next;
  next.errors = state().errors;
  next.packId = state().packId;
  next.lastError = text;
  if (target) next.errors[*target] = text;
  setState(std::move(next));
  if (!target) return;
  auto timer = std::make_unique<Timer>();
  timer->start(kNarrationErrorShown, [this, t = *target] {
    // The timer drops itself first: clearError destroys it.
    clearError(t);
  });
  // Takes the place of an earlier timer for the same target, so the newest error gets its full 8
  // seconds.
  errorTimers_[*target] = std::move(timer);
}

void NarrationNotifier::clearError(const QString& target) {
  errorTimers_.erase(target);  // a timer may end itself from its own callback
  if (!state().errors.contains(target)) return;
  auto next = state();
  next.errors.erase(target);
  setState(std::move(next));
}

void NarrationNotifier::_teardownPipeline() {
  // Raised first, so callbacks of the old pipeline already count as stale while the rest is taken
  // down. The player is not stopped here; that is left to the code that calls this.
  ++generation_;
  if (sentences_ && !sentences_->isClosed()) sentences_->close();
  sentences_.reset();
  pipelineRunning_ = false;
}

QCoro::Task<void> NarrationNotifier::stop() {
  // Taken before the first suspension: the notifier may be destroyed while the player is stopping,
  // and the token tells the resumed code not to touch members.
  const AliveToken alive = alive_.token();
  _teardownPipeline();
  co_await player_->stop();
  if (!alive) co_return;
  _finishActive();
}

void NarrationNotifier::_remember(const QString& target, Remembered remembered) {
  // The target's old entry is removed and the new one goes to the back, so the front is the entry
  // stored longest ago and the first to be dropped at the limit. A replay does not move an entry.
  std::erase_if(remembered_, [&](const auto& e) { return e.first == target; });
  remembered_.emplace_back(target, std::move(remembered));
  while (remembered_.size() > std::size_t(kRememberedNarrations)) remembered_.erase(remembered_.begin());
}

// ---- speak ----

void NarrationNotifier::_onChunk(const std::shared_ptr<Request>& r, const Json& chunk) {
  // A superseded request's late chunks belong to no narration on show.
  if (!_isCurrent(r->generation)) return;
  const QString kind = json::readQString(chunk, "kind").value_or(QString());
  if (kind == u"narration_begin") {
    // Voice and language have to be stored before _startPipelineOnce runs, since it passes both to
    // the TTS client and does nothing without a voice.
    r->voiceId = json::readQString(chunk, "voiceId");
    r->language = json::readQString(chunk, "language");
    narrationInfo("begin", Json{{"pack", narrationStd(r->packId)}, {"has_voice", r->voiceId && !r->voiceId->isEmpty()}});
    _advance(NarrationPhase::synthesizing);
    _startPipelineOnce(r);
  } else if (kind == u"narration_sentence") {
    const QString text = json::readQString(chunk, "text").value_or(QString()).trimmed();
    if (text.isEmpty()) return;
    ++r->sentenceCount;
    r->spoken << text;
    _appendTranscript(text);
    // Until the pipeline exists nothing reads the stream, so early sentences wait in pending and
    // _startPipelineOnce moves them over.
    if (r->pipeline && !r->sentences->isClosed()) {
      r->sentences->add(text);
    } else {
      r->pending << text;
    }
  }
}

void NarrationNotifier::_startPipelineOnce(const std::shared_ptr<Request>& r) {
  // A second narration_begin starts nothing. With no token or no voice the pipeline stays unset,
  // which speak reads as the sign to use the fallback.
  if (r->pipeline || r->token.isEmpty() || !r->voiceId || r->voiceId->isEmpty()) return;
  const quint64 gen = r->generation;
  // speak's coroutine owns the request and the callbacks hold it weakly, so a callback that runs
  // after speak has returned finds nothing and ends.
  std::weak_ptr<Request> weak = r;
  const AliveToken alive = alive_.token();
  auto onStart = [this, gen, weak, alive](int rate) -> QCoro::Task<void> {
    const auto req = weak.lock();
    if (!alive || !req || !_isCurrent(gen)) co_return;
    // onChunk turns bytes into playing time with this rate, so the real one replaces the default
    // before playback starts.
    req->sampleRate = rate;
    _advance(NarrationPhase::speaking);
    narrationInfo("first_audio", Json{{"pack", narrationStd(req->packId)}, {"sample_rate", rate}});
    auto starting = _startPlayer(rate);
    co_await std::move(starting);
  };
  auto onChunk = [this, gen, weak, alive](QByteArray pcm) -> QCoro::Task<void> {
    const auto req = weak.lock();
    if (!alive || !req || !_isCurrent(gen)) co_return;
    req->pcmBytes += pcm.size();
    const Millis at = Clock::current().monotonic();
    if (!req->firstFeedAt) req->firstFeedAt = at;
    // Two bytes per sample: 48000 bytes at 24000 Hz are 1000 ms of audio.
    const qint64 fedMs = std::llround(double(req->pcmBytes) / (2.0 * req->sampleRate) * 1000.0);
    // How far the audio fed is ahead of the time since the first chunk: 3000 ms fed within 2500 ms
    // leaves 500. A negative value means that less audio had been fed than time had passed. The
    // lowest value is logged when the pipeline ends.
    const qint64 headroom = fedMs - (at - *req->firstFeedAt).count();
    req->minHeadroomMs = req->minHeadroomMs ? std::min(*req->minHeadroomMs, headroom) : headroom;
    auto pending2 = player_->feed(std::move(pcm));
    co_await std::move(pending2);
  };
  Completer<bool> done;
  // Set before the task is spawned, so _onChunk and speak see a running pipeline from here on. The
  // future lets speak wait for the result much later, after the routine has replied.
  r->pipeline = done.future();
  pipelineRunning_ = true;
  // The lambda captures nothing and takes all it needs as parameters: these are kept in the
  // coroutine's frame, while the closure object is gone at the end of this statement.
  spawn(
      [](NarrationTtsClient* tts, QString base, std::optional<QString> language, NarrationTtsClient::ChunkCallback chunk,
         NarrationTtsClient::StartCallback start, std::shared_ptr<NarrationSentenceStream> sentences, QString token,
         QString voice, Completer<bool> done) -> QCoro::Task<void> {
        try {
          auto running = tts->synthesizeSentenceStream(base, language, chunk, start, sentences, token, voice);
          done.complete(co_await std::move(running));
        } catch (...) {
          // speak does not await the spawned task itself, so a failure travels through the
          // completer and is thrown again where speak awaits the pipeline.
          done.completeError(std::current_exception());
        }
      }(tts_.get(), r->base, r->language, onChunk, onStart, r->sentences, r->token, *r->voiceId, done),
      "narration.pipeline");
  // The early sentences go in first, before a later chunk can add its own, which keeps the spoken
  // order.
  for (const QString& sentence : std::exchange(r->pending, {})) r->sentences->add(sentence);
}

QCoro::Task<bool> NarrationNotifier::speak(NarrationSpeakArgs a) {
  const AliveToken alive = alive_.token();
  if (!a.text && !a.ref) co_return false;
  // A stored narration is replayed only on a first attempt for a ref with a fingerprint; target,
  // fingerprint and pack must all match the entry. A retry goes straight to the routine.
  if (a.ref && a.fingerprint && !a.fingerprint->isEmpty() && a.attempt == 0) {
    const auto it = std::find_if(remembered_.begin(), remembered_.end(), [&](const auto& e) { return e.first == a.target; });
    if (it != remembered_.end() && it->second.fingerprint == *a.fingerprint && it->second.packId == a.packId &&
        !it->second.sentences.isEmpty() && !it->second.voiceId.isEmpty()) {
      // A copy, because a _remember during the await could erase or move the entry behind the
      // iterator.
      const Remembered remembered = it->second;
      auto pending4 = _replayRemembered(remembered, a.target);
      const std::optional<bool> replayed = co_await std::move(pending4);
      if (!alive) co_return false;
      // No value means the replay failed with an exception, so the request ends here. False, as
      // with an empty token or no audio, goes on to the full request below.
      if (!replayed) co_return false;
      if (*replayed) {
        narrationInfo("replay_unchanged", Json{{"pack", narrationStd(a.packId)}, {"sentences", remembered.sentences.size()}});
        co_return true;
      }
    }
  }
  const Json input = narrationSpeakInput(a);
  // The old pipeline is cut off before the player stops; otherwise its chunks could still be fed
  // while the stop is awaited.
  _teardownPipeline();
  co_await player_->stop();
  if (!alive) co_return false;
  unavailable_.reset();
  // Comes before the token refresh, so the requesting phase is on show while that runs.
  _startActive(a.target, a.packId);
  co_await deps_.auth().ensureFreshForHub();
  if (!alive) co_return false;
  auto r = std::make_shared<Request>();
  r->packId = a.packId;
  // Read after ensureFreshForHub, so the request uses the refreshed token.
  r->token = _token();
  r->base = _httpBase();
  if (!r->token.isEmpty()) tts_->prewarm(r->base, r->token);
  // Taken after the awaits above, so of two overlapping requests the one that gets here last is
  // the current one.
  r->generation = ++generation_;
  sentences_ = r->sentences;
  narrationInfo("speak_start", Json{{"pack", narrationStd(a.packId)},
                           {"node", narrationStd(a.node)},
                           {"ref", narrationStd(a.ref.value_or(a.text ? QStringLiteral("text") : QString()))},
                           {"has_token", !r->token.isEmpty()}});
  std::weak_ptr<Request> weak = r;
  auto onChunk = [this, weak, alive](const Json& chunk) {
    if (const auto req = weak.lock(); alive && req) _onChunk(req, chunk);
  };
  auto asking =
      deps_.runRoutine(input, QStringLiteral("speak_narration"), onChunk, kNarrationRoutineTimeout);
  const std::optional<Json> reply = co_await std::move(asking);
  if (!alive) co_return false;
  const bool success = reply && json::readBool(*reply, "success").value_or(false);
  const Json* result = reply ? json::member(*reply, "result") : nullptr;
  // A result that is not an object counts as absent, and the texts read from it come out empty.
  if (result && !result->is_object()) result = nullptr;
  const std::optional<QString> error = reply ? json::readQString(*reply, "error") : std::nullopt;
  const QString resultText = narrationTextAt(result, "text").value_or(QString());
  const QString resultVoice = narrationTextAt(result, "voiceId").value_or(QString());
  const std::optional<QString> resultLanguage = narrationTextAt(result, "language");

  if (!r->pipeline) {
    narrationWarn("no_stream_fallback", Json{{"pack", narrationStd(a.packId)}, {"result_ok", success}});
    r->sentences->close();
    // A newer narration owns the state holder now: this request leaves it alone.
    if (!_isCurrent(r->generation)) co_return false;
    sentences_.reset();
    if (success) {
      if (!resultText.isEmpty() && !resultVoice.isEmpty()) {
        auto pending6 = _synthesizeAndPlay(resultText, resultVoice, a.packId, a.target, resultLanguage);
        co_return co_await std::move(pending6);
      }
      _failActive(QStringLiteral("nothing to speak"));
      co_return false;
    }
    // With no reply at all a first attempt is always retried. With a reply, only an error that
    // isTransientNarrationError accepts is; a second attempt fails for good.
    if (a.attempt > 0 || (reply && !isTransientNarrationError(error.value_or(QString())))) {
      _failActive(error.value_or(QStringLiteral("narration failed to start")));
      co_return false;
    }
    auto pending7 = _retry(a, error.value_or(QStringLiteral("null-result")));
    co_return co_await std::move(pending7);
  }

  // The routine has replied, so no more sentences are expected. Closing comes before the await
  // because the pipeline could otherwise go on waiting for the next one.
  r->sentences->close();
  bool produced = false;
  // The exception is kept and handled after the try block, because C++ does not allow co_await
  // inside a catch handler and the player has to be stopped.
  std::exception_ptr failure;
  try {
    produced = co_await *r->pipeline;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return false;
  // Superseded meanwhile: the pipeline and controller now belong to the newer request.
  if (!_isCurrent(r->generation)) co_return false;
  sentences_.reset();
  pipelineRunning_ = false;
  Json done{{"pack", narrationStd(a.packId)}, {"produced", produced}, {"sentences", r->sentenceCount}, {"pcm_bytes", r->pcmBytes}};
  // Null when no chunk was ever fed, which differs from a headroom of 0.
  done["min_headroom_ms"] = r->minHeadroomMs ? Json(*r->minHeadroomMs) : Json();
  narrationInfo("pipeline_done", done);
  if (failure) {
    QString why = QStringLiteral("narration playback failed");
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      why = QString::fromUtf8(e.what());
    } catch (...) {
    }
    co_await player_->stop();
    if (!alive) co_return false;
    // Tested again because a newer narration may have started during the stop, and its state must
    // not be marked as failed.
    if (_isCurrent(r->generation)) _failActive(why);
    co_return false;
  }
  if (produced) {
    // The active state is not cleared here: the finished callback that _startPlayer gave to the
    // player does that.
    co_await player_->end();
    if (!alive) co_return true;
    // An unavailable result was spoken as a message, so its text is kept in unavailable_ and not
    // remembered; the next request asks the routine again.
    if (result && json::readBool(*result, "unavailable").value_or(false)) {
      unavailable_ = resultText.trimmed();
    } else if (a.ref && a.fingerprint && !a.fingerprint->isEmpty() && !r->spoken.isEmpty()) {
      // The voice announced in the stream is the one that was heard, so it comes before the one in
      // the reply.
      const QString voice = r->voiceId && !r->voiceId->isEmpty() ? *r->voiceId : resultVoice;
      if (!voice.isEmpty()) {
        _remember(a.target, Remembered{*a.fingerprint, r->spoken, voice, a.packId, r->language ? r->language : resultLanguage});
      }
    }
    consoleLog(kNarrationTag, QStringLiteral("narration streaming-pipe (") + a.packId + ')', LogLevel::debug);
    co_return true;
  }
  co_await player_->stop();
  if (!alive) co_return false;
  // Here the reply's voice comes first, as it belongs to the reply's text, which is about to be
  // spoken whole.
  const QString voice = !resultVoice.isEmpty() ? resultVoice : r->voiceId.value_or(QString());
  if (!resultText.isEmpty() && !voice.isEmpty()) {
    narrationWarn("pipeline_fallback_oneshot", Json{{"pack", narrationStd(a.packId)}, {"sentences", r->sentenceCount}});
    auto pending8 = _synthesizeAndPlay(resultText, voice, a.packId, a.target, resultLanguage);
    co_return co_await std::move(pending8);
  }
  if (a.attempt > 0 || !isTransientNarrationError(error.value_or(QString()))) {
    _failActive(error.value_or(kNarrationNoEngine));
    co_return false;
  }
  // error has a value here: an absent one was tested as an empty text, which is not transient and
  // has already failed above.
  auto pending9 = _retry(a, *error);
  co_return co_await std::move(pending9);
}

QCoro::Task<bool> NarrationNotifier::_retry(NarrationSpeakArgs a, QString reason) {
  const AliveToken alive = alive_.token();
  narrationWarn("transient_retry", Json{{"pack", narrationStd(a.packId)}, {"reason", narrationStd(reason)}});
  co_await delay(kNarrationRetryPause);
  if (!alive) co_return false;
  // Raising the count makes the second run skip the remembered replay and fail instead of retrying
  // again, so one request runs at most twice.
  ++a.attempt;
  auto pending10 = speak(std::move(a));
  co_return co_await std::move(pending10);
}

QCoro::Task<void> NarrationNotifier::_startPlayer(int sampleRate) {
  const AliveToken alive = alive_.token();
  std::function<void()> finished = [this, alive] {
    // Playback that ends after the state was already cleared, for example by a stop, changes
    // nothing.
    if (alive && state().activeTarget) _finishActive();
  };
  auto starting = player_->start(sampleRate, std::move(finished));
  co_await std::move(starting);
}

std::function<QCoro::Task<void>(QByteArray pcm)> NarrationNotifier::_feedWhileCurrent(quint64 generation) {
  const AliveToken alive = alive_.token();
  return [this, generation, alive](QByteArray pcm) -> QCoro::Task<void> {
    if (!alive || !_isCurrent(generation)) co_return;
    auto feeding = player_->feed(std::move(pcm));
    co_await std::move(feeding);
  };
}

// Speaks one whole text without the sentence stream, as the fallback of speak and as the only path
// of replay. It does not raise generation_ itself but adopts the current number, so the caller
// must already have taken over from an older narration.
QCoro::Task<bool> NarrationNotifier::_synthesizeAndPlay(QString text, QString voiceId, QString packId, QString target,
                                                        std::optional<QString> language) {
  const AliveToken alive = alive_.token();
  _ensureActive(target, packId);
  co_await deps_.auth().ensureFreshForHub();
  if (!alive) co_return false;
  const QString token = _token();
  if (token.isEmpty()) {
    _failActive(QStringLiteral("missing account token"));
    co_return false;
  }
  co_await player_->stop();
  if (!alive) co_return false;
  // The one-shot audio stops feeding once another narration has started.
  const quint64 gen = generation_;
  auto onStart = [this, gen, alive](int rate) -> QCoro::Task<void> {
    if (!alive || !_isCurrent(gen)) co_return;
    _advance(NarrationPhase::speaking);
    auto starting = _startPlayer(rate);
    co_await std::move(starting);
  };
  auto onChunk = _feedWhileCurrent(gen);
  bool produced = false;
  std::optional<QString> playbackError;
  try {
    auto pending12 = tts_->synthesizeStreaming(_httpBase(), language, onChunk, onStart, text, token, voiceId);
    produced = co_await std::move(pending12);
  } catch (const NarrationPlaybackError& e) {
    playbackError = QString::fromUtf8(e.what());
  }
  if (!alive) co_return false;
  // A superseded run leaves without reporting an error or touching the player, which now serves
  // the newer narration.
  if (!_isCurrent(gen)) co_return false;
  if (playbackError) {
    _failActive(*playbackError);
    co_return false;
  }
  if (produced) {
    co_await player_->end();
    if (!alive) co_return true;
    narrationInfo("oneshot_done", Json{{"pack", narrationStd(packId)}});
    consoleLog(kNarrationTag, QStringLiteral("narration streaming (") + packId + ')', LogLevel::debug);
    co_return true;
  }
  co_await player_->stop();
  if (!alive) co_return false;
  narrationWarn("oneshot_no_audio", Json{{"pack", narrationStd(packId)}});
  if (_isCurrent(gen)) _failActive(kNarrationNoEngine);
  co_return false;
}

// Speaks stored sentences again without asking the routine. True means audio was produced, false
// that there was none, and no value that synthesis or playback threw.
QCoro::Task<std::optional<bool>> NarrationNotifier::_replayRemembered(Remembered m, QString target) {
  const AliveToken alive = alive_.token();
  _teardownPipeline();
  co_await player_->stop();
  if (!alive) co_return false;
  _startActive(target, m.packId);
  _advance(NarrationPhase::synthesizing);
  co_await deps_.auth().ensureFreshForHub();
  if (!alive) co_return false;
  const QString token = _token();
  if (token.isEmpty()) co_return false;
  const quint64 gen = ++generation_;
  // All sentences are known in advance, so they are queued and the stream is closed before the
  // pipeline is awaited.
  auto sentences = std::make_shared<NarrationSentenceStream>();
  sentences_ = sentences;
  auto onStart = [this, gen, alive, pack = m.packId](int rate) -> QCoro::Task<void> {
    if (!alive || !_isCurrent(gen)) co_return;
    _advance(NarrationPhase::speaking);
    narrationInfo("replay_first_audio", Json{{"pack", narrationStd(pack)}});
    auto starting = _startPlayer(rate);
    co_await std::move(starting);
  };
  auto onChunk = _feedWhileCurrent(gen);
  pipelineRunning_ = true;
  auto pipeline = tts_->synthesizeSentenceStream(_httpBase(), m.language, onChunk, onStart, sentences, token, m.voiceId);
  for (const QString& sentence : m.sentences) {
    _appendTranscript(sentence);
    sentences->add(sentence);
  }
  sentences->close();
  bool produced = false;
  std::optional<QString> failure;
  try {
    produced = co_await std::move(pipeline);
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!alive || !_isCurrent(gen)) co_return false;
  sentences_.reset();
  pipelineRunning_ = false;
  if (failure) {
    co_await player_->stop();
    if (alive && _isCurrent(gen)) _failActive(*failure);
    co_return std::nullopt;
  }
  if (produced) {
    co_await player_->end();
    co_return true;
  }
  co_await player_->stop();
  co_return false;
}

QCoro::Task<bool> NarrationNotifier::replay(NarrationManifest manifest) {
  const AliveToken alive = alive_.token();
  // A running pipeline would keep feeding the player under the reply's narration.
  _teardownPipeline();
  // The manifest already holds text and voice, so no routine is asked; the language is unknown
  // here and left out.
  auto speaking =
      _synthesizeAndPlay(manifest.text, manifest.voiceId, manifest.packId, QStringLiteral("tessarch"), std::nullopt);
  const bool ok = co_await std::move(speaking);
  co_return alive && ok;
}

QCoro::Task<std::vector<VoicePackOption>> NarrationNotifier::listPacks() {
  const AliveToken alive = alive_.token();
  auto listing = deps_.runRoutine(Json::object(), QStringLiteral("list_voice_packs"), {}, std::nullopt);
  const std::optional<Json> reply = co_await std::move(listing);
  // A missing reply, a result of the wrong shape and a list without usable packs all look the same
  // to the caller: an empty list.
  if (!alive || !reply) co_return {};
  const Json* result = json::member(*reply, "result");
  const Json* packs = result && result->is_object() ? json::member(*result, "packs") : nullptr;
  if (!packs || !packs->is_array()) co_return {};
  std::vector<VoicePackOption> out;
  for (const Json& p : *packs) {
    if (!p.is_object()) continue;
    VoicePackOption o{json::readQString(p, "id").value_or(QString()), json::readQString(p, "name").value_or(QString())};
    // A pack without an id cannot be chosen and is skipped; one without a name is kept with an
    // empty name.
    if (!o.id.isEmpty()) out.push_back(std::move(o));
  }
  co_return out;
}

// ---- the chosen pack ----

NarrationPackIdNotifier::NarrationPackIdNotifier(std::function<PreferenceStore*()> prefs) : prefs_(std::move(prefs)) {
  (void)ensureLoaded();
}

std::optional<QString> NarrationPackIdNotifier::ensureLoaded() {
  if (state().loaded) return state().packId;
  auto next = state();
  // Set even when there is no store or nothing stored, so the lookup happens only once.
  next.loaded = true;
  if (PreferenceStore* prefs = prefs_ ? prefs_() : nullptr) {
    const std::optional<QString> stored = prefs->getString(QString::fromLatin1(kNarrationPackIdKey));
    // A pack id already in the state wins over the stored one.
    if (stored && !stored->isEmpty() && !next.packId) next.packId = stored;
  }
  setState(next);
  return state().packId;
}

void NarrationPackIdNotifier::set(const QString& packId) {
  // Marks the state as loaded too, so a later ensureLoaded returns this choice and does not read
  // the store. The state changes even when there is no store to keep it in.
  setState(NarrationPackIdState{packId, true});
  if (PreferenceStore* prefs = prefs_ ? prefs_() : nullptr) {
    (void)prefs->setString(QString::fromLatin1(kNarrationPackIdKey), packId);
  }
}

}  // namespace wendrake
