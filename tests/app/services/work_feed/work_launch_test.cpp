// Launching work from a conversation: the saved machine, the pane-in-tree test,
// reattaching, resuming a dead conversation through "launch_agent_pane" on the tmux
// peers with their stand-in agent, the notices, and the triage event.
#include "app/providers/hub_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/work_hub_access.h"
#include "app/providers/work_launch_deps.h"
#include "app/screens/terminal/pane_switch/pane_open_router.h"
#include "app/services/work_resume/work_item_availability.h"
#include "app/services/work_resume/work_launch.h"
#include "app/services/work_resume/work_resume_api.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/app/services/work_feed/work_feed_fixture.h"

namespace wendrake {
namespace {

// What the launches asked the pane opener to open, in order.
class RecordingPaneOpener final : public PaneOpenRouter {
 public:
  // One request to open a pane, kept with its options so that a test can check the pane, the
  // window and the reason.
  struct Opened {
    QString connectionId;
    PaneOpenOptions options;
  };
  // Finishes at once without showing anything, so the launch that awaits it carries on as if the
  // pane had opened.
  QCoro::Task<void> open(QWidget*, const QString& connectionId, PaneOpenOptions request) override {
    opened.push_back({connectionId, std::move(request)});
    co_return;
  }
  // Records into the same list as open(), so a test does not depend on which of the two routes a
  // launch takes.
  QCoro::Task<void> openWithContainer(Navigator&, ProviderContainer&, const QString& connectionId,
                                      PaneOpenOptions request) override {
    opened.push_back({connectionId, std::move(request)});
    co_return;
  }
  std::vector<Opened> opened;
};

TEST(WorkLaunchRulesTest, AvailabilityWindowIndexAndTriageFollowTheirRules) {
  struct Case {
    bool connected;
    const char* liveness;
    bool inTree;
    bool canResume;
    WorkAvailability expected;
  };
  // The rows are ordered by what outranks what. Without a connection, or with an unreachable or
  // offline strand, the result is offline even when the pane is in the tree. After that a live
  // pane in the tree wins, then the ability to resume, and what remains has no surface.
  const Case cases[] = {
      {false, "live", true, true, WorkAvailability::offline},
      {true, "live_unreachable", true, true, WorkAvailability::offline},
      {true, "offline", false, false, WorkAvailability::offline},
      {true, "live", true, false, WorkAvailability::live},
      {true, "live", false, true, WorkAvailability::resumable},
      {true, "dead", false, false, WorkAvailability::noSurface},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classifyAvailability(c.connected, QString::fromLatin1(c.liveness), c.inTree, c.canResume), c.expected)
        << c.liveness << c.inTree << c.canResume;
  }
  ResumeItem item;
  item.liveness = QStringLiteral("live");
  item.resumeCommand = QStringLiteral("agent --resume x");
  // The last argument says the pane is not in the tree, so the answer depends on whether the item
  // can be resumed. A resume command is enough for that.
  EXPECT_EQ(availabilityFor(item, true, false), WorkAvailability::resumable);
  item.resumeCommand = QString();
  // An empty command counts as none, and the item has no agent and session id yet to fall back on.
  EXPECT_EQ(availabilityFor(item, true, false), WorkAvailability::noSurface);
  item.agent = QStringLiteral("demo");
  item.sessionId = QStringLiteral("s");
  // The command is still empty here, so agent and session id together are enough to resume.
  EXPECT_TRUE(workItemCanResume(item));

  // A window index may come as a number or as numeric text. A fraction such as 2.5 gives no index
  // and is not cut to 2.
  for (const auto& [text, index] : std::vector<std::pair<const char*, std::optional<int>>>{
           {"2", 2}, {R"("2")", 2}, {R"("x")", std::nullopt}, {"2.5", std::nullopt}, {"null", std::nullopt}}) {
    const Json value = testing::parseJson(text);
    EXPECT_EQ(WorkLaunch::windowIndexOf(&value), index) << text;
  }

