// The work item pages offscreen: the time phrases, the follow-up panel's one-call
// guard, the follow-up lookup, the page's bodies by availability, the "More" sheet,
// the resume result rows and the Activity tab.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>

#include "app/components/resume_result_tile.h"
#include "app/components/work_list/followup_panel.h"
#include "app/providers/connections_provider.h"
#include "app/providers/navigation_history_provider.h"
#include "app/providers/work_feed_provider.h"
#include "app/providers/work_list_source_provider.h"
#include "app/providers/work_nav_provider.h"
#include "app/screens/activity/activity_screen.h"
#include "app/screens/work_feed/work_item_detail_host.h"
#include "app/screens/terminal/terminal_screen.h"
#include "app/screens/work_feed/work_open_sheet.h"
#include "app/services/attention/queue_ranker.h"
#include "app/services/hub/pane_key_resolver.h"
#include "runtime/async/completer.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"
#include "tests/app/screens/work_feed/work_feed_fixture.h"

namespace wendrake {
namespace {

using testing::WorkFeedFixture;

// Rebuilt views retire their old widgets with deleteLater; a lookup must not find them.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The feed as a test sets it: its holder publishes only what the hub answers.
struct FeedStateDoor : Notifier<WorkFeedState> {
  // Naming setState through the derived struct gives access even where it is protected, yet the
  // pointer has the type of a Notifier member. It can therefore be applied to a notifier that is
  // not a FeedStateDoor.
  static void set(Notifier<WorkFeedState>& feed, WorkFeedState next) {
    (void)(feed.*(&FeedStateDoor::setState))(std::move(next));
  }
};

TEST(WorkItemPhrasesTest, ElapsedAndShortAgesReadAsWritten) {
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000LL);
  // A negative age is a time in the future and reads "just now", as does an age of 90 seconds.
  // Units are cut down, not rounded: 13 days are 1 week and 59 days are 8 weeks (59 / 7 = 8.4). At
  // 60 days the phrase changes to months.
  const struct {
    qint64 agoSeconds;
    const char* phrase;
  } cases[] = {
      {90, "just now"},          {-600, "just now"},          {5 * 60, "5 minutes ago"},  {2 * 3600, "2 hours ago"},
      {3600, "1 hour ago"},      {86400, "1 day ago"},        {13 * 86400, "1 week ago"}, {59 * 86400, "8 weeks ago"},
      {60 * 86400, "2 months ago"}, {400 * 86400, "1 year ago"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(workItemElapsedPhrase(now, now.addSecs(-c.agoSeconds)), QString::fromLatin1(c.phrase)) << c.agoSeconds;
  EXPECT_EQ(workItemAbsoluteDate(QDateTime(QDate(2026, 3, 3), QTime(10, 0))), QStringLiteral("3 Mar 2026"));

  const qint64 nowMs = 1'800'000'000'000LL;
  // Zero and negative times mean that no activity is known and give an empty text, while a minute
  // in the future reads "just now". Units are cut down here too: 23 hours 59 minutes is "23h ago",
  // and exactly 24 hours is "1d ago".
  const struct {
    qint64 ms;
    const char* ago;
  } ages[] = {{0, ""},
              {-5, ""},
              {nowMs - 59'000, "just now"},
              {nowMs + 60'000, "just now"},
              {nowMs - 59 * 60'000, "59m ago"},
              {nowMs - (23 * 60 + 59) * 60'000LL, "23h ago"},
              {nowMs - 24 * 3'600'000LL, "1d ago"}};
  for (const auto& a : ages) EXPECT_EQ(resumeResultAgo(nowMs, a.ms), QString::fromLatin1(a.ago)) << a.ms;

  ResumeItem item;
  item.machine = QStringLiteral("demo");
  item.cwd = QStringLiteral("/src/app/");
  // The trailing slash of the folder is ignored, so the last part is app. No activity time is set
  // yet, so the age is left out along with its separator.
  EXPECT_EQ(resumeResultSubtitle(item, nowMs), QStringLiteral("demo \u00B7 app"));
  item.kind = QStringLiteral("suggestion");
  // 120000 ms is two minutes, which adds "2m ago" at the end, while the suggestion kind adds its
  // words in front.
  item.lastActivityMs = nowMs - 120'000;
  EXPECT_EQ(resumeResultSubtitle(item, nowMs), QStringLiteral("Not a match \u00B7 demo \u00B7 app \u00B7 2m ago"));
  for (const auto& [liveness, word] : std::vector<std::pair<const char*, const char*>>{
           {"live", "live"}, {"dormant", "idle"}, {"offline", "offline"}, {"live_unreachable", "resume"}, {"dead", "resume"}})
    EXPECT_EQ(resumeLivenessWord(QString::fromLatin1(liveness)), QString::fromLatin1(word));
}

// Calls the test completes by hand, counting what was asked.
struct ScriptedFollowupCalls {
  // Raised when a call starts, before it waits for its answer, so it counts what was asked even if
  // no answer ever comes.
  int accepts = 0;
  int dismissals = 0;
  std::vector<WorkFollowup> accepted;
  std::optional<QString> dismissedKey;
  // The panel's call stays suspended until the test completes this, which keeps the panel busy for
  // as long as the test needs. One completer serves one answer, so a second attempt needs a new
  // one.
  Completer<bool> acceptAnswer;
  Completer<void> dismissAnswer;

  // The lambdas hold a pointer to this script, so it has to outlive any call the panel makes. They
  // read the completer when they are called, which lets a test put in a new one between two
  // attempts.
  FollowupPanelCalls calls() {
    FollowupPanelCalls c;
    c.accept = [this](std::vector<WorkFollowup> candidates, std::optional<QString>, QString, std::optional<QString>,
                      QString) -> QCoro::Task<bool> {
      ++accepts;
      accepted = candidates;
      co_return co_await acceptAnswer.future();
    };
    c.dismiss = [this](std::optional<QString> key) -> QCoro::Task<void> {
      ++dismissals;
      dismissedKey = key;
      co_await dismissAnswer.future();
    };
    return c;
  }
};

std::vector<WorkFollowup> threeCandidates() {
  // Each candidate has its part: a has markup in its title, b has an empty reason, and c is a
  // plain one for the second attempt.
  return {{QStringLiteral("a"), QStringLiteral("Run <b>tests</b> again"), std::nullopt, QStringLiteral("It failed once")},
          {QStringLiteral("b"), QStringLiteral("Open a PR"), std::nullopt, QString()},
          {QStringLiteral("c"), QStringLiteral("Tidy up"), std::nullopt, QStringLiteral("Loose ends")}};
}

TEST(FollowupPanelTest, OneCallAtATimeAcrossBothActionsAndAFailedAcceptKeepsThePanel) {
  WorkFeedFixture f;
  ScriptedFollowupCalls script;
  auto* panel = f.harness().mount(new FollowupPanel(threeCandidates(), QStringLiteral("node-a:%2"), QStringLiteral("node-a"),
                                                    QStringLiteral("%2"), QStringLiteral("Build"), script.calls()));
  f.harness().settle();
  flushDeletes();
  EXPECT_EQ(f.harness().find<QLabel>(QStringLiteral("followup-heading"))->text(), QStringLiteral("3 follow-ups found"));
  EXPECT_EQ(followupHeading(1), QStringLiteral("1 follow-up found"));
  // Hub text is never read as markup.
  auto* title = f.harness().find<QLabel>(QStringLiteral("followup-title:a"));
  EXPECT_EQ(title->textFormat(), Qt::PlainText);
  EXPECT_EQ(f.harness().find<QWidget>(QStringLiteral("followup-why:b")), nullptr) << "an empty reason has no why";
  // The reason works as a toggle: the first click puts the text in place of the word "why", the
  // second brings the word back. The label is looked up anew each time, since the view is rebuilt.
  ASSERT_TRUE(f.harness().click(QStringLiteral("followup-why:a")));
  f.harness().settle();
  flushDeletes();
  EXPECT_EQ(f.harness().find<QLabel>(QStringLiteral("followup-why:a"))->text(), QStringLiteral("It failed once"));
  ASSERT_TRUE(f.harness().click(QStringLiteral("followup-why:a")));
  f.harness().settle();
  flushDeletes();
  EXPECT_EQ(f.harness().find<QLabel>(QStringLiteral("followup-why:a"))->text(), QStringLiteral("why"));

  // A double tap on Add, then Dismiss all, while the accept runs: one call.
  ASSERT_TRUE(f.harness().click(QStringLiteral("followup-add:b")));
  (void)f.harness().click(QStringLiteral("followup-add:b"));
  // These direct calls go round the buttons, so the methods themselves have to refuse a second
  // call, whatever the widgets allow.
  panel->_accept({threeCandidates()[0]});
  panel->_dismiss();
  f.harness().settle();
  flushDeletes();
  EXPECT_EQ(script.accepts, 1);
  EXPECT_EQ(script.dismissals, 0);
  ASSERT_EQ(script.accepted.size(), 1u);
  // The double tap asked for b and the direct call for a. Finding b shows that the first request
  // is the one that ran.
  EXPECT_EQ(script.accepted[0].candidateId, QStringLiteral("b"));
  EXPECT_TRUE(panel->busy());
  EXPECT_FALSE(f.harness().find<QWidget>(QStringLiteral("followup-dismiss-all"))->isEnabled());
  EXPECT_FALSE(f.harness().find<QWidget>(QStringLiteral("followup-add:c"))->isEnabled());

  // false stands for a failed accept: the panel stops being busy but is not settled, so its
  // buttons have to work again.
  script.acceptAnswer.complete(false);
  f.harness().settle();
  flushDeletes();
  EXPECT_FALSE(panel->busy());
  EXPECT_FALSE(panel->settled());
  EXPECT_TRUE(panel->isVisible()) << "a failed accept leaves the panel for another try";
  EXPECT_TRUE(f.harness().find<QWidget>(QStringLiteral("followup-add:c"))->isEnabled());

  // The next try succeeds: the whole panel goes, and stays gone.
  script.acceptAnswer = Completer<bool>();
  // The new completer above has to be in place before this click, because the call takes its
  // future as it starts. The old one has already given its answer.
  ASSERT_TRUE(f.harness().click(QStringLiteral("followup-add:c")));
  f.harness().settle();
  flushDeletes();
  script.acceptAnswer.complete(true);
  f.harness().settle();
  flushDeletes();
  // The count runs over the whole test: one failed accept and one that succeeded.
  EXPECT_EQ(script.accepts, 2);
  EXPECT_TRUE(panel->settled());
  EXPECT_FALSE(panel->isVisible());
  // Settled is final. New candidates must not bring the panel back after the user has dealt with
  // it.
  panel->setCandidates(threeCandidates());
  EXPECT_FALSE(panel->isVisible());
}

TEST(FollowupPanelTest, DismissAllPostsOnceAndSettlesWhateverTheOutcome) {
  WorkFeedFixture f;
  ScriptedFollowupCalls script;
  auto* panel = f.harness().mount(new FollowupPanel(threeCandidates(), std::nullopt, std::nullopt, QStringLiteral("%2"),
                                                    QStringLiteral("Build"), script.calls()));
  f.harness().settle();
  flushDeletes();
  ASSERT_TRUE(f.harness().click(QStringLiteral("followup-dismiss-all")));
  (void)f.harness().click(QStringLiteral("followup-dismiss-all"));
  // The same guard from the other side: while a dismissal runs, neither another one nor an accept
  // may start.
  panel->_dismiss();
  panel->_accept({threeCandidates()[1]});
  f.harness().settle();
  flushDeletes();
  EXPECT_EQ(script.dismissals, 1);
  EXPECT_EQ(script.accepts, 0);
  EXPECT_EQ(script.dismissedKey, std::nullopt) << "a row without a pane key hands none on";
  // A dismissal returns no value, so the panel has no failure to tell apart here and settles as
  // soon as the call ends.
  script.dismissAnswer.complete();
  f.harness().settle();
  flushDeletes();
  EXPECT_TRUE(panel->settled());
  EXPECT_FALSE(panel->isVisible());

  // An answer after the panel went is dropped.
  ScriptedFollowupCalls late;
  auto* gone = new FollowupPanel(threeCandidates(), std::nullopt, std::nullopt, QStringLiteral("%2"), QString(), late.calls());
  // Starts an accept and leaves it waiting, so that the panel is deleted in the middle of the
  // call.
  gone->_accept({threeCandidates()[0]});
  f.harness().settle();
  flushDeletes();
  delete gone;
  // The coroutine resumes after its panel is gone, so nothing that follows the answer may touch
  // the panel.
  late.acceptAnswer.complete(true);
  f.harness().settle();
  flushDeletes();
  // Confirms that the call had really started, without which the late answer would have tested
  // nothing.
  EXPECT_EQ(late.accepts, 1);
}

TEST(WorkItemFollowupLookupTest, TakesTheFirstRowOfThePaneOnTheItemsMachine) {
  WorkFeedFixture f;
  // Builds one feed row. The pane key and the follow-ups vary independently, so a row can have
  // candidates without a key or the other way round.
  auto row = [&](const char* id, const char* machine, std::optional<QString> paneKey, bool withFollowups) {
    WorkListItem fields = f.item({.id = QString::fromLatin1(id), .title = QStringLiteral("t"), .session = QStringLiteral("s"),
                                  .machine = QString::fromLatin1(machine)});
    WorkListItem out = fields;
    if (withFollowups) out.followups = {WorkFollowup{QStringLiteral("x"), QStringLiteral("Again"), std::nullopt, QString()}};
    out.paneKey = std::move(paneKey);
    return out;
  };
  WorkListSourceData source;
  // Both rows are for pane %2, and the one on the wrong machine comes first. A lookup by pane id
  // alone would return that one.
  source.items = {row("c2:%2", "other", QStringLiteral("other:%2"), true), row("c1:%2", "demo", QStringLiteral("demo-node:%2"), true)};
  ResumeItem item;
  item.machine = QStringLiteral("demo");
  item.paneId = QStringLiteral("%2");
  auto inputs = workItemFollowupInputs(source, item);
  ASSERT_TRUE(inputs);
  EXPECT_EQ(inputs->paneKey, QStringLiteral("demo-node:%2"));
  // The node is the part of the pane key before the colon: demo-node:%2 gives demo-node, which is
  // not the machine name demo.
  EXPECT_EQ(inputs->node, QStringLiteral("demo-node"));
  ASSERT_EQ(inputs->candidates.size(), 1u);

  source.items = {row("c1:%2", "demo", std::nullopt, true)};
  inputs = workItemFollowupInputs(source, item);
  ASSERT_TRUE(inputs);
  // A missing pane key does not stop the lookup. The candidates are still returned, with neither
  // key nor node.
  EXPECT_EQ(inputs->paneKey, std::nullopt);
  EXPECT_EQ(inputs->node, std::nullopt);

  source.items = {row("c2:%2", "other", QStringLiteral("other:%2"), true), row("c1:%2", "demo", std::nullopt, false)};
  EXPECT_FALSE(workItemFollowupInputs(source, item)) << "another machine's pane, or no candidates";
  item.paneId.reset();
  // Without a pane id there is nothing to match rows by, so the result is empty even though the
  // item names a machine.
  EXPECT_FALSE(workItemFollowupInputs(source, item));
}

// The work item page over the screen fixture: a navigator with an overlay, the feed
// as the test sets it, and saved connections.
class WorkItemPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root is the bottom page of the navigator, and the tests also use it as the widget from
    // which pages and sheets are opened.
    root_ = new QWidget;
    nav_ = f.harness().mount(new Navigator(root_, QStringLiteral("home")));
    new OverlayHost(&f.harness().window());
    f.harness().settle();
  flushDeletes();
  }

  // Replaces the whole feed state, so an item left out of the list is unknown to the page
  // afterwards.
  void setFeed(std::vector<ResumeItem> items) {
    WorkFeedState state;
    state.items = std::move(items);
    FeedStateDoor::set(f.container().read(workFeedProvider), std::move(state));
    f.harness().settle();
  flushDeletes();
  }
  void saveConnection(const QString& id, const QString& node) {
    Connection c{.id = id, .name = node};
    // Strands name their machine, and the connection is given the same name as its hub node. A
    // strand whose machine matches no saved connection counts as unsaved.
    c.hubNodeName = node;
    auto done = testing::start(f.container().read(connectionsProvider).add(c));
    // Adding runs as a task, so events are pumped until it has finished, for at most 50 rounds.
    for (int i = 0; i < 50 && !*done; ++i) f.harness().settle();
  flushDeletes();
  }
  static ResumeItem strand(const QString& id, const QString& liveness) {
    ResumeItem item;
    item.conversationId = id;
    // Markup in the title lets the tests check that the title labels are plain text.
    item.title = QStringLiteral("Fix <i>the</i> parser");
    item.machine = QStringLiteral("demo");
    item.cwd = QStringLiteral("/src/parser");
    item.paneId = QStringLiteral("%4");
    item.sessionName = QStringLiteral("build");
    // Deliberately not a number: the terminal page must then get no window index at all, and not
    // 0.
    item.windowIndex = QStringLiteral("x");
    item.liveness = liveness;
    // Just above 0, because 0 means no known activity and would remove the date from the page.
    item.lastActivityMs = 1;
    return item;
  }
  WorkFeedFixture f{true, QSize(720, 900)};
  QWidget* root_ = nullptr;
  Navigator* nav_ = nullptr;
};

TEST_F(WorkItemPageTest, EachAvailabilityShowsItsBody) {
  saveConnection(QStringLiteral("c1"), QStringLiteral("demo"));
  ResumeItem live = strand(QStringLiteral("cv-live"), QStringLiteral("live"));
  ResumeItem resumable = strand(QStringLiteral("cv-res"), QStringLiteral("dead"));
  resumable.paneId.reset();
  resumable.resumeCommand = QStringLiteral("agent --resume abc; rm -rf ~");
  resumable.forkCommand = QStringLiteral("agent --fork abc");
  // A copy that differs only in its id and machine. The machine has no saved connection, and that
  // alone turns resumable into offline.
  ResumeItem offline = resumable;
  offline.conversationId = QStringLiteral("cv-off");
  offline.machine = QStringLiteral("elsewhere");
  ResumeItem nothing = strand(QStringLiteral("cv-none"), QStringLiteral("dead"));
  // No pane and no command to resume or fork: the machine is known, but there is nothing to open.
  nothing.paneId.reset();
  setFeed({live, resumable, offline, nothing});

  // cv-gone is not in the feed, so it has no availability and shows the missing body.
  const struct {
    QString id;
    std::optional<WorkAvailability> availability;
    const char* body;
  } cases[] = {
      {QStringLiteral("cv-live"), WorkAvailability::live, "work-detail-cv-live-%4"},
      {QStringLiteral("cv-res"), WorkAvailability::resumable, "work-detail-archived-body"},
      {QStringLiteral("cv-off"), WorkAvailability::offline, "work-detail-archived-body"},
      {QStringLiteral("cv-none"), WorkAvailability::noSurface, "work-detail-nothing"},
      {QStringLiteral("cv-gone"), std::nullopt, "work-detail-missing"},
  };
  for (const auto& c : cases) {
    if (c.id == QLatin1String("cv-live")) {
      // Kept hidden: a shown terminal would start attaching to a machine that is not there.
      QWidget hidden(&f.harness().window());
      hidden.hide();
      auto* page = new WorkItemDetailHost(c.id, &hidden);
      f.harness().settle();
      flushDeletes();
      EXPECT_EQ(page->availability(), WorkAvailability::live);
      ASSERT_TRUE(page->body());
      EXPECT_EQ(page->body()->objectName(), QString::fromLatin1(c.body));
      auto* terminal = dynamic_cast<TerminalScreen*>(page->body());
      ASSERT_TRUE(terminal);
      // The terminal sits inside the page, so it is embedded, and neither of the two flags below
      // may be set with it.
      EXPECT_TRUE(terminal->params().embedded);
      EXPECT_FALSE(terminal->params().hostManagedGeometry);
      EXPECT_FALSE(terminal->params().warmHandoff);
      EXPECT_EQ(terminal->params().lastWindowIndex, std::nullopt) << "a window index that is not a number";
      EXPECT_EQ(terminal->params().lastPaneId, QStringLiteral("%4"));
      continue;
    }
    openWorkItemDetail(root_, c.id);
    f.harness().settle();
  flushDeletes();
    auto* page = static_cast<WorkItemDetailHost*>(nav_->currentPage());
    // The cast above checks nothing, so the object name has to confirm the page's type before its
    // own methods are used.
    ASSERT_EQ(page->objectName(), QStringLiteral("work-item-detail"));
    EXPECT_EQ(page->availability(), c.availability) << c.id.toStdString();
    ASSERT_TRUE(page->body()) << c.id.toStdString();
    // The expected name may belong to the body itself or to a widget inside it, depending on the
    // availability.
    const bool found = page->body()->objectName() == QLatin1String(c.body) ||
                       page->body()->findChild<QWidget*>(QString::fromLatin1(c.body)) != nullptr;
    EXPECT_TRUE(found) << c.id.toStdString() << " shows " << page->body()->objectName().toStdString();
    auto* title = page->findChild<QLabel*>(QStringLiteral("work-detail-title"));
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    // "More" describes an item, so it is hidden when the item is not in the feed. isVisibleTo asks
    // about the page, whether or not the window is on screen.
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("work-detail-more"))->isVisibleTo(page), c.availability.has_value());
    if (c.id == QLatin1String("cv-res")) {
      // On a saved machine the session is known to have ended, whereas for an offline one, checked
      // below, only the last sighting is known. The captions differ in the same way.
      EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("work-detail-when"))->text().startsWith(QStringLiteral("Ended ")));
      EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("work-detail-dock-caption"))->text().startsWith(QStringLiteral("Resuming creates")));
      EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("work-detail-unreachable")), nullptr);
    }
    if (c.id == QLatin1String("cv-off")) {
      EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("work-detail-when"))->text().startsWith(QStringLiteral("Last seen ")));
      EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("work-detail-dock-caption"))->text().startsWith(QStringLiteral("Resuming needs ")));
      EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("work-detail-unreachable")), nullptr);
    }
    if (c.id == QLatin1String("cv-none")) {
      EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("work-detail-start"))->isEnabled());
    }
    if (c.id == QLatin1String("cv-gone")) {
      // Not pushed over a list it could return to: the detail closes through the nav state.
      f.container().read(workNavProvider).select(QStringLiteral("cv-gone"));
      nav_->pop();
      f.harness().settle();
  flushDeletes();
      // This host is mounted directly and not pushed, so there is no page beneath it to go back
      // to.
      auto* standalone = f.harness().mount(new WorkItemDetailHost(QStringLiteral("cv-gone")));
      f.harness().settle();
  flushDeletes();
      f.container().read(workNavProvider).select(QStringLiteral("cv-gone"));
      // Checked first, so that the list layout after the click is a change the button made and not
      // the starting state.
      ASSERT_EQ(f.container().state(workNavProvider).layout, WorkLayoutMode::detail);
      ASSERT_TRUE(f.harness().click(QStringLiteral("work-detail-back-to-work")));
      f.harness().settle();
      EXPECT_EQ(f.container().state(workNavProvider).layout, WorkLayoutMode::list);
      delete standalone;
      // This case has already popped its page, so it skips the pop at the end of the loop.
      continue;
    }
    nav_->pop();
    f.harness().settle();
  flushDeletes();
  }
}

