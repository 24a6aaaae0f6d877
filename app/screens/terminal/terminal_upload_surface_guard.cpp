// The screen's side of the upload sheet: its dedicated connection, the journal
// reports (bound to the application's upload owner so they outlive the screen), the
// path paste, the draft restore, the remote upload intent, and the guard that keeps
// the screen from being closed under an upload surface.
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

#include "app/components/dialog_box.h"
#include "app/components/download_toast.h"
#include "app/models/mesh_state.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/operation_journal_provider.h"
#include "app/providers/theme_provider.h"
#include "app/providers/upload_providers.h"
#include "app/screens/terminal/operation_queue_sheet.h"
#include "app/screens/terminal/terminal_chrome_sheets.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_stage.h"
#include "app/screens/terminal/upload_sheet_builder.h"
#include "app/services/files/daemon_file_service.h"
#include "app/services/lifecycle/external_activity_guard.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/tmux/tmux_commands.h"
#include "app/services/uploads/daemon_upload_file_service.h"
#include "app/services/uploads/pane_upload_intent.h"
#include "app/services/uploads/upload_owner.h"
#include "app/services/uploads/upload_run.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace terminal_upload_detail {

// The remote paths as one shell-ready text: each quoted, one with a control
// character left out, joined by single spaces with a trailing space; empty when
// nothing is left.
QString quotedUploadPaths(const QStringList& remotePaths) {
  QStringList parts;
  for (const QString& p : remotePaths) {
    // Trimming serves only this test for blank names. A path that is kept is quoted exactly as
    // given, so spaces at its ends survive.
    if (p.trimmed().isEmpty()) continue;
    if (const std::optional<QString> q = shellQuotePath(p)) parts << *q;
  }
  return parts.isEmpty() ? QString() : parts.join(QLatin1Char(' ')) + QLatin1Char(' ');
}

// A free function, so it uses the screen only through the pointer and the token. The target pane
// comes from the opening and was fixed when the sheet opened, so switching panes during the upload
// does not redirect the paste.
QCoro::Task<bool> pasteUploadedPaths(
    TerminalScreenState* s, AliveToken alive,
    std::function<QCoro::Task<bool>(TerminalScreenState&, QString, QString, std::optional<QString>)> commit,
    std::shared_ptr<UploadOpening> opening, QStringList remotePaths) {
  const QString text = quotedUploadPaths(remotePaths);
  // The token is tested before the screen pointer is used. False tells the caller that nothing was
  // pasted.
  if (!alive || text.isEmpty() || !commit) co_return false;
  auto committing = commit(*s, text, opening->paneKey, opening->attachedPaneId);
  const bool confirmed = co_await std::move(committing);
  co_return confirmed;
}

// The way out when the screen no longer exists: there is no draft to restore, so only the waiting
// text and its parent entry are cancelled, the child first.
QCoro::Task<void> cancelUploadThenText(OperationJournalNotifier& journal, QString compositeId) {
  if (const std::optional<UserOperation> child = journal.uploadThenTextChildForParent(compositeId))
    journal.cancel(child->id);
  journal.cancel(compositeId);
  co_return;
}

}  // namespace terminal_upload_detail


// Starts a fresh upload from the picker. A composite id means that text is already waiting for
// this upload, which later enables the draft restore.
void TerminalChromeSheets::_handleUpload(const std::optional<QString>& compositeId) {
  UploadSheetRequest request;
  request.autoPick = true;
  request.reopenInputOnDetach = true;
  request.pendingUploadCompositeId = compositeId;
  _showUploadSheet(std::move(request));
}

// Reopens the sheet for an existing journal entry, without the picker. Files that were already
// completed are passed separately from those to be sent, so the sheet can tell them apart.
void TerminalChromeSheets::retryUpload(const UserOperation& operation) {
  UploadSheetRequest request;
  request.retriedOperationId = operation.id;
  request.initialFiles = uploadSeedFilesFromOperation(operation);
  request.initialCompletedFiles = completedUploadFilesFromOperation(operation);
  _showUploadSheet(std::move(request));
}

