
/*
 * Closing a work item marks its pane as closing under the names of its machine, sends the kill
 * through the hub, and then either keeps the mark for a while or clears it. The fixture runs this
 * against a test hub, with a signed-in container and one known machine, and the tests watch the
 * outcome, the marks and a revision counter that moves when marks change. A further test swaps the
 * hub for stubs to make the kill throw. The last two work on the marks alone, finally comparing
 * them with a simple model over random schedules driven by a fake clock.
 */
#include <QRandomGenerator>

#include "app/models/connection.h"
#include "app/providers/closing_panes_provider.h"
#include "app/providers/connections_provider.h"
#include "app/services/work_resume/work_resume_transport.h"
#include "runtime/clock/fake_clock.h"
#include "tests/app/services/work_resume/work_test_support.h"
#include "tests/peers/test_hub_requests.h"

namespace wendrake {
namespace {

using testing::Outcome;

// Id, display name and hub node name all differ, so a test can tell which of them a mark or a
// request used.
Connection closingMachine() {
  return Connection{.id = QStringLiteral("conn-7"),
                    .name = QStringLiteral("Build Box"),
                    .createdAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC),
                    .hubNodeName = QStringLiteral("node-7")};
}

class CloseWorkItemTest : public testing::WorkClientTest {
 protected:
  void SetUp() override {
    testing::WorkClientTest::SetUp();
    connectSignedIn();
    // Adding the machine is asynchronous; waiting here ensures that no test starts a close before
    // the machine is known.
    auto added = testing::start(container->read(connectionsProvider).add(closingMachine()));
    ASSERT_TRUE(settle([&] { return added->has_value(); }));
  }

  // Answers "kill_tmux_pane" with `frames` (none: no answer).
  void answerKill(std::function<std::vector<Json>(const Json&)> frames) {
    peers::installRequestReplies(hub, {.runRoutine = peers::routineRepliesById({{QStringLiteral("kill_tmux_pane"), frames}})});
  }

  // Starts the close without waiting for it, so a test can look at the marks while the kill is
  // under way; each test settles the outcome itself.
  Outcome<CloseOutcome> close(const Connection& c = closingMachine()) {
    return testing::start(closeWorkItem(*container, c, QStringLiteral("Row-Name"), QStringLiteral("%12"),
                                        QStringLiteral("t"), QStringLiteral("conv-1")));
  }

