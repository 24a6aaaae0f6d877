/*
 * Checks how the picker orders route candidates from probe times, task latencies and failures, and
 * when it holds one back. Each test sets the candidates first and then feeds in measurements by
 * id, since unknown ids are ignored. Time moves only through the fake clock, so the decay and the
 * end of a quarantine can be tested to the millisecond.
 */
#include <gtest/gtest.h>

#include "mesh_route/mesh_route_picker.h"
#include "runtime/clock/fake_clock.h"

namespace wendrake::mesh_route {
namespace {

// The defaults give plain direct candidates of equal rank, so that only the recorded measurements
// tell them apart.
MeshRouteCandidate pickerCandidate(const char* id, const char* uri, MeshRouteKind kind = MeshRouteKind::direct,
                                   int priority = 0) {
  return MeshRouteCandidate{QString::fromUtf8(id), kind, priority, QString::fromUtf8(uri), {}};
}

QStringList pickerIds(const std::vector<MeshRouteCandidate>& list) {
  QStringList out;
  for (const auto& c : list) out << c.id;
  return out;
}

TEST(MeshRoutePickerTest, FreshCandidatesTieOnInfinityAndOrderByLanKindPriority) {
  FakeClock clock;
  MeshRoutePicker picker;
  picker.setCandidates({pickerCandidate("relay", "wss://relay.example/", MeshRouteKind::regionalRelay),
                        pickerCandidate("mesh2", "ws://100.64.0.2:7/", MeshRouteKind::direct, 2),
                        pickerCandidate("mesh1", "ws://100.64.0.1:7/", MeshRouteKind::direct, 1),
                        pickerCandidate("lan", "ws://10.0.0.2:7/", MeshRouteKind::direct, 9)});
  // Nothing is measured yet, so the tie-breaks decide. The LAN address leads in spite of its
  // priority 9, and the relay comes last although its priority 0 is the lowest: address and kind
  // count before priority.
  EXPECT_EQ(pickerIds(picker.ranked()), (QStringList{"lan", "mesh1", "mesh2", "relay"}));
  // The argument names ids to leave out.
  EXPECT_EQ(pickerIds(picker.ranked({"lan"})), (QStringList{"mesh1", "mesh2", "relay"}));
}

TEST(MeshRoutePickerTest, LatencyWeightHalvesEveryFifteenMinutesAndProbeOnlyNeverLeads) {
  FakeClock clock;
  MeshRoutePicker picker;
  picker.setCandidates({pickerCandidate("a", "ws://10.0.0.2:7/"), pickerCandidate("b", "ws://10.0.0.3:7/")});
  picker.recordReachable("a", 300);
  picker.recordTaskLatency("a", 100);
  // The task latency weighs 0.6 and the probe 0.4: 100 * 0.6 + 300 * 0.4 = 180.
  EXPECT_DOUBLE_EQ(picker.effectiveScores().at("a"), 180.0);
  picker.recordReachable("b", 50);
  // b is known only from probes: raised to the best measured score, and after a on the tie.
  EXPECT_DOUBLE_EQ(picker.effectiveScores().at("b"), 180.0);
  EXPECT_EQ(pickerIds(picker.ranked()), (QStringList{"a", "b"}));
  clock.advance(Millis(15 * 60 * 1000));
  // The weight of the task latency has halved to 0.3, so 100 * 0.3 + 300 * 0.7 = 240.
  EXPECT_DOUBLE_EQ(picker.effectiveScores().at("a"), 240.0);
  picker.recordTaskLatency("a", 200);  // 100*0.7 + 200*0.3
  // A new task latency brings the weight back to 0.6 and is smoothed into the old value: 130 * 0.6
  // + 300 * 0.4 = 198.
  EXPECT_DOUBLE_EQ(picker.effectiveScores().at("a"), 130.0 * 0.6 + 300 * 0.4);
}

TEST(MeshRoutePickerTest, QuarantinesAndCooldownsHoldCandidatesBack) {
  FakeClock clock;
  // The second argument is how long a quarantine lasts.
  MeshRoutePicker picker(0, Millis(30'000));
  picker.setCandidates({pickerCandidate("a", "ws://10.0.0.2:7/"), pickerCandidate("b", "ws://10.0.0.3:7/")});
  picker.recordUnreachable("a");
  EXPECT_FALSE(picker.isQuarantined("a"));
  picker.recordUnreachable("a");
  EXPECT_TRUE(picker.isQuarantined("a"));
  EXPECT_EQ(pickerIds(picker.ranked()), (QStringList{"b", "a"}));
  // Exactly at the limit the quarantine is already over.
  clock.advance(Millis(30'000));
  EXPECT_FALSE(picker.isQuarantined("a"));
  picker.recordUnreachable("a");  // failures survive the quarantine: a new one at once
  EXPECT_TRUE(picker.isQuarantined("a"));
  picker.recordReachable("a", 20);  // a soft quarantine lifts
  EXPECT_FALSE(picker.isQuarantined("a"));

  picker.recordTransportFailure("b");
  EXPECT_FALSE(picker.isQuarantined("b"));
  EXPECT_EQ(pickerIds(picker.ranked()), (QStringList{"a", "b"}));  // cooling down
  clock.advance(Millis(10'000));
  picker.recordTransportFailure("b");
  EXPECT_FALSE(picker.isQuarantined("b"));
  // The third transport failure brings the quarantine; the first two only cool the route down.
  picker.recordTransportFailure("b");
  EXPECT_TRUE(picker.isQuarantined("b"));
  picker.recordReachable("b", 5);  // hard: stays
  EXPECT_TRUE(picker.isQuarantined("b"));
  picker.recordSuccess("b");
  EXPECT_FALSE(picker.isQuarantined("b"));

  // One path failure is enough, and a successful probe does not lift it.
  picker.recordPathFailure("a");
  picker.recordReachable("a", 5);
  EXPECT_TRUE(picker.isQuarantined("a"));
  picker.resetQuarantines();
  EXPECT_FALSE(picker.isQuarantined("a"));
  picker.recordReachable("x", 1);  // unknown ids are ignored
  EXPECT_FALSE(picker.rttMs("x"));
}

TEST(MeshRoutePickerTest, ExplorationSwapsEveryNthPickWithinTheMargin) {
  FakeClock clock;
  MeshRoutePicker picker(5);
  // An empty picker gives nothing, and this call must not count as a pick, or b would turn up
  // fourth instead of fifth below.
  EXPECT_FALSE(picker.pickBest());
  picker.setCandidates({pickerCandidate("a", "ws://10.0.0.2:7/"), pickerCandidate("b", "ws://10.0.0.3:7/")});
  picker.recordReachable("a", 100);
  picker.recordReachable("b", 140);
  QStringList picks;
  for (int i = 1; i <= 10; ++i) picks << picker.pickBest()->id;
  EXPECT_EQ(picks, (QStringList{"a", "a", "a", "a", "b", "a", "a", "a", "a", "b"}));
  // The new probe time replaces the old one, as the last lines show. At 151 against 100 b is
  // outside the margin, so the fifteenth pick stays with a, where 140 was still close enough.
  picker.recordReachable("b", 151);
  for (int i = 11; i <= 15; ++i) EXPECT_EQ(picker.pickBest()->id, "a");
  // Statistics survive for ids that remain.
  picker.setCandidates({pickerCandidate("b", "ws://10.0.0.3:7/")});
  EXPECT_EQ(picker.rttMs("b"), 151);
  EXPECT_FALSE(picker.rttMs("a"));
}

}  // namespace
}  // namespace wendrake::mesh_route