void TerminalChromeSheets::_showUploadSheet(UploadSheetRequest request) {
  if (!s_.container_) return;
  ProviderContainer& container = c();
  // Shared, because the sheet's callbacks, the close handler and, after detaching, the upload
  // owner all hold on to it.
  auto opening = std::make_shared<UploadOpening>();
  opening->connectionId = s_.params_.connectionId;
  // Pane key and pane id are recorded now. Everything the upload does later refers to this pane,
  // even if the screen attaches to another one meanwhile.
  opening->paneKey = s_._currentPaneKey();
  opening->attachedPaneId = s_._attachedPaneId();
  opening->compositeId = request.pendingUploadCompositeId;
  // Creating the connection can throw. Nothing has been opened at that point, so a notice is
  // enough and no close is needed.
  try {
    opening->handle = container.read(daemonUploadFileServiceFactoryProvider)->create(s_.params_.connectionId);
  } catch (const std::exception& e) {
    s_._showTopSnackBar(QStringLiteral("Upload unavailable: ") + QString::fromUtf8(e.what()));
    return;
  }
  if (!s_.mounted()) {
    opening->closeOnce();
    return;
  }
  // Text is waiting either because the request names a composite or because the journal still
  // lists inputs for the retried upload. The second lookup runs only when the first gives no
  // answer.
  bool textAlreadyWaits = request.pendingUploadCompositeId.has_value();
  if (!textAlreadyWaits && request.retriedOperationId)
    textAlreadyWaits =
        !container.read(operationJournalProvider).terminalInputsWaitingForUpload(*request.retriedOperationId).empty();
  _openUploadSheetNow(std::move(request), opening, textAlreadyWaits);
}

