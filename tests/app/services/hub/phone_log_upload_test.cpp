#include "app/services/hub/phone_log_upload.h"

#include <algorithm>

#include "app/services/recorder/session_recorder.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"

namespace wendrake {
namespace {

using testing::HubPeripheryTest;
using testing::start;

std::vector<std::string> bodyKeys(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

class PhoneLogUploadTest : public HubPeripheryTest {
 protected:
  void SetUp() override {
    HubPeripheryTest::SetUp();
    // The recorder is the process's own: an earlier test may have left it recording.
    SessionRecorder::instance().resetForTesting();
    record = peers::installPhoneLogRoutes(hub);
  }
  PhoneLogUpload& upload() { return link().link().phoneLogUpload(); }

  std::shared_ptr<peers::PhoneLogRecord> record;
  std::vector<qint64> counted;
};

TEST(PhoneLogAnswerTimeout, GrowsWithTheBodyWithinItsBounds) {
  EXPECT_EQ(phoneLogAnswerTimeout(0), Millis(45'000));
  EXPECT_EQ(phoneLogAnswerTimeout(1 << 20), Millis(96'000));
  EXPECT_EQ(phoneLogAnswerTimeout(5 << 20), Millis(180'000));
}

TEST_F(PhoneLogUploadTest, AHubRequestWithoutIdUsesOneFreshIdAndTheBodyGunzipsToItsKeysInOrder) {
  connectSignedIn();
  hub.push(peers::phoneLogRequestFrame(std::nullopt));
  ASSERT_TRUE(settle([&] { return record->phases().size() == 3 && record->uploadBodies.size() == 1; }));
  const Json& body = record->uploadBodies[0];
  ASSERT_TRUE(body.is_object());
  EXPECT_EQ(bodyKeys(body), (std::vector<std::string>{"request_id", "trigger", "client_id", "client_name",
                                                       "captured_at_ms", "elapsed_ms", "log", "recordings"}));
  EXPECT_EQ(body["trigger"], "hub_request");
  // The recorder's snapshot rides along; with nothing recorded it is idle and empty.
  EXPECT_EQ(body["recordings"]["state"], "idle");
  EXPECT_EQ(body["recordings"]["recordings"], Json::array());
  const QString id = json::readQString(body, "request_id").value_or(QString());
  EXPECT_EQ(id.size(), 36);
  for (const Json& status : record->statuses) EXPECT_EQ(json::readQString(status, "request_id"), id);
  std::vector<QString> phases = record->phases();
  std::sort(phases.begin(), phases.end());
  EXPECT_EQ(phases, (std::vector<QString>{"ok", "received", "started"}));
  const peers::HubRequest& request = record->uploads[0];
  EXPECT_EQ(request.header("content-encoding"), "gzip");
  EXPECT_TRUE(request.header("authorization").startsWith("Bearer "));
}

TEST_F(PhoneLogUploadTest, AFailedFirstAttemptIsFollowedByASecondWithTheSameBytes) {
  connectSignedIn();
  upload().recordUploadBytes = [&](qint64 bytes) { counted.push_back(bytes); };
  record->uploadAnswers.push_back(peers::HubResponse::error(500, "busy"));
  auto pushed = start(link().pushDiagnosticLogNow());
  ASSERT_TRUE(settle([&] { return pushed->has_value(); }));
  EXPECT_TRUE(**pushed);
  ASSERT_EQ(record->uploads.size(), 2u);
  EXPECT_EQ(record->uploads[0].body, record->uploads[1].body);
  ASSERT_EQ(counted.size(), 2u);
  EXPECT_EQ(counted[0], record->uploads[0].body.size());
  // Each status goes out on a request of its own, so they may arrive in either order.
  ASSERT_TRUE(settle([&] { return record->phases().size() == 2; }));
  const auto ok = std::find_if(record->statuses.begin(), record->statuses.end(),
                               [](const Json& status) { return status.value("phase", "") == "ok"; });
  ASSERT_NE(ok, record->statuses.end()) << "no \"ok\" status";
  EXPECT_EQ((*ok)["upload_kb"], std::llround(double(counted[0]) / 1024.0));
  EXPECT_EQ(record->uploadBodies[0]["trigger"], "manual_push");
}

TEST_F(PhoneLogUploadTest, AnAttemptThatTimesOutIsRetriedAfterTwoSeconds) {
  connectSignedIn();
  record->uploadAnswers.push_back(peers::HubResponse::silence());
  auto pushed = start(link().pushDiagnosticLogNow());
  ASSERT_TRUE(settle([&] { return record->uploads.size() == 1; }));
  const Millis first = record->uploads[0].receivedAt;
  // The answer time-out starts when the client's network thread reports the request
  // sent, which can come after the hub has it: give that report real time before the
  // clock moves, or a loaded machine arms the timer steps late.
  (void)pumpEvents(300);
  for (int i = 0; i < 200 && record->uploads.size() < 2; ++i) advance(Millis(500), Millis(250));
  ASSERT_TRUE(settle([&] { return pushed->has_value(); }));
  EXPECT_TRUE(**pushed);
  ASSERT_EQ(record->uploads.size(), 2u);
  const Millis gap = record->uploads[1].receivedAt - first;
  // The hub took the request at once, so only the answer time-out and the pause lie between;
  // the clock moves in 500 ms steps, and a loaded machine may see the sent report or the
  // retry a few steps on.
  const Millis expected = phoneLogAnswerTimeout(record->uploads[0].body.size()) + kPhoneLogRetryPause;
  EXPECT_GE(gap, expected);
  EXPECT_LE(gap, expected + Millis(2'000));
}

TEST_F(PhoneLogUploadTest, APlainRemoteHubGetsNeitherTheLogNorTheToken) {
  connectSignedIn();
  link().link().book().hubUrl = QStringLiteral("ws://192.0.2.7:9/ws");
  auto pushed = start(link().pushDiagnosticLogNow());
  ASSERT_TRUE(settle([&] { return pushed->has_value(); }));
  EXPECT_FALSE(**pushed);
  EXPECT_TRUE(record->uploads.empty());
}

}  // namespace
}  // namespace wendrake