  item.score = 0.5;
  // The whole JSON text is compared, so a surplus or missing key fails as well as a wrong value.
  // The query is trimmed from "  fix  " to "fix", and the rank that was not given is written as 0.
  const Json overridden = WorkLaunch::triageContext(QStringLiteral("continue"), item, QStringLiteral("detail"),
                                                    {.confidence = 0.8, .overridden = true, .query = "  fix  "});
  EXPECT_EQ(json::dump(overridden),
            R"({"chosen":"continue","proposed":"continue","recommended":"continue","matched":false,"overridden":true,)"
            R"("surface":"detail","rank":0,"confidence":0.8,"query":"fix","liveness":"live","runState":"none",)"
            R"("agent":"demo","score":0.5,"semScore":0.0})");
  // Without an item its liveness, run state, agent and scores are left out. A query of blanks and
  // an unset confidence are left out too, while a rank of -1 is written as it is.
  const Json fresh = WorkLaunch::triageContext(QStringLiteral("new"), std::nullopt, QStringLiteral("sheet"),
                                               {.query = "   ", .rank = -1});
  EXPECT_EQ(json::dump(fresh),
            R"({"chosen":"new","proposed":"continue","recommended":"continue","matched":false,"overridden":false,)"
            R"("surface":"sheet","rank":-1})");
}

TEST(WorkLaunchRulesTest, WithoutATreeSnapshotThePaneIsNotClaimedGone) {
  // The container is given bare pointers to this store and the secure one. Both are declared
  // before it and so are destroyed after it.
  auto prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
  FakeSecureStore secure;
  ProviderContainer container({overrideWithValue(preferenceStoreProvider, prefs.get()),
                               overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
                               overrideWithValue(hubUrlProvider, QString())});
  ResumeItem item;
  item.machine = QStringLiteral("m");
  item.paneId = QStringLiteral("%3");
  item.liveness = QStringLiteral("live");
  const Connection connection{.id = "c1", .name = "m"};
  // There are three answers: true, false and unknown. With no snapshot to look in, the result must
  // be unknown, because false would have the launch report the project as closed.
  EXPECT_EQ(WorkLaunch::paneExistsInTree(workLaunchDeps(container), connection, item), std::nullopt);
  RecordingPaneOpener opener;
  std::vector<WorkLaunchNotice> notices;
  WorkLaunchView view(nullptr, [&](const WorkLaunchNotice& n) { notices.push_back(n); });
  // The item cannot be resumed according to the last argument, so opening the pane is the one
  // useful thing left. Not knowing the tree must not prevent it.
  auto done =
      testing::start(WorkLaunch::continueWork(view, workLaunchDeps(container), opener, connection, item, true, false));
  ASSERT_TRUE(testing::waitFor([&] { return *done; }));
  ASSERT_EQ(opener.opened.size(), 1u);
  EXPECT_EQ(opener.opened[0].options.paneId, QStringLiteral("%3"));
  // The reason separates reopening an existing pane from a new launch, which is recorded as
  // "work-launch".
  EXPECT_EQ(opener.opened[0].options.reason, QStringLiteral("resume-open"));
  EXPECT_TRUE(notices.empty());
}

// Runs launches from the client through the hub to a real tmux server. What was asked for is read
// from the hub's messages, what was opened from the recording opener, and what the user was told
// from the notices.
class WorkLaunchPeersTest : public testing::WorkFeedTmuxTest {
 protected:
  std::vector<ResumeItem> search() {
    auto out = testing::capture(currentWorkResumeApi(*container).search(50, QString()));
    EXPECT_TRUE(settle([&] { return out->has_value(); }, 8000));
    // A search that timed out and one that ended without a value both give an empty list, so the
    // optionals are not read while empty.
    return out->has_value() && (*out)->value ? *(*out)->value : std::vector<ResumeItem>{};
  }
  // Searches again on each call, which lets a test poll it until a strand changes.
  std::optional<ResumeItem> strandOf(const QString& conversation) {
    for (const ResumeItem& item : search()) {
      if (item.conversationId == conversation) return item;
    }
    return std::nullopt;
  }
  // The long limit leaves room for a real agent to start in tmux. The task is moved into start(),
  // so it can be run once.
  void run(QCoro::Task<void> task) {
    auto done = testing::start(std::move(task));
    ASSERT_TRUE(settle([&] { return *done; }, 40000));
  }
  // Collects the launch requests the hub received, whether or not they succeeded. Messages for
  // other routines and ones without readable JSON are passed over.
  std::vector<Json> launches() const {
    std::vector<Json> out;
    for (const peers::HubWsMessage& m : hub.messagesOfType(QStringLiteral("run_routine"))) {
      if (m.json && json::readQString(*m.json, "routine_id") == QStringLiteral("launch_agent_pane")) out.push_back(*m.json);
    }
    return out;
  }

