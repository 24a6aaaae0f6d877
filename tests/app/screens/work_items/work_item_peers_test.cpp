// The work item page against the tmux-backed peers: the stand-in agent's pane is
// killed, its page shows the saved record, "Build recap" asks the test hub for a
// recap and shows it, and "Resume in new pane" starts the agent again through
// "launch_agent_pane"; a command that returned to the prompt shows its follow-up on
// the live pane's page, and Add sends it to the hub.
#include <QElapsedTimer>
#include <QLabel>

#include "tests/peers/tmux_pane_states.h"
#include "tests/peers/tmux_work_index.h"

#include "app/providers/work_feed_provider.h"
#include "app/screens/work_feed/work_item_detail_host.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"
#include "tests/app/screens/work_feed/work_feed_fixture.h"
#include "tests/app/services/work_feed/work_feed_fixture.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

class WorkItemPeersTest : public testing::WorkFeedTmuxTest {
 protected:
  // Signed in again with a pane opener that records what it is asked to open.
  void SetUp() override {
    WorkFeedTmuxTest::SetUp();
    if (HasFatalFailure()) return;
    container.reset();
    connectSignedInAs(QStringLiteral("ada"), {overrideWithValue(daemonClientProvider, client),
                                              overrideWithValue(paneOpenRouterProvider, static_cast<PaneOpenRouter*>(&router))});
  }

  std::vector<Json> launches() const {
    std::vector<Json> out;
    for (const peers::HubWsMessage& m : hub.messagesOfType(QStringLiteral("run_routine"))) {
      if (m.json && json::readQString(*m.json, "routine_id") == QStringLiteral("launch_agent_pane")) out.push_back(*m.json);
    }
    return out;
  }
  testing::RecordingPaneRouter router;

  const ResumeItem* feedItem(const QString& id) {
    for (const ResumeItem& item : container->state(workFeedProvider).items)
      if (item.conversationId == id) return &item;
    return nullptr;
  }
  // Waits until the mounted feed lists the conversation and `ready` holds for it.
  bool waitForFeedItem(const QString& id, std::function<bool(const ResumeItem&)> ready = {}) {
    container->read(workFeedProvider).setScreenMounted(true);
    // A feed made again fetches again. Made again on every turn, a fetch slower than
    // one turn never answered, so a new feed waits a while for its fetch.
    QElapsedTimer sinceMade;
    sinceMade.start();
    return settle([&] {
      const ResumeItem* item = feedItem(id);
      if (item && (!ready || ready(*item))) return true;
      if (sinceMade.elapsed() >= testing::scaledMs(1000)) {
        container->invalidate(workFeedProvider);
        (void)container->read(workFeedProvider);
        sinceMade.restart();
      }
      return false;
    }, 30000);
  }
  // The conversation's page, opened from a home page in the harness.
  WorkItemDetailHost* openPage(testing::WidgetHarness& harness, const QString& id) {
    auto* root = new QWidget;
    auto* nav = harness.mount(new Navigator(root, QStringLiteral("home")));
    new OverlayHost(&harness.window());
    openWorkItemDetail(root, id);
    harness.settle();
    auto* page = dynamic_cast<WorkItemDetailHost*>(nav->currentPage());
    return page && page->objectName() == QLatin1String("work-item-detail") ? page : nullptr;
  }
};

