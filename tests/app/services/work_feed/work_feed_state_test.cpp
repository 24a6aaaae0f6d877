// The work feed: when it fetches (first build, sign-in, the live refresh while a feed
// screen is mounted), which fetch publishes, the daemon's local top-up and the merge.
#include <random>

#include "app/providers/auth_provider.h"
#include "app/providers/privacy_prefs_provider.h"
#include "app/providers/work_feed_provider.h"
#include "tests/app/services/work_feed/work_feed_fixture.h"
#include "tests/peers/hub_tree_fixtures.h"

namespace wendrake {
namespace {

using peers::HubRequest;
using peers::HubResponse;

// Shared by the scripted answers and by the fetch count, so a test that scripts one answer also
// counts the requests that consumed it.
const QString kResumePath = QStringLiteral("/v1/work/resume");

// An empty title falls back to the id, so a failed comparison still shows which item it was about.
Json feedItemJson(const QString& id, qint64 lastActivityMs, const QString& title = {}) {
  return Json{{"conversationId", json::toStd(id)},
              {"title", json::toStd(title.isEmpty() ? id : title)},
              {"machine", "m1"},
              {"lastActivityMs", lastActivityMs}};
}

// Each id is stamped one millisecond older than the one before it, so {"a", "b"} gives a at
// 1'700'000'000'000 and b at 1'699'999'999'999. The argument order is therefore already newest
// first, and a feed sorted by recency must come out in the order the test wrote.
HubResponse feedAnswer(const QStringList& ids) {
  Json items = Json::array();
  qint64 at = 1'700'000'000'000;
  for (const QString& id : ids) items.push_back(feedItemJson(id, at--));
  return HubResponse::json(Json{{"items", std::move(items)}});
}

// Order and repeats are kept, so comparing the result with a list checks the sorting and the
// removal of duplicates along with the content.
QStringList idsOf(const std::vector<ResumeItem>& items) {
  QStringList out;
  for (const ResumeItem& item : items) out << item.conversationId;
  return out;
}

// Drives the feed on fake time and judges it from outside, by the requests that reach the hub and
// by the published state. A test scripts the answer, calls startFeed() for the first fetch, then
// mounts a screen and pushes snapshots to get timed ones.
class WorkFeedTimingTest : public testing::WorkClientTest {
 protected:
  void SetUp() override {
    WorkClientTest::SetUp();
    // Scripted before a test can read the feed, because the first read already starts a fetch.
    work.scriptAnswer(kResumePath, feedAnswer({QStringLiteral("c1")}));
    connectSignedIn();
  }

  // Looked up in the container on each call. Some tests replace the container, and a reference
  // kept across that would dangle.
  WorkFeedNotifier& feed() { return container->read(workFeedProvider); }
  const WorkFeedState& feedState() { return container->state(workFeedProvider); }
  // Counts requests as they arrive at the hub, so a fetch that fails or whose answer is still
  // delayed is included. The count runs from the last clearRequests().
  std::size_t fetches() const { return hub.requestsTo(kResumePath).size(); }

  // The client holds a new tree snapshot.
  void pushSnapshot() {
    // A fresh generation for each push lets the wait below tell this snapshot from the one before
    // it. Without the wait, fake time could move on before the client had seen the snapshot, and
    // the refresh would be timed from a later moment.
    ++generation_;
    hub.push(testing::hubTreeSnapshotFrame(generation_, {}));
    ASSERT_TRUE(settle([&] {
      const auto& snapshot = state().treeSnapshot;
      return snapshot && snapshot->generation == generation_;
    }));
  }

  // The first fetch, started when the feed is first read, has published.
  void startFeed() {
    (void)feed();
    // The request count alone would already hold while the answer is in flight. Waiting for
    // loading to end as well means the items are published when a test goes on.
    ASSERT_TRUE(settle([&] { return fetches() == 1 && !feedState().loading; }));
  }

  // Moves fake time on until `at` (monotonic) with I/O between steps.
  void advanceTo(Millis at) {
    // A point that has already passed is left alone, so the clock is never asked to move by a
    // negative amount.
    if (clock.monotonic() < at) advance(at - clock.monotonic(), Millis(50));
  }

