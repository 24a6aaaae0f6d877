/*
 * Checks the rules that turn lease status and reason strings into yes or no answers: whether an
 * attach takes control, what a released or following lease means, and when a fresh lease is
 * needed. The functions are static and are called on plain values, so each test is a table of
 * inputs without any setup.
 */
#include <gtest/gtest.h>

#include "app/services/daemon/lease_topology_policy.h"

namespace wendrake {
namespace {

using LeasePolicy = LeaseTopologyPolicy;

// Matching is exact: another case or a trailing space, as in "pane-switch ", already means no.
TEST(LeaseTopologyPolicyTest, AttachReasonsThatTakeControlAreExact) {
  for (const char* reason : {"initial", "pane-switch", "pane-reselect", "pane-address", "pane-address-reselect",
                             "superseded-by-focus"}) {
    EXPECT_TRUE(LeasePolicy::attachReasonTakesControl(reason)) << reason;
  }
  for (const char* reason : {"Pane-Switch", "PANE-SWITCH", "resync", "", "pane-switch "}) {
    EXPECT_FALSE(LeasePolicy::attachReasonTakesControl(reason)) << reason;
  }
}

TEST(LeaseTopologyPolicyTest, LeaseStatesReadTheSameForEveryCaller) {
  struct Case {
    const char* status;
    std::optional<QString> reason;
    bool topology, takeover, displaced;
  };
  // The reason counts only with "released": "leasing" with "force-taken" is none of the three.
  // "following" means displaced whatever the reason, while a release does so only when it was a
  // takeover.
  const std::vector<Case> cases = {
      {"released", QString("force-taken"), false, true, true},
      {"released", QString("desktop-reclaimed"), false, true, true},
      {"released", QString("topology-changed"), true, false, false},
      {"released", std::nullopt, false, false, false},
      {"released", QString("Force-Taken"), false, false, false},
      {"following", std::nullopt, false, false, true},
      {"following", QString("topology-changed"), false, false, true},
      {"leasing", QString("force-taken"), false, false, false},
      {"", std::nullopt, false, false, false},
  };
  for (const Case& c : cases) {
    const std::string row = std::string(c.status) + "/" + c.reason.value_or("<none>").toStdString();
    EXPECT_EQ(LeasePolicy::releasedByTopologyChange(c.status, c.reason), c.topology) << row;
    EXPECT_EQ(LeasePolicy::releasedByTakeover(c.status, c.reason), c.takeover) << row;
    EXPECT_EQ(LeasePolicy::stateMeansDisplaced(c.status, c.reason), c.displaced) << row;
  }
}

TEST(LeaseTopologyPolicyTest, RefusalsAndFreshLeases) {
  for (const char* reason : {"following", "leased-by-other", "locally-controlled"}) {
    EXPECT_TRUE(LeasePolicy::refusalMeansFollowing(reason)) << reason;
  }
  for (const char* reason : {"", "timeout", "daemon-disconnected", "Following"}) {
    EXPECT_FALSE(LeasePolicy::refusalMeansFollowing(reason)) << reason;
  }
  // Only a topology change calls for a fresh lease; a takeover or a missing reason does not.
  EXPECT_TRUE(LeasePolicy::takingControlRequiresFreshLease(QString("topology-changed")));
  EXPECT_FALSE(LeasePolicy::takingControlRequiresFreshLease(QString("force-taken")));
  EXPECT_FALSE(LeasePolicy::takingControlRequiresFreshLease(std::nullopt));
}

}  // namespace
}  // namespace wendrake
