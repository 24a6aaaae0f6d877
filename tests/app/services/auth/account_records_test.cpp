/*
 * Parses JSON text into the account records and checks two things for each: the values that come
 * out, and which malformed input makes the parse fail. Nothing is shared between the tests; each
 * string goes through testing::parseJson and then one of the static fromJson functions.
 * AccountInfo gets the closest look because it nests the other records, where some bad input reads
 * as a default or is skipped and other bad input fails the whole account. The session, capability,
 * enrolment and pairing results follow with their required fields.
 */
#include "tests/support/test_support.h"
#include "app/services/auth/account_records.h"

#include <gtest/gtest.h>

namespace wendrake {
namespace {


TEST(AccountInfo, DefaultsAndRoles) {
  struct Case {
    const char* json;
    const char* role;
  };
  // A role outside the known names reads like a missing one, so "superuser" gives "member" and
  // cannot grant more than that. A role of the wrong type is different: it fails the parse, as the
  // malformed cases show.
  for (const Case& c : {Case{R"({"account_id":"a","username":"u","role":"admin"})", "admin"},
                        Case{R"({"account_id":"a","username":"u","role":"owner"})", "owner"},
                        Case{R"({"account_id":"a","username":"u","role":"superuser"})", "member"},
                        Case{R"({"account_id":"a","username":"u"})", "member"}}) {
    auto info = AccountInfo::fromJson(testing::parseJson(c.json));
    ASSERT_TRUE(info.ok()) << c.json;
    EXPECT_EQ(info.value().role, QString::fromLatin1(c.role)) << c.json;
    EXPECT_EQ(info.value().exemptions, ExemptionInfo{});
    EXPECT_EQ(info.value().consent, ConsentInfo{});
    EXPECT_EQ(info.value().encryption, EncryptionInfo{});
  }
}

TEST(AccountInfo, MachinesDevicesAndNestedRecords) {
  auto info = AccountInfo::fromJson(testing::parseJson(R"({
    "account_id":"a","username":"u",
    "exemptions":{"full_capture":true},
    "consent":{"privacy_panel_needed":true,"current_version":3},
    "encryption":{"encrypted":true,"deployed_classes":["a",1,"b"],"cohort":"c","end_to_end":false},
    "machines":[5,{"machine_id":"m1","created_at":10.9},{"machine_id":"m2","created_at":1,"revoked_at":7,
                "access_role":"viewer","is_owner":false,"public_key":"pk"}],
    "devices":[{"device_id":"d1","created_at":2,"last_seen":null}],
    "workspaces":[{"workspace_id":"w","is_default":"yes"}],
    "debug_access":{"grants":[{"device_id":"d1","expires_at":4}]}
  })"));
  ASSERT_TRUE(info.ok()) << info.error().describe().toStdString();
  const AccountInfo& a = info.value();
  EXPECT_TRUE(a.exemptions.fullCapture);
  EXPECT_TRUE(a.consent.privacyPanelNeeded);
  // The number 1 in the middle of the list is dropped and the order of the strings is kept.
  EXPECT_EQ(a.encryption.deployedClasses, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
  // Three entries go in and two come out: the bare 5 is no object and is skipped.
  ASSERT_EQ(a.machines.size(), 2u);
  // The fraction of a time is cut off, not rounded: 10.9 becomes 10. Fields the JSON leaves out
  // keep their defaults, here the role "admin" and ownership.
  EXPECT_EQ(a.machines[0], (AccountMachineInfo{.machineId = QStringLiteral("m1"), .createdAt = 10}));
  EXPECT_EQ(a.machines[0].accessRole, QStringLiteral("admin"));
  EXPECT_TRUE(a.machines[0].isOwner);
  EXPECT_EQ(a.machines[1].revokedAt, 7);
  EXPECT_EQ(a.machines[1].accessRole, QStringLiteral("viewer"));
  EXPECT_FALSE(a.machines[1].isOwner);
  ASSERT_EQ(a.devices.size(), 1u);
  EXPECT_EQ(a.devices[0].deviceName, QString());
  EXPECT_FALSE(a.devices[0].lastSeen);
}

TEST(AccountRecords, MalformedEntriesFailTheWholeParse) {
  // Each string breaks one rule: a required id or time is missing, or a field has the wrong type.
  // One bad machine, device, workspace or grant object is enough to lose the whole account, unlike
  // the bare number among the machines that is passed over.
  const char* bad[] = {
      R"({"username":"u"})",
      R"({"account_id":1,"username":"u"})",
      R"({"account_id":"a","username":"u","role":5})",
      R"({"account_id":"a","username":"u","machines":{}})",
      R"({"account_id":"a","username":"u","machines":[{"machine_id":"m"}]})",
      R"({"account_id":"a","username":"u","devices":[{"device_id":"d","created_at":"x"}]})",
      R"({"account_id":"a","username":"u","exemptions":{"unlimited_retention":"x"}})",
      R"({"account_id":"a","username":"u","workspaces":[{"display_name":"w"}]})",
      R"({"account_id":"a","username":"u","debug_access":{"grants":[{"granted_at":"x"}]}})",
      R"({"account_id":"a","username":"u","debug_access":{"grants":3}})",
  };
  for (const char* text : bad) EXPECT_FALSE(AccountInfo::fromJson(testing::parseJson(text)).ok()) << text;
  // Exemptions that are not an object read as the default.
  EXPECT_TRUE(AccountInfo::fromJson(testing::parseJson(R"({"account_id":"a","username":"u","exemptions":3})")).ok());
}

TEST(AuthSession, FullAndRefreshForms) {
  auto full = AuthSession::fromJson(testing::parseJson(
      R"({"account_id":"a","device_id":"d","family_id":"f","refresh_token":"r","access_token":"t","access_expires_at":99.7})"));
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full.value().accessExpiresAt, 99);
  // This JSON is what a refresh answers: tokens and expiry, but no account, device or family id.
  // The full form refuses it, while fromRefreshJson takes the same text and leaves accountId
  // empty.
  EXPECT_FALSE(AuthSession::fromJson(testing::parseJson(R"({"refresh_token":"r","access_token":"t","access_expires_at":1})")).ok());
  auto refresh = AuthSession::fromRefreshJson(testing::parseJson(R"({"refresh_token":"r","access_token":"t","access_expires_at":1})"));
  ASSERT_TRUE(refresh.ok());
  EXPECT_EQ(refresh.value().accountId, QString());
  EXPECT_FALSE(AuthSession::fromRefreshJson(Json::object()).ok());
}

TEST(AccountRecords, CapabilityEnrolmentAndPairing) {
  auto cap = DaemonCapabilityResult::fromJson(testing::parseJson(R"({"token":"t","expires_at":5,"payload":{"x":1},"alg":"EdDSA"})"));
  // The payload and alg leave no trace in the compared value, yet alg is still checked: a number
  // there fails the parse.
  EXPECT_EQ(cap.value(), (DaemonCapabilityResult{QStringLiteral("t"), 5}));
  EXPECT_FALSE(DaemonCapabilityResult::fromJson(testing::parseJson(R"({"token":"t","expires_at":5,"alg":1})")).ok());
  auto code = EnrollmentCodeResult::fromJson(testing::parseJson(R"({"code":"c","expires_at":1,"install_command":"sh"})"));
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(code.value().installCommand, QStringLiteral("sh"));
  EXPECT_FALSE(code.value().installCommandWindows);
  EXPECT_FALSE(PairingClaimResult::fromJson(testing::parseJson(R"({"daemon_id":"d","enrolled_at":1})")).ok());
  EXPECT_TRUE(PairingClaimResult::fromJson(testing::parseJson(R"({"daemon_id":"d","account_id":"a","enrolled_at":1})")).ok());
}

}  // namespace
}  // namespace wendrake
