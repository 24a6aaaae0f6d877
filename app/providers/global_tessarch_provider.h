#pragma once
// The assistant (Tessarch): its one state holder for the application. It sends the
// user's requests with a snapshot of the focused machine to the hub, applies the
// hub's conversation events (streamed replies, thinking, the activity timeline,
// structured questions) and runs dictation into its own composer through the shared
// voice session. Everything lives in memory only.
//
// The member functions are spread by operation group over
// app/services/tessarch/global_tessarch_{requests,events,dictation}.cpp.

#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "app/services/tessarch/global_tessarch_state.h"
#include "runtime/async/alive.h"
#include "runtime/async/stream.h"
#include "runtime/clock/clock.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class AsrPatchSegment;
class ComposingSafeTextEditingController;
class ProviderContainer;
class ProviderSubscription;
struct AsrDraftSegmentEdit;
struct AsrState;
struct HubConversationEvent;

inline constexpr Millis kTessarchAsrStartSettle{5'000};
inline constexpr Millis kTessarchAsrStopSettle{12'000};

// Texts the assistant shows as its own messages.
QString tessarchWelcomeText();
QString tessarchOnboardingIntroText();
QString tessarchOnboardingRequestText();
QString tessarchNoResponseText();
QString tessarchVoiceErrorText();

class GlobalTessarchNotifier final : public Notifier<GlobalTessarchState> {
 public:
  explicit GlobalTessarchNotifier(ProviderContainer& container);
  ~GlobalTessarchNotifier() override;

  // Subscribes to the hub's conversation events and the voice state, binds the
  // dictation segment to the composer. Once, right after construction.
  void build();

  ComposingSafeTextEditingController& composer() { return *composer_; }

  // ---- panel and requests ----
  void openPanel();
  void closePanel();
  // Sends the composer's text (or answers the pending question with it).
  QCoro::Task<void> submitIntent();
  QCoro::Task<void> answerPendingQuestion(QString text, std::optional<QString> choiceId = std::nullopt,
                                          std::optional<QStringList> choiceIds = std::nullopt);
  QCoro::Task<void> startFirstMachineOnboarding();
  // The whole text with the caret at its end; not taken for a user edit.
  void setComposerText(const QString& text);
  QCoro::Task<void> refreshContext();
  Json _buildContextPayload();
  QString _newTurnRootGroup();

  // ---- conversation events ----
  // Raises on a payload field of the wrong JSON type; the state is then unchanged.
  void _handleConversationEvent(const HubConversationEvent& event);
  void _applyAgentActivity(const Json& payload);
  void _sealActivitiesForRoot(const std::optional<QString>& rootGroup, bool failed = false);

  // ---- dictation ----
  QCoro::Task<void> toggleAsr();
  QCoro::Task<void> startPressToTalk();
  QCoro::Task<void> stopPressToTalk();
  void clearVoiceError();
  QCoro::Task<void> _stopAsrBeforeCommit();
  QCoro::Task<bool> _waitForAsrState(std::function<bool(const AsrState&)> predicate, Millis limit);
  void _finishVoiceCapture(const QString& sentText);
  void _abandonAsrIntent();
  void _beginAsrDraftSegment();
  void _onTextChanged();
  void _applyAsrAnimatedEdit(const AsrDraftSegmentEdit& edit);
  void _onAsrState(const std::optional<AsrState>& previous, const AsrState& next);

  // For tests and the device commands.
  const std::optional<QString>& inputIntentId() const { return inputIntentId_; }
  bool voiceDraft() const { return voiceDraft_; }
  AsrPatchSegment& segment() { return *segment_; }
  int turnCounter() const { return turnCounter_; }

 private:
  // Every publish keeps the newest 200 messages.
  void _publish(GlobalTessarchState next);
  void _appendFailure(const std::optional<QString>& hubMessage);
  const AsrState& _asr() const;
  void _logFocus(const QString& source, const QString& event, Json extra = Json::object()) const;

  ProviderContainer& container_;
  std::unique_ptr<ComposingSafeTextEditingController> composer_;
  std::unique_ptr<AsrPatchSegment> segment_;
  Subscription events_;
  Subscription composerListener_;
  std::unique_ptr<ProviderSubscription> asrSubscription_;
  std::unique_ptr<AsrState> lastAsr_;  // the voice state before the latest change
  std::optional<QString> inputIntentId_;
  std::optional<QString> lastFinal_;
  QString lastComposerText_;  // the composer's text before its latest change
  bool voiceDraft_ = false;
  bool pttReleased_ = false;
  bool suppressNextChange_ = false;
  bool pttSubmit_ = false;
  int turnCounter_ = 0;
  AliveFlag alive_;
};

extern NotifierProvider<GlobalTessarchNotifier> globalTessarchProvider;  // keepAlive

}  // namespace wendrake
