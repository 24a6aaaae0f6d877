// The header's link condition, relative times and bell texts; the links text and
// its debounce; the machine paths a candidate resolves to; which URLs are launched.
#include <gtest/gtest.h>

#include <QLabel>
#include <QToolButton>
#include <QToolTip>

#include "app/components/briefing_strip.h"
#include "app/models/mesh_state.h"
#include "app/screens/terminal/terminal_breadcrumb_header.h"
#include "app/screens/terminal/terminal_file_actions.h"
#include "app/screens/terminal/terminal_header_chrome.h"
#include "app/screens/terminal/terminal_link_state.h"
#include "app/screens/terminal/terminal_links_text.h"
#include "app/services/daemon/daemon_records.h"
#include "app/services/device/url_launcher.h"
#include "app/services/session/session_state.h"
#include "runtime/clock/fake_clock.h"
#include "tests/support/test_support.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

using H = TerminalDisplayHealth;
using C = CapabilityState;
using L = LinkCondition;

// Each row pairs a health, an input state, a stream state and a latency with the expected
// condition, and together they fix which rule wins. A live display with a ready stream is judged
// by latency before input: pending input gives slow at 800 but inputLimited at 120. The threshold
// is inclusive, as degraded input is still ready at 799 and slow at 800. Degraded input alone does
// not limit the link, while pending or unavailable input does.
TEST(TerminalLinkCondition, FollowsHealthCapabilitiesAndLatencyInRuleOrder) {
  struct Row {
    H health;
    C input;
    C stream;
    qint64 latency;
    L expected;
  } rows[] = {
      {H::live, C::degraded, C::ready, 799, L::ready},
      {H::live, C::ready, C::ready, 0, L::ready},
      {H::live, C::degraded, C::ready, 800, L::slow},
      {H::live, C::pending, C::ready, 800, L::slow},  // slow whatever the input
      {H::live, C::pending, C::ready, 120, L::inputLimited},
      {H::live, C::unavailable, C::ready, 799, L::inputLimited},
      {H::live, C::ready, C::unavailable, 10, L::unavailable},  // no stream beats a live display
      {H::inactive, C::ready, C::ready, 10, L::unavailable},
      {H::reconnecting, C::ready, C::ready, 10, L::reconnecting},
      {H::transitioning, C::ready, C::ready, 10, L::changing},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(terminalLinkCondition(r.health, r.input, r.stream, r.latency), r.expected)
        << "health " << int(r.health) << " input " << int(r.input) << " latency " << r.latency;
  }
  // The whole struct is compared, so a changed default in any field fails here too. The latency of
  // 42 is carried through as given, even though it has no effect on a ready condition.
  const LinkState published = terminalPublishedLinkState(H::live, C::ready, C::ready, 42);
  EXPECT_EQ(published, (LinkState{L::ready, 0, false, 42}));
}

// The connection state and the default proof are the same in all three cases, so the session state
// alone decides the health. Each of the first two results is then fed to terminalLinkCondition
// with ready capabilities and zero latency, which leaves health as the one thing that can move the
// condition.
TEST(TerminalLinkCondition, HubIoIsUnavailableAndAUserSwitchIsChangingNotReconnecting) {
  TerminalDisplayProof proof;
  SessionState hub;
  hub.ioMode = TerminalIOMode::hub;
  const H hubHealth = terminalDisplayHealthFromProof(DaemonConnectionState::authenticated, proof, hub);
  EXPECT_EQ(hubHealth, H::inactive);
  EXPECT_EQ(terminalLinkCondition(hubHealth, C::ready, C::ready, 0), L::unavailable);

  // The reason string selects the health here. This attach state and the "stream-gap" one below
  // have the same other fields, yet "user-switch" yields transitioning and "stream-gap" yields
  // reconnecting. Renaming either reason where it is produced would change what the header says.
  SessionState switching;
  switching.attach = AttachResyncing{std::nullopt, QStringLiteral("user-switch"), 0, 1};
  const H switchHealth = terminalDisplayHealthFromProof(DaemonConnectionState::authenticated, proof, switching);
  EXPECT_EQ(switchHealth, H::transitioning);
  EXPECT_EQ(terminalLinkCondition(switchHealth, C::ready, C::ready, 0), L::changing);
  EXPECT_FALSE(terminalOutOfSyncBorderActiveFromProof(DaemonConnectionState::authenticated, proof, switching))
      << "a user switch opens no reconnecting window";

  // The counterpart of the switch: a resync the user did not ask for must still read as
  // reconnecting, so the exception for "user-switch" cannot be widened to every resync.
  SessionState recovering;
  recovering.attach = AttachResyncing{std::nullopt, QStringLiteral("stream-gap"), 0, 1};
  EXPECT_EQ(terminalDisplayHealthFromProof(DaemonConnectionState::authenticated, proof, recovering), H::reconnecting);
}

