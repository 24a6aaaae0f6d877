/*
 * Tests how a machine's cursor, made of session, window and pane, is kept in step with its tmux
 * tree. The fixture gives machine c two sessions; the tests then move the cursor through different
 * calls and read it back from the machine state. The harness also collects log lines and counts
 * publishes and saves, which lets a test show that a call did nothing. A pane id found in the tree
 * outranks the place given with it.
 */
#include <gtest/gtest.h>

#include "app/models/iso_date_time.h"
#include "tests/app/providers/mesh_state_test_support.h"

namespace wendrake {
namespace {

using namespace wendrake::testing;

class MeshStateCursors : public ::testing::Test {
 protected:
  void SetUp() override {
    h.mesh->initMachine(id);
    // Session b has windows 4 and 6, so a window number cannot be mistaken for a position in the
    // list.
    h.mesh->updateTree(id,
                       {tmuxSession("a", {tmuxWindow(0, {tmuxPane("%1"), tmuxPane("%2", true)}),
                                          tmuxWindow(1, {tmuxPane("%3")})}),
                        tmuxSession("b", {tmuxWindow(4, {tmuxPane("%5")}), tmuxWindow(6, {tmuxPane("%6")})})},
                       true);
    // Drops what the set-up logged and saved, so tests count from zero. publishes is not reset, so
    // a test must compare it with a value taken earlier.
    h.lines.clear();
    h.saves = 0;
  }
  const MachineState& m() const { return *h.machine("c"); }