// Wires the sheet to the screen and shows it. From here each early return must close the opening,
// since no one else has taken over its connection.
void TerminalChromeSheets::_openUploadSheetNow(UploadSheetRequest request, std::shared_ptr<UploadOpening> opening,
                                               bool textAlreadyWaits) {
  ProviderContainer& container = c();
  OverlayHost* host = OverlayHost::of(&s_.screen_);
  if (!host) {
    opening->closeOnce();
    return;
  }
  std::shared_ptr<UploadOwner> owner = container.read(uploadOwnerProvider);
  OperationJournalNotifier& journal = container.read(operationJournalProvider);
  const TerminalChromeSeams hooks = seams();
  TerminalScreenState* s = &s_;
  const AliveToken alive = alive_.token();

  UploadSheetArgs args;
  args.fileService = opening->handle;
  if (const MachineState* m = container.state(meshStateProvider).machine(s_.params_.connectionId))
    args.paneTarget = m->currentTarget().value_or(QString());
  args.connectionId = s_.params_.connectionId;
  args.paneKey = opening->paneKey;
  args.autoPick = request.autoPick;
  owner->bindJournal(args, opening);
  args.pastePaths = [s, alive, hooks, opening](QStringList remotePaths) {
    return terminal_upload_detail::pasteUploadedPaths(s, alive, hooks.commitPastePath, opening, std::move(remotePaths));
  };
  // Both the token and the hook are checked, so a finished upload does nothing here once the
  // chrome object is gone.
  args.dependentInputs = [s, alive, hooks](const QString& id, const QStringList& paths) {
    if (alive && hooks.sendUploadDependentInputs) hooks.sendUploadDependentInputs(*s, id, paths);
  };
  if (request.pendingUploadCompositeId) {
    const QString compositeId = *request.pendingUploadCompositeId;
    const QString paneKey = opening->paneKey;
    // Held weakly, so that a callback stored with the upload does not keep its owner alive.
    std::weak_ptr<UploadOwner> weakOwner = owner;
    // While the screen lives, the waiting text goes back into the draft. Afterwards only the
    // journal entries are cancelled, through the owner if it still exists.
    args.restoreDraft = [this, alive, weakOwner, compositeId, paneKey](const QString& message) {
      if (alive) {
        spawn(_restoreUploadThenTextDraft(compositeId, message, paneKey), "terminal.upload_restore_draft");
      } else if (std::shared_ptr<UploadOwner> o = weakOwner.lock()) {
        spawn(terminal_upload_detail::cancelUploadThenText(o->journal(), compositeId), "terminal.upload_restore_draft");
      }
    };
  }
  args.message = [s, alive](const QString& text) {
    // The token must be tested first: the screen pointer may dangle once it has expired, and then
    // even asking whether the screen is mounted would be invalid.
    if (alive && s->mounted()) s->_showTopSnackBar(text);
  };
  const bool reopen = request.reopenInputOnDetach;
  std::weak_ptr<UploadOwner> weakOwner = owner;
  args.detached = [this, s, alive, hooks, opening, weakOwner, reopen] {
    // Detaching takes effect once; a repeated call would hand over the opening and restart the
    // reopen timer again.
    if (opening->detached) return;
    opening->detached = true;
    // From here the upload may outlive the screen: the owner keeps the opening until
    // it settles and closes its connection then.
    if (std::shared_ptr<UploadOwner> o = weakOwner.lock()) o->adopt(opening);
    // The handover above comes before this return on purpose. An upload detached while the screen
    // is going away still needs an owner for its connection.
    if (!alive || !s->mounted()) return;
    s->_showTopSnackBar(QStringLiteral("Upload running in background"));
    if (opening->operationId) _watchDetachedUpload(*opening->operationId);
    if (!reopen) return;
    if (!_reopenInputTimer) _reopenInputTimer = std::make_unique<Timer>();
    // The conditions are tested again when the timer fires, because the screen may have closed in
    // the meantime or the user may have opened the input dialog already.
    _reopenInputTimer->start(kReopenInputAfterDetach, [s, alive, hooks] {
      if (!alive || !s->mounted()) return;
      if (hooks.inputDialogOpen && hooks.inputDialogOpen(*s)) return;
      if (hooks.showInputDialog) hooks.showInputDialog(*s);
    });
  };
  args.textAlreadyWaits = textAlreadyWaits;
  args.operationId = request.retriedOperationId;
  if (request.retriedOperationId) opening->operationId = request.retriedOperationId;
  args.destination = request.destinationOverride;
  // An explicit destination comes first, then the one stored with the retried operation. If
  // neither exists the field stays unset.
  if (!args.destination && request.retriedOperationId) {
    if (const UserOperation* op = journal.state().find(*request.retriedOperationId)) {
      const Json d = op->payload.value("destination", Json());
      if (d.is_string()) args.destination = QString::fromStdString(d.get<std::string>());
    }
  }
  args.initialFiles = request.initialFiles;
  args.initialCompletedFiles = request.initialCompletedFiles;

  const UploadSheetBuilder builder = container.read(uploadSheetBuilderProvider);
  // The builder provider may hold no function, and a builder may return no sheet. Both cases end
  // in the same cleanup.
  QWidget* sheet = builder ? builder(std::move(args)) : nullptr;
  if (!sheet) {
    opening->closeOnce();
    return;
  }
  // Raised before the sheet is shown, so the guard already covers its opening. The close handler
  // below lowers it again, one for one.
  _enterUploadSurface();
  SheetOptions options;
  Future<QVariant> closed = host->showModalBottomSheet(sheet, options);
  // A detached upload keeps its connection when the sheet closes, since the owner closes it later.
  // In the other case the connection ends with the sheet. The opening is released even if the
  // chrome object is gone.
  closed.whenComplete([this, alive, opening] {
    if (alive) _leaveUploadSurface();
    if (!opening->detached) opening->closeOnce();
  });
}