TEST_F(WorkItemPeersTest, AKilledAgentsPageShowsItsRecordBuildsItsRecapAndResumesIt) {
  const QString folder = testing::freshFolder(QStringLiteral("detail-resume"));
  const QString pane =
      newWindow(folder, testing::standInAgentProgram() << QStringLiteral("demo-agent") << QStringLiteral("hello"));
  work->index()->recordAgent(pane, QStringLiteral("demo-agent"), QStringLiteral("session-77"));
  const std::optional<Connection> connection = fleetConnection();
  ASSERT_TRUE(connection);
  // Some captured text, for the recap to rebuild from.
  ASSERT_TRUE(settle([&] {
    return tmux({QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-t"), pane}).out.trimmed().size() > 0;
  }, 20000));
  work->index()->refresh();
  ASSERT_TRUE(tmux({QStringLiteral("kill-pane"), QStringLiteral("-t"), pane}).ok);
  fleet->pushSnapshot();
  const QString conversation = conversationOf(pane);
  ASSERT_TRUE(waitForFeedItem(conversation, [](const ResumeItem& item) { return item.liveness == QLatin1String("dead"); }));
  testing::WidgetHarness harness(*container, QSize(720, 900));
  WorkItemDetailHost* page = openPage(harness, conversation);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->availability(), WorkAvailability::resumable);
  ASSERT_TRUE(page->findChild<QWidget*>(QStringLiteral("work-detail-archived-body")));
  ASSERT_TRUE(settle([&] {
    auto* build = page->findChild<QWidget*>(QStringLiteral("work-detail-build-recap"));
    return build && build->isEnabled();
  }, 10000));
  ASSERT_TRUE(harness.click(QStringLiteral("work-detail-build-recap")));
  ASSERT_TRUE(settle([&] { return page->findChild<QLabel*>(QStringLiteral("work-detail-goal-value")) != nullptr; }, 15000));
  bool posted = false;
  for (const peers::HubRequest& r : hub.requestsTo(QStringLiteral("/v1/work/recap")))
    if (r.method == QLatin1String("POST")) posted = true;
  EXPECT_TRUE(posted);
  EXPECT_FALSE(page->findChild<QLabel*>(QStringLiteral("work-detail-goal-value"))->text().isEmpty());
  harness.renderToPng(QStringLiteral("work-item-archived-recap"));

  ASSERT_TRUE(harness.click(QStringLiteral("work-detail-resume")));
  ASSERT_TRUE(settle([&] { return !launches().empty(); }, 20000));
  const std::vector<Json> sent = launches();
  const Json* input = json::readObject(sent[0], "input");
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(json::readQString(*input, "mode"), QStringLiteral("resume"));
  EXPECT_EQ(json::readQString(*input, "sessionId"), QStringLiteral("session-77"));
  EXPECT_EQ(json::readQString(*input, "cwd"), folder);
  ASSERT_TRUE(settle([&] { return !router.opened.isEmpty(); }, 20000)) << "the new pane opens";
  EXPECT_TRUE(router.opened[0].startsWith(connection->id + u'/'));
}

// A command that ran and returned to the prompt makes the hub offer "Run … again";
// the live pane's page shows the offer above its terminal and Add sends it.
TEST_F(WorkItemPeersTest, AFinishedCommandsFollowupShowsOnItsPageAndAddSendsIt) {
  const QString pane = daemon->demoPaneId();
  ASSERT_TRUE(fleetConnection());
  ASSERT_TRUE(connectDaemonClient());
  ASSERT_NE(work->paneStates(), nullptr);
  const auto command = [&] {
    work->paneStates()->tick();
    const peers::TmuxStrand* strand = work->index()->byPane(pane);
    return strand ? strand->command : QString();
  };
  ASSERT_TRUE(settle([&] { return !command().isEmpty(); }, 10000));
  ASSERT_TRUE(tmux({QStringLiteral("send-keys"), QStringLiteral("-t"), pane, QStringLiteral("-l"), QStringLiteral("sleep 4")}).ok);
  ASSERT_TRUE(tmux({QStringLiteral("send-keys"), QStringLiteral("-t"), pane, QStringLiteral("Enter")}).ok);
  QString seen;
  ASSERT_TRUE(settle([&] { return (seen = command()) == QLatin1String("sleep"); }, 10000))
      << seen.toStdString() << "\n" << tmux({QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-t"), pane}).out.toStdString();
  ASSERT_TRUE(settle([&] { return command() != QLatin1String("sleep"); }, 15000));

  const QString conversation = conversationOf(pane);
  ASSERT_TRUE(waitForFeedItem(conversation));
  testing::WidgetHarness harness(*container, QSize(720, 900));
  WorkItemDetailHost* page = openPage(harness, conversation);
  ASSERT_NE(page, nullptr);
  const QString candidate = QStringLiteral("again-") + pane.mid(1);
  ASSERT_TRUE(settle([&] {
    work->paneStates()->tick();
    auto* add = page->findChild<QWidget*>(QStringLiteral("followup-add:") + candidate);
    return add && add->isVisible();
  }, 20000));
  auto* title = page->findChild<QLabel*>(QStringLiteral("followup-title:") + candidate);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), QStringLiteral("Run sleep 4 again"));
  harness.renderToPng(QStringLiteral("work-item-followup"));

  ASSERT_TRUE(harness.click(QStringLiteral("followup-add:") + candidate));
  ASSERT_TRUE(settle([&] { return !hub.requestsTo(QStringLiteral("/v1/work/followups/accept")).empty(); }, 15000));
  const std::optional<Json> body = hub.requestsTo(QStringLiteral("/v1/work/followups/accept"))[0].json();
  ASSERT_TRUE(body);
  EXPECT_NE(body->dump().find(candidate.toStdString()), std::string::npos) << body->dump();
  auto* panel = page->findChild<QWidget*>(QStringLiteral("followup-panel"));
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(settle([&] { return !panel->isVisible(); }, 10000)) << "an accepted offer leaves the page";
}

}  // namespace
}  // namespace wendrake
