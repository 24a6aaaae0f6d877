// The pure parts of the file and wall commands: temporary paths, byte comparison,
// the lazy chunk views, fileSmoke's limits, unsafe file names, device class keys and
// the six upload journal scenarios.
#include <gtest/gtest.h>

#include "app/providers/device_control_holders.h"
#include "app/services/files/byte_source.h"
#include "runtime/providers/provider_container.h"
#include "tests/app/services/device_checks/device_checks_support.h"

namespace wendrake {
namespace {

using Access = DeviceCommandRunnerAccess;

TEST(DeviceCheckHelpers, TemporaryPathsStayBesideTheirFile) {
  const struct {
    const char* path;
    const char* temp;
  } rows[] = {
      {"/home/u/x/roundtrip.bin", "/home/u/x/.roundtrip.bin.debug-upload.part"},
      // Right under the root the root is kept, so the rename stays in one folder.
      {"/roundtrip.bin", "/.roundtrip.bin.debug-upload.part"},
      {"roundtrip.bin", ".roundtrip.bin.debug-upload.part"},
      {"~/smoke/123/roundtrip.bin", "~/smoke/123/.roundtrip.bin.debug-upload.part"},
      {"rel/dir/f", "rel/dir/.f.debug-upload.part"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Access::debugTempPath(QString::fromLatin1(row.path)), QString::fromLatin1(row.temp)) << row.path;
  }
}

TEST(DeviceCheckHelpers, BytesEqualComparesLengthAndEveryByte) {
  const QByteArray a("abc\0def", 7);
  EXPECT_TRUE(Access::bytesEqual(a, QByteArray("abc\0def", 7)));
  EXPECT_FALSE(Access::bytesEqual(a, QByteArray("abc\0dez", 7)));
  EXPECT_FALSE(Access::bytesEqual(a, QByteArray("abc", 3))) << "a prefix is not equal";
  EXPECT_FALSE(Access::bytesEqual(QByteArray("abc"), a));
  EXPECT_TRUE(Access::bytesEqual(QByteArray(), QByteArray("")));
}

// Pulls every chunk of a source on the event loop.
std::vector<QByteArray> drain(const std::shared_ptr<ByteSource>& source) {
  std::vector<QByteArray> out;
  for (int i = 0; i < 1000; ++i) {
    auto next = testing::start(source->next());
    EXPECT_TRUE(testing::waitFor([&] { return next->has_value(); }));
    if (!next->has_value() || !(*next)->ok() || !(*next)->value()) break;
    out.push_back(*(*next)->value());
  }
  return out;
}

TEST(DeviceCheckHelpers, ChunkViewsPointIntoThePayload) {
  QByteArray payload(10, Qt::Uninitialized);
  for (int i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i);
  const char* base = payload.constData();
  const std::vector<QByteArray> chunks = drain(Access::chunkedBytes(payload, 4));
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0], QByteArray("abcd"));
  EXPECT_EQ(chunks[1], QByteArray("efgh"));
  EXPECT_EQ(chunks[2], QByteArray("ij")) << "the last view is shorter";
  for (std::size_t i = 0; i < chunks.size(); ++i)
    EXPECT_EQ(chunks[i].constData(), base + 4 * i) << "a view, not a copy: " << i;
  EXPECT_TRUE(drain(Access::chunkedBytes(QByteArray(), 4)).empty()) << "an empty payload yields nothing";
  EXPECT_EQ(drain(Access::chunkedBytes(payload, 1 << 20)).size(), 1u);
  auto cancelled = Access::chunkedBytes(payload, 3);
  cancelled->cancel();
  EXPECT_TRUE(drain(cancelled).empty());
}

TEST(DeviceCheckHelpers, FileSmokeLimitsAreClamped) {
  const struct {
    const char* args;
    qint64 step;
    int attempts;
    qint64 budget;
  } rows[] = {
      {R"({})", 15000, 8, 125000},
      {R"({"timeoutMs":100})", 1000, 8, 13000},
      {R"({"attempts":0})", 15000, 1, 20000},
      {R"({"timeout-ms":2000,"attempts":3})", 2000, 3, 11000},
      {R"({"timeoutMs":999999,"attempts":99})", 60000, 32, 600000},
      {R"({"maxDurationMs":1})", 15000, 8, 5000},
      {R"({"max-duration-ms":7000,"maxDurationMs":null})", 15000, 8, 7000},
      {R"({"timeoutMs":"soon"})", 15000, 8, 125000},
  };
  for (const auto& row : rows) {
    const Access::FileSmokeLimits limits = Access::fileSmokeLimits(testing::parseJson(row.args));
    EXPECT_EQ(limits.stepTimeoutMs, row.step) << row.args;
    EXPECT_EQ(limits.attempts, row.attempts) << row.args;
    EXPECT_EQ(limits.maxDurationMs, row.budget) << row.args;
  }
}

