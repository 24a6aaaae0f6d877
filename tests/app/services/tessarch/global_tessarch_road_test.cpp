// The assistant against the test hub: requests with their snapshot, the streamed
// turn, questions and their answers, dictation into the composer, and a seeded
// schedule of interleaved events.
#include <gtest/gtest.h>

#include <random>

#include <QLabel>

#include "app/components/global_tessarch_overlay.h"
#include "app/components/tessarch_panel/tessarch_launcher_button.h"
#include "app/components/tessarch_panel/tessarch_markdown_text.h"
#include "app/components/tessarch_panel/tessarch_message_bubble.h"
#include "app/components/tessarch_panel/tessarch_controls.h"
#include "app/components/tessarch_panel/tessarch_overlay_layer.h"
#include "app/models/composing_safe_text_editing_controller.h"
#include "app/models/tmux_session.h"
#include "app/providers/last_tessarch_relay_provider.h"
#include "app/providers/settings_provider.h"
#include "tests/support/widget_harness.h"
#include "app/models/hub_conversation_event.h"
#include "app/providers/asr_provider.h"
#include "app/providers/current_viewport_provider.h"
#include "app/providers/daemon_topology_provider.h"
#include "app/providers/global_tessarch_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/locale_providers.h"
#include "app/services/route/daemon_topology_state.h"
#include "app/services/voice/asr_notifier.h"
#include "app/services/voice/scripted_asr_session.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"
#include "tests/peers/hub_tessarch.h"

namespace wendrake::testing {
namespace {

// Signs in to the test hub with a scripted recognizer and reaches the assistant through the
// provider container. Async calls are started first and then settled on, so a test can move the
// clock or push frames while they run.
class TessarchRoad : public HubPeripheryTest {
 protected:
  // Call this first: the other helpers read the container it connects. The recognizer is shared
  // with the provider, so a test can still change its delays and its final text after signing in.
  // The override has to be in the list before the connection is made.
  void signIn(std::vector<ScriptedAsrStep> script = {}, std::vector<Override> extra = {}) {
    recognizer = std::make_shared<ScriptedAsrSession>(std::move(script));
    extra.push_back(overrideWithValue(asrRecognizerProvider, std::shared_ptr<AsrRecognizer>(recognizer)));
    connectSignedIn(std::move(extra));
  }
  GlobalTessarchNotifier& assistant() { return container->read(globalTessarchProvider); }
  const GlobalTessarchState& st() { return container->state(globalTessarchProvider); }
  // Copies of the requests in the order the hub received them; tests index into this to tell one
  // turn from the next.
  std::vector<Json> intents() {
    std::vector<Json> out;
    for (const auto& m : hub.messagesOfType(QStringLiteral("agent_intent"))) out.push_back(*m.json);
    return out;
  }
  // Sends what the composer holds and waits until the hub answered.
  void submit(const QString& text) {
    // Works for a new request and for a typed answer alike. A failed ASSERT leaves only this
    // helper and not the calling test, so callers check the outcome they need as well.
    assistant().setComposerText(text);
    auto done = start(assistant().submitIntent());
    ASSERT_TRUE(settle([&] { return *done; }));
  }
  void push(const Json& frame) { hub.push(frame); }
  bool settled(const std::function<bool()>& until) { return settle(until); }

