// GlobalTessarchNotifier: the hub's conversation events and the activity timeline.
#include "app/services/tessarch/global_tessarch_notifier.h"

#include <stdexcept>

#include "app/models/hub_conversation_event.h"

namespace wendrake {

namespace {

// Payload readers: absent and null give none; a value of another type fails the
// whole event before anything changed.
std::optional<QString> eventText(const Json& payload, const char* key) {
  const auto it = payload.find(key);
  if (it == payload.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::invalid_argument(std::string("\"") + key + "\" is not a text");
  return QString::fromStdString(it->get<std::string>());
}

std::optional<qint64> eventNumber(const Json& payload, const char* key) {
  const auto it = payload.find(key);
  if (it == payload.end() || it->is_null()) return std::nullopt;
  if (it->is_number_integer()) return it->get<qint64>();
  // A fractional number is cut toward zero: 12.7 gives 12.
  if (it->is_number()) return static_cast<qint64>(it->get<double>());
  throw std::invalid_argument(std::string("\"") + key + "\" is not a number");
}

// Gives the first match, or -1. A missing id matches nothing, not even a message that has no id
// either, so such an event cannot overwrite an unrelated message.
qsizetype messageIndexOfId(const QList<TessarchConversationMessage>& messages, const std::optional<QString>& id) {
  if (!id) return -1;
  for (qsizetype i = 0; i < messages.size(); ++i) {
    if (messages[i].id == id) return i;
  }
  return -1;
}

bool isTessarchQuestionTool(const QString& tool) {
  return tool == QLatin1String("ask_user") || tool == QLatin1String("request_user_interaction");
}

}  // namespace

// Turns one hub event into a state change according to its type; unknown types are ignored. The
// branches read their payload fields before copying or editing the state, so a reader that throws
// leaves the state as it was.
void GlobalTessarchNotifier::_handleConversationEvent(const HubConversationEvent& event) {
  const QString& type = event.eventType;
  const Json& data = event.data;
  if (type == QLatin1String("thinking_started")) {
    auto next = state();
    // A new thinking phase starts from default numbers, dropping those left from the last one.
    next.thinkingState = TessarchThinkingState{};
    _publish(std::move(next));
  } else if (type == QLatin1String("thinking_progress")) {
    // A missing number is shown as 0; the previous value is not carried over.
    const qint64 tokens = eventNumber(data, "tokensEstimated").value_or(0);
    const qint64 duration = eventNumber(data, "durationMs").value_or(0);
    auto next = state();
    next.thinkingState = TessarchThinkingState{tokens, duration};
    _publish(std::move(next));
  } else if (type == QLatin1String("thinking_ended")) {
    // The last numbers stay shown.
  } else if (type == QLatin1String("activity")) {
    const std::optional<QString> content = eventText(data, "content");
    const std::optional<QString> activityType = eventText(data, "activityType");
    if (!content || content->trimmed().isEmpty()) return;
    auto next = state();
    next.messages.push_back(
        TessarchConversationMessage::activity(*content, activityType.value_or(QStringLiteral("activity"))));
    _publish(std::move(next));
  } else if (type == QLatin1String("message_chunk")) {
    const std::optional<QString> content = eventText(data, "content");
    const std::optional<QString> id = eventText(data, "id");
    const std::optional<QString> role = eventText(data, "role");
    // A missing role compares unequal to "assistant", so such a chunk is dropped too.
    if (!content || content->isEmpty() || role != QLatin1String("assistant")) return;
    // Edited where it stands: a long reply streams in hundreds of chunks, and a
    // copy of the whole state per chunk would make it quadratic.
    updateState([&](GlobalTessarchState& s) {
      const qsizetype at = messageIndexOfId(s.messages, id);
      if (at < 0) {
        s.messages.push_back(TessarchConversationMessage::agent(*content, true, QStringLiteral("streaming"), id));
        // Trimmed when a message is added; updating an existing one does not lengthen the list.
        s.messages = retainRecentTessarchMessages(s.messages);
        return true;
      }
      TessarchConversationMessage& m = s.messages[at];
      // A repeated chunk returns false, reporting no change.
      if (m.status == QLatin1String("streaming") && m.text == *content && m.ok) return false;
      // Each chunk carries the whole text so far and replaces the old text: "Hel" followed by
      // "Hello" leaves "Hello". Appending here would double the reply.
      m = m.copyWith(QStringLiteral("streaming"), *content);
      return true;
    });
  } else if (type == QLatin1String("message_complete")) {
    const std::optional<QString> content = eventText(data, "content");
    const std::optional<QString> id = eventText(data, "id");
    const std::optional<QString> role = eventText(data, "role");
    if (role != QLatin1String("assistant")) return;
    auto next = state();
    const qsizetype at = messageIndexOfId(next.messages, id);
    if (at >= 0) {
      // A completion without content keeps the streamed text and changes the status.
      next.messages[at] = next.messages[at].copyWith(QStringLiteral("complete"), content.value_or(next.messages[at].text));
    } else if (content && !content->isEmpty()) {
      // Reached when no chunk with this id is in the list; a completion with nothing to show adds
      // no empty message.
      next.messages.push_back(TessarchConversationMessage::agent(*content, true, QStringLiteral("complete"), id));
    }
    // Sending ends even when the completion added or changed no message.
    next.sending = false;
    _publish(std::move(next));
    // Sealing comes after the publish because it copies the current state and publishes it again.
    // Done earlier, its result would be overwritten by next, which was copied before.
    _sealActivitiesForRoot(state().currentRootGroup);
  } else if (type == QLatin1String("agent_activity")) {
    _applyAgentActivity(data);
  } else if (type == QLatin1String("tool_call")) {
    const std::optional<QString> tool = eventText(data, "toolName");
    if (!tool || !isTessarchQuestionTool(*tool)) return;
    const auto result = data.find("result");
    // Only an object result can hold a question, so a call without a result yet is passed over.
    if (result == data.end() || !result->is_object()) return;
    const std::optional<QString> eventType = eventText(*result, "eventType");
    const std::optional<QString> status = eventText(*result, "status");
    if (eventType != QLatin1String("user_question_requested") && eventType != QLatin1String("user_interaction_requested"))
      return;
    // Event type and status must both match, and a missing one fails the test. Results with other
    // statuses therefore do not open the question.
    if (status != QLatin1String("waiting_for_user") && status != QLatin1String("presented")) return;
    TessarchPendingQuestion question = TessarchPendingQuestion::fromToolResult(*result);
    // A question needs both an id and a text to be shown.
    if (question.id.isEmpty() || question.question.isEmpty()) return;
    auto next = state();
    next.pendingQuestion = std::move(question);
    // The turn now waits for the user, so it no longer counts as sending.
    next.sending = false;
    _publish(std::move(next));
  }
}

// Adds or updates one entry of the activity timeline, keyed by activityId.
void GlobalTessarchNotifier::_applyAgentActivity(const Json& payload) {
  const std::optional<QString> activityId = eventText(payload, "activityId");
  const std::optional<QString> groupId = eventText(payload, "groupId");
  const std::optional<QString> type = eventText(payload, "type");
  const std::optional<QString> status = eventText(payload, "status");
  const std::optional<QString> parent = eventText(payload, "parentGroupId");
  const std::optional<QString> child = eventText(payload, "childGroupId");
  const std::optional<QString> content = eventText(payload, "content");
  const std::optional<QString> contentKey = eventText(payload, "contentKey");
  const std::optional<QString> toolName = eventText(payload, "toolName");
  const std::optional<qint64> sequence = eventNumber(payload, "sequence");
  const std::optional<qint64> tokens = eventNumber(payload, "tokensEstimated");
  // Checked after every field is read, so a wrong type in an optional field still fails the event.
  if (!activityId || !groupId || !type || !status) return;
  const QString root = state().currentRootGroup.value_or(QStringLiteral("root"));
  // The hub's "root" stands for the current root group, which is also what sealing looks for. With
  // current group "turn-2", "root" becomes "turn-2" while "g7" stays. The parent is mapped the
  // same way to keep the tree linked; the child group is stored as received.
  const auto remap = [&](const QString& group) { return group == QLatin1String("root") ? root : group; };
  TessarchActivity activity{
      .activityId = *activityId,
      .groupId = remap(*groupId),
      .parentGroupId = parent ? std::optional<QString>(remap(*parent)) : std::nullopt,
      .childGroupId = child,
      .type = *type,
      .status = *status,
      .content = content,
      .contentKey = contentKey,
      .toolName = toolName,
      .sequence = sequence.value_or(0),
      .tokensEstimated = tokens,
  };
  updateState([&](GlobalTessarchState& s) {
    // The comparison must come before the move below, which empties the activity. An identical
    // repeat changes nothing.
    if (const TessarchActivity* known = s.activities.find(activity.activityId); known && *known == activity) return false;
    s.activities.insert(std::move(activity));
    // Bounded right after the insert, so a long session does not grow the map without limit.
    boundTessarchActivities(s.activities);
    return true;
  });
}

// Gives the activities still active under a root group a final status, "failed" or "completed".
// Without a root group there is nothing to seal.
void GlobalTessarchNotifier::_sealActivitiesForRoot(const std::optional<QString>& rootGroup, bool failed) {
  if (!rootGroup) return;
  bool changed = false;
  TessarchActivityMap sealed = tessarchSealActiveUnder(
      state().activities, *rootGroup, failed ? QStringLiteral("failed") : QStringLiteral("completed"), &changed);
  // Nothing was active, so no publish is made and listeners are not woken for an equal state.
  if (!changed) return;
  auto next = state();
  next.activities = std::move(sealed);
  _publish(std::move(next));
}

}  // namespace wendrake
