#pragma once
// A text of at most a few lines at its width, the last one cut with an ellipsis; in a
// colour role of the theme, or in a fixed colour when one is given.

#include <optional>

#include <QColor>
#include <QString>
#include <QWidget>

#include "app/components/themed.h"

namespace wendrake {

class ClampedText : public QWidget, public Themed {
 public:
  ClampedText(const QString& text, TextStyle style, ColorRole role, int maxLines, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  void setText(const QString& text);
  // Painted in `color` whatever the theme; none: the role's colour.
  void setFixedColor(std::optional<QColor> color);
  QColor color() const { return color_; }
  int maxLines() const { return maxLines_; }
  // The lines it paints at its present width.
  QStringList lines() const;

  void applyTheme(const ThemeData& theme) override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  TextStyle style_;
  ColorRole role_;
  int maxLines_;
  std::optional<QColor> fixed_;
  QColor color_;
};

}  // namespace wendrake
