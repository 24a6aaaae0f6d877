/*
 * Binds the assistant's providers to one transparent layer laid over the window. The constructor
 * wires the layer's callbacks to notifier calls, and render() copies the watched state into a view
 * struct that the layer draws. Relay receipts and voice errors come through separate listeners,
 * because each has to be acted on once and not merely displayed. The widget's mask follows the
 * layer's interactive region, so the overlay takes the pointer only where it has something to
 * show.
 */
#include "app/components/global_tessarch_overlay.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>

#include "app/components/narration_actions.h"
#include "app/components/tessarch_panel/tessarch_overlay_layer.h"
#include "app/models/composing_safe_text_editing_controller.h"
#include "app/providers/account_info_provider.h"
#include "app/providers/asr_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/global_tessarch_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/launcher_keepout_provider.h"
#include "app/providers/narration_provider.h"
#include "app/providers/settings_provider.h"
#include "app/providers/tessarch_context_preview_provider.h"
#include "app/providers/theme_provider.h"
#include "app/services/auth/auth_state.h"
#include "app/services/haptics/haptic_feedback.h"
#include "app/providers/l10n_source.h"
#include "app/services/narration/narration_notifier.h"
#include "app/services/narration/narration_state.h"
#include "app/services/voice/asr_ui_state.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

// The order matters: layer_ exists before the listeners that dereference it, and bindScope() comes
// last because render() uses layer_ without a null check.
GlobalTessarchOverlay::GlobalTessarchOverlay(ProviderContainer& container, QWidget* window)
    : ScopedView(container, window), container_(container), hide_(std::make_unique<Timer>()) {
  setObjectName(QStringLiteral("globalTessarchOverlay"));
  setAttribute(Qt::WA_NoSystemBackground);
  // The callbacks capture plain pointers into the container, which is why the container has to
  // outlive the overlay.
  ProviderContainer* c = &container_;
  GlobalTessarchNotifier* assistant = &container_.read(globalTessarchProvider);
  const auto text = [c](const QString& key, const QString& fallback) { return dlString(*c, key, fallback); };

  TessarchLayerActions actions;
  actions.panel.close = [assistant] { assistant->closePanel(); };
  actions.panel.toggleVoice = [assistant] { spawn(assistant->toggleAsr(), "tessarch voice"); };
  actions.panel.submit = [assistant] { spawn(assistant->submitIntent(), "tessarch submit"); };
  actions.panel.answer = [assistant](const QString& t, std::optional<QString> id, std::optional<QStringList> ids) {
    spawn(assistant->answerPendingQuestion(t, std::move(id), std::move(ids)), "tessarch answer");
  };
  actions.panel.refresh = [assistant] { spawn(assistant->refreshContext(), "tessarch context"); };
  actions.panel.speak = [this, c] {
    // The coroutine lambda captures nothing and takes its values as parameters. Parameters are
    // kept in the coroutine frame, while captures would die with the temporary lambda at the first
    // suspension. The view is a QPointer because the overlay can be destroyed while narration is
    // awaited.
    spawn(
        [](QPointer<QWidget> view, ProviderContainer* c) -> QCoro::Task<void> {
          const QString target = QStringLiteral("tessarch");
          co_await startNarration(view, *c, QStringLiteral("last-tessarch-reply"), target);
          // The panel has no narration card of its own: a failure (no audio output,
          // the hub refusing) is said here, or the button seems to do nothing.
          const std::map<QString, QString>& errors = c->state(narrationProvider).errors;
          const auto failed = errors.find(target);
          // Says nothing when the overlay is gone or hidden, or when no error text is stored under
          // this target.
          if (!view || !view->isVisible() || failed == errors.end() || failed->second.isEmpty()) co_return;
          // An unavailable narration server has already been said by startNarration.
          const std::optional<QString> notice = c->read(narrationProvider).unavailableNotice();
          if (notice && !notice->isEmpty()) co_return;
          if (OverlayHost* host = OverlayHost::of(view))
            host->showToast(QStringLiteral("Narration failed: ") + failed->second, kNarrationMessageDuration);
        }(this, c),
        "tessarch speak");
  };
  actions.panel.stopNarration = [c] { spawn(c->read(narrationProvider).stop(), "tessarch narration stop"); };
  actions.panel.replay = [c](const NarrationManifest& m) { spawn(c->read(narrationProvider).replay(m), "tessarch replay"); };
  actions.panel.copy = [](const QString& t) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(t);
  };
  actions.panel.composerEdited = [assistant](const TextEditingValue& value) { assistant->composer().setValue(value); };
  actions.panel.text = text;
  actions.openPanel = [assistant] { assistant->openPanel(); };
  actions.startPressToTalk = [assistant] { spawn(assistant->startPressToTalk(), "tessarch press to talk"); };
  actions.stopPressToTalk = [assistant] { spawn(assistant->stopPressToTalk(), "tessarch press to talk stop"); };
  actions.savePlacement = [c](TessarchButtonPosition side, double bottom) {
    spawn(c->read(settingsProvider).setTessarchButtonPlacement(side, bottom), "tessarch placement");
  };
  actions.haptic = [c](TessarchHaptic kind) {
    // The setting is read at each call, so switching vibration off takes effect without rebuilding
    // the actions.
    if (!c->state(settingsProvider).enableVibration) return;
    switch (kind) {
      case TessarchHaptic::light: HapticFeedback::lightImpact(); break;
      case TessarchHaptic::selection: HapticFeedback::selectionClick(); break;
      case TessarchHaptic::medium: HapticFeedback::mediumImpact(); break;
    }
  };
  // Qt's parent ownership deletes the layer; layer_ is only a pointer to it.
  layer_ = new TessarchOverlayLayer(std::move(actions), this);
  layer_->onRegionChanged = [this] { _updateMask(); };

  // The return path of composerEdited: a change in the controller reaches the panel's text field
  // without a full render().
  composer_ = assistant->composer().addListener([this, assistant] {
    layer_->panel()->setComposerValue(assistant->composer().value());
  });
  relay_ = std::make_unique<ProviderSubscription>(container_.listen(
      lastTessarchRelayProvider, [this](const std::optional<TessarchRelayReceipt>& r) { _onRelayReceipt(r); }));
  state_ = std::make_unique<ProviderSubscription>(
      container_.listen(globalTessarchProvider, [this](const GlobalTessarchState& s) { _onState(s); }));

  if (window) {
    window->installEventFilter(this);
    setGeometry(window->rect());
  }
  layer_->setGeometry(rect());
  keepOwnLook();
  bindScope();
}

