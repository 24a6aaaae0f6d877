/*
 * Covers the paths that need no streaming endpoint: capture to a local file, transcription of a
 * saved file through batch uploads, and recorders that cannot start. The same numbered audio is
 * used as input and as the expected content, so uploads and saved files are compared byte for
 * byte. One test checks the multipart body and the test parser against each other, since the
 * upload checks rely on that parser. The last runs against the machine's real audio input and is
 * skipped where a microphone exists.
 */
#include <QFile>

#include "asr_client/src/asr_wire_protocol.h"
#include "asr_client/src/batch_upload.h"
#include "asr_client/src/ports/platform_mic_recorder.h"
#include "tests/asr_client/asr_engine_fixture.h"

namespace wendrake::asr::testing {
namespace {

using LocalCaptureTest = AsrEngineFixture;
using wendrake::testing::waitFor;

TEST_F(LocalCaptureTest, ALocalCaptureSavesEveryChunkAsAWav) {
  make(400);
  auto started = wendrake::testing::start(service->startLocalCapture(savePath));
  ASSERT_TRUE(waitFor([&] { return started->has_value(); }));
  ASSERT_TRUE(**started);
  // A second capture is refused while the first is running, and the first goes on undisturbed.
  auto again = wendrake::testing::start(service->startLocalCapture(savePath));
  ASSERT_TRUE(waitFor([&] { return again->has_value(); }));
  EXPECT_FALSE(**again);
  chunks(12);
  EXPECT_EQ(record->captureActive, 1);
  // One progress report per chunk.
  EXPECT_EQ(record->progress, 12);
  auto stopped = wendrake::testing::start(service->stopLocalCapture());
  ASSERT_TRUE(waitFor([&] { return stopped->has_value(); }));
  EXPECT_EQ(**stopped, savePath);
  // The header states 38,400 bytes, the length of the 12 chunks that follow it.
  EXPECT_EQ(savedWav(), AsrWireProtocol::wavHeader(12 * 3200) + pcm.left(12 * 3200));
  EXPECT_EQ(service->bufferedBytes(), 0);  // the spool is gone
  // Stopping with no capture running still completes, with no path to return.
  auto second = wendrake::testing::start(service->stopLocalCapture());
  ASSERT_TRUE(waitFor([&] { return second->has_value(); }));
  EXPECT_EQ(**second, std::nullopt);
  EXPECT_EQ(one.connectionCount(), 0);  // no endpoint is ever asked
}

TEST_F(LocalCaptureTest, FilesAreTranscribedThroughTheRankedBatchUrls) {
  one.script().batchWithoutText = true;  // 200 without "text": no transcript, next endpoint
  two.script().batchTranscript = QStringLiteral("  from the file ");
  make(1);
  service->setEndpoints({a(), b()});
  const QString wav = writeSpeechWav("saved.wav", numberedPcm(5));
  // A missing context and an empty one must look the same on the wire: no context at all.
  struct Row {
    std::optional<QString> context;
  } rows[] = {{QStringLiteral("tmux ssh")}, {std::nullopt}, {QString()}};
  for (const Row& row : rows) {
    auto text = wendrake::testing::start(service->transcribeFile(wav, row.context));
    ASSERT_TRUE(waitFor([&] { return text->has_value(); }));
    EXPECT_EQ(**text, "  from the file ");  // as received
    const peers::SpeechBatchRecord& sent = two.batches().back();
    EXPECT_EQ(sent.error, "");
    EXPECT_EQ(sent.wav, AsrWireProtocol::wavHeader(5 * 3200) + numberedPcm(5));
    EXPECT_EQ(sent.context, row.context && !row.context->isEmpty() ? row.context : std::nullopt);
  }
  // The first endpoint was asked again for each of the three files, so an answer without text did
  // not cost it its rank.
  EXPECT_EQ(one.batches().size(), 3u);
  EXPECT_TRUE(QFile::exists(wav));  // sent unchanged, not deleted

  // The second path swaps the extension of a file that was written, so it names one that does not
  // exist.
  for (const QString& bad : {QStringLiteral("/nonexistent/x.wav"), writeSpeechWav("empty.wav", {}).replace(".wav", ".none")}) {
    auto none = wendrake::testing::start(service->transcribeFile(bad, std::nullopt));
    ASSERT_TRUE(waitFor([&] { return none->has_value(); }));
    EXPECT_EQ(**none, std::nullopt);
  }
  // A file that exists but holds no bytes is reported apart from a missing one.
  QFile empty(wendrake::testing::freshFolder("e") + "/empty.wav");
  ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  empty.close();
  auto nothing = wendrake::testing::start(service->transcribeFile(empty.fileName(), std::nullopt));
  ASSERT_TRUE(waitFor([&] { return nothing->has_value(); }));
  EXPECT_EQ(record->count("file_missing"), 2);
  EXPECT_EQ(record->count("file_empty"), 1);
  // Still three: neither the missing files nor the empty one led to an upload.
  EXPECT_EQ(one.batches().size(), 3u);
}

TEST_F(LocalCaptureTest, AFailedFileUploadIsRetriedOnceAfterARouteRefresh) {
  one.script().batchStatus = 403;
  make(1);
  // Holds the refresh open so the test can change the routes while the transcription waits for it.
  Completer<void> refreshed;
  service->callbacks().onCapabilityRejected = [&]() -> QCoro::Task<void> { co_await refreshed.future(); };
  service->setEndpoints({endpointOf(one, "relay", 1, "regional_relay")});
  const QString wav = writeSpeechWav("saved.wav", numberedPcm(2));
  auto text = wendrake::testing::start(service->transcribeFile(wav, std::nullopt));
  ASSERT_TRUE(waitFor([&] { return record->count("capability_rejected") == 1; }));
  // A refusal by the relay asks for new routes and does not count as a path failure.
  EXPECT_FALSE(service->picker().isQuarantined("relay"));
  // The refreshed routes name another endpoint; the wait ends with the refresh.
  service->setEndpoints({b()});
  // Completed after the new routes are set, because the retry starts when the refresh ends and
  // would otherwise still find the relay.
  refreshed.complete();
  ASSERT_TRUE(waitFor([&] { return text->has_value(); }));
  EXPECT_EQ(**text, "hello from the test speech service");
  // Shows that the text came from the second attempt.
  EXPECT_EQ(record->last("transcribe_batch_done")->context["after_refresh"], true);
  EXPECT_EQ(record->count("transcribe_retry_after_refresh"), 1);
}

TEST(BatchUploadTest, TheBodyIsExactAndParsedStrictly) {
  // The header's length of 4 matches the four audio bytes, so the body is valid until a row below
  // alters it.
  const QByteArray wav = AsrWireProtocol::wavHeader(4) + QByteArray("abcd");
  const QByteArray type = "multipart/form-data; boundary=B-1";
  const BatchUploadBody plain = batchUploadParts("B-1", QString());
  const QByteArray body = plain.prefix + wav + plain.suffix;
  // A context would add a part, and with it another boundary.
  EXPECT_EQ(body.count("--B-1"), 2);  // the opening and the closing boundary only
  EXPECT_TRUE(body.endsWith("\r\n--B-1--\r\n"));
  EXPECT_EQ(peers::parseBatchBody(type, body).error, "");
  const BatchUploadBody withContext = batchUploadParts("B-1", QStringLiteral("kubectl tmux"));
  const auto parsed = peers::parseBatchBody(type, withContext.prefix + wav + withContext.suffix);
  EXPECT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.context, "kubectl tmux");
  EXPECT_EQ(parsed.wav, wav);