TEST_F(WorkItemPageTest, TheMoreSheetOffersForkAndFreshOnlyOnASavedMachineAndCopiesTheCommand) {
  saveConnection(QStringLiteral("c1"), QStringLiteral("demo"));
  ResumeItem resumable = strand(QStringLiteral("cv-res"), QStringLiteral("dead"));
  resumable.paneId.reset();
  resumable.resumeCommand = QStringLiteral("agent --resume 'a<b>' && echo hi");
  resumable.forkCommand = QStringLiteral("agent --fork abc");
  ResumeItem offline = resumable;
  offline.conversationId = QStringLiteral("cv-off");
  offline.machine = QStringLiteral("elsewhere");
  // Every optional detail is taken away, so the sheet for this item shows what remains when little
  // is known.
  offline.cwd.reset();
  offline.sessionName.reset();
  offline.resumeCommand.reset();
  offline.lastActivityMs = 0;
  setFeed({resumable, offline});

  openWorkItemDetail(root_, QStringLiteral("cv-res"));
  f.harness().settle();
  flushDeletes();
  auto* page = static_cast<WorkItemDetailHost*>(nav_->currentPage());
  // Called directly, in place of a click on the "More" button.
  page->_showSubstrateSheet();
  f.harness().settle();
  flushDeletes();
  auto* sheet = f.harness().find<QWidget>(QStringLiteral("work-detail-sheet"));
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->findChild<QWidget*>(QStringLiteral("work-detail-fork")));
  auto* fresh = sheet->findChild<WorkSheetActionRow*>(QStringLiteral("work-detail-fresh"));
  ASSERT_TRUE(fresh);
  // The label takes the last part of the working folder: /src/parser gives parser.
  EXPECT_EQ(fresh->title(), QStringLiteral("Start fresh in parser"));
  auto* copy = sheet->findChild<WorkSheetActionRow*>(QStringLiteral("work-detail-copy-resume"));
  ASSERT_TRUE(copy);
  copy->tap();
  f.harness().settle();
  flushDeletes();
  // The command has quotes, angle brackets and ampersands, and has to arrive unchanged, with
  // nothing escaped.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), *resumable.resumeCommand);
  EXPECT_EQ(f.harness().find<QWidget>(QStringLiteral("work-detail-sheet")), nullptr) << "copying closes the sheet";
  nav_->pop();
  f.harness().settle();
  flushDeletes();

  openWorkItemDetail(root_, QStringLiteral("cv-off"));
  f.harness().settle();
  flushDeletes();
  EXPECT_EQ(nav_->currentPage()->findChild<QWidget*>(QStringLiteral("work-detail-when")), nullptr)
      << "no date without a last activity";
  static_cast<WorkItemDetailHost*>(nav_->currentPage())->_showSubstrateSheet();
  f.harness().settle();
  flushDeletes();
  sheet = f.harness().find<QWidget>(QStringLiteral("work-detail-sheet"));
  ASSERT_TRUE(sheet);
  // The machine is not saved, so neither fork nor fresh is offered, although the item still has
  // its fork command. Copying is missing because the resume command was removed.
  EXPECT_FALSE(sheet->findChild<QWidget*>(QStringLiteral("work-detail-fork")));
  EXPECT_FALSE(sheet->findChild<QWidget*>(QStringLiteral("work-detail-fresh")));
  EXPECT_FALSE(sheet->findChild<QWidget*>(QStringLiteral("work-detail-copy-resume")));
  QStringList infos;
  // The prefix work-detail-info: is 17 characters long, so mid(17) leaves the label of the row.
  for (QWidget* w : sheet->findChildren<QWidget*>())
    if (w->objectName().startsWith(QStringLiteral("work-detail-info:"))) infos << w->objectName().mid(17);
  // The rows for the details removed above are left out, not shown empty. These three remain, in
  // this order.
  EXPECT_EQ(infos, (QStringList{QStringLiteral("Machine"), QStringLiteral("Window \u00B7 Pane"), QStringLiteral("State")}));
  f.harness().renderToPng(QStringLiteral("work-item-more-sheet"));
}