  // Keeps rising when a test replaces its container, so a new client is also sent generations that
  // were not used before.
  qint64 generation_ = 0;
};

// The delay after a snapshot is the larger of 5 s and what is left of the 10 s since the last
// timed fetch. The first fetch counts as a timed one here.
TEST_F(WorkFeedTimingTest, ASnapshotRefreshesTenSecondsAfterTheLastTimedFetchButNoSoonerThanFiveAfterIt) {
  struct Case {
    Millis snapshotAt;  // after the first fetch
    Millis refreshAfter;  // after the snapshot
  };
  // At 2 s there are 10 - 2 = 8 s left, so the refresh comes 8 s later. At 7 s only 3 s are left,
  // so the 5 s minimum applies and the refresh comes 12 s after the first fetch.
  const Case cases[] = {{Millis(2'000), Millis(8'000)}, {Millis(7'000), Millis(5'000)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.snapshotAt.count());
    // Each case needs a feed without an armed timer, hence a new container. The request log is
    // cleared after the old client is gone and before the new one signs in, because startFeed()
    // expects to see exactly one fetch.
    container.reset();
    hub.clearRequests();
    connectSignedInAs(QStringLiteral("ada"));
    const Millis built = clock.monotonic();
    startFeed();
    // Without a mounted screen the snapshot would only be remembered as pending, and no timer
    // would start.
    feed().setScreenMounted(true);
    advanceTo(built + c.snapshotAt);
    // Read back from the clock instead of being computed, so the window below is measured from
    // where time really stands when the snapshot goes out.
    const Millis snapshotAt = clock.monotonic();
    pushSnapshot();
    // A second snapshot while the timer is armed starts no second timer.
    pushSnapshot();
    // The firing is pinned between 150 ms before and 150 ms after the expected time: for the first
    // case nothing by 7'850 ms, and a fetch by 8'150 ms.
    advanceTo(snapshotAt + c.refreshAfter - Millis(150));
    EXPECT_EQ(fetches(), 1u);
    advanceTo(snapshotAt + c.refreshAfter + Millis(150));
    EXPECT_TRUE(settle([&] { return fetches() == 2; }));
    // Longer than the longest delay of 10 s, so a timer armed by the second snapshot would show up
    // here as a third fetch.
    advance(Millis(20'000));
    EXPECT_EQ(fetches(), 2u) << "the timer is not re-armed without a new snapshot";
    EXPECT_FALSE(feedState().loading) << "a timed refresh shows no progress";
  }
}

TEST_F(WorkFeedTimingTest, NothingIsFetchedWhileUnmountedAndAPendingRefreshRunsOnMounting) {
  startFeed();
  // With no screen mounted this snapshot arms nothing. It leaves a pending mark that the first
  // mount uses up.
  pushSnapshot();
  advance(Millis(30'000));
  EXPECT_EQ(fetches(), 1u);

  feed().setScreenMounted(true);
  const Millis mountedAt = clock.monotonic();
  // More than 30 s have gone by since the last fetch, so nothing is left of the 10 s and the 5 s
  // minimum decides. It runs from the mounting, not from the snapshot.
  advanceTo(mountedAt + Millis(4'850));
  EXPECT_EQ(fetches(), 1u);
  advanceTo(mountedAt + Millis(5'150));
  EXPECT_TRUE(settle([&] { return fetches() == 2; }));

  // Mounting with nothing pending fetches nothing; unmounting drops an armed timer.
  feed().setScreenMounted(false);
  feed().setScreenMounted(true);
  pushSnapshot();
  feed().setScreenMounted(false);
  feed().setScreenMounted(false);  // never below zero
  // Outlasts the longest possible delay, so a timer that had survived the unmounting would have
  // fired by now.
  advance(Millis(30'000));
  EXPECT_EQ(fetches(), 2u);
  // A snapshot that came while unmounted is made up for on mounting, but one whose timer was armed
  // and then dropped is not. This mount must therefore find nothing to do.
  feed().setScreenMounted(true);
  advance(Millis(30'000));
  EXPECT_EQ(fetches(), 2u) << "a dropped timer is not remembered as pending";
}

TEST_F(WorkFeedTimingTest, SigningOutEmptiesTheFeedAtOnceAndAFetchInFlightPublishesNothing) {
  startFeed();
  EXPECT_EQ(idsOf(feedState().items), QStringList{QStringLiteral("c1")});

  // The 3 s delay keeps the second fetch open while the account signs out, which is the overlap
  // under test.
  work.scriptAnswer(kResumePath, feedAnswer({QStringLiteral("late")}).delayed(Millis(3'000)));
  feed().setScreenMounted(true);
  pushSnapshot();
  // Just past 10 s, the longest delay a snapshot can lead to, so the refresh has been sent
  // whatever time the setup took.
  advance(Millis(10'100));
  ASSERT_TRUE(settle([&] { return fetches() == 2; }));

  auto out = testing::start(container->read(authProvider).logout());
  ASSERT_TRUE(settle([&] { return container->state(authProvider).status != AuthStatus::authenticated; }));
  // Checked without waiting again: the items must be gone as soon as the sign-out is visible,
  // although the fetch is still open.
  EXPECT_EQ(feedState(), WorkFeedState::signedOut());
  // Goes past the 3 s delay, so the old answer has had its chance to arrive and be published.
  advance(Millis(4'000));
  EXPECT_EQ(feedState(), WorkFeedState::signedOut()) << "the overtaken answer was published";

  // A third id, different from "c1" and "late", shows that the list after signing in comes from a
  // new fetch and not from the earlier session.
  work.scriptAnswer(kResumePath, feedAnswer({QStringLiteral("next-account")}));
  auto in = testing::start(container->read(authProvider).login(QStringLiteral("ada"), QStringLiteral("pw")));
  ASSERT_TRUE(settle([&] { return in->has_value(); }, 8000));
  ASSERT_TRUE(settle([&] { return !feedState().items.empty(); }));
  EXPECT_EQ(idsOf(feedState().items), QStringList{QStringLiteral("next-account")});
}

TEST_F(WorkFeedTimingTest, AFailedFetchKeepsTheItemsWithTheErrorAndTheNextSuccessClearsIt) {
  startFeed();
  work.scriptAnswer(kResumePath, HubResponse::error(503, QStringLiteral("busy")));
  feed().setScreenMounted(true);
  pushSnapshot();
  advance(Millis(10'100));
  ASSERT_TRUE(settle([&] { return feedState().error.has_value(); }));
  // The failure adds the error beside the old items and does not empty the list.
  EXPECT_EQ(idsOf(feedState().items), QStringList{QStringLiteral("c1")});
  EXPECT_TRUE(feedState().error->contains(QStringLiteral("503"))) << feedState().error->toStdString();

  // The new answer carries another id, so the check below also shows that a success replaces the
  // kept items instead of adding to them.
  work.scriptAnswer(kResumePath, feedAnswer({QStringLiteral("c2")}));
  pushSnapshot();
  advance(Millis(10'100));
  ASSERT_TRUE(settle([&] { return !feedState().error.has_value(); }));
  EXPECT_EQ(idsOf(feedState().items), QStringList{QStringLiteral("c2")});
}

// Random schedules of snapshots, mounts, unmounts and time: the fetches the hub sees
// match a model of the refresh rule after every step.
TEST_F(WorkFeedTimingTest, RandomSchedulesFetchExactlyWhenTheRefreshRuleSays) {
  // The seeds are fixed, and the standard defines the output of std::mt19937, so each seed gives
  // the same schedule on each platform. A failure can be repeated from the seed and step in its
  // message.
  for (unsigned seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    container.reset();
    hub.clearRequests();
    connectSignedInAs(QStringLiteral("ada"));
    startFeed();
    std::mt19937 random(seed);
    // The refresh rule restated independently of the feed: `due` is the armed timer, `pending` a
    // snapshot that came while nothing was mounted, and `lastTimed` the point the 10 s run from.
    // The count starts at 1 for the fetch made by startFeed().
    struct Model {
      int mounted = 0;
      std::optional<Millis> due;
      bool pending = false;
      Millis lastTimed{0};
      std::size_t fetches = 1;
    } model;
    model.lastTimed = clock.monotonic();
    const auto arm = [&](Millis now) {
      // An armed timer keeps its due time when more snapshots come. Otherwise, 3 s after the last
      // fetch the timer is set to 7 s, and 8 s after it to the 5 s minimum.
      if (model.due) return;
      const Millis elapsed = now - model.lastTimed;
      model.due = now + std::max(Millis(10'000) - elapsed, Millis(5'000));
    };
    for (int step = 0; step < 30; ++step) {
      // Taken before the action, since waiting for a snapshot to be applied may itself move the
      // clock.
      const Millis now = clock.monotonic();
      switch (random() % 4) {
        case 0:
          pushSnapshot();
          if (model.mounted > 0) {
            arm(now);
          } else {
            model.pending = true;
          }
          break;
        case 1:
          feed().setScreenMounted(true);
          // The pending mark is used up by the change from none to one mounted screen. Further
          // mounts just raise the count.
          if (++model.mounted == 1 && model.pending) {
            model.pending = false;
            arm(now);
          }
          break;
        case 2:
          feed().setScreenMounted(false);
          // The count is tested before it is lowered, so a surplus unmount leaves it at zero. The
          // timer goes with the last screen, and no pending mark is left behind.
          if (model.mounted > 0 && --model.mounted == 0) model.due.reset();
          break;
        default: {
          const Millis by(1'000 * (1 + random() % 6));
          // Steps stop short of a due time so that a firing is never straddled.
          Millis target = now + by;
          // A step that would cross the due time is split. With the timer due at 12 s and a target
          // of 14 s, it stops at 12.12 s, waits for the fetch, and then goes on to 14 s. One
          // firing per step is enough, since arming again takes a snapshot.
          if (model.due && *model.due > now && *model.due <= target) {
            const Millis firesAt = *model.due;
            advanceTo(firesAt + Millis(120));
            model.due.reset();
            // The next delay is counted from the due time, not from the clock, which is already
            // 120 ms further on.
            model.lastTimed = firesAt;
            ++model.fetches;
            ASSERT_TRUE(settle([&] { return fetches() == model.fetches; }));
          }
          // Waiting for the fetch can carry the clock beyond the target, and time must not be
          // turned back.
          advanceTo(std::max(target, clock.monotonic()));
          break;
        }
      }
      // Checked after steps that should fetch nothing too, so a surplus fetch is reported at the
      // step that caused it.
      ASSERT_EQ(fetches(), model.fetches) << "step " << step;
    }
  }
}

TEST(WorkFeedMergeTest, LocalItemsJoinTheHubItemsNewestFirstOncePerIdAndAtMostFifty) {
  const auto item = [](const QString& id, qint64 at, const QString& title = {}) {
    ResumeItem out;
    out.conversationId = id;
    out.title = title;
    out.lastActivityMs = at;
    return out;
  };
  std::vector<ResumeItem> hub;
  std::vector<ResumeItem> local;
  // Hub times are even (1000 to 1058) and the times of the l items odd (1001 to 1049), so the two
  // lists interleave without ties.
  for (int i = 0; i < 30; ++i) hub.push_back(item(QStringLiteral("h%1").arg(i), 1000 + 2 * i, QStringLiteral("hub")));
  // These repeat h0 to h4 with much newer times. If the local copy won, they would lead the list
  // under the title "local"; as the hub copy wins, they keep 1000 to 1008 and h0 to h2 fall off
  // the end.
  for (int i = 0; i < 5; ++i) local.push_back(item(QStringLiteral("h%1").arg(i), 5000 + i, QStringLiteral("local")));
  for (int i = 0; i < 25; ++i) local.push_back(item(QStringLiteral("l%1").arg(i), 1001 + 2 * i));
  const std::vector<ResumeItem> merged = WorkFeedNotifier::_mergeByRecency(hub, local);
  ASSERT_EQ(merged.size(), 50u);
  for (std::size_t i = 1; i < merged.size(); ++i) EXPECT_GE(merged[i - 1].lastActivityMs, merged[i].lastActivityMs);
  QSet<QString> ids;
  for (const ResumeItem& m : merged) {
    EXPECT_FALSE(ids.contains(m.conversationId)) << m.conversationId.toStdString();
    ids.insert(m.conversationId);
    if (m.conversationId.startsWith(u'h')) {
      EXPECT_EQ(m.title, QStringLiteral("hub"));
    }
  }
  // The 55 distinct items cut to the newest 50: the five oldest (h0..h2 at 1000..1004
  // and l0, l1 at 1001, 1003) are gone.
  for (const char* gone : {"h0", "h1", "h2", "l0", "l1"}) EXPECT_FALSE(ids.contains(QString::fromLatin1(gone))) << gone;

  // Items without an id are not taken for repeats of each other, so both stay. The x at 9 is
  // dropped although it is newer, because position in the input decides and not time.
  const std::vector<ResumeItem> repeats = WorkFeedNotifier::_mergeByRecency(
      {}, {item(QStringLiteral("x"), 3), item(QStringLiteral("x"), 9), item(QString(), 2), item(QString(), 1)});
  EXPECT_EQ(idsOf(repeats), (QStringList{QStringLiteral("x"), QString(), QString()}));
  EXPECT_EQ(repeats[0].lastActivityMs, 3) << "the first of a repeated id is kept";
}

TEST(WorkFeedMergeTest, ADaemonCandidateReadsItsSnakeCaseKeysAndAWrongTypeRejectsIt) {
  const std::optional<ResumeItem> read = WorkFeedNotifier::_resumeItemFromWire(testing::parseJson(
      R"({"conversation_id":"c7","title":"fix it","machine":"m","cwd":"/w","last_activity_ms":12.9,
          "resume_command":"agent --resume s","agent":"demo","session_id":"s","fork_command":""})"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->conversationId, QStringLiteral("c7"));
  EXPECT_EQ(read->rowId, QString());
  // The fraction is cut off, not rounded: 12.9 becomes 12.
  EXPECT_EQ(read->lastActivityMs, 12);
  // The input has no liveness, action or kind, so these three checks show the defaults a candidate
  // gets.
  EXPECT_EQ(read->liveness, QStringLiteral("dormant"));
  EXPECT_EQ(read->action, QStringLiteral("resume-fresh"));
  EXPECT_EQ(read->sessionId, QStringLiteral("s"));
  // An empty fork command is read as none at all.
  EXPECT_EQ(read->forkCommand, std::nullopt);
  EXPECT_EQ(read->kind, QStringLiteral("match"));
  const std::optional<ResumeItem> bare = WorkFeedNotifier::_resumeItemFromWire(testing::parseJson("{}"));
  // Missing keys are accepted and take defaults. It is a present key of the wrong type that
  // rejects the candidate.
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->cwd, std::nullopt);
  EXPECT_EQ(bare->lastActivityMs, 0);
  // Nothing is converted to fit: the text "1" is not accepted as a time, nor the number 5 as a
  // title.
  for (const char* bad : {R"({"title":5})", R"({"cwd":true})", R"({"last_activity_ms":"1"})", R"({"agent":[]})"}) {
    EXPECT_FALSE(WorkFeedNotifier::_resumeItemFromWire(testing::parseJson(bad))) << bad;
  }
}

// Runs the feed with both of its sources, the scripted hub answer and the ResumeList reply of the
// daemon.
class WorkFeedDaemonTest : public testing::WorkFeedTmuxTest {
 protected:
  const WorkFeedState& feedState() { return container->state(workFeedProvider); }

  void localOnly(bool on) {
    // The handler outlives this call, so it holds `on` by value. The new route takes effect in the
    // client through the load() below, which must finish before the feed is read.
    hub.route("GET", QStringLiteral("/v1/account/privacy-preferences"),
              [on](const HubRequest&) { return HubResponse::json(Json{{"localOnlyMode", on}}); });
    auto loaded = testing::start(container->read(privacyPrefsProvider).load());
    ASSERT_TRUE(settle([&] { return loaded->has_value(); }));
    ASSERT_EQ(container->state(privacyPrefsProvider).localOnlyMode, on);
  }

  void daemonCandidates(Json candidates) {
    // Replies to later requests, so the candidates are held by value. The request's own id is sent
    // back with them.
    daemon->onMessage(QStringLiteral("ResumeList"), [candidates](const Json& request) -> std::optional<Json> {
      return Json{{"type", "ResumeListResult"},
                  {"request_id", request.value("request_id", Json(0))},
                  {"candidates", candidates}};
    });
  }
};

TEST_F(WorkFeedDaemonTest, LocalOnlyModeMergesThirtyHubAndThirtyDaemonItemsIntoTheFiftyNewest) {
  ASSERT_TRUE(connectDaemonClient());
  localOnly(true);
  Json hubItems = Json::array();
  for (int i = 0; i < 30; ++i) hubItems.push_back(feedItemJson(QStringLiteral("h%1").arg(i), 1000 + 2 * i, "hub"));
  work->scriptAnswer(kResumePath, HubResponse::json(Json{{"items", hubItems}}));
  Json local = Json::array();
  // Five ids the hub also lists, at 9000 and so newer than the other items. A merge that preferred
  // the daemon's copy would show their "local" title.
  for (int i = 0; i < 5; ++i) {
    local.push_back(Json{{"conversation_id", json::toStd(QStringLiteral("h%1").arg(i))},
                         {"title", "local"},
                         {"last_activity_ms", 9000}});
  }
  for (int i = 0; i < 25; ++i) {
    local.push_back(Json{{"conversation_id", json::toStd(QStringLiteral("l%1").arg(i))},
                         {"title", "local"},
                         {"last_activity_ms", 1001 + 2 * i}});
  }
  daemonCandidates(local);
  (void)container->read(workFeedProvider);
  ASSERT_TRUE(settle([&] { return !feedState().loading; }, 8000));
  ASSERT_EQ(feedState().items.size(), 50u);
  // The 55 distinct items exceed the limit of 50, and the feed says that it was cut.
  EXPECT_TRUE(feedState().atBound);
  for (const ResumeItem& item : feedState().items) {
    if (item.conversationId.startsWith(u'h')) {
      EXPECT_EQ(item.title, QStringLiteral("hub"));
    }
  }
  EXPECT_EQ(daemon->messagesOfType(QStringLiteral("ResumeList")).size(), 1u);
}

TEST_F(WorkFeedDaemonTest, TheDaemonTopsUpAnEmptyHubUnlessACandidateIsIllTypedOrItStaysSilent) {
  ASSERT_TRUE(connectDaemonClient());
  // With no hub items the daemon is asked although local-only mode has not been switched on.
  work->scriptAnswer(kResumePath, HubResponse::json(Json{{"items", Json::array()}}));
  // The index's own candidates: every pane of the tmux server.
  (void)container->read(workFeedProvider);
  ASSERT_TRUE(settle([&] { return !feedState().loading; }, 8000));
  ASSERT_FALSE(feedState().items.empty());
  EXPECT_EQ(feedState().items.front().conversationId, conversationOf(daemon->demoPaneId()));
  // The pane is running, yet its item reads "dormant", the same value the wire reader gives a
  // candidate that names no liveness.
  EXPECT_EQ(feedState().items.front().liveness, QStringLiteral("dormant"));

  // One candidate with a numeric title spoils the whole local list.
  daemonCandidates(Json::array({Json{{"conversation_id", "ok"}}, Json{{"conversation_id", "bad"}, {"title", 5}}}));
  // Throws away the built feed, so the read that follows builds a new one and fetches again.
  container->invalidate(workFeedProvider);
  (void)container->read(workFeedProvider);
  ASSERT_TRUE(settle([&] { return !feedState().loading; }, 8000));
  // The well-formed candidate "ok" is dropped along with the bad one, and no error is shown for
  // it.
  EXPECT_TRUE(feedState().items.empty());
  EXPECT_FALSE(feedState().error);

  // A silent daemon holds the hub items back for its 6 s, then they are listed.
  localOnly(true);
  work->scriptAnswer(kResumePath, feedAnswer({QStringLiteral("a"), QStringLiteral("b")}));
  daemon->onMessage(QStringLiteral("ResumeList"), [](const Json&) -> std::optional<Json> { return std::nullopt; });
  container->invalidate(workFeedProvider);
  (void)container->read(workFeedProvider);
  // Requests from the earlier stages are still in the log, so the wait is for growth and not for a
  // fixed number.
  const std::size_t asked = daemon->messagesOfType(QStringLiteral("ResumeList")).size();
  ASSERT_TRUE(settle([&] { return daemon->messagesOfType(QStringLiteral("ResumeList")).size() > asked; }, 8000));
  // The 6 s run from the question to the daemon, which is why the test waited for that first. At
  // 5.8 s the feed must still be loading, and at 6.2 s the wait is over.
  advance(Millis(5'800));
  EXPECT_TRUE(feedState().loading);
  advance(Millis(400));
  ASSERT_TRUE(settle([&] { return !feedState().loading; }));
  EXPECT_EQ(idsOf(feedState().items), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

}  // namespace
}  // namespace wendrake
