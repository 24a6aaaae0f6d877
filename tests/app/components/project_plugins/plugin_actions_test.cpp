// Running plugin actions against the test hub: confirmation, phases, the result
// message and its time on screen, re-evaluation, popups and the selection, the
// strip's buttons and the sheets' footer bar.
#include "app/components/project_plugins/plugin_action_invoker.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include "app/components/project_plugins/plugin_action_strip.h"
#include "app/components/project_plugins/plugin_destination_dispatch.h"
#include "app/components/project_plugins/plugin_popup_list.h"
#include "app/components/project_plugins/plugin_sheet_action_bar.h"
#include "app/providers/project_plugin_contributions_provider.h"
#include "app/services/project_plugins/plugin_action_outcome.h"
#include "app/services/project_plugins/plugin_project_state.h"
#include "app/theme/app_theme.h"
#include "runtime/providers/async_value.h"
#include "tests/app/components/project_plugins/plugin_test_hub.h"

namespace wendrake {
namespace {

using peers::HubResponse;
using testing::parseJson;

// Unreadable JSON is recorded as a failure and a default action is returned, so the caller can go
// on. An ASSERT could not be used here, because it needs a function that returns void.
PluginAction actionOf(const char* json) {
  std::optional<PluginAction> a = PluginAction::fromJson(parseJson(json));
  EXPECT_TRUE(a) << json;
  return a.value_or(PluginAction{});
}

TEST(PluginActionResult, MessageHeadOutputAndLimits) {
  auto outcome = [](const char* o, QString output, bool truncated = false) {
    PluginActionOutcome out;
    out.outcome = QString::fromLatin1(o);
    out.output = std::move(output);
    out.truncated = truncated;
    return out;
  };
  const QString long300(300, u'a');
  QStringList eight;
  for (int i = 1; i <= 8; ++i) eight << QStringLiteral("line %1").arg(i);
  struct Case {
    PluginActionOutcome outcome;
    QString text;
    Millis duration;
  };
  // The head names the action, then "succeeded" for "ok" or the outcome word itself for the
  // others. Output is trimmed, and empty output adds no line. The truncated flag changes neither
  // the text nor the time. The 240 character limit covers the output alone, while the line limit
  // of six counts the head, so five of the eight lines remain.
  const Case cases[] = {
      {outcome("ok", {}), QStringLiteral("Sync succeeded"), Millis(3000)},
      {outcome("ok", QStringLiteral("  done \n"), true), QStringLiteral("Sync succeeded\ndone"), Millis(3000)},
      {outcome("failed", {}), QStringLiteral("Sync failed"), Millis(8000)},
      {outcome("timeout", QStringLiteral("")), QStringLiteral("Sync timeout"), Millis(8000)},
      {outcome("ok", long300), QStringLiteral("Sync succeeded\n") + QString(240, u'a') + QStringLiteral("…"), Millis(3000)},
      {outcome("failed", eight.join(u'\n')),
       QStringLiteral("Sync failed\nline 1\nline 2\nline 3\nline 4\nline 5…"), Millis(8000)},
  };
  for (const Case& c : cases) {
    const PluginResultMessage m = pluginActionResultMessage(QStringLiteral("Sync"), c.outcome);
    EXPECT_EQ(m.text, c.text) << c.outcome.outcome.toStdString();
    EXPECT_EQ(m.duration, c.duration) << c.outcome.outcome.toStdString();
  }
  // 300 characters over 8 lines: cut to 240 characters, then to 6 lines.
  QStringList mixed;
  for (int i = 0; i < 8; ++i) mixed << QString(37, QChar(u'a' + i));
  const PluginResultMessage both = pluginActionResultMessage(QStringLiteral("Sync"), outcome("ok", mixed.join(u'\n')));
  // One line takes 38 characters with its break, so the first 240 hold six full lines and 12
  // letters of the seventh. The line limit then leaves the head and five lines, which is five
  // breaks.
  EXPECT_EQ(both.text.count(u'\n'), 5);
  EXPECT_TRUE(both.text.endsWith(QStringLiteral("…")));
  // The 241 is the 240 characters of output that may stay plus the ellipsis.
  EXPECT_LE(both.text.size(), QStringLiteral("Sync succeeded\n").size() + 241);

  // The truncated flag splits only "ok" into two phases. An outcome without a phase of its own,
  // such as "denied", ends as a failure.
  const std::pair<PluginActionOutcome, PluginActionPhase> phases[] = {
      {outcome("ok", {}), PluginActionPhase::success},
      {outcome("ok", {}, true), PluginActionPhase::truncated},
      {outcome("timeout", {}), PluginActionPhase::timeout},
      {outcome("failed", {}), PluginActionPhase::failure},
      {outcome("denied", {}), PluginActionPhase::failure},
  };
  for (const auto& [o, phase] : phases) EXPECT_EQ(pluginActionFinalPhase(o), phase) << o.outcome.toStdString();
}

TEST(PluginActionResult, MutatingEffectsAreAlwaysConfirmed) {
  // A missing effect is treated like "read", which asks only when the plugin wants it. For the
  // other effects the plugin's own flag cannot switch the question off, as the last case shows
  // with an explicit false.
  const std::pair<const char*, bool> cases[] = {
      {R"({"action_id":"a","label":"A"})", false},
      {R"({"action_id":"a","label":"A","effect":"read"})", false},
      {R"({"action_id":"a","label":"A","effect":"read","requires_confirmation":true})", true},
      {R"({"action_id":"a","label":"A","effect":"write-project"})", true},
      {R"({"action_id":"a","label":"A","effect":"external","requires_confirmation":false})", true},
  };
  for (const auto& [json, confirm] : cases) EXPECT_EQ(pluginActionNeedsConfirmation(actionOf(json)), confirm) << json;
  // The text is built from the label, the project's path and the host, whether or not the action
  // needs confirming: this one has no effect set.
  EXPECT_EQ(pluginActionConfirmationText(actionOf(R"({"action_id":"a","label":"Deploy"})"), QStringLiteral("/home/u/p"),
                                         QStringLiteral("lab")),
            QStringLiteral("Run \"Deploy\" on /home/u/p?\n\nThis runs on lab and may modify the project."));
}

// Signs in to a hub with one plugin, "git", whose report has no contributions yet. Tests that need
// buttons in a strip set a fuller report before they make the strip.
class PluginActionsTest : public testing::PluginHubFixture {
 protected:
  void SetUp() override {
    PluginHubFixture::SetUp();
    plugins.addPlugin("git", "1");
    plugins.setReport("git", Json{{"head", "abc"}}, Json::array());
    applyCatalog();
  }
  // Carries the same head as the report set up on the hub. An action sends it back in its request,
  // where the first test looks for it.
  PluginReportRef ref() { return PluginReportRef{"git", "1", Json{{"head", "abc"}}}; }
  // Gives null while no such button exists, so tests use it both to wait for a dialog and to check
  // that none opened. It searches the whole harness, so with two strips on screen it may find
  // either one's button.
  QAbstractButton* button(const char* name) { return harness->find<QAbstractButton>(QString::fromLatin1(name)); }
  // Counts since the start of the test, so a later check has to include the requests made before
  // it.
  std::size_t actionRequests() { return requests("/v1/project-plugins/action"); }

