// GlobalTessarchNotifier: the panel, the requests and the context snapshot.
#include "app/services/tessarch/global_tessarch_notifier.h"

#include <algorithm>

#include <QDateTime>

#include "app/models/composing_safe_text_editing_controller.h"
#include "app/models/connection.h"
#include "app/models/hub_agent_intent_result.h"
#include "app/models/mesh_state.h"
#include "app/services/route/daemon_topology_state.h"
#include "app/services/tessarch/tessarch_context_snapshot.h"

namespace wendrake {

void GlobalTessarchNotifier::openPanel() {
  // Read before the publish, since afterwards panelOpen is true in both cases and the log could
  // not tell a repeated request from a first one.
  const bool wasOpen = state().panelOpen;
  auto next = state();
  next.panelOpen = true;
  if (next.messages.isEmpty()) {
    next.messages.push_back(TessarchConversationMessage::agent(tessarchWelcomeText(), true, QStringLiteral("ready")));
  }
  // Counted here because the next line moves the state away.
  const qsizetype count = next.messages.size();
  _publish(std::move(next));
  Json extra = Json::object();
  extra["messages"] = count;
  _logFocus(QStringLiteral("tessarch.panel"),
            wasOpen ? QStringLiteral("open_requested_again") : QStringLiteral("open_requested"), extra);
}

void GlobalTessarchNotifier::closePanel() {
  // Runs before the state is copied, so whatever it publishes is part of the copy and is not
  // overwritten by the publish below.
  _abandonAsrIntent();
  auto next = state();
  next.panelOpen = false;
  _publish(std::move(next));
  _logFocus(QStringLiteral("tessarch.panel"), QStringLiteral("close_requested"));
}

void GlobalTessarchNotifier::setComposerText(const QString& text) {
  // The flag must be up before setText, because the composer listener bound in build() calls
  // _onTextChanged for the change.
  suppressNextChange_ = true;
  composer_->setText(text);
}

// The id joins the wall clock in microseconds with the turn counter: at 5000000 µs the third turn
// is root_5000000_3. The counter keeps two turns apart even when the clock gives the same value
// twice.
QString GlobalTessarchNotifier::_newTurnRootGroup() {
  ++turnCounter_;
  return QStringLiteral("root_%1_%2").arg(Clock::current().wallMicros()).arg(turnCounter_);
}

Json GlobalTessarchNotifier::_buildContextPayload() {
  TessarchSnapshotInputs in;
  in.focus = deps_.focus();
  std::optional<Connection> saved;
  // The focus check guards both dereferences of connectionId. The machine pointer is borrowed and
  // is read before this method returns, so it is not held across a suspension.
  if (in.focus.hasFocus()) {
    in.machine = deps_.machine(*in.focus.connectionId);
    saved = deps_.savedConnection(*in.focus.connectionId);
  }
  if (saved) {
    in.connectionSaved = true;
    in.connectionName = saved->name;
    in.directDaemonHost = saved->directDaemonHost();
  }
  in.daemonRoute = daemonTopologyRouteName(deps_.daemonRoute());
  in.locale = deps_.localePayload();
  return tessarchContextSnapshot(in);
}

// Ends a turn that got no usable result. Without a hub message the no-response text is shown; a
// message that is present is shown as it came.
void GlobalTessarchNotifier::_appendFailure(const std::optional<QString>& hubMessage) {
  auto next = state();
  next.messages.push_back(
      TessarchConversationMessage::agent(hubMessage.value_or(tessarchNoResponseText()), false, QStringLiteral("failed")));
  next.sending = false;
  _publish(std::move(next));
  // Sealed after the publish, so it works on a state that already holds the failure message and
  // has sending off.
  _sealActivitiesForRoot(state().currentRootGroup, true);
}

// Callers must have read the composer's text before this, as it is emptied here, and must send the
// request afterwards. The user message comes first, then the timeline that shares its root id with
// currentRootGroup.
void GlobalTessarchNotifier::_beginTurn(const QString& shown, const Json& context) {
  const QString root = _newTurnRootGroup();
  auto next = state();
  next.messages.push_back(TessarchConversationMessage::user(shown, context));
  next.messages.push_back(TessarchConversationMessage::timeline(root));
  next.sending = true;
  // Clearing the question together with setting sending makes a second answer return early in
  // answerPendingQuestion.
  next.pendingQuestion.reset();
  next.currentRootGroup = root;
  _publish(std::move(next));
  setComposerText(QString());
  _finishVoiceCapture(shown);
}

QCoro::Task<void> GlobalTessarchNotifier::submitIntent() {
  if (state().sending) co_return;
  // Taken before the first suspension. The notifier may be destroyed while the coroutine waits, so
  // members are touched after a co_await only once the token has been checked.
  const AliveToken alive = alive_.token();
  // Dictation can still change the composer, so its text is read after this has finished.
  co_await _stopAsrBeforeCommit();
  if (!alive) co_return;
  const QString text = composer_->text().trimmed();
  if (text.isEmpty()) {
    pttSubmit_ = false;
    co_return;
  }
  // The typed text becomes the answer instead of a new request. The press-to-talk flag is dropped
  // first, because the answer path does not use it.
  if (state().pendingQuestion) {
    pttSubmit_ = false;
    co_await answerPendingQuestion(text);
    co_return;
  }
  // A request may have started while the dictation settled.
  if (state().sending) co_return;
  Json context = _buildContextPayload();
  // The message keeps its own copy of the context, so the original can be moved into the request
  // afterwards.
  _beginTurn(text, context);

  const std::optional<HubAgentIntentResult> result =
      co_await deps_.sendAgentIntent(text, std::move(context));
  if (!alive) co_return;
  if (!result || !result->ok) {
    // No result at all and a refused result both fail the turn, but only the refused one has a
    // message to pass on.
    _appendFailure(result ? std::optional<QString>(result->message) : std::nullopt);
    if (pttSubmit_) openPanel();
    pttSubmit_ = false;
    co_return;
  }
  // A press-to-talk request can be sent with the panel closed. On success the panel opens only if
  // the result was not relayed and it is still closed; on failure, above, it opens regardless.
  if (pttSubmit_) {
    pttSubmit_ = false;
    if (!result->relayed && !state().panelOpen) openPanel();
  }
}

QCoro::Task<void> GlobalTessarchNotifier::answerPendingQuestion(QString text, std::optional<QString> choiceId,
                                                                std::optional<QStringList> choiceIds) {
  if (state().sending || !state().pendingQuestion) co_return;
  // A copy, because the wait below may see the state change and _beginTurn clears the question
  // while its fields are still in use.
  const TessarchPendingQuestion question = *state().pendingQuestion;
  const AliveToken alive = alive_.token();
  co_await _stopAsrBeforeCommit();
  if (!alive) co_return;
  const QString trimmed = text.trimmed();
  if (question.required && trimmed.isEmpty() && !choiceId) co_return;
  if (state().sending) co_return;
  // The list wins when both are given; a single choiceId becomes a list of one.
  const QStringList chosen = choiceIds ? *choiceIds : (choiceId ? QStringList{*choiceId} : QStringList{});

  Json context = _buildContextPayload();
  Json answer = Json::object();
  answer["questionId"] = question.id.toStdString();
  // A missing context key is sent as an explicit null, whereas choiceIds is left out when nothing
  // was chosen.
  answer["contextKey"] = question.contextKey ? Json(question.contextKey->toStdString()) : Json();
  answer["inputMode"] = question.inputMode.toStdString();
  answer["text"] = trimmed.toStdString();
  if (!chosen.isEmpty()) answer["choiceIds"] = json::fromStringList(chosen);
  context["userQuestionAnswer"] = std::move(answer);

  QString shown = trimmed;
  // An answer made by choice alone is shown by its labels, in the question's order. With choices a
  // "Yes", b "No", c "Later" and chosen c, a, the text is "Yes, Later". It is also sent as the
  // intent, while the answer's own text stays empty.
  if (shown.isEmpty()) {
    QStringList labels;
    for (const auto& choice : question.choices) {
      if (chosen.contains(choice.id)) labels.push_back(choice.label);
    }
    shown = labels.join(QStringLiteral(", "));
  }
  _beginTurn(shown, context);

  const std::optional<HubAgentIntentResult> result =
      co_await deps_.sendAgentIntent(shown, std::move(context));
  if (!alive) co_return;
  if (!result || !result->ok) _appendFailure(result ? std::optional<QString>(result->message) : std::nullopt);
}

QCoro::Task<void> GlobalTessarchNotifier::startFirstMachineOnboarding() {
  if (state().sending) co_return;
  const AliveToken alive = alive_.token();
  _abandonAsrIntent();
  auto next = state();
  const auto intro = TessarchConversationMessage::agent(tessarchOnboardingIntroText(), true, QStringLiteral("ready"));
  // Recognises the welcome by a fragment of tessarchWelcomeText, so rewording that text means
  // changing this fragment too. A lone welcome is replaced by the intro instead of being kept
  // above it.
  const bool onlyWelcome = next.messages.size() == 1 && !next.messages.front().fromUser &&
                           next.messages.front().text.contains(QLatin1String("I can help manage Wendrake"));
  if (next.messages.isEmpty() || onlyWelcome) {
    next.messages = {intro};
  } else {
    // Matches a fragment of tessarchOnboardingIntroText in the same way, so starting onboarding
    // again does not repeat the intro while it is still in the list.
    const bool introduced = std::any_of(next.messages.cbegin(), next.messages.cend(), [](const auto& m) {
      return !m.fromUser && m.text.contains(QLatin1String("connect your first machine"));
    });
    if (!introduced) next.messages.push_back(intro);
  }
  next.panelOpen = true;
  next.pendingQuestion.reset();
  next.sending = true;
  // Published before the request is sent, so sending already blocks a second start or submit
  // during the wait. The request text itself is not added as a user message.
  _publish(std::move(next));

  Json context = _buildContextPayload();
  context["onboardingStart"] = true;
  context["onboardingMode"] = "first_machine";
  const std::optional<HubAgentIntentResult> result =
      co_await deps_.sendAgentIntent(tessarchOnboardingRequestText(), std::move(context));
  if (!alive) co_return;
  if (!result || !result->ok) _appendFailure(result ? std::optional<QString>(result->message) : std::nullopt);
}

// The returned Json is dropped, as the fetch is run for its effect on the context preview. Without
// a focused connection nothing is fetched, and an unsaved one is fetched by id alone.
QCoro::Task<void> GlobalTessarchNotifier::refreshContext() {
  const ViewportFocus focus = deps_.focus();
  if (!focus.hasFocus()) co_return;
  const std::optional<Connection> saved = deps_.savedConnection(*focus.connectionId);
  (void)co_await deps_.fetchContextPreview(*focus.connectionId,
                                           saved ? std::optional<QString>(saved->name) : std::nullopt,
                                           saved ? saved->directDaemonHost() : std::nullopt);
}

}  // namespace wendrake