TEST(TerminalHeaderTexts, RelativeTimesAndUnreadBell) {
  // Large enough that the oldest case, 20 days or 1,728,000,000 ms, still leaves a positive
  // timestamp after the subtraction.
  const qint64 now = 10'000'000'000;
  const qint64 s = 1000, m = 60 * s, h = 60 * m, d = 24 * h;
  const std::pair<qint64, const char*> times[] = {
      {59 * s, "now"},   {60 * s, "1m ago"},        {3 * m, "3m ago"},  {5 * h, "5h ago"},
      {2 * d, "2d ago"}, {6 * d + 23 * h, "6d ago"}, {7 * d, "1w ago"}, {20 * d, "2w ago"},
  };
  // Units are rounded down, never up: 59 s is "now" and 60 s is "1m ago", 6 days 23 hours stays
  // "6d ago", and 20 days is "2w ago" because 20 / 7 is cut to 2.
  for (const auto& [ago, text] : times) EXPECT_EQ(formatRelativeTimeShort(now, now - ago), QString::fromLatin1(text)) << ago;

  EXPECT_EQ(unreadIndicatorTooltip(0), QStringLiteral("No unread work items"));
  EXPECT_EQ(unreadIndicatorTooltip(1), QStringLiteral("1 work item with unread activity"));
  EXPECT_EQ(unreadIndicatorTooltip(12), QStringLiteral("12 work items with unread activity"));
  // Zero gives an empty badge text, not "0". The badge caps its number, so 12 becomes "9+" while 9
  // is still shown as it is; the tooltip above keeps the exact count and switches to the singular
  // at 1.
  EXPECT_EQ(unreadBadgeText(0), QString());
  EXPECT_EQ(unreadBadgeText(1), QStringLiteral("1"));
  EXPECT_EQ(unreadBadgeText(9), QStringLiteral("9"));
  EXPECT_EQ(unreadBadgeText(12), QStringLiteral("9+"));
}

