/*
 * Checks what the models of one machine and of the whole mesh derive from raw data: which panes
 * and sessions show, what the cursor points at, which panes are unread, how attention items are
 * ordered, and how two of the records travel through JSON. Small builders turn literals into tmux
 * trees and briefings. A test puts these into a MachineState, changes one input at a time and
 * reads the getters again; the mesh-wide lists are read from a MeshState that holds machines by
 * connection id. Liveness decides whether anything shows, then a reported session tree is used,
 * and briefings stand in only while no tree has been reported.
 */
#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "app/models/iso_date_time.h"
#include "app/models/mesh_state.h"
#include "runtime/clock/fake_clock.h"

namespace wendrake {
namespace {


TmuxPane tmuxPane(const char* id, bool active = false) { return TmuxPane{.id = QString::fromLatin1(id), .active = active}; }

// The pane count is taken from the list, so a fixture cannot claim a count that disagrees with its
// panes.
TmuxWindow window(int index, const char* name, QList<TmuxPane> panes) {
  return TmuxWindow{.index = index, .name = QString::fromLatin1(name), .paneCount = int(panes.size()), .panes = panes};
}

TmuxSession session(const char* name, QList<TmuxWindow> windows) {
  return TmuxSession{.name = QString::fromLatin1(name), .windowCount = int(windows.size()), .windows = windows};
}

// Sets just the fields that place a pane: its id, its session and its window. Tests add times,
// commands or read states on the copy they get.
PaneStateProjection projection(const char* paneId, const char* sessionName, int windowIndex) {
  return PaneStateProjection{.paneId = QString::fromLatin1(paneId),
                             .sessionName = QString::fromLatin1(sessionName),
                             .windowIndex = windowIndex};
}

QStringList paneIds(const QList<MeshPane>& panes) {
  QStringList ids;
  for (const auto& p : panes) ids.push_back(p.pane.id);
  return ids;
}

class MeshStateGetters : public ::testing::Test {
 protected:
  FakeClock clock_;
};

TEST_F(MeshStateGetters, OnlyLiveMachinesShowPanes) {
  MachineState m{.connectionId = QStringLiteral("c"),
                 .sessionTree = QList<TmuxSession>{session("main", {window(0, "w", {tmuxPane("%1"), tmuxPane("%2")})})}};
  m.hubData.briefings.insert(QStringLiteral("%1"), projection("%1", "main", 0));
  // The tree and a briefing are both present here, so an empty result can come only from the
  // liveness.
  for (auto liveness : {MachineLiveness::unknown, MachineLiveness::offline}) {
    m.liveness = liveness;
    EXPECT_TRUE(m.allPanes().isEmpty());
    EXPECT_TRUE(m.presentedSessions().isEmpty());
  }
  // A stale machine still shows its last known panes; staleness alone does not hide them.
  m.liveness = MachineLiveness::stale;
  const auto panes = m.allPanes();
  EXPECT_EQ(paneIds(panes), (QStringList{"%1", "%2"}));
  EXPECT_EQ(panes[0].projection->paneId, QStringLiteral("%1"));
  // The tree decides which panes exist, and a briefing is attached where its key matches the pane
  // id. %2 has no briefing, so it is listed with an empty projection instead of being dropped.
  EXPECT_EQ(panes[1].projection, std::nullopt);
  EXPECT_EQ(panes[0].ref(), (PaneRef{"c", "%1"}));

  int visited = 0;
  // The visitor's return value says whether to go on. The first call raises visited to 1, 1 < 1 is
  // false, and the walk stops before it reaches %2.
  m.forEachPane([&](const MeshPane&) { return ++visited < 1; });
  EXPECT_EQ(visited, 1);
}

// The session tree is left unset here, which is not the same as an empty one: unset means nothing
// was reported yet, so sessions, windows and panes are built from the briefings. The last lines
// set an empty tree and expect the briefings to be ignored.
TEST_F(MeshStateGetters, WithoutATreeThePanesComeFromBriefings) {
  MachineState m{.connectionId = QStringLiteral("c"), .liveness = MachineLiveness::online};
  auto p1 = projection("%1", "api", 0);
  p1.command = QStringLiteral("make");
  // Briefing times are seconds with a fraction, while the pane carries a QDateTime in
  // milliseconds: 1767225600.5 becomes 1767225600500. The half second would be lost if the value
  // were cut to whole seconds first.
  p1.updatedAt = 1767225600.5;
  m.hubData.briefings.insert(QStringLiteral("%1"), p1);
  m.hubData.briefings.insert(QStringLiteral("%2"), projection("%2", "api", 1));
  // This briefing names a session that is hidden by its name, so the hiding has to work for built
  // panes as well. Three briefings go in and two panes come out.
  m.hubData.briefings.insert(QStringLiteral("%9"), projection("%9", "wendrake-mobile-7", 0));

  const auto panes = m.allPanes();
  ASSERT_EQ(panes.size(), 2);
  // Briefings carry no window name, so one is made from session and index: "api" and 0 give
  // "api:0". Window 0 is marked active and window 1 is not.
  EXPECT_EQ(panes[0].window.name, QStringLiteral("api:0"));
  EXPECT_TRUE(panes[0].window.active);
  EXPECT_EQ(panes[1].window.name, QStringLiteral("api:1"));
  EXPECT_FALSE(panes[1].window.active);
  // What a briefing cannot tell is filled in: a size of 80 by 24 and an active pane. The counts
  // are gathered per session, and both visible briefings name "api", so each pane sees two windows
  // and two panes.
  for (const auto& p : panes) {
    EXPECT_TRUE(p.pane.active);
    EXPECT_EQ(p.pane.width, 80);
    EXPECT_EQ(p.pane.height, 24);
    EXPECT_EQ(p.session.windowCount, 2);
    EXPECT_EQ(p.session.totalPaneCount, 2);
  }
  EXPECT_EQ(panes[0].pane.currentCommand, QStringLiteral("make"));
  EXPECT_EQ(panes[0].pane.lastActivity, QDateTime::fromMSecsSinceEpoch(1767225600500));
  // The second briefing was given no update time, and its pane falls back to the epoch.
  EXPECT_EQ(panes[1].pane.lastActivity, QDateTime::fromMSecsSinceEpoch(0));

  // Once the machine reported a tree without sessions, the briefings (a hub still
  // describing the panes of a tmux server that ended) show nothing.
  m.sessionTree = QList<TmuxSession>{};
  EXPECT_TRUE(m.allPanes().isEmpty());
  EXPECT_TRUE(m.presentedSessions().isEmpty());
}

// Hiding works at two levels. In "main" only window 0 is hidden by its name, so %2 in the window
// beside it still shows; the other two sessions are hidden whole, which removes %3 and %4.
TEST_F(MeshStateGetters, HiddenSessionsAndWindowsNeverShow) {
  MachineState m{.connectionId = QStringLiteral("c"),
                 .sessionTree = QList<TmuxSession>{
                     session("main", {window(0, "__wendrake_iso__", {tmuxPane("%1")}), window(1, "code", {tmuxPane("%2")})}),
                     session("wendrake-mobile-7", {window(0, "w", {tmuxPane("%3")})}),
                     session("__wendrake_internal_lease__x", {window(0, "w", {tmuxPane("%4")})})},
                 .liveness = MachineLiveness::online};
  const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1767225600);
  // Stored metadata must not bring a hidden session back, so this entry stays out of the result.
  // The "old" entry below has metadata but no place in the tree, and it is presented as a session
  // without panes.
  m.sessionMeta.insert(QStringLiteral("wendrake-mobile-7"),
                       SessionMeta{.sessionName = QStringLiteral("wendrake-mobile-7"), .connectedAt = t0});
  m.sessionMeta.insert(QStringLiteral("old"), SessionMeta{.sessionName = QStringLiteral("old"),
                                                          .lastAccessedAt = t0.addSecs(5),
                                                          .connectedAt = t0});
  EXPECT_EQ(paneIds(m.allPanes()), QStringList{"%2"});