// Undoes an upload with waiting text: reads the text from the child entry, stores it as the draft
// of the given pane key and cancels both entries.
QCoro::Task<void> TerminalChromeSheets::_restoreUploadThenTextDraft(QString compositeId, QString message,
                                                                   QString paneKey) {
  const AliveToken alive = alive_.token();
  OperationJournalNotifier& journal = c().read(operationJournalProvider);
  const std::optional<UserOperation> child = journal.uploadThenTextChildForParent(compositeId);
  QString text;
  if (child) {
    // The template is preferred, and the plain text serves when no template string is stored.
    // Without a child or either string the text stays empty.
    const Json t = child->payload.value("textTemplate", Json());
    const Json plain = child->payload.value("text", Json());
    if (t.is_string()) {
      text = QString::fromStdString(t.get<std::string>());
    } else if (plain.is_string()) {
      text = QString::fromStdString(plain.get<std::string>());
    }
  }
  // An empty text is not saved, because that would wipe out whatever draft the pane has now.
  if (!text.isEmpty() && seams().saveCommandDraft) {
    auto saving = seams().saveCommandDraft(s_, paneKey, text);
    co_await std::move(saving);
    if (!alive) co_return;
  }
  // Cancelled only after the draft has been stored, so the text stays in the journal until it has
  // another place.
  if (child) journal.cancel(child->id);
  journal.cancel(compositeId);
  if (s_.mounted() && !text.isEmpty()) s_._showTopSnackBar(message + QStringLiteral("; draft restored"));
}

// A counter and not a flag, so that with two surfaces open the guard holds until both have been
// left.
void TerminalChromeSheets::_enterUploadSurface() {
  ++_uploadSurfaceDepth;
  if (s_.mounted()) s_._rebuild();
}

void TerminalChromeSheets::_leaveUploadSurface() {
  // Stops at zero, so an extra leave cannot turn the count negative and cancel out the next enter.
  if (_uploadSurfaceDepth > 0) --_uploadSurfaceDepth;
  _uploadSurfaceLeftAt = Clock::current().wallMillis();
  if (!_uploadSurfaceSettleTimer) _uploadSurfaceSettleTimer = std::make_unique<Timer>();
  // Time passing does not redraw the screen by itself, so the timer asks for a second rebuild
  // after the settle delay, in addition to the immediate one below.
  _uploadSurfaceSettleTimer->start(kUploadSurfaceSettle, [this, alive = alive_.token()] {
    if (alive && s_.mounted()) s_._rebuild();
  });
  if (s_.mounted()) s_._rebuild();
}

// True while an upload surface or an external activity is open, and for a short while after the
// last surface was left.
bool TerminalChromeSheets::_uploadSurfaceGuardActive() const {
  if (_uploadSurfaceDepth > 0 || ExternalActivityGuard::count() > 0) return true;
  // If no surface has been left yet there is no time stamp and the guard is off. Left at time T,
  // it ends exactly at T plus kUploadSurfaceGuardMs.
  return _uploadSurfaceLeftAt && Clock::current().wallMillis() - *_uploadSurfaceLeftAt < kUploadSurfaceGuardMs;
}

void TerminalChromeSheets::_disposeUploadSurfaceGuard() { _uploadSurfaceSettleTimer.reset(); }

// Null until _renderUploadCard has created the card for a detached upload.
DownloadToast* TerminalChromeSheets::uploadCard() const { return uploadCard_.data(); }

// One upload is watched at a time, and a newer one takes the card over. The journal listener is
// set up once and reads the watched id on each change, so it need not be replaced.
void TerminalChromeSheets::_watchDetachedUpload(const QString& operationId) {
  watchedUpload_ = operationId;
  if (!uploadJournal_.active()) {
    uploadJournal_ = c().listen(operationJournalProvider, [this, alive = alive_.token()](const OperationJournalState&) {
      if (alive) _renderUploadCard();
    });
  }
  // Drawn at once, without waiting for the next journal change.
  _renderUploadCard();
}

