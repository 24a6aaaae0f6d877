#pragma once
// A header row (symbol and title) that shows or hides its body; collapsed at first.

#include <QWidget>

#include "app/components/glyph.h"
#include "app/components/themed.h"

class QAbstractButton;
class QVBoxLayout;

namespace wendrake {

class GlyphView;
class ThemedLabel;

class ExpansionTile : public QWidget, public Themed {
 public:
  ExpansionTile(Glyph glyph, const QString& title, QWidget* parent = nullptr);

  // Takes ownership; shown only while expanded.
  void setBody(QWidget* body);
  void setExpanded(bool expanded);
  bool isExpanded() const { return expanded_; }
  QAbstractButton* header() const { return header_; }

  void applyTheme(const ThemeData& theme) override;

 private:
  QAbstractButton* header_;
  GlyphView* chevron_;
  QVBoxLayout* column_;
  QWidget* body_ = nullptr;
  bool expanded_ = false;
};

}  // namespace wendrake
