/*
 * Builds a panel of visited pages, places it near a button and completes a future with the key of
 * the tapped row. The show function converts the button's position to overlay coordinates, gives
 * the widget its rows and a select callback, and hands the overlay a callback that computes the
 * panel's rectangle. The constructor creates the folded rows up front, so unfolding only toggles
 * visibility and adjusts contentHeight_, which the widget's own resizing and the overlay's
 * callback both pass to placement. The first show starts an animation that drives a temporary
 * graphics effect.
 */
#include "app/screens/terminal/navigation_history_popup.h"

#include <algorithm>
#include <memory>

#include <QLabel>
#include <QPointer>
#include <QPainter>
#include <QVBoxLayout>
#include <QFrame>
#include <QGraphicsEffect>
#include <QHBoxLayout>

#include "app/components/glyph.h"
#include "app/components/paint_helpers.h"
#include "app/components/tappable.h"
#include "runtime/async/completer.h"
#include "runtime/ui/animation_controller.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace navigation_history_popup_detail {

constexpr int kPopupPadding = 10;
constexpr int kPopupRadius = 12;

// One tappable row; the whole row is the target.
class HistoryPopupRow final : public Tappable<QWidget> {
 public:
  HistoryPopupRow(std::function<void()> tap, QWidget* parent) : Tappable(parent) {
    onTap = std::move(tap);
    setCursor(Qt::PointingHandCursor);
  }
};

// Draws the panel and its rows faded and scaled about the top-left corner, so the
// entrance moves the whole surface as one picture without relaying it out.
class EntranceEffect final : public QGraphicsEffect {
 public:
  explicit EntranceEffect(QObject* parent) : QGraphicsEffect(parent) {}
  void setLook(double opacity, double scale) {
    opacity_ = opacity;
    scale_ = scale;
    update();
  }

 protected:
  // The source is rendered to a pixmap once per draw. Moving the origin to its offset before
  // scaling is what pins the top-left corner; scaling first would shift the panel as it grows.
  void draw(QPainter* painter) override {
    QPoint offset;
    const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    painter->save();
    painter->setOpacity(painter->opacity() * opacity_);
    painter->translate(offset);
    painter->scale(scale_, scale_);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(0, 0, picture);
    painter->restore();
  }

 private:
  double opacity_ = 1.0;
  double scale_ = 1.0;
};

}  // namespace navigation_history_popup_detail

NavigationHistoryPopup::NavigationHistoryPopup(NavigationHistoryPopupInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), entrance_(new AnimationController(kEnterDuration, this)) {
  setObjectName(QStringLiteral("navigation-history-popup"));
  entrance_->setCurve(curves::easeOut);
  auto* effect = new navigation_history_popup_detail::EntranceEffect(this);
  setGraphicsEffect(effect);
  // The effect is held through a QPointer because the last step deletes it: a later valueChanged,
  // or the direct call from showEvent, then finds null and returns.
  const auto look = [this, effect = QPointer<navigation_history_popup_detail::EntranceEffect>(effect)] {
    if (!effect) return;
    effect->setLook(entranceOpacity(), entranceScale());
    // At rest the effect goes (Qt deletes it), so the panel draws as usual.
    if (entrance_->value() >= 1.0) setGraphicsEffect(nullptr);
  };
  connect(entrance_, &AnimationController::valueChanged, this, look);
  look_ = look;
  // The effect's own defaults are fully opaque and full size, so the starting look is set here,
  // before anything can be painted.
  effect->setLook(0.0, kEnterScaleFrom);
  using navigation_history_popup_detail::kPopupPadding;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kPopupPadding, kPopupPadding, kPopupPadding, kPopupPadding);
  column->setSpacing(2);
  auto* head = new QWidget(this);
  head->setObjectName(QStringLiteral("history-header"));
  auto* headRow = new QHBoxLayout(head);
  headRow->setContentsMargins(6, 0, 6, 4);
  auto* icon = new QLabel(head);
  icon->setPixmap(glyphPixmap(Glyph::history, inputs_.style.text, 16, devicePixelRatioF()));
  headRow->addWidget(icon);
  auto* heading = new QLabel(inputs_.headerTitle, head);
  heading->setObjectName(QStringLiteral("history-heading"));
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  heading->setStyleSheet(QStringLiteral("color: %1;").arg(inputs_.style.text.name()));
  headRow->addWidget(heading);
  headRow->addStretch(1);
  auto* hint = new QLabel(inputs_.headerHint, head);
  hint->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(inputs_.style.muted.name()));
  headRow->addWidget(hint);
  column->addWidget(head);
  // Rows past the first kMaxRows are dropped, so the caller's order decides which ones survive.
  // The folded list is not capped.
  const int shown = std::min<int>(static_cast<int>(inputs_.rows.size()), kMaxRows);
  for (int i = 0; i < shown; ++i) {
    const NavigationHistoryPopupRow& row = inputs_.rows[static_cast<std::size_t>(i)];
    // An empty currentStableKey compares unequal to every key, so no row is marked then.
    column->addWidget(makeRow(row.stableKey, row.title, row.subtitle, inputs_.currentStableKey == row.stableKey));
  }
  // The extra one is the home row, which is added even when there are no visits.
  int rowsHigh = shown + 1;
  if (!inputs_.folded.empty()) {
    auto* summary = new navigation_history_popup_detail::HistoryPopupRow([this] { setFoldExpanded(!expanded_); }, this);
    summary->setObjectName(QStringLiteral("history-quick-jumps"));
    summary->setFixedHeight(kRowHeight - 12);
    auto* line = new QHBoxLayout(summary);
    line->setContentsMargins(8, 0, 8, 0);
    foldSummary_ = new QLabel(summary);
    foldSummary_->setStyleSheet(QStringLiteral("color: %1;").arg(inputs_.style.muted.name()));
    line->addWidget(foldSummary_);
    column->addWidget(summary);
    for (const NavigationHistoryPopupRow& row : inputs_.folded) {
      QWidget* w = makeRow(row.stableKey, row.title, row.subtitle, inputs_.currentStableKey == row.stableKey, true);
      w->setVisible(false);
      foldedRows_.push_back(w);
      column->addWidget(w);
    }
    ++rowsHigh;
  }
  auto* rule = new QFrame(this);
  rule->setFrameShape(QFrame::HLine);
  rule->setStyleSheet(QStringLiteral("color: %1;").arg(inputs_.style.outline.name()));
  column->addWidget(rule);
  column->addWidget(makeRow(QString::fromLatin1(kTerminalsHomeHistoryKey), inputs_.homeTitle, inputs_.homeSubtitle, false));
  // Computed from constants rather than measured from the layout, so a change to row height or
  // spacing must be matched here. Three rows without a fold give rowsHigh 4 and 20 + 28 + 4 * 46 +
  // 4 = 236; with a fold, rowsHigh is 5 and the height 282.
  contentHeight_ = 2 * kPopupPadding + 28 + rowsHigh * (kRowHeight + 2) + 4;
  // Must follow the height calculation, which it adjusts. With nothing expanded yet it adds 0, and
  // its real work here is to fill in the summary text.
  setFoldExpanded(false);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  resize(sizeHint());
}

