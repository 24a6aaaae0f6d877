/*
 * Builds the JSON frames of an assistant conversation and plays scripted turns of them to a test
 * client. An "agent_intent" message is recorded, shown to the request hook and answered with an
 * acceptance frame and one turn. The turn opens with thinking and activity frames, then ends in an
 * acknowledgement, a question or a chunked reply, depending on the request. Its frames leave
 * together with the acceptance, or one by one on timers when a step is set. Handler and timers
 * hold the shared state weakly, so they do nothing once the assistant is gone.
 */
#include "tests/peers/hub_tessarch.h"

#include <QTimer>

#include "tests/peers/test_hub_requests.h"

namespace wendrake::peers {

namespace {

// An absent value leaves the key out instead of writing null; an empty string that is present is
// still written.
void putText(Json& j, const char* key, const std::optional<QString>& v) {
  if (v) j[key] = v->toStdString();
}

}  // namespace

Json conversationEventFrame(const QString& eventType, const Json& data) {
  Json m = Json::object();
  m["type"] = "conversation_event";
  m["event_type"] = eventType.toStdString();
  m["data"] = data;
  return m;
}

Json thinkingStartedFrame() { return conversationEventFrame(QStringLiteral("thinking_started")); }

Json thinkingProgressFrame(qint64 tokens, qint64 durationMs) {
  return conversationEventFrame(QStringLiteral("thinking_progress"), {{"tokensEstimated", tokens}, {"durationMs", durationMs}});
}

Json thinkingEndedFrame() { return conversationEventFrame(QStringLiteral("thinking_ended")); }

Json activityNoteFrame(const QString& content, const std::optional<QString>& activityType) {
  Json d = Json::object();
  d["content"] = content.toStdString();
  putText(d, "activityType", activityType);
  return conversationEventFrame(QStringLiteral("activity"), d);
}

Json messageChunkFrame(const std::optional<QString>& id, const QString& content, const QString& role) {
  Json d = Json::object();
  d["content"] = content.toStdString();
  putText(d, "id", id);
  d["role"] = role.toStdString();
  return conversationEventFrame(QStringLiteral("message_chunk"), d);
}

// scriptedTurn passes no content here: the text has already arrived in the chunks with the same
// id.
Json messageCompleteFrame(const std::optional<QString>& id, const std::optional<QString>& content, const QString& role) {
  Json d = Json::object();
  putText(d, "content", content);
  putText(d, "id", id);
  d["role"] = role.toStdString();
  return conversationEventFrame(QStringLiteral("message_complete"), d);
}

// The first four fields are written even when empty, the others only when set; a sequence of 0
// counts as set.
Json agentActivityFrame(const AgentActivityFields& f) {
  Json d = Json::object();
  d["activityId"] = f.activityId.toStdString();
  d["groupId"] = f.groupId.toStdString();
  d["type"] = f.type.toStdString();
  d["status"] = f.status.toStdString();
  putText(d, "parentGroupId", f.parentGroupId);
  putText(d, "childGroupId", f.childGroupId);
  putText(d, "content", f.content);
  putText(d, "toolName", f.toolName);
  if (f.sequence) d["sequence"] = *f.sequence;
  if (f.tokensEstimated) d["tokensEstimated"] = *f.tokensEstimated;
  return conversationEventFrame(QStringLiteral("agent_activity"), d);
}

Json questionSource(const QString& question, const std::vector<QuestionChoiceFields>& choices,
                    const std::optional<QString>& inputMode) {
  Json s = Json::object();
  s["question"] = question.toStdString();
  putText(s, "inputMode", inputMode);
  if (!choices.empty()) {
    Json list = Json::array();
    for (const auto& c : choices) {
      Json choice = {{"id", c.id.toStdString()}, {"label", c.label.toStdString()}};
      putText(choice, "style", c.style);
      list.push_back(std::move(choice));
    }
    s["choices"] = std::move(list);
  }
  return s;
}

// The tool name picks the keys: "ask_user" gives questionId and question, any other name gives
// interactionId and interaction, with the event type to match.
Json questionToolCallFrame(const QString& toolName, const QString& questionId, const Json& source, const QString& status) {
  const bool ask = toolName == QLatin1String("ask_user");
  Json result = Json::object();
  result["eventType"] = ask ? "user_question_requested" : "user_interaction_requested";
  result["status"] = status.toStdString();
  result[ask ? "questionId" : "interactionId"] = questionId.toStdString();
  result[ask ? "question" : "interaction"] = source;
  Json d = Json::object();
  d["toolName"] = toolName.toStdString();
  d["result"] = std::move(result);
  return conversationEventFrame(QStringLiteral("tool_call"), d);
}

Json contextPreviewFrame(const Json& context, const QString& plaintext) {
  Json m = Json::object();
  m["type"] = "tessarch_context_preview";
  m["context"] = context;
  m["plaintext"] = plaintext.toStdString();
  return m;
}

QString narrationBlock(const QString& packId, const QString& voiceId, const QString& text) {
  Json block = {{"utteranceId", "utt-1"}, {"packId", packId.toStdString()}, {"voiceId", voiceId.toStdString()},
                {"text", text.toStdString()}};
  // dump() without an indent writes a single line and escapes line breaks in the text, so spoken
  // text cannot break up the fenced block.
  return QStringLiteral("```jsondoc[wendrake_narration]\n") + QString::fromStdString(block.dump()) + QStringLiteral("\n```");
}

QString scriptedAssistantReply(int turn, const QString& imageUrl) {
  QString reply = QStringLiteral(
                      "## Fleet check %1\n"
                      "Your **demo** machine is up.\nIts session `demo` has one window.\n\n"
                      "- the first pane runs a shell\n- nothing needs attention\n\n"
                      "```sh\ntmux list-sessions\n```\n\n"
                      "See [the docs](https://example.invalid/docs) for more.")
                      .arg(turn);
  // Added after the turn number is filled in, so a "%1" inside the URL is not taken for the turn's
  // placeholder.
  if (!imageUrl.isEmpty()) reply += QStringLiteral("\n\n![chart](%1)").arg(imageUrl);
  return reply;
}

struct ScriptedAssistant::State {
  TestHub* hub = nullptr;
  ScriptedAssistantOptions options;
  std::vector<Json> requests;
  int turns = 0;
};

std::vector<Json> scriptedTurn(ScriptedAssistant::State& state, const Json& request);

ScriptedAssistant::ScriptedAssistant(TestHub& hub, ScriptedAssistantOptions options)
    : state_(std::make_shared<State>()) {
  state_->hub = &hub;
  state_->options = std::move(options);
  std::weak_ptr<State> weak = state_;
  hub.onMessage(QStringLiteral("agent_intent"), [weak](const HubWsMessage& message) {
    auto s = weak.lock();
    // A message without JSON gets no frames, is not recorded and does not use up a turn number.
    if (!s || !message.json) return std::vector<Json>{};
    const Json request = *message.json;
    s->requests.push_back(request);
    // The request is already in requests() when the hook runs, and the turn is not built yet.
    if (s->options.onRequest) s->options.onRequest(request);
    std::vector<Json> frames{agentIntentResponse(request, true, QStringLiteral("accepted"))};
    std::vector<Json> turn = scriptedTurn(*s, request);
    if (s->options.step.count() <= 0) {
      frames.insert(frames.end(), turn.begin(), turn.end());
      return frames;
    }
    // Frame i is due i steps after the acceptance: a step of 50 sends three frames at 50, 100 and
    // 150 ms. Starting at 1 keeps the acceptance first. The timers need a running event loop on
    // this thread.
    int i = 1;
    for (Json& frame : turn) {
      // The connection and the frame are captured by value, because the message and the turn
      // vector are gone when the timer fires.
      QTimer::singleShot(int(s->options.step.count() * i++), [weak, connection = message.connection, frame] {
        if (auto live = weak.lock()) live->hub->push(connection, frame);
      });
    }
    return frames;
  });
}

ScriptedAssistant::~ScriptedAssistant() = default;

const std::vector<Json>& ScriptedAssistant::requests() const { return state_->requests; }

// Shares the counter with the hub handler, so a call here takes the number the next hub turn would
// have had; the request is not added to requests().
std::vector<Json> ScriptedAssistant::turnFor(const Json& request) { return scriptedTurn(*state_, request); }

// The request must be a JSON object. A missing intent reads as empty and leads to the plain reply.
// The turn number goes into the activity, message and question ids, which keeps them distinct
// between turns.
std::vector<Json> scriptedTurn(ScriptedAssistant::State& state, const Json& request) {
  const int n = ++state.turns;
  const QString intent = QString::fromStdString(request.value("intent", std::string()));
  const Json context = request.value("context", Json::object());
  const QString tag = QString::number(n);
  std::vector<Json> out;
  out.push_back(thinkingStartedFrame());
  out.push_back(agentActivityFrame({.activityId = "think-" + tag, .type = QStringLiteral("thinking"),
                                    .content = QStringLiteral("Reading the fleet"), .sequence = 1,
                                    .tokensEstimated = 1200}));
  out.push_back(thinkingProgressFrame(1200, 900));
  // This childGroupId is the groupId of the two steps that follow, which ties them to this tool
  // call: in turn 2 both read "g-2".
  out.push_back(agentActivityFrame({.activityId = "tool-" + tag, .childGroupId = "g-" + tag,
                                    .toolName = QStringLiteral("list_sessions"), .sequence = 2}));
  out.push_back(agentActivityFrame({.activityId = "step-a-" + tag, .groupId = "g-" + tag,
                                    .type = QStringLiteral("operator_step"), .status = QStringLiteral("completed"),
                                    .parentGroupId = QStringLiteral("root"), .content = QStringLiteral("Asked the daemon"),
                                    .sequence = 3}));
  out.push_back(agentActivityFrame({.activityId = "step-b-" + tag, .groupId = "g-" + tag,
                                    .type = QStringLiteral("operator_step"), .parentGroupId = QStringLiteral("root"),
                                    .content = QStringLiteral("Reading the session tree"), .sequence = 4}));
  out.push_back(thinkingEndedFrame());
  // Checked before the intent, so an answer whose intent contains "question" is acknowledged and
  // does not raise another question.
  if (const auto answer = context.find("userQuestionAnswer"); answer != context.end() && answer->is_object()) {
    const QString text = QString::fromStdString(answer->value("text", std::string()));
    QStringList ids;
    if (const auto c = answer->find("choiceIds"); c != answer->end() && c->is_array())
      for (const Json& id : *c) ids << QString::fromStdString(id.is_string() ? id.get<std::string>() : id.dump());
    // Text "Fine" with ids demo and all gives "Got it: **Fine** (demo, all)."; without text the
    // intent stands in. Both values go into one arg() call, so a "%2" typed by the user stays as
    // it is.
    const QString reply = QStringLiteral("Got it: **%1**%2.").arg(text.isEmpty() ? intent : text,
                                                                 ids.isEmpty() ? QString() : QStringLiteral(" (") + ids.join(QStringLiteral(", ")) + QLatin1Char(')'));
    out.push_back(messageChunkFrame("ack-" + tag, reply));
    out.push_back(messageCompleteFrame("ack-" + tag, std::nullopt));
    return out;
  }
  // This turn ends on the tool call with no message frames; a later request carrying
  // userQuestionAnswer takes the branch above.
  if (intent.contains(QLatin1String("question"), Qt::CaseInsensitive)) {
    out.push_back(activityNoteFrame(QStringLiteral("Needs a decision"), QStringLiteral("status")));
    Json source = questionSource(QStringLiteral("Which machine should I check?"),
                                 {{QStringLiteral("demo"), QStringLiteral("The demo machine"), QStringLiteral("primary")},
                                  {QStringLiteral("all"), QStringLiteral("Every machine"), std::nullopt}});
    source["title"] = "Pick a machine";
    source["body"] = "I can check one machine now or the whole fleet.";
    source["codeBlock"] = "tmux list-sessions";
    out.push_back(questionToolCallFrame(QStringLiteral("ask_user"), "q-" + tag, source));
    return out;
  }
  const QString reply = scriptedAssistantReply(n, state.options.imageUrl);
  // At least one chunk, since the completing frame has no content and the reply text would
  // otherwise never be sent.
  const int chunks = std::max(1, state.options.chunks);
  for (int i = 1; i <= chunks; ++i) {
    // Each chunk repeats the text from its start instead of sending only the new part. Multiplying
    // before dividing makes the last chunk the whole reply: 10 characters in 3 chunks give lengths
    // 3, 6 and 10.
    out.push_back(messageChunkFrame("reply-" + tag, reply.left(reply.size() * i / chunks)));
  }
  out.push_back(messageCompleteFrame("reply-" + tag, std::nullopt));
  const QString spoken = QStringLiteral("Your demo machine is up and nothing needs attention.");
  // The narration is a message with its own id, sent after the written reply is complete, so the
  // two texts stay apart.
  out.push_back(messageChunkFrame("voice-" + tag, narrationBlock(QStringLiteral("Demo voice"), QStringLiteral("demo-voice"), spoken)));
  out.push_back(messageCompleteFrame("voice-" + tag, std::nullopt));
  return out;
}

}  // namespace wendrake::peers