  // Has no selection of its own. Tests that need one derive a second key from it or set the
  // selection provider.
  const PluginProjectKey key = PluginProjectKey::forProject("lab", "/home/u/p", QString("%1"));
};

TEST_F(PluginActionsTest, AMutatingActionIsConfirmedAndItsPhasesAndMessageFollowTheOutcome) {
  plugins.setAction("deploy", HubResponse::json(Json{{"outcome", "ok"}, {"output", "shipped"}}));
  const PluginAction deploy = actionOf(R"({"action_id":"deploy","label":"Deploy","effect":"write-project"})");
  std::vector<PluginActionPhase> phases;
  // Both runs below record into the same list. It is checked to be empty after the cancelled one,
  // so the two phases found at the end belong to the second run alone.
  auto record = [&](PluginActionPhase p) { phases.push_back(p); };

  // The call is started rather than waited for, because it stays suspended until the dialog is
  // answered, and the answer comes from this same test.
  auto cancelled = testing::start(invokePluginAction(root, *container, deploy, key, ref(), record));
  ASSERT_TRUE(testing::waitFor([&] { return button("plugin-action-confirm-cancel") != nullptr; }))
      << "confirmed although the plugin did not ask";
  EXPECT_EQ(harness->find<QLabel>("plugin-action-confirm-body")->text(),
            QStringLiteral("Run \"Deploy\" on /home/u/p?\n\nThis runs on lab and may modify the project."));
  button("plugin-action-confirm-cancel")->click();
  ASSERT_TRUE(testing::waitFor([&] { return bool(*cancelled); }));
  EXPECT_TRUE(phases.empty()) << "a cancelled action reports no phase";
  EXPECT_EQ(actionRequests(), 0u);

  auto ran = testing::start(invokePluginAction(root, *container, deploy, key, ref(), record));
  ASSERT_TRUE(testing::waitFor([&] { return button("plugin-action-confirm-run") != nullptr; }));
  button("plugin-action-confirm-run")->click();
  ASSERT_TRUE(testing::waitFor([&] { return bool(*ran); }));
  EXPECT_EQ(phases, (std::vector<PluginActionPhase>{PluginActionPhase::running, PluginActionPhase::success}));
  // One request in total, so the cancelled run did not send one late either.
  ASSERT_EQ(actionRequests(), 1u);
  const Json body = *hub.requestsTo("/v1/project-plugins/action").at(0).json();
  EXPECT_EQ(body["action_id"], "deploy");
  EXPECT_EQ(body["report"], (Json{{"head", "abc"}}));
  ASSERT_NE(overlay->snackBars().current(), nullptr);
  EXPECT_EQ(overlay->snackBars().current()->text, QStringLiteral("Deploy succeeded\nshipped"));
  // The message is still there at 2900 ms and gone at 3100 ms, which brackets the 3 s.
  clock.advance(Millis(2900));
  EXPECT_NE(overlay->snackBars().current(), nullptr);
  clock.advance(Millis(200));
  EXPECT_EQ(overlay->snackBars().current(), nullptr) << "a success shows for 3 s";
}

TEST_F(PluginActionsTest, FailuresTimeoutsAndAMissingClientEndInTheirPhases) {
  struct Case {
    HubResponse reply;
    PluginActionPhase phase;
    QString message;
  };
  // The second reply says "ok" but carries an error, and the error wins: the phase is a failure
  // and the text says "failed". The error's own words do not appear in the message.
  const Case cases[] = {
      {HubResponse::json(Json{{"outcome", "timeout"}}), PluginActionPhase::timeout, QStringLiteral("Check timeout")},
      {HubResponse::json(Json{{"outcome", "ok"}, {"error", "boom"}}), PluginActionPhase::failure,
       QStringLiteral("Check failed")},
      {HubResponse::json(Json{{"outcome", "ok"}, {"truncated", true}}), PluginActionPhase::truncated,
       QStringLiteral("Check succeeded")},
  };
  // No effect and no confirmation flag, so each run starts without a dialog to answer.
  const PluginAction check = actionOf(R"({"action_id":"check","label":"Check"})");
  for (const Case& c : cases) {
    plugins.setAction("check", c.reply);
    std::vector<PluginActionPhase> phases;
    auto done = testing::start(invokePluginAction(root, *container, check, key, ref(),
                                                  [&](PluginActionPhase p) { phases.push_back(p); }));
    ASSERT_TRUE(testing::waitFor([&] { return bool(*done); }));
    EXPECT_EQ(phases, (std::vector<PluginActionPhase>{PluginActionPhase::running, c.phase})) << c.message.toStdString();
    ASSERT_NE(overlay->snackBars().current(), nullptr);
    EXPECT_EQ(overlay->snackBars().current()->text, c.message);
    const bool ok = c.phase == PluginActionPhase::truncated;
    // A success has gone after 3001 ms. A failure is still shown at 7900 ms and gone 200 ms later,
    // at 8100. Each pass ends with no message left, so the next one cannot read an old text.
    clock.advance(Millis(ok ? 3001 : 7900));
    EXPECT_EQ(overlay->snackBars().current() == nullptr, ok) << "a failure stays 8 s";
    clock.advance(Millis(200));
    EXPECT_EQ(overlay->snackBars().current(), nullptr);
  }
  // Signed out: no client, straight to failure, nothing sent or shown.
  const std::size_t before = actionRequests();
  auto out = testing::start(container->read(authProvider).logout());
  ASSERT_TRUE(testing::waitFor([&] { return bool(*out); }));
  std::vector<PluginActionPhase> phases;
  auto done = testing::start(
      invokePluginAction(root, *container, check, key, ref(), [&](PluginActionPhase p) { phases.push_back(p); }));
  ASSERT_TRUE(testing::waitFor([&] { return bool(*done); }));
  // The running phase is reported even though nothing can be sent, so a caller sees the same start
  // as in any other run and then the failure.
  EXPECT_EQ(phases, (std::vector<PluginActionPhase>{PluginActionPhase::running, PluginActionPhase::failure}));
  EXPECT_EQ(actionRequests(), before);
  EXPECT_EQ(overlay->snackBars().current(), nullptr);
}

TEST_F(PluginActionsTest, AnInvalidatedReportIsEvaluatedAgainOnceWithTheCurrentSelection) {
  plugins.setAction("refresh", HubResponse::json(Json{{"outcome", "ok"}, {"report_invalidated", true}}));
  // The selection is put in the provider while the action below gets the key without one. The
  // second report can name the file only if the present selection is looked up when the action
  // ends.
  container->read(pluginSelectionProvider(key.selectionId())).select(QStringLiteral("/home/u/p/a.md"));
  const PluginProjectKey selected = key.withSelection(QStringLiteral("/home/u/p/a.md"));
  // The subscription keeps this key's contributions in use, so there is something to evaluate
  // again.
  subs.push_back(container->listen(projectPluginContributionsProvider(selected), [](const auto&) {}));
  // The first evaluation and its request must be over before the action starts, or the second
  // request could not be put down to the action.
  ASSERT_TRUE(testing::waitFor([&] { return container->read(projectPluginContributionsProvider(selected)).runs() == 1; }));
  ASSERT_TRUE(testing::waitFor([&] { return requests("/v1/project-plugins/report") == 1u; }));
  auto done = testing::start(
      invokePluginAction(root, *container, actionOf(R"({"action_id":"refresh","label":"Refresh"})"), key, ref()));
  ASSERT_TRUE(testing::waitFor([&] { return bool(*done); }));
  ASSERT_TRUE(testing::waitFor([&] { return requests("/v1/project-plugins/report") == 2u; }));
  const Json body = *hub.requestsTo("/v1/project-plugins/report").at(1).json();
  EXPECT_EQ(body["selection"], "/home/u/p/a.md") << "the key with the present selection was evaluated again";
  // Flushes the clock and leaves 20 ms of real time for a third request to turn up before the
  // counts are checked again.
  clock.flush();
  QTest::qWait(20);
  EXPECT_EQ(requests("/v1/project-plugins/report"), 2u) << "once";
  EXPECT_EQ(container->read(projectPluginContributionsProvider(selected)).runs(), 2);
}

TEST_F(PluginActionsTest, APopupRowsSelectionReachesTheNextReportAndTheClearingRowClearsIt) {
  // The action asks for confirmation and has a destination, and the destination decides: the popup
  // opens at once. Only the first row has a path to select, which is enough for the list to offer
  // clearing.
  const PluginAction pick = actionOf(R"({"action_id":"pick","label":"Specs","requires_confirmation":true,
      "destination":{"surface":"extension.popup","view":"status"},
      "popup":{"title":"Specs","rows":[{"key":"a","primary":"a.md","select":"specs/a.md"},{"key":"b","primary":"b.md"}]}})");
  auto chosen = testing::start(invokePluginAction(root, *container, pick, key, ref()));
  ASSERT_TRUE(testing::waitFor([&] { return harness->find("plugin-popup-list") != nullptr; }))
      << "a destination opens without confirmation";
  EXPECT_EQ(button("plugin-action-confirm-run"), nullptr);
  ASSERT_NE(button("plugin-popup-clear"), nullptr) << "a row selects, so the list can clear";
  harness->renderToPng(QStringLiteral("plugin_action_popup_sheet"));
  button("plugin-popup-row-0")->click();
  ASSERT_TRUE(testing::waitFor([&] { return bool(*chosen); }));
  const std::optional<QString> selection = container->state(pluginSelectionProvider(key.selectionId()));
  ASSERT_TRUE(selection);
  // The row's path is relative and is joined to the project's directory: "specs/a.md" under
  // /home/u/p.
  EXPECT_EQ(*selection, QStringLiteral("/home/u/p/specs/a.md"));
  // A key with a selection has contributions of its own, so listening to it makes the hub evaluate
  // a report. The newest request is the one that must carry the chosen path.
  subs.push_back(container->listen(projectPluginContributionsProvider(key.withSelection(selection)), [](const auto&) {}));
  ASSERT_TRUE(testing::waitFor([&] { return requests("/v1/project-plugins/report") >= 1u; }));
  EXPECT_EQ((*hub.requestsTo("/v1/project-plugins/report").back().json())["selection"], "/home/u/p/specs/a.md");