  // Each row spoils the valid body or its type in its own way. The cut WAV ends at 40 bytes,
  // inside the 44-byte header; the wrong length announces 5 bytes where 4 follow; the last row's
  // boundary lacks the two final dashes and so opens another part.
  struct Row {
    const char* what;
    QByteArray type;
    QByteArray body;
  } rows[] = {
      {"no boundary", "multipart/form-data", body},
      {"another boundary", "multipart/form-data; boundary=B-2", body},
      {"a cut WAV", type, plain.prefix + wav.left(40)},
      {"a wrong WAV length", type, plain.prefix + AsrWireProtocol::wavHeader(5) + "abcd" + plain.suffix},
      {"trailing bytes", type, body + "x"},
      {"no closing boundary", type, plain.prefix + wav + "\r\n--B-1\r\n"},
  };
  for (const Row& row : rows) EXPECT_NE(peers::parseBatchBody(row.type, row.body).error, "") << row.what;
}

// Each row stops the start at a different point, and the state afterwards must be the same: no
// recording, no session, no ending reported and no connection opened.
TEST_F(LocalCaptureTest, ARecorderThatCannotStartFailsTheStartCleanly) {
  struct Row {
    const char* what;
    FileAudioRecorder::Options options;
    bool badFile;
    const char* event;
  } rows[] = {
      {"no permission", {.chunkBytes = 3200, .permission = false}, false, "stream_start_rejected"},
      {"fails on start", {.chunkBytes = 3200, .permission = true, .failOnStart = true}, false, "mic_stream_start_failed"},
      {"not a speech WAV", {}, true, "mic_stream_start_failed"},
  };
  for (const Row& row : rows) {
    make(5, row.options);
    if (row.badFile) {
      QFile f(wendrake::testing::freshFolder("bad") + "/bad.wav");
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      // Bytes 24 to 27 of a WAV header hold the sample rate, low byte first, so 44 ac 00 00 is
      // 44,100. The explicit length of 4 is needed because the text would otherwise end at its
      // first zero byte.
      f.write(AsrWireProtocol::wavHeader(0).replace(24, 4, QByteArray("\x44\xac\x00\x00", 4)));  // 44.1 kHz
      f.close();
      AsrServiceOptions o;
      o.recorder = std::make_unique<FileAudioRecorder>(f.fileName());
      o.spoolParent = spoolParent;
      service = std::make_unique<AsrService>(std::move(o));
      // Replaced along with the service, so the count below belongs to the new one.
      record = std::make_unique<EngineRecord>(*service);
    }
    auto started = wendrake::testing::start(service->startStreaming(std::nullopt, savePath));
    ASSERT_TRUE(waitFor([&] { return started->has_value(); })) << row.what;
    EXPECT_FALSE(**started) << row.what;
    EXPECT_EQ(record->count(row.event), 1) << row.what;
    EXPECT_FALSE(service->isRecording()) << row.what;
    EXPECT_EQ(service->session(), nullptr) << row.what;
    EXPECT_EQ(record->done, 0) << row.what;
    EXPECT_EQ(one.connectionCount(), 0) << row.what;
  }
  // This record is from the last row alone: an unsuitable file is a failed start, not a refused
  // permission.
  EXPECT_EQ(record->first("stream_start_rejected"), std::nullopt);
}

// Without an audio server (CI, Xvfb) there is no input device: nothing can record,
// and nothing is left open.
TEST(PlatformMicRecorderTest, WithoutAnInputDeviceNothingRecords) {
  PlatformMicRecorder mic;
  auto usable = wendrake::testing::start(mic.hasPermission());
  ASSERT_TRUE(waitFor([&] { return usable->has_value(); }));
  // The checks below hold only where no input device exists.
  if (**usable) GTEST_SKIP() << "this machine has a microphone";
  // No recorder is set here, unlike in the fixture, so the service is left to its default.
  AsrServiceOptions o;
  o.spoolParent = wendrake::testing::freshFolder("spool");
  AsrService service(std::move(o));
  EngineRecord record(service);
  auto can = wendrake::testing::start(service.canRecord());
  ASSERT_TRUE(waitFor([&] { return can->has_value(); }));
  EXPECT_FALSE(**can);
  EXPECT_EQ(record.first("can_record_checked")->context, (Json{{"granted", false}}));
  auto started = wendrake::testing::start(service.startStreaming(std::nullopt, std::nullopt));
  ASSERT_TRUE(waitFor([&] { return started->has_value(); }));
  EXPECT_FALSE(**started);
  // A missing device is reported with the same reason as a denied permission.
  EXPECT_EQ(record.last("stream_start_rejected")->context["reason"], "mic_permission_denied");
  EXPECT_FALSE(service.isRecording());

  // The recorder is a parameter, not a capture: the lambda object is gone after this statement,
  // while the coroutine keeps its parameters. The exception becomes its text, and an empty result
  // would mean nothing was thrown.
  auto stream = wendrake::testing::start([](PlatformMicRecorder& m) -> QCoro::Task<QString> {
    try {
      co_await m.startStream();
    } catch (const std::exception& e) {
      co_return QString::fromUtf8(e.what());
    }
    co_return QString();
  }(mic));
  ASSERT_TRUE(waitFor([&] { return stream->has_value(); }));
  EXPECT_EQ(**stream, "No microphone available");
}

}  // namespace
}  // namespace wendrake::asr::testing