TEST(TerminalHeaderTexts, ThePaneTitleIsAPaneTitleWithTheBriefingsEmojiAndTheBriefingAfterIt) {
  MachineState machine;
  TmuxPane pane;
  pane.id = QStringLiteral("%3");
  pane.active = true;
  pane.currentCommand = QStringLiteral("claude");
  TmuxWindow window;
  window.name = QStringLiteral("build");
  window.active = true;
  window.panes = {pane};
  TmuxSession session;
  session.name = QStringLiteral("main");
  session.windows = {window};
  machine.sessionTree = QList<TmuxSession>{session};
  // The cursor points at the session, window and pane built above. The first call below passes no
  // pane id, so the cursor is what ties that call to a pane.
  machine.cursor = TmuxCursor{QStringLiteral("main"), 0, 0, QStringLiteral("%3")};

  // Built before the briefing is inserted, so this is the baseline: the title comes from the text
  // passed in and the emoji stays empty.
  BreadcrumbHeaderInputs plain = breadcrumbHeaderInputsFor(&machine, std::nullopt, QStringLiteral("studio"),
                                                           QStringLiteral("Release notes"), 0);
  EXPECT_EQ(plain.paneTitle.primary, QStringLiteral("Release notes"));
  EXPECT_TRUE(plain.paneTitle.emoji.isEmpty()) << "no briefing, no glyph";

  PaneStateProjection briefing;
  briefing.title = QStringLiteral("Release notes");
  // The spaces around the emoji are deliberate input: the expected value below has none, so the
  // builder has to trim it.
  briefing.titleEmoji = QStringLiteral(" \U0001F4DD ");
  briefing.summary = QStringLiteral("Drafting the changelog");
  // Briefings are keyed by pane id. The key must match the pane id handed to the next call, or the
  // emoji and the summary would not be found.
  machine.hubData.briefings.insert(QStringLiteral("%3"), briefing);
  BreadcrumbHeaderInputs in = breadcrumbHeaderInputsFor(&machine, QStringLiteral("%3"), QStringLiteral("studio"),
                                                        QStringLiteral("Release notes"), 0);
  EXPECT_EQ(in.paneTitle.emoji, QStringLiteral("\U0001F4DD"));
  EXPECT_EQ(in.briefing, QStringLiteral("Drafting the changelog"));

  testing::WidgetHarness harness;
  auto* header = harness.mount(new BreadcrumbHeader);
  header->resize(420, kBreadcrumbHeaderHeight);
  // The secondary line is set by hand so that the header has one to drop. The inputs may carry two
  // lines, but the title widget must end up with just the primary.
  in.paneTitle.secondary = QStringLiteral("second language");
  header->setInputs(in);
  harness.settle();
  EXPECT_EQ(header->paneTitle()->lines().primary, QStringLiteral("Release notes"));
  EXPECT_FALSE(header->paneTitle()->lines().secondary) << "one line in the header";
  EXPECT_EQ(header->paneTitle()->lines().emoji, QStringLiteral("\U0001F4DD"));
  // A briefing that says something is the strip in the title's place.
  EXPECT_TRUE(header->briefingStrip()->isVisible());
  // Strip, title and label compete for the same place. With a briefing view present the strip
  // replaces both others, so exactly one of the three is visible.
  EXPECT_FALSE(header->paneTitle()->isVisible());
  EXPECT_FALSE(header->briefingLabel()->isVisible());

  // Without the briefing's view only its text is known: the title, then the text.
  in.briefingView = {};
  header->setInputs(in);
  harness.settle();
  EXPECT_FALSE(header->briefingStrip()->isVisible());
  EXPECT_TRUE(header->briefingLabel()->isVisible());
  EXPECT_TRUE(header->briefingLabel()->text().startsWith(QStringLiteral(" \u00B7 Drafting")));
  // QRect::right() is the last column inside the rectangle, so a title ending directly before the
  // label still passes, while an overlap fails.
  EXPECT_LE(header->paneTitle()->geometry().right(), header->briefingLabel()->geometry().left());

  header->resize(220, kBreadcrumbHeaderHeight);
  harness.settle();
  // Measured with the label's own font, since another font would give another width. The text held
  // by the label must itself be shortened to fit; relying on the widget to clip a longer string
  // would fail this check.
  const QFontMetrics metrics(header->briefingLabel()->font());
  EXPECT_LE(metrics.horizontalAdvance(header->briefingLabel()->text()), header->briefingLabel()->width())
      << "a narrow header cuts the briefing, not the row";

  // The briefing view is already empty at this point, so clearing the text removes the last source
  // of a briefing. The label must be hidden by setInputs itself, as no settle follows.
  in.briefing.clear();
  header->setInputs(in);
  EXPECT_FALSE(header->briefingLabel()->isVisible());
}

