// The test daemon accepts exactly the tokens the test hub issues for its own id.
#include <gtest/gtest.h>

#include "tests/peers/test_daemon.h"

namespace wendrake::peers {
namespace {

TEST(HubIssuedDaemonToken, MatchesOnlyTheIssuedShapeForThisDaemon) {
  struct Case {
    const char* token;
    const char* daemon;
    bool accepted;
  };
  const Case cases[] = {
      {"cap_12_atlas", "atlas", true},  {"grant_3_atlas", "atlas", true},   {"cap_12_atlas", "borealis", false},
      {"cap_1_x_atlas", "atlas", false}, {"cap_atlas", "atlas", false},     {"cap__atlas", "atlas", false},
      {"tok_1_atlas", "atlas", false},   {"cap_1_atlas2", "atlas", false},  {"cap_1_", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(isHubIssuedDaemonToken(QString::fromLatin1(c.token), QString::fromLatin1(c.daemon)), c.accepted);
  }
}

}  // namespace
}  // namespace wendrake::peers