  bool closing(const QStringList& names) { return container->read(closingPanesProvider).isClosing(QStringLiteral("%12"), names); }
  // The provider's state is the revision counter, so comparing two readings shows whether the
  // marks changed in between.
  int revision() { return container->state(closingPanesProvider); }
};

TEST_F(CloseWorkItemTest, WhileTheKillRunsThePaneIsClosingUnderEveryNameOfItsMachineOnly) {
  answerKill([](const Json&) { return std::vector<Json>{}; });
  auto outcome = close();
  // Waits for the request rather than the outcome: the kill is now on its way and unanswered,
  // which is the moment the checks below are about.
  ASSERT_TRUE(settle([&] { return !hub.messagesOfType(QStringLiteral("run_routine")).empty(); }));
  const Json sent = *hub.messagesOfType(QStringLiteral("run_routine"))[0].json;
  // The node is addressed by its hub node name, not by the connection's id. The comparison is on
  // the dumped text, so the order of the fields counts too.
  EXPECT_EQ(json::dump(*json::readObject(sent, "input")),
            R"({"nodeIp":"node-7","paneId":"%12","expectConversationId":"conv-1"})");
  // Names match without regard to case or outer blanks. The row's own name counts beside those of
  // the connection, because a list may know the machine only by that.
  for (const char* name : {"conn-7", "CONN-7", "build box", "  Build Box ", "row-name"}) {
    EXPECT_TRUE(closing({QString::fromLatin1(name)})) << name;
  }
  EXPECT_FALSE(closing({QStringLiteral("other-machine")}));
  EXPECT_FALSE(container->read(closingPanesProvider).isClosing(QStringLiteral("%13"), {QStringLiteral("conn-7")}));
  EXPECT_FALSE(closing({QStringLiteral("  ")}));
  const PaneClosingView& view = container->read(paneClosingViewProvider);
  // The view also trims the pane id and skips a missing name; one matching name is enough. With no
  // names at all nothing matches, even for a marked pane.
  EXPECT_TRUE(view.isClosing(QStringLiteral(" %12 "), {std::nullopt, QStringLiteral("node-7"), QStringLiteral("Build Box")}));
  EXPECT_FALSE(view.isClosing(QStringLiteral("%12"), {}));

  // No answer within the routine's 15 s: failed, and the mark goes.
  const int before = revision();
  // 100 ms past the routine's limit, so the timeout has certainly fired.
  advance(Millis(15'100));
  ASSERT_TRUE(settle([&] { return outcome->has_value(); }));
  EXPECT_EQ(**outcome, (CloseOutcome{false, QStringLiteral("Could not close \"t\"")}));
  EXPECT_FALSE(closing({QStringLiteral("conn-7")}));
  EXPECT_GT(revision(), before);
}

TEST_F(CloseWorkItemTest, ASuccessKeepsTheMarkFor30SecondsAndTheSweepDropsItBy31) {
  answerKill([](const Json& r) { return std::vector<Json>{peers::routineResult(r, true)}; });
  auto outcome = close();
  ASSERT_TRUE(settle([&] { return outcome->has_value(); }));
  EXPECT_EQ(**outcome, (CloseOutcome{true, QStringLiteral("Closed \"t\"")}));
  EXPECT_FALSE(hub.requestsTo(QStringLiteral("/state")).empty()) << "the tree is fetched again";
  // The next three advances stand at 29, 30.5 and 31.5 s: before the mark ends, between its end
  // and the sweep, and after the sweep.
  advance(Millis(29'000));
  EXPECT_TRUE(closing({QStringLiteral("conn-7")}));
  const int before = revision();
  advance(Millis(1'500));
  EXPECT_FALSE(closing({QStringLiteral("conn-7")})) << "a mark counts for 30 s";
  // A query compares the mark's end with the clock itself, so the answer turns false before
  // anything is removed. The revision moves only with the removal, which is why watchers need the
  // sweep to hear of it.
  EXPECT_EQ(revision(), before) << "not swept yet";
  advance(Millis(1'000));
  EXPECT_EQ(revision(), before + 1) << "the sweep at 31 s drops it and tells the watchers";
}

TEST_F(CloseWorkItemTest, AFailureClearsTheMarkAndSaysWhatTheHubSaid) {
  struct Case {
    Json extra;
    QString message;
  };
  // The order of choice is the result's message, then the error, then the general sentence. Texts
  // are trimmed first and a blank one counts as absent, and a result that is plain text instead of
  // an object is passed over.
  const Case cases[] = {
      {Json{{"result", Json{{"message", "  pane holds other work "}}}, {"error", "e"}}, QStringLiteral("pane holds other work")},
      {Json{{"result", Json{{"message", "   "}}}, {"error", "  no such pane "}}, QStringLiteral("no such pane")},
      {Json{{"result", "text"}, {"error", " "}}, QStringLiteral("Could not close \"t\"")},
      {Json::object(), QStringLiteral("Could not close \"t\"")},
  };
  for (const Case& c : cases) {
    // The extra fields are captured by value because the hub keeps this handler beyond the
    // statement that installs it.
    answerKill([extra = c.extra](const Json& r) { return std::vector<Json>{peers::routineResult(r, false, extra)}; });
    auto outcome = close();
    ASSERT_TRUE(settle([&] { return outcome->has_value(); }));
    EXPECT_EQ(**outcome, (CloseOutcome{false, c.message}));
    EXPECT_FALSE(closing({QStringLiteral("conn-7")})) << c.message.toStdString();
  }
}

TEST_F(CloseWorkItemTest, AMachineWithoutAHubTargetFailsAtOnceWithoutAMark) {
  const int before = revision();
  auto outcome = close(Connection{.id = QStringLiteral("ghost"), .name = QStringLiteral("Ghost")});
  ASSERT_TRUE(settle([&] { return outcome->has_value(); }));
  EXPECT_EQ(**outcome, (CloseOutcome{false, QStringLiteral("Hub node unavailable for Ghost; refresh the mesh snapshot "
                                                           "and try again.")}));
  // An unchanged revision proves more than the absence of a mark would: setting one and clearing
  // it again would have moved the counter twice.
  EXPECT_EQ(revision(), before);
  EXPECT_TRUE(hub.messagesOfType(QStringLiteral("run_routine")).empty());
}

// The hub call itself raising, rather than answering a failure: the pane is marked
// while the kill travels, and the mark goes with the failure (a mark left behind
// would show the pane as closing until it ages out).
QCoro::Task<std::optional<Json>> raisingKill(ClosingPanes& marks, bool& markedMeanwhile) {
  // Read inside the kill itself, the one moment when the mark must be there; after the failure it
  // is gone and could no longer be observed.
  markedMeanwhile = marks.isClosing(QStringLiteral("%12"), {QStringLiteral("Row-Name")});
  throw WorkResumeError(QStringLiteral("hub link lost"));
  // Never reached, but it makes this function a coroutine. Without it the exception would leave
  // the call directly instead of being raised where the task is awaited.
  co_return std::nullopt;
}

QCoro::Task<void> countRefresh(int& refreshes) {
  ++refreshes;
  co_return;
}

TEST(CloseWorkItemDepsTest, AKillThatRaisesClearsItsMarkAndSaysWhy) {
  FakeClock clock;
  ClosingPanes marks;
  bool markedMeanwhile = false;
  int refreshes = 0;
  // Stubs take the place of the container. The closingPanes lambda spells out its reference return
  // type, since a deduced one would hand back a copy and the marks checked below would stay
  // untouched.
  CloseWorkItemDeps deps{
      .hub = {.daemonTarget = [](const QString&) { return std::optional<QString>(QStringLiteral("10.0.0.7")); },
              .runRoutine = [&](Json, QString, std::optional<Millis>) { return raisingKill(marks, markedMeanwhile); },
              .refreshTree = [&refreshes] { return countRefresh(refreshes); }},
      .closingPanes = [&marks]() -> ClosingPanes& { return marks; },
  };
  auto outcome = testing::start(closeWorkItem(std::move(deps), closingMachine(), QStringLiteral("Row-Name"),
                                              QStringLiteral("%12"), QStringLiteral("t")));
  // No settling is needed: none of the stubs ever waits, so the close has finished by the time
  // start returns.
  ASSERT_TRUE(outcome->has_value());
  EXPECT_EQ(**outcome, (CloseOutcome{false, QStringLiteral("Exception: hub link lost")}));
  EXPECT_TRUE(markedMeanwhile) << "marked under the row's name for its machine while the kill travels";
  EXPECT_TRUE(marks.noMarks());
  EXPECT_EQ(refreshes, 0) << "no tree refresh after a kill that never answered";
}

TEST(ClosingPanesTest, MarksNeedAPaneAndANameAndClearOnlyTheirMachine) {
  FakeClock clock;
  ClosingPanes panes;
  panes.mark(QStringLiteral("%1"), {QStringLiteral(" "), QString()});
  panes.mark(QStringLiteral("  "), {QStringLiteral("a")});
  EXPECT_EQ(panes.revision(), 0) << "no mark without a name or a pane";
  // The pane id is stored trimmed, so this mark and the next belong to the same pane, yet they
  // remain two marks with names of their own.
  panes.mark(QStringLiteral(" %1 "), {QStringLiteral("A"), QStringLiteral("b")});
  panes.mark(QStringLiteral("%1"), {QStringLiteral("c")});
  // Clearing by one name removes the whole mark that carries it: "B" also ends the closing state
  // under "a", while the separate mark under "c" stays.
  panes.clear(QStringLiteral("%1"), {QStringLiteral("B")});
  EXPECT_FALSE(panes.isClosing(QStringLiteral("%1"), {QStringLiteral("a")}));
  EXPECT_TRUE(panes.isClosing(QStringLiteral("%1"), {QStringLiteral("C")}));
  // Two marks set and one clear that removed something; the two rejected marks at the start count
  // for nothing.
  EXPECT_EQ(panes.revision(), 3);
}

// Random marks, clears and clock moves against a plain model of the marks and their
// sweep: after each step every pane answers as the model does under every name, and
// the revision has moved exactly as often as the model's marks changed.
TEST(ClosingPanesTest, ModelBasedRandomSchedulesAnswerAsThePlainModel) {
  // Each run takes a new random seed unless the environment variable sets one; the trace below
  // prints it, so a failing schedule can be repeated.
  const quint32 seed = qEnvironmentVariableIsSet("CLOSING_PANES_SEED")
                           ? quint32(qEnvironmentVariableIntValue("CLOSING_PANES_SEED"))
                           : QRandomGenerator::system()->generate();
  SCOPED_TRACE(::testing::Message() << "seed " << seed << " (rerun with CLOSING_PANES_SEED=" << seed << ")");
  QRandomGenerator rng(seed);
  FakeClock clock;
  ClosingPanes panes;

  const QStringList paneIds{QStringLiteral("%1"), QStringLiteral(" %1"), QStringLiteral("%2"), QStringLiteral("%3"),
                            QStringLiteral("")};
  // The second and third names give the same key after trimming and lower-casing, and the last two
  // give none, so the schedules also cover duplicate names and marks that must be refused.
  const QStringList names{QStringLiteral("conn-1"), QStringLiteral("Build Box"), QStringLiteral("BUILD box "),
                          QStringLiteral("node-2"), QStringLiteral("  "), QString()};
  struct ModelMark {
    QString pane;
    QSet<QString> keys;
    Millis expiresAt;
  };
  std::vector<ModelMark> model;
  // There is one pending sweep for all marks, not one for each; empty means none is due.
  std::optional<Millis> sweepAt;
  int revision = 0;
  const auto keysOf = [](const QStringList& given) {
    QSet<QString> keys;
    for (const QString& n : given) {
      if (!n.trimmed().isEmpty()) keys.insert(n.trimmed().toLower());
    }
    return keys;
  };
  const auto someNames = [&] {
    QStringList out;
    for (const QString& n : names) {
      if (rng.bounded(3) == 0) out << n;
    }
    return out;
  };
  const auto modelSweep = [&](Millis now) {
    // Strictly less, so a mark ending exactly now stays. However many marks one sweep drops, the
    // revision moves by one.
    const auto removed = std::erase_if(model, [now](const ModelMark& m) { return m.expiresAt < now; });
    if (removed > 0) ++revision;
    sweepAt = model.empty() ? std::nullopt : std::optional<Millis>(now + kClosingSweepDelay);
  };

  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(::testing::Message() << "step " << step);
    const QString pane = paneIds[static_cast<qsizetype>(rng.bounded(paneIds.size()))];
    const QStringList given = someNames();
    const Millis now = clock.monotonic();
    switch (rng.bounded(4)) {
      case 0:
      case 1:
        panes.mark(pane, given);
        if (!pane.trimmed().isEmpty() && !keysOf(given).isEmpty()) {
          model.push_back({pane.trimmed(), keysOf(given), now + kClosingMarkLife});
          // A new mark pushes the single sweep back. With marks at 0 and 20 s the sweep runs at 51
          // s and drops both at once, though the first ended at 30 s; until then only the
          // comparison of times hides it.
          sweepAt = now + kClosingSweepDelay;
          ++revision;
        }
        break;
      case 2: {
        panes.clear(pane, given);
        const QSet<QString> keys = keysOf(given);
        // One shared key removes the whole mark. A clear with only blank names has no keys and so
        // removes nothing, and the pending sweep is left as it is.
        const auto removed = std::erase_if(model, [&](const ModelMark& m) {
          return m.pane == pane.trimmed() && m.keys.intersects(keys);
        });
        if (removed > 0) ++revision;
        break;
      }
      case 3: {
        // 1 to 19,999 ms, so a single step never spans a mark's whole life and marks are seen at
        // many ages.
        const Millis by(rng.bounded(1, 20'000));
        const Millis target = now + by;
        while (sweepAt && *sweepAt <= target) modelSweep(*sweepAt);
        // The model has already run the sweeps due up to and including the target time, as
        // advancing the clock does for the real marks, so both stand at the same moment when
        // compared.
        clock.advance(by);
        break;
      }
    }
    ASSERT_EQ(panes.revision(), revision);
    const Millis at = clock.monotonic();
    for (const QString& p : paneIds) {
      for (const QString& n : names) {
        const QSet<QString> keys = keysOf({n});
        // The end of a mark is inclusive: exactly 30 s after it was set the pane still counts as
        // closing. Marks that have ended but await the sweep are ruled out here by time.
        const bool expected = !p.trimmed().isEmpty() && std::any_of(model.begin(), model.end(), [&](const ModelMark& m) {
          return m.pane == p.trimmed() && m.expiresAt >= at && m.keys.intersects(keys);
        });
        ASSERT_EQ(panes.isClosing(p, {n}), expected) << "pane '" << p.toStdString() << "' name '" << n.toStdString() << "'";
      }
    }
  }
}

}  // namespace
}  // namespace wendrake
