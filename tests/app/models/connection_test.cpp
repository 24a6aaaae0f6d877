/*
 * Pins down how a Connection is written to JSON, read back, and turned into names for its machine.
 * Records are built directly or parsed from literal text, then compared by whole-value equality,
 * by exact dumped text, or by the kind and key of the reported error. The expected texts fix key
 * order, date form and the spelling of absent values, so a change to the stored format shows up
 * here first. The route policy has its own check because an unknown policy falls back to a default
 * where other bad fields fail the read.
 */
#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "app/models/connection.h"
#include "app/models/iso_date_time.h"

namespace wendrake {
namespace {


TEST(Connection, RoundTripsEveryField) {
  // The two dates differ in time spec on purpose: the UTC one is written with a trailing Z, the
  // local one without a suffix. Milliseconds are padded to three digits, so 7 becomes .007.
  Connection c{.id = QStringLiteral("c1"),
               .name = QStringLiteral("Laptop"),
               .createdAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678), Qt::UTC),
               .lastConnectedAt = QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6, 7), Qt::LocalTime),
               .deepLinkId = QStringLiteral("lap"),
               .daemonPort = 7070,
               .directDaemonWsUrl = QStringLiteral("ws://192.168.1.20:7070/ws"),
               .daemonRoutePolicy = DaemonRoutePolicy::directOnly,
               .hubNodeName = QStringLiteral("node-a"),
               .daemonId = QStringLiteral("d1")};
  const Json j = c.toJson();
  EXPECT_EQ(json::dump(j),
            R"({"id":"c1","name":"Laptop","createdAt":"2026-01-02T03:04:05.678Z","lastConnectedAt":"2026-02-03T04:05:06.007",)"
            R"("deepLinkId":"lap","daemonPort":7070,"directDaemonWsUrl":"ws://192.168.1.20:7070/ws",)"
            R"("daemonRoutePolicy":"direct_only","hubNodeName":"node-a","daemonId":"d1"})");
  auto back = Connection::fromJson(j);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), c);

  // Optional fields left unset are written as null, not omitted, and a policy that was not set is
  // written as "auto".
  Connection bare{.id = QStringLiteral("c2"), .name = QStringLiteral("n"), .createdAt = c.createdAt};
  EXPECT_EQ(json::dump(bare.toJson()),
            R"({"id":"c2","name":"n","createdAt":"2026-01-02T03:04:05.678Z","lastConnectedAt":null,"deepLinkId":null,)"
            R"("daemonPort":null,"directDaemonWsUrl":null,"daemonRoutePolicy":"auto","hubNodeName":null,"daemonId":null})");
}

TEST(Connection, ReadingFailsOnMissingOrMistypedFields) {
  using Kind = JsonRecordError::Kind;
  // A row without an error must read successfully. The key stays empty for the last row, where the
  // root itself is an array and no field can be blamed. A null in a required field counts as
  // missing, not as a type error. When several fields are bad the first one is reported: numeric
  // id 1 wins over createdAt "soon".
  const struct {
    const char* json;
    std::optional<Kind> error;
    const char* key = "";
  } cases[] = {
      {R"({"id":"a","name":"b","createdAt":"2026-01-01T00:00:00.000"})", std::nullopt},
      {R"({"id":"a","name":"b","createdAt":"2026-01-01T00:00:00.000","daemonRoutePolicy":"sideways"})", std::nullopt},
      {R"({"id":"a","name":"b","createdAt":"2026-01-01T00:00:00.000","daemonRoutePolicy":3})", std::nullopt},
      {R"({"id":"a","name":"b","createdAt":"2026-01-01 10:00:00.123456+02:00"})", std::nullopt},
      {R"({"name":"b","createdAt":"2026-01-01T00:00:00.000"})", Kind::missing, "id"},
      {R"({"id":"a","name":"b"})", Kind::missing, "createdAt"},
      {R"({"id":"a","name":null,"createdAt":"2026-01-01T00:00:00.000"})", Kind::missing, "name"},
      {R"({"id":"a","name":3,"createdAt":"2026-01-01T00:00:00.000"})", Kind::type, "name"},
      {R"({"id":"a","name":"b","createdAt":"yesterday"})", Kind::format, "createdAt"},
      {R"({"id":"a","name":"b","createdAt":"2026-01-01T00:00:00","lastConnectedAt":"later"})", Kind::format,
       "lastConnectedAt"},
      {R"({"id":"a","name":"b","createdAt":"2026-01-01T00:00:00","daemonPort":"7070"})", Kind::type, "daemonPort"},
      {R"({"id":"a","name":"b","createdAt":"2026-01-01T00:00:00","daemonPort":7070.5})", Kind::type, "daemonPort"},
      {R"({"id":"a","name":"b","createdAt":"2026-01-01T00:00:00","hubNodeName":1})", Kind::type, "hubNodeName"},
      {R"({"id":1,"name":"b","createdAt":"soon"})", Kind::type, "id"},
      {R"([])", Kind::type},
  };
  for (const auto& c : cases) {
    auto read = Connection::fromJson(testing::parseJson(c.json));
    EXPECT_EQ(read.ok(), !c.error) << c.json;
    // The error is looked at only when the read failed and the row expects it; any mismatch
    // between the two has already been reported by the line before.
    if (!read.ok() && c.error) {
      EXPECT_EQ(read.error().kind, *c.error) << c.json;
      EXPECT_EQ(read.error().key, QString::fromLatin1(c.key)) << c.json;
    }
  }
  // 10:00 at +02:00 is 08:00 in UTC, and the six fractional digits .123456 come out as .123.
  auto offset = Connection::fromJson(testing::parseJson(R"({"id":"a","name":"b","createdAt":"2026-01-01 10:00:00.123456+02:00"})"));
  ASSERT_TRUE(offset.ok());
  EXPECT_EQ(toIso8601(offset.value().createdAt), QStringLiteral("2026-01-01T08:00:00.123Z"));
}