// Brings the card in line with the journal entry. It runs on journal changes and after the card's
// own buttons, so it has to give the same result when repeated.
void TerminalChromeSheets::_renderUploadCard() {
  const UserOperation* op = watchedUpload_ ? c().state(operationJournalProvider).find(*watchedUpload_) : nullptr;
  const std::optional<UploadCardText> text = op ? uploadCardText(*op) : std::nullopt;
  QWidget* stage = s_.mounted() ? static_cast<QWidget*>(s_.stage_) : nullptr;
  if (!text || !stage) {
    // Done, cancelled or gone: the summary notice has said how it ended.
    if (uploadCard_) uploadCard_->hide();
    // Only a missing text ends the watch. If just the stage is missing the id is kept, and a later
    // call can show the card again.
    if (!text) watchedUpload_.reset();
    return;
  }
  // Read before the card is created or shown, since afterwards it would no longer tell a first
  // appearance from an update.
  const bool entering = !uploadCard_ || uploadCard_->isHidden();
  if (!uploadCard_) {
    uploadCard_ = new DownloadToast(stage);
    uploadCard_->setObjectName(QStringLiteral("terminal-upload-card"));
  }
  uploadCard_->applyTheme(c().read(appThemeProvider));
  DownloadToastInputs in;
  in.label = text->label;
  in.filename = text->title;
  in.busy = !text->stopped;
  // Dropping the watched id first makes the render call find no entry and hide the card. The
  // upload itself is not touched.
  in.onDismiss = [this] {
    watchedUpload_.reset();
    _renderUploadCard();
  };
  if (text->stopped) {
    in.openLabel = QStringLiteral("Retry");
    // The id is captured by value, and the entry is looked up when the button is pressed, so the
    // retry works with the current state and not with the one that was drawn.
    in.onOpen = [this, id = *watchedUpload_] {
      const UserOperation* found = c().state(operationJournalProvider).find(id);
      if (!found) return;
      // Copied because retryUpload works on the entry after the watch has been dropped and the
      // card redrawn, while the pointer still refers into the journal's state.
      const UserOperation operation = *found;
      watchedUpload_.reset();
      _renderUploadCard();
      retryUpload(operation);
    };
  }
  uploadCard_->setInputs(std::move(in));
  uploadCard_->show();
  const int height = uploadCard_->sizeHint().height();
  // Keeps a margin of 12 on the left, right and bottom. On a stage of 400 by 800 a card 60 high
  // sits at x 12, y 728 and is 376 wide. The lower bounds prevent negative values on a tiny stage.
  const QRect place(12, std::max(0, stage->height() - height - 12), std::max(0, stage->width() - 24), height);
  // The entry animation plays only on appearance; later journal updates just move the card into
  // place.
  if (entering) {
    uploadCard_->enterAt(place);
  } else {
    uploadCard_->setGeometry(place);
  }
  uploadCard_->raise();
}

// Takes an upload request from outside if it is meant for this terminal. The checks before the
// clear leave the request in its holder, so another screen can still pick it up.
void TerminalChromeSheets::_onPaneUploadIntent(const PaneUploadIntent& request) {
  if (!s_._refUsable() || !s_.isPresentationActive()) return;
  // A request named for another pane stays for that pane's terminal.
  if (request.connectionId && *request.connectionId != s_.params_.connectionId) return;
  if (request.paneId) {
    const std::optional<QString> attached = s_._attachedPaneId();
    // Before a pane is attached, the last known pane stands in for it; if that is missing too,
    // only an empty pane id would match.
    if (*request.paneId != attached.value_or(s_.params_.lastPaneId.value_or(QString()))) return;
  }
  // Clearing replaces the holder's value, which `request` refers to.
  const PaneUploadIntent intent = request;
  // From here the request is used up, even if none of its files turns out to be usable.
  c().read(paneUploadIntentProvider).clear();
  QList<UploadSheetSeedFile> files;
  for (const QString& path : intent.localPaths) {
    const QFileInfo info(path);
    // Missing paths and folders are skipped without a notice; the rest of the request goes on.
    if (!info.exists() || !info.isFile()) continue;
    files << UploadSheetSeedFile{info.fileName(), info.size(), info.absoluteFilePath()};
  }
  if (files.isEmpty()) return;
  // Without an overlay host the question cannot be asked, and nothing is uploaded unasked.
  if (!OverlayHost::of(&s_.screen_)) return;
  spawn(_confirmPaneUpload(std::move(files), intent.destination, intent.paneId), "terminal.upload_intent");
}

