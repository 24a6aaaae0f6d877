// GlobalTessarchNotifier: its texts, its wiring to the hub and the voice session, and
// what every publish keeps.
#include "app/services/tessarch/global_tessarch_notifier.h"

#include "app/models/composing_safe_text_editing_controller.h"
#include "app/models/hub_conversation_event.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/services/voice/asr_notifier.h"
#include "app/services/voice/asr_patch_segment.h"
#include "runtime/ui/toolkit_errors.h"

namespace wendrake {

QString tessarchWelcomeText() {
  return QStringLiteral(
      "I can help manage Wendrake and guide setup. Tell me what you want to do, or start first-machine onboarding.");
}
QString tessarchOnboardingIntroText() {
  return QStringLiteral("I'll help connect your first machine. I'll ask one thing at a time.");
}
QString tessarchOnboardingRequestText() { return QStringLiteral("Help me set up my first machine."); }
QString tessarchNoResponseText() { return QStringLiteral("The Tessarch did not respond. Please check your connection."); }
QString tessarchVoiceErrorText() {
  return QStringLiteral("Voice input unavailable — check microphone permission and try again.");
}

// With a cap of 200, a list of 203 messages gives mid(3): the three oldest go and the order of the
// rest stays.
QList<TessarchConversationMessage> retainRecentTessarchMessages(const QList<TessarchConversationMessage>& messages) {
  if (messages.size() <= kTessarchMaxMessages) return messages;
  return messages.mid(messages.size() - kTessarchMaxMessages);
}

GlobalTessarchNotifier::GlobalTessarchNotifier(GlobalTessarchDeps deps)
    : deps_(std::move(deps)),
      composer_(std::make_unique<ComposingSafeTextEditingController>()),
      segment_(std::make_unique<AsrPatchSegment>()) {}

// The subscriptions end before the composer and the segment they point into.
GlobalTessarchNotifier::~GlobalTessarchNotifier() {
  events_.cancel();
  // The voice callback writes through lastAsr_, which is declared after the subscriptions and so
  // destroyed before them. Cancelling here keeps a late voice change from reaching a freed state.
  asrSubscription_.cancel();
  segment_->detachAnimation();
  composerListener_.cancel();
}

void GlobalTessarchNotifier::build() {
  events_ = deps_.listenConversationEvents(
      [this](const HubConversationEvent& event) {
        // One malformed event must not stop the ones after it.
        runReportingToolkitErrors([&] { _handleConversationEvent(event); }, "tessarch");
      });
  // The segment reads the composer's current text through the first callback and hands its edits
  // back through the second, so it holds no pointer to the composer itself.
  segment_->attachAnimation([this] { return composer_->text(); },
                            [this](const AsrDraftSegmentEdit& edit) { _applyAsrAnimatedEdit(edit); });
  composerListener_ = composer_->addListener([this] { _onTextChanged(); });
  // Filled before the subscription below, because the callback dereferences it on its first call.
  // It also gives the first change a real previous state to compare with.
  lastAsr_ = std::make_unique<AsrState>(deps_.asr().state());
  asrSubscription_ = deps_.listenAsr([this](const AsrState& next) {
    // The old state is copied out before it is overwritten, and the new one is stored before the
    // handler runs. A voice change raised from inside _onAsrState therefore sees this state as its
    // previous one.
    const std::optional<AsrState> previous = *lastAsr_;
    *lastAsr_ = next;
    _onAsrState(previous, next);
  });
}

// Takes a full replacement state, so callers copy state(), change the copy and pass it in. A copy
// taken before another publish would undo that publish.
void GlobalTessarchNotifier::_publish(GlobalTessarchState next) {
  next.messages = retainRecentTessarchMessages(next.messages);
  setState(std::move(next));
}

const AsrState& GlobalTessarchNotifier::_asr() const { return deps_.asr().state(); }

void GlobalTessarchNotifier::_logFocus(const QString& source, const QString& event, Json extra) const {
  const ViewportFocus& focus = deps_.focus();
  Json ctx = Json::object();
  ctx["conn_id"] = focus.connectionId.value_or(QString()).toStdString();
  ctx["pane_id"] = focus.paneId.value_or(QString()).toStdString();
  // Extra fields are merged last, so an extra named conn_id or pane_id replaces the focus value.
  // An unset focus id is logged as an empty string.
  for (auto it = extra.begin(); it != extra.end(); ++it) ctx[it.key()] = it.value();
  Telemetry::instance().info(source, event, ctx);
}

}  // namespace wendrake
