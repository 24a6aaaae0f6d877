#pragma once
// Small views shared by the data usage page and its category sheet: the metric card,
// the share bar over a faint track, the colour swatch and the pill.

#include <optional>

#include <QColor>
#include <QString>
#include <QWidget>

#include "app/components/glyph.h"
#include "app/components/themed.h"

namespace wendrake {

class GlyphView;
class ThemedLabel;

// The icon in the accent colour, the value (large, heavy, one line) and the label
// (small, muted) on a faintly tinted panel.
class UsageMetricCard : public QWidget, public Themed {
 public:
  UsageMetricCard(const QString& label, const QString& value, Glyph glyph, QWidget* parent = nullptr);
  QString value() const;
  QString label() const;
  void applyTheme(const ThemeData& theme) override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThemedLabel* value_;
  ThemedLabel* label_;
  QColor fill_;
};

// A bar `height` px high filled to `share` (clamped to 0..1) in `color`; none: the accent.
class UsageShareBar : public QWidget, public Themed {
 public:
  UsageShareBar(double share, std::optional<QColor> color, int height, QWidget* parent = nullptr);
  double share() const { return share_; }
  void applyTheme(const ThemeData& theme) override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double share_;
  std::optional<QColor> color_;
  QColor track_;
};

// A text in `role` at `size` (bold: 700), one line cut with an ellipsis.
ThemedLabel* elidedUsageLabel(const QString& text, double size, ColorRole role, QWidget* parent, bool bold = false);

// value / total clamped to 0..1; 0 when the total is 0 or less.
double usageShare(double value, double total);

class UsageSwatch : public QWidget {
 public:
  UsageSwatch(const QColor& color, int size, double radius, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
  double radius_;
};

}  // namespace wendrake
