#include <gtest/gtest.h>

#include "app/services/operations/user_operation.h"
#include "runtime/clock/fake_clock.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

LocalMicros opLocalAt(const char* text) { return *LocalMicros::parse(QString::fromLatin1(text)); }

UserOperation sampleUserOperation() {
  UserOperation op;
  op.id = QStringLiteral("5f1c2d9e-8a41-4c1b-9d2e-3b7a6c5d4e10");
  op.kind = UserOperationKind::voiceTranscript;
  op.source = UserOperationSource::asrTessarch;
  op.status = UserOperationStatus::sentUnconfirmed;
  op.connectionId = QStringLiteral("c1");
  op.paneId = QStringLiteral("%3");
  op.paneKey = QStringLiteral("c1:main:%3");
  op.payload = testing::parseJson(R"({"text":"ls -la","pressEnter":true,"n":1.0})");
  op.statusDetail = QStringLiteral("Sent; awaiting terminal confirmation");
  op.parentId = QStringLiteral("p1");
  op.childIds = {QStringLiteral("a"), QStringLiteral("b")};
  op.attemptCount = 2;
  op.createdAt = opLocalAt("2025-03-04T09:15:02.123");
  op.updatedAt = opLocalAt("2025-03-04T09:15:02.123456");
  return op;
}

TEST(LocalMicrosTest, WritesThreeFractionDigitsOrSixWhenMicrosAreSet) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"2025-03-04T09:15:02.123", "2025-03-04T09:15:02.123"},
      {"2025-03-04T09:15:02.123456", "2025-03-04T09:15:02.123456"},
      {"2025-03-04T09:15:02.000001", "2025-03-04T09:15:02.000001"},
      {"2025-03-04T09:15:02", "2025-03-04T09:15:02.000"},
      {"2025-03-04T09:15:02.1", "2025-03-04T09:15:02.100"},
  };
  for (const auto& c : cases) {
    const auto parsed = LocalMicros::parse(QString::fromLatin1(c.in));
    ASSERT_TRUE(parsed) << c.in;
    EXPECT_EQ(parsed->toIso(), QString::fromLatin1(c.out)) << c.in;
  }
  EXPECT_EQ(opLocalAt("2025-03-04T09:15:02.123457").microsSince(opLocalAt("2025-03-04T09:15:02.123456")), 1);
  EXPECT_FALSE(LocalMicros::parse(QStringLiteral("yesterday")));
}

TEST(UserOperationTest, WritesKeysInOrderAndLeavesAbsentValuesOut) {
  const Json written = sampleUserOperation().toJson();
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "source", "status", "connectionId", "paneId", "paneKey",
                                            "payload", "statusDetail", "parentId", "childIds", "attemptCount",
                                            "createdAt", "updatedAt"}));
  EXPECT_EQ(written["status"], "sentUnconfirmed");
  EXPECT_EQ(written["source"], "asrTessarch");
  EXPECT_EQ(written["createdAt"], "2025-03-04T09:15:02.123");
  EXPECT_EQ(written["updatedAt"], "2025-03-04T09:15:02.123456");
  EXPECT_EQ(json::dump(written["payload"]), R"({"text":"ls -la","pressEnter":true,"n":1.0})");

  UserOperation bare;
  bare.id = QStringLiteral("x");
  const Json minimal = bare.toJson();
  for (const char* absent : {"paneId", "paneKey", "statusDetail", "parentId"}) EXPECT_FALSE(minimal.contains(absent));
  EXPECT_EQ(minimal["connectionId"], "");
  EXPECT_EQ(minimal["childIds"], Json::array());
}

TEST(UserOperationTest, RoundTripKeepsEveryField) {
  const UserOperation op = sampleUserOperation();
  const auto back = UserOperation::fromJson(op.toJson(), LocalMicros{});
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, op);
}

