// The work item page against the tmux-backed peers: the stand-in agent's pane is
// killed, its page shows the saved record, "Build recap" asks the test hub for a
// recap and shows it, and "Resume in new pane" starts the agent again through
// "launch_agent_pane".
#include <QLabel>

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
  container->read(workFeedProvider).setScreenMounted(true);
  ASSERT_TRUE(settle([&] {
    const ResumeItem* item = feedItem(conversation);
    if (item && item->liveness == QLatin1String("dead")) return true;
    container->invalidate(workFeedProvider);
    (void)container->read(workFeedProvider);
    return false;
  }, 30000));

  testing::WidgetHarness harness(*container, QSize(720, 900));
  auto* root = new QWidget;
  auto* nav = harness.mount(new Navigator(root, QStringLiteral("home")));
  new OverlayHost(&harness.window());
  openWorkItemDetail(root, conversation);
  harness.settle();
  auto* page = static_cast<WorkItemDetailHost*>(nav->currentPage());
  ASSERT_EQ(page->objectName(), QStringLiteral("work-item-detail"));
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

}  // namespace
}  // namespace wendrake