  std::shared_ptr<ScriptedAsrSession> recognizer;
};

TEST_F(TessarchRoad, WithTheHubDownASubmitFailsAtOnceAndNothingIsQueued) {
  signIn();
  // The hub's address is changed before the connection is closed; the other way round, a reconnect
  // could reach the test hub again and the submit would succeed.
  pointHubAt(QStringLiteral("ws://127.0.0.1:1/ws"));
  hub.close(hub.lastOpenConnection(), 1001, QStringLiteral("going away"));
  ASSERT_TRUE(settle([&] { return state().phase != HubPhase::protocolHealthy; }));
  const auto before = hub.messagesOfType(QStringLiteral("agent_intent")).size();
  assistant().setComposerText(QStringLiteral("restart the build"));
  auto done = start(assistant().submitIntent());
  ASSERT_TRUE(settle([&] { return *done; }, 500)) << "no wait for a hub that is not there";
  EXPECT_FALSE(st().sending);
  // One attempt leaves three entries: the user's text, the turn's timeline and a failed reply. The
  // second attempt below adds another three, which makes 6.
  ASSERT_EQ(st().messages.size(), 3);
  EXPECT_TRUE(st().messages[0].fromUser);
  EXPECT_TRUE(st().messages[1].isTimeline());
  EXPECT_EQ(st().messages[2].text, tessarchNoResponseText());
  EXPECT_EQ(st().messages[2].status, "failed");
  EXPECT_FALSE(st().messages[2].ok);
  EXPECT_EQ(assistant().composer().text(), "") << "the request was taken, then failed";
  // 200 s of clock time give any delayed retry the chance to send; the count has to be the one
  // taken before the submit.
  advance(Millis(200'000));
  EXPECT_EQ(hub.messagesOfType(QStringLiteral("agent_intent")).size(), before) << "nothing was queued for later";
  // And the panel can send again.
  assistant().setComposerText(QStringLiteral("again"));
  auto again = start(assistant().submitIntent());
  ASSERT_TRUE(settle([&] { return *again; }, 500));
  EXPECT_EQ(st().messages.size(), 6);
}

TEST_F(TessarchRoad, ARequestCarriesTheSnapshotAndTheTurnStreamsIntoTheConversation) {
  signIn();
  peers::installRequestReplies(hub);
  QList<TmuxSession> sessions;
  for (int s = 0; s < 81; ++s) {
    TmuxWindow window{.index = 0, .name = QStringLiteral("main"), .active = true};
    // Only the %1 is replaced and the first percent sign stays, so the pane ids run from "%0" to
    // "%80", the form tmux uses.
    window.panes.push_back(TmuxPane{.index = 0, .id = QStringLiteral("%%1").arg(s), .active = true});
    sessions.push_back(TmuxSession{.name = QStringLiteral("s%1").arg(s), .windows = {window}});
  }
  container->read(meshStateProvider).updateTree(QStringLiteral("conn-1"), sessions, true);
  // The focus names a connection but no pane, so activePane must be sent as null and not left out.
  container->read(currentViewportFocusProvider).setFocus(QStringLiteral("conn-1"));

  submit(QStringLiteral("  check my fleet  "));
  ASSERT_TRUE(settle([&] { return intents().size() == 1; }));
  const Json intent = intents()[0];
  std::vector<std::string> keys;
  for (auto it = intent.begin(); it != intent.end(); ++it) keys.push_back(it.key());
  // These keys are not in alphabetical order, so the comparison holds the order of the fields on
  // the wire as well as their presence. The spaces around the typed text are trimmed from the
  // intent.
  EXPECT_EQ(keys, (std::vector<std::string>{"v", "type", "intent", "context", "request_id"}));
  EXPECT_EQ(intent["intent"], "check my fleet");
  const Json& ctx = intent["context"];
  keys.clear();
  for (auto it = ctx.begin(); it != ctx.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"connectionId", "activeSession", "activeWindow", "activePane", "daemonRoute",
                                            "sessions", "locale"}));
  EXPECT_EQ(ctx["connectionId"], "conn-1");
  EXPECT_TRUE(ctx["activePane"].is_null());
  EXPECT_TRUE(ctx["sessions"].is_array());
  EXPECT_EQ(ctx["daemonRoute"],
            daemonTopologyRouteName(container->read(daemonTopologyProvider).activeRoute).toStdString());
  EXPECT_EQ(ctx["locale"], localeIntentPayload(*container));
  EXPECT_TRUE(st().sending) << "an accepted request waits for its turn to end";
  const QString root = *st().currentRootGroup;
  EXPECT_TRUE(root.startsWith(QStringLiteral("root_")) && root.endsWith(QStringLiteral("_1"))) << qPrintable(root);

  push(peers::thinkingStartedFrame());
  // The tool opens child group g1 and the step sits inside g1, so the path from the turn's root
  // runs through the tool to the step. That makes the step the deepest active activity. The
  // literal "root" in a frame has to be replaced by the turn's own group id, or neither would be
  // reachable from it.
  push(peers::agentActivityFrame({.activityId = "tool", .childGroupId = "g1", .toolName = "read_file", .sequence = 1}));
  push(peers::agentActivityFrame({.activityId = "step", .groupId = "g1", .type = "operator_step",
                                  .parentGroupId = "root", .sequence = 2}));
  // Each chunk carries the whole text so far and not an addition. Appending them would give
  // "YourYour fleet..." and a new message for each would raise the count above 3.
  for (const char* chunk : {"Your", "Your fleet", "Your fleet is fine."}) push(peers::messageChunkFrame("m1", chunk));
  ASSERT_TRUE(settle([&] { return !st().messages.isEmpty() && st().messages.back().text == "Your fleet is fine."; }));
  EXPECT_EQ(st().messages.size(), 3) << "chunks of one id replace its text";
  EXPECT_EQ(st().messages.back().status, "streaming");
  EXPECT_EQ(st().activities.find("tool")->groupId, root) << "\"root\" is the turn's group";
  EXPECT_EQ(st().activities.find("step")->parentGroupId, root);
  EXPECT_EQ(tessarchDeepestActiveActivityId(st().activities, root), QString("step"));
  EXPECT_TRUE(st().thinkingState.has_value());

  // No frame ever completes the two activities; the end of the turn does it for both, through the
  // nested group too. With nothing left active, the deepest activity is empty.
  push(peers::messageCompleteFrame("m1", std::nullopt));
  ASSERT_TRUE(settle([&] { return !st().sending; }));
  EXPECT_EQ(st().messages.back().text, "Your fleet is fine.") << "a completion without content keeps the text";
  EXPECT_EQ(st().messages.back().status, "complete");
  EXPECT_EQ(st().activities.find("tool")->status, "completed");
  EXPECT_EQ(st().activities.find("step")->status, "completed");
  EXPECT_FALSE(tessarchDeepestActiveActivityId(st().activities, root));

  // 601 activities keep the newest 600; a malformed event is dropped and the next applied.
  for (int i = 0; i < 601; ++i) {
    push(peers::agentActivityFrame({.activityId = QStringLiteral("a%1").arg(i), .sequence = 100 + i}));
    // The content is a number where text belongs. It is sent midway, so the 300 activities after
    // it show that handling goes on.
    if (i == 300) push(peers::conversationEventFrame("message_chunk", {{"content", 7}, {"role", "assistant"}}));
  }
  // The note is pushed last and serves as a marker: once its text shows, the activities before it
  // have been applied and can be counted.
  push(peers::activityNoteFrame(QStringLiteral("after the bad one")));
  ASSERT_TRUE(settle([&] { return st().messages.back().text == "after the bad one"; }));
  EXPECT_EQ(st().activities.size(), 600);
  EXPECT_EQ(st().activities.find("a0"), nullptr);
  EXPECT_EQ(st().activities.find("tool"), nullptr) << "the lowest sequences went first";
  EXPECT_NE(st().activities.find("a600"), nullptr);
}

TEST_F(TessarchRoad, TheScriptedAssistantAsksAndAcknowledgesTheAnswer) {
  signIn();
  peers::ScriptedAssistant agent(hub, {.chunks = 3});
  submit(QStringLiteral("I have a question"));
  ASSERT_TRUE(settle([&] { return st().pendingQuestion.has_value(); }));
  // A question ends the sending state, which leaves the panel free to take the answer.
  EXPECT_FALSE(st().sending);
  // This is a copy because answering clears the pending question in the state, while its choices
  // are still needed for the call and the checks.
  const TessarchPendingQuestion q = *st().pendingQuestion;
  EXPECT_EQ(q.id, "q-1");
  EXPECT_EQ(q.choices.size(), 2);

  auto answered = start(assistant().answerPendingQuestion(q.choices[0].label, q.choices[0].id));
  ASSERT_TRUE(settle([&] { return *answered && agent.requests().size() == 2; }));
  // The answer travels as an ordinary request with the answer in its context, so it is the second
  // one the agent gets.
  const Json answer = agent.requests()[1]["context"]["userQuestionAnswer"];
  // Comparing the dumped text pins the field order too. contextKey is written as null when there
  // is none, while choiceIds appears only when a choice was made; the typed answer further down
  // has no such field.
  EXPECT_EQ(answer.dump(),
            R"({"questionId":"q-1","contextKey":null,"inputMode":"free_text","text":"The demo machine","choiceIds":["demo"]})");
  EXPECT_FALSE(st().pendingQuestion);
  ASSERT_TRUE(settle([&] { return !st().sending; }));
  EXPECT_EQ(st().messages.back().text, "Got it: **The demo machine** (demo).");

  // A plain turn: the reply streams, then the reply with the narration block.
  submit(QStringLiteral("status please"));
  // The ids carry the request's number: the question was 1, its answer 2 and this is 3. "voice-3"
  // comes after "reply-3", so waiting for it means both have arrived, and the reply has to be
  // looked up because it is no longer last.
  ASSERT_TRUE(settle([&] { return !st().sending && st().messages.back().id == QString("voice-3"); }));
  const auto reply = std::find_if(st().messages.cbegin(), st().messages.cend(),
                                  [](const auto& m) { return m.id == QString("reply-3"); });
  ASSERT_NE(reply, st().messages.cend());
  EXPECT_EQ(reply->text, peers::scriptedAssistantReply(3, {}));
  EXPECT_EQ(reply->status, "complete");

  // Typing while a question waits answers it, without choice ids.
  submit(QStringLiteral("another question"));
  ASSERT_TRUE(settle([&] { return st().pendingQuestion.has_value(); }));
  submit(QStringLiteral("  every one  "));
  // The typed text is the fifth request, after the question, its answer, the status turn and the
  // second question. That second question was request 4, hence "q-4". The text is trimmed here as
  // well.
  ASSERT_TRUE(settle([&] { return agent.requests().size() == 5; }));
  EXPECT_EQ(agent.requests()[4]["context"]["userQuestionAnswer"].dump(),
            R"({"questionId":"q-4","contextKey":null,"inputMode":"free_text","text":"every one"})");

  // A required question is not answered with nothing but choice ids.
  push(peers::questionToolCallFrame("request_user_interaction", "i-9", peers::questionSource("Name?")));
  ASSERT_TRUE(settle([&] { return st().pendingQuestion && st().pendingQuestion->id == "i-9"; }));
  // The call still completes, so the refusal shows in the question that stays and not in a call
  // that hangs.
  auto ignored = start(assistant().answerPendingQuestion(QString(), std::nullopt, QStringList{"x"}));
  ASSERT_TRUE(settle([&] { return *ignored; }));
  EXPECT_TRUE(st().pendingQuestion.has_value());
}

TEST_F(TessarchRoad, DictationStopsAndSettlesBeforeTheRequestAndMergesTheFinalOnce) {
  signIn({ScriptedAsrStep::partialAt(100, "list the"), ScriptedAsrStep::partialAt(200, "list the sessions")});
  peers::installRequestReplies(hub);
  // The final differs from both partials, so the text of the request tells which of them was sent.
  recognizer->finalOnStop = QStringLiteral("list the sessions please");
  // With a stop that takes 3 s, a request that did not wait for it would carry the partial text.
  recognizer->stopDelay = Millis(3'000);
  // Unlike in the snapshot test, the focus names a pane here as well as the connection.
  container->read(currentViewportFocusProvider).setFocus(QStringLiteral("conn-1"), {.paneId = QString("%2")});
  assistant().openPanel();

  auto toggled = start(assistant().toggleAsr());
  ASSERT_TRUE(settle([&] { return *toggled; }));
  const AsrState& voice = container->state(asrProvider);
  EXPECT_EQ(voice.source, UserOperationSource::asrTessarch);
  EXPECT_TRUE(voice.recording);
  EXPECT_EQ(recognizer->starts, 1);
  ASSERT_TRUE(recognizer->lastContext.has_value()) << "the welcome message gives terms";
  // The terms given to the recognizer are limited to 80 words, however long the conversation gets.
  EXPECT_LE(recognizer->lastContext->split(' ').size(), 80);
  ASSERT_TRUE(assistant().inputIntentId()->startsWith(QStringLiteral("tessarch-")));
  advance(Millis(1'000));
  EXPECT_TRUE(assistant().composer().text().startsWith(QStringLiteral("list the"))) << qPrintable(assistant().composer().text());

  // Submitting while still recording has to stop the recognizer, wait for the final, put it in
  // place of the partial in the composer and only then send. Appending it would repeat "list the
  // sessions", and a second stop would show in the stop count.
  auto sent = start(assistant().submitIntent());
  // The clock must move while the submit is still pending, because the submit waits on the stop; 4
  // s covers its 3 s delay.
  advance(Millis(4'000));
  ASSERT_TRUE(settle([&] { return *sent; }));
  EXPECT_EQ(recognizer->stops, 1);
  ASSERT_EQ(intents().size(), 1u);
  EXPECT_EQ(intents()[0]["intent"], "list the sessions please") << "the final went out, once, in place of the partial";
  EXPECT_EQ(assistant().composer().text(), "");
  EXPECT_FALSE(assistant().inputIntentId()) << "the capture was closed with the sent text";
  EXPECT_FALSE(assistant().voiceDraft());
  // The first turn has to end before the press-to-talk part, which sends a request of its own.
  push(peers::messageCompleteFrame("r1", QStringLiteral("Three sessions.")));
  ASSERT_TRUE(settle([&] { return !st().sending; }));

  // Press-to-talk released while the start is still running: it stops once started, then sends.
  recognizer->startDelay = Millis(800);
  recognizer->stopDelay = Millis(0);
  recognizer->finalOnStop = QStringLiteral("what changed");
  // The panel is closed first, so finding it open at the end proves that the accepted request
  // opened it.
  assistant().closePanel();
  auto pressed = start(assistant().startPressToTalk());
  // The flag is set by the call itself, long before the 800 ms start is over, so that a release in
  // between finds a press to end.
  EXPECT_TRUE(st().pressToTalkActive);
  // Both calls are pending at once. The release must not be lost while the start runs, or the
  // recognizer would go on recording with nobody holding the button.
  auto released = start(assistant().stopPressToTalk());
  advance(Millis(2'000));
  ASSERT_TRUE(settle([&] { return *pressed && *released && intents().size() == 2; }));
  EXPECT_EQ(intents()[1]["intent"], "what changed");
  EXPECT_FALSE(st().pressToTalkActive);
  EXPECT_TRUE(st().panelOpen) << "the accepted request was not relayed, so the panel opens";

  // A refused start shows the voice error once.
  recognizer->startSucceeds = false;
  auto refused = start(assistant().toggleAsr());
  advance(Millis(1'000));
  ASSERT_TRUE(settle([&] { return *refused; }));
  EXPECT_EQ(st().voiceError, tessarchVoiceErrorText());
  assistant().clearVoiceError();
  EXPECT_FALSE(st().voiceError);
}

// Events, requests and failures interleaved at random; after every step the state
// keeps its bounds and the conversation agrees with a model of what was sent.
TEST_F(TessarchRoad, SeededSchedulesOfEventsKeepTheConversationConsistent) {
  signIn();
  peers::installRequestReplies(hub);
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    // Each seed begins with a fresh assistant, so the empty model below matches an empty
    // conversation.
    container->invalidate(globalTessarchProvider);
    // The standard fixes this generator's output and pick() takes a plain remainder, so a failing
    // seed replays the same schedule with any standard library.
    std::mt19937 rng(seed);
    std::map<QString, QString> replyText;  // the model: the text each reply id shows
    int nextActivity = 0;
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    for (int step = 0; step < 160; ++step) {
      const int op = pick(8);
      // With only four ids, chunks and completions often hit a message that already exists, which
      // is where a duplicate or a stale text would show.
      const QString id = QStringLiteral("m%1").arg(pick(4));
      HubConversationEvent e;
      if (op == 0) {
        // The step number makes each text unique, so a message that kept an older text cannot
        // match by chance.
        const QString text = QStringLiteral("part %1").arg(step);
        e = {"message_chunk", {{"content", text.toStdString()}, {"id", id.toStdString()}, {"role", "assistant"}}};
        replyText[id] = text;
      } else if (op == 1) {
        // Half of the completions carry no content. They must leave the shown text alone, so the
        // model is not changed for them.
        const bool content = pick(2) == 0;
        e = {"message_complete", {{"id", id.toStdString()}, {"role", "assistant"}}};
        if (content) e.data["content"] = "done " + std::to_string(step);
        if (content) replyText[id] = QStringLiteral("done %1").arg(step);
      } else if (op <= 4) {
        // Sequences are drawn from 0 to 49 and do arrive out of order and repeated. Group and
        // child group are drawn separately, so an activity can name its own group as its child, or
        // two can point at each other, and a walk over the groups has to end even then.
        const int seq = pick(50);
        const QString group = pick(3) == 0 ? QStringLiteral("root") : QStringLiteral("g%1").arg(pick(3));
        e = {"agent_activity",
             {{"activityId", ("a" + std::to_string(nextActivity++ % 700))}, {"groupId", group.toStdString()},
              {"type", "tool_call"}, {"status", "active"}, {"sequence", seq},
              {"childGroupId", ("g" + std::to_string(pick(3)))}}};
      } else if (op == 5) {
        e = {"tool_call",
             {{"toolName", "ask_user"},
              {"result", {{"eventType", "user_question_requested"}, {"status", "presented"},
                          {"questionId", "q" + std::to_string(step)}, {"question", {{"question", "Which?"}}}}}}};
      } else if (op == 6) {
        assistant().setComposerText(QStringLiteral("ask %1").arg(step));
        // With a question open, submitting would answer it and not start a turn, so the request is
        // sent only when neither is pending; otherwise the text just stays in the composer.
        if (!st().sending && !st().pendingQuestion) {
          auto done = start(assistant().submitIntent());
          // Waits for the request to be under way and not for its reply, so that the next steps
          // fall inside a running turn.
          ASSERT_TRUE(settle([&] { return st().sending; }));
          (void)done;
        }
        continue;
      } else {
        // Closes the turn's activities with no completion event, so later events meet a turn that
        // is already sealed. There is no event to hand on, hence the continue.
        assistant()._sealActivitiesForRoot(st().currentRootGroup, true);
        continue;
      }
      const bool wasQuestion = e.eventType == "tool_call";
      const bool complete = e.eventType == "message_complete";
      // The event goes straight to the handler and not through the hub, so its effect can be
      // checked at once with no settling.
      assistant()._handleConversationEvent(e);

      const GlobalTessarchState& s = st();
      ASSERT_LE(s.messages.size(), 200);
      ASSERT_LE(s.activities.size(), 600);
      QSet<QString> seenIds;
      for (const auto& m : s.messages) {
        // Messages without an id are not in the model, which knows replies only.
        if (!m.id) continue;
        ASSERT_FALSE(seenIds.contains(*m.id)) << "one message per reply id";
        seenIds.insert(*m.id);
        // A reply that has had only completions without content is missing from the model; the
        // lookup then gives an empty string, and the message must be empty too.
        ASSERT_EQ(m.text, replyText[*m.id]) << qPrintable(*m.id);
      }
      qsizetype i = 0;
      // The lookup must return the very entry at this position in the list, so an index left
      // behind by a replacement or removal is caught. Two entries with one id fail as well, since
      // the lookup can give only one address.
      for (const auto& a : s.activities) ASSERT_EQ(s.activities.find(a.activityId), &s.activities.entries()[i++]);
      if (wasQuestion) {
        ASSERT_TRUE(s.pendingQuestion && !s.sending);
      }
      if (complete) {
        ASSERT_FALSE(s.sending);
        // Before the first request there is no root group. The check for active activities is
        // skipped then, as there is no turn whose activities the completion could close.
        const QString root = s.currentRootGroup.value_or(QStringLiteral("root"));
        const QSet<QString> reach = tessarchReachableGroups(s.activities, root);
        if (s.currentRootGroup) {
          // Only activities reachable from the turn's root must be closed; one in a group that
          // nothing links to the root may stay active.
          for (const auto& a : s.activities) ASSERT_FALSE(reach.contains(a.groupId) && a.status == "active");
        }
      }
      // About one open question in three is answered at each chance. The rest stay open, so later
      // events also arrive while a question waits.
      if (s.pendingQuestion && !s.sending && pick(3) == 0) {
        auto answered = start(assistant().answerPendingQuestion(QStringLiteral("yes")));
        ASSERT_TRUE(settle([&] { return *answered; }));
        ASSERT_FALSE(st().pendingQuestion);
      }
    }
  }
}

}  // namespace
}  // namespace wendrake::testing

namespace wendrake::testing {
namespace {

// The root layer over a window of the signed-in app, with pictures of what a user sees.
TEST_F(TessarchRoad, TheOverlayFloatsOverTheWindowSavesItsPlacementAndConfirmsRelayedText) {
  signIn({ScriptedAsrStep::partialAt(50, "show me the build log")});
  peers::ScriptedAssistant agent(hub, {.chunks = 4});
  WidgetHarness h(*container, QSize(1000, 760));
  auto* page = h.mount(new QLabel(QStringLiteral("the screen below")));
  auto* overlay = new GlobalTessarchOverlay(*container, &h.window());
  overlay->show();
  h.settle();
  TessarchOverlayLayer* layer = overlay->layer();
  ASSERT_FALSE(layer->launcher()->isHidden());
  EXPECT_EQ(h.window().childAt(QPoint(100, 100)), page) << "outside its views the pointer reaches the screen";
  EXPECT_EQ(h.window().childAt(layer->launcher()->geometry().center()), layer->launcher());
  h.renderToPng(QStringLiteral("tessarch-launcher-right"));

  // Dragged to the left and saved on release.
  layer->beginDrag(layer->launcher()->geometry().center());
  // The drop point decides both settings: x = 60 lies in the left half of a 1000 wide window, and
  // y = 300 in a height of 760 gives a distance from the bottom of 760 - 300 - 26 = 434.
  layer->moveDrag(QPoint(60, 300));
  layer->endDrag();
  ASSERT_TRUE(settle([&] { return container->state(settingsProvider).tessarchButtonPosition == TessarchButtonPosition::left; }));
  EXPECT_DOUBLE_EQ(*container->state(settingsProvider).tessarchButtonBottom, 760 - 300 - 26);
  h.settle();
  // The launcher does not stay at the drop's x but moves to a fixed margin of 8 from the edge.
  EXPECT_EQ(layer->launcher()->geometry().left(), 8);
  h.renderToPng(QStringLiteral("tessarch-launcher-left"));

  // Open, ask, and watch the streamed reply.
  assistant().openPanel();
  submit(QStringLiteral("how is the fleet?"));
  ASSERT_TRUE(settle([&] { return !st().sending && st().messages.back().id == QString("voice-1"); }));
  h.settle();
  // Pending markdown is flushed so that the picture shows the whole reply; a bubble without a
  // markdown view gives null and is skipped.
  for (auto* b : layer->panel()->bubbles())
    if (b->markdown()) b->markdown()->flushPending();
  advance(kTessarchLayerMotion);  // the panel's slide
  h.settle();
  EXPECT_FALSE(layer->panel()->isHidden());
  // QRect::right() is left + width - 1, so a panel touching the edge of a 1000 wide window ends at
  // 999.
  EXPECT_EQ(layer->panel()->geometry().right(), 999) << "slid in to the window's right edge";
  EXPECT_EQ(h.window().childAt(QPoint(100, 100)), layer->tapCatcher()) << "the open panel catches taps beside it";
  h.renderToPng(QStringLiteral("tessarch-panel-streamed-reply"));

  // A relay receipt shows 2.5 s; a newer one replaces it and restarts the time.
  container->read(lastTessarchRelayProvider).record(QStringLiteral("  git status  "));
  h.settle();
  ASSERT_FALSE(layer->toast()->isHidden());
  EXPECT_EQ(layer->view().toast, QString("→ pane: git status"));
  // The second receipt comes at 1 s. At 3 s the first one's 2.5 s are over but the second has run
  // only 2 s, so the toast stays; at 3.6 s it has run 2.6 s and the toast is gone. Both show the
  // same text, so the restart cannot depend on the text changing.
  advance(Millis(1'000));
  container->read(lastTessarchRelayProvider).record(QStringLiteral("git status"));
  advance(Millis(2'000));
  h.settle();
  EXPECT_FALSE(layer->toast()->isHidden()) << "2.5 s after the second receipt, not the first";
  advance(Millis(600));
  h.settle();
  EXPECT_TRUE(layer->toast()->isHidden());

  // Press-to-talk: the pill over the launcher while dictating.
  assistant().closePanel();
  recognizer->finalOnStop = QStringLiteral("show me the build log");
  auto pressed = start(assistant().startPressToTalk());
  // 300 ms takes the clock past the scripted partial at 50, so the pill has words to show before
  // the button is released.
  advance(Millis(300));
  ASSERT_TRUE(settle([&] { return *pressed; }));
  h.settle();
  ASSERT_FALSE(layer->pill()->isHidden());
  EXPECT_EQ(layer->pill()->text(), "show me the build log");
  h.renderToPng(QStringLiteral("tessarch-pill-dictating"));
  auto released = start(assistant().stopPressToTalk());
  ASSERT_TRUE(settle([&] { return *released; }));
  h.settle();
  EXPECT_TRUE(layer->pill()->isHidden());

  // A voice error is shown once and cleared.
  recognizer->startSucceeds = false;
  auto refused = start(assistant().toggleAsr());
  ASSERT_TRUE(settle([&] { return *refused; }));
  h.settle();
  // The overlay itself shows the error and then clears it from the state; in the dictation test
  // above there is no overlay and the test clears it by hand.
  EXPECT_EQ(overlay->voiceErrorsShown(), 1);
  EXPECT_FALSE(st().voiceError);
}

}  // namespace
}  // namespace wendrake::testing
