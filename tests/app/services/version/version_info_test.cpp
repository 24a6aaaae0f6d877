/*
 * Checks how version and build number are joined for display, what stands in for missing values,
 * and the version state shared by the whole process.
 */
#include <gtest/gtest.h>

#include "app/services/version_info.h"

namespace wendrake {
namespace {

TEST(VersionInfoTest, VersionWithBuildKeepsNamesThatAlreadyCarryTheBuild) {
  struct Case {
    std::optional<QString> version;
    std::optional<qint64> build;
    QString expected;
  };
  const Case cases[] = {
      {QStringLiteral("UNKNOWN"), std::nullopt, QStringLiteral("UNKNOWN")},
      {QStringLiteral("1.4.2"), 57, QStringLiteral("1.4.2 \u00B7 build 57")},
      {QStringLiteral("1.4.2+57"), 57, QStringLiteral("1.4.2+57")},
      {QStringLiteral("1.4.57"), 57, QStringLiteral("1.4.57")},
      {QStringLiteral("1.4 build 57"), 57, QStringLiteral("1.4 build 57")},
      {std::nullopt, std::nullopt, QStringLiteral("loading...")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VersionInfo::versionWithBuild(c.version, c.build), c.expected) << c.expected.toStdString();
  }
}

TEST(VersionInfoTest, HostVersionFallsBackToUnknownWithTheBuild) {
  EXPECT_EQ(VersionInfo::versionFromHost(QString(), 57), QStringLiteral("UNKNOWN+57"));
  EXPECT_EQ(VersionInfo::versionFromHost(std::nullopt, std::nullopt), QStringLiteral("UNKNOWN"));
  EXPECT_EQ(VersionInfo::versionFromHost(QStringLiteral("2.0"), 3), QStringLiteral("2.0"));
}

TEST(VersionInfoTest, ValuesBeforeAndAfterStartUp) {
  // The values are static, so resetting at both ends keeps this test and others independent of
  // their order.
  VersionInfo::reset();
  EXPECT_EQ(VersionInfo::version(), QStringLiteral("loading..."));
  EXPECT_EQ(VersionInfo::versionWithBuild(), QStringLiteral("loading..."));
  VersionInfo::set(QStringLiteral("1.4.2"), 57, std::nullopt);
  EXPECT_EQ(VersionInfo::versionWithBuild(), QStringLiteral("1.4.2 \u00B7 build 57"));
  VersionInfo::reset();
}

}  // namespace
}  // namespace wendrake
