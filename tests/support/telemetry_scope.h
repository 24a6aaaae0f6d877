#pragma once
// Telemetry on for a test, kept in a folder of the test's own for as long as the scope
// lives, and its events read back from the activity log.

#include <vector>

#include <gtest/gtest.h>

#include "app/services/activity/activity_log_service.h"
#include "app/services/diagnostics/phone_diagnostic_log.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/utils/diagnostic_logging_config.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/platform/app_folders.h"
#include "tests/support/test_support.h"

namespace wendrake::testing {

class TelemetryScope {
 public:
  TelemetryScope(FakeClock& clock, const QString& folder) : previousRoot_(AppFolders::overriddenRoot()) {
    AppFolders::overrideRoot(freshFolder(folder));
    DiagnosticLoggingConfig::instance().setEnabled(true);
    reset();
    const auto finish = [&clock](QCoro::Task<void> init) {
      auto done = start(std::move(init));
      EXPECT_TRUE(waitFor([&] {
        clock.advance(Millis(0));
        return *done;
      }));
    };
    finish(PhoneDiagnosticLog::instance().init());
    finish(Telemetry::instance().init());
  }
  ~TelemetryScope() {
    reset();
    AppFolders::overrideRoot(previousRoot_);
  }

  // The events of one name, oldest first; with `key`, only those whose context holds it.
  static std::vector<ActivityEvent> eventsNamed(const QString& name, const char* key = nullptr) {
    std::vector<ActivityEvent> out;
    for (auto& e : ActivityLogService::instance().recent({.limit = 1000})) {
      if (e.message == name && (!key || e.ctx.contains(key))) out.insert(out.begin(), e);
    }
    return out;
  }

 private:
  static void reset() {
    Telemetry::instance().resetForTesting();
    ActivityLogService::instance().resetForTesting();
    PhoneDiagnosticLog::instance().resetForTesting();
  }
  QString previousRoot_;
};

}  // namespace wendrake::testing