  const auto sessions = m.presentedSessions();
  ASSERT_EQ(sessions.size(), 2);
  EXPECT_EQ(sessions[0].name, QStringLiteral("main"));
  EXPECT_EQ(sessions[1].name, QStringLiteral("old"));
  EXPECT_TRUE(sessions[1].panes.isEmpty());
  // The last access at t0 + 5 s wins over the connection time t0. "main" has no metadata and its
  // panes have no activity, so its answer is the epoch.
  EXPECT_EQ(sessions[1].lastActivity(), t0.addSecs(5));
  EXPECT_EQ(sessions[0].lastActivity(), QDateTime::fromMSecsSinceEpoch(0));
}

TEST_F(MeshStateGetters, CursorFindsItsRecords) {
  MachineState m{.connectionId = QStringLiteral("c"),
                 .sessionTree = QList<TmuxSession>{session("s", {window(3, "w", {tmuxPane("%1"), tmuxPane("%2")})})}};
  // The window is looked up by its own index, 3, and not by its position in the list, which is 0.
  m.cursor = TmuxCursor{.session = QStringLiteral("s"), .windowIndex = 3, .paneIndex = 0};
  ASSERT_NE(m.activeSession(), nullptr);
  ASSERT_NE(m.activeWindow(), nullptr);
  // The active pane is found by pane id. A pane index of 0 is not enough, even though the window
  // has a pane at that position.
  EXPECT_EQ(m.activePane(), nullptr);
  m.cursor->paneId = QStringLiteral("%2");
  ASSERT_NE(m.activePane(), nullptr);
  EXPECT_EQ(m.activePane()->id, QStringLiteral("%2"));
  EXPECT_EQ(m.currentTarget(), QStringLiteral("%2"));
  m.cursor->windowIndex = 4;
  EXPECT_EQ(m.activeWindow(), nullptr);
  MeshState state;
  state.machines.insert(m.connectionId, m);
  // The subscript takes an optional id and answers with a pointer, so both no id and an unknown id
  // give null. Callers have to check before they dereference.
  EXPECT_EQ(state[std::nullopt], nullptr);
  EXPECT_EQ(state[QStringLiteral("other")], nullptr);
  EXPECT_NE(state[QStringLiteral("c")], nullptr);
}

// Adds one time per step, from the weakest source to the strongest, and expects the new one to
// take over: none gives the epoch, then the connection time, the session's activity, the last
// access and finally the pane's own activity.
TEST_F(MeshStateGetters, LastSeenFallsBackThroughTheSessionTimes) {
  const QDateTime t = QDateTime::fromSecsSinceEpoch(1767225600);
  MeshPane p{.connectionId = QStringLiteral("c")};
  EXPECT_EQ(p.lastSeenAt(), QDateTime::fromMSecsSinceEpoch(0));
  p.meta = SessionMeta{.sessionName = QStringLiteral("s"), .connectedAt = t};
  EXPECT_EQ(p.lastSeenAt(), t);
  p.session.lastActivity = t.addSecs(1);
  EXPECT_EQ(p.lastSeenAt(), t.addSecs(1));
  p.meta->lastAccessedAt = t.addSecs(2);
  EXPECT_EQ(p.lastSeenAt(), t.addSecs(2));
  p.pane.lastActivity = t.addSecs(3);
  EXPECT_EQ(p.lastSeenAt(), t.addSecs(3));
}

// Two machines hold three briefings each. The read ones drop out, the two with id "same" collapse
// into one, and the two with an empty id stay apart, because an empty id identifies nothing. That
// leaves the times 20, 10 and 5, newest first.
TEST_F(MeshStateGetters, UnreadPanesAreOnePerProjectionNewestFirst) {
  auto unread = [](const char* id, const char* tmuxPane, double at) {
    auto p = projection(tmuxPane, "s", 0);
    p.id = QString::fromLatin1(id);
    p.updatedAt = at;
    p.readState = PaneReadState{.unread = true};
    return p;
  };
  MeshState state;
  for (const char* c : {"a", "b"}) {
    MachineState m{.connectionId = QString::fromLatin1(c)};
    m.hubData.briefings.insert(QStringLiteral("%1"), unread("same", "%1", 10));
    // The string_view makes this a comparison of text; comparing the bare pointer with the literal
    // would compare addresses.
    m.hubData.briefings.insert(QStringLiteral("%2"), unread("", "%2", std::string_view(c) == "a" ? 5 : 20));
    // At 99 this is the newest time of all, so a read pane that slipped through would show up as
    // the first entry.
    auto read = unread("r", "%3", 99);
    read.readState->unread = false;
    m.hubData.briefings.insert(QStringLiteral("%3"), read);
    state.machines.insert(m.connectionId, m);
  }
  const auto entries = state.unreadPanes();
  ASSERT_EQ(entries.size(), 3);
  EXPECT_EQ(entries[0].projection.updatedAt, 20);
  EXPECT_EQ(entries[1].projection.id, QStringLiteral("same"));
  EXPECT_EQ(entries[2].projection.updatedAt, 5);
  EXPECT_EQ(state.unreadPaneCount(), 3);
}

// Expects three groups: unseen items by timestamp, then busy ones, then seen ones by the time they
// were seen. "busy" has timestamp 1 and would stand between u1 (0.5) and u2 (2) if it were sorted
// with the unseen.
TEST_F(MeshStateGetters, AttentionItemsOrderUnseenBusySeen) {
  const double now = double(clock_.wallMillis()) / 1000.0;
  auto item = [](const char* id, double at) { return AttentionItem{.id = QString::fromLatin1(id), .timestamp = at}; };
  AttentionItem busy = item("busy", 1);
  busy.agentState = QStringLiteral("busy");
  // A busy state counts for less than 1800 seconds. At 1799 the item is still busy; the one below,
  // at exactly 1800, is treated as an ordinary unseen item and sorts by its timestamp 3.
  busy.agentStateAt = now - 1799;
  AttentionItem stale = item("stale-busy", 3);
  stale.agentState = QStringLiteral("busy");
  stale.agentStateAt = now - 1800;
  AttentionItem seenLate = item("seen-late", 0);
  seenLate.seenAt = 50;
  AttentionItem seenEarly = item("seen-early", 0);
  seenEarly.seenAt = 40;

  MeshState state;
  MachineState a{.connectionId = QStringLiteral("a")};
  a.hubData.attentionItems = {seenLate, busy, item("u2", 2), stale};
  MachineState b{.connectionId = QStringLiteral("b")};
  // The id "u2" is on both machines and must appear once. The copy with timestamp 2 is the one
  // that counts: with this copy's 0 it would come before u1 at 0.5.
  b.hubData.attentionItems = {item("u2", 0), seenEarly, item("u1", 0.5)};
  state.machines.insert(a.connectionId, a);
  state.machines.insert(b.connectionId, b);

  QStringList order;
  for (const auto& i : state.allAttentionItems()) order.push_back(i.id);
  EXPECT_EQ(order, (QStringList{"u1", "u2", "stale-busy", "busy", "seen-early", "seen-late"}));
}

// Two metadata objects are equal when they hold the same keys and values in whatever order, but
// the order inside an array is part of the value, so [1,2] and [2,1] differ.
TEST(AttentionItemEquality, MetaKeyOrderDoesNotMatter) {
  AttentionItem a{.id = QStringLiteral("x"), .meta = testing::parseJson(R"({"a":1,"b":[1,2]})")};
  AttentionItem b = a;
  b.meta = testing::parseJson(R"({"b":[1,2],"a":1})");
  EXPECT_EQ(a, b);
  b.meta = testing::parseJson(R"({"b":[2,1],"a":1})");
  EXPECT_NE(a, b);
}

TEST(SessionMetaJson, WritesEveryKeyAndReadsTheRequiredOnes) {
  const QDateTime connected(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);
  SessionMeta meta{.sessionName = QStringLiteral("api"), .windowCount = 2, .connectedAt = connected};
  // Unset optional fields are written as null and not left out, and the time is written in UTC
  // with milliseconds. The comparison is on the dumped text, so it also fixes the order of the
  // keys.
  EXPECT_EQ(json::dump(meta.toJson()),
            R"({"sessionName":"api","windowCount":2,"totalPaneCount":0,"isAttached":false,"lastAccessedAt":null,)"
            R"("lastWindowIndex":null,"lastPaneId":null,"connectedAt":"2026-01-01T09:00:00.000Z"})");
  meta.lastAccessedAt = connected.addSecs(60);
  meta.lastWindowIndex = 1;
  meta.lastPaneId = QStringLiteral("%2");
  auto back = SessionMeta::fromJson(meta.toJson());
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), meta);

  // The session name and the connection time are enough; everything else takes its default. A time
  // without a zone suffix is accepted.
  auto minimal = SessionMeta::fromJson(testing::parseJson(R"({"sessionName":"s","connectedAt":"2026-01-01T00:00:00"})"));
  ASSERT_TRUE(minimal.ok());
  EXPECT_EQ(minimal.value().windowCount, 0);
  EXPECT_FALSE(minimal.value().isAttached);
  // One unreadable field fails the whole record, optional ones included. Numbers in quotes and 1
  // for a boolean are not converted, and 18446744073709551615 is 2^64 - 1, which does not fit a
  // signed integer.
  for (const char* bad : {R"({"connectedAt":"2026-01-01T00:00:00"})", R"({"sessionName":"s"})",
                          R"({"sessionName":"s","connectedAt":"2026-01-01T00:00:00","windowCount":"2"})",
                          R"({"sessionName":"s","connectedAt":"2026-01-01T00:00:00","isAttached":1})",
                          R"({"sessionName":"s","connectedAt":"2026-01-01T00:00:00","windowCount":18446744073709551615})",
                          R"({"sessionName":"s","connectedAt":"2026-01-01T00:00:00","lastAccessedAt":"later"})",
                          R"({"sessionName":"s","connectedAt":"soon"})"}) {
    EXPECT_FALSE(SessionMeta::fromJson(testing::parseJson(bad)).ok()) << bad;
  }
}

