// Past project layouts against the test hub: grouped per machine, newest first; a
// restore asks first, sends the snapshot with replace on, reports each outcome and
// opens the restored project; a result that comes after the page closed is dropped.
#include <QLabel>
#include <QTest>

#include "app/components/themed_text.h"
#include "app/screens/sessions/past_sessions_screen.h"
#include "app/screens/terminal/pane_switch/pane_open_router.h"
#include "tests/app/screens/pairing/onboarding_fixture.h"
#include "tests/peers/hub_session_history.h"

namespace wendrake {
namespace {

QDateTime at(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime(); }

// Each snapshot has two panes and one window, which is where "1 window" and "2 panes" in the
// expected question come from.
MeshSessionSnapshot snap(const char* node, const char* session, qint64 ms) {
  return MeshSessionSnapshot{.node = QString::fromLatin1(node),
                             .sessionName = QString::fromLatin1(session),
                             .observedAt = at(ms),
                             .paneCount = 2,
                             .windowCount = 1};
}

// The input starts with beta, yet alpha must come first, so the groups follow the name and not the
// order of arrival. Within alpha, a2 at 3000 goes ahead of a1 at 1000.
TEST(PastSessionsGrouping, GroupsByMachineNewestFirstOrderedByName) {
  const std::vector<MeshSessionSnapshot> snaps{snap("beta", "b1", 1000), snap("alpha", "a1", 1000),
                                               snap("alpha", "a2", 3000), snap("beta", "b2", 2000)};
  auto groups = groupSnapshotsByMachine(snaps, {});
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].displayName, QStringLiteral("alpha"));
  EXPECT_EQ(groups[0].snapshots[0].sessionName, QStringLiteral("a2"));
  EXPECT_EQ(groups[1].snapshots[0].sessionName, QStringLiteral("b2"));
  // A saved connection names its node; capitals sort first.
  groups = groupSnapshotsByMachine(
      snaps, {Connection{.id = QStringLiteral("c"), .name = QStringLiteral("Zed"), .hubNodeName = QStringLiteral("beta")}});
  // The connection's name replaces the node's name for display and for sorting, while the group
  // keeps "beta" as its node, the name a restore has to send.
  EXPECT_EQ(groups[0].displayName, QStringLiteral("Zed"));
  EXPECT_EQ(groups[0].node, QStringLiteral("beta"));
}

