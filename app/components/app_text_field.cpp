#include "app/components/app_text_field.h"

#include <QAction>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/components/themed_text.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {

AppTextField::AppTextField(const QString& label, Glyph glyph, QWidget* parent) : QWidget(parent), glyph_(glyph) {
  auto* column = edgeColumn(this, 4);
  label_ = new ThemedLabel(label, sizedRole(AppTheme::spaceGrotesk13(), kSmallTextSize), ColorRole::muted, this);
  column->addWidget(label_);
  edit_ = new QLineEdit(this);
  edit_->setMinimumHeight(36);
  edit_->setAccessibleName(label);
  glyphAction_ = edit_->addAction(QIcon(), QLineEdit::LeadingPosition);
  column->addWidget(edit_);
  hint_ = new ThemedLabel(QString(), sizedRole(AppTheme::spaceGrotesk13(), kSmallTextSize), ColorRole::muted, this);
  hint_->hide();
  column->addWidget(hint_);
  error_ = new ThemedLabel(QString(), sizedRole(AppTheme::spaceGrotesk13(), kSmallTextSize), ColorRole::error, this);
  error_->hide();
  column->addWidget(error_);
  connect(edit_, &QLineEdit::returnPressed, this, [this] {
    if (onSubmit) onSubmit();
  });
}

QString AppTextField::text() const { return edit_->text(); }
void AppTextField::setText(const QString& text) { edit_->setText(text); }

void AppTextField::setLabel(const QString& label) {
  label_->setText(label);
  edit_->setAccessibleName(label);
}

void AppTextField::setObscured(bool obscured) { edit_->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal); }

void AppTextField::setHint(const std::optional<QString>& hint) {
  hint_->setText(hint.value_or(QString()));
  hint_->setVisible(hint.has_value());
}

void AppTextField::setError(const std::optional<QString>& error) {
  error_->setText(error.value_or(QString()));
  error_->setVisible(error.has_value());
}

std::optional<QString> AppTextField::error() const {
  if (error_->isHidden()) return std::nullopt;
  return error_->text();
}

void AppTextField::applyTheme(const ThemeData& theme) {
  QPalette pal = edit_->palette();
  pal.setColor(QPalette::Base, theme.textField.fill.isValid() ? theme.textField.fill : theme.colors.surface);
  pal.setColor(QPalette::Text, theme.textColor);
  pal.setColor(QPalette::PlaceholderText, theme.mutedText);
  pal.setColor(QPalette::Highlight, theme.colors.primary);
  pal.setColor(QPalette::HighlightedText, theme.colors.onPrimary);
  edit_->setPalette(pal);
  glyphAction_->setIcon(QIcon(glyphPixmap(glyph_, theme.mutedText, 18, 2.0)));
}

}  // namespace wendrake
