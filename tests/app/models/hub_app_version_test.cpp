/*
 * Feeds update announcements as JSON text to HubAppVersion::fromJson and checks that each is
 * either read or refused as a whole. A wrong type refuses the message even in an optional field or
 * inside a patch entry, while null there counts as absent.
 */
#include "app/models/hub_app_version.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace wendrake {
namespace {

TEST(HubAppVersionTest, ReadsTheAnnouncementOrRefusesItWhole) {
  // A build number of 312.0 reads as 312, but the text "312" is refused. In the patch list, a bare
  // 1 is passed over, whereas an object holding a mistyped field refuses everything.
  struct Case {
    const char* frame;
    std::optional<int> build;  // none: the message is refused
  } cases[] = {
      {R"({"type":"app_update","buildNumber":312.0,"version":"2.4.0"})", 312},
      {R"({"buildNumber":312,"version":"2.4.0","changelog":null,"apkSize":10,"patches":null})", 312},
      {R"({"buildNumber":"312","version":"2.4.0"})", std::nullopt},
      {R"({"version":"2.4.0"})", std::nullopt},
      {R"({"buildNumber":312})", std::nullopt},
      {R"({"buildNumber":312,"version":"2.4.0","apkMd5":5})", std::nullopt},
      {R"({"buildNumber":312,"version":"2.4.0","patches":{}})", std::nullopt},
      {R"({"buildNumber":312,"version":"2.4.0","patches":[1,{"fromBuild":300,"path":"p"}]})", 312},
      {R"({"buildNumber":312,"version":"2.4.0","patches":[{"fromBuild":"300"}]})", std::nullopt},
      {R"({"buildNumber":312,"version":"2.4.0","patches":[{"toMd5":7}]})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto read = HubAppVersion::fromJson(testing::parseJson(c.frame));
    // A fatal check, because value() is used below and needs a successful read.
    ASSERT_EQ(read.ok(), c.build.has_value()) << c.frame;
    if (c.build) {
      EXPECT_EQ(read.value().buildNumber, *c.build) << c.frame;
      EXPECT_EQ(read.value().version, QStringLiteral("2.4.0"));
    }
  }
}

}  // namespace
}  // namespace wendrake
