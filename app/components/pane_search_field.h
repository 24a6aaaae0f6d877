/*
 * Wires a line edit, a clear button and a one-shot delay into two streams: immediate changes for
 * filtering and settled queries for recording. User edits pass through one handler that updates
 * the button, reports the text and restarts the delay; Enter and Clear both stop the delay first.
 * Callbacks are tested before each call, so a screen may leave them unset.
 */
#pragma once
// A search field for panes: a magnifier in front, a hint, a "Clear" button that
// empties it, a change callback on every edit (and with the empty text on Clear), and
// a non-blank query handed to `onRecord` (the search history) 1.5 s after the last
// edit or on Enter. `onFocusChanged` hears whether the field has focus.
// Header-only, for the few screens that search panes.

#include <functional>

#include <QString>
#include <QWidget>

#include "runtime/clock/timer.h"
#include "runtime/ui/shared_icon_pixmap.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

namespace wendrake {

inline constexpr Millis kPaneSearchRecordDelay{1500};
inline constexpr int kPaneSearchIconSize = 16;

class PaneSearchField : public QWidget {
 public:
  PaneSearchField(const QString& hint, std::function<void(const QString&)> onChanged, QWidget* parent = nullptr);

  // Looked up when a query is recorded, so it can be assigned after construction or replaced
  // later.
  std::function<void(const QString&)> onRecord;
  std::function<void(bool focused)> onFocusChanged;
  QLineEdit* edit() const { return edit_; }
  QToolButton* clearButton() const { return clear_; }
  void setClearLabel(const QString& label);
  // The magnifier in `colour` (the theme's muted text).
  void setIconColour(const QColor& colour);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void record();

  std::function<void(const QString&)> onChanged_;
  QLineEdit* edit_;
  QToolButton* clear_;
  QAction* icon_;
  Timer recordTimer_;
};

inline PaneSearchField::PaneSearchField(const QString& hint, std::function<void(const QString&)> onChanged, QWidget* parent)
    : QWidget(parent), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("pane-search-field"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  edit_ = new QLineEdit(this);
  edit_->setObjectName(QStringLiteral("pane-search-edit"));
  edit_->setPlaceholderText(hint);
  // Focus events go to the inner line edit, not to this widget, so they have to be caught through
  // a filter.
  edit_->installEventFilter(this);
  // The action must exist before setIconColour() runs, because that call sets its icon.
  icon_ = edit_->addAction(QIcon(), QLineEdit::LeadingPosition);
  setIconColour(QColor(0x77, 0x80, 0x7f));
  row->addWidget(edit_, 1);
  clear_ = new QToolButton(this);
  clear_->setObjectName(QStringLiteral("pane-search-clear"));
  clear_->setText(QStringLiteral("Clear"));
  clear_->setToolTip(QStringLiteral("Clear"));
  clear_->setAutoRaise(true);
  clear_->setVisible(false);
  row->addWidget(clear_);
  // textEdited fires for user edits but not for setText(). Text set through edit() therefore
  // reports no change, shows no clear button and starts no delay.
  connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
    clear_->setVisible(!text.isEmpty());
    if (onChanged_) onChanged_(text);
    // Each edit cancels the pending record. Typing "lo" and then "log" one second later records
    // just "log", 1.5 s after the last key.
    recordTimer_.stop();
    if (!text.trimmed().isEmpty()) recordTimer_.start(kPaneSearchRecordDelay, [this] { record(); });
  });
  connect(edit_, &QLineEdit::returnPressed, this, [this] {
    // Without this stop the same query would be recorded again when the delay ran out.
    recordTimer_.stop();
    record();
  });
  connect(clear_, &QToolButton::clicked, this, [this] {
    recordTimer_.stop();
    // clear() does not emit textEdited, so hiding the button and reporting the empty text are done
    // by hand below.
    edit_->clear();
    clear_->setVisible(false);
    if (onChanged_) onChanged_(QString());
  });
}

inline void PaneSearchField::setClearLabel(const QString& label) {
  clear_->setText(label);
  clear_->setToolTip(label);
}

inline void PaneSearchField::setIconColour(const QColor& colour) {
  const qreal dpr = devicePixelRatioF();
  icon_->setIcon(QIcon(sharedIconPixmap(IconSet::search, 0, colour, kPaneSearchIconSize, dpr, [&] {
    // The pixmap has size × dpr device pixels, 32 × 32 at a ratio of 2, while the drawing below
    // stays in 16-unit logical coordinates.
    QPixmap pixmap(QSize(kPaneSearchIconSize, kPaneSearchIconSize) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(QRectF(2.5, 2.5, 8, 8));
    p.drawLine(QPointF(9.5, 9.5), QPointF(13.5, 13.5));
    // The painter must finish before the pixmap it draws on is handed out.
    p.end();
    return pixmap;
  })));
}

inline bool PaneSearchField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) && onFocusChanged)
    onFocusChanged(event->type() == QEvent::FocusIn);
  // The event is observed and passed on, so the line edit still handles its own focus change.
  return QWidget::eventFilter(watched, event);
}

inline void PaneSearchField::record() {
  // Reads the text when it runs, not when the delay was started. Blank text is dropped here too,
  // which covers Enter in an empty field.
  const QString q = edit_->text().trimmed();
  if (!q.isEmpty() && onRecord) onRecord(q);
}

}  // namespace wendrake