// The "Recent pages" tip stayed on screen after the pane it led to had opened.
TEST(TerminalHeaderTips, ARecentPagesTipGoesWithThePopupTheHeaderOrThePaneItWasAbout) {
  FakeClock clock;
  testing::WidgetHarness harness;
  auto* header = harness.mount(new BreadcrumbHeader);
  header->resize(420, kBreadcrumbHeaderHeight);
  BreadcrumbHeaderInputs in;
  in.sessionName = QStringLiteral("main");
  in.paneLabel = QStringLiteral("%1");
  header->setInputs(in);
  int popups = 0;
  // The callback just counts and opens nothing, so the tip has to be dismissed by the header's own
  // click handling and not by a real popup taking focus.
  header->onRecentPages = [&popups](QWidget*) { ++popups; };
  harness.settle();
  QToolButton* recent = header->recentPagesButton();
  EXPECT_EQ(recent->toolTip(), QStringLiteral("Recent pages"));
  // Every case below starts by raising the tip again, because the case before it ends with the tip
  // gone. The assertion returns from this lambda alone, so after a failure the test body carries
  // on.
  auto raiseTip = [&] {
    QToolTip::showText(recent->mapToGlobal(QPoint(4, 4)), recent->toolTip(), recent);
    ASSERT_TRUE(QToolTip::isVisible());
  };
  // Qt lets a hidden tip go on its own short timer; one left up stays for seconds.
  auto tipGoes = [] { return testing::waitFor([] { return !QToolTip::isVisible(); }, 2000); };

  raiseTip();
  recent->click();
  EXPECT_EQ(popups, 1);
  EXPECT_TRUE(tipGoes()) << "the popup answers the tip";

  raiseTip();
  // The header and its button stay the same and visible; the changed pane label is the sole reason
  // for the tip to go.
  in.paneLabel = QStringLiteral("%2");
  header->setInputs(in);
  EXPECT_TRUE(tipGoes()) << "another pane in the same header";

  raiseTip();
  header->hide();
  EXPECT_TRUE(tipGoes()) << "a hidden header takes its tips with it";
}

TerminalLinkCandidate linkOnRow(int row, const QString& target) {
  return TerminalLinkCandidate{target, true, false, {TerminalLinkSegment{row, 2, 2 + int(target.size())}}};
}

TEST(TerminalLinksText, HistoryPrecedesTheTextAndMovesTheLinksDown) {
  const QList<TerminalLinkCandidate> links{linkOnRow(0, QStringLiteral("https://a.test"))};
  EXPECT_EQ(terminalLinksTextFor(QStringLiteral("$ x"), QStringLiteral("h0\nh1")), QStringLiteral("h0\nh1\n$ x"));
  const auto shifted = terminalLinkCandidatesForLinksText(links, QStringLiteral("h0\nh1"));
  ASSERT_TRUE(shifted && shifted->size() == 1);
  EXPECT_EQ(shifted->front().segments.front().lineIndex, 2);

  // The separator is added when both parts have text. A missing or empty history leaves no leading
  // line feed, and an empty text leaves no trailing one, which would otherwise add a blank row.
  EXPECT_EQ(terminalLinksTextFor(QStringLiteral("$ x"), QString()), QStringLiteral("$ x"));
  EXPECT_EQ(terminalLinksTextFor(QStringLiteral("$ x"), std::nullopt), QStringLiteral("$ x"));
  EXPECT_EQ(terminalLinksTextFor(QString(), QStringLiteral("h0")), QStringLiteral("h0"));
  EXPECT_EQ(terminalLinkCandidatesForLinksText(links, QString()), links) << "no history leaves the rows";
}