  auto cleared = testing::start(invokePluginAction(root, *container, pick, key, ref()));
  ASSERT_TRUE(testing::waitFor([&] { return button("plugin-popup-clear") != nullptr; }));
  button("plugin-popup-clear")->click();
  ASSERT_TRUE(testing::waitFor([&] { return bool(*cleared); }));
  // Clearing leaves no value at all, rather than a path that is empty.
  EXPECT_FALSE(container->state(pluginSelectionProvider(key.selectionId())));
  EXPECT_EQ(actionRequests(), 0u) << "a popup never runs on the hub";
}

TEST_F(PluginActionsTest, DestinationsOpenOnlyWhatIsRegisteredAndHandled) {
  std::vector<std::pair<QString, QString>> opened;
  // Stands in for the host and writes down what it is asked to open. The arguments are taken by
  // value, so the coroutine keeps its own copies.
  PluginOpenSurface open = [&](QString surface, QString view) -> QCoro::Task<void> {
    opened.emplace_back(surface, view);
    co_return;
  };
  struct Case {
    const char* json;
    bool withHandler;
    bool handled;
  };
  // Without a destination there is nothing to handle. "files" with "recent" needs a handler, so
  // the same action gives false without one. "trash" is refused although a handler is there. The
  // web page counts as handled.
  const Case cases[] = {
      {R"({"action_id":"a","label":"A"})", true, false},
      {R"({"action_id":"a","label":"A","destination":{"surface":"files","view":"recent"}})", true, true},
      {R"({"action_id":"a","label":"A","destination":{"surface":"files","view":"recent"}})", false, false},
      {R"({"action_id":"a","label":"A","destination":{"surface":"files","view":"trash"}})", true, false},
      {R"({"action_id":"a","label":"A","destination":{"surface":"extension.web","view":"page"}})", true, true},
  };
  for (const Case& c : cases) {
    auto done = testing::start(dispatchPluginDestination(
        root, *container, actionOf(c.json),
        PluginDestinationArgs{"lab", QString("%1"), "/home/u/p", ref(), key.selectionId(), c.withHandler ? open : nullptr}));
    ASSERT_TRUE(testing::waitFor([&] { return done->has_value(); }));
    // The first star reaches the stored optional and the second its value, so this compares the
    // answer itself and not whether there is one.
    EXPECT_EQ(**done, c.handled) << c.json;
  }
  // Five dispatches lead to a single call of the handler. The web page is reported as handled but
  // does not go through it.
  EXPECT_EQ(opened, (std::vector<std::pair<QString, QString>>{{"files", "recent"}}));
  EXPECT_EQ(pluginSelectionAfterChoice("/home/u/p", pluginClearingRow()), std::nullopt);
}

TEST_F(PluginActionsTest, TheStripShowsEachPhaseAndKeepsOtherButtonsEnabled) {
  plugins.setReport("git", Json{{"head", "abc"}}, parseJson(R"([
      {"plugin_id":"git","contribution_id":"fetch","slot":"terminal.context.actions",
       "action":{"action_id":"fetch","label":"Fetch","icon":"refresh"}},
      {"plugin_id":"git","contribution_id":"lint","slot":"terminal.context.actions",
       "action":{"action_id":"lint","label":"Lint","available":false,"unavailable_reason":"No linter"}},
      {"plugin_id":"git","contribution_id":"push","slot":"terminal.context.actions",
       "action":{"action_id":"push","label":"Push","effect":"external"}}])"));
  // The reply is held back for 40 ms of the fake clock, so the running phase lasts until the test
  // moves the clock and can be looked at without a race.
  plugins.setAction("fetch", HubResponse::json(Json{{"outcome", "ok"}}).delayed(Millis(40)));
  auto* strip = new PluginActionStrip(*container, key, QStringLiteral("terminal.context.actions"));
  root->setLayout(new QVBoxLayout);
  root->layout()->addWidget(strip);
  ASSERT_TRUE(testing::waitFor([&] { return button("plugin-action-fetch") != nullptr; }));
  harness->settle();
  EXPECT_FALSE(button("plugin-action-lint")->isEnabled());
  EXPECT_EQ(button("plugin-action-lint")->toolTip(), QStringLiteral("No linter"));
  harness->renderToPng(QStringLiteral("plugin_action_strip_idle"));
  button("plugin-action-fetch")->click();
  ASSERT_TRUE(testing::waitFor([&] { return strip->phaseOf("fetch") == PluginActionPhase::running; }));
  // The button is looked up again after the phase change instead of keeping a pointer from before,
  // which stays valid even if the strip makes its buttons anew.
  ASSERT_TRUE(testing::waitFor([&] { return button("plugin-action-fetch") != nullptr; }));
  EXPECT_FALSE(button("plugin-action-fetch")->isEnabled()) << "disabled while it runs";
  EXPECT_TRUE(button("plugin-action-push")->isEnabled()) << "the others stay enabled";
  harness->renderToPng(QStringLiteral("plugin_action_strip_running"));
  // The request has to be at the hub before the clock moves, so that the 50 ms below cover the 40
  // ms delay of its reply.
  ASSERT_TRUE(testing::waitFor([&] { return requests("/v1/project-plugins/action") == 1u; }));
  clock.advance(Millis(50));
  ASSERT_TRUE(testing::waitFor([&] { return strip->phaseOf("fetch") == PluginActionPhase::success; }));
  harness->settle();
  harness->renderToPng(QStringLiteral("plugin_action_strip_success"));
  // "push" has an external effect, so its press goes through the confirmation before the failed
  // reply can show.
  plugins.setAction("push", HubResponse::json(Json{{"outcome", "failed"}}));
  button("plugin-action-push")->click();
  ASSERT_TRUE(testing::waitFor([&] { return button("plugin-action-confirm-run") != nullptr; }));
  button("plugin-action-confirm-run")->click();
  ASSERT_TRUE(testing::waitFor([&] { return strip->phaseOf("push") == PluginActionPhase::failure; }));
  harness->settle();
  harness->renderToPng(QStringLiteral("plugin_action_strip_failure"));
  EXPECT_EQ(strip->phaseOf("fetch"), PluginActionPhase::success) << "a phase stays after its action ends";
}

// A strip's two kinds of action: one confirmed and run on the hub, one opening a popup.
constexpr const char* kPushAndPick = R"([
    {"plugin_id":"git","contribution_id":"push","slot":"terminal.context.actions",
     "action":{"action_id":"push","label":"Push","effect":"external"}},
    {"plugin_id":"git","contribution_id":"pick","slot":"terminal.context.actions",
     "action":{"action_id":"pick","label":"Changes","destination":{"surface":"extension.popup","view":"status"},
               "popup":{"title":"Changed files","rows":[{"key":"a","primary":"a.md","select":"a.md"}]}}}])";