// Safe to call repeatedly with the same value, since the extra height of the previous call is
// taken off before the new one is added. From 282 with two folded rows, expanding gives 282 + 2 *
// 46 = 374, and collapsing returns to 282.
void NavigationHistoryPopup::setFoldExpanded(bool expanded) {
  expanded_ = expanded;
  for (QWidget* w : foldedRows_) w->setVisible(expanded);
  if (foldSummary_) {
    foldSummary_->setText(QStringLiteral("%1 %2 · %3  %4")
                              .arg(inputs_.foldLabel)
                              .arg(inputs_.folded.size())
                              .arg(inputs_.foldHint, expanded ? QStringLiteral("▾") : QStringLiteral("▸")));
  }
  const int extra = expanded ? static_cast<int>(foldedRows_.size()) * (kRowHeight + 2) : 0;
  const int base = contentHeight_ - (expandedExtra_);
  expandedExtra_ = extra;
  contentHeight_ = base + extra;
  // Uses the parent's present size, since overlaySize was recorded at opening. While the
  // constructor runs for a popup without a parent, this step is skipped.
  if (QWidget* host = parentWidget(); host && inputs_.overlaySize.isValid()) {
    const QRect placed = placement(inputs_.anchor, host->size(), contentHeight_);
    setGeometry(placed);
  }
}

QSize NavigationHistoryPopup::sizeHint() const {
  // Without a valid overlay size, an imaginary one just large enough is used: 360 + 24 = 384 wide,
  // which placement turns back into a width of 360.
  const QSize overlay =
      inputs_.overlaySize.isValid() ? inputs_.overlaySize : QSize(kMaxWidth + 2 * kEdgeMargin, contentHeight_ + 2 * kEdgeMargin);
  return placement(inputs_.anchor, overlay, contentHeight_).size();
}

// For an overlay 320 wide, the room is 320 - 24 = 296; the clamp raises it to 300 and the outer
// min brings it back to 296. The inner max in the left-edge clamp keeps its upper bound from
// falling below the lower one, which std::clamp requires.
QRect NavigationHistoryPopup::placement(const QRect& anchor, const QSize& overlay, int contentHeight) {
  // Never wider than the room inside the margins, so a narrow overlay keeps it whole.
  const int width = std::min(std::clamp(overlay.width() - 2 * kEdgeMargin, kMinWidth, kMaxWidth),
                             std::max(0, overlay.width() - 2 * kEdgeMargin));
  const int maxHeight = std::max(0, std::min(overlay.height() - 2 * kEdgeMargin, kMaxHeight));
  const int left =
      std::clamp(anchor.left(), kEdgeMargin, std::max(kEdgeMargin, overlay.width() - width - kEdgeMargin));
  int top = anchor.top() + anchor.height() + kAnchorGap;
  // The test uses the greatest allowed height, not the content's, so the top edge stays put when
  // the fold opens or closes. In an overlay 600 high, maxHeight is 576; a top of 78 would reach
  // 654, past 588, so the panel moves up to 12.
  if (top + maxHeight > overlay.height() - kEdgeMargin)
    top = std::max(kEdgeMargin, overlay.height() - maxHeight - kEdgeMargin);
  return QRect(left, top, width, std::min(contentHeight, maxHeight));
}