// The text is compared as joined, whichever parts make it.
TEST(TerminalLinksText, DataEqualByTheJoinedText) {
  const std::optional<QList<TerminalLinkCandidate>> none;
  struct Row {
    const char* name;
    TerminalLinksData a;
    TerminalLinksData b;
    bool same;
  };
  const QString history = QStringLiteral("h0\nh1");
  // Equality must not depend on where the text is cut: "h0" with "h1\n$" joins to the same
  // "h0\nh1\n$" as "h0\nh1" with "$". The equal copy has its own buffer, so comparing pointers is
  // not enough. An extra line feed at the cut gives "h0\nh1\n\n$", which differs.
  const Row rows[] = {
      {"one history object", {history, QStringLiteral("$"), none}, {history, QStringLiteral("$"), none}, true},
      {"an equal copy", {history, QStringLiteral("$"), none}, {QString(history.constData(), history.size()), QStringLiteral("$"), none}, true},
      {"cut elsewhere", {QStringLiteral("h0"), QStringLiteral("h1\n$"), none}, {history, QStringLiteral("$"), none}, true},
      {"no history, or an empty one", {std::nullopt, QStringLiteral("$"), none}, {QString(), QStringLiteral("$"), none}, true},
      {"all in the history", {QStringLiteral("h0\n$"), QString(), none}, {QStringLiteral("h0"), QStringLiteral("$"), none}, true},
      {"a row scrolled on", {QStringLiteral("h1\nh2"), QStringLiteral("$"), none}, {history, QStringLiteral("$"), none}, false},
      {"the last unit", {history, QStringLiteral("$ a"), none}, {history, QStringLiteral("$ b"), none}, false},
      {"a feed more", {history, QStringLiteral("\n$"), none}, {history, QStringLiteral("$"), none}, false},
      {"other links", {history, QStringLiteral("$"), QList<TerminalLinkCandidate>{linkOnRow(0, QStringLiteral("https://a.test"))}},
       {history, QStringLiteral("$"), none}, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.a == r.b, r.same) << r.name;
    // Checked in both directions, because a comparison that walks two differently cut texts could
    // treat its left and right sides differently.
    EXPECT_EQ(r.b == r.a, r.same) << r.name;
    if (r.same && r.a.candidates == r.b.candidates) {
      EXPECT_EQ(r.a.text(), r.b.text()) << r.name;
    }
  }
}

// Each schedule call restarts the 250 ms quiet period. The calls fall at 0, 100 and 200 ms, so
// nothing is published at 449 ms and the one publish comes at 450 ms with the last text. Without
// the restart the first call would already have fired at 250 ms.
TEST(TerminalLinksText, UpdatesWithinTheQuietPeriodPublishOnceWithTheLastText) {
  FakeClock clock;
  bool usable = true;
  TerminalLinksText links([&] { return usable; });
  int publishes = 0;
  auto sub = links.data().addListener([&] { ++publishes; });

  links.schedule(QStringLiteral("a"), std::nullopt, std::nullopt);
  clock.advance(Millis(100));
  links.schedule(QStringLiteral("ab"), std::nullopt, std::nullopt);
  clock.advance(Millis(100));
  links.schedule(QStringLiteral("abc"), std::nullopt, std::nullopt);
  clock.advance(Millis(249));
  EXPECT_EQ(publishes, 0);
  clock.advance(Millis(1));
  EXPECT_EQ(publishes, 1);
  EXPECT_EQ(links.published().text(), QStringLiteral("abc"));

  // The same text and an equal list: nothing is scheduled, and the list stays shared.
  const QList<TerminalLinkCandidate> list{linkOnRow(0, QStringLiteral("https://b.test"))};
  // setNow publishes at once, without the quiet period. The text is still "abc", but the
  // candidates go from none to a list of one, and that alone counts as a change.
  links.setNow(QStringLiteral("abc"), list, std::nullopt);
  EXPECT_EQ(publishes, 2);
  const QList<TerminalLinkCandidate> equal{linkOnRow(0, QStringLiteral("https://b.test"))};
  links.schedule(QStringLiteral("abc"), equal, std::nullopt);
  EXPECT_FALSE(links.isPending());

  // A change that reverts before the quiet period ends never publishes the stale text.
  links.schedule(QStringLiteral("abcd"), list, std::nullopt);
  // Scheduling what is already published has to cancel the pending "abcd", not merely skip itself.
  // Otherwise the old timer would fire within the 300 ms below and raise the count to 3.
  links.schedule(QStringLiteral("abc"), list, std::nullopt);
  clock.advance(Millis(300));
  EXPECT_EQ(publishes, 2);
  EXPECT_EQ(links.published().text(), QStringLiteral("abc"));

  // An unusable screen drops the publish.
  usable = false;
  links.schedule(QStringLiteral("zzz"), std::nullopt, std::nullopt);
  clock.advance(Millis(300));
  EXPECT_EQ(links.published().text(), QStringLiteral("abc"));
}

