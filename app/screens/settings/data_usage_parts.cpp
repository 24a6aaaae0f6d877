/*
 * Draws the small building blocks of the usage views with plain QWidget painting. The metric card
 * and the share bar take theme colours in applyTheme, store them and ask for a repaint, so
 * paintEvent only reads stored state. The swatch takes no part in theming and keeps the colour it
 * was given. usageShare produces the 0..1 fraction that a share bar expects.
 */
#include "app/screens/settings/data_usage_parts.h"

#include <algorithm>

#include <QPainter>
#include <QVBoxLayout>

#include "app/components/paint_helpers.h"
#include "app/components/themed_text.h"
#include "app/theme/design_colors.h"

namespace wendrake {
namespace {

constexpr int kMetricCardPadding = 12;
constexpr int kMetricCardIconSize = 18;
constexpr double kMetricCardRadius = 6;
constexpr double kMetricCardTint = 0.07;
constexpr double kShareTrackOpacity = 0.14;

}  // namespace

// The labels are children of the card, which therefore owns them; value_ and label_ are kept so
// that the getters can read the texts back.
UsageMetricCard::UsageMetricCard(const QString& label, const QString& value, Glyph glyph, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("usageMetricCard"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kMetricCardPadding, kMetricCardPadding, kMetricCardPadding, kMetricCardPadding);
  column->setSpacing(4);
  column->addWidget(new GlyphView(glyph, ColorRole::primary, kMetricCardIconSize, this));
  // Only size and weight come from the dark theme's text style here; the colour is named by role.
  value_ = new ThemedLabel(value, sizedRole(AppTheme::dark().text.titleLarge, 20, true), ColorRole::text, this);
  value_->setObjectName(QStringLiteral("usageMetricValue"));
  value_->setElided(true);
  column->addWidget(value_);
  label_ = new ThemedLabel(label, sizedRole(AppTheme::dark().text.labelSmall, kSmallTextSize), ColorRole::muted, this);
  label_->setObjectName(QStringLiteral("usageMetricLabel"));
  label_->setElided(true);
  column->addWidget(label_);
}

QString UsageMetricCard::value() const { return value_->text(); }
QString UsageMetricCard::label() const { return label_->text(); }

void UsageMetricCard::applyTheme(const ThemeData& theme) {
  // A dark theme gets white at 0.07, a light one black at 0.07 * 0.6 = 0.042.
  fill_ = withOpacity(theme.isDark() ? QColor(Qt::white) : QColor(Qt::black), kMetricCardTint * (theme.isDark() ? 1.0 : 0.6));
  update();
}

void UsageMetricCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintRoundedFill(p, rect(), fill_, kMetricCardRadius);
}

ThemedLabel* elidedUsageLabel(const QString& text, double size, ColorRole role, QWidget* parent, bool bold) {
  auto* label = new ThemedLabel(text, sizedRole(AppTheme::dark().text.bodyMedium, size, bold), role, parent);
  label->setElided(true);
  return label;
}

double usageShare(double value, double total) {
  // Guards the division for an empty period, where the total is 0.
  if (total <= 0) return 0;
  return std::clamp(value / total, 0.0, 1.0);
}

// The share is fixed for the life of the bar; a new value needs a new bar.
UsageShareBar::UsageShareBar(double share, std::optional<QColor> color, int height, QWidget* parent)
    : QWidget(parent), share_(std::clamp(share, 0.0, 1.0)), color_(std::move(color)) {
  setObjectName(QStringLiteral("usageShareBar"));
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Gives track_ a colour before the first paint, even if no theme has been applied yet; a later
  // applyTheme replaces it.
  applyTheme(AppTheme::dark());
}

void UsageShareBar::applyTheme(const ThemeData& theme) {
  // 0.14 * 2 puts the outline colour at 0.28 opacity.
  track_ = withOpacity(theme.colors.outline, kShareTrackOpacity * 2);
  update();
}

void UsageShareBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // Half the height as radius makes the ends full half circles.
  const double r = height() / 2.0;
  p.setBrush(track_);
  p.drawRoundedRect(rect(), r, r);
  // With nothing to show, the bare track is left.
  if (share_ <= 0) return;
  // The accent is looked up at each paint rather than stored, so a repaint picks up the current
  // one.
  p.setBrush(color_.value_or(DesignColors::primary()));
  // A share of 0.25 on a 200 px bar fills the left 50 px.
  p.drawRoundedRect(QRectF(0, 0, width() * share_, height()), r, r);
}

UsageSwatch::UsageSwatch(const QColor& color, int size, double radius, QWidget* parent)
    : QWidget(parent), color_(color), radius_(radius) {
  setFixedSize(size, size);
}

void UsageSwatch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintRoundedFill(p, rect(), color_, radius_);
}

}  // namespace wendrake
