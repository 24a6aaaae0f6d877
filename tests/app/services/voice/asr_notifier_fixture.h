/*
 * Lets tests dictate from start to final text without a microphone or real waiting. SetUp starts
 * the peers and stores; a test may then change fields such as the token before make() builds the
 * notifier, whose callbacks read the fixture's fields when called. After startDictation, chunks
 * and runUntil move fake time and socket traffic forward together. Results are read from the
 * published states, the reported outcomes and the operation journal.
 */
#pragma once
// The voice-input holder over the real engine: a file recorder playing a WAV as the
// microphone (one 3,200-byte chunk every 100 ms), the test speech service and the
// test hub's voice routes on loopback, a fake clock.

#include <gtest/gtest.h>

#include <QDataStream>
#include <QFile>
#include <memory>

#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/voice/asr_notifier.h"
#include "app/services/voice/asr_ui_state.h"
#include "asr_client/asr_client.h"
#include "asr_client/src/ports/file_audio_recorder.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/peers/hub_speech_routes.h"
#include "tests/peers/test_hub.h"
#include "tests/peers/test_speech_service.h"
#include "tests/support/test_support.h"

namespace wendrake::testing {

// A 16 kHz mono 16-bit WAV of `chunks` chunks of 3,200 bytes of a quiet tone.
inline QString writeDictationWav(const QString& path, int chunks) {
  QByteArray pcm(chunks * 3200, '\0');
  // Sets only the low byte of each sample, so values climb from 0 to 63 and start again: quiet,
  // but not silence.
  for (int i = 0; i + 1 < pcm.size(); i += 2) pcm[i] = static_cast<char>((i / 2) % 64);
  QByteArray out;
  QDataStream s(&out, QIODevice::WriteOnly);
  // WAV numbers are little-endian, while QDataStream writes big-endian by default.
  s.setByteOrder(QDataStream::LittleEndian);
  s.writeRawData("RIFF", 4);
  // The size leaves out the first 8 bytes of the file: a 44-byte header less 8, plus the samples.
  s << quint32(36 + pcm.size());
  s.writeRawData("WAVEfmt ", 8);
  // Format block of 16 bytes: PCM, one channel, 16,000 samples a second, 32,000 bytes a second, 2
  // bytes a frame, 16 bits. At that rate 3,200 bytes last 100 ms.
  s << quint32(16) << quint16(1) << quint16(1) << quint32(16000) << quint32(32000) << quint16(2) << quint16(16);
  s.writeRawData("data", 4);
  s << quint32(pcm.size());
  s.writeRawData(pcm.constData(), pcm.size());
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(out);
  return path;
}

class AsrNotifierFixture : public ::testing::Test {
 protected:
  static constexpr Millis kChunk{100};

  FakeClock clock;
  peers::TestHub hub;
  std::unique_ptr<peers::HubSpeechRoutes> voiceRoutes;
  peers::TestSpeechService speech;
  std::unique_ptr<PreferenceStore> prefs;
  std::unique_ptr<OperationJournalNotifier> journal;
  QString support = freshFolder(QStringLiteral("asr-support"));
  QString spool = freshFolder(QStringLiteral("asr-spool"));
  QString wav;
  std::optional<QString> token = QStringLiteral("access-token");
  std::unique_ptr<AsrNotifier> asr;
  std::unique_ptr<AsrUiNotifier> ui;
  Subscription uiFeed;
  std::vector<std::pair<Json, bool>> outcomes;
  std::vector<AsrState> published;
  Subscription publishedSub;
  // Points into the recorder owned by the main service; null before make() and not to be used once
  // the notifier is gone.
  asr::FileAudioRecorder* mainRecorder = nullptr;
  int opCount = 0;

  void SetUp() override {
    ASSERT_NE(hub.listen(), 0);
    ASSERT_NE(speech.listen(), 0);
    voiceRoutes = std::make_unique<peers::HubSpeechRoutes>(hub);
    voiceRoutes->setSpeechServices({&speech});
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    // The journal keeps working on the store, so prefs comes first. Ids run op1, op2 and so on in
    // order of creation.
    journal = std::make_unique<OperationJournalNotifier>(*prefs, [this] { return QStringLiteral("op%1").arg(++opCount); });
    // 60 chunks are 6 seconds of speech.
    wav = writeDictationWav(support + QStringLiteral("/speech.wav"), 60);
  }

