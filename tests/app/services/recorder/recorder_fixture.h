/*
 * Prepares the shared recorder for a test and offers short ways to drive it and read its files
 * back. The recorder is a single instance that outlives a test, so it is reset on both sides of
 * one. The file readers dir(), timeline() and metadata() go through id_, which a test must fill
 * with rememberId() while its recording is active.
 */
#pragma once
// The diagnostic stack of DiagnosticsFixture with a clean session recorder, the
// phone log open, and helpers to read what reached the disk and the test hub.

#include <QDir>
#include <QDirIterator>

#include "app/services/recorder/recorder_book.h"
#include "app/services/recorder/session_recorder.h"
#include "tests/app/services/diagnostics/diagnostics_fixture.h"
#include "tests/peers/test_hub.h"
#include "tests/peers/test_hub_recordings.h"

namespace wendrake::testing {

class RecorderFixture : public DiagnosticsFixture {
 protected:
  void SetUp() override {
    DiagnosticsFixture::SetUp();
    recorder().resetForTesting();
    run(PhoneDiagnosticLog::instance().init());
  }
  void TearDown() override {
    // Reset before the base class takes down the diagnostic stack beneath the recorder.
    recorder().resetForTesting();
    DiagnosticsFixture::TearDown();
  }

  static SessionRecorder& recorder() { return SessionRecorder::instance(); }
  static RecorderBook& book() { return recorder().book(); }

  void startRecording(const QString& connection = QStringLiteral("conn-1")) {
    run(recorder().startRecording(connection, QStringLiteral("%1"), QStringLiteral("main")));
  }
  QString dir() const { return SessionRecorder::recordingsRoot() + QLatin1Char('/') + id_; }
  // After a stop there is no active id, so a late call would empty id_ and dir() would no longer
  // name a recording.
  void rememberId() { id_ = recorder().activeRecordingId().value_or(QString()); }

  // Call it before startRecording(). Passing nullopt as the token makes the posts go out without
  // an authorization header.
  void useHub(peers::TestHub& hub, std::optional<QString> token = QStringLiteral("tok")) {
    recorder().setUploadsEnabled(true);
    const QString url = hub.wsUrl();
    recorder().setHubUrlReader([url]() -> QCoro::Task<std::optional<QString>> { co_return url; });
    recorder().setAccessTokenReader([token] { return token; });
  }

  // Every byte below the recordings root and in the phone log.
  static QByteArray everythingOnDisk() {
    QByteArray all = readBytes(phoneLogPath());
    QDirIterator it(SessionRecorder::recordingsRoot(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) all += readBytes(it.next());
    return all;
  }

  std::vector<Json> timeline() const { return readJsonLines(dir() + QStringLiteral("/timeline.jsonl")); }
  // A missing or unreadable file gives a null Json, so checks on it fail instead of throwing here.
  Json metadata() const { return json::parse(readBytes(dir() + QStringLiteral("/metadata.json"))).value_or(Json()); }
  static std::vector<Json> recorderLines(const std::string& message) {
    std::vector<Json> out;
    for (auto& line : phoneLines("diagnostic")) {
      if (line.value("source", "") == "recorder" && line.value("message", "") == message) out.push_back(line);
    }
    return out;
  }

  QString id_;
};

}  // namespace wendrake::testing