TEST_F(WorkItemPageTest, TheOpenSheetRefusesUnsavedOrOfflineMachinesAndOffersTheFittingChoices) {
  saveConnection(QStringLiteral("c1"), QStringLiteral("demo"));
  ResumeItem unsaved = strand(QStringLiteral("cv-u"), QStringLiteral("live"));
  // The strand is live, yet its machine has no saved connection, so it must be refused all the
  // same.
  unsaved.machine = QStringLiteral("elsewhere");
  // The opposite case: the machine is saved, but the strand itself is reported offline.
  ResumeItem offline = strand(QStringLiteral("cv-o"), QStringLiteral("offline"));
  ResumeItem idle = strand(QStringLiteral("cv-i"), QStringLiteral("live"));
  idle.resumeCommand = QStringLiteral("agent --resume i");
  ResumeItem resumable = strand(QStringLiteral("cv-r"), QStringLiteral("dead"));
  resumable.agent = QStringLiteral("demo-agent");
  resumable.sessionId = QStringLiteral("s-1");
  resumable.forkCommand = QStringLiteral("agent --fork s-1");
  setFeed({unsaved, offline, idle, resumable});
  OverlayHost* host = OverlayHost::of(root_);

  // Starts opening an item and returns the task's handle. With a sheet on screen the task is still
  // waiting, and it finishes when the sheet closes.
  auto run = [&](const ResumeItem& item) {
    auto done = testing::start(showWorkOpenSheet(root_, f.container(), item));
    f.harness().settle();
  flushDeletes();
    return done;
  };
  (void)run(unsaved);
  ASSERT_TRUE(host->snackBars().current());
  EXPECT_EQ(host->snackBars().current()->text, QStringLiteral("elsewhere is not connected"));
  // Cleared so that the next check reads the message of its own item and not this one.
  host->snackBars().clear();
  (void)run(offline);
  ASSERT_TRUE(host->snackBars().current());
  EXPECT_EQ(host->snackBars().current()->text, QStringLiteral("demo is offline \u2014 open it again once it reconnects"));
  host->snackBars().clear();
  // Neither refusal may open a sheet: the message is the whole answer.
  EXPECT_EQ(f.harness().find<QWidget>(QString::fromLatin1(kWorkOpenSheetName)), nullptr);

  // A live item whose pane is still counted present, without an agent: reattach.
  auto pending = run(idle);
  auto* sheet = f.harness().find<QWidget>(QString::fromLatin1(kWorkOpenSheetName));
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->findChild<WorkSheetActionRow*>(QStringLiteral("work-open-main"))->title(), QStringLiteral("Continue (reattach)"));
  EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("work-open-summary"))->text(), QStringLiteral("demo \u00B7 parser \u00B7 live"));
  // This item has a resume command but no fork command, so the fork row is absent. The resumable
  // item further down has one and shows it.
  EXPECT_FALSE(sheet->findChild<QWidget*>(QStringLiteral("work-open-fork")));
  OverlayHost::close(sheet);
  f.harness().settle();
  flushDeletes();
  // Closing the sheet without a choice must still end the task that opened it.
  EXPECT_TRUE(*pending);

  (void)run(resumable);
  sheet = f.harness().find<QWidget>(QString::fromLatin1(kWorkOpenSheetName));
  ASSERT_TRUE(sheet);
  auto* main = sheet->findChild<WorkSheetActionRow*>(QStringLiteral("work-open-main"));
  EXPECT_EQ(main->title(), QStringLiteral("Resume in new pane"));
  EXPECT_EQ(main->subtitle(), QStringLiteral("Replays this session's context into a new pane"));
  // The word comes from what can be done with the item: its liveness is dead, but with an agent
  // session to resume it reads resumable.
  EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("work-open-summary"))->text(), QStringLiteral("demo \u00B7 parser \u00B7 resumable"));
  EXPECT_TRUE(sheet->findChild<QWidget*>(QStringLiteral("work-open-fork")));
  EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("work-open-title"))->textFormat(), Qt::PlainText);
  f.harness().renderToPng(QStringLiteral("work-open-sheet"));
  OverlayHost::close(sheet);
  f.harness().settle();
  flushDeletes();

  // A tapped resume result on a machine that is not saved only says so.
  (void)testing::start(handleResumeItemTap(root_, f.container(), unsaved));
  f.harness().settle();
  flushDeletes();
  ASSERT_TRUE(host->snackBars().current());
  EXPECT_EQ(host->snackBars().current()->text, QStringLiteral("elsewhere has no live machine to open"));
  host->snackBars().clear();
  // "resume-fresh" opens the machine, then shows the command to copy; nothing runs it.
  ResumeItem fresh = resumable;
  fresh.action = QStringLiteral("resume-fresh");
  fresh.resumeCommand = QStringLiteral("agent --resume s-1");
  (void)testing::start(handleResumeItemTap(root_, f.container(), fresh));
  f.harness().settle();
  flushDeletes();
  ASSERT_TRUE(host->snackBars().current());
  EXPECT_EQ(host->snackBars().current()->text, QStringLiteral("Run to resume:  agent --resume s-1"));
  EXPECT_EQ(host->snackBars().current()->actionLabel, QStringLiteral("Copy"));
  // Runs what a tap on the snack bar's button would run, and the command reaches the clipboard
  // without the words in front of it.
  host->snackBars().current()->action();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("agent --resume s-1"));
}

