// The new work sheet's planner on the fake clock against the test hub: the 350 ms
// debounce, newest answer wins, retries, the frozen folder, auto-selection, the
// retargeting of machine and folder, a bound machine that never moves, and a seeded
// schedule of typing, faults and folder edits.
#include <gtest/gtest.h>

#include <random>

#include "app/components/start_new_work_sheet/start_sheet_model.h"
#include "app/providers/connections_provider.h"
#include "app/providers/preferences_provider.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"
#include "tests/peers/hub_work_routes.h"

namespace wendrake {
namespace {

using peers::HubResponse;

const QString kPlan = QStringLiteral("/v1/work/plan");

// Builds a planner answer. With a conversation, a plan to continue it comes first, with a matching
// item beside it, and the plan for a new session follows; without one, only the new session is
// offered and the item list is empty.
Json planAnswer(const QString& node, const QString& cwd, double confidence, const QString& conversation = {},
                const QString& title = {}) {
  Json plans = Json::array();
  Json items = Json::array();
  if (!conversation.isEmpty()) {
    plans.push_back(Json{{"kind", "continue"},
                         {"machine", node.toStdString()},
                         {"cwd", cwd.toStdString()},
                         {"anchoredStrand", {{"conversationId", conversation.toStdString()}}},
                         {"confidence", confidence}});
    items.push_back(Json{{"conversationId", conversation.toStdString()},
                         {"title", title.toStdString()},
                         {"machine", node.toStdString()},
                         {"cwd", cwd.toStdString()},
                         {"liveness", "dead"},
                         {"score", 0.7}});
  }
  plans.push_back(
      Json{{"kind", "new-session"}, {"machine", node.toStdString()}, {"cwd", cwd.toStdString()}, {"confidence", confidence}});
  return Json{{"plans", plans}, {"items", items}};
}

// The typed text serves as the identity of a request. A body that is missing or has no description
// gives an empty text.
QString descriptionOf(const peers::HubRequest& r) {
  const auto body = r.json();
  return body ? json::readQString(*body, "description").value_or(QString()) : QString();
}

// Gives the planner two known machines, atlas and borea. A sheet opened without a connection
// starts on atlas, so a move to borea shows that an answer was applied.
class StartSheetPlannerTest : public testing::HubPeripheryTest {
 protected:
  void SetUp() override {
    HubPeripheryTest::SetUp();
    connectSignedIn();
    routes = std::make_unique<peers::HubWorkRoutes>(hub);
    // Answers name a machine by its hub node, and the sheet has to find the connection with that
    // node name. The upper-case display name shows which of the two a text uses.
    for (const auto& [id, node] : std::vector<std::pair<QString, QString>>{{"atlas-id", "atlas"}, {"borea-id", "borea"}}) {
      Connection c;
      c.id = id;
      c.name = node.toUpper();
      c.hubNodeName = node;
      auto added = testing::start(container->read(connectionsProvider).add(c));
      // Each connection is in before the next is added, which keeps atlas first.
      ASSERT_TRUE(settle([&] { return added->has_value(); }));
    }
  }
  void TearDown() override {
    model.reset();
    // Requests still under way end before the fake clock goes.
    (void)settle([] { return false; }, 300);
    // The routes go last, after the wait, so requests that are still under way find their handler.
    routes.reset();
  }

