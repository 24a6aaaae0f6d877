#pragma once
// The test hub's side of the assistant: builders of the "conversation_event" and
// "tessarch_context_preview" frames the hub pushes, and a scripted assistant that
// answers "agent_intent" the way the hub's agent does: an "agent_intent_response",
// thinking, a few activities (a tool call with nested steps), a Markdown reply
// streamed in chunks and a short reply carrying a narration block. A request whose
// text contains "question" gets a structured question instead; the answer to it
// ("userQuestionAnswer" in the context) is acknowledged.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "runtime/clock/clock.h"
#include "tests/peers/test_hub.h"

namespace wendrake::peers {

Json conversationEventFrame(const QString& eventType, const Json& data = Json::object());
Json thinkingStartedFrame();
Json thinkingProgressFrame(qint64 tokens, qint64 durationMs);
Json thinkingEndedFrame();
Json activityNoteFrame(const QString& content, const std::optional<QString>& activityType = std::nullopt);
Json messageChunkFrame(const std::optional<QString>& id, const QString& content, const QString& role = QStringLiteral("assistant"));
Json messageCompleteFrame(const std::optional<QString>& id, const std::optional<QString>& content,
                          const QString& role = QStringLiteral("assistant"));

struct AgentActivityFields {
  QString activityId;
  QString groupId = QStringLiteral("root");
  QString type = QStringLiteral("tool_call");
  QString status = QStringLiteral("active");
  std::optional<QString> parentGroupId;
  std::optional<QString> childGroupId;
  std::optional<QString> content;
  std::optional<QString> toolName;
  std::optional<qint64> sequence;
  std::optional<qint64> tokensEstimated;
};
Json agentActivityFrame(const AgentActivityFields& fields);

struct QuestionChoiceFields {
  QString id;
  QString label;
  std::optional<QString> style;
};
// "tool_call" of `toolName` ("ask_user" or "request_user_interaction") whose result
// holds the question under "question" (ask_user) or "interaction".
Json questionToolCallFrame(const QString& toolName, const QString& questionId, const Json& source,
                           const QString& status = QStringLiteral("waiting_for_user"));
Json questionSource(const QString& question, const std::vector<QuestionChoiceFields>& choices = {},
                    const std::optional<QString>& inputMode = std::nullopt);
Json contextPreviewFrame(const Json& context, const QString& plaintext);

// The narration block an assistant reply carries.
QString narrationBlock(const QString& packId, const QString& voiceId, const QString& text);

struct ScriptedAssistantOptions {
  // Between two pushed frames; 0 sends the whole turn at once with the response.
  Millis step{0};
  int chunks = 4;
  // An address the reply's image names: a client that fetched it would show up in
  // the hub's requests.
  QString imageUrl;
  // Each request as it arrives.
  std::function<void(const Json& request)> onRequest;
};

class ScriptedAssistant {
 public:
  ScriptedAssistant(TestHub& hub, ScriptedAssistantOptions options = {});
  ~ScriptedAssistant();
  ScriptedAssistant(const ScriptedAssistant&) = delete;
  ScriptedAssistant& operator=(const ScriptedAssistant&) = delete;
  const std::vector<Json>& requests() const;
  // The frames of one turn for a request, as sent after the response.
  std::vector<Json> turnFor(const Json& request);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The reply's Markdown for turn n.
QString scriptedAssistantReply(int turn, const QString& imageUrl);

}  // namespace wendrake::peers
