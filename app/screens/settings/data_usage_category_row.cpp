/*
 * Implements the tappable category row and the sync button of the usage page. The row builds its
 * child widgets once, in the constructor, and afterwards only paints a highlight behind them. The
 * button redraws its icon from two stored values, colour and busy state, whenever either is set.
 */
#include "app/screens/settings/data_usage_category_row.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>

#include "app/components/themed_text.h"
#include "app/screens/settings/data_usage_formats.h"
#include "app/screens/settings/data_usage_parts.h"
#include "app/screens/settings/data_usage_screen.h"

namespace wendrake {
namespace {

constexpr int kUsageRowShareBarHeight = 6;
constexpr int kUsageRowBytesWidth = 76;
constexpr int kUsageSyncIconSize = 20;

}  // namespace

UsageCategoryRow::UsageCategoryRow(UsageCategory category, qint64 bytes, qint64 osTotal, QWidget* parent)
    : QAbstractButton(parent), category_(category) {
  setObjectName(QString::fromLatin1(kUsageCategoryRowName));
  setCursor(Qt::PointingHandCursor);
  // The visible text sits in a child label, so the button itself needs this name for screen
  // readers.
  setAccessibleName(usageCategoryLabel(category));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 9, 0, 9);
  row->setSpacing(10);
  row->addWidget(new UsageSwatch(usageCategoryColor(category), 10, 2.5, this));
  auto* name = new ThemedLabel(usageCategoryLabel(category), sizedRole(AppTheme::dark().text.bodyMedium, kBodyTextSize),
                               ColorRole::text, this);
  name->setObjectName(QStringLiteral("usageCategoryLabel"));
  name->setElided(true);
  // Stretch 4 here and 3 for the share bar split the width left by the fixed parts: 210 px gives
  // about 120 and 90.
  row->addWidget(name, 4);
  share_ = new UsageShareBar(usageShare(static_cast<double>(bytes), static_cast<double>(osTotal)), usageCategoryColor(category),
                             kUsageRowShareBarHeight, this);
  row->addWidget(share_, 3);
  auto* amount = new ThemedLabel(_formatBytes(bytes), AppTheme::jetBrainsMono11(), ColorRole::text, this);
  amount->setObjectName(QStringLiteral("usageCategoryBytes"));
  amount->setFixedWidth(kUsageRowBytesWidth);
  amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(amount);
  row->addWidget(new GlyphView(Glyph::chevronRight, ColorRole::muted, 18, this));
  // Must run after the last child is added. Children then let mouse events through to the row, so
  // a tap on a label or the chevron still clicks it.
  for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

double UsageCategoryRow::share() const { return share_->share(); }

void UsageCategoryRow::applyTheme(const ThemeData& theme) { hover_ = withOpacity(theme.colors.outline, 0.12); }

void UsageCategoryRow::paintEvent(QPaintEvent*) {
  if (!underMouse() && !isDown()) return;
  QPainter p(this);
  p.fillRect(rect(), hover_);
}

// The highlight depends on `underMouse()`, so entering and leaving must each ask for a repaint.
void UsageCategoryRow::enterEvent(QEnterEvent*) { update(); }
void UsageCategoryRow::leaveEvent(QEvent*) { update(); }

UsageSyncButton::UsageSyncButton(QWidget* parent) : QToolButton(parent) {
  setAutoRaise(true);
  setFixedSize(36, 36);
  setIconSize(QSize(kUsageSyncIconSize, kUsageSyncIconSize));
}

void UsageSyncButton::applyTheme(const ThemeData& theme) {
  color_ = theme.textColor;
  refresh();
}

// Changes the icon only; the button stays enabled while busy.
void UsageSyncButton::setBusy(bool busy) {
  busy_ = busy;
  refresh();
}

void UsageSyncButton::refresh() {
  // The fixed button size keeps the title bar from shifting when the icon goes.
  setIcon(busy_ ? QIcon() : QIcon(glyphPixmap(Glyph::sync, color_, kUsageSyncIconSize, devicePixelRatioF())));
}

}  // namespace wendrake