// A host that rebuilds its rail while the user answers the confirmation or the popup
// (the terminal's rail does so on every change of the machine's state): the run goes
// on, its phases reach the strip shown now, and its message and selection land.
TEST_F(PluginActionsTest, AStripReplacedByItsHostWhileTheUserAnswersStillShowsTheResult) {
  plugins.setReport("git", Json{{"head", "abc"}}, parseJson(kPushAndPick));
  plugins.setAction("push", HubResponse::json(Json{{"outcome", "ok"}, {"output", "pushed"}}));
  root->setLayout(new QVBoxLayout);
  // The phases live outside the strips and are shared by them, so a result that arrives after a
  // strip was deleted can still be shown by the next one.
  const auto phases = std::make_shared<PluginActionPhases>();
  auto stripOf = [&] {
    auto* s = new PluginActionStrip(*container, key, QStringLiteral("terminal.context.actions"), phases);
    root->layout()->addWidget(s);
    return s;
  };
  PluginActionStrip* strip = stripOf();
  ASSERT_TRUE(testing::waitFor([&] { return button("plugin-action-pick") != nullptr; }));
  auto replaceStrip = [&] {
    // The old strip goes first, so the button found below can only belong to the new one. The
    // ASSERT returns from this lambda alone; the test itself goes on after it.
    delete strip;
    strip = stripOf();
    ASSERT_TRUE(testing::waitFor([&] { return button("plugin-action-push") != nullptr; }));
  };

  struct Case {
    const char* pressed;
    const char* answer;  // the button of the confirmation or the popup row
  };
  const Case cases[] = {{"plugin-action-push", "plugin-action-confirm-run"}, {"plugin-action-pick", "plugin-popup-row-0"}};
  // Each pass presses a button, swaps the strip while the dialog or popup is open and then
  // answers. It does not wait for the outcome, so the popup may be opened while the push is still
  // running; the results are checked after both passes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pressed);
    button(c.pressed)->click();
    ASSERT_TRUE(testing::waitFor([&] { return button(c.answer) != nullptr; }));
    replaceStrip();
    button(c.answer)->click();
  }
  // The variable now names the second replacement, so the phase has outlived two swaps since the
  // press.
  ASSERT_TRUE(testing::waitFor([&] { return strip->phaseOf("push") == PluginActionPhase::success; }))
      << "the phase never reached the strip shown now";
  ASSERT_TRUE(testing::waitFor([&] { return overlay->snackBars().current() != nullptr; })) << "no result message";
  EXPECT_EQ(overlay->snackBars().current()->text, QStringLiteral("Push succeeded\npushed"));
  ASSERT_TRUE(testing::waitFor([&] { return container->state(pluginSelectionProvider(key.selectionId())).has_value(); }))
      << "the chosen row did not become the selection";
  EXPECT_EQ(*container->state(pluginSelectionProvider(key.selectionId())), QStringLiteral("/home/u/p/a.md"));

  // Once no strip of the project is shown, a late "Run" sends nothing and shows nothing.
  overlay->snackBars().clear();
  ASSERT_TRUE(testing::waitFor([&] { return button("plugin-action-push") != nullptr; }));
  button("plugin-action-push")->click();
  ASSERT_TRUE(testing::waitFor([&] { return button("plugin-action-confirm-run") != nullptr; }));
  // The confirmation is still open at this point, and deleting the strip must not take it away,
  // since its button is clicked next.
  delete strip;
  strip = nullptr;
  button("plugin-action-confirm-run")->click();
  harness->settle();
  // The one request is the push from the first part; the late answer has not added a second.
  EXPECT_EQ(actionRequests(), 1u);
  EXPECT_EQ(overlay->snackBars().current(), nullptr) << "a message for a project no longer shown";
}

