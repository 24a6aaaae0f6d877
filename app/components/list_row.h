#pragma once
// A list row: a leading symbol, a title (with room for a badge after it), a
// subtitle, and a trailing area for buttons.

#include <QString>
#include <QWidget>

#include "app/components/glyph.h"
#include "app/components/themed.h"

class QHBoxLayout;

namespace wendrake {

class GlyphView;
class ThemedLabel;

class ListRow : public QWidget, public Themed {
 public:
  ListRow(Glyph glyph, ColorRole glyphRole, const QString& title, const QString& subtitle, QWidget* parent = nullptr);

  GlyphView* leading() const { return leading_; }
  ThemedLabel* title() const { return title_; }
  ThemedLabel* subtitle() const { return subtitle_; }
  // After the title.
  QHBoxLayout* titleRow() const { return titleRow_; }
  QHBoxLayout* trailing() const { return trailing_; }

  void applyTheme(const ThemeData&) override {}

 private:
  GlyphView* leading_;
  ThemedLabel* title_;
  ThemedLabel* subtitle_;
  QHBoxLayout* titleRow_;
  QHBoxLayout* trailing_;
};

// A small filled box of the primary container colour holding a short text.
class TinyBadge : public QWidget, public Themed {
 public:
  explicit TinyBadge(const QString& text, QWidget* parent = nullptr);
  QString text() const;
  void applyTheme(const ThemeData& theme) override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThemedLabel* label_;
  QColor fill_;
};

}  // namespace wendrake