TEST(Connection, DerivedNamesOfTheMachine) {
  // The spaces around the id show that aliases are trimmed: " id " is listed as "id", after the
  // name.
  Connection c{.id = QStringLiteral(" id "), .name = QStringLiteral("Laptop"), .createdAt = localNow()};
  EXPECT_EQ(c.directDaemonHost(), std::nullopt);
  EXPECT_EQ(c.nodeKey(), std::nullopt);
  EXPECT_EQ(c.machineAliases(), (QStringList{QStringLiteral("Laptop"), QStringLiteral("id")}));

  // Text that is no URL and a URL without a host both give no value at all, not an empty host.
  for (const char* noHost : {"", "not a url", "ws://"}) {
    c.directDaemonWsUrl = QString::fromLatin1(noHost);
    EXPECT_EQ(c.directDaemonHost(), std::nullopt) << noHost;
  }
  // The host is lowercased, and with no hub node name set it also serves as the node key.
  c.directDaemonWsUrl = QStringLiteral("ws://Box.Local:7070/ws");
  EXPECT_EQ(c.directDaemonHost(), QStringLiteral("box.local"));
  EXPECT_EQ(c.nodeKey(), QStringLiteral("box.local"));
  c.daemonId = QStringLiteral("d");
  // This sets the optional to an empty string, which is not the same as unset: nodeKey() returns
  // that empty name and does not fall back to box.local.
  c.hubNodeName = QString();
  EXPECT_EQ(c.nodeKey(), QString());
  // A blank deep link id adds no alias. The daemon id now comes first, ahead of the name and the
  // id.
  c.deepLinkId = QStringLiteral("  ");
  EXPECT_EQ(c.machineAliases(), (QStringList{QStringLiteral("d"), QStringLiteral("Laptop"), QStringLiteral("id")}));
}

TEST(Connection, RoutePolicyStoredValues) {
  for (auto p : {DaemonRoutePolicy::autoRoute, DaemonRoutePolicy::webRtcWithHubFallback,
                 DaemonRoutePolicy::directWithHubFallback, DaemonRoutePolicy::directOnly,
                 DaemonRoutePolicy::hubProxyOnly}) {
    EXPECT_EQ(daemonRoutePolicyFromValue(daemonRoutePolicyValue(p)), p);
  }
  // Matching is case-sensitive, so "Direct_Only" counts as unknown and gives autoRoute, as a
  // missing value does.
  EXPECT_EQ(daemonRoutePolicyFromValue(QStringLiteral("Direct_Only")), DaemonRoutePolicy::autoRoute);
  EXPECT_EQ(daemonRoutePolicyFromValue(std::nullopt), DaemonRoutePolicy::autoRoute);
}

}  // namespace
}  // namespace wendrake