QWidget* NavigationHistoryPopup::makeRow(const QString& key, const QString& title, const QString& subtitle,
                                         bool current, bool muted) {
  // The key is captured by value because the row outlives the call that passed it by reference.
  auto* row = new navigation_history_popup_detail::HistoryPopupRow(
      [this, key] {
        if (inputs_.onSelect) inputs_.onSelect(key);
      },
      this);
  row->setObjectName(QStringLiteral("history-row:") + key);
  row->setFixedHeight(kRowHeight);
  auto* lines = new QVBoxLayout(row);
  lines->setContentsMargins(8, 2, 8, 2);
  lines->setSpacing(0);
  auto* top = new QLabel(title, row);
  top->setObjectName(QStringLiteral("history-row-title"));
  // Current wins over muted, so a folded row for the current place still gets the accent colour.
  const QColor titleColor = current ? inputs_.style.accent : muted ? inputs_.style.muted : inputs_.style.text;
  top->setStyleSheet(QStringLiteral("color: %1;%2").arg(titleColor.name(), current ? QStringLiteral(" font-weight: 700;") : QString()));
  lines->addWidget(top);
  if (!subtitle.isEmpty()) {
    auto* bottom = new QLabel(subtitle, row);
    bottom->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(inputs_.style.muted.name()));
    lines->addWidget(bottom);
  }
  return row;
}

double NavigationHistoryPopup::entranceOpacity() const { return entrance_->value(); }

// Maps animation progress onto the scale range: halfway, 0.98 + 0.02 * 0.5 = 0.99.
double NavigationHistoryPopup::entranceScale() const {
  return kEnterScaleFrom + (1.0 - kEnterScaleFrom) * entrance_->value();
}

void NavigationHistoryPopup::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The entrance plays once per popup; hiding and showing it again does not restart it.
  if (entered_) return;
  entered_ = true;
  (void)entrance_->forward(0.0);
  // Applies the present value directly instead of waiting for the next valueChanged.
  if (look_) look_();
}

void NavigationHistoryPopup::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintHairlineBox(painter, rect(), inputs_.style.outline, inputs_.style.surface, navigation_history_popup_detail::kPopupRadius);
}

Future<QVariant> showNavigationHistoryPopup(OverlayHost& overlay, QWidget& anchor,
                                            std::vector<NavigationHistoryPopupRow> rows,
                                            std::optional<QString> currentStableKey,
                                            NavigationHistoryPopupStyle style) {
  return showNavigationHistoryPopup(overlay, anchor, std::move(rows), {}, std::move(currentStableKey), style);
}

Future<QVariant> showNavigationHistoryPopup(OverlayHost& overlay, QWidget& anchor,
                                            std::vector<NavigationHistoryPopupRow> rows,
                                            std::vector<NavigationHistoryPopupRow> folded,
                                            std::optional<QString> currentStableKey,
                                            NavigationHistoryPopupStyle style) {
  // Both points go through the shared window, so the button need not be a descendant of the
  // overlay, but it must be in the same window. A button at (200, 50) with the overlay at (0, 30)
  // gives (200, 20).
  const QPoint topLeft = anchor.mapTo(overlay.window(), QPoint(0, 0));
  const QPoint origin = overlay.mapTo(overlay.window(), QPoint(0, 0));
  NavigationHistoryPopupInputs inputs;
  inputs.anchor = QRect(topLeft - origin, anchor.size());
  inputs.overlaySize = overlay.size();
  inputs.rows = std::move(rows);
  inputs.folded = std::move(folded);
  inputs.currentStableKey = std::move(currentStableKey);
  inputs.style = style;
  // The callback must exist before the popup it closes, so it holds a shared slot that is filled
  // in after construction. The slot's QPointer does not own the popup and turns null once it is
  // destroyed, making a late selection do nothing.
  auto holder = std::make_shared<QPointer<QWidget>>();
  inputs.onSelect = [holder](const QString& key) {
    if (*holder) OverlayHost::close(*holder, key);
  };
  auto* popup = new NavigationHistoryPopup(std::move(inputs));
  *holder = popup;
  // Read back from the popup because the local inputs have been moved from.
  const QRect anchorRect = popup->inputs().anchor;
  QPointer<NavigationHistoryPopup> placed = popup;
  return overlay.showPlacedDialog(popup, [anchorRect, placed](const QSize& host, const QSize&) {
    // The content grows when the brief visits are unfolded.
    return NavigationHistoryPopup::placement(anchorRect, host, placed ? placed->contentHeight() : 0);
  });
}

}  // namespace wendrake
