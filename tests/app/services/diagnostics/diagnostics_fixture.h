#pragma once
// A clean diagnostic stack per test: fake clock, the switch on, every log service
// reset, and the application folders under a fresh folder of the test's own.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <vector>

#include "app/services/activity/activity_log_service.h"
#include "app/services/diagnostics/phone_diagnostic_log.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/services/recorder/session_recorder.h"
#include "app/utils/diagnostic_logging_config.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/json/json.h"
#include "runtime/platform/app_folders.h"
#include "tests/support/test_support.h"

namespace wendrake::testing {

class DiagnosticsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    previousRoot_ = AppFolders::overriddenRoot();
    AppFolders::overrideRoot(freshFolder(QStringLiteral("diagnostics")));
    DiagnosticLoggingConfig::instance().setEnabled(true);
    resetAll();
  }

  void TearDown() override {
    resetAll();
    DiagnosticLoggingConfig::instance().setEnabled(true);
    AppFolders::overrideRoot(previousRoot_);
  }

  static void resetAll() {
    Telemetry::instance().resetForTesting();
    ActivityLogService::instance().resetForTesting();
    PhoneDiagnosticLog::instance().resetForTesting();
    // A recording an earlier test left running would stop (and log) when a test
    // switches logging off.
    SessionRecorder::instance().resetForTesting();
  }

  template <class T>
  T run(QCoro::Task<T> task) {
    auto out = start(std::move(task));
    clock.flush();
    if (!out->has_value()) ADD_FAILURE() << "task did not complete";
    return std::move(out->value());
  }
  void run(QCoro::Task<void> task) {
    run([](QCoro::Task<void> t) -> QCoro::Task<bool> {
      co_await std::move(t);
      co_return true;
    }(std::move(task)));
  }

  static QString phoneLogPath() {
    return AppFolders::applicationSupport() + QStringLiteral("/diagnostics/phone-diagnostics.jsonl");
  }
  static QString activityPath() { return AppFolders::applicationSupport() + QStringLiteral("/activity/pending.jsonl"); }

  static QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  static void writeBytes(const QString& path, const QByteArray& bytes, bool append = false) {
    QFile file(path);
    ASSERT_TRUE(file.open(append ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }
  // Every non-empty line of a JSON-lines file, parsed; a line that is not JSON fails the test.
  static std::vector<Json> readJsonLines(const QString& path) {
    std::vector<Json> out;
    for (const QByteArray& line : readBytes(path).split('\n')) {
      if (line.isEmpty()) continue;
      auto parsed = json::parse(line);
      if (!parsed) {
        ADD_FAILURE() << "not JSON: " << line.left(200).toStdString();
        continue;
      }
      out.push_back(std::move(*parsed));
    }
    return out;
  }
  static std::vector<Json> phoneLines(const std::string& kind) {
    std::vector<Json> out;
    for (auto& line : readJsonLines(phoneLogPath())) {
      if (line.value("kind", "") == kind) out.push_back(std::move(line));
    }
    return out;
  }

  FakeClock clock;

 private:
  QString previousRoot_;
};

}  // namespace wendrake::testing
