#pragma once
// The assistant (Tessarch): its one state holder for the application. It sends the
// user's requests with a snapshot of the focused machine to the hub, applies the
// hub's conversation events (streamed replies, thinking, the activity timeline,
// structured questions) and runs dictation into its own composer through the shared
// voice session. Everything lives in memory only.
//
// The member functions are spread by operation group over
// global_tessarch_{notifier,requests,events,dictation}.cpp.

#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "app/models/viewport_focus.h"
#include "app/services/route/daemon_topology_state.h"
#include "app/services/tessarch/global_tessarch_state.h"
#include "runtime/async/alive.h"
#include "runtime/async/stream.h"
#include "runtime/clock/clock.h"
#include "runtime/json/json.h"
#include "runtime/providers/notifier.h"

namespace wendrake {


class AsrNotifier;
class AsrPatchSegment;
class ComposingSafeTextEditingController;
struct AsrDraftSegmentEdit;
struct AsrState;
struct Connection;
struct HubAgentIntentResult;
struct HubConversationEvent;
struct MachineState;

inline constexpr Millis kTessarchAsrStartSettle{5'000};
inline constexpr Millis kTessarchAsrStopSettle{12'000};

// Texts the assistant shows as its own messages.
QString tessarchWelcomeText();
QString tessarchOnboardingIntroText();
QString tessarchOnboardingRequestText();
QString tessarchNoResponseText();
QString tessarchVoiceErrorText();

// What the assistant needs of the rest of the app, handed over by its provider; each is
// asked at its use.
struct GlobalTessarchDeps {
  // The hub's conversation events, and the requests sent to it.
  std::function<Subscription(std::function<void(const HubConversationEvent&)>)> listenConversationEvents;
  std::function<QCoro::Task<std::optional<HubAgentIntentResult>>(QString intent, Json context)> sendAgentIntent;
  // Fetches the assistant context of a connection, which becomes the context preview.
  std::function<QCoro::Task<Json>(QString connectionId, std::optional<QString> connectionName,
                                  std::optional<QString> nodeIp)>
      fetchContextPreview;
  std::function<const Json&()> contextPreview;
  // The shared voice session and its changes.
  std::function<AsrNotifier&()> asr;
  std::function<Subscription(std::function<void(const AsrState&)>)> listenAsr;
  // What the snapshot of every request is made of.
  std::function<const ViewportFocus&()> focus;
  std::function<const MachineState*(const QString& connectionId)> machine;
  std::function<std::optional<Connection>(const QString& connectionId)> savedConnection;
  std::function<DaemonTopologyRoute()> daemonRoute;
  std::function<Json()> localePayload;
};

class GlobalTessarchNotifier final : public Notifier<GlobalTessarchState> {
 public:
  explicit GlobalTessarchNotifier(GlobalTessarchDeps deps);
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
  // Shows the user's turn (its text as shown, the context it is sent with) and a new
  // timeline under it, marks the request as sent and empties the composer.
  void _beginTurn(const QString& shown, const Json& context);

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

  GlobalTessarchDeps deps_;
  std::unique_ptr<ComposingSafeTextEditingController> composer_;
  std::unique_ptr<AsrPatchSegment> segment_;
  Subscription events_;
  Subscription composerListener_;
  Subscription asrSubscription_;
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

}  // namespace wendrake