// Ends the listeners first, since their handlers use receipt_, lastVoiceError_ and layer_, and
// members such as receipt_ would otherwise be destroyed before relay_.
GlobalTessarchOverlay::~GlobalTessarchOverlay() {
  composer_.cancel();
  relay_.reset();
  state_.reset();
}

void GlobalTessarchOverlay::render(Consumer& c) {
  TessarchLayerView view;
  const AuthState& auth = c.watch(authProvider);
  view.authenticated = auth.status == AuthStatus::authenticated;
  const GlobalTessarchState& s = c.watch(globalTessarchProvider);
  const AsrUiState& asr = c.watch(asrUiProvider);
  // The voice state is shared with other sources. While another source records,
  // recordingForAssistant is false and voiceBusy is true; while the assistant records steadily, it
  // is the other way round.
  const bool forAssistant = asr.source == UserOperationSource::asrTessarch;
  TessarchPanelView& p = view.panel;
  p.open = s.panelOpen;
  p.sending = s.sending;
  p.messages = s.messages;
  p.activities = s.activities;
  p.pendingQuestion = s.pendingQuestion;
  p.hubConnected = c.watch(hubProvider).phase == HubPhase::protocolHealthy;
  p.recordingForAssistant = asr.recording && forAssistant;
  p.voiceBusy = asr.isTransitioning() || (asr.recording && !forAssistant);
  // Prefers the partial transcript, falls back to the status text, and stays empty when the voice
  // session belongs to another source.
  p.liveTranscript = forAssistant ? (asr.partialText.isEmpty() ? asr.statusText : asr.partialText) : QString();
  p.administrator = c.watch(accountIsAdminOrAboveProvider);
  p.speakPhase = c.watch(narrationProvider).phaseFor(QStringLiteral("tessarch"));
  p.contextPreview = c.watch(tessarchContextPreviewProvider);
  view.pressToTalkActive = s.pressToTalkActive;
  const AppSettings& settings = c.watch(settingsProvider);
  view.savedSide = settings.tessarchButtonPosition;
  view.savedBottom = settings.tessarchButtonBottom;
  view.keepout = c.watch(launcherKeepoutProvider);
  // receipt_ is a member and not a watched value, so the code that changes it has to call
  // rerender() itself.
  if (receipt_) view.toast = tessarchRelayToastText(receipt_->text);
  layer_->setLook(tessarchLookFor(c.watch(appThemeProvider)));
  layer_->setView(view);
  layer_->panel()->setComposerValue(container_.read(globalTessarchProvider).composer().value());
}

void GlobalTessarchOverlay::_onRelayReceipt(const std::optional<TessarchRelayReceipt>& receipt) {
  // A repeat of the receipt on display does not restart its timer. Once the toast has expired
  // receipt_ is empty, and an equal receipt would show again.
  if (!receipt || receipt == receipt_) return;
  // A newer receipt gets the full duration: with one at 0 ms and another at 2,000 ms, the toast
  // ends at 4,500 ms.
  hide_->stop();
  receipt_ = receipt;
  hide_->start(kTessarchRelayToastDuration, [this, alive = alive_.token()] {
    if (!alive) return;
    receipt_.reset();
    rerender();
  });
  rerender();
}

void GlobalTessarchOverlay::_onState(const GlobalTessarchState& state) {
  const std::optional<QString> error = state.voiceError;
  if (error == lastVoiceError_) return;
  // Stored before clearVoiceError() below, so a notification caused by that call is compared with
  // the current value. The cleared state then resets this field, which lets the same text be shown
  // again if it recurs.
  lastVoiceError_ = error;
  if (!error) return;
  ++voiceErrorsShown_;
  if (OverlayHost* host = OverlayHost::of(this)) (void)host->snackBars().show(SnackBar{.text = *error});
  container_.read(globalTessarchProvider).clearVoiceError();
}

void GlobalTessarchOverlay::_updateMask() {
  const QRegion region = layer_->interactiveRegion();
  // Qt treats an empty mask as no mask at all, which would make the whole overlay catch the
  // pointer, so the widget is hidden instead.
  if (region.isEmpty()) {
    hide();
    return;
  }
  // Outside its own views the pointer reaches the screens below.
  // Not raised here: the sheets and dialogs of the window's overlay host stay above.
  setMask(region);
  if (isHidden()) show();
}

bool GlobalTessarchOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    // No layout manages the layer, so both rectangles are set by hand. The event still goes on to
    // the base class.
    setGeometry(parentWidget()->rect());
    layer_->setGeometry(rect());
  }
  return ScopedView::eventFilter(watched, event);
}

}  // namespace wendrake
