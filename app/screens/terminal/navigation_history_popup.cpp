#include "app/screens/terminal/navigation_history_popup.h"

#include <algorithm>
#include <memory>

#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QVBoxLayout>

#include "runtime/async/completer.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace navigation_history_popup_detail {

constexpr int kPopupPadding = 10;
constexpr int kPopupRadius = 12;

// One tappable row; the whole row is the target.
class HistoryPopupRow final : public QWidget {
 public:
  HistoryPopupRow(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
};

}  // namespace navigation_history_popup_detail

NavigationHistoryPopup::NavigationHistoryPopup(NavigationHistoryPopupInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("navigation-history-popup"));
  using navigation_history_popup_detail::kPopupPadding;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kPopupPadding, kPopupPadding, kPopupPadding, kPopupPadding);
  column->setSpacing(2);
  auto* heading = new QLabel(QStringLiteral("Quick jumps"), this);
  heading->setObjectName(QStringLiteral("history-heading"));
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  heading->setStyleSheet(QStringLiteral("color: %1;").arg(inputs_.style.muted.name()));
  column->addWidget(heading);
  const int shown = std::min<int>(static_cast<int>(inputs_.rows.size()), kMaxRows);
  for (int i = 0; i < shown; ++i) {
    const NavigationHistoryPopupRow& row = inputs_.rows[static_cast<std::size_t>(i)];
    column->addWidget(makeRow(row.stableKey, row.title, row.subtitle, inputs_.currentStableKey == row.stableKey));
  }
  column->addWidget(makeRow(QString::fromLatin1(kTerminalsHomeHistoryKey), QStringLiteral("Terminals home"),
                            QString(), false));
  contentHeight_ = 2 * kPopupPadding + 24 + (shown + 1) * (kRowHeight + 2);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  resize(sizeHint());
}

QSize NavigationHistoryPopup::sizeHint() const {
  const QSize overlay =
      inputs_.overlaySize.isValid() ? inputs_.overlaySize : QSize(kMaxWidth + 2 * kEdgeMargin, contentHeight_ + 2 * kEdgeMargin);
  return placement(inputs_.anchor, overlay, contentHeight_).size();
}

QRect NavigationHistoryPopup::placement(const QRect& anchor, const QSize& overlay, int contentHeight) {
  const int width = std::clamp(overlay.width() - 2 * kEdgeMargin, kMinWidth, kMaxWidth);
  const int maxHeight = std::max(0, std::min(overlay.height() - 2 * kEdgeMargin, kMaxHeight));
  const int left =
      std::clamp(anchor.left(), kEdgeMargin, std::max(kEdgeMargin, overlay.width() - width - kEdgeMargin));
  int top = anchor.top() + anchor.height() + kAnchorGap;
  if (top + maxHeight > overlay.height() - kEdgeMargin)
    top = std::max(kEdgeMargin, overlay.height() - maxHeight - kEdgeMargin);
  return QRect(left, top, width, std::min(contentHeight, maxHeight));
}

QWidget* NavigationHistoryPopup::makeRow(const QString& key, const QString& title, const QString& subtitle,
                                         bool current) {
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
  const QColor titleColor = current ? inputs_.style.accent : inputs_.style.text;
  top->setStyleSheet(QStringLiteral("color: %1;%2").arg(titleColor.name(), current ? QStringLiteral(" font-weight: 700;") : QString()));
  lines->addWidget(top);
  if (!subtitle.isEmpty()) {
    auto* bottom = new QLabel(subtitle, row);
    bottom->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(inputs_.style.muted.name()));
    lines->addWidget(bottom);
  }
  return row;
}

void NavigationHistoryPopup::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(inputs_.style.outline, 1));
  painter.setBrush(inputs_.style.surface);
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), navigation_history_popup_detail::kPopupRadius,
                          navigation_history_popup_detail::kPopupRadius);
}

Future<QVariant> showNavigationHistoryPopup(OverlayHost& overlay, QWidget& anchor,
                                            std::vector<NavigationHistoryPopupRow> rows,
                                            std::optional<QString> currentStableKey,
                                            NavigationHistoryPopupStyle style) {
  const QPoint topLeft = anchor.mapTo(overlay.window(), QPoint(0, 0));
  const QPoint origin = overlay.mapTo(overlay.window(), QPoint(0, 0));
  NavigationHistoryPopupInputs inputs;
  inputs.anchor = QRect(topLeft - origin, anchor.size());
  inputs.overlaySize = overlay.size();
  inputs.rows = std::move(rows);
  inputs.currentStableKey = std::move(currentStableKey);
  inputs.style = style;
  auto holder = std::make_shared<QPointer<QWidget>>();
  inputs.onSelect = [holder](const QString& key) {
    if (*holder) OverlayHost::close(*holder, key);
  };
  auto* popup = new NavigationHistoryPopup(std::move(inputs));
  *holder = popup;
  const QRect anchorRect = popup->inputs().anchor;
  const int contentHeight = popup->contentHeight();
  return overlay.showPlacedDialog(popup, [anchorRect, contentHeight](const QSize& host, const QSize&) {
    return NavigationHistoryPopup::placement(anchorRect, host, contentHeight);
  });
}

}  // namespace wendrake