// One pane shown by two hosts at once (the canvas and the pane grid pushed over it),
// each with a strip over the same phases; the one made last is not the one the user
// presses: when it has gone, or is out of view, the buttons of the strip in view still
// open their popup and confirmation, and the run's phase shows on them.
TEST_F(PluginActionsTest, TheStripInViewAnswersWhenAnotherStripOfThePaneWasMadeAfterIt) {
  plugins.setReport("git", Json{{"head", "abc"}}, parseJson(kPushAndPick));
  plugins.setAction("push", HubResponse::json(Json{{"outcome", "ok"}}));
  root->setLayout(new QVBoxLayout);
  const char* const cases[] = {"the later strip has gone", "the later strip is out of view"};
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    // New phases for each pass, so a success left over from the first case cannot satisfy the
    // check in the second.
    const auto phases = std::make_shared<PluginActionPhases>();
    auto* inView = new PluginActionStrip(*container, key, QStringLiteral("terminal.context.actions"), phases);
    root->layout()->addWidget(inView);
    // The guarded pointer turns null when the widget is deleted, which makes the deletion at the
    // end of the pass harmless in the case that has already removed it.
    QPointer<QWidget> elsewhere = new QWidget;
    elsewhere->setLayout(new QVBoxLayout);
    root->layout()->addWidget(elsewhere);
    // The second strip becomes a child of the holder, so deleting or hiding the holder does the
    // same to the strip.
    elsewhere->layout()->addWidget(
        new PluginActionStrip(*container, key, QStringLiteral("terminal.context.actions"), phases));
    // Searches only inside the strip in view. A search through the whole harness could return the
    // same named button of the later strip and press the wrong one.
    const auto own = [&](const char* name) { return inView->findChild<QAbstractButton*>(QString::fromLatin1(name)); };
    ASSERT_TRUE(testing::waitFor([&] { return own("plugin-action-push") && own("plugin-action-pick"); }));
    // Compares pointers, not text, which works because the loop variable is a copy of this very
    // array element.
    if (c == cases[0]) {
      delete elsewhere;
    } else {
      elsewhere->hide();
    }
    harness->settle();

    own("plugin-action-pick")->click();
    ASSERT_TRUE(testing::waitFor([&] { return button("plugin-popup-row-0") != nullptr; })) << "the popup did not open";
    button("plugin-popup-row-0")->click();
    own("plugin-action-push")->click();
    ASSERT_TRUE(testing::waitFor([&] { return button("plugin-action-confirm-run") != nullptr; }))
        << "the confirmation did not open";
    button("plugin-action-confirm-run")->click();
    // The button is looked up on every poll and may be missing for a moment. Its phase is read
    // from the property it carries, so this checks what the button shows and not only what the
    // shared phases hold.
    EXPECT_TRUE(testing::waitFor([&] {
      QAbstractButton* push = own("plugin-action-push");
      return push && push->property("pluginActionPhase").toInt() == static_cast<int>(PluginActionPhase::success);
    })) << "the strip in view does not show the run's result";
    // Both strips leave the root before the next pass, which makes its own pair.
    delete inView;
    delete elsewhere.data();
    harness->settle();
  }
}

