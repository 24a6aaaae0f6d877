/*
 * Runs the grid's confirm, rename and merge dialogs and reports outcomes as snack bars or as
 * errors inside the dialog. The close and delete flows are coroutines that build their texts, wait
 * for the answer, then call GridActions. Renaming lives in a widget with its own state: render
 * maps mergeTarget_, error_ and busy_ onto the controls, and submit moves to the merge offer when
 * the name is taken. Work that can outlast a dialog holds widgets through QPointer, while the
 * container is held by plain reference and must outlive the flows.
 */
#include "app/screens/command_grid/grid_action_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/dialog_box.h"
#include "app/components/themed_text.h"
#include "app/providers/theme_provider.h"
#include "app/screens/command_grid/grid_actions.h"
#include "app/providers/l10n_source.h"
#include "app/theme/app_theme.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/ui/snack_bar.h"

namespace wendrake {
namespace {

constexpr int kGridDialogWidth = 380;
constexpr int kGridDialogErrorSize = 12;

struct GridTextRow {
  GridText id;
  const char* key;  // null: fixed English
  const char* english;
};

// Placeholder names must match the pairs that callers pass to gridText. deleteBody has no space
// between {count} and {items} because gridWorkItems brings its own.
constexpr GridTextRow kGridTexts[] = {
    {GridText::cancel, "commandGridCancel", "Cancel"},
    {GridText::killPaneTitle, "commandGridKillPane", "Close"},
    {GridText::killPaneBody, nullptr, "Close work item {index} in \"{window}\"?"},
    {GridText::killPaneConfirm, "commandGridKill", "Close"},
    {GridText::closedWorkItem, nullptr, "Closed work item"},
    {GridText::deleteTitle, nullptr, "Delete \"{name}\"?"},
    {GridText::deleteBody, nullptr, "This will close {count}{items} in {machine}."},
    {GridText::deleteConfirm, "commandGridDelete", "Delete"},
    {GridText::deleted, nullptr, "Deleted \"{name}\""},
    {GridText::renameTitle, "commandGridRenameSession", "Rename project"},
    {GridText::nameLabel, "commandGridSessionName", "Project name"},
    {GridText::nameHint, "commandGridSessionNameHint", "e.g. dev, logs, staging"},
    {GridText::enterName, "commandGridEnterSessionName", "Enter a project name"},
    // tmux stores "." and ":" as "_", so the project would reopen under another name.
    {GridText::nameSeparators, "commandGridSessionNameSeparators", "Project names cannot contain \".\" or \":\""},
    {GridText::renameConfirm, "commandGridRename", "Rename"},
    {GridText::renamed, nullptr, "Renamed project to \"{name}\""},
    {GridText::renameFailed, nullptr, "Rename failed: {error}"},
    {GridText::mergeOffer, "sessionMergeOffer",
     "A project named \"{target}\" already exists on {machine}. Merge \"{source}\" into it? Its {count} windows will "
     "move over and \"{source}\" will disappear."},
    {GridText::mergeConfirm, "sessionMergeConfirm", "Merge"},
    {GridText::mergeSuccess, "sessionMergeSuccess", "Merged \"{source}\" into \"{target}\" — {count} windows moved"},
    {GridText::mergeForbidden, "sessionMergeForbidden", "Not authorized to merge projects on this machine."},
    {GridText::mergeUnreachable, "sessionMergeUnreachable",
     "{machine} is briefly offline from the hub. The merge couldn't be delivered — please try again in a moment."},
    {GridText::mergeFailed, nullptr, "Merge failed: {error}"},
};

// Finds the overlay host for the anchor, or makes one on its top-level window. Null comes back
// only for a null anchor, and callers then show nothing.
OverlayHost* gridDialogHost(QWidget* anchor) {
  if (!anchor) return nullptr;
  OverlayHost* host = OverlayHost::of(anchor);
  return host ? host : new OverlayHost(anchor->window());
}

constexpr DialogBoxLook kGridDialogLook{kGridDialogWidth, "grid-dialog-title", "grid-dialog-cancel", "grid-dialog-confirm", false};

void themeGridDialog(QWidget* box, ProviderContainer& container) {
  ProviderScope::attach(box, &container);
  applyThemeToTree(box, container.read(appThemeProvider));
}

QCoro::Task<bool> gridConfirm(QWidget* grid, ProviderContainer& container, QString title, QString body,
                              QString confirm) {
  co_return co_await showActionConfirmDialog(grid, container, std::move(title), std::move(body),
                                             gridText(container, GridText::cancel), std::move(confirm));
}

QString gridFailureText(const std::exception& failure);

}  // namespace

// Completes with true only for an explicit yes. A missing host gives false at once, and an invalid
// QVariant as the answer also counts as no, so callers can act on true alone.
QCoro::Task<bool> showActionConfirmDialog(QWidget* grid, ProviderContainer& container, QString title, QString body,
                                          QString cancel, QString confirm) {
  OverlayHost* host = gridDialogHost(grid);
  if (!host) co_return false;
  DialogBox d = makeDialogBox(kGridDialogLook, title, cancel, confirm, true);
  auto* text = new ThemedLabel(body, sizedRole(AppTheme::dark().text.bodyMedium, 14), ColorRole::muted, d.box);
  text->setObjectName(QString::fromUtf8("grid-dialog-body"));
  text->setWordWrap(true);
  d.column->addWidget(text);
  d.addAnswerButtons();
  QWidget* box = d.box;
  themeGridDialog(box, container);
  auto shown = host->showDialog(box);
  const QVariant answer = co_await std::move(shown);
  co_return answer.isValid() && answer.toBool();
}

namespace {

// Prefers the message carried by GridActionFailure and falls back to what() for other exceptions.
// confirmMerge matches on this text, so a change of wording can change which merge error is shown.
QString gridFailureText(const std::exception& failure) {
  if (const auto* grid = dynamic_cast<const GridActionFailure*>(&failure)) return grid->message();
  return QString::fromUtf8(failure.what());
}

}  // namespace

// Scans the table for the id. A row without a key is filled straight from its English text; the
// others go through dlFill, which also gets the English. An id with no row gives an empty string,
// so a new GridText needs a row above.
QString gridText(ProviderContainer& container, GridText id, const std::vector<std::pair<QString, QString>>& values) {
  for (const GridTextRow& row : kGridTexts) {
    if (row.id != id) continue;
    const QString english = QString::fromUtf8(row.english);
    if (!row.key) return fillPlaceholders(english, values);
    return dlFill(container, QString::fromLatin1(row.key), values, english);
  }
  return {};
}

// The leading space is part of the result: 1 gives " work item", while 0 and 3 give " work items".
QString gridWorkItems(int count) { return count == 1 ? QString::fromUtf8(" work item") : QString::fromUtf8(" work items"); }

// Takes a QPointer because callers reach this after an await, when the grid may be gone; the
// message is then dropped.
void showGridSnack(const QPointer<QWidget>& grid, const QString& text) {
  if (!grid) return;
  if (OverlayHost* host = gridDialogHost(grid)) host->snackBars().show(SnackBar{.text = text});
}

// Asks first, then closes the pane through GridActions; a no ends the flow without a message. The
// body is built before the wait, so it shows the index and window name as they were at the call.
QCoro::Task<void> showKillPaneDialog(QWidget* grid, ProviderContainer& container, Connection connection,
                                     QString paneId, int paneIndex, QString windowName) {
  QPointer<QWidget> self(grid);
  const QString title = gridText(container, GridText::killPaneTitle);
  const QString body = gridText(container, GridText::killPaneBody,
                                {{QString::fromUtf8("index"), QString::number(paneIndex)},
                                 {QString::fromUtf8("window"), windowName}});
  const QString confirm = gridText(container, GridText::killPaneConfirm);
  const bool yes = co_await gridConfirm(grid, container, title, body, confirm);
  if (!yes) co_return;
  try {
    co_await GridActions(container).killPane(connection, paneId);
    showGridSnack(self, gridText(container, GridText::closedWorkItem));
  } catch (const std::exception& failure) {
    showGridSnack(self, gridFailureText(failure));
  }
}

QString deletedText(ProviderContainer& container, const QString& name) {
  return gridText(container, GridText::deleted, {{QString::fromUtf8("name"), name}});
}

QCoro::Task<void> showKillSessionDialog(QWidget* grid, ProviderContainer& container, Connection connection,
                                        TmuxSession session) {
  QPointer<QWidget> self(grid);
  // The body counts panes, not windows: two windows with 2 and 1 panes give "This will close 3
  // work items in ...".
  int panes = 0;
  for (const TmuxWindow& w : session.windows) panes += w.paneCount;
  const QString title = gridText(container, GridText::deleteTitle, {{QString::fromUtf8("name"), session.name}});
  const QString body = gridText(container, GridText::deleteBody,
                                {{QString::fromUtf8("count"), QString::number(panes)},
                                 {QString::fromUtf8("items"), gridWorkItems(panes)},
                                 {QString::fromUtf8("machine"), connection.name}});
  const QString confirm = gridText(container, GridText::deleteConfirm);
  const bool yes = co_await gridConfirm(grid, container, title, body, confirm);
  if (!yes) co_return;
  try {
    co_await GridActions(container).killSessionAndVacateSlots(connection, session.name);
    showGridSnack(self, deletedText(container, session.name));
  } catch (const std::exception& failure) {
    showGridSnack(self, gridFailureText(failure));
  }
}

// Shows the dialog and waits for it to close. The answer is ignored because RenameSessionDialog
// runs the rename or merge itself and reports the result.
QCoro::Task<void> showRenameSessionDialog(QWidget* grid, ProviderContainer& container, Connection connection,
                                          TmuxSession session) {
  OverlayHost* host = gridDialogHost(grid);
  if (!host) co_return;
  auto* dialog = new RenameSessionDialog(container, std::move(connection), std::move(session), grid);
  auto shown = host->showDialog(dialog);
  dialog->field()->setFocus();
  dialog->field()->selectAll();
  (void)co_await std::move(shown);
}

// Builds both faces of the dialog at once, the name form and the merge offer. render then only
// shows one and hides the other, so switching between them keeps the typed name.
RenameSessionDialog::RenameSessionDialog(ProviderContainer& container, Connection connection, TmuxSession session,
                                         QWidget* grid)
    : container_(container), connection_(std::move(connection)), session_(std::move(session)), grid_(grid) {
  setObjectName(QString::fromUtf8("grid-rename-dialog"));
  DialogBox d = makeDialogBox(kGridDialogLook, gridText(container_, GridText::renameTitle), gridText(container_, GridText::cancel),
                              gridText(container_, GridText::renameConfirm), false, this);
  cancel_ = d.cancel;
  confirm_ = d.accept;
  form_ = new QWidget(this);
  auto* formColumn = edgeColumn(form_, 4);
  auto* label = new ThemedLabel(gridText(container_, GridText::nameLabel),
                                sizedRole(AppTheme::dark().text.bodyMedium, 12), ColorRole::muted, form_);
  formColumn->addWidget(label);
  field_ = new QLineEdit(form_);
  field_->setObjectName(QString::fromUtf8("grid-rename-field"));
  field_->setPlaceholderText(gridText(container_, GridText::nameHint));
  field_->setText(session_.name);
  formColumn->addWidget(field_);
  fieldError_ = new ThemedLabel(QString(), sizedRole(AppTheme::dark().text.bodyMedium, kGridDialogErrorSize),
                                ColorRole::error, form_);
  fieldError_->setObjectName(QString::fromUtf8("grid-rename-error"));
  fieldError_->setWordWrap(true);
  formColumn->addWidget(fieldError_);
  d.column->addWidget(form_);
  offer_ = new ThemedLabel(QString(), sizedRole(AppTheme::dark().text.bodyMedium, 14), ColorRole::text, this);
  offer_->setObjectName(QString::fromUtf8("grid-merge-offer"));
  offer_->setWordWrap(true);
  d.column->addWidget(offer_);
  mergeError_ = new ThemedLabel(QString(), sizedRole(AppTheme::dark().text.bodyMedium, kGridDialogErrorSize),
                                ColorRole::error, this);
  mergeError_->setObjectName(QString::fromUtf8("grid-merge-error"));
  mergeError_->setWordWrap(true);
  d.column->addWidget(mergeError_);
  d.addButtons();
  // textEdited fires for the user's typing and not for setText, so an error stays until the next
  // edit. The early return spares a render on each keystroke while no error is shown.
  connect(field_, &QLineEdit::textEdited, this, [this] {
    if (!error_) return;
    error_.reset();
    render();
  });
  connect(field_, &QLineEdit::returnPressed, this, [this] {
    if (!busy_) submit();
  });
  connect(cancel_, &QAbstractButton::clicked, this, [this] { cancel(); });
  connect(confirm_, &QAbstractButton::clicked, this, [this] {
    if (busy_) return;
    if (mergeTarget_) {
      confirmMerge();
    } else {
      submit();
    }
  });
  themeGridDialog(this, container_);
  render();
}

QString RenameSessionDialog::offerText() const {
  if (!mergeTarget_) return {};
  return gridText(container_, GridText::mergeOffer,
                  {{QString::fromUtf8("source"), session_.name},
                   {QString::fromUtf8("target"), *mergeTarget_},
                   {QString::fromUtf8("machine"), connection_.name},
                   {QString::fromUtf8("count"), QString::number(session_.windows.size())}});
}

// Derives the controls from three fields, so a change to mergeTarget_, error_ or busy_ shows only
// after a call here. Both faces share error_: without a target it appears in fieldError_, with one
// in mergeError_. adjustSize comes last because the texts and visible widgets decide the size.
void RenameSessionDialog::render() {
  const bool merge = mergeTarget_.has_value();
  form_->setVisible(!merge);
  offer_->setVisible(merge);
  offer_->setText(offerText());
  fieldError_->setVisible(!merge && error_);
  fieldError_->setText(error_.value_or(QString()));
  mergeError_->setVisible(merge && error_);
  mergeError_->setText(error_.value_or(QString()));
  field_->setEnabled(!busy_);
  cancel_->setEnabled(!busy_);
  confirm_->setEnabled(!busy_);
  confirm_->setBusy(busy_);
  confirm_->setLabel(gridText(container_, merge ? GridText::mergeConfirm : GridText::renameConfirm));
  adjustSize();
}

void RenameSessionDialog::finish() { OverlayHost::close(this, true); }

// Steps back one face at a time: from the merge offer to the form, with the typed name still in
// the field, and from the form to closed. While a request runs it does nothing.
void RenameSessionDialog::cancel() {
  if (busy_) return;
  if (mergeTarget_) {
    mergeTarget_.reset();
    error_.reset();
    render();
    field_->setFocus();
    return;
  }
  OverlayHost::close(this, false);
}

// Each check ends the call: an empty name or one with a separator shows an error, an unchanged
// name closes without a request, and a taken name switches to the merge offer. Only what is left
// starts the rename. For the project "dev", typing " dev " trims to "dev" and just closes.
void RenameSessionDialog::submit() {
  const QString name = field_->text().trimmed();
  if (name.isEmpty()) {
    error_ = gridText(container_, GridText::enterName);
    render();
    return;
  }
  if (name == session_.name) {
    OverlayHost::close(this, false);
    return;
  }
  if (gridNameHasTmuxSeparator(name)) {
    error_ = gridText(container_, GridText::nameSeparators);
    render();
    return;
  }
  if (GridActions(container_).sessionExists(connection_.id, name, session_.name)) {
    mergeTarget_ = name;
    error_.reset();
    render();
    return;
  }
  busy_ = true;
  error_.reset();
  render();
  QPointer<RenameSessionDialog> self(this);
  ProviderContainer& container = container_;
  QPointer<QWidget> grid = grid_;
  // The lambda captures nothing and takes its data as parameters, because a coroutine keeps its
  // parameters in its frame while the lambda object dies at the end of this statement. Captures
  // would be gone after the first suspension.
  spawn(
      [](QPointer<RenameSessionDialog> self, ProviderContainer& container, QPointer<QWidget> grid,
         Connection connection, QString oldName, QString name) -> QCoro::Task<void> {
        try {
          co_await GridActions(container).renameSessionAndUpdateSlots(connection, oldName, name);
        } catch (const std::exception& failure) {
          // The dialog may have been destroyed during the request; its members must not be touched
          // then, and the failure is not shown.
          if (!self) co_return;
          self->busy_ = false;
          self->error_ = gridText(container, GridText::renameFailed, {{QString::fromUtf8("error"), gridFailureText(failure)}});
          self->render();
          co_return;
        }
        // The success message hangs on the grid, not the dialog, so it can appear even when the
        // dialog has gone.
        if (self) self->finish();
        showGridSnack(grid, gridText(container, GridText::renamed, {{QString::fromUtf8("name"), name}}));
      }(self, container, grid, connection_, session_.name, name),
      "grid.rename_session");
}

// Merges the project into mergeTarget_ under the same lifetime rules as submit. On failure the
// target stays set, so the offer remains with the error below it and the button can try again.
void RenameSessionDialog::confirmMerge() {
  if (!mergeTarget_ || busy_) return;
  busy_ = true;
  error_.reset();
  render();
  QPointer<RenameSessionDialog> self(this);
  spawn(
      [](QPointer<RenameSessionDialog> self, ProviderContainer& container, QPointer<QWidget> grid,
         Connection connection, QString source, QString target, int windows) -> QCoro::Task<void> {
        std::optional<qint64> moved;
        try {
          moved = co_await GridActions(container).mergeSessionAndUpdateSlots(connection, source, target);
        } catch (const std::exception& failure) {
          if (!self) co_return;
          const QString text = gridFailureText(failure);
          // "Hub merge failed: daemon_forbidden" gives the not-authorized text, and "Hub merge
          // failed" without a colon after it gives the offline text. Anything else, such as "Hub
          // merge failed: x", is quoted whole after "Merge failed:". The colon test keeps failures
          // that carry a reason out of the offline case.
          if (text.contains(QString::fromUtf8("Hub merge failed: daemon_forbidden"))) {
            self->error_ = gridText(container, GridText::mergeForbidden);
          } else if (text.contains(QString::fromUtf8("Hub merge failed")) &&
                     !text.contains(QString::fromUtf8("Hub merge failed:"))) {
            self->error_ = gridText(container, GridText::mergeUnreachable, {{QString::fromUtf8("machine"), connection.name}});
          } else {
            self->error_ = gridText(container, GridText::mergeFailed, {{QString::fromUtf8("error"), text}});
          }
          self->busy_ = false;
          self->render();
          co_return;
        }
        if (self) self->finish();
        // When the merge returns no count, the window count taken at the call is used: no value
        // and 3 windows gives "3 windows moved".
        showGridSnack(grid, gridText(container, GridText::mergeSuccess,
                                     {{QString::fromUtf8("source"), source},
                                      {QString::fromUtf8("target"), target},
                                      {QString::fromUtf8("count"), QString::number(moved.value_or(windows))}}));
      }(self, container_, grid_, connection_, session_.name, *mergeTarget_, static_cast<int>(session_.windows.size())),
      "grid.merge_session");
}

}  // namespace wendrake