TEST(UserOperationTest, ReadingIsLenientOnNamesAndStrictOnTypes) {
  FakeClock clock;
  const LocalMicros now = LocalMicros::now();
  struct Case {
    const char* name;
    const char* json;
    bool readable;
    std::function<void(const UserOperation&)> check;
  };
  const std::vector<Case> cases = {
      {"unknown status reads queued", R"({"id":"a","status":"later"})", true,
       [](const UserOperation& o) { EXPECT_EQ(o.status, UserOperationStatus::queued); }},
      {"numeric kind reads terminalText", R"({"id":"a","kind":4,"status":"failed"})", true,
       [](const UserOperation& o) {
         EXPECT_EQ(o.kind, UserOperationKind::terminalText);
         EXPECT_EQ(o.status, UserOperationStatus::failed);
       }},
      {"missing source reads system", R"({"id":"a","kind":"fileDrop"})", true,
       [](const UserOperation& o) {
         EXPECT_EQ(o.source, UserOperationSource::system);
         EXPECT_EQ(o.kind, UserOperationKind::fileDrop);
       }},
      {"missing times read as now", R"({"id":"a","updatedAt":"not a date"})", true,
       [now](const UserOperation& o) {
         EXPECT_EQ(o.createdAt, now);
         EXPECT_EQ(o.updatedAt, now);
       }},
      {"child ids skip non-text", R"({"id":"a","childIds":["x",3,"y"]})", true,
       [](const UserOperation& o) { EXPECT_EQ(o.childIds, (QStringList{"x", "y"})); }},
      {"list payload reads empty", R"({"id":"a","payload":[1,2]})", true,
       [](const UserOperation& o) { EXPECT_EQ(o.payload, Json::object()); }},
      {"null optionals and count", R"({"id":"a","paneId":null,"attemptCount":null,"childIds":null})", true,
       [](const UserOperation& o) {
         EXPECT_FALSE(o.paneId);
         EXPECT_EQ(o.attemptCount, 0);
       }},
      {"float count truncates", R"({"id":"a","attemptCount":2.9})", true,
       [](const UserOperation& o) { EXPECT_EQ(o.attemptCount, 2); }},
      {"numeric id", R"({"id":7})", false, nullptr},
      {"numeric pane id", R"({"id":"a","paneId":3})", false, nullptr},
      {"childIds a map", R"({"id":"a","childIds":{}})", false, nullptr},
      {"text count", R"({"id":"a","attemptCount":"2"})", false, nullptr},
      {"numeric time", R"({"id":"a","createdAt":5})", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto op = UserOperation::fromJson(testing::parseJson(c.json), now);
    ASSERT_EQ(op.has_value(), c.readable);
    if (op && c.check) c.check(*op);
  }
}

TEST(UserOperationTest, DerivedProperties) {
  struct Case {
    UserOperationKind kind;
    UserOperationStatus status;
    bool cancellable;
  } cases[] = {
      {UserOperationKind::fileUpload, UserOperationStatus::sending, true},
      {UserOperationKind::voiceCapture, UserOperationStatus::sending, true},
      {UserOperationKind::terminalText, UserOperationStatus::sending, false},
      {UserOperationKind::fileUpload, UserOperationStatus::sentUnconfirmed, false},
      {UserOperationKind::terminalText, UserOperationStatus::uncertain, false},
      {UserOperationKind::terminalText, UserOperationStatus::draft, false},
      {UserOperationKind::terminalText, UserOperationStatus::failed, true},
      {UserOperationKind::pastePath, UserOperationStatus::blocked, true},
  };
  for (const auto& c : cases) {
    UserOperation op;
    op.kind = c.kind;
    op.status = c.status;
    EXPECT_EQ(op.isCancellable(), c.cancellable)
        << userOperationKindName(c.kind).toStdString() << " " << userOperationStatusName(c.status).toStdString();
  }
  UserOperation op;
  EXPECT_FALSE(op.pressEnter());
  EXPECT_EQ(op.textPayload(), QString());
  for (auto kind : {UserOperationKind::terminalText, UserOperationKind::terminalSubmit,
                    UserOperationKind::terminalSpecialKey, UserOperationKind::voiceTranscript,
                    UserOperationKind::pastePath}) {
    op.kind = kind;
    EXPECT_TRUE(op.isTerminalInput());
  }
  for (auto kind : {UserOperationKind::voiceCapture, UserOperationKind::fileUpload, UserOperationKind::fileDrop,
                    UserOperationKind::composite, UserOperationKind::tmuxPaneCreate}) {
    op.kind = kind;
    EXPECT_FALSE(op.isTerminalInput());
  }
}

TEST(UserOperationTest, CopyWithChangesOnlyWhatIsGiven) {
  const UserOperation op = sampleUserOperation();
  UserOperationUpdate u;
  u.status = UserOperationStatus::confirmed;
  u.statusDetail = QStringLiteral("ignored");
  u.clearStatusDetail = true;
  const UserOperation next = op.copyWith(u);
  EXPECT_EQ(next.status, UserOperationStatus::confirmed);
  EXPECT_FALSE(next.statusDetail);
  EXPECT_EQ(next.parentId, op.parentId);
  EXPECT_EQ(next.payload, op.payload);
  EXPECT_EQ(next.updatedAt, op.updatedAt);
}

TEST(PaneInputEventTest, JsonForms) {
  EXPECT_EQ(json::dump(PaneInputEvent::submit().toJson()), R"({"type":"submit"})");
  EXPECT_EQ(json::dump(PaneInputEvent::specialKey(QStringLiteral("C-c")).toJson()), R"({"type":"specialKey","key":"C-c"})");
  const auto unknown = PaneInputEvent::fromJson(testing::parseJson(R"({"type":"wiggle","data":"hi"})"));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(*unknown, PaneInputEvent::literalText(QStringLiteral("hi")));
  EXPECT_FALSE(PaneInputEvent::fromJson(testing::parseJson(R"({"type":"rawBytes","data":5})")));

  EXPECT_TRUE(PaneInputEvent::listFromJson(testing::parseJson(R"({"type":"submit"})")).empty());
  const std::vector<PaneInputEvent> events = {PaneInputEvent::literalText(QStringLiteral("a")),
                                              PaneInputEvent::rawBytes(QStringLiteral("\x1b[A")),
                                              PaneInputEvent::submit()};
  Json list = PaneInputEvent::listToJson(events);
  list.push_back(3);
  EXPECT_EQ(PaneInputEvent::listFromJson(list), events);
}

}  // namespace
}  // namespace wendrake
