// The hub work client against the test hub whose strands come from the panes of a
// real tmux server, and closing a pane through the hub routine on that server.
#include <QDir>
#include <QFile>

#include "app/models/connection.h"
#include "app/providers/account_info_provider.h"
#include "app/providers/closing_panes_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/session_recap_provider.h"
#include "app/providers/work_hub_access.h"
#include "app/services/work_resume/work_resume_api.h"
#include "runtime/providers/async_notifier.h"
#include "tests/app/services/work_resume/work_test_support.h"
#include "tests/peers/tmux_server.h"
#include "tests/peers/tmux_work_index.h"
#include "tests/support/tmux_fleet_fixture.h"

namespace wendrake {
namespace {

using testing::Caught;

// The base fixture brings up the hub, daemon and fleet, and this class adds the work routes and a
// signed-in client. Teardown runs the other way round: subscription, container, routes, base.
class TmuxWorkServiceTest : public testing::TmuxFleetTest {
 protected:
  void SetUp() override {
    TmuxFleetTest::SetUp();
    // A fatal failure in the base set-up only returns from that function, so without this check
    // the next line would dereference a daemon or fleet that may never have been made.
    if (HasFatalFailure()) return;
    work = peers::installTmuxWorkService(hub, *daemon, *fleet, {});
    // Signing in comes after the routes are installed, so the client's first requests already find
    // them.
    connectSignedInAs(QStringLiteral("ada"));
  }

  void TearDown() override {
    // The subscription was taken from the container, so it is released before the container goes.
    // The container in turn goes before the routes its requests are answered by.
    accountRecord_ = {};
    container.reset();
    work.reset();
    TmuxFleetTest::TearDown();
  }

  // Runs a task to its end by pumping events for up to 8000 ms. On a timeout the expectation fails
  // but the test goes on with a default result, so callers check the value before they use it.
  template <class T>
  Caught<T> await(QCoro::Task<T> task) {
    auto out = testing::capture(std::move(task));
    EXPECT_TRUE(settle([&] { return out->has_value(); }, 8000));
    return out->has_value() ? std::move(**out) : Caught<T>{};
  }

  WorkResumeApi api() { return currentWorkResumeApi(*container); }

  // An error is reported with its text and then read as an empty list, so a later lookup finds
  // nothing instead of reading an empty optional.
  std::vector<ResumeItem> search(const QString& q) {
    Caught<std::vector<ResumeItem>> got = await(api().search(50, q));
    EXPECT_TRUE(got.value) << got.error.value_or(QString()).toStdString();
    return got.value.value_or(std::vector<ResumeItem>{});
  }

  // The result points into the given list, so it is valid only while that list lives unchanged. It
  // is null when no item has the id.
  static const ResumeItem* byConversation(const std::vector<ResumeItem>& items, const QString& id) {
    for (const ResumeItem& i : items) {
      if (i.conversationId == id) return &i;
    }
    return nullptr;
  }

  // A new window in a fresh folder; its pane id.
  QString newWindowIn(const QString& folder) {
    // The -d flag leaves the current window as it is, and -P with -F makes tmux print just the new
    // pane's id, so the trimmed output can be used directly as a target.
    const peers::TmuxCall call = daemon->tmux().run({QStringLiteral("new-window"), QStringLiteral("-d"), QStringLiteral("-P"),
                                                    QStringLiteral("-F"), QStringLiteral("#{pane_id}"), QStringLiteral("-t"),
                                                    daemon->sessionName(), QStringLiteral("-c"), folder});
    EXPECT_TRUE(call.ok) << call.err.toStdString();
    return call.out.trimmed();
  }

  // Drops the leading percent sign of the pane id: pane %5 of session s gives conv-s-5. This has
  // to agree with the ids the index gives its strands, as the lookups in these tests depend on it.
  QString conversationOf(const QString& paneId) const {
    return QStringLiteral("conv-") + daemon->sessionName() + u'-' + paneId.mid(1);
  }

  // Waits until the hub has given the client its machine as a connection.
  std::optional<Connection> fleetConnection() {
    // The listener does nothing. The subscription is kept in a member so that the account record
    // stays listened to after this call returns.
    accountRecord_ = container->listen(accountInfoProvider, [](const auto&) {});
    if (!fleetMachineListed(8000)) {
      return std::nullopt;
    }
    return container->read(connectionsProvider).getById(fleet->connectionId());
  }

