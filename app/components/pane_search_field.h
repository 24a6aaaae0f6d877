#pragma once
// A search field for panes: a hint, a "Clear" button that empties it, a change
// callback on every edit (and with the empty text on Clear), and a non-blank query
// handed to `onRecord` (the search history) 1.5 s after the last edit or on Enter.
// Header-only, for the few screens that search panes.

#include <functional>

#include <QString>
#include <QWidget>

#include "runtime/clock/timer.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

namespace wendrake {

inline constexpr Millis kPaneSearchRecordDelay{1500};

class PaneSearchField : public QWidget {
 public:
  PaneSearchField(const QString& hint, std::function<void(const QString&)> onChanged, QWidget* parent = nullptr);

  std::function<void(const QString&)> onRecord;
  QLineEdit* edit() const { return edit_; }
  QToolButton* clearButton() const { return clear_; }
  void setClearLabel(const QString& label);

 private:
  void record();

  std::function<void(const QString&)> onChanged_;
  QLineEdit* edit_;
  QToolButton* clear_;
  Timer recordTimer_;
};

inline PaneSearchField::PaneSearchField(const QString& hint, std::function<void(const QString&)> onChanged, QWidget* parent)
    : QWidget(parent), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("pane-search-field"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  edit_ = new QLineEdit(this);
  edit_->setPlaceholderText(hint);
  row->addWidget(edit_, 1);
  clear_ = new QToolButton(this);
  clear_->setObjectName(QStringLiteral("pane-search-clear"));
  clear_->setText(QStringLiteral("Clear"));
  clear_->setAutoRaise(true);
  clear_->setVisible(false);
  row->addWidget(clear_);
  connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
    clear_->setVisible(!text.isEmpty());
    if (onChanged_) onChanged_(text);
    recordTimer_.start(kPaneSearchRecordDelay, [this] { record(); });
  });
  connect(edit_, &QLineEdit::returnPressed, this, [this] {
    recordTimer_.stop();
    record();
  });
  connect(clear_, &QToolButton::clicked, this, [this] {
    recordTimer_.stop();
    edit_->clear();
    clear_->setVisible(false);
    if (onChanged_) onChanged_(QString());
  });
}

inline void PaneSearchField::setClearLabel(const QString& label) { clear_->setText(label); }

inline void PaneSearchField::record() {
  const QString q = edit_->text().trimmed();
  if (!q.isEmpty() && onRecord) onRecord(q);
}

}  // namespace wendrake