TEST(DeviceCheckHelpers, DeviceClassKeys) {
  EXPECT_EQ(Access::deviceClassFromKey(QStringLiteral("phone_portrait")), DeviceClass::phonePortrait);
  EXPECT_EQ(Access::deviceClassFromKey(QStringLiteral("phone_landscape")), DeviceClass::phoneLandscape);
  EXPECT_EQ(Access::deviceClassFromKey(QStringLiteral("tablet")), DeviceClass::tablet);
  EXPECT_EQ(Access::deviceClassFromKey(QStringLiteral("desktop")), DeviceClass::desktop);
  for (const char* other : {"Desktop", "phone", "", "desktop "})
    EXPECT_EQ(Access::deviceClassFromKey(QString::fromLatin1(other)), std::nullopt) << other;
}

class DeviceCheckCommands : public ::testing::Test {
 protected:
  Json run(const char* args) { return testing::runCommand(clock, runner, testing::parseJson(args), Millis(1000)); }
  FakeClock clock;
  ProviderContainer container;
  DeviceCommandRunner runner{deviceControlHolders(container), DeviceControlUiPort{}, QStringLiteral("default"), 17654};
};

TEST_F(DeviceCheckCommands, UnsafeFileNamesAreRefusedBeforeAnythingIsSent) {
  // No daemon and no client exist here: the answer comes before either is asked for.
  for (const char* name : {R"("../x")", R"("a/b")", R"("..")", R"("")", R"(".")", R"("a\\b")", R"("/etc/passwd")"}) {
    for (const char* command : {"fileSmoke", "file-smoke", "fileSmokeDirect", "file-smoke-direct"}) {
      const std::string args =
          std::string(R"({"command":")") + command + R"(","token":"t0k","filename":)" + name + "}";
      Json answer = run(args.c_str());
      EXPECT_EQ(answer, testing::parseJson(R"({"ok":false,"error":"bad_filename","message":"filename must be a plain file name"})"))
          << args;
    }
  }
  EXPECT_EQ(run(R"({"command":"fileSmokeDirect","filename":"../x"})"),
            testing::parseJson(R"({"ok":false,"error":"missing_token","message":"fileSmokeDirect requires token"})"))
      << "the token is asked for first";
  EXPECT_EQ(json::readQString(run(R"({"command":"fileSmokeDirect","token":""})"), "error"), QStringLiteral("missing_token"));
  EXPECT_EQ(json::readQString(run(R"({"command":"file-smoke-direct","daemonToken":null})"), "error"),
            QStringLiteral("missing_token"));
}

TEST_F(DeviceCheckCommands, UploadJournalScenarios) {
  for (const char* spelling : {"uploadStateScenarios", "upload-state-scenarios"}) {
    Json answer = run((std::string(R"({"command":")") + spelling + "\"}").c_str());
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(answer["scenarioCount"], 6);
    EXPECT_EQ(answer["valid"], true);
    const struct {
      const char* name;
      const char* transfer;
      const char* paste;
      const char* disposition;
    } rows[] = {
        {"accepted", "uploading", "notApplicable", "pending"},
        {"committed-paste-pending", "committed", "pending", "pending"},
        {"committed-paste-acked", "committed", "acked", "confirmed"},
        {"partial-failure", "partial", "notApplicable", "failed"},
        {"interrupted", "interrupted", "notApplicable", "failed"},
        {"paste-unavailable", "committed", "unavailable", "failed"},
    };
    const Json& scenarios = answer["scenarios"];
    ASSERT_EQ(scenarios.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
      const Json& s = scenarios[i];
      EXPECT_EQ(s["name"], rows[i].name);
      EXPECT_EQ(s["state"]["transfer_phase"], rows[i].transfer) << rows[i].name;
      EXPECT_EQ(s["state"]["paste_phase"], rows[i].paste) << rows[i].name;
      EXPECT_EQ(s["state"]["journal_disposition"], rows[i].disposition) << rows[i].name;
      EXPECT_EQ(s["state"]["target_pane_key"], "pane-a");
      EXPECT_TRUE(s["message"].is_string());
    }
    EXPECT_EQ(scenarios[0]["state"]["total_files"], 2);
    EXPECT_EQ(scenarios[0]["state"]["remote_paths"], Json::array());
    EXPECT_EQ(scenarios[3]["state"]["failed_files"], 1);
    const QString acked = json::readQString(scenarios[2], "message").value_or(QString());
    EXPECT_TRUE(acked.contains(QStringLiteral("/tmp/a.png"))) << acked.toStdString();
    EXPECT_TRUE(acked.endsWith(QStringLiteral(" (path pasted)"))) << acked.toStdString();
  }
}

}  // namespace
}  // namespace wendrake