// The rows fix which detail wins: a mismatch comes before the reason, the reason before the fixed
// word "verification_failed". No result at all means that the hub gave no usable answer.
TEST(PastSessionsGrouping, OutcomesAndTheQuestion) {
  struct {
    std::optional<MeshSessionRestoreResult> result;
    const char* text;
  } rows[] = {
      {std::nullopt, "Restore failed \u2014 hub unavailable or unauthorized."},
      {MeshSessionRestoreResult{.ok = false, .reason = QStringLiteral("busy"), .mismatches = {QStringLiteral("pane %2 missing")}},
       "Restore incomplete: pane %2 missing"},
      {MeshSessionRestoreResult{.ok = false, .reason = QStringLiteral("busy")}, "Restore incomplete: busy"},
      {MeshSessionRestoreResult{.ok = false}, "Restore incomplete: verification_failed"},
      {MeshSessionRestoreResult{.ok = true, .restoredPanes = 3}, "Restored demo (3 work items)."},
  };
  for (const auto& row : rows) EXPECT_EQ(pastSessionsOutcomeText(row.result, QStringLiteral("demo")), QString::fromUtf8(row.text));
  // The snapshot is at 0 and the present at 30 000 ms, and half a minute still reads as "just
  // now". The question names the machine by the display name passed in, not by the snapshot's
  // node.
  const QString asked = pastSessionsConfirmText(snap("alpha", "demo", 0), QStringLiteral("Lab"), at(30'000));
  EXPECT_EQ(asked, QStringLiteral("Recreate \"demo\" on Lab from just now?\n\n1 window \u00b7 2 panes\n\nIf the project "
                                  "already exists on that machine, it will be replaced."));
}

// Stands in for the real router and finishes at once without opening anything. Both entry points
// write to one list, so the tests do not depend on which of them the page calls. A request without
// a session name is recorded with an empty one.
class RecordingRouter final : public PaneOpenRouter {
 public:
  QCoro::Task<void> open(QWidget*, const QString& connectionId, PaneOpenOptions request) override {
    opened.push_back({connectionId, request.sessionName.value_or(QString())});
    co_return;
  }
  QCoro::Task<void> openWithContainer(Navigator&, ProviderContainer&, const QString& connectionId,
                                      PaneOpenOptions request) override {
    opened.push_back({connectionId, request.sessionName.value_or(QString())});
    co_return;
  }
  std::vector<std::pair<QString, QString>> opened;
};

class PastSessionsTest : public testing::OnboardingTest {
 protected:
  // The base SetUp calls this while it connects the client, when the router member already exists.
  // The cast gives the override the base pointer type, and the container borrows the router
  // without owning it.
  std::vector<Override> extraOverrides() override { return {overrideWithValue(paneOpenRouterProvider, (PaneOpenRouter*)&router)}; }
  void SetUp() override {
    OnboardingTest::SetUp();
    // The same instant is kept in entriesAt, so a test can work out the exact time of an entry:
    // "work" lies at entriesAt - 60 000.
    const qint64 now = entriesAt = QDateTime::currentMSecsSinceEpoch();
    history.setEntries({peers::HubSessionHistory::entry(QStringLiteral("lab-node"), QStringLiteral("demo"), now - 600'000, 1, 2),
                        peers::HubSessionHistory::entry(QStringLiteral("lab-node"), QStringLiteral("work"), now - 60'000, 2, 5),
                        peers::HubSessionHistory::entry(QStringLiteral("other"), QStringLiteral("misc"), now - 7200'000, 1, 1)});
    // Only lab-node gets a saved connection, so its group is titled "Lab" and the other machine
    // keeps its node name. The resulting order of cards is work, demo, misc.
    auto added = testing::start(container->read(connectionsProvider).add(
        Connection{.id = QStringLiteral("lab"), .name = QStringLiteral("Lab"), .createdAt = QDateTime::currentDateTime(),
                   .hubNodeName = QStringLiteral("lab-node")}));
  ASSERT_TRUE(settle([&] { return added->has_value(); }));
  }
  // Waits for as many cards as there are entries. The check is an EXPECT because a fatal ASSERT
  // can only be used in a function that returns void.
  PastSessionsScreen* open() {
    auto* page = mountPage(new PastSessionsScreen);
    EXPECT_TRUE(advanceUntil([&] { return cards().size() == 3; }));
    return page;
  }
  // Without the flush, cards replaced by a newer render would still be children of the window and
  // could be counted twice. The flush runs on every call, so each poll of a wait sees the current
  // set.
  QList<QWidget*> cards() const {
    // Cards of earlier renders go on the next turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<QWidget*> out;
    for (QWidget* w : harness->window().findChildren<QWidget*>()) {
      if (w->objectName().startsWith(QStringLiteral("pastSessionsCard-")) && w->isVisible()) out << w;
    }
    return out;
  }
  // Only a visible question counts, so one that was dismissed but not yet deleted is not taken for
  // the next one.
  QWidget* confirm() const {
    for (QWidget* w : harness->window().findChildren<QWidget*>(QStringLiteral("pastSessionsConfirm"))) {
      if (w->isVisible()) return w;
    }
    return nullptr;
  }
  // An index past the end yields a null card and a false result, so the caller's ASSERT fails with
  // a message instead of the test crashing.
  bool restoreCard(int index) {
    QWidget* card = cards().value(index);
    if (!card) return false;
    auto* button = card->findChild<QWidget*>(QStringLiteral("pastSessionsRestoreButton"));
    if (!button) return false;
    QTest::mouseClick(button, Qt::LeftButton);
    harness->settle();
    return true;
  }
  RecordingRouter router;
  qint64 entriesAt = 0;
  peers::HubSessionHistory history{hub};
};

TEST_F(PastSessionsTest, ConfirmedRestoreSendsTheSnapshotAndOpensTheProject) {
  open();
  // The Lab group comes first (capital), its newest snapshot on top.
  EXPECT_TRUE(cards()[0]->objectName().contains(QStringLiteral("lab-node:work:")));
  harness->renderToPng(QStringLiteral("past-layouts"));

  ASSERT_TRUE(restoreCard(0));
  ASSERT_TRUE(advanceUntil([&] { return confirm() != nullptr; }));
  const QString asked = confirm()->findChild<QLabel*>(QStringLiteral("pastSessionsConfirmText"))->text();
  EXPECT_TRUE(asked.startsWith(QStringLiteral("Recreate \"work\" on Lab from 1m ago?"))) << asked.toStdString();
  EXPECT_TRUE(asked.endsWith(QStringLiteral("it will be replaced.")));
  ASSERT_TRUE(harness->click(QStringLiteral("pastSessionsConfirmCancel")));
  advance(Millis(500));
  // Half a second after Cancel no restore may have been sent. The same card is then used again,
  // which also shows that cancelling leaves it usable.
  EXPECT_TRUE(history.restoreBodies().empty());

  ASSERT_TRUE(restoreCard(0));
  ASSERT_TRUE(advanceUntil([&] { return confirm() != nullptr; }));
  ASSERT_TRUE(harness->click(QStringLiteral("pastSessionsConfirmRestore")));
  ASSERT_TRUE(advanceUntil([&] { return !router.opened.empty(); }));
  ASSERT_EQ(history.restoreBodies().size(), 1u);
  const Json body = history.restoreBodies()[0];
  EXPECT_EQ(body.value("node", ""), "lab-node");
  EXPECT_EQ(body.value("session", ""), "work");
  // The time picks out one snapshot of the project. It has to be that of the chosen card, one
  // minute before entriesAt, and not the time of the press.
  EXPECT_EQ(body.value("at_ms", qint64(0)), entriesAt - 60'000);
  EXPECT_EQ(body.value("replace_existing", false), true);
  // The hub is addressed by node name, "lab-node", but the router gets the id of the saved
  // connection, "lab".
  EXPECT_EQ(router.opened[0], std::make_pair(QStringLiteral("lab"), QStringLiteral("work")));
  EXPECT_EQ(snackText(), QStringLiteral("Restored work (1 work items)."));
}

TEST_F(PastSessionsTest, AMismatchIsReportedAndOpensNothing) {
  // The answer has both a reason and a mismatch, so the expected text shows that the mismatch is
  // the one reported.
  history.setRestoreAnswer(testing::parseJson(R"({"restored":{"ok":false,"reason":"busy","verification":{"mismatches":["window 1 missing"]}}})"));
  open();
  ASSERT_TRUE(restoreCard(0));
  ASSERT_TRUE(advanceUntil([&] { return confirm() != nullptr; }));
  ASSERT_TRUE(harness->click(QStringLiteral("pastSessionsConfirmRestore")));
  ASSERT_TRUE(advanceUntil([&] { return !snackText().isEmpty(); }));
  EXPECT_EQ(snackText(), QStringLiteral("Restore incomplete: window 1 missing"));
  EXPECT_TRUE(router.opened.empty());
}

TEST_F(PastSessionsTest, AResultAfterThePageClosedShowsNothing) {
  hub.route("POST", QStringLiteral("/v1/mesh/session-restore"), [](const peers::HubRequest&) {
    return peers::HubResponse::json(testing::parseJson(R"({"restored":{"ok":true}})")).delayed(Millis(5000));
  });
  PastSessionsScreen* page = open();
  ASSERT_TRUE(restoreCard(0));
  ASSERT_TRUE(advanceUntil([&] { return confirm() != nullptr; }));
  ASSERT_TRUE(harness->click(QStringLiteral("pastSessionsConfirmRestore")));
  // Makes sure the restore is under way before the page is closed. Popping earlier could test a
  // restore that never started.
  ASSERT_TRUE(advanceUntil([&] { return page->restoringKey().has_value(); }));
  navigator->pop();
  harness->settle();
  // 8000 ms goes past the 5000 ms delay, so the successful answer has had time to arrive. The page
  // pointer must not be used after the pop; the overlay belongs to the window, so snackText() can
  // still be read.
  advance(Millis(8000));
  harness->settle();
  EXPECT_EQ(snackText(), QString());
  EXPECT_TRUE(router.opened.empty());
}

}  // namespace
}  // namespace wendrake
