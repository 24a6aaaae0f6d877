#pragma once
// A labelled text field with a leading symbol, an optional muted hint under it and
// an error line that the owner sets after checking it. Enter reports a submit.

#include <functional>
#include <optional>

#include <QString>
#include <QWidget>

#include "app/components/glyph.h"
#include "app/components/themed.h"

class QLineEdit;
class QAction;

namespace wendrake {

class ThemedLabel;

class AppTextField : public QWidget, public Themed {
 public:
  AppTextField(const QString& label, Glyph glyph, QWidget* parent = nullptr);

  QLineEdit* lineEdit() const { return edit_; }
  QString text() const;
  void setText(const QString& text);
  void setLabel(const QString& label);
  void setObscured(bool obscured);
  // None hides the line.
  void setHint(const std::optional<QString>& hint);
  void setError(const std::optional<QString>& error);
  std::optional<QString> error() const;
  std::function<void()> onSubmit;

  void applyTheme(const ThemeData& theme) override;

 private:
  ThemedLabel* label_;
  QLineEdit* edit_;
  QAction* glyphAction_;
  Glyph glyph_;
  ThemedLabel* hint_;
  ThemedLabel* error_;
};

}  // namespace wendrake
