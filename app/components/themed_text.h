#pragma once
// Texts and symbols in a colour role of the theme: ThemedText looks its text up by
// key, ThemedLabel shows a given text (one line cut with an ellipsis, or wrapped),
// GlyphView draws one symbol.

#include <optional>

#include <QLabel>
#include <QString>
#include <QWidget>

#include "app/components/dl_text.h"
#include "app/components/glyph.h"
#include "app/components/themed.h"

namespace wendrake {

class ThemedText : public DLText, public Themed {
 public:
  ThemedText(QString key, QString fallback, TextStyle style, ColorRole role, QWidget* parent = nullptr,
             std::optional<Qt::Alignment> alignment = std::nullopt);
  void applyTheme(const ThemeData& theme) override;
  ColorRole role() const { return role_; }

 private:
  TextStyle base_;
  ColorRole role_;
};

class ThemedLabel : public QLabel, public Themed {
 public:
  ThemedLabel(const QString& text, TextStyle style, ColorRole role, QWidget* parent = nullptr);
  void applyTheme(const ThemeData& theme) override;
  void setRole(ColorRole role);
  void setTextStyle(TextStyle style);
  // One line cut with an ellipsis instead of wrapping.
  void setElided(bool elided);
  ColorRole role() const { return role_; }
  // The colour it paints with now.
  QColor color() const { return color_; }

  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TextStyle base_;
  ColorRole role_;
  QColor color_;
  bool elided_ = false;
};

class GlyphView : public QWidget, public Themed {
 public:
  GlyphView(Glyph glyph, ColorRole role, int size = 24, QWidget* parent = nullptr);
  void applyTheme(const ThemeData& theme) override;
  void setGlyph(Glyph glyph, std::optional<ColorRole> role = std::nullopt);
  Glyph glyph() const { return glyph_; }
  ColorRole role() const { return role_; }
  QColor color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Glyph glyph_;
  ColorRole role_;
  QColor color_;
  std::optional<ThemeData> theme_;
};

}  // namespace wendrake
