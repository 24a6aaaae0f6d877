#pragma once
// A push button with a symbol and a label: filled, outlined or plain text. While
// busy it shows a small progress ring in place of its symbol and takes no clicks.

#include <QAbstractButton>

#include "app/components/glyph.h"
#include "app/components/themed.h"

class QToolButton;

namespace wendrake {

enum class ButtonVariant { filled, outlined, text };

class AppButton : public QAbstractButton, public Themed {
 public:
  AppButton(ButtonVariant variant, Glyph glyph, const QString& label, QWidget* parent = nullptr);

  void setGlyph(Glyph glyph);
  void setLabel(const QString& label);
  void setBusy(bool busy);
  bool isBusy() const { return busy_; }
  Glyph glyph() const { return glyph_; }
  // A colour role for the label and symbol in place of the variant's own.
  void setForegroundRole(ColorRole role);

  void applyTheme(const ThemeData& theme) override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ButtonVariant variant_;
  Glyph glyph_;
  bool busy_ = false;
  std::optional<ColorRole> foregroundRole_;
  QColor background_, foreground_, border_;
};

// A borderless tool button for a bar or a row: named, with its tip, under a pointing cursor.
QToolButton* flatToolButton(QWidget* parent, const QString& name, const QString& tip);
// The same showing `glyph` in `color`, `size` pixels square.
QToolButton* glyphToolButton(QWidget* parent, const QString& name, const QString& tip, Glyph glyph, const QColor& color,
                             int size = 18);

}  // namespace wendrake