  // The feeds are cancelled first because their callbacks use ui and asr, which are destroyed
  // next.
  void TearDown() override {
    uiFeed.cancel();
    publishedSub.cancel();
    ui.reset();
    asr.reset();
    runOutPendingTimers(clock);
  }

  std::unique_ptr<asr::AsrService> makeService(asr::FileAudioRecorder** out = nullptr) {
    asr::FileAudioRecorder::Options o;
    o.endAfterStop = Millis(0);
    auto recorder = std::make_unique<asr::FileAudioRecorder>(wav, o);
    // Taken before the recorder is moved into the options. Local services pass no pointer, so
    // mainRecorder keeps naming the main one.
    if (out) *out = recorder.get();
    asr::AsrServiceOptions options;
    options.recorder = std::move(recorder);
    options.spoolParent = spool;
    return std::make_unique<asr::AsrService>(std::move(options));
  }

  void make() {
    AsrNotifierDeps deps;
    deps.journal = [this]() -> OperationJournalNotifier& { return *journal; };
    deps.accessToken = [this] { return token; };
    deps.hubUrl = [this] { return hub.wsUrl(); };
    deps.prefs = [this] { return prefs.get(); };
    deps.appSupportDir = [this] { return support; };
    deps.service = makeService(&mainRecorder);
    deps.makeLocalService = [this] { return makeService(); };
    deps.reportOutcome = [this](const Json& e, const QString&, const QString&, bool urgent) {
      outcomes.emplace_back(e, urgent);
    };
    asr = std::make_unique<AsrNotifier>(std::move(deps));
    // Both listeners are attached before build(), so the states it publishes are seen too.
    publishedSub = asr->addListener([this] { published.push_back(asr->state()); });
    ui = std::make_unique<AsrUiNotifier>(asr->state());
    uiFeed = asr->addListener([this] { ui->onAsrState(asr->state()); });
    asr->build();
    // Signed in, the build's refresh brings the test speech service's route.
    if (token) waitFor([this] { return !asr->service()->endpoints().empty(); });
  }

  // Fake time in chunk steps, with the loopback I/O between them.
  void chunks(int n) {
    // Events are pumped after each single step, so replies arrive between chunks rather than after
    // all of them.
    for (int i = 0; i < n; ++i) {
      clock.advance(kChunk);
      pumpEvents(2);
    }
  }

  // Tests the condition before each step and once more at the end. The limit itself is included:
  // with 300 ms it takes four steps, 400 ms of fake time.
  bool runUntil(const std::function<bool()>& done, Millis limit = Millis(30'000)) {
    for (Millis spent{0}; spent <= limit; spent += kChunk) {
      if (done()) return true;
      chunks(1);
    }
    return done();
  }

  // Needs make() first. The optional receives the result when the recording call finishes, so the
  // caller moves time on before reading it.
  std::shared_ptr<std::optional<bool>> startDictation(std::optional<QString> intent = QStringLiteral("intent-1")) {
    auto started = start(asr->startRecording(QStringLiteral("conn-1"), QStringLiteral("tmux kubectl"), intent,
                                             QStringLiteral("%1"), QStringLiteral("demo:%1"),
                                             UserOperationSource::asrDialog));
    return started;
  }

  const UserOperation* op(const QString& id) const { return journal->state().find(id); }
  // Empty both for an unknown operation and for one without a phase.
  QString phaseOf(const QString& id) const {
    const UserOperation* o = op(id);
    return o ? json::readQString(o->payload, "phase").value_or(QString()) : QString();
  }
  // Counts published states that carry a final text, so the same text published twice counts
  // twice.
  int finalsPublished() const {
    int n = 0;
    for (const AsrState& s : published) n += s.finalText.has_value() ? 1 : 0;
    return n;
  }
};

}  // namespace wendrake::testing