  // The opener and the notices gather over a whole test and are not cleared between launches, so
  // later checks count the earlier entries too.
  RecordingPaneOpener opener;
  std::vector<WorkLaunchNotice> notices;
  WorkLaunchView view{nullptr, [this](const WorkLaunchNotice& n) { notices.push_back(n); }};
};

TEST_F(WorkLaunchPeersTest, ResumingADeadStrandStartsTheAgentInItsFolderAndOpensTheNewPane) {
  const QString folder = testing::freshFolder(QStringLiteral("launch-resume"));
  const QString pane =
      newWindow(folder, testing::standInAgentProgram() << QStringLiteral("demo-agent") << QStringLiteral("hello"));
  // Ties the pane to an agent and a session id while it still exists. The dead strand needs both
  // afterwards to be resumable.
  work->index()->recordAgent(pane, QStringLiteral("demo-agent"), QStringLiteral("session-41"));
  const std::optional<Connection> connection = fleetConnection();
  ASSERT_TRUE(connection);
  ASSERT_TRUE(tmux({QStringLiteral("kill-pane"), QStringLiteral("-t"), pane}).ok);
  std::optional<ResumeItem> dead;
  // The killed pane does not have to show as dead in the very next search, so the strand is looked
  // up until it does. The last result stays in `dead` for the rest of the test.
  ASSERT_TRUE(settle([&] {
    dead = strandOf(conversationOf(pane));
    return dead && dead->liveness == QLatin1String("dead");
  }));
  EXPECT_EQ(dead->sessionId, QStringLiteral("session-41"));
  EXPECT_FALSE(WorkLaunch::isReattachable(workLaunchDeps(*container), *dead));
  EXPECT_EQ(WorkLaunch::connectionForMachine(workLaunchDeps(*container), dead->machine)->id, connection->id);

  // The strand has no pane to go back to, so the launch has to take the resume path, which sends a
  // request to the hub.
  run(WorkLaunch::continueWork(view, workLaunchDeps(*container), opener, *connection, *dead, false,
                               workItemCanResume(*dead)));
  WorkLaunch::logTriage(QStringLiteral("continue"), dead, QStringLiteral("detail"));
  const std::vector<Json> sent = launches();
  ASSERT_EQ(sent.size(), 1u);
  const Json* input = json::readObject(sent[0], "input");
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(json::readQString(*input, "mode"), QStringLiteral("resume"));
  EXPECT_EQ(json::readQString(*input, "sessionId"), QStringLiteral("session-41"));
  EXPECT_EQ(json::readQString(*input, "cwd"), folder);
  EXPECT_EQ(json::readQString(*input, "runner"), QStringLiteral("demo-agent"));
  EXPECT_EQ(json::readQString(*input, "connectionName"), connection->name);
  // The key must be absent, not merely false.
  EXPECT_FALSE(input->contains("yolo"));
  ASSERT_EQ(opener.opened.size(), 1u);
  const RecordingPaneOpener::Opened& opened = opener.opened[0];
  EXPECT_EQ(opened.connectionId, connection->id);
  EXPECT_EQ(opened.options.reason, QStringLiteral("work-launch"));
  // These two stop the test when they fail, because the pane id is dereferenced in the tmux calls
  // below.
  ASSERT_TRUE(opened.options.paneId);
  ASSERT_TRUE(opened.options.windowIndex);
  // Asks tmux itself where the new pane runs, so the folder is confirmed by the running pane and
  // not just by the request that was sent.
  const peers::TmuxCall where = tmux({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"),
                                      *opened.options.paneId, QStringLiteral("#{pane_current_path}")});
  EXPECT_EQ(where.out.trimmed(), folder);
  // The stand-in agent says which conversation it took up.
  EXPECT_TRUE(settle([&] {
    return tmux({QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-t"), *opened.options.paneId})
        .out.contains(QStringLiteral("Resumed session session-41"));
  }));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].text, QStringLiteral("Resuming ") + dead->title + QStringLiteral("…"));
}

TEST_F(WorkLaunchPeersTest, ALiveStrandReopensItsPaneAndAGonePaneIsSaidClosed) {
  const std::optional<Connection> connection = fleetConnection();
  ASSERT_TRUE(connection);
  // Until a snapshot is held, the question whether the pane exists has no answer, and the check
  // for true below would fail.
  ASSERT_TRUE(settle([&] { return container->state(hubProvider).treeSnapshot.has_value(); }));
  std::optional<ResumeItem> live = strandOf(conversationOf(daemon->demoPaneId()));
  ASSERT_TRUE(live);
  EXPECT_TRUE(WorkLaunch::isReattachable(workLaunchDeps(*container), *live));
  EXPECT_EQ(WorkLaunch::paneExistsInTree(workLaunchDeps(*container), *connection, *live), true);
  // The strand may be resumed as well, but an existing pane comes first: it is reopened and no
  // launch is sent.
  run(WorkLaunch::continueWork(view, workLaunchDeps(*container), opener, *connection, *live, true, true));
  EXPECT_TRUE(launches().empty());
  ASSERT_EQ(opener.opened.size(), 1u);
  EXPECT_EQ(opener.opened[0].options.paneId, daemon->demoPaneId());
  EXPECT_EQ(opener.opened[0].options.sessionName, daemon->sessionName());
  EXPECT_EQ(opener.opened[0].options.windowIndex, 0);

  // A pane the tree no longer has, with nothing to resume.
  ResumeItem gone = *live;
  // The copy still says "live", so it is the tree alone that shows the pane to be gone.
  gone.paneId = QStringLiteral("%999");
  EXPECT_EQ(WorkLaunch::paneExistsInTree(workLaunchDeps(*container), *connection, gone), false);
  EXPECT_FALSE(WorkLaunch::isReattachable(workLaunchDeps(*container), gone));
  run(WorkLaunch::continueWork(view, workLaunchDeps(*container), opener, *connection, gone, true, false));
  // Still the one pane from the launch before; the gone pane was not passed to the opener.
  EXPECT_EQ(opener.opened.size(), 1u);
  // It is also the first notice of the test, so reopening the live pane before was silent.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].key, QStringLiteral("workLaunchThatProjectHasClosed"));

  // Without a session id or folder, resuming only opens the pane.
  ResumeItem noFolder = *live;
  // Agent and session id are filled in so that the folder is the one thing missing.
  noFolder.agent = QStringLiteral("demo-agent");
  noFolder.sessionId = QStringLiteral("s");
  noFolder.cwd.reset();
  run(WorkLaunch::launchAgentMode(view, workLaunchDeps(*container), opener, *connection, noFolder,
                                  QStringLiteral("fork")));
  EXPECT_TRUE(launches().empty());
  // The second entry is the pane itself, opened in place of the fork.
  EXPECT_EQ(opener.opened.size(), 2u);
}

TEST_F(WorkLaunchPeersTest, ARefusedLaunchSaysSoAndAClosedViewOpensNothing) {
  const std::optional<Connection> connection = fleetConnection();
  ASSERT_TRUE(connection);
  ResumeItem item = *strandOf(conversationOf(daemon->demoPaneId()));
  // Not a usable runner name, so the launch is refused. The request still reaches the hub, as the
  // count below shows, so the refusal comes as an answer and not from a check in the client.
  item.agent = QStringLiteral("bad runner; rm -rf /");
  item.sessionId = QStringLiteral("s");
  // Without a folder the launch would merely open the pane and never get as far as being refused.
  item.cwd = testing::freshFolder(QStringLiteral("launch-refused"));
  run(WorkLaunch::launchAgentMode(view, workLaunchDeps(*container), opener, *connection, item, QStringLiteral("fork")));
  ASSERT_EQ(launches().size(), 1u);
  EXPECT_TRUE(opener.opened.empty());
  // Two notices come from the one launch, and the second is the failure.
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1].text, QStringLiteral("Could not fork"));

  // With a proper runner name again, the closed view is what has to keep the pane from being
  // opened.
  item.agent = QStringLiteral("demo-agent");
  auto widget = std::make_unique<QWidget>();
  // This view belongs to a widget, unlike the one of the fixture, so the launch can notice that
  // its screen has gone.
  WorkLaunchView closing(widget.get(), [this](const WorkLaunchNotice& n) { notices.push_back(n); });
  auto done = testing::start(WorkLaunch::launchAgentMode(closing, workLaunchDeps(*container), opener, *connection, item,
                                                         QStringLiteral("fork")));
  // The widget is destroyed after the launch has started and before it has been waited for, as
  // when a user closes the screen meanwhile.
  widget.reset();
  ASSERT_TRUE(settle([&] { return *done; }, 40000));
  // The second request was sent all the same: closing the view stops the opening of the pane, not
  // the launch itself.
  EXPECT_EQ(launches().size(), 2u);
  EXPECT_TRUE(opener.opened.empty()) << "a closed view opened a pane";
}

}  // namespace
}  // namespace wendrake
