/*
 * Connects widgets that know nothing of providers to the narration and alert state. watchOn is the
 * shared mechanism: it runs a callback once at once and again after changes, for as long as the
 * widget lives. The bubble also gets a BubblePlacer, which recomputes its geometry when the stage,
 * the text or the appear animation changes. The alert banner uses the same watching, but consumes
 * the state it shows.
 */
#include "app/screens/terminal/terminal_narration.h"

#include <QEvent>
#include <QPointer>

#include "app/components/narration_bubble.h"
#include "app/components/narration_status_icon.h"
#include "app/providers/narration_provider.h"
#include "app/providers/quindle_provider.h"
#include "app/providers/theme_provider.h"
#include "app/services/narration/narration_notifier.h"
#include "app/services/quindle/quindle_notifier.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {
namespace {

constexpr int kBubbleMargin = 12;
constexpr int kBubbleMaxWidth = 460;
constexpr double kRailIconSize = 16;

NarrationBubbleView bubbleViewOf(const NarrationState& s, const QString& target) {
  return {s.phaseFor(target), s.transcriptFor(target), s.errorFor(target)};
}

// Keeps the bubble placed at the top of the stage and fed with the target's state.
class BubblePlacer final : public QObject {
 public:
  // Being a child of the bubble, the placer is destroyed with it, and Qt then drops the event
  // filter. The guarded pointers let place() return early if the stage or the bubble is already
  // gone.
  BubblePlacer(QWidget* stage, NarrationBubble* bubble) : QObject(bubble), stage_(stage), bubble_(bubble) {
    stage->installEventFilter(this);
    // The appear shift is part of the top coordinate, so each animation step needs a new
    // placement.
    connect(bubble, &NarrationBubble::appearStepped, this, [this] { place(); });
    place();
  }
  void place() {
    if (!stage_ || !bubble_) return;
    // A stage 400 wide gives min(460, 376) = 376 and a left edge at 400 - 376 - 12 = 12; a stage
    // 1000 wide gives 460 and a left edge at 528.
    const int width = std::min(kBubbleMaxWidth, stage_->width() - 2 * kBubbleMargin);
    // A heightForWidth that is not positive means the height does not depend on the width, so the
    // size hint is used instead. Either way the bubble's own maximum height is the limit.
    const int height = std::min(bubble_->heightForWidth(width) > 0 ? bubble_->heightForWidth(width)
                                                                   : bubble_->sizeHint().height(),
                                bubble_->maximumHeight());
    bubble_->setGeometry(stage_->width() - width - kBubbleMargin, kBubbleMargin - bubble_->appearShift(),
                         std::max(120, width), height);
    bubble_->raise();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == stage_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) place();
    // The filter only observes; returning false lets the stage handle the event itself.
    return false;
  }

 private:
  QPointer<QWidget> stage_;
  QPointer<NarrationBubble> bubble_;
};

// Runs `refresh` now and after every change of what it watched; lives and dies with
// `owner`, a widget whose own code knows nothing of providers.
template <class Refresh>
class WatchBinding final : public QObject {
 public:
  WatchBinding(QWidget* owner, ProviderContainer& c, Refresh refresh)
      : QObject(owner), refresh_(std::move(refresh)), consumer_(new Consumer(owner, c, [this] { refresh_(*consumer_); })) {
    // The first run has to wait until consumer_ is set, because the callback receives it. It fills
    // the view before the constructor returns and registers what the callback watches.
    refresh_(*consumer_);
  }

 private:
  Refresh refresh_;
  Consumer* consumer_;
};

template <class Refresh>
void watchOn(QWidget* owner, ProviderContainer& c, Refresh refresh) {
  // The owner is the QObject parent and deletes the binding, so no pointer is kept.
  new WatchBinding<Refresh>(owner, c, std::move(refresh));
}

// Feeds a view from the narration state.
template <class Apply>
void bindNarration(QWidget* view, ProviderContainer& c, Apply apply) {
  watchOn(view, c, [apply = std::move(apply)](Consumer& k) { apply(k.watch(narrationProvider)); });
}

}  // namespace

void showNarrationBubble(QWidget* stage, ProviderContainer& c, const QString& target) {
  if (!stage) return;
  if (auto* old = stage->findChild<NarrationBubble*>(QStringLiteral("narration-bubble"), Qt::FindDirectChildrenOnly)) {
    // A bubble of the same target still has its binding, so showing it again is enough.
    if (old->target() == target) {
      old->show();
      old->raise();
      return;
    }
    // deleteLater takes effect only back in the event loop, so the old bubble is hidden now to
    // keep it from showing beside the new one.
    old->hide();
    old->deleteLater();
  }
  // The tap hides the bubble; the speak button shows it again.
  auto self = std::make_shared<QPointer<NarrationBubble>>();
  // The tap callback is needed before the bubble exists, so it captures a shared guarded pointer
  // that is filled in after construction and turns null when the bubble is destroyed.
  auto* bubble = new NarrationBubble(target, [self] {
    if (*self) (*self)->hide();
  }, stage);
  *self = bubble;
  // Must exist before bindNarration, which runs its callback immediately and calls the placer.
  auto* placer = new BubblePlacer(stage, bubble);
  bubble->applyTheme(c.read(appThemeProvider));
  bindNarration(bubble, c, [bubble, placer, target](const NarrationState& s) {
    bubble->setView(bubbleViewOf(s, target));
    // New text can change the height, so the bubble is placed again after each update.
    placer->place();
  });
  bubble->show();
  placer->place();
}

QWidget* narrationRailIcon(ProviderContainer& c, const QString& target) {
  auto* icon = new NarrationStatusIcon(c.state(narrationProvider).phaseFor(target), kRailIconSize);
  icon->setObjectName(QStringLiteral("narration-status-icon"));
  icon->applyTheme(c.read(appThemeProvider));
  bindNarration(icon, c, [icon, target](const NarrationState& s) { icon->setPhase(s.phaseFor(target)); });
  return icon;
}

void attachQuindleBanner(QWidget* screen, ProviderContainer& c) {
  if (!screen) return;
  // Shows each newly held-back alert once, then clears it.
  watchOn(screen, c, [screen, &c](Consumer& k) {
    // Copied out of the state, so the event stays valid after the clear below.
    const std::optional<QuindleEvent> held = k.watch(quindleProvider).suppressed;
    // Clearing changes the watched state; a run caused by that finds nothing held and ends here.
    if (!held) return;
    if (OverlayHost* host = OverlayHost::of(screen)) host->showToast(quindleBannerText(*held));
    c.read(quindleProvider).clearSuppressedEvent();
  });
}

}  // namespace wendrake