// "Needs attention" agrees with the needs-you sheet: an item the user has seen was
// handled and is left out; at most six of the rest, in queue order.
TEST(ActivityScreenTest, NeedsAttentionListsTheUnseenItemsOfTheQueue) {
  QList<AttentionItem> items;
  for (int i = 0; i < 9; ++i) {
    AttentionItem item;
    item.id = QStringLiteral("a%1").arg(i);
    item.node = QStringLiteral("demo");
    // arg replaces %1 and leaves the percent sign before it, so i = 3 gives the pane id %3.
    item.paneId = QStringLiteral("%%1").arg(i);
    // Marks items 0 and 4 as seen, one at the front of the queue and one in the middle.
    if (i == 0 || i == 4) item.seenAt = 1767225600.0 + i;
    items.push_back(item);
  }
  const AttentionQueueRanker ranker(items, PaneKeyResolver());
  // The ranker still counts seen items as actionable. Leaving them out is the work of
  // activityAttentionItems, not of the queue.
  ASSERT_EQ(ranker.actionable().size(), 9);
  QStringList ids;
  for (const AttentionItem& item : activityAttentionItems(ranker)) ids << item.id;
  // Nine items less the two seen ones leave seven, and the limit of six cuts off the last, a8.
  EXPECT_EQ(ids, (QStringList{"a1", "a2", "a3", "a5", "a6", "a7"}));

  QList<AttentionItem> handled = {items[0]};
  EXPECT_TRUE(activityAttentionItems(AttentionQueueRanker(handled, PaneKeyResolver())).isEmpty())
      << "a handled item is not shown as needing attention";
}