  // The returned reference, and `model` that typeSlowly() uses, mean the newest sheet only; the
  // one before it is destroyed here.
  StartSheetModel& open(StartSheetConfig config = {}) {
    model = std::make_unique<StartSheetModel>(*container, std::move(config));
    return *model;
  }
  // The wrapped answer always holds a value, so the script decides every plan request. A later
  // call is used to change the behaviour halfway through a case.
  void answerWith(std::function<HubResponse(const peers::HubRequest&)> answer) {
    routes->script(kPlan, [answer](const peers::HubRequest& r) { return std::optional<HubResponse>(answer(r)); });
  }
  // Counts what the hub has received. The model's own planRequests() counts on the asking side and
  // can be ahead of this.
  std::size_t planRequests() const { return hub.requestsTo(kPlan).size(); }
  // A retry is armed only once the client has read the failed answer, which can be
  // after the hub counted the request: the clock moves on in steps, with real time
  // for the I/O between them, until `done` or `limit` of fake time.
  bool stepUntil(const std::function<bool()>& done, Millis limit, Millis step = Millis(50)) {
    // Both ends are included: a limit of 1500 ms in steps of 50 ms makes 31 rounds and moves the
    // clock by up to 1550 ms, with one last look after the loop.
    for (Millis moved{0}; moved <= limit; moved += step) {
      if (settle(done, 40)) return true;
      clock.advance(step);
    }
    return settle(done, 40);
  }
  // Sets every prefix in turn, as keystrokes would, and moves the clock by the gap after each one,
  // the last included.
  void typeSlowly(const QString& text, Millis gap = Millis(100)) {
    for (int i = 1; i <= text.size(); ++i) {
      model->setPrompt(text.left(i));
      advance(gap, gap);
    }
  }

