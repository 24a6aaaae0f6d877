// Random schedules of starts, partials, stops, finals, commits and abandoned intents
// against the holder driven by the stand-in recogniser: a recording state is never
// idle or stopping, the active capture is one the journal has open, a final is
// published at most once per dictation, and a voice submit is resolved at most once.
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/voice/asr_notifier.h"
#include "app/services/voice/scripted_asr_session.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/support/test_support.h"

namespace wendrake::testing {
namespace {

TEST(AsrNotifierModel, RandomSchedulesKeepOneDictationAndOneFinal) {
  for (unsigned seed = 1; seed <= 80; ++seed) {
    FakeClock clock;
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    int ids = 0;
    OperationJournalNotifier journal(*prefs, [&] { return QStringLiteral("op%1").arg(++ids); });
    auto recognizer = std::make_shared<ScriptedAsrSession>(std::vector<ScriptedAsrStep>{
        ScriptedAsrStep::partialAt(50, QStringLiteral("open")), ScriptedAsrStep::partialAt(120, QStringLiteral("open the")),
        ScriptedAsrStep::partialAt(300, QStringLiteral("open the file"))});
    recognizer->stopDelay = Millis(60);
    {
      AsrNotifier asr([&]() -> OperationJournalNotifier& { return journal; });
      asr.setRecognizer(recognizer);
      std::map<QString, QString> resolvedText;  // voice submit -> its merged text, once set
      bool resolvedTwice = false;
      int finals = 0;
      int dictations = 0;
      Subscription sub = asr.addListener([&] {
        if (const std::optional<QString> final = asr.state().finalText) {
          // As the composer does: take it once, then close the capture.
          ++finals;
          asr.clearFinalText();
          asr.completeActiveVoiceCapture(*final);
        }
      });
      Subscription journalSub = journal.addListener([&] {
        for (const UserOperation& o : journal.state().operations) {
          if (o.kind != UserOperationKind::voiceTranscript) continue;
          const QString text = o.textPayload();
          if (text.isEmpty()) continue;
          const auto [it, fresh] = resolvedText.try_emplace(o.id, text);
          if (!fresh && it->second != text) resolvedTwice = true;
        }
      });
      QString intent = QStringLiteral("i0");
      for (int step = 0; step < 60; ++step) {
        const int op = pick(8);
        if (op == 0 || op == 1) {
          intent = QStringLiteral("i%1").arg(step);
          auto started = start(asr.startRecording(QStringLiteral("c"), std::nullopt, intent, QStringLiteral("%1"),
                                                  QStringLiteral("s:%1"), UserOperationSource::asrDialog));
          if (started->has_value() && **started) ++dictations;
        } else if (op == 2) {
          spawn(asr.stopRecording(), "test.stop");
        } else if (op == 3) {
          asr.requestVoiceSubmit(QStringLiteral("c"), std::nullopt, QStringLiteral("draft "), intent,
                                 QStringLiteral("%1"), QStringLiteral("s:%1"), pick(2) == 0);
        } else if (op == 4) {
          asr.abandonInputIntent(pick(2) == 0 ? intent : QStringLiteral("other"));
        } else {
          clock.advance(Millis(10 + pick(200)));
        }
        // The active capture is one the journal still has open.
        if (const std::optional<QString> active = asr.activeCaptureOperationId()) {
          const UserOperation* o = journal.state().find(*active);
          ASSERT_NE(o, nullptr) << "seed " << seed << " step " << step;
          ASSERT_EQ(o->kind, UserOperationKind::voiceCapture);
          ASSERT_TRUE(o->status == UserOperationStatus::accepted || o->status == UserOperationStatus::sending)
              << "seed " << seed << " step " << step << " status " << int(o->status);
        }
        const AsrState& s = asr.state();
        if (s.recording) {
          ASSERT_NE(s.mode, AsrCaptureMode::idle) << "seed " << seed << " step " << step;
          ASSERT_NE(s.mode, AsrCaptureMode::stopping) << "seed " << seed << " step " << step;
        }
        ASSERT_LE(finals, dictations) << "seed " << seed << " step " << step;
        ASSERT_FALSE(resolvedTwice) << "seed " << seed << " step " << step;
      }
      clock.advance(Millis(2000));
      ASSERT_LE(finals, dictations) << "seed " << seed;
    }
    runOutPendingTimers(clock);
  }
}

}  // namespace
}  // namespace wendrake::testing
