/*
 * Feeds tmux tree listings to the parser and checks the sessions, windows and panes that come out.
 * Most listings are put together by two helpers, one for the ten leading fields of a row and one
 * for the 19 that may follow, so a test can choose between a short and a full line. Tests for
 * broken, oversized and unordered listings stand beside those for single rows. The last test takes
 * its listing from a running tmux server and is skipped when that cannot be started.
 */
#include <gtest/gtest.h>

#include "app/services/tmux/tmux_parser.h"
#include "app/models/hub_tree.h"
#include "runtime/core/log.h"
#include "tests/peers/tmux_server.h"
#include "tests/peers/tmux_tree_listing.h"

namespace wendrake {
namespace {

// One listing line: the first ten fields from the arguments, then `rest` (already
// joined by "|||", beginning with the separator) when given.
QString tmuxRow(const QString& session, int window, const QString& windowName, const QString& pane,
                const QString& width = QStringLiteral("80"), const QString& rest = QString()) {
  // The session id is "$1" whatever the name, while the window id follows the index, so window 3
  // gets "@3". Sessions "a" and "b" of the ordering test therefore share an id and are kept apart
  // by name.
  return QStringList{session, QStringLiteral("$1"), QString::number(window), QStringLiteral("@%1").arg(window),
                     windowName, QStringLiteral("1"), QStringLiteral("0"), pane, QStringLiteral("1"), width}
             .join(QStringLiteral("|||")) +
         rest;
}

// Fields 10 .. 28 after a ten-field row.
QString tmuxRowTail(const QString& title, const QString& flags, const QString& sessionActivity,
                    const QString& paneActivity, const QString& agent = QString()) {
  // Slot n is field n + 10 of the whole line, so the flags in f[8] are field 18. Slots left unset
  // are empty but still written between separators; without them the later fields would move to
  // wrong positions.
  QStringList f(19);
  f[0] = QStringLiteral("40");  // height
  f[1] = QStringLiteral("3");   // left
  f[2] = QStringLiteral("4");   // top
  f[3] = title;
  f[4] = QStringLiteral("vim");
  f[8] = flags;
  f[9] = sessionActivity;
  f[10] = paneActivity;
  f[15] = QStringLiteral("4242");
  f[16] = QStringLiteral("/home/u");
  f[17] = QStringLiteral("1767225600");
  f[18] = agent;
  return QStringLiteral("|||") + f.join(QStringLiteral("|||"));
}

TEST(TmuxParserTest, ErrorListingsAndSkippedLines) {
  struct Case {
    const char* name;
    QString listing;
  };
  // Server messages are recognised whatever their case. Nine fields are one short of the least a
  // row needs, and rows of the application's own sessions are left out by the start of their name.
  const Case cases[] = {
      {"empty", QString()},
      {"no server", QStringLiteral("No Server Running on /tmp/tmux-1000/default")},
      {"connect error", QStringLiteral("error connecting to /tmp/tmux-1000/default (No such file or directory)")},
      {"nine fields", QStringList(9, QStringLiteral("x")).join(QStringLiteral("|||"))},
      {"internal only", tmuxRow(QStringLiteral("wendrake-mobile-anything"), 0, QStringLiteral("w"), QStringLiteral("%1")) +
                            u'\n' +
                            tmuxRow(QStringLiteral("__wendrake_internal_lease__x"), 0, QStringLiteral("w"),
                                    QStringLiteral("%2"))},
  };
  for (const Case& c : cases) EXPECT_TRUE(TmuxParser::parseFullTree(c.listing).isEmpty()) << c.name;
  EXPECT_FALSE(TmuxParser::isServerRunning(u"PERMISSION DENIED"));
  // Empty output is no sign of a missing server: it counts as running, though it parses to no
  // sessions.
  EXPECT_TRUE(TmuxParser::isServerRunning(u""));
}

TEST(TmuxParserTest, TenFieldLineTakesDefaults) {
  // The width "wide" is not a number and falls back to 80, just as the missing height falls back
  // to 24. A bad field costs only its own value, not the row.
  const auto sessions = TmuxParser::parseFullTree(
      tmuxRow(QStringLiteral("s"), 0, QStringLiteral("w"), QStringLiteral("%1"), QStringLiteral("wide")));
  ASSERT_EQ(sessions.size(), 1);
  const TmuxSession& s = sessions[0];
  EXPECT_EQ(s.id, QStringLiteral("$1"));
  EXPECT_EQ(s.windowCount, 1);
  // Zero although one pane was read, so this value is not a count of the parsed panes, unlike the
  // window's paneCount below.
  EXPECT_EQ(s.totalPaneCount, 0);
  EXPECT_FALSE(s.created);
  EXPECT_FALSE(s.lastActivity);
  ASSERT_EQ(s.windows.size(), 1);
  EXPECT_TRUE(s.windows[0].flags.empty());
  EXPECT_EQ(s.windows[0].paneCount, 1);
  const TmuxPane& p = s.windows[0].panes[0];
  EXPECT_EQ(p.width, 80);
  EXPECT_EQ(p.height, 24);
  EXPECT_EQ(p.left, 0);
  EXPECT_EQ(p.top, 0);
  EXPECT_FALSE(p.title);
  EXPECT_FALSE(p.currentCommand);
  EXPECT_FALSE(p.lastActivity);
  EXPECT_EQ(p.sessionId, QStringLiteral("$1"));
  EXPECT_EQ(p.windowId, QStringLiteral("@0"));
  EXPECT_FALSE(p.quiet);
}

TEST(TmuxParserTest, FullLineFieldsFlagsAndTimes) {
  // In the flags "*Zx" the star means current, Z means zoomed and the unknown x is ignored. The
  // three times all differ, so fields read from each other's place would show up in the checks.
  const QString line = tmuxRow(QStringLiteral("proj"), 1, QStringLiteral("edit"), QStringLiteral("%7"),
                               QStringLiteral("120"),
                               tmuxRowTail(QStringLiteral("t"), QStringLiteral("*Zx"), QStringLiteral("1767225000"),
                                           QStringLiteral("1767225100"), QStringLiteral("claude")));
  const auto sessions = TmuxParser::parseFullTree(line);
  ASSERT_EQ(sessions.size(), 1);
  const TmuxSession& s = sessions[0];
  EXPECT_EQ(s.created, QDateTime::fromSecsSinceEpoch(1767225600));
  EXPECT_EQ(s.lastActivity, QDateTime::fromSecsSinceEpoch(1767225000));
  const TmuxWindow& w = s.windows[0];
  EXPECT_EQ(w.flags, (std::set<TmuxWindowFlag>{TmuxWindowFlag::current, TmuxWindowFlag::zoomed}));
  EXPECT_TRUE(w.isCurrent());
  const TmuxPane& p = w.panes[0];
  EXPECT_EQ(p.width, 120);
  EXPECT_EQ(p.height, 40);
  EXPECT_EQ(p.left, 3);
  EXPECT_EQ(p.top, 4);
  EXPECT_EQ(p.title, QStringLiteral("t"));
  EXPECT_EQ(p.currentCommand, QStringLiteral("vim"));
  EXPECT_EQ(p.lastActivity, QDateTime::fromSecsSinceEpoch(1767225100));
  EXPECT_EQ(p.pid, QStringLiteral("4242"));
  EXPECT_EQ(p.currentPath, QStringLiteral("/home/u"));
  // The pane keeps the creation time as the text it came in, while the session above holds it as a
  // date.
  EXPECT_EQ(p.sessionCreated, QStringLiteral("1767225600"));
  EXPECT_EQ(p.agent, QStringLiteral("claude"));
  EXPECT_EQ(p.toText(), QStringLiteral("TmuxPane(0: %7, 120x40, active: true)"));
  EXPECT_EQ(s.toText(), QStringLiteral("TmuxSession(proj, windows: 1, attached: false)"));
}

TEST(TmuxParserTest, MendedFaults) {
  // A pane title holding an error phrase keeps the tree.
  const QString titled = tmuxRow(QStringLiteral("s"), 0, QStringLiteral("w"), QStringLiteral("%1"), QStringLiteral("80"),
                                 tmuxRowTail(QStringLiteral("permission denied"), QString(), QString(), QString()));
  ASSERT_EQ(TmuxParser::parseFullTree(titled).size(), 1);
  // A time too large to be a date is read as absent.
  const QString huge = tmuxRow(QStringLiteral("s"), 0, QStringLiteral("w"), QStringLiteral("%1"), QStringLiteral("80"),
                               tmuxRowTail(QString(), QString(), QStringLiteral("100000000000000000000"),
                                           QStringLiteral("99999999999999")));
  // The two times fail in different ways: the session's 21 digits don't fit a 64-bit integer,
  // while the pane's 14 digits do but lie millions of years ahead. Both are dropped and the row
  // itself is kept.
  const auto sessions = TmuxParser::parseFullTree(huge);
  ASSERT_EQ(sessions.size(), 1);
  EXPECT_FALSE(sessions[0].lastActivity);
  EXPECT_FALSE(sessions[0].windows[0].panes[0].lastActivity);
}

// A daemon's listing of half a million rows (sessions in turn, so every row looks a
// session up) keeps what a machine of the hub's tree may hold and reads no further.
TEST(TmuxParserTest, AListingBeyondAMachinesBoundIsCutWithOneLine) {
  QStringList logged;
  // The sink writes to a local list, so the old one has to be back before the test returns. It is
  // restored right after the parse, ahead of the first ASSERT, since a failing ASSERT leaves the
  // function at once.
  const LogSink previous = setConsoleSink([&](LogLevel, const QString& line) { logged << line; });
  QString sevenSessions;
  for (int s = 0; s < 7; ++s) {
    // The first percent sign of "%%1" is literal, so session s1 gets pane "%1".
    sevenSessions += tmuxRow(QStringLiteral("s%1").arg(s), 0, QStringLiteral("w"), QStringLiteral("%%1").arg(s)) + u'\n';
  }
  // The integer division gives 71428 repeats, which makes 499,996 rows.
  const QString listing = sevenSessions.repeated(500'000 / 7);
  const auto sessions = TmuxParser::parseFullTree(listing);
  setConsoleSink(previous);
  ASSERT_EQ(sessions.size(), 7);
  qsizetype panes = 0;
  for (const TmuxSession& s : sessions) {
    ASSERT_EQ(s.windows.size(), 1);
    panes += s.windows[0].panes.size();
  }
  // Seven sessions and their windows are entries too.
  EXPECT_EQ(panes + 14, kHubTreeMaxEntriesPerMachine);
  EXPECT_EQ(sessions[1].windows[0].panes[0].id, QStringLiteral("%1"));
  // The cut is reported once for the whole listing, not once for each row left out.
  EXPECT_EQ(logged.filter(QStringLiteral("Tree listing too large")).size(), 1);
}

TEST(TmuxParserTest, OrderingAndFirstLineWins) {
  const QString listing = QStringList{
      tmuxRow(QStringLiteral("a"), 3, QStringLiteral("three"), QStringLiteral("%3")),
      tmuxRow(QStringLiteral("a"), 1, QStringLiteral("one"), QStringLiteral("%1")),
      QStringLiteral("   "),
      tmuxRow(QStringLiteral("b"), 0, QStringLiteral("b0"), QStringLiteral("%9")),
      tmuxRow(QStringLiteral("a"), 2, QStringLiteral("two"), QStringLiteral("%2")),
      tmuxRow(QStringLiteral("a"), 1, QStringLiteral("renamed"), QStringLiteral("%4")),
  }.join(u'\n');
  // Windows are sorted by index, so 3, 1, 2 come out as 1, 2, 3, while sessions stay in order of
  // first appearance. The rows of "a" need not be adjacent, and the blank line is skipped. The
  // second row for window 1 adds its pane %4, but the name stays "one" from the first.
  const auto sessions = TmuxParser::parseFullTree(listing);
  ASSERT_EQ(sessions.size(), 2);
  EXPECT_EQ(sessions[0].name, QStringLiteral("a"));
  EXPECT_EQ(sessions[1].name, QStringLiteral("b"));
  const auto& windows = sessions[0].windows;
  ASSERT_EQ(windows.size(), 3);
  EXPECT_EQ(sessions[0].windowCount, 3);
  EXPECT_EQ(windows[0].index, 1);
  EXPECT_EQ(windows[1].index, 2);
  EXPECT_EQ(windows[2].index, 3);
  EXPECT_EQ(windows[0].name, QStringLiteral("one"));
  ASSERT_EQ(windows[0].panes.size(), 2);
  EXPECT_EQ(windows[0].paneCount, 2);
  EXPECT_EQ(windows[0].panes[0].id, QStringLiteral("%1"));
  EXPECT_EQ(windows[0].panes[1].id, QStringLiteral("%4"));
}

TEST(TmuxParserTest, IdentityHelpersAndFieldEquality) {
  TmuxPane a;
  a.id = QStringLiteral("%1");
  TmuxPane b = a;
  b.title = QStringLiteral("changed");
  // Two notions of equality are kept apart: the same-pane check goes by identity and ignores the
  // changed title, while operator== compares the fields and sees it.
  EXPECT_TRUE(sameTmuxPane(a, b));
  EXPECT_NE(a, b);
  TmuxWindow w1{.index = 1, .id = QStringLiteral("@1"), .name = QStringLiteral("x")};
  TmuxWindow w2 = w1;
  w2.name = QStringLiteral("y");
  EXPECT_TRUE(sameTmuxWindow(w1, w2));
  // Index and all else but the name still match, so the id alone is enough to make it another
  // window.
  w2.id = QStringLiteral("@2");
  EXPECT_FALSE(sameTmuxWindow(w1, w2));
  TmuxSession s1{.name = QStringLiteral("s"), .id = QStringLiteral("$1")};
  // Only the window count is replaced; name and id are carried over, which is why both copies
  // still count as the same session.
  const TmuxSession s2 = s1.copyWith({.windowCount = 4});
  EXPECT_TRUE(sameTmuxSession(s1, s2));
  EXPECT_NE(s1, s2);
  EXPECT_EQ(s2.id, QStringLiteral("$1"));
}

// The tmux test peer lists a real server in the same format the parser reads.
TEST(TmuxParserTest, ReadsTheTmuxPeersListing) {
  peers::TmuxServer server({.session = QStringLiteral("demo"), .cols = 100, .rows = 30});
  QString err;
  // A host without a usable tmux skips the test instead of failing it.
  if (!server.start(&err)) GTEST_SKIP() << "tmux unavailable: " << err.toStdString();
  const auto sessions = TmuxParser::parseFullTree(peers::tmuxTreeListing(server));
  ASSERT_EQ(sessions.size(), 1);
  EXPECT_EQ(sessions[0].name, QStringLiteral("demo"));
  EXPECT_TRUE(sessions[0].id.startsWith(u'$'));
  // Creation time, pid and path come from the fields after the first ten, so finding them set
  // shows that the server's rows are read to the far end and not taken as short lines with
  // defaults.
  EXPECT_TRUE(sessions[0].created);
  ASSERT_EQ(sessions[0].windows.size(), 1);
  EXPECT_TRUE(sessions[0].windows[0].isCurrent());
  ASSERT_EQ(sessions[0].windows[0].panes.size(), 1);
  const TmuxPane& pane = sessions[0].windows[0].panes[0];
  EXPECT_TRUE(pane.id.startsWith(u'%'));
  EXPECT_EQ(pane.width, 100);
  EXPECT_TRUE(pane.pid);
  EXPECT_TRUE(pane.currentPath);
}

}  // namespace
}  // namespace wendrake
