/*
 * Checks what the diagnostics classes send to their sinks: usage counts, and log entries with
 * level, source, event and context. Callbacks append each call to vectors, and table-driven cases
 * clear the vectors, make one call and compare what arrived. Contexts of the network diagnostics
 * are compared as dumped text, so key order and absent keys count as well as values.
 */
#include "app/services/usage/network_usage_diagnostics.h"

#include <gtest/gtest.h>

#include "app/services/diagnostics/update_transfer_diagnostics.h"

namespace wendrake {
namespace {

struct Logged {
  TelemetryLevel level;
  QString source;
  QString event;
  Json ctx;
  // Stays empty for the network diagnostics, whose log callback has no trace id.
  std::optional<QString> traceId;
};

struct DiagnosticsUsage {
  UsageCategory category;
  qint64 rx;
  qint64 tx;
  // Lets whole vectors be compared in one expectation, which checks the number of calls and their
  // order too.
  bool operator==(const DiagnosticsUsage&) const = default;
};

class NetworkUsageDiagnosticsTest : public ::testing::Test {
 protected:
  std::vector<Logged> logged;
  std::vector<DiagnosticsUsage> usage;
  // Declared after the vectors its callbacks write to, so it is built after them and destroyed
  // before them.
  NetworkUsageDiagnostics diagnostics{
      [this](UsageCategory c, qint64 rx, qint64 tx) { usage.push_back({c, rx, tx}); },
      [this](TelemetryLevel level, const QString& source, const QString& event, const Json& ctx) {
        logged.push_back({level, source, event, ctx, std::nullopt});
      }};
};

// Each event counts 0 bytes received and 1 sent, whatever its outcome. A missing or empty target
// or reason leaves its key out, and ok = false raises the level to warn. Keys from the caller's
// ctx win: its transport replaces hub_ws but keeps the first place, while code, a new key, goes to
// the end.
TEST_F(NetworkUsageDiagnosticsTest, ConnectionEventsCountOneByteAndBuildTheirContext) {
  const struct {
    const char* name;
    std::optional<QString> target;
    ConnectionEventOptions options;
    const char* ctx;
    TelemetryLevel level;
  } cases[] = {
      {"plain", QStringLiteral("wss://hub/ws"), {}, R"({"transport":"hub_ws","target":"wss://hub/ws"})",
       TelemetryLevel::info},
      {"empty target and reason", QString(), {.reason = QString()}, R"({"transport":"hub_ws"})", TelemetryLevel::info},
      {"failed with elapsed", std::nullopt,
       {.elapsed = Millis(1234), .ok = false, .reason = QStringLiteral("refused")},
       R"({"transport":"hub_ws","reason":"refused","elapsed_ms":1234})", TelemetryLevel::warn},
      {"ctx replaces", QStringLiteral("n1"), {.ctx = Json{{"transport", "daemon_webrtc"}, {"code", 4401}}},
       R"({"transport":"daemon_webrtc","target":"n1","code":4401})", TelemetryLevel::info},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture lives through all cases, so without clearing, the second one would find two
    // entries.
    logged.clear();
    usage.clear();
    diagnostics.connectionEvent(QStringLiteral("opened"), c.target, QStringLiteral("hub_ws"), c.options);
    EXPECT_EQ(usage, (std::vector<DiagnosticsUsage>{{UsageCategory::connectionLifecycle, 0, 1}}));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].source, "network.connection");
    EXPECT_EQ(logged[0].event, "opened");
    EXPECT_EQ(logged[0].level, c.level);
    EXPECT_EQ(json::dump(logged[0].ctx), c.ctx);
  }
}

// The query is left out of the path, and the port is 0 when the address names none or names its
// scheme's default, as with 80 for http; 8443 is kept. Usage needs both recordUsage and some
// bytes: the second case has 77 bytes but does not ask, the third asks but has none. The log entry
// is written in all three.
TEST_F(NetworkUsageDiagnosticsTest, HttpResultsLogTheAddressAndCountOnlyWhenAsked) {
  const struct {
    const char* url;
    HttpResultOptions options;
    const char* ctx;
    std::vector<DiagnosticsUsage> usage;
  } cases[] = {
      {"https://hub.example.com/commands?x=1",
       {.recordUsage = true, .responseBytes = 512, .statusCode = 200},
       R"({"op":"hub_commands","category":"hub_commands","scheme":"https","host":"hub.example.com","port":0,)"
       R"("path":"/commands","status":200,"rx_bytes":512,"tx_bytes":0,"elapsed_ms":40})",
       {{UsageCategory::hubCommands, 512, 0}}},
      {"http://127.0.0.1:80/state", {.responseBytes = 77},
       R"({"op":"hub_commands","category":"hub_commands","scheme":"http","host":"127.0.0.1","port":0,)"
       R"("path":"/state","rx_bytes":77,"tx_bytes":0,"elapsed_ms":40})",
       {}},
      {"https://hub.example.com:8443/state", {.error = QStringLiteral("timeout"), .ok = false, .recordUsage = true},
       R"({"op":"hub_commands","category":"hub_commands","scheme":"https","host":"hub.example.com","port":8443,)"
       R"("path":"/state","rx_bytes":0,"tx_bytes":0,"elapsed_ms":40,"error":"timeout"})",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    logged.clear();
    usage.clear();
    diagnostics.httpResult(UsageCategory::hubCommands, Millis(40), QStringLiteral("hub_commands"),
                           QUrl(QString::fromLatin1(c.url)), c.options);
    EXPECT_EQ(usage, c.usage);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].source, "network.http");
    EXPECT_EQ(logged[0].event, "hub_commands");
    // The level follows the caller's ok flag.
    EXPECT_EQ(logged[0].level, c.options.ok ? TelemetryLevel::info : TelemetryLevel::warn);
    EXPECT_EQ(json::dump(logged[0].ctx), c.ctx);
  }
}

// Only the exact lower-case words warn and error select those levels; debug and WARN both come out
// as info. Trace id and context pass through unchanged.
TEST(UpdateTransferDiagnostics, LevelsAndSource) {
  std::vector<Logged> logged;
  // The callback refers to the local vector, which therefore has to be declared first.
  UpdateTransferDiagnostics diagnostics([&](TelemetryLevel level, const QString& source, const QString& event,
                                            const Json& ctx, const std::optional<QString>& traceId) {
    logged.push_back({level, source, event, ctx, traceId});
  });
  const struct {
    const char* level;
    TelemetryLevel expected;
  } cases[] = {{"warn", TelemetryLevel::warn},  {"error", TelemetryLevel::error}, {"info", TelemetryLevel::info},
               {"debug", TelemetryLevel::info}, {"WARN", TelemetryLevel::info}};
  for (const auto& c : cases) {
    logged.clear();
    diagnostics.event(QString::fromLatin1(c.level), QStringLiteral("chunk"), QStringLiteral("tr-1"), Json{{"n", 3}});
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, c.expected) << c.level;
    EXPECT_EQ(logged[0].source, "update.download");
    EXPECT_EQ(logged[0].event, "chunk");
    EXPECT_EQ(logged[0].traceId, QStringLiteral("tr-1"));
    EXPECT_EQ(logged[0].ctx, (Json{{"n", 3}}));
  }
}

}  // namespace
}  // namespace wendrake
