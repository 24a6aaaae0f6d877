/*
 * Checks what a recording leaves on disk and in the phone log, and which state the recorder is in
 * afterwards. A start makes a folder with its metadata, emitted events are buffered and then
 * appended to the timeline, and a stop adds the end event, completes the metadata and returns to
 * idle. Events are also mirrored to the phone log, where scrolls are thinned out and typed or
 * spoken text never appears. Log lines are read after a flush, since they may not have reached the
 * file before it.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>

#include "tests/app/services/recorder/recorder_fixture.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;
using testing::RecorderFixture;

class SessionRecorderTest : public RecorderFixture {};

TEST_F(SessionRecorderTest, WithTheSwitchOffNothingIsRecorded) {
  // With the switch off the start, the emit and both audio calls do nothing and raise no error,
  // while the snapshot still answers and shows the switch.
  DiagnosticLoggingConfig::instance().setEnabled(false);
  startRecording();
  EXPECT_EQ(recorder().state(), RecorderState::idle);
  recorder().emit(UiScrollEvent(1, 0, true, "%1"));
  EXPECT_TRUE(book().uploadBatch.empty());
  EXPECT_EQ(run(recorder().allocateAudioPath(QStringLiteral("a.wav"))), std::nullopt);
  recorder().registerAudioFile(QStringLiteral("/x/a.wav"));
  EXPECT_TRUE(book().pendingAudio.empty());
  const Json snap = run(recorder().snapshot());
  EXPECT_EQ(snap, testing::parseJson(R"({"state":"idle","active_recording_id":null,"max_bytes":20971520,"bytes":0,
      "diagnostic_logging_enabled":false,"recordings":[]})"));
}

TEST_F(SessionRecorderTest, ARecordingKeepsItsTimelineAndCompletesItsMetadata) {
  startRecording();
  rememberId();
  ASSERT_EQ(recorder().state(), RecorderState::recording);
  // The group may not list the folder, and other users may neither list nor enter it.
  EXPECT_EQ((QFile(dir()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther)).toInt(), 0);
  recorder().emit(InputKeysEvent(clock.wallMicros(), QStringLiteral("pa55word"), "%1"));
  clock.advance(1500ms);
  run(recorder().stopRecording());
  EXPECT_EQ(recorder().state(), RecorderState::idle);
  EXPECT_EQ(recorder().activeRecordingId(), std::nullopt);

  const auto lines = timeline();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["type"], "session.start");
  EXPECT_EQ(lines[1]["textLength"], 8);
  EXPECT_EQ(lines[2]["type"], "session.end");
  EXPECT_EQ(lines[2]["durationMs"], 1500);
  // The end event carries the counts taken before it was added, so it does not list itself; the
  // metadata is written later and does.
  EXPECT_EQ(lines[2]["eventCounts"], testing::parseJson(R"({"session.start":1,"input.keys":1})"));
  const Json meta = metadata();
  EXPECT_EQ(meta["id"], id_.toStdString());
  EXPECT_EQ(meta["started_at"], "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(meta["ended_at"], "2026-01-01T00:00:01.500Z");
  EXPECT_EQ(meta["duration_ms"], 1500);
  EXPECT_EQ(meta["event_counts"], testing::parseJson(R"({"session.start":1,"input.keys":1,"session.end":1})"));
  run(PhoneDiagnosticLog::instance().flush());
  ASSERT_EQ(recorderLines("recording_stopped").size(), 1u);
  EXPECT_FALSE(everythingOnDisk().contains("pa55word"));
}

TEST_F(SessionRecorderTest, TypedTextIsKeptOnlyWhenTheUserOptedInAndNeverInThePhoneLog) {
  recorder().setCaptureInputText(true);
  startRecording();
  rememberId();
  recorder().emit(InputKeysEvent(clock.wallMicros(), QStringLiteral("pa55word"), "%1"));
  run(recorder().stopRecording());
  run(PhoneDiagnosticLog::instance().flush());
  EXPECT_TRUE(readBytes(dir() + QStringLiteral("/timeline.jsonl")).contains("pa55word"));
  EXPECT_FALSE(readBytes(phoneLogPath()).contains("pa55word"));
  // The event itself still reaches the phone log even with capture on; just its text is held back.
  ASSERT_EQ(recorderLines("input.keys").size(), 1u);
}

// What was said reaches the disk as typed text does: only with the device's opt-in,
// and never in the phone log, the saved audio's note included.
TEST_F(SessionRecorderTest, DictatedTextIsKeptOnlyWhenTheUserOptedInAndNeverInThePhoneLog) {
  const QString said = QStringLiteral("my pin is 4711");
  // Makes one complete recording and leaves id_ on it, so after the second call timeline() and
  // dir() mean the newer one.
  auto dictate = [&] {
    startRecording();
    rememberId();
    const qint64 now = clock.wallMicros();
    recorder().emit(InputAsrPartialEvent(now, said, 300));
    recorder().emit(InputAsrFinalEvent(now, said, 900));
    recorder().emit(InputAsrCorrectedEvent(now, said, said + u'2'));
    recorder().emit(InputAsrSentEvent(now, said + u'2', QStringLiteral("quick"), QStringLiteral("%1")));
    const auto audio = run(recorder().allocateAudioPath(QStringLiteral("take-1.wav")));
    ASSERT_TRUE(audio);
    writeBytes(*audio, QByteArray("RIFF"));
    recorder().registerAudioFile(*audio, Json{{"recognized_text", json::toStd(said)}, {"server_used", "s1"}});
    run(recorder().stopRecording());
    run(PhoneDiagnosticLog::instance().flush());
  };

  dictate();
  // This reads all recordings at once, so it has to come before the run with capture on.
  EXPECT_FALSE(everythingOnDisk().contains("4711"));
  const auto lines = timeline();
  // The start, four dictation events and the end. The sent text has one digit more than what was
  // said, so its length is 15 and not 14.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1]["textLength"], 14);
  EXPECT_EQ(lines[4]["finalTextLength"], 15);
  const auto saved = recorderLines("audio_saved");
  ASSERT_EQ(saved.size(), 1u);
  // The closing quote in the search string matters: without it the permitted key
  // recognized_text_length would match too.
  EXPECT_EQ(saved[0].dump().find("recognized_text\""), std::string::npos) << saved[0].dump();
  EXPECT_NE(saved[0].dump().find("recognized_text_length"), std::string::npos) << saved[0].dump();

  recorder().setCaptureInputText(true);
  dictate();
  EXPECT_TRUE(readBytes(dir() + QStringLiteral("/timeline.jsonl")).contains("my pin is 47112"));
  EXPECT_FALSE(readBytes(phoneLogPath()).contains("4711"));
}

TEST_F(SessionRecorderTest, AStartWhileRecordingEndsTheOldRecordingFirst) {
  startRecording(QStringLiteral("a"));
  rememberId();
  const QString first = id_;
  startRecording(QStringLiteral("b"));
  // id_ is deliberately not renewed, so the reads below look at the first recording, which must be
  // complete.
  EXPECT_NE(recorder().activeRecordingId(), first);
  EXPECT_EQ(metadata()["event_counts"]["session.end"], 1);
  EXPECT_EQ(timeline().back()["type"], "session.end");
}

TEST_F(SessionRecorderTest, TheHundredthLineIsWrittenAtOnce) {
  startRecording();
  rememberId();
  // With the start these make 99 lines, one below the limit, so nothing is on disk yet.
  for (int i = 0; i < 98; ++i) recorder().emit(InputSpecialEvent(clock.wallMicros(), "Tab", "%1"));
  // Runs the work already due without moving time, so the empty timeline is not just a matter of a
  // pending task.
  clock.flush();
  EXPECT_TRUE(timeline().empty());
  recorder().emit(InputSpecialEvent(clock.wallMicros(), "Tab", "%1"));  // with the start: 100
  clock.flush();
  EXPECT_EQ(timeline().size(), 100u);
}

TEST_F(SessionRecorderTest, ScrollsAreMirroredToThePhoneLogOncePerWindow) {
  startRecording();
  rememberId();
  // The steps add up to 0, 500, 1000 and 2500 ms. The first scroll is logged, the next two fall
  // inside its window and are suppressed, and the last is logged with a count of 2 and the 2500 ms
  // since the first.
  const std::chrono::milliseconds at[] = {0ms, 500ms, 500ms, 1500ms};
  for (auto step : at) {
    clock.advance(step);
    recorder().emit(UiScrollEvent(clock.wallMicros(), 10, false, "%1"));
  }
  run(recorder().stopRecording());
  run(PhoneDiagnosticLog::instance().flush());
  const auto lines = recorderLines("ui.scroll");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FALSE(lines[0]["ctx"].contains("suppressed_count"));
  EXPECT_EQ(lines[1]["ctx"]["suppressed_count"], "2");
  EXPECT_EQ(lines[1]["ctx"]["sample_window_ms"], "2500");
  int scrolls = 0;
  for (const auto& line : timeline()) scrolls += line["type"] == "ui.scroll";
  // The thinning concerns the phone log alone; the timeline keeps all four.
  EXPECT_EQ(scrolls, 4);
}

TEST_F(SessionRecorderTest, TheCapSparesTheActiveRecording) {
  const QString root = SessionRecorder::recordingsRoot();
  auto sparse = [&](const QString& folder, const QString& name, qint64 bytes, qint64 ageMs) {
    QDir().mkpath(root + "/" + folder);
    QFile f(root + "/" + folder + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(bytes));
    f.close();
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The time is set last, after the file has its size, because a later write would renew it.
    f.setFileTime(QDateTime::currentDateTime().addMSecs(-ageMs), QFileDevice::FileModificationTime);
  };
  constexpr qint64 kMiB = 1 << 20;
  // f0 is the oldest at 100 seconds and each further file is one second younger, so the files
  // should go in the order of their numbers.
  for (int i = 0; i < 19; ++i) sparse("old", QStringLiteral("f%1").arg(i), kMiB, 100'000 - i * 1000);
  startRecording();
  rememberId();
  sparse(id_, "audio.wav", 6 * kMiB, 200'000);  // the oldest file of all, yet active
  // Registering the file brings the total to 25 MiB against a cap of 20. Removing five old files
  // leaves exactly 20 MiB plus the few bytes of the recording's metadata, still too much, so f5
  // goes as well and f6 stays.
  recorder().registerAudioFile(dir() + "/audio.wav");
  EXPECT_TRUE(QFile::exists(dir() + "/audio.wav"));
  EXPECT_FALSE(QFile::exists(root + "/old/f0"));
  EXPECT_FALSE(QFile::exists(root + "/old/f5"));
  EXPECT_TRUE(QFile::exists(root + "/old/f6"));
  EXPECT_LE(book().store.knownTotal(), SessionRecorder::kMaxBytes);
}

TEST_F(SessionRecorderTest, TheSnapshotListsTheNewestTwentyAndCountsAll) {
  const QString root = SessionRecorder::recordingsRoot();
  for (int i = 0; i < 25; ++i) {
    const QString folder = root + QStringLiteral("/r%1").arg(i, 2, 10, QLatin1Char('0'));
    QDir().mkpath(folder);
    // r00 stays empty, so the other 24 folders hold 10 bytes each and the total is 240, although
    // just twenty are listed.
    if (i > 0) writeBytes(folder + "/timeline.jsonl", QByteArray(10, 'x'));
  }
  // A link out of the root is neither listed nor counted.
  const QString outside = testing::freshFolder(QStringLiteral("outside"));
  writeBytes(outside + "/secret", QByteArray(1000, 's'));
  // Following this link would add 1000 bytes to the total.
  QFile::link(outside, root + "/r01/out");
  const Json snap = run(recorder().snapshot());
  EXPECT_EQ(snap["bytes"], 240);
  EXPECT_EQ(snap["recordings"].size(), 20u);
  EXPECT_EQ(snap["state"], "idle");
  for (const auto& rec : snap["recordings"]) {
    // An empty folder, if it is among those listed, has to show an empty array and not null.
    if (rec["id"] == "r00") {
      EXPECT_EQ(rec["files"], Json::array());
    }
  }
}

TEST_F(SessionRecorderTest, AStopWhoseMetadataCannotBeWrittenStillEndsIdle) {
  startRecording();
  rememberId();
  QFile::remove(dir() + "/metadata.json");
  QDir().mkpath(dir() + "/metadata.json");  // a folder where the file was: every write fails
  run(recorder().stopRecording());
  EXPECT_EQ(recorder().state(), RecorderState::idle);
  EXPECT_EQ(recorder().activeRecordingId(), std::nullopt);
  // The writer must be released even though the metadata failed; the start that follows shows that
  // nothing blocks a new recording.
  EXPECT_TRUE(book().writer == nullptr);
  startRecording();
  EXPECT_EQ(recorder().state(), RecorderState::recording);
}

TEST_F(SessionRecorderTest, AMissingMetadataFileIsRewrittenWithTheStopKeysOnly) {
  startRecording();
  rememberId();
  QFile::remove(dir() + "/metadata.json");
  run(recorder().stopRecording());
  const Json meta = metadata();
  // The stop adds its three keys to whatever metadata it finds. The id and start time stood in the
  // removed file and are not made up again.
  ASSERT_EQ(meta.size(), 3u);
  EXPECT_TRUE(meta.contains("ended_at") && meta.contains("duration_ms") && meta.contains("event_counts"));
}

TEST_F(SessionRecorderTest, SwitchingDiagnosticsOffEndsTheRecordingWithoutAnEndEvent) {
  startRecording();
  rememberId();
  DiagnosticLoggingConfig::instance().setEnabled(false);
  // Lets the reaction to the switch run without any time passing.
  clock.advance(0ms);
  EXPECT_EQ(recorder().state(), RecorderState::idle);
  // The recording is closed from outside, so the timeline has no end event, yet the metadata still
  // gets its end time.
  for (const auto& line : timeline()) EXPECT_NE(line["type"], "session.end");
  EXPECT_TRUE(metadata().contains("ended_at"));
}

}  // namespace
}  // namespace wendrake