  MeshStateHarness h;
  const QString id = QStringLiteral("c");
};

TEST_F(MeshStateCursors, ALivePaneIdCorrectsAStalePlace) {
  // %3 lives in window 1, so the given window 0 is overruled. The corrected place is logged and
  // stored with a single save.
  h.mesh->setActive(id, QStringLiteral("%3"), QStringLiteral("a"), 0, 0);
  EXPECT_EQ(m().cursor, cursorAt("a", 1, 0, "%3"));
  EXPECT_EQ(h.lines, QStringList{"[MeshState] canonicalized cursor %3: a/0.0 -> a/1.0"});
  EXPECT_EQ(h.saves, 1);

  h.lines.clear();
  // No pane has this id, so the place decides: session a and window 0 are kept, and since index 7
  // is past the window's two panes, the cursor ends on %2 at index 1.
  h.mesh->setCursor(id, cursorAt("a", 0, 7, "%gone"));
  EXPECT_EQ(m().cursor, cursorAt("a", 0, 1, "%2"));
  EXPECT_EQ(h.lines, QStringList{"[MeshState] replaced missing cursor %gone: a/0.7 -> a/0.1 (%2)"});
}

TEST_F(MeshStateCursors, WithoutATreeTheCursorIsStoredUnchecked) {
  h.mesh->initMachine(QStringLiteral("fresh"));
  // This machine has no tree yet, so there is nothing to check against. Setting a cursor on an
  // unknown machine, as below, does not create it.
  h.mesh->setCursor(QStringLiteral("fresh"), cursorAt("x", 9, 9, "%9"));
  EXPECT_EQ(h.machine("fresh")->cursor, cursorAt("x", 9, 9, "%9"));
  h.mesh->setCursor(QStringLiteral("none"), cursorAt("x", 9, 9, "%9"));
  EXPECT_EQ(h.machine("none"), nullptr);
}

TEST_F(MeshStateCursors, AnotherPaneResetsTheTerminalCursorPosition) {
  h.mesh->setActive(id, QStringLiteral("%2"), QStringLiteral("a"), 0, 1);
  h.mesh->updateCursorPosition(id, QStringLiteral("%2"), 4, 5, false);
  EXPECT_EQ(m().activeCursorX, 4);
  const int publishes = h.publishes;
  const int saves = h.saves;
  // Neither call may publish or save: the first repeats the stored values, and the second reports
  // for %3 while %2 is the active pane.
  h.mesh->updateCursorPosition(id, QStringLiteral("%2"), 4, 5, false);
  h.mesh->updateCursorPosition(id, QStringLiteral("%3"), 1, 1, true);
  EXPECT_EQ(h.publishes, publishes);
  EXPECT_EQ(h.saves, saves);

  // Selecting the same pane again keeps the position 4,5. The move to %1 resets it to 0,0 and
  // visible, since the old values described the screen of %2.
  h.mesh->setActive(id, QStringLiteral("%2"), QStringLiteral("a"), 0, 1);
  EXPECT_EQ(m().activeCursorY, 5);
  h.mesh->setActive(id, QStringLiteral("%1"), QStringLiteral("a"), 0, 0);
  EXPECT_EQ(m().activeCursorX, 0);
  EXPECT_EQ(m().activeCursorY, 0);
  EXPECT_TRUE(m().activeCursorVisible);
}

TEST_F(MeshStateCursors, SelectingPanesWindowsAndSessions) {
  h.mesh->clearCursor(id);
  h.mesh->setActivePane(id, QStringLiteral("%3"));
  EXPECT_EQ(m().cursor, std::nullopt);  // needs a cursor

  // Selecting a session works without a cursor, unlike selecting a pane. The stored window is its
  // own number, 4, not its position 0 in the list.
  h.mesh->setActiveSession(id, QStringLiteral("b"));
  EXPECT_EQ(m().cursor, cursorAt("b", 4, 0, "%5"));
  h.mesh->setActiveWindow(id, 6);
  EXPECT_EQ(m().cursor, cursorAt("b", 6, 0, "%6"));
  // The pane is looked up beyond the current session, so the cursor crosses from b back to a.
  h.mesh->setActivePane(id, QStringLiteral("%2"));
  EXPECT_EQ(m().cursor, cursorAt("a", 0, 1, "%2"));
  h.lines.clear();
  h.mesh->setActivePane(id, QStringLiteral("%404"));
  EXPECT_EQ(m().cursor, cursorAt("a", 0, 1, "%2"));
  EXPECT_EQ(h.lines, QStringList{"[MeshState] setActivePane(c, %404): pane not in tree, ignoring"});

  // A window that the session lacks clears the cursor, while the unknown pane above left it alone.
  // An unknown session clears it as well.
  h.mesh->setActiveWindow(id, 9);
  EXPECT_EQ(m().cursor, std::nullopt);
  // Session a opens on %2 and not on %1, so the first pane of a window must not be assumed.
  h.mesh->setActiveSession(id, QStringLiteral("a"));
  EXPECT_EQ(m().cursor, cursorAt("a", 0, 1, "%2"));
  h.mesh->setActiveSession(id, QStringLiteral("zz"));
  EXPECT_EQ(m().cursor, std::nullopt);
}

TEST_F(MeshStateCursors, SessionBookkeepingOnlyTouchesKnownSessions) {
  // This has to be a copy: m() refers to live state, and a reference would compare the data with
  // itself.
  const auto before = m().sessionMeta;
  const int saves = h.saves;
  h.mesh->touchSession(id, QStringLiteral("zz"));
  h.mesh->updateLastPane(id, QStringLiteral("%1"), QStringLiteral("zz"), 0);
  EXPECT_EQ(m().sessionMeta, before);
  EXPECT_EQ(h.saves, saves);

  // The time moves before each call so that the new access time differs from the older one and the
  // check cannot pass on a stale value.
  h.clock.advance(Millis(5000));
  h.mesh->updateLastPane(id, QStringLiteral("%3"), QStringLiteral("a"), 1);
  const SessionMeta& a = *m().sessionMeta.find(QStringLiteral("a"));
  EXPECT_EQ(a.lastWindowIndex, 1);
  EXPECT_EQ(a.lastPaneId, QStringLiteral("%3"));
  EXPECT_EQ(a.lastAccessedAt, localNow());
  h.clock.advance(Millis(5000));
  h.mesh->touchSession(id, QStringLiteral("b"));
  EXPECT_EQ(m().sessionMeta.find(QStringLiteral("b"))->lastAccessedAt, localNow());
}

TEST_F(MeshStateCursors, RenameRemoveAndMerge) {
  h.mesh->setActive(id, QStringLiteral("%3"), QStringLiteral("a"), 1, 0);
  const int publishes = h.publishes;
  // Renaming a session to its own name must do nothing, not even publish.
  h.mesh->renameSession(id, QStringLiteral("a"), QStringLiteral("a"));
  EXPECT_EQ(h.publishes, publishes);

  h.mesh->renameSession(id, QStringLiteral("a"), QStringLiteral("z"));
  // The renamed session is listed after b here but is still first in the tree, so the two orders
  // must not be taken for one another.
  EXPECT_EQ(m().sessionMeta.keys(), (QList<QString>{"b", "z"}));
  EXPECT_EQ(m().sessionMeta.find(QStringLiteral("z"))->sessionName, QStringLiteral("z"));
  EXPECT_EQ(m().sessionTree->first().name, QStringLiteral("z"));
  EXPECT_EQ(m().cursor, cursorAt("z", 1, 0, "%3"));

  // The merge drops z from both the metadata and the tree and moves the cursor's session name to
  // b, keeping window 1 although b was set up with windows 4 and 6.
  h.mesh->mergeSession(id, QStringLiteral("z"), QStringLiteral("b"));
  EXPECT_EQ(m().sessionMeta.keys(), QList<QString>{"b"});
  EXPECT_EQ(m().sessionTree->size(), 1);
  // Not checked against the tree until the next tree update.
  EXPECT_EQ(m().cursor, cursorAt("b", 1, 0, "%3"));

  // Taken before both removals, because the last check counts their saves together. Removing the
  // final session leaves an empty tree, not a missing one, and clears the cursor.
  const int saves = h.saves;
  h.mesh->removeSession(id, QStringLiteral("b"));
  EXPECT_TRUE(m().sessionTree->isEmpty());
  EXPECT_TRUE(m().sessionMeta.empty());
  EXPECT_EQ(m().cursor, std::nullopt);
  h.mesh->removeSession(id, QStringLiteral("nothing"));
  EXPECT_EQ(h.saves, saves + 2);
}

}  // namespace
}  // namespace wendrake