// "Needs attention" lists the panes the bell counts: a waiting pane the hub holds no
// unseen item for is listed too (by its row), a queue item whose pane does not wait
// is not, and the panes with an item come first in queue order, titled by it.
TEST(ActivityScreenTest, NeedsAttentionListsThePanesTheBellCounts) {
  WorkListSourceData source;
  // Adds a row and its target under the same id, as both are needed to list a pane that can be
  // opened.
  const auto pane = [&source](int n, WorkAttention attention) {
    const QString paneId = QStringLiteral("%%1").arg(n);
    source.items.push_back(WorkListItem::make({.id = QStringLiteral("c1:") + paneId,
                                               .title = QStringLiteral("pane %1").arg(n),
                                               .machine = QStringLiteral("demo"),
                                               .session = QStringLiteral("main"),
                                               .paneId = paneId,
                                               .attention = attention,
                                               .quiet = n == 1}));
    source.targets.insert(QStringLiteral("c1:") + paneId, WorkListTarget{QStringLiteral("c1"), QStringLiteral("main"), 0, paneId});
  };
  pane(1, WorkAttention::needsYou);  // finished unseen, no item of the hub's
  pane(2, WorkAttention::needsYou);
  pane(3, WorkAttention::idle);
  pane(4, WorkAttention::needsYou);
  // The title travels inside meta as pane_title, and an item without a seenAt counts as unseen.
  const auto item = [](const char* id, const char* paneId, const char* title, std::optional<double> seenAt = {}) {
    AttentionItem out;
    out.id = QString::fromLatin1(id);
    out.node = QStringLiteral("demo");
    out.paneId = QString::fromLatin1(paneId);
    out.sessionName = QStringLiteral("main");
    out.meta = Json{{"pane_title", title}};
    out.seenAt = seenAt;
    return out;
  };
  const AttentionQueueRanker ranker({item("a4", "%4", "tests done"), item("a3", "%3", "idle pane"),
                                     item("a2", "%2", "asks", 1767225600.0)},
                                    PaneKeyResolver({Connection{.id = "c1", .name = "demo"}}));
  QStringList shown;
  for (const ActivityWaitingPane& p : activityWaitingPanes(source, ranker)) shown << p.paneId + u'=' + p.title;
  // Pane %4 has an unseen item, so it comes first and takes that item's title. Pane %3 is idle and
  // drops out despite its item. The item for %2 was seen, so %2 keeps its row title "pane 2" and
  // follows %1 in row order.
  EXPECT_EQ(shown, (QStringList{"%4=tests done", "%1=pane 1", "%2=pane 2"}));
  EXPECT_EQ(shown.size(), int(needsYouRows(source.items).size())) << "Activity and the bell count apart";

  // With nothing waiting the queue reads clear, whatever items the hub still holds.
  for (WorkListItem& row : source.items) row.attention = WorkAttention::idle;
  // The ranker is unchanged and still holds its items, so the empty result comes from the rows
  // alone.
  EXPECT_TRUE(activityWaitingPanes(source, ranker).isEmpty());
}