TEST(TmuxCursorJson, PaneIndexDefaultsAndPaneIdIsRequired) {
  TmuxCursor c{.session = QStringLiteral("s"), .windowIndex = 2, .paneIndex = 1, .paneId = QStringLiteral("%4")};
  EXPECT_EQ(json::dump(c.toJson()), R"({"sessionName":"s","windowIndex":2,"paneIndex":1,"paneId":"%4"})");
  EXPECT_EQ(TmuxCursor::fromJson(c.toJson()).value(), c);
  // A missing pane index reads as 0, but one that is present with the wrong type is an error, as
  // the last JSON case shows.
  EXPECT_EQ(TmuxCursor::fromJson(testing::parseJson(R"({"sessionName":"s","windowIndex":2,"paneId":"%4"})")).value().paneIndex, 0);
  EXPECT_FALSE(TmuxCursor::fromJson(testing::parseJson(R"({"sessionName":"s","windowIndex":2})")).ok());
  // A number written as 2.0 is refused although its value is whole: this reader wants a JSON
  // integer, unlike the projection reader, which turns such a value into 0.
  EXPECT_FALSE(TmuxCursor::fromJson(testing::parseJson(R"({"sessionName":"s","windowIndex":2.0,"paneId":"%4"})")).ok());
  EXPECT_FALSE(TmuxCursor::fromJson(testing::parseJson(R"({"sessionName":"s","windowIndex":2,"paneId":"%4","paneIndex":"1"})")).ok());
  EXPECT_EQ(c.toString(), QStringLiteral("TmuxCursor(%4, id=%4)"));
}

}  // namespace
}  // namespace wendrake