// Looks for the pane's current folder and falls back to the default destination. An empty result
// comes back only when the chrome object has gone, and the caller takes it as a sign to stop.
QCoro::Task<QString> TerminalChromeSheets::_paneUploadDestination(std::optional<QString> paneId) {
  // The folder is settled before the user is asked: the one shown is the one used.
  const AliveToken alive = alive_.token();
  QString target = paneId.value_or(QString());
  // The machine's current target is used only if the request names no pane.
  if (const MachineState* m = c().state(meshStateProvider).machine(s_.params_.connectionId); m && target.isEmpty())
    target = m->currentTarget().value_or(QString());
  std::shared_ptr<DaemonFileService> service = c().read(daemonFileServiceProvider);
  if (!target.isEmpty() && service) {
    auto ready = service->ensureAvailable();
    const bool up = co_await std::move(ready);
    if (!alive) co_return QString();
    if (up) {
      auto asking = service->paneCurrentPath(target);
      const DaemonResult<QString> cwd = co_await std::move(asking);
      if (!alive) co_return QString();
      // A failed query or a blank path does not end the upload; control falls through to the
      // default below.
      if (cwd.ok() && !cwd.value().trimmed().isEmpty()) co_return cwd.value().trimmed();
    }
  }
  co_return QString::fromLatin1(kDefaultUploadDestination);
}

QCoro::Task<void> TerminalChromeSheets::_confirmPaneUpload(QList<UploadSheetSeedFile> files,
                                                           std::optional<QString> asked, std::optional<QString> paneId) {
  const AliveToken alive = alive_.token();
  QString destination;
  // A destination named in the request is used as it stands, without asking the daemon.
  if (asked && !asked->isEmpty()) {
    destination = *asked;
  } else {
    auto resolving = _paneUploadDestination(paneId);
    destination = co_await std::move(resolving);
    if (!alive || destination.isEmpty()) co_return;
  }
  // Looked up after the wait, because the screen may have been unmounted while the folder was
  // being resolved.
  OverlayHost* host = s_.mounted() ? OverlayHost::of(&s_.screen_) : nullptr;
  if (!host) co_return;
  // Files named from outside are sent only once the user has seen them and the
  // folder they go to.
  auto* dialog = new QWidget;
  dialog->setObjectName(QStringLiteral("upload-intent-dialog"));
  auto* column = new QVBoxLayout(dialog);
  column->addWidget(new QLabel(QStringLiteral("Upload these files to the pane's machine?"), dialog));
  QStringList names;
  for (const UploadSheetSeedFile& f : files) names << QStringLiteral("• ") + f.name;
  auto* list = new QLabel(names.join(QLatin1Char('\n')), dialog);
  list->setObjectName(QStringLiteral("upload-intent-files"));
  // By default a QLabel guesses whether its text is rich text. A file name containing tags would
  // then be rendered as markup, and the user would not see the real name.
  list->setTextFormat(Qt::PlainText);
  column->addWidget(list);
  auto* where = new QLabel(QStringLiteral("Destination: ") + destination, dialog);
  where->setObjectName(QStringLiteral("upload-intent-destination"));
  where->setTextFormat(Qt::PlainText);
  column->addWidget(where);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
  cancel->setObjectName(QStringLiteral("upload-intent-cancel"));
  auto* confirm = new QPushButton(QStringLiteral("Upload"), dialog);
  confirm->setObjectName(QStringLiteral("upload-intent-confirm"));
  addAnswerRow(column, cancel, confirm, dialog);
  Future<QVariant> answer = host->showDialog(dialog);
  // The future is captured by value, so the callback can read the answer after this coroutine has
  // finished.
  answer.whenComplete([this, alive = alive_.token(), answer, files, destination] {
    if (!alive || !s_.mounted()) return;
    bool confirmed = false;
    // Reading the answer may throw. An exception counts as a refusal, just like a dialog closed
    // with no value, so only a clear yes starts the upload.
    try {
      confirmed = answer.await_resume().toBool();
    } catch (...) {
      confirmed = false;
    }
    if (!confirmed) return;
    UploadSheetRequest request;
    request.initialFiles = files;
    // The folder shown in the dialog is handed on as an override, which takes precedence when the
    // sheet chooses its destination.
    request.destinationOverride = destination;
    _showUploadSheet(std::move(request));
  });
}

}  // namespace wendrake