  std::unique_ptr<peers::HubWorkRoutes> routes;
  std::unique_ptr<StartSheetModel> model;
};

TEST_F(StartSheetPlannerTest, TypingAsksOnce350msAfterTheLastKeyAndRetargetsToTheKnownMachine) {
  answerWith([](const peers::HubRequest&) { return HubResponse::json(planAnswer("borea", "/srv/app/", 0.9)); });
  StartSheetModel& m = open();
  EXPECT_EQ(m.connectionId(), QStringLiteral("atlas-id"));
  typeSlowly(QStringLiteral("fix app"));
  EXPECT_EQ(planRequests(), 0u);
  // The last key is already 100 ms old, so this makes 300 ms, still under 350. The 100 ms after
  // that make 400 and let the request go.
  advance(Millis(200), Millis(50));
  EXPECT_EQ(planRequests(), 0u);
  advance(Millis(100), Millis(50));
  // The hub counts a request before the client has read the answer, so the spinner has to be off
  // as well before the target is checked.
  ASSERT_TRUE(settle([&] { return planRequests() == 1u && !m.retargeting(); }));
  EXPECT_EQ(descriptionOf(hub.requestsTo(kPlan).front()), QStringLiteral("fix app"));
  EXPECT_EQ(m.connectionId(), QStringLiteral("borea-id"));
  EXPECT_EQ(m.cwd(), QStringLiteral("/srv/app/"));
  // The hint shows only the folder's last part and copes with the trailing slash, which cwd()
  // keeps as it came.
  EXPECT_EQ(m.targetHint(), QStringLiteral("↳ app on BOREA"));
  EXPECT_EQ(m.name(), QStringLiteral("fix-app"));
  // Long enough for a repeat to show itself: an answered question is not asked again.
  advance(Millis(2000), Millis(200));
  EXPECT_EQ(planRequests(), 1u);

  // Blanks ask nothing.
  m.setPrompt(QStringLiteral("   "));
  advance(Millis(1000), Millis(100));
  EXPECT_EQ(planRequests(), 1u);
}

TEST_F(StartSheetPlannerTest, OnlyTheNewestAnswerAppliesAndThreeFailuresStopTheSpinnerSilently) {
  // The first question is answered late and the second at once, so the answers come back in the
  // reverse order.
  answerWith([](const peers::HubRequest& r) {
    if (descriptionOf(r) == QStringLiteral("old"))
      return HubResponse::json(planAnswer("atlas", "/old", 0.9)).delayed(Millis(1500));
    return HubResponse::json(planAnswer("borea", "/new", 0.9));
  });
  StartSheetModel& m = open();
  m.setPrompt(QStringLiteral("old"));
  advance(Millis(400), Millis(50));
  ASSERT_TRUE(settle([&] { return planRequests() == 1u; }));
  m.setPrompt(QStringLiteral("new"));
  advance(Millis(400), Millis(50));
  ASSERT_TRUE(settle([&] { return m.planQuery() == QStringLiteral("new"); }));
  // Moves well past the 1500 ms delay of the first answer. If it were applied on arrival, the
  // folder would go back to /old.
  advance(Millis(2000), Millis(100));
  EXPECT_EQ(m.planQuery(), QStringLiteral("new"));
  EXPECT_EQ(m.cwd(), QStringLiteral("/new"));
  EXPECT_FALSE(m.retargeting());

  answerWith([](const peers::HubRequest&) { return HubResponse::error(500, QStringLiteral("boom")); });
  m.setPrompt(QStringLiteral("newer"));
  advance(Millis(400), Millis(50));
  // Two requests were made before, so this is the first attempt for the new text; the fourth and
  // fifth are its retries.
  ASSERT_TRUE(settle([&] { return planRequests() == 3u; }));
  EXPECT_TRUE(m.retargeting());
  ASSERT_TRUE(stepUntil([&] { return planRequests() == 4u; }, Millis(1500)));
  ASSERT_TRUE(stepUntil([&] { return planRequests() == 5u && !m.retargeting(); }, Millis(1500)));
  // Three attempts are the limit, and a longer wait brings no sixth request.
  advance(Millis(3000), Millis(200));
  EXPECT_EQ(planRequests(), 5u);
  EXPECT_EQ(m.planQuery(), QStringLiteral("new"));  // the previous answer stays
  EXPECT_FALSE(m.error().has_value());
}

TEST_F(StartSheetPlannerTest, AFolderTypedByHandFreezesRetargetingAndDropsTheAnswerUnderWay) {
  // The delay keeps the answer under way while the folder is typed.
  answerWith([](const peers::HubRequest&) { return HubResponse::json(planAnswer("borea", "/srv/app", 0.9)).delayed(Millis(500)); });
  StartSheetModel& m = open();
  m.setPrompt(QStringLiteral("fix"));
  advance(Millis(400), Millis(50));
  ASSERT_TRUE(settle([&] { return planRequests() == 1u && m.retargeting(); }));
  m.setCwdTyped(QStringLiteral("/mine"));
  advance(Millis(800), Millis(50));
  ASSERT_TRUE(settle([&] { return !m.retargeting(); }));
  EXPECT_EQ(m.cwd(), QStringLiteral("/mine"));
  EXPECT_EQ(m.connectionId(), QStringLiteral("atlas-id"));
  // The late answer is dropped whole: neither its target nor its list of plans is kept.
  EXPECT_TRUE(m.plans().empty());
  m.setPrompt(QStringLiteral("fix more"));
  // Far past the 350 ms wait, yet nothing is asked, since a hand-typed folder leaves nothing to
  // retarget.
  advance(Millis(1000), Millis(100));
  EXPECT_EQ(planRequests(), 1u);

  // Picking a machine lifts the freeze: the folder follows that machine's target.
  m.pickMachine(QStringLiteral("borea-id"));
  // 100 ms are enough here: picking a machine does not wait out the 350 ms that typing does.
  advance(Millis(100), Millis(50));
  ASSERT_TRUE(settle([&] { return planRequests() == 2u; }));
  // Covers the 500 ms by which the answer is delayed.
  advance(Millis(600), Millis(50));
  ASSERT_TRUE(settle([&] { return m.cwd() == QStringLiteral("/srv/app"); }));
  EXPECT_FALSE(m.cwdTouched());
}

TEST_F(StartSheetPlannerTest, AutoSelectionFollowsTheTopStrandUntilTheUserPicks) {
  // The conversation is named after the question, so the prompt "a" yields cv-a and the selection
  // shows which answer it follows.
  answerWith([](const peers::HubRequest& r) {
    return HubResponse::json(planAnswer("borea", "/srv/app", 0.9, "cv-" + descriptionOf(r), "Strand " + descriptionOf(r)));
  });
  StartSheetModel& m = open();
  m.setPrompt(QStringLiteral("a"));
  advance(Millis(400), Millis(50));
  ASSERT_TRUE(settle([&] { return m.planQuery() == QStringLiteral("a"); }));
  EXPECT_EQ(m.selectedStrandId(), QStringLiteral("cv-a"));
  ASSERT_EQ(m.matchedStrands().size(), 1u);
  EXPECT_EQ(m.ctaLabel(), QStringLiteral("Resume"));
  ASSERT_TRUE(m.resolvePlan().has_value());
  EXPECT_EQ(m.resolvePlan()->title, QStringLiteral("Resume \"Strand a\""));

  m.selectNew();
  EXPECT_FALSE(m.resolvePlan().has_value());
  m.adjust();
  // A later answer (the machine-picked trigger) keeps the hand-made choice.
  m.pickMachine(QStringLiteral("borea-id"));
  advance(Millis(100), Millis(50));
  ASSERT_TRUE(settle([&] { return planRequests() == 2u && !m.retargeting(); }));
  // The prompt is still "a", so this answer offers cv-a again; the empty selection shows that the
  // choice of a new session won.
  EXPECT_EQ(m.selectedStrandId(), std::nullopt);
  EXPECT_EQ(m.ctaLabel(), QStringLiteral("Start new"));

  // New text ends the hand-made choice, and the top strand is selected automatically again.
  m.setPrompt(QStringLiteral("b"));
  advance(Millis(400), Millis(50));
  ASSERT_TRUE(settle([&] { return m.planQuery() == QStringLiteral("b"); }));
  EXPECT_EQ(m.selectedStrandId(), QStringLiteral("cv-b"));
}

TEST_F(StartSheetPlannerTest, ABoundMachineAndAnEditedIntentAreNeverRetargeted) {
  answerWith([](const peers::HubRequest&) { return HubResponse::json(planAnswer("borea", "/srv/app", 0.9)); });
  // A sheet opened for a given connection counts as having its machine picked, and its initial
  // query is asked without any typing.
  StartSheetConfig bound;
  bound.connectionId = QStringLiteral("atlas-id");
  bound.initialQuery = QStringLiteral("fix the app");
  StartSheetModel& m = open(bound);
  EXPECT_TRUE(m.machinePicked());
  advance(Millis(100), Millis(50));
  ASSERT_TRUE(settle([&] { return planRequests() == 1u && !m.retargeting(); }));
  // The same confidence of 0.9 moves an unbound sheet to borea; here the binding outweighs it.
  EXPECT_EQ(m.connectionId(), QStringLiteral("atlas-id"));
  EXPECT_FALSE(m.targetHint().has_value());

  WorkLaunchIntent earlier;
  earlier.connectionId = QStringLiteral("atlas-id");
  earlier.runner = QStringLiteral("none");
  earlier.shell = QStringLiteral("default");
  StartSheetConfig edit;
  edit.initialQuery = QStringLiteral("shell with a prompt");
  edit.connectionId = QStringLiteral("atlas-id");
  edit.intent = earlier;
  // Opening this sheet destroys the bound one, but the hub's count goes on, so its first request
  // is the second in all.
  StartSheetModel& again = open(edit);
  advance(Millis(100), Millis(50));
  ASSERT_TRUE(settle([&] { return planRequests() == 2u && !again.retargeting(); }));
  EXPECT_EQ(again.connectionId(), QStringLiteral("atlas-id"));
  EXPECT_EQ(again.runner(), QStringLiteral("none"));
}

TEST_F(StartSheetPlannerTest, TargetsOnUnknownMachinesAreAskedOnceMoreThenTheHintGoes) {
  // No connection has zeta as its node, so the target cannot be matched to a machine.
  answerWith([](const peers::HubRequest&) { return HubResponse::json(planAnswer("zeta", "/srv/app", 0.9)); });
  StartSheetModel& m = open();
  m.setPrompt(QStringLiteral("fix"));
  advance(Millis(400), Millis(50));
  // The retry is armed when the answer lands, which can be after the hub saw the
  // request: the clock moves only once the client holds the answer.
  ASSERT_TRUE(settle([&] { return planRequests() == 1u && m.planQuery() == QStringLiteral("fix"); }));
  // Leaves time for the one repeat. It gets the same answer, after which the sheet gives up and
  // stays on its own machine.
  advance(Millis(700), Millis(50));
  ASSERT_TRUE(settle([&] { return planRequests() == 2u && !m.retargeting(); }));
  advance(Millis(2000), Millis(200));
  EXPECT_EQ(planRequests(), 2u);
  EXPECT_EQ(m.connectionId(), QStringLiteral("atlas-id"));
  EXPECT_FALSE(m.targetHint().has_value());
  EXPECT_FALSE(m.sessionExistsHere());
}

// A seeded schedule of keystrokes, clock steps, slow, failing and quick answers and
// a folder typed by hand. After every step: no answer older than one already applied
// is applied, nothing is asked or applied once the folder was typed; once the
// schedule is over the spinner stops and the last text typed was asked.
TEST_F(StartSheetPlannerTest, SeededSchedulesApplyOnlyNewerAnswersAndEndQuiet) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    // Positions in the hub's request list serve as ages below, so requests of earlier seeds must
    // not be in it.
    hub.clearRequests();
    std::mt19937 rng(seed);
    // The faults draw from a generator of their own. Requests arrive at moments that depend on
    // real I/O, and sharing `rng` would let them change the schedule of steps. It is shared by
    // pointer so that copies of the handler continue one sequence.
    auto faults = std::make_shared<std::mt19937>(seed * 7919u);
    answerWith([faults](const peers::HubRequest& r) {
      // One answer in four is an error, one is delayed by up to 1199 ms, and the other two come at
      // once.
      const int roll = int((*faults)() % 4);
      const QString d = descriptionOf(r);
      if (roll == 0) return HubResponse::error(503, QStringLiteral("busy"));
      const HubResponse ok = HubResponse::json(planAnswer("borea", "/w/" + d, 0.9));
      return roll == 1 ? ok.delayed(Millis(int((*faults)() % 1200))) : ok;
    });
    StartSheetModel& m = open();
    QString typed;
    int appliedIndex = -1;
    int requestsAtFreeze = 0;
    bool frozen = false;
    for (int step = 0; step < 40; ++step) {
      // Half of the draws type a letter and four in ten move the clock by 50 to 749 ms. The
      // remaining one types the folder, once and only after step 20; at other times it does
      // nothing.
      const int op = int(rng() % 10);
      if (op < 5) {
        // The text only ever grows, so no two prompts of a seed are equal and a description points
        // to one moment of typing.
        typed += QChar(u'a' + int(rng() % 26));
        m.setPrompt(typed);
      } else if (op < 9) {
        advance(Millis(50 + int(rng() % 700)), Millis(50));
      } else if (!frozen && step > 20) {
        m.setCwdTyped(QStringLiteral("/typed"));
        frozen = true;
        // Taken from the model and not the hub, because a request sent just before the freeze may
        // reach the hub after it.
        requestsAtFreeze = m.planRequests();
      }
      const std::vector<peers::HubRequest> asked = hub.requestsTo(kPlan);
      if (!m.planQuery().isEmpty()) {
        // Looks for the last request with the applied text, as a retry repeats the same
        // description.
        int index = -1;
        for (int i = 0; i < int(asked.size()); ++i)
          if (descriptionOf(asked[i]) == m.planQuery()) index = i;
        ASSERT_GE(index, 0) << "applied an answer nobody asked for";
        // Equal is allowed: the same answer stays in place over many steps, and a retry of its
        // text can only raise the index.
        ASSERT_GE(index, appliedIndex) << "an older answer was applied after a newer one";
        appliedIndex = index;
      }
      if (frozen) {
        ASSERT_EQ(m.cwd(), QStringLiteral("/typed"));
        ASSERT_EQ(m.planRequests(), requestsAtFreeze) << "asked after the folder was typed";
      }
    }
    // Quiet: every answer and retry has had its time.
    advance(Millis(5000), Millis(100));
    // Grants up to another 5 s in steps of 100 ms and stops as soon as nothing is running or
    // waiting, so a retry armed late still gets its turn.
    for (int i = 0; i < 50 && (m.retargeting() || m.retargetPending()); ++i) advance(Millis(100), Millis(50));
    EXPECT_FALSE(m.retargeting()) << "requests " << m.planRequests() << " seen " << planRequests();
    EXPECT_FALSE(m.retargetPending());
    // A failed older request never cancels the ask of what was typed since.
    if (!frozen && !typed.isEmpty() && planRequests() > 0) {
      // Checked only for a sheet that was never frozen, since text typed after a freeze is not
      // asked, and only with at least one request, which back() needs.
      EXPECT_EQ(descriptionOf(hub.requestsTo(kPlan).back()), typed);
    }
  }
}

}  // namespace
}  // namespace wendrake
