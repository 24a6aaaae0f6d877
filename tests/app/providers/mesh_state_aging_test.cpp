#include <gtest/gtest.h>

#include "tests/app/providers/mesh_state_test_support.h"

namespace wendrake {
namespace {

using namespace wendrake::testing;
using L = MachineLiveness;

// The lifecycle state is the test process's own; it only has to be there.
Json withoutLifecycle(Json ctx) {
  EXPECT_TRUE(ctx["lifecycle"].is_string());
  ctx.erase("lifecycle");
  return ctx;
}

class MeshStateAging : public ::testing::Test {
 protected:
  void SetUp() override {
    h.resolveWith({savedConnection("on", "on-box"), savedConnection("st", "st-box"), savedConnection("off", "off-box")});
    h.mesh->initMachine(QStringLiteral("unk"));
    h.mesh->initMachine(QStringLiteral("on"));
    // Hub data at t=0: one machine online, one stale, one offline.
    h.mesh->applyPresenceUpdate(
        {PresenceRecord{.node = QStringLiteral("on-box"), .presence = QStringLiteral("online")},
         PresenceRecord{.node = QStringLiteral("st-box"), .presence = QStringLiteral("stale")},
         PresenceRecord{.node = QStringLiteral("off-box"), .presence = QStringLiteral("offline")}},
        h.resolver);
  }
  QList<L> liveness() const {
    QList<L> out;
    for (const char* id : {"unk", "on", "st", "off"}) out.push_back(h.machine(id)->liveness);
    return out;
  }
  MeshStateHarness h;
};

TEST_F(MeshStateAging, OnlineTurnsStaleThenOfflineAsHubDataAges) {
  h.clock.advance(Millis(30'000));
  EXPECT_EQ(liveness(), (QList<L>{L::unknown, L::online, L::stale, L::offline}));
  EXPECT_TRUE(h.records.empty());

  h.clock.advance(Millis(5'000));  // tick at 35 s
  EXPECT_EQ(liveness(), (QList<L>{L::unknown, L::stale, L::stale, L::offline}));
  ASSERT_EQ(h.records.size(), 1u);
  EXPECT_EQ(h.records[0].source, QStringLiteral("mesh.aging"));
  EXPECT_EQ(h.records[0].message, QStringLiteral("downgrade"));
  EXPECT_EQ(json::dump(withoutLifecycle(h.records[0].ctx)),
            R"({"suspicious":false,"downgraded":true,"snapshot_age_ms":35000,"aging_tick_gap_ms":5000,"target":"stale",)"
            R"("online_before":1,"stale_before":1,"offline_before":1,"online_after":0,"stale_after":2,"offline_after":1,)"
            R"("machines_changed":1,"hub_connected":true})");

  h.clock.advance(Millis(30'000));  // ticks up to 65 s change nothing and record nothing
  EXPECT_EQ(h.records.size(), 1u);
  h.clock.advance(Millis(5'000));  // 70 s
  EXPECT_EQ(liveness(), (QList<L>{L::unknown, L::offline, L::offline, L::offline}));
  ASSERT_EQ(h.records.size(), 2u);
  EXPECT_EQ(h.records[1].ctx["target"], "offline");
  EXPECT_EQ(h.records[1].ctx["machines_changed"], 2);
  EXPECT_EQ(h.saves, 0);

  // The next hub data sets liveness again, and the age starts over.
  h.mesh->applyPresenceUpdate({PresenceRecord{.node = QStringLiteral("on-box"), .presence = QStringLiteral("online")}},
                              h.resolver);
  h.clock.advance(Millis(30'000));
  EXPECT_EQ(h.machine("on")->liveness, L::online);
}

TEST_F(MeshStateAging, WithoutHubDataNothingAges) {
  MeshStateHarness fresh;
  fresh.mesh->initMachine(QStringLiteral("c"));
  fresh.mesh->updateTree(QStringLiteral("c"), {}, true);
  fresh.clock.advance(Millis(600'000));
  EXPECT_EQ(fresh.machine("c")->liveness, L::online);
  EXPECT_TRUE(fresh.records.empty());
}

TEST_F(MeshStateAging, ASleptMachineDoesNotMarkEverythingOfflineAtOnce) {
  h.clock.advance(Millis(5'000));  // first tick
  h.hub.healthy = std::nullopt;
  h.clock.suspend(Millis(3'600'000));
  h.clock.advance(Millis(0));  // the late tick, an hour after the previous one

  EXPECT_EQ(liveness(), (QList<L>{L::unknown, L::online, L::stale, L::offline}));
  EXPECT_EQ(h.hub.snapshotRequests, 1);
  ASSERT_EQ(h.records.size(), 1u);
  EXPECT_EQ(h.records[0].message, QStringLiteral("suspend_guard"));
  // The record still measures against the old hub data.
  EXPECT_EQ(json::dump(withoutLifecycle(h.records[0].ctx)),
            R"({"suspicious":true,"downgraded":false,"snapshot_age_ms":3605000,"aging_tick_gap_ms":3600000,)"
            R"("online_before":1,"stale_before":1,"offline_before":1,"online_after":1,"stale_after":1,"offline_after":1,)"
            R"("machines_changed":0,"hub_connected":null})");

  // The age restarted at the guard: 30 s later nothing has aged, 35 s later it has.
  h.clock.advance(Millis(30'000));
  EXPECT_EQ(h.machine("on")->liveness, L::online);
  h.clock.advance(Millis(5'000));
  EXPECT_EQ(h.machine("on")->liveness, L::stale);
}

TEST_F(MeshStateAging, AGapOfExactlyFifteenSecondsIsNoSuspension) {
  h.clock.advance(Millis(25'000));
  h.clock.suspend(Millis(15'000));
  h.clock.advance(Millis(0));  // tick 15 s after the one at 25 s, hub data 40 s old
  EXPECT_EQ(h.hub.snapshotRequests, 0);
  EXPECT_EQ(h.machine("on")->liveness, L::stale);
}

TEST_F(MeshStateAging, GoingOfflineByAgeMarksAPresenceFlap) {
  h.clock.advance(Millis(70'000));
  EXPECT_EQ(h.machine("on")->liveness, L::offline);
  h.mesh->applyPresenceUpdate({PresenceRecord{.node = QStringLiteral("on-box"), .presence = QStringLiteral("online")}},
                              h.resolver);
  EXPECT_EQ(h.mesh->presenceFlapCount(), 1);
}

}  // namespace
}  // namespace wendrake