  // Asks for the panes of all sessions, one id to a line, and compares whole lines, so %1 is not
  // found by way of %12.
  bool paneListed(const QString& paneId) const {
    return daemon->tmux()
        .run({QStringLiteral("list-panes"), QStringLiteral("-a"), QStringLiteral("-F"), QStringLiteral("#{pane_id}")})
        .out.split(u'\n')
        .contains(paneId);
  }

  std::unique_ptr<peers::HubWorkRoutes> work;
  ProviderSubscription accountRecord_;
};

// Follows one conversation through its life: suggested by an empty query, matched by words, then
// dead once its pane is killed, when it keeps its conversation id but loses its pane id.
TEST_F(TmuxWorkServiceTest, ASearchListsThePanesAsStrandsLiveThenDeadAndMatchesWordByWord) {
  const QString folder = testing::freshFolder(QStringLiteral("tmp-work-strand"));
  const QString pane = newWindowIn(folder);
  const QString conversation = conversationOf(pane);

  std::vector<ResumeItem> all = search(QString());
  const ResumeItem* live = byConversation(all, conversation);
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->cwd, folder);
  EXPECT_EQ(live->paneId, pane);
  EXPECT_EQ(live->liveness, QStringLiteral("live"));
  EXPECT_EQ(live->action, QStringLiteral("reattach"));
  EXPECT_EQ(live->machine, daemon->daemonId());
  EXPECT_TRUE(live->paneIsConfirmed());
  EXPECT_EQ(live->kind, QStringLiteral("suggestion"));

  // The folder name has a hyphen between the words and is in lower case, so this query only
  // matches if the words are looked up one by one and case is ignored.
  const std::vector<ResumeItem> matched = search(QStringLiteral("TMP work"));
  ASSERT_NE(byConversation(matched, conversation), nullptr);
  EXPECT_EQ(byConversation(matched, conversation)->kind, QStringLiteral("match"));
  EXPECT_TRUE(search(QStringLiteral("zzz")).empty());

