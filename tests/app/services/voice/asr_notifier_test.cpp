// The voice-input holder end to end: real engine, file recorder, test speech service
// and test hub on loopback, fake clock.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/services/voice/asr_notifier.h"
#include "tests/app/services/voice/asr_notifier_fixture.h"

namespace wendrake::testing {
namespace {

// Drives dictations from start to final and checks three things side by side: the holder's state,
// the journal operation behind each capture, and the requests that reached the hub and speech
// service. make() builds the holder and sets off a route refresh, so a token or manifest that this
// refresh should see has to be set before it. Starts, stops and uploads run asynchronously; a test
// keeps the returned result and polls it with runUntil or waitFor, and waitFor leaves fake time
// where it is. A capture's phase goes from streamingToAsr or capturingLocal to recognized, and the
// capture is confirmed once its transcript is handed on.
class AsrNotifierRoad : public AsrNotifierFixture {};

TEST_F(AsrNotifierRoad, DictationStreamsJournalsAndPublishesItsFinalOnce) {
  make();
  ASSERT_TRUE(waitFor([&] { return hub.requestsTo(QStringLiteral("/v1/speech/routes")).size() == 1; }));
  // Seeing the request at the hub does not mean its reply has been applied, so the endpoints are
  // awaited separately before dictation starts.
  ASSERT_TRUE(waitFor([&] { return !asr->service()->endpoints().empty(); })) << "the build refresh applied the routes";
  std::vector<std::pair<Millis, QString>> uiPartials;
  // Other state changes notify this listener too. Only a changed partial text is recorded, with
  // its fake time, so that the gaps can be measured at the end.
  Subscription uiSub = ui->addListener([&] {
    if (uiPartials.empty() || uiPartials.back().second != ui->state().partialText) {
      uiPartials.emplace_back(clock.monotonic(), ui->state().partialText);
    }
  });
  auto started = startDictation();
  ASSERT_TRUE(runUntil([&] { return started->has_value(); }));
  ASSERT_TRUE(**started);
  EXPECT_EQ(hub.requestsTo(QStringLiteral("/v1/speech/routes")).size(), 1u) << "the start is inside the throttle";
  const QString capture = asr->activeCaptureOperationId().value_or(QString());
  ASSERT_FALSE(capture.isEmpty());
  EXPECT_EQ(op(capture)->kind, UserOperationKind::voiceCapture);
  EXPECT_EQ(phaseOf(capture), QStringLiteral("streamingToAsr"));
  EXPECT_EQ(op(capture)->status, UserOperationStatus::sending);
  EXPECT_EQ(asr->state().mode, AsrCaptureMode::streaming);
  // Three words show that the partials grow over several updates instead of arriving as one.
  ASSERT_TRUE(runUntil([&] { return asr->state().partialText.split(u' ').size() >= 3; })) << "partials arrive";
  chunks(5);
  auto stopped = start(asr->stopRecording());
  EXPECT_EQ(asr->state().mode, AsrCaptureMode::stopping);
  ASSERT_TRUE(runUntil([&] { return asr->state().finalText.has_value(); }));
  const QString finalText = *asr->state().finalText;
  // This check has to hold for the next one to mean anything, because an empty final would split
  // into one empty word and every string starts with that.
  EXPECT_FALSE(finalText.isEmpty());
  EXPECT_TRUE(speech.script().transcript.startsWith(finalText.split(u' ').first()));
  EXPECT_EQ(asr->state().submission, SubmissionState::ready);
  EXPECT_EQ(phaseOf(capture), QStringLiteral("recognized"));
  EXPECT_EQ(json::readQString(op(capture)->payload, "finalText"), finalText);
  // The final is cleared and 20 more chunks follow, so a late or repeated final would raise the
  // count above 1.
  asr->clearFinalText();
  chunks(20);
  EXPECT_EQ(finalsPublished(), 1) << "the final is published once";
  ASSERT_FALSE(outcomes.empty());
  EXPECT_EQ(outcomes.back().first["outcome"], "ok");
  EXPECT_FALSE(outcomes.back().second);
  // At most one partial-only change per 140 ms reached the view.
  for (std::size_t i = 2; i < uiPartials.size(); ++i) {
    // A change to or from an empty text belongs to a start or a clear, which the throttle does not
    // hold back, so such pairs are not measured.
    if (uiPartials[i].second.isEmpty() || uiPartials[i - 1].second.isEmpty()) continue;
    EXPECT_GE((uiPartials[i].first - uiPartials[i - 1].first).count(), kAsrUiPartialThrottle.count()) << i;
  }
  // Handing the text to another operation ends the capture's life: it becomes confirmed and stops
  // being the active one, which leaves the holder free for the next dictation.
  asr->attachTranscriptOperation(finalText, QStringLiteral("terminal-op"));
  EXPECT_EQ(phaseOf(capture), QStringLiteral("sendingTranscript"));
  EXPECT_EQ(op(capture)->status, UserOperationStatus::confirmed);
  EXPECT_FALSE(asr->activeCaptureOperationId());
}

TEST_F(AsrNotifierRoad, ASpeechRouteOverPlainWsToAnotherHostIsLeftOut) {
  // The manifest starts with the test service's own loopback route, and three more are added to
  // the same target. Their health and batch addresses all use https, so ws_url alone decides which
  // of them stay.
  Json manifest = peers::HubSpeechRoutes::manifestFor({&speech});
  Json& routes = manifest["asr_targets"][0]["routes"];
  const auto route = [](const char* name, const char* ws) {
    return Json{{"route", name}, {"priority", 5}, {"health_url", "https://203.0.113.8/health"}, {"ws_url", ws},
                {"batch_url", "https://203.0.113.8/batch"}};
  };
  routes.push_back(route("plain_remote", "ws://203.0.113.7:9/asr"));
  // The upper-case scheme and the host name check that the rule neither depends on letter case nor
  // applies to numeric addresses only.
  routes.push_back(route("plain_remote_name", "WS://speech.example.com/asr"));
  routes.push_back(route("tls_remote", "wss://203.0.113.8/asr"));
  voiceRoutes->state().manifest = manifest;
  make();
  ASSERT_TRUE(waitFor([&] { return !asr->service()->endpoints().empty(); }));
  QStringList kept;
  for (const asr::AsrEndpoint& e : asr->service()->endpoints()) kept << e.route;
  // Sorting takes the order of the endpoints out of the comparison.
  kept.sort();
  EXPECT_EQ(kept, (QStringList{QStringLiteral("direct"), QStringLiteral("tls_remote")}))
      << "the loopback test service and the TLS route stay";
}

TEST_F(AsrNotifierRoad, SignedOutStartsWithoutAskingForRoutes) {
  // The token goes before make(), so that neither the build refresh nor the one at the start of a
  // dictation has one to ask with.
  token.reset();
  make();
  auto started = startDictation();
  ASSERT_TRUE(runUntil([&] { return started->has_value(); }));
  EXPECT_TRUE(hub.requestsTo(QStringLiteral("/v1/speech/routes")).empty());
  // Without endpoints the engine still captures; a forced refresh then asks once signed in.
  token = QStringLiteral("access-token");
  auto forced = start(asr->refreshSpeechRoutes(QStringLiteral("network_changed"), true));
  ASSERT_TRUE(waitFor([&] { return *forced; }));
  // The unforced refresh completes without a request of its own: the forced one a moment earlier
  // started the throttle, so the count stays at 1.
  auto unforced = start(asr->refreshSpeechRoutes(QStringLiteral("start_recording")));
  ASSERT_TRUE(waitFor([&] { return *unforced; }));
  EXPECT_EQ(hub.requestsTo(QStringLiteral("/v1/speech/routes")).size(), 1u);
  EXPECT_TRUE(prefs->getString(QString::fromLatin1(kAsrSpeechRoutesKey)).has_value()) << "the manifest is kept";
  clock.advance(kAsrRouteRefreshThrottle);
  auto later = start(asr->refreshSpeechRoutes(QStringLiteral("start_recording")));
  ASSERT_TRUE(waitFor([&] { return *later; }));
  EXPECT_EQ(hub.requestsTo(QStringLiteral("/v1/speech/routes")).size(), 2u) << "after 180 s the throttle lets one through";
}

TEST_F(AsrNotifierRoad, CommitsWhileRecordingAndWhileStoppingWaitForTheFinal) {
  for (const bool whileStopping : {false, true}) {
    SCOPED_TRACE(whileStopping ? "while stopping" : "while recording");
    make();
    auto started = startDictation();
    ASSERT_TRUE(runUntil([&] { return started->has_value(); }));
    ASSERT_TRUE(runUntil([&] { return !asr->state().partialText.isEmpty(); }));
    chunks(5);
    // The marker stands where the transcript goes. The draft passed below still shows the partial
    // "hel", while the text to send is built from this template, so the final takes the marker's
    // place between the quotes.
    const QString draftTemplate = QStringLiteral("git commit -m \"") + asrTranscriptMarker() + u'"';
    if (whileStopping) {
      spawn(asr->stopRecording(), "test.stop");
      ASSERT_EQ(asr->state().mode, AsrCaptureMode::stopping);
      ASSERT_FALSE(asr->state().recording);
    }
    // A submit is accepted in both passes, even though recording is already false while stopping.
    // In the recording pass the test makes no stop of its own, and the submit must still reach
    // readyToSend.
    const std::optional<UserOperation> submit =
        asr->requestVoiceSubmit(QStringLiteral("conn-1"), draftTemplate, QStringLiteral("git commit -m \"hel\""),
                                QStringLiteral("intent-1"), QStringLiteral("%1"), QStringLiteral("demo:%1"), true);
    ASSERT_TRUE(submit.has_value());
    EXPECT_EQ(submit->kind, UserOperationKind::voiceTranscript);
    EXPECT_EQ(phaseOf(submit->id), QStringLiteral("waitingTranscript"));
    EXPECT_EQ(asr->state().submission, SubmissionState::requested);
    ASSERT_TRUE(runUntil([&] { return phaseOf(submit->id) == QLatin1String("readyToSend"); }));
    const QString text = op(submit->id)->textPayload();
    EXPECT_TRUE(text.startsWith(QStringLiteral("git commit -m \""))) << text.toStdString();
    EXPECT_FALSE(text.contains(asrTranscriptMarker()));
    EXPECT_TRUE(op(submit->id)->pressEnter());
    EXPECT_EQ(asr->state().submission, SubmissionState::delivering);
    EXPECT_EQ(asr->state().pendingSubmitOperationId, submit->id);
    // Completion is matched by operation id, so a late answer for some other submit cannot mark
    // this one as delivered.
    asr->completeVoiceSubmit(QStringLiteral("other"));
    EXPECT_EQ(asr->state().submission, SubmissionState::delivering) << "another id changes nothing";
    asr->completeVoiceSubmit(submit->id);
    EXPECT_EQ(asr->state().submission, SubmissionState::delivered);
    // The teardown is run by hand because the second pass calls make() again. The two lists are
    // emptied so that it does not begin with the first pass's entries.
    TearDown();
    published.clear();
    outcomes.clear();
  }
}

TEST_F(AsrNotifierRoad, StartWhileStoppingCapturesLocallyAndKeepsTheOldFinalOnce) {
  make();
  // The long delay holds the first dictation in stopping, so that the second start falls before
  // its final.
  speech.script().finalDelay = Millis(1500);
  auto first = startDictation(QStringLiteral("intent-1"));
  ASSERT_TRUE(runUntil([&] { return first->has_value(); }));
  ASSERT_TRUE(runUntil([&] { return !asr->state().partialText.isEmpty(); }));
  const QString firstCapture = *asr->activeCaptureOperationId();
  spawn(asr->stopRecording(), "test.stop");
  ASSERT_EQ(asr->state().mode, AsrCaptureMode::stopping);
  auto second = startDictation(QStringLiteral("intent-2"));
  ASSERT_TRUE(runUntil([&] { return second->has_value(); }));
  ASSERT_TRUE(**second);
  EXPECT_EQ(asr->state().mode, AsrCaptureMode::localQueued);
  const QString secondCapture = *asr->activeCaptureOperationId();
  EXPECT_NE(secondCapture, firstCapture);
  EXPECT_EQ(phaseOf(secondCapture), QStringLiteral("capturingLocal"));
  // The first dictation's final arrives as stale and is kept as its own operation.
  ASSERT_TRUE(runUntil([&] { return op(firstCapture)->status == UserOperationStatus::confirmed; }));
  int preservedTranscripts = 0;
  // The kept transcript is found through its parent, the first capture. Exactly one is expected:
  // none would lose the user's words and two would repeat them.
  for (const UserOperation& o : journal->state().operations) {
    if (o.kind == UserOperationKind::voiceTranscript && o.parentId == firstCapture) ++preservedTranscripts;
  }
  EXPECT_EQ(preservedTranscripts, 1);
  EXPECT_FALSE(asr->state().finalText) << "a stale final does not touch the current dictation";
  chunks(10);
  // The upload runs on loopback in real time; fake time stands still meanwhile so
  // that no time-out of it runs out early.
  auto stopped = start(asr->stopRecording());
  ASSERT_TRUE(waitFor([&] { return asr->state().mode == AsrCaptureMode::idle; }, 15000));
  ASSERT_TRUE(asr->state().finalText.has_value()) << "the saved WAV was transcribed";
  EXPECT_EQ(phaseOf(secondCapture), QStringLiteral("recognized"));
  // One upload means that only the second capture went through its saved file; the first got its
  // final over the stream.
  EXPECT_EQ(speech.batches().size(), 1u);
  const QString path = json::readQString(op(secondCapture)->payload, "audioPath").value_or(QString());
  EXPECT_TRUE(path.startsWith(support + QStringLiteral("/asr-outbox/asr_"))) << path.toStdString();
  // The recording holds the user's voice, so neither the group nor others may read the file.
  EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
  // A refused upload fails the retry of a saved capture; the next one succeeds.
  speech.script().batchStatus = 500;
  // The result has two layers: the outer optional says the retry has finished, the inner one holds
  // the transcript and is empty on failure. Only the outer one is waited for.
  auto refused = start(asr->transcribeQueuedCapture(secondCapture));
  ASSERT_TRUE(waitFor([&] { return refused->has_value(); }, 15000));
  EXPECT_FALSE(**refused);
  EXPECT_NE(op(secondCapture)->status, UserOperationStatus::confirmed);
  speech.script().batchStatus = 200;
  auto retried = start(asr->transcribeQueuedCapture(secondCapture));
  ASSERT_TRUE(waitFor([&] { return retried->has_value(); }, 15000));
  EXPECT_TRUE(retried->value().has_value());
  EXPECT_EQ(op(secondCapture)->status, UserOperationStatus::confirmed);
}

TEST_F(AsrNotifierRoad, SavedCapturesAreReadOnlyFromTheVoiceFolders) {
  make();
  // With endpoints in place, a row that fails does so because of its path and not for want of a
  // service.
  ASSERT_TRUE(waitFor([&] { return !asr->service()->endpoints().empty(); }));
  const QString outbox = asr->allocateAsrAudioOutboxPath(QStringLiteral("asr_1.wav"));
  QFile::copy(wav, outbox);
  const QString elsewhere = freshFolder(QStringLiteral("asr-elsewhere"));
  QFile::copy(wav, elsewhere + QStringLiteral("/x.wav"));
  // The link lies in an allowed folder with an allowed kind of name but points outside, so looking
  // at the path's text alone would let it through.
  QFile::link(elsewhere + QStringLiteral("/x.wav"), support + QStringLiteral("/asr-outbox/link.wav"));
  QFile::copy(wav, support + QStringLiteral("/asr-outbox/notes.txt"));
  QDir().mkpath(support + QStringLiteral("/sessions/active/r1/audio"));
  QFile::copy(wav, support + QStringLiteral("/sessions/active/r1/audio/asr_2.wav"));
  struct Row {
    QString path;
    bool transcribed;
  };
  const std::vector<Row> rows = {
      {outbox, true},
      {support + QStringLiteral("/sessions/active/r1/audio/asr_2.wav"), true},
      {elsewhere + QStringLiteral("/x.wav"), false},
      {support + QStringLiteral("/asr-outbox/link.wav"), false},
      {support + QStringLiteral("/asr-outbox/notes.txt"), false},
      {support + QStringLiteral("/asr-outbox/../speech.wav"), false},
  };
  for (const Row& row : rows) {
    // The journal accepts a capture with any of these paths; the refusal comes only when
    // transcription is asked for.
    const UserOperation capture = journal->acceptVoiceCapture(row.path, QStringLiteral("conn-1"), std::nullopt,
                                                              std::nullopt, std::nullopt, std::nullopt,
                                                              UserOperationSource::asrDialog);
    // The rows share one speech service, so uploads are counted as a difference. A refused row
    // must add 0, which shows the path is checked before any audio is sent.
    const std::size_t before = speech.batches().size();
    auto result = start(asr->transcribeQueuedCapture(capture.id));
    ASSERT_TRUE(waitFor([&] { return result->has_value(); }, 15000));
    EXPECT_EQ(result->value().has_value(), row.transcribed) << row.path.toStdString();
    EXPECT_EQ(speech.batches().size() - before, row.transcribed ? 1u : 0u) << row.path.toStdString();
    if (!row.transcribed) {
      EXPECT_EQ(op(capture.id)->status, UserOperationStatus::failed);
      EXPECT_EQ(op(capture.id)->statusDetail, QStringLiteral("Could not transcribe audio"));
    }
  }
}

}  // namespace
}  // namespace wendrake::testing