TEST(ActivityScreenTest, ShowsSixRecentPagesLeavesBriefVisitsOutAndOpensPanesThroughTheRouter) {
  WorkFeedFixture f;
  auto* screen = f.harness().mount(new ActivityScreen);
  f.harness().settle();
  flushDeletes();
  // Both headers carry a label named tag, so each is searched for inside its own header.
  EXPECT_EQ(screen->findChild<QWidget*>(QStringLiteral("activityAttentionHeader"))->findChild<QLabel*>(QStringLiteral("tag"))->text(),
            QStringLiteral("clear"));
  EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("activityQueueClear")));
  EXPECT_EQ(screen->findChild<QWidget*>(QStringLiteral("activityRecentHeader"))->findChild<QLabel*>(QStringLiteral("tag"))->text(),
            QStringLiteral("empty"));
  EXPECT_TRUE(screen->findChild<QWidget*>(QString::fromLatin1(kActivityPastLayoutsRowName)));

  NavigationHistoryNotifier& history = f.container().read(navigationHistoryProvider);
  // Each visit has its own pane and window number, so an opened entry can be told from its
  // neighbours by its address.
  for (int i = 0; i < 8; ++i) {
    TerminalPaneLocation pane;
    pane.address.ref = {QStringLiteral("c1"), QStringLiteral("%%1").arg(i)};
    pane.address.session = QStringLiteral("main");
    pane.address.window = i;
    history.recordVisit(pane, QStringLiteral("pane %1").arg(i), QStringLiteral("demo"));
    // The second visit is left within 12 s: brief.
    f.clock().advance(i == 1 ? Millis(5'000) : Millis(60'000));
  }
  f.harness().settle();
  flushDeletes();
  QStringList titles;
  // Asks for ten rows although six are expected, so that a row past the limit would show up in the
  // list.
  for (int i = 0; i < 10; ++i) {
    if (auto* row = screen->findChild<QWidget*>(QStringLiteral("activityRecent-%1").arg(i)))
      titles << row->findChild<QLabel*>(QStringLiteral("title"))->text();
  }
  // The newest visit comes first.
  EXPECT_EQ(titles, (QStringList{"pane 7", "pane 6", "pane 5", "pane 4", "pane 3", "pane 2"}));
  EXPECT_EQ(screen->findChild<QWidget*>(QStringLiteral("activityRecentHeader"))->findChild<QLabel*>(QStringLiteral("tag"))->text(),
            QStringLiteral("6"));

  ASSERT_TRUE(f.harness().click(QStringLiteral("activityRecent-1")));
  f.harness().settle();
  flushDeletes();
  // Row 1 is the second newest visit, pane 6, and it opens with the window and pane recorded for
  // it.
  EXPECT_EQ(f.router().opened, (QStringList{QStringLiteral("c1/main/6/%6")}));
  // Messages need an overlay host, which this test creates only now because nothing before this
  // point shows one.
  OverlayHost host(&f.harness().window());
  // A settings entry has no pane for the router to open, so the user is told where to find it.
  screen->_openRecent(NavigationHistoryEntry{SettingsLocation{}, QStringLiteral("Settings"), QString(), QDateTime()});
  f.harness().settle();
  flushDeletes();
  ASSERT_TRUE(host.snackBars().current());
  EXPECT_EQ(host.snackBars().current()->text, QStringLiteral("This activity opens from its tab."));
  f.harness().renderToPng(QStringLiteral("activity-page"));

  // Refreshing builds the history again from what was stored.
  NavigationHistoryNotifier* before = &f.container().read(navigationHistoryProvider);
  ASSERT_TRUE(f.harness().click(QStringLiteral("activityRefresh")));
  f.harness().settle();
  flushDeletes();
  EXPECT_EQ(screen->refreshes(), 1);
  // Only the addresses are compared. The old notifier may be gone by now, so neither before nor
  // history may be used after the refresh.
  EXPECT_NE(&f.container().read(navigationHistoryProvider), before);
  // All eight visits are kept, the brief one included: the limit of six applies to what is shown
  // and not to what is stored.
  EXPECT_EQ(f.container().state(navigationHistoryProvider).entries.size(), 8u);
}

}  // namespace
}  // namespace wendrake