// A host makes its strip before it puts it in place, as the terminal's rail does on
// each rebuild: the strip never opens as a window of its own, which would close the
// menu the user has open elsewhere, and shows its buttons once placed, whether the
// project's actions were known when it was made or arrived before it was placed.
TEST_F(PluginActionsTest, AStripMadeBeforeItIsPlacedLeavesAnOpenMenuOpen) {
  plugins.setReport("git", Json{{"head", "abc"}}, parseJson(R"([
      {"plugin_id":"git","contribution_id":"fetch","slot":"terminal.context.actions",
       "action":{"action_id":"fetch","label":"Fetch","icon":"refresh"}}])"));
  root->setLayout(new QVBoxLayout);
  harness->settle();
  // The menu lives on the stack with the root as its parent. It is destroyed when the test ends,
  // before the fixture's root, and takes itself off the root's children.
  QMenu menu(root);
  menu.addAction(QStringLiteral("Rename"));

  // The first strip waits for the project's actions; the second is made once they
  // are known and shows them from its first render.
  const char* const cases[] = {"actions arrive while it waits", "actions known when it is made"};
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    // A popup call returns at once, unlike exec, so the test can go on working while the menu is
    // open.
    menu.popup(root->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(testing::waitFor([&] { return menu.isVisible(); }));
    // The strip has no parent yet, so the smart pointer owns it and would delete it if a check
    // below ended the test early.
    auto strip = std::make_unique<PluginActionStrip>(*container, key, QStringLiteral("terminal.context.actions"));
    // Looks inside this strip, because in the second pass the strip placed by the first is still
    // in the root and has a button of the same name.
    ASSERT_TRUE(testing::waitFor([&] { return strip->findChild<QAbstractButton*>("plugin-action-fetch") != nullptr; }));
    harness->settle();
    // A widget without a parent can only be visible as a window of its own, so this check has to
    // come before the strip is placed.
    EXPECT_FALSE(strip->isVisible()) << "the strip showed as a window before it was placed";
    EXPECT_TRUE(menu.isVisible()) << "the open menu closed";
    // Ownership is given up before the layout makes the root the parent, since the root deletes
    // its children and the strip would otherwise be deleted twice.
    PluginActionStrip* placed = strip.release();
    root->layout()->addWidget(placed);
    harness->settle();
    EXPECT_TRUE(placed->isVisible()) << "the placed strip does not show its buttons";
    EXPECT_TRUE(menu.isVisible()) << "the open menu closed";
  }
}

