#pragma once
// The assistant's application-wide layer, stacked by the root component above every
// routed screen. It binds the assistant's state, the voice display state, the hub,
// the sign-in, the settings, the launcher keep-out and the relay receipts to
// TessarchOverlayLayer, and passes every pointer event outside its own views to the
// screens below. Signed out it shows only a relay toast.

#include <memory>
#include <optional>

#include <QWidget>

#include "app/components/scoped_view.h"
#include "app/providers/last_tessarch_relay_provider.h"
#include "runtime/async/alive.h"
#include "runtime/async/stream.h"
#include "runtime/clock/clock.h"

namespace wendrake {

class Consumer;
class ProviderContainer;
class ProviderSubscription;
class TessarchOverlayLayer;
class Timer;
struct GlobalTessarchState;

inline constexpr Millis kTessarchRelayToastDuration{2'500};

class GlobalTessarchOverlay final : public ScopedView<> {
  Q_OBJECT
 public:
  // Covers `window` and follows its size; `container` outlives it.
  GlobalTessarchOverlay(ProviderContainer& container, QWidget* window);
  ~GlobalTessarchOverlay() override;

  TessarchOverlayLayer* layer() const { return layer_; }
  const std::optional<TessarchRelayReceipt>& receiptOnShow() const { return receipt_; }
  // The voice errors shown so far (each once).
  int voiceErrorsShown() const { return voiceErrorsShown_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void render(Consumer& c) override;
  void _onRelayReceipt(const std::optional<TessarchRelayReceipt>& receipt);
  void _onState(const GlobalTessarchState& state);
  void _updateMask();

  ProviderContainer& container_;
  TessarchOverlayLayer* layer_ = nullptr;
  std::unique_ptr<ProviderSubscription> relay_;
  std::unique_ptr<ProviderSubscription> state_;
  Subscription composer_;
  std::optional<TessarchRelayReceipt> receipt_;
  std::unique_ptr<Timer> hide_;
  std::optional<QString> lastVoiceError_;
  int voiceErrorsShown_ = 0;
  AliveFlag alive_;
};

}  // namespace wendrake