  ASSERT_TRUE(daemon->tmux().run({QStringLiteral("kill-pane"), QStringLiteral("-t"), pane}).ok);
  // Declared outside the lambda together with the list it points into, so the pointer found by the
  // last poll is still valid below. The earlier live pointer is stale once the list is assigned
  // again.
  const ResumeItem* dead = nullptr;
  // The end of a pane takes a moment to reach the hub, so each poll makes a whole new search until
  // the strand reads dead.
  ASSERT_TRUE(settle([&] {
    all = search(QStringLiteral("tmp"));
    dead = byConversation(all, conversation);
    return dead && dead->liveness == QLatin1String("dead");
  }));
  EXPECT_EQ(dead->action, QStringLiteral("resume-fresh"));
  EXPECT_EQ(dead->paneId, std::nullopt);
  EXPECT_EQ(dead->kind, QStringLiteral("match"));
}

// The hub keeps its index up to date with the tree, not only when it is asked.
TEST_F(TmuxWorkServiceTest, APaneThatStartsAndEndsBetweenTwoSearchesLeavesItsDeadStrand) {
  // Taken before the pane exists. An equal count after its end proves that no search prompted the
  // index to notice either change.
  const std::size_t asked = hub.requestsTo(QStringLiteral("/v1/work/resume")).size();
  const QString pane = newWindowIn(testing::freshFolder(QStringLiteral("tmp-brief-life")));
  // The pane must be indexed before it is killed; otherwise it could come and go unseen and leave
  // no strand to find.
  ASSERT_TRUE(settle([&] { return work->index()->byPane(pane) != nullptr; }, 8000)) << "the new pane is indexed";
  ASSERT_TRUE(daemon->tmux().run({QStringLiteral("kill-pane"), QStringLiteral("-t"), pane}).ok);
  ASSERT_TRUE(settle([&] { return work->index()->byPane(pane) == nullptr; }, 8000)) << "its end is indexed";
  EXPECT_EQ(hub.requestsTo(QStringLiteral("/v1/work/resume")).size(), asked) << "no search in between";

  const std::vector<ResumeItem> all = search(QStringLiteral("brief-life"));
  const ResumeItem* dead = byConversation(all, conversationOf(pane));
  ASSERT_NE(dead, nullptr);
  EXPECT_EQ(dead->liveness, QStringLiteral("dead"));
  EXPECT_EQ(dead->action, QStringLiteral("resume-fresh"));
  EXPECT_EQ(dead->paneId, std::nullopt);
}

TEST_F(TmuxWorkServiceTest, BriefsAndRecapsComeFromWhatThePaneShows) {
  const QString demo = daemon->demoPaneId();
  // With -l the text is typed literally, which is why Enter needs a call of its own: in this one
  // it would be typed as a word.
  ASSERT_TRUE(daemon->tmux().run({QStringLiteral("send-keys"), QStringLiteral("-t"), demo, QStringLiteral("-l"),
                                  QStringLiteral("echo recap-marker")}).ok);
  ASSERT_TRUE(daemon->tmux().run({QStringLiteral("send-keys"), QStringLiteral("-t"), demo, QStringLiteral("Enter")}).ok);
  // The marker shows once in the typed command and once in its output. Waiting for a single one
  // could end before the command has run.
  ASSERT_TRUE(settle([&] {
    return daemon->tmux().run({QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-t"), demo})
               .out.count(QStringLiteral("recap-marker")) >= 2;
  }, 8000));

  Caught<std::optional<HandoffBrief>> brief = await(api().fetchHandoffBrief(daemon->daemonId(), demo));
  // The outer optional tells that the call succeeded, the inner one that the hub had a brief. Both
  // are needed before the brief is read.
  ASSERT_TRUE(brief.value && *brief.value) << brief.error.value_or(QString()).toStdString();
  EXPECT_TRUE((*brief.value)->block.contains(QStringLiteral("recap-marker")));
  EXPECT_EQ((*brief.value)->paneId, demo);
  EXPECT_FALSE((*brief.value)->isLlm());
  Caught<std::optional<HandoffBrief>> unknown = await(api().fetchHandoffBrief(daemon->daemonId(), QStringLiteral("%999")));
  ASSERT_TRUE(unknown.value);
  EXPECT_FALSE(*unknown.value) << "404 is no brief";
  const QString emptyPane = newWindowIn(testing::freshFolder(QStringLiteral("tmp-empty-brief")));
  // Replaces the shell by a program that prints nothing, since a shell prompt would already count
  // as text. The sleep keeps the pane alive while the brief is asked for.
  ASSERT_TRUE(daemon->tmux().run({QStringLiteral("respawn-pane"), QStringLiteral("-k"), QStringLiteral("-t"), emptyPane,
                                  QStringLiteral("sleep 30")}).ok);
  Caught<std::optional<HandoffBrief>> empty = await(api().fetchHandoffBrief(daemon->daemonId(), emptyPane));
  ASSERT_TRUE(empty.value);
  EXPECT_FALSE(*empty.value) << "an empty pane has no brief";

  // The recap: none until built, then the last command and its output.
  const QString conversation = conversationOf(demo);
  // The first read creates the holder and starts its load, so it is loading at once. The load then
  // ends in the default state, as nothing has been built yet.
  SessionRecapNotifier& member = container->read(sessionRecapProvider(conversation));
  EXPECT_TRUE(member.state().loading);
  ASSERT_TRUE(settle([&] { return !member.state().loading; }));
  EXPECT_EQ(member.state(), SessionRecapState{});
  member.buildRecap();
  EXPECT_TRUE(member.state().building);
  // A second call while a build is running is dropped, so the count below stays at two requests.
  member.buildRecap();
  ASSERT_TRUE(settle([&] { return !member.state().building; }));
  EXPECT_EQ(hub.requestsTo(QStringLiteral("/v1/work/recap")).size(), 2u) << "one load and one build";
  ASSERT_TRUE(member.state().recap);
  EXPECT_FALSE(member.state().recap->goal.isEmpty());
  EXPECT_EQ(member.state().recap->user, QStringLiteral("echo recap-marker"));
  EXPECT_EQ(member.state().recap->agent, QStringLiteral("recap-marker"));
  EXPECT_TRUE(member.state().recap->hasExchange());
  EXPECT_EQ(&container->read(sessionRecapProvider(conversation)), &member) << "one holder per conversation";
  EXPECT_NE(&container->read(sessionRecapProvider(QStringLiteral("other"))), &member);

  // A strand whose pane ended without text has nothing to rebuild from.
  ASSERT_TRUE(daemon->tmux().run({QStringLiteral("kill-pane"), QStringLiteral("-t"), emptyPane}).ok);
  // This pane ran only the silent sleep, so the build ends with the flag for a missing transcript
  // and no recap.
  SessionRecapNotifier& dead = container->read(sessionRecapProvider(conversationOf(emptyPane)));
  ASSERT_TRUE(settle([&] { return !dead.state().loading; }));
  dead.buildRecap();
  ASSERT_TRUE(settle([&] { return !dead.state().building; }));
  EXPECT_TRUE(dead.state().noTranscript);
  EXPECT_FALSE(dead.state().recap);

  // A failing hub leaves its printable text; an empty id never asks.
  work->scriptAnswer(QStringLiteral("/v1/work/recap"), peers::HubResponse::raw("down", "text/plain", 500));
  member.buildRecap();
  // A failed build must also clear the building flag, or this wait would run out. The error joins
  // the route, the status and the body of the answer.
  ASSERT_TRUE(settle([&] { return !member.state().building; }));
  EXPECT_EQ(member.state().error, QStringLiteral("Exception: work/recap 500: down"));
  // Counted after the failed build, so that a request made for the empty id would show as a
  // difference once events have been pumped.
  const std::size_t asked = hub.requestsTo(QStringLiteral("/v1/work/recap")).size();
  SessionRecapNotifier& idle = container->read(sessionRecapProvider(QString()));
  idle.buildRecap();
  (void)testing::pumpEvents(50);
  EXPECT_EQ(idle.state(), SessionRecapState{});
  EXPECT_EQ(hub.requestsTo(QStringLiteral("/v1/work/recap")).size(), asked);
}

// The last argument of the close is the conversation the caller expects in the pane. Both cases
// use one pane, so the refusal has to come first: the second close kills it.
TEST_F(TmuxWorkServiceTest, ClosingKillsThePaneUnlessItHoldsAnotherConversation) {
  const std::optional<Connection> machine = fleetConnection();
  ASSERT_TRUE(machine);
  const QString pane = newWindowIn(testing::freshFolder(QStringLiteral("tmp-close")));
  // Both closes start only once the index knows the pane. Each poll refreshes the index instead of
  // waiting for it to follow by itself.
  ASSERT_TRUE(settle([&] {
    work->index()->refresh();
    return work->index()->byPane(pane) != nullptr;
  }));

  auto refused = testing::start(closeWorkItem(*container, *machine, daemon->daemonId(), pane, QStringLiteral("t"),
                                              QStringLiteral("conv-someone-else")));
  ASSERT_TRUE(settle([&] { return refused->has_value(); }, 8000));
  EXPECT_EQ(**refused, (CloseOutcome{false, QStringLiteral("pane holds other work")}));
  EXPECT_TRUE(paneListed(pane));
  // A refusal leaves no closing mark on the pane, while after a successful close the mark is still
  // there although tmux no longer lists the pane.
  EXPECT_FALSE(container->read(closingPanesProvider).isClosing(pane, {machine->id}));

  auto closed = testing::start(closeWorkItem(*container, *machine, daemon->daemonId(), pane, QStringLiteral("t"),
                                             conversationOf(pane)));
  ASSERT_TRUE(settle([&] { return closed->has_value(); }, 8000));
  EXPECT_EQ(**closed, (CloseOutcome{true, QStringLiteral("Closed \"t\"")}));
  EXPECT_FALSE(paneListed(pane));
  EXPECT_TRUE(container->read(closingPanesProvider).isClosing(pane, {machine->id}));
  // The last routine message belongs to the close that succeeded. Its nodeIp field carries the
  // daemon's id.
  const Json input = *json::readObject(*hub.messagesOfType(QStringLiteral("run_routine")).back().json, "input");
  EXPECT_EQ(json::readQString(input, "nodeIp"), daemon->daemonId());
}

}  // namespace
}  // namespace wendrake
