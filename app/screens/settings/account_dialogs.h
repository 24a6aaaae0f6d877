#pragma once
// The account page's dialogs over the window's overlay layer: a question with two
// answers and a one-field text entry. Each completes with the answer, or with
// nothing when dismissed or when there is no window to show it in.

#include <optional>

#include <qcoro/qcorotask.h>
#include <QString>

class QWidget;

namespace wendrake {

// Object names inside the dialogs, for tests.
inline constexpr const char* kAccountDialogAcceptName = "accountDialogAccept";
inline constexpr const char* kAccountDialogCancelName = "accountDialogCancel";
inline constexpr const char* kAccountDialogFieldName = "accountDialogField";

struct AccountConfirmDialog {
  QString title;
  QString body;
  QString cancel;
  QString accept;
  bool acceptIsDestructive = false;  // the accept label in the error colour, else filled
};
QCoro::Task<bool> showAccountConfirmDialog(QWidget* anchor, AccountConfirmDialog dialog);

struct AccountTextDialog {
  QString title;
  QString label;
  QString initial;
  QString cancel;
  QString save;
  bool selectAll = false;  // the initial text starts selected, so typing replaces it
};
// The trimmed text on Save or Enter; none on Cancel, dismissal or an empty text.
QCoro::Task<std::optional<QString>> showAccountTextDialog(QWidget* anchor, AccountTextDialog dialog);

}  // namespace wendrake

#include "runtime/clock/clock.h"

namespace wendrake {
// A snack bar over the window of `anchor`; nothing without a window.
void showAccountSnack(QWidget* anchor, const QString& text, std::optional<Millis> duration = std::nullopt);
}  // namespace wendrake