// A relative path is tried in the working folder first and then in its parents, nearest first,
// stopping before the root. A path starting with "~/" or "/" has a single candidate, and an empty
// list means there is nothing to look up.
TEST(TerminalPaths, CandidatesTriedForEachKindOfPath) {
  const QString home = QStringLiteral("/home/u");
  const QString cwd = QStringLiteral("/home/u/proj");
  struct Row {
    const char* path;
    QStringList expected;
  } rows[] = {
      {"src/a.c", {"/home/u/proj/src/a.c", "/home/u/src/a.c", "/home/src/a.c"}},  // never "/src/a.c"
      {"./a.c", {"/home/u/proj/a.c", "/home/u/a.c", "/home/a.c"}},
      {"~/notes.md", {"/home/u/notes.md"}},
      {"~", {"/home/u"}},
      {"~bob/x", {}},  // another account's home is not looked up
      {"/etc/hosts", {"/etc/hosts"}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(remotePathCandidates(QString::fromLatin1(r.path), home, cwd), r.expected) << r.path;
  }
  // A deep folder shows the other limit: the walk ends after three parents, so "/a/a" is not tried
  // although "/a" is not the root.
  EXPECT_EQ(remotePathCandidates(QStringLiteral("a"), home, QStringLiteral("/a/b/c/d/e")),
            (QStringList{"/a/b/c/d/e/a", "/a/b/c/d/a", "/a/b/c/a", "/a/b/a"}))
      << "the folder and three parents";
  // Each kind of path needs its own base. A relative path without a working folder does not fall
  // back to the home, and a "~" path without a home does not fall back to the working folder.
  EXPECT_TRUE(remotePathCandidates(QStringLiteral("a.c"), home, std::nullopt).isEmpty());
  EXPECT_TRUE(remotePathCandidates(QStringLiteral("~/a"), std::nullopt, cwd).isEmpty());

  EXPECT_EQ(stripPathLineSuffix(QStringLiteral("src/a.c:12:4")), QStringLiteral("src/a.c"));
  EXPECT_EQ(stripPathLineSuffix(QStringLiteral("src/a.c:12")), QStringLiteral("src/a.c"));
  // Only a numeric suffix is taken for a line or column, so a name that contains a colon survives.
  EXPECT_EQ(stripPathLineSuffix(QStringLiteral("a:b")), QStringLiteral("a:b"));
  EXPECT_EQ(parentFolderForBrowser(QStringLiteral("/var/log")), QStringLiteral("/var"));
  EXPECT_EQ(parentFolderForBrowser(QStringLiteral("/etc")), QStringLiteral("/"));
}

TEST(TerminalUrls, OnlyWebAndMailUrlsAreLaunchedAndTheLogKeepsSchemeAndHost) {
  const std::pair<const char*, bool> rows[] = {
      {"https://example.com/a?token=s3cret", true},
      {"http://example.com", true},
      {"mailto:ada@example.com", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/x", false},
      {"vscode://open?x", false},
      {"not a url", false},
  };
  // An allow list of schemes: http, https and mailto pass, and anything else, including text with
  // no scheme, yields no URL to launch.
  for (const auto& [text, launched] : rows) EXPECT_EQ(launchableUrl(QString::fromLatin1(text)).has_value(), launched) << text;

  // The path, query and fragment may carry secrets, so the summary drops all three and keeps the
  // scheme and the host, in lower case. A mail URL has no host, and its address is left out too,
  // leaving "mailto:".
  const QString summary = urlLogSummary(QStringLiteral("https://Example.com/reset?token=s3cret#x"));
  EXPECT_EQ(summary, QStringLiteral("https://example.com"));
  EXPECT_FALSE(summary.contains(QStringLiteral("s3cret")));
  EXPECT_EQ(urlLogSummary(QStringLiteral("mailto:ada@example.com")), QStringLiteral("mailto:"));
}

}  // namespace
}  // namespace wendrake
