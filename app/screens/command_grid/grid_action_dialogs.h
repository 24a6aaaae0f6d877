#pragma once
// The grid's three action dialogs, thin widgets over GridActions: close a pane,
// delete a project, and rename a project (which offers a merge when the name is
// taken on the machine). Each captures the grid's snack-bar host when it opens, so
// its message shows after it closed, but only while the grid is still shown.

#include <optional>

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/models/connection.h"
#include "app/models/tmux_session.h"

class QLabel;
class QLineEdit;

namespace wendrake {

class AppButton;
class ProviderContainer;
struct MeshPane;

// The dialogs' texts: key, English wording ("{name}" placeholders) and the plural
// ending of counted work items, in one place.
enum class GridText {
  cancel,
  killPaneTitle,
  killPaneBody,
  killPaneConfirm,
  closedWorkItem,
  deleteTitle,
  deleteBody,
  deleteConfirm,
  deleted,
  renameTitle,
  nameLabel,
  nameHint,
  enterName,
  nameSeparators,
  renameConfirm,
  renamed,
  renameFailed,
  mergeOffer,
  mergeConfirm,
  mergeSuccess,
  mergeForbidden,
  mergeUnreachable,
  mergeFailed,
};
QString gridText(ProviderContainer& container, GridText text, const std::vector<std::pair<QString, QString>>& values = {});
// " work item" for one, " work items" otherwise.
QString gridWorkItems(int count);

QCoro::Task<void> showKillPaneDialog(QWidget* grid, ProviderContainer& container, Connection connection,
                                     QString paneId, int paneIndex, QString windowName);
QCoro::Task<void> showKillSessionDialog(QWidget* grid, ProviderContainer& container, Connection connection,
                                        TmuxSession session);
QCoro::Task<void> showRenameSessionDialog(QWidget* grid, ProviderContainer& container, Connection connection,
                                          TmuxSession session);

// The rename dialog's content: form mode (a name field) and merge mode (the offer).
class RenameSessionDialog : public QWidget {
  Q_OBJECT
 public:
  // `grid` is where the success snack shows; the dialog closes itself through the
  // overlay host when done.
  RenameSessionDialog(ProviderContainer& container, Connection connection, TmuxSession session, QWidget* grid);

  QLineEdit* field() const { return field_; }
  AppButton* cancelButton() const { return cancel_; }
  AppButton* confirmButton() const { return confirm_; }
  QString errorText() const { return error_.value_or(QString()); }
  std::optional<QString> mergeTarget() const { return mergeTarget_; }
  bool busy() const { return busy_; }
  QString offerText() const;

  void submit();
  void confirmMerge();
  void cancel();

 private:
  void render();
  void finish();

  ProviderContainer& container_;
  Connection connection_;
  TmuxSession session_;
  QPointer<QWidget> grid_;
  bool busy_ = false;
  std::optional<QString> error_;
  std::optional<QString> mergeTarget_;
  QLabel* title_ = nullptr;
  QWidget* form_ = nullptr;
  QLineEdit* field_ = nullptr;
  QLabel* fieldError_ = nullptr;
  QLabel* offer_ = nullptr;
  QLabel* mergeError_ = nullptr;
  AppButton* cancel_ = nullptr;
  AppButton* confirm_ = nullptr;
};

// A yes/no question over `anchor`'s window, its confirm button in the error colour;
// true only for that button.
QCoro::Task<bool> showActionConfirmDialog(QWidget* anchor, ProviderContainer& container, QString title, QString body,
                                          QString cancel, QString confirm);

// Shows `text` on the snack-bar host of `grid` while the grid exists.
void showGridSnack(const QPointer<QWidget>& grid, const QString& text);

}  // namespace wendrake