TEST_F(PluginActionsTest, TheFooterBarRunsOneActionAtATime) {
  const std::vector<PluginAction> footer{actionOf(R"({"action_id":"open","label":"Open","effect":"external"})"),
                                         actionOf(R"({"action_id":"drop","label":"Drop","effect":"write-project"})"),
                                         actionOf(R"({"action_id":"off","label":"Off","available":false})")};
  // Holds the handler's coroutine open for as long as the test wants, so the bar can be examined
  // while an action runs.
  std::optional<Completer<void>> gate;
  gate.emplace();
  Future<void> wait = gate->future();
  int calls = 0;
  // The handler counts its calls and then waits at the gate. It refers to locals of the test, so
  // the gate has to be completed and the run finished before the test returns.
  auto* bar = new PluginSheetActionBar(footer,
                                       [&](QWidget*, PluginAction) -> QCoro::Task<void> {
                                         ++calls;
                                         co_await wait;
                                       },
                                       AppTheme::dark());
  root->setLayout(new QVBoxLayout);
  root->layout()->addWidget(bar);
  harness->settle();
  EXPECT_FALSE(button("plugin-footer-off")->isEnabled());
  // Accepting the press and marking the action as running happen within the call: the id is read
  // on the next line without processing events in between.
  EXPECT_TRUE(bar->press("open"));
  EXPECT_EQ(bar->runningActionId(), std::optional<QString>("open"));
  // All three are disabled during the run, including the one that was pressed and the one that was
  // unavailable from the start.
  for (const char* name : {"plugin-footer-open", "plugin-footer-drop", "plugin-footer-off"})
    EXPECT_FALSE(button(name)->isEnabled()) << name;
  // A refused press is dropped and not queued, which the single call counted at the end confirms.
  EXPECT_FALSE(bar->press("drop")) << "one at a time";
  gate->complete();
  // The running id is cleared only after the handler has finished, and the buttons of available
  // actions come back with it.
  ASSERT_TRUE(testing::waitFor([&] { return !bar->runningActionId(); }));
  EXPECT_TRUE(button("plugin-footer-drop")->isEnabled());
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace wendrake
