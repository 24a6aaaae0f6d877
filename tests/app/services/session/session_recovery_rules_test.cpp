// The pure rules of recovery and route movement: recovery targets, retry delays,
// flapping, stale-pane texts, the cut-over record, the lateral verdict and the check
// schedule.
#include <gtest/gtest.h>

#include "app/models/mesh_state.h"
#include "app/models/tmux_session.h"
#include "app/services/session/direct_upgrade_cutover.h"
#include "app/services/session/session_recovery_rules.h"

namespace wendrake {
namespace {

TmuxPane rulesPane(const QString& id, bool active = false) {
  TmuxPane p;
  p.id = id;
  p.active = active;
  return p;
}

TmuxWindow rulesWindow(int index, QList<TmuxPane> panes, bool active = false) {
  TmuxWindow w;
  w.index = index;
  w.active = active;
  w.panes = std::move(panes);
  return w;
}

TmuxSession rulesSession(const QString& name, QList<TmuxWindow> windows) {
  TmuxSession s;
  s.name = name;
  s.windows = std::move(windows);
  return s;
}

// main: window 0 {%1, %2 active}, window 1 active {%3}; other: window 0 {%4}.
MachineState rulesMachine(std::optional<TmuxCursor> cursor) {
  MachineState m;
  m.connectionId = QStringLiteral("c1");
  // Window 0 comes first but window 1 is the active one, and both have an active pane. A pick by
  // tree order therefore gives %2 and a pick by active window gives %3, which lets the rows below
  // tell the two rules apart. Session "other" has no active pane, so a pick there must fall back
  // to its plain first pane.
  m.sessionTree = QList<TmuxSession>{
      rulesSession("main", {rulesWindow(0, {rulesPane("%1"), rulesPane("%2", true)}),
                            rulesWindow(1, {rulesPane("%3", true)}, true)}),
      rulesSession("other", {rulesWindow(0, {rulesPane("%4")})})};
  m.cursor = cursor;
  return m;
}

// The four sources disagree wherever a row needs to show which one wins. With focus %9, which the
// tree lacks, the cursor's %3 beats the attached %2. With %3 avoided, both the cursor and the
// attached pane drop out and window 1 has nothing left, so the pick moves on to the active pane of
// window 0, %2.
TEST(SessionRecoveryRules, RecoveryTargetTakesFocusThenCursorThenAttachedThenTheTree) {
  const TmuxCursor onThree{.session = "main", .windowIndex = 1, .paneIndex = 0, .paneId = QStringLiteral("%3")};
  const AttachAttached attachedTwo{.connectionId = "c1", .session = "main", .windowIndex = 0, .paneId = "%2"};
  const AttachAttached attachedThree{.connectionId = "c1", .session = "main", .windowIndex = 1, .paneId = "%3"};
  struct Row {
    const char* what;
    std::optional<TmuxCursor> cursor;
    std::optional<QString> focus;
    std::optional<QString> avoid;
    std::optional<AttachAttached> attached;
    std::optional<DaemonAttachTarget> want;
  };
  const Row rows[] = {
      {"focused pane in the tree", onThree, "%4", {}, attachedTwo, DaemonAttachTarget{"other", 0, "%4"}},
      {"focus missing from the tree: cursor", onThree, "%9", {}, attachedTwo, DaemonAttachTarget{"main", 1, "%3"}},
      {"avoided focus: cursor", onThree, "%4", "%4", attachedTwo, DaemonAttachTarget{"main", 1, "%3"}},
      {"cursor is the attached pane: attached", onThree, {}, {}, attachedThree, DaemonAttachTarget{"main", 1, "%3"}},
      {"attached avoided: first pick of the cursor window", onThree, {}, "%3", attachedThree,
       DaemonAttachTarget{"main", 0, "%2"}},
      {"no cursor, nothing attached: first active pane of the tree", {}, {}, {}, {}, DaemonAttachTarget{"main", 0, "%2"}},
      {"no cursor, active avoided: the window's other pane", {}, {}, "%2", {}, DaemonAttachTarget{"main", 0, "%1"}},
  };
  for (const Row& row : rows) {
    const MachineState machine = rulesMachine(row.cursor);
    EXPECT_EQ(resolveDaemonRecoveryTarget(&machine, row.focus, row.avoid, row.attached), row.want) << row.what;
  }
  // A missing machine and a machine without a session tree are both legal input and give no
  // target.
  EXPECT_EQ(resolveDaemonRecoveryTarget(nullptr, std::nullopt, std::nullopt, std::nullopt), std::nullopt);
  MachineState empty;
  EXPECT_EQ(firstTreeAttachTarget(&empty, std::nullopt, std::nullopt, std::nullopt), std::nullopt);
}

TEST(SessionRecoveryRules, FirstTreeTargetPrefersTheNamedSessionAndWindow) {
  const MachineState machine = rulesMachine(std::nullopt);
  struct Row {
    std::optional<QString> session;
    std::optional<int> window;
    std::optional<QString> avoid;
    std::optional<DaemonAttachTarget> want;
  };
  const Row rows[] = {
      {"main", 0, {}, DaemonAttachTarget{"main", 0, "%2"}},
      {"main", 7, {}, DaemonAttachTarget{"main", 1, "%3"}},      // no such window: the active one
      {"main", 1, "%3", DaemonAttachTarget{"main", 0, "%2"}},    // nothing left there: the whole tree
      {"other", {}, {}, DaemonAttachTarget{"other", 0, "%4"}},
      {"gone", 0, {}, DaemonAttachTarget{"main", 0, "%2"}},
  };
  // The call takes avoid first, while the row starts with the session. Both are optional strings,
  // so swapping them would still compile.
  for (const Row& row : rows) {
    EXPECT_EQ(firstTreeAttachTarget(&machine, row.avoid, row.session, row.window), row.want)
        << row.session.value_or("-").toStdString();
  }
}

TEST(SessionRecoveryRules, RetryDelaysFlappingAndStaleTexts) {
  // The argument counts from zero, so attempt 0 waits 1 s. From index 3 on the delay stays at 10 s
  // instead of running off the end of the schedule.
  const qint64 delays[] = {1000, 2000, 5000, 10000, 10000, 10000};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(daemonRecoveryRetryDelay(i).count(), delays[i]) << i;
  // Flapping needs an earlier change to compare with, and the 15 s window is open at its end:
  // 15999 - 1000 = 14999 ms still flaps, 16000 - 1000 = 15000 ms does not.
  EXPECT_FALSE(isNetworkChangeFlapping(std::nullopt, 1000));
  EXPECT_TRUE(isNetworkChangeFlapping(1000, 15999));
  EXPECT_FALSE(isNetworkChangeFlapping(1000, 16000));
  // The difference here is -4000 ms, which is below 15000, so the rule must also reject negative
  // gaps and not just long ones.
  EXPECT_FALSE(isNetworkChangeFlapping(5000, 1000)) << "a clock set back";
  // The match ignores case and finds its phrase anywhere in the text, so a prefix such as "tmux: "
  // does no harm.
  EXPECT_TRUE(isStaleDaemonPaneError(QStringLiteral("CAN'T FIND PANE %7")));
  EXPECT_TRUE(isStaleDaemonPaneError(QStringLiteral("tmux: session not found: x")));
  EXPECT_TRUE(isStaleDaemonPaneError(QStringLiteral("capture-pane failed")));
  EXPECT_FALSE(isStaleDaemonPaneError(QStringLiteral("permission denied")));
  EXPECT_FALSE(isStaleDaemonPaneError(std::nullopt));
  // The id is cut out of the middle of the sentence and ends before the next space. A stale text
  // may name no pane at all, so callers must cope with an empty result.
  EXPECT_EQ(paneIdInDaemonError(QStringLiteral("can't find pane %12 now")), std::optional<QString>("%12"));
  EXPECT_EQ(paneIdInDaemonError(QStringLiteral("session not found")), std::nullopt);
}

TEST(DirectUpgradeRules, LateralVerdictsAndAlternatives) {
  struct Row {
    qint64 incumbent;
    std::vector<qint64> samples;
    LateralRouteVerdict want;
  };
  // The median of the samples is held against 0.6 of the incumbent's time: for 900 the limit is
  // 540, so 320 moves, 720 stays and 540 itself still moves. Fewer than two samples ask for
  // another probe. An incumbent at 400 is kept even against samples of 10, so the ratio alone does
  // not decide.
  const Row rows[] = {
      {900, {300, 320, 350}, LateralRouteVerdict::cutOver},
      {900, {700, 720}, LateralRouteVerdict::keep},
      {900, {540, 540}, LateralRouteVerdict::cutOver},  // exactly 0.6
      {900, {300}, LateralRouteVerdict::probe},
      {900, {}, LateralRouteVerdict::probe},
      {400, {10, 10, 10}, LateralRouteVerdict::keep},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(lateralRouteVerdict(row.incumbent, row.samples), row.want) << row.incumbent << " " << row.samples.size();
  }
  EXPECT_EQ(lateralRouteVerdictText(LateralRouteVerdict::cutOver), QStringLiteral("LateralRouteVerdict.cutOver"));
  // With an even count the upper of the two middle values is taken, without averaging: 700 and 720
  // give 720, not 710.
  EXPECT_EQ(medianRttMs({720, 700}).value_or(0), 720);
  EXPECT_EQ(lateralAlternativeFor(QStringLiteral("regional_relay")), std::optional<QString>("hub_proxy"));
  EXPECT_EQ(lateralAlternativeFor(QStringLiteral("hub_proxy")), std::optional<QString>("regional_relay"));
  EXPECT_EQ(lateralAlternativeFor(QStringLiteral("direct")), std::nullopt);
  EXPECT_EQ(lateralAlternativeFor(std::nullopt), std::nullopt);
}

TEST(DirectUpgradeRules, ChecksRunAt8And28And73SecondsAndStopAfter28) {
  qint64 at = 0;
  std::vector<qint64> firstThree;
  int checks = 0;
  // An empty delay ends the schedule and with it this loop. The delays are gaps between checks, so
  // the times add up: 8 s, then 20 s more makes 28, then 45 s more makes 73.
  for (int tick = 0; directUpgradeCheckDelay(tick); ++tick) {
    at += directUpgradeCheckDelay(tick)->count();
    if (tick < 3) firstThree.push_back(at);
    ++checks;
  }
  EXPECT_EQ(firstThree, (std::vector<qint64>{8000, 28000, 73000}));
  EXPECT_EQ(checks, 28);
}

TEST(DirectUpgradeRules, TheRecordQualifiesAfterItsProbationAndPromotesOnce) {
  // The record reads this variable through the lambda's reference, so adding to it moves the
  // record's clock.
  Millis now{1000};
  DirectUpgradeCutover record([&now] { return now; });
  // The two keys differ in the epoch alone, which is enough to make them separate cut-overs in
  // every check below.
  const CutoverKey key{"c1", QStringLiteral("d1"), 3, 2};
  const CutoverKey other{"c1", QStringLiteral("d1"), 4, 2};
  EXPECT_EQ(key.toString(), QStringLiteral("CutoverKey(c1,d1,epoch=3,gen=2)"));
  EXPECT_NE(key.hash(), other.hash());
  EXPECT_FALSE(record.canEmergencyPromote(key));
  record.candidateAuthenticated(key);
  EXPECT_TRUE(record.matches(key));
  EXPECT_FALSE(record.matches(other));
  EXPECT_TRUE(record.canEmergencyPromote(key));
  // Elapsed time does not qualify a candidate by itself. Authentication counts as the first proof,
  // and a second one is needed as well.
  now += Millis(5000);
  EXPECT_FALSE(record.qualified(key)) << "one proof is the authentication alone";
  record.addProof();
  EXPECT_TRUE(record.qualified(key));
  EXPECT_FALSE(record.qualified(other));
  // A refused promotion under the wrong key must not use up the single promotion, so the right key
  // still succeeds on the next line. After that the record is neither promotable again nor
  // qualified.
  EXPECT_FALSE(record.markPromoted(other));
  EXPECT_TRUE(record.markPromoted(key));
  EXPECT_FALSE(record.markPromoted(key));
  EXPECT_FALSE(record.qualified(key));
  record.invalidate();
  EXPECT_FALSE(record.key().has_value());
  EXPECT_EQ(record.proofs(), 0);
}

}  // namespace
}  // namespace wendrake
