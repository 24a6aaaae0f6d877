/*
 * Draws an upload run as one of three views, chosen by its phase, and turns taps into calls on
 * that run. A change reported by the run queues a render, which discards the old body and builds a
 * new one, so whatever must outlast a rebuild is kept in the sheet's members. Hiding or destroying
 * the sheet goes through leave, which tells the run once that its view has gone. Button handlers
 * reach the run through weak pointers and do nothing when it has ended.
 */
#include "app/components/upload_sheet/upload_sheet.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/app_switch.h"
#include "app/components/glyph.h"
#include "app/components/themed.h"
#include "app/providers/l10n_source.h"
#include "app/services/uploads/upload_run.h"
#include "app/theme/app_theme.h"
#include "app/theme/design_colors.h"
#include "runtime/async/spawn.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace {

constexpr int kSheetPadding = 16;
constexpr int kHeaderGlyph = 22;
constexpr int kRowGlyph = 18;
constexpr int kStatusGlyph = 16;
constexpr double kMaxHeightFraction = 0.7;
const QColor kAmber(0xF5, 0x9E, 0x0B);
const QColor kGreen(0x22, 0xC5, 0x5E);

// The pixmap is made at the parent's device pixel ratio so that it stays sharp on a dense screen;
// without a parent the ratio is 1.
QLabel* glyphLabel(Glyph g, const QColor& color, int size, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setPixmap(glyphPixmap(g, color, size, parent ? parent->devicePixelRatioF() : 1.0));
  l->setFixedSize(size, size);
  return l;
}

QToolButton* rowButton(Glyph g, const QString& label, const QColor& color, const QString& objectName,
                       QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(objectName);
  b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  b->setAutoRaise(true);
  b->setIcon(QIcon(glyphPixmap(g, color, kRowGlyph, parent ? parent->devicePixelRatioF() : 1.0)));
  b->setText(label);
  b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

// A thin bar that runs without an end while something is on its way.
QProgressBar* busyBar(const QString& objectName, QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName(objectName);
  // A range of 0 to 0 puts QProgressBar into its busy mode, which needs no value.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedHeight(4);
  return bar;
}

}  // namespace

UploadSheet::UploadSheet(std::shared_ptr<UploadRun> run, ProviderContainer* container, QWidget* parent)
    : QWidget(parent), run_(run), container_(container) {
  setObjectName(QStringLiteral("upload-sheet"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(kSheetPadding, kSheetPadding, kSheetPadding, kSheetPadding);
  column_->setSpacing(10);
  std::weak_ptr<bool> alive = alive_;
  QPointer<UploadSheet> self(this);
  // The run gets two callbacks, one that asks for a redraw and one that closes the sheet. The run
  // can outlive the sheet, so both check the guarded pointer before they touch it.
  run->attachView(
      [self, alive] {
        // Coalesced into one rebuild per turn of the event loop.
        if (!alive.lock() || !self || self->renderQueued_) return;
        self->renderQueued_ = true;
        QTimer::singleShot(0, self, [self] {
          if (!self) return;
          // Cleared before the render, so that a change reported while it draws queues another
          // pass and is not lost.
          self->renderQueued_ = false;
          self->render();
        });
      },
      [self] {
        if (self) OverlayHost::close(self);
      },
      this);
  // This first build uses the default dark colours. showEvent builds again when the window, and
  // with it the real palette, is known.
  render();
}

UploadSheet::~UploadSheet() {
  *alive_ = false;
  // Covers a sheet that is destroyed without a hide that counted as leaving; after such a hide
  // this does nothing.
  leave();
}

// Without a container the fallback itself is the text. Keys are read as Latin-1 and fallbacks as
// UTF-8, so a fallback may hold any character.
QString UploadSheet::text(const char* key, const char* fallback) const {
  if (container_) return dlString(*container_, QString::fromLatin1(key), QString::fromUtf8(fallback));
  return QString::fromUtf8(fallback);
}

// Reached from both hideEvent and the destructor. The flag is set before the run is called, so a
// second or nested call returns at once and viewClosed runs a single time. A run that has already
// ended is skipped.
void UploadSheet::leave() {
  if (left_) return;
  left_ = true;
  if (std::shared_ptr<UploadRun> run = run_.lock()) run->viewClosed();
}

void UploadSheet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Lightness runs from 0 to 255, so 128 splits dark from light: a window colour of #202020 has
  // lightness 32 and counts as dark. The flag must be set before the render below, which picks its
  // theme by it.
  dark_ = window()->palette().color(QPalette::Window).lightness() < 128;
  // In a window 800 pixels high the sheet may grow to 560. The limit is worked out when the sheet
  // is shown, not on later resizes.
  if (QWidget* w = window()) setMaximumHeight(static_cast<int>(w->height() * kMaxHeightFraction));
  render();
}

// A spontaneous hide comes from the window system, for example when the window is minimised. The
// sheet is still open then, so the run stays attached; a hide made by the application counts as
// leaving.
void UploadSheet::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // The overlay hides the sheet as it closes it, before the opener hears of it: the
  // run detaches a live batch now, while the connection is still open.
  if (!event->spontaneous()) leave();
}

// The glyph travels as an int and is cast back to Glyph here, so callers must pass the value of a
// real Glyph. A null action gives a header with the title alone.
QWidget* UploadSheet::header(int glyph, const QString& title, QWidget* action) {
  const ThemeData theme = dark_ ? AppTheme::dark() : AppTheme::light();
  auto* row = new QWidget(body_);
  auto* h = edgeRow(row);
  h->addWidget(glyphLabel(static_cast<Glyph>(glyph), DesignColors::primary(), kHeaderGlyph, row));
  auto* t = new QLabel(title, row);
  t->setObjectName(QStringLiteral("upload-title"));
  QFont f = t->font();
  f.setPointSizeF(kTitleTextSize * 0.75);
  f.setBold(true);
  t->setFont(f);
  setTextColour(t, theme.textColor);
  h->addWidget(t, 1);
  if (action) {
    // The callers create the action without a parent. From here the row owns it, and it is deleted
    // along with the body.
    action->setParent(row);
    h->addWidget(action);
  }
  return row;
}

// Builds the whole body anew instead of updating widgets in place, so no view has to undo what
// another one set up.
void UploadSheet::render() {
  std::shared_ptr<UploadRun> run = run_.lock();
  if (body_) {
    // A folder name typed but not yet confirmed is saved before its field goes with the old body;
    // renderBrowse puts it into the new field.
    if (folderField_) folderDraft_ = folderField_->text();
    // render can run inside the click handler of a button in this very body, such as the
    // new-folder row. Deleting the body at once would destroy the sender during its own signal, so
    // it is hidden now and deleted by the event loop.
    body_->hide();
    body_->deleteLater();
  }
  body_ = new QWidget(this);
  body_->setObjectName(QStringLiteral("upload-body"));
  // The views fetch this layout from body_ with an unchecked cast to QVBoxLayout, so it must be in
  // place before the switch and keep that type.
  edgeColumn(body_, 10);
  column_->addWidget(body_);
  // When the run has ended the sheet is left with an empty body.
  if (!run) return;
  switch (run->state().phase) {
    case UploadPhase::browse: renderBrowse(*run); break;
    case UploadPhase::picking: renderPicking(); break;
    case UploadPhase::uploading: renderUploading(*run); break;
  }
  body_->show();
}

// Builds from top to bottom: the header, the path bar, then a busy bar, an error or the folder
// list, and last the paste switch and the chooser, which are present in all three cases.
void UploadSheet::renderBrowse(UploadRun& run) {
  const ThemeData theme = dark_ ? AppTheme::dark() : AppTheme::light();
  const UploadSheetState& s = run.state();
  auto* v = static_cast<QVBoxLayout*>(body_->layout());
  // The reference is good for the length of this call, while the handlers run later. They take
  // this weak copy, so a button neither keeps the run alive nor uses it after its end.
  std::weak_ptr<UploadRun> weak = run_;

  auto* close = new QToolButton;
  close->setObjectName(QStringLiteral("upload-close"));
  close->setAutoRaise(true);
  close->setIcon(QIcon(glyphPixmap(Glyph::close, theme.textColor, kRowGlyph, devicePixelRatioF())));
  QPointer<UploadSheet> self(this);
  // Closing through the overlay hides the sheet, and hideEvent then tells the run, so the handler
  // need not do so itself.
  QObject::connect(close, &QToolButton::clicked, this, [self] {
    if (self) OverlayHost::close(self);
  });
  v->addWidget(header(static_cast<int>(Glyph::uploadFile), text("uploadSheetTitle", "Upload to"), close));

  // Path bar.
  auto* crumbs = edgeScrollArea(body_);
  crumbs->setObjectName(QStringLiteral("upload-breadcrumbs"));
  crumbs->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Scrolls sideways by wheel or drag; a bar would cover half the chips' height.
  crumbs->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  crumbs->setFixedHeight(36);
  auto* strip = new QWidget;
  auto* sh = edgeRow(strip, 2);
  const std::vector<UploadBreadcrumb> steps = run.breadcrumbs();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // With three steps, indexes 0 and 1 become links followed by a chevron, and index 2 is the
    // last because 2 + 1 equals the size.
    const bool last = i + 1 == steps.size();
    auto* chip = new QToolButton(strip);
    chip->setObjectName(QStringLiteral("upload-breadcrumb"));
    chip->setText(steps[i].label);
    chip->setAutoRaise(true);
    QFont cf = chip->font();
    cf.setBold(last);
    chip->setFont(cf);
    if (last) {
      // The folder on show: bold in the text colour, and a tap does nothing.
      chip->setProperty("current", true);
      chip->setFocusPolicy(Qt::NoFocus);
      chip->setAttribute(Qt::WA_TransparentForMouseEvents);
      chip->setStyleSheet(QStringLiteral("QToolButton{color:%1;}").arg(theme.textColor.name()));
    } else {
      // Copied because the list of steps is local and gone by the time of the tap.
      const QString path = steps[i].path;
      QObject::connect(chip, &QToolButton::clicked, this, [weak, path] {
        if (auto r = weak.lock()) spawn(r->navigateTo(path), "upload.navigate");
      });
    }
    sh->addWidget(chip);
    if (!last) sh->addWidget(glyphLabel(Glyph::chevronRight, theme.mutedText, 14, strip));
  }
  sh->addStretch(1);
  crumbs->setWidget(strip);
  v->addWidget(crumbs);
  // The current folder (the last chip) is what matters: keep it in view.
  QPointer<QScrollArea> crumbView(crumbs);
  // The scroll bar has no proper maximum until the strip has been laid out, so the jump to the end
  // waits for the event loop. A rebuild may delete the scroll area first, hence the guarded
  // pointer.
  QTimer::singleShot(0, crumbs, [crumbView] {
    if (crumbView) crumbView->horizontalScrollBar()->setValue(crumbView->horizontalScrollBar()->maximum());
  });

  // Body: spinner, error or folders.
  if (s.loading) {
    v->addWidget(busyBar(QStringLiteral("upload-loading"), body_));
  } else if (s.error) {
    auto* box = new QWidget(body_);
    box->setObjectName(QStringLiteral("upload-error"));
    auto* eh = new QVBoxLayout(box);
    auto* line = new QHBoxLayout;
    line->addWidget(glyphLabel(Glyph::error, theme.colors.error, kRowGlyph, box));
    auto* msg = new QLabel(*s.error, box);
    msg->setObjectName(QStringLiteral("upload-error-text"));
    msg->setWordWrap(true);
    // By default a QLabel guesses whether its text is rich text. Plain text shows a message that
    // contains tags exactly as it was written.
    msg->setTextFormat(Qt::PlainText);
    line->addWidget(msg, 1);
    eh->addLayout(line);
    // The root has no parent to fall back to, so the button there loads the same folder again. An
    // error in /srv/data instead offers the way up to its parent. The label, the object name and
    // the action all follow this one flag.
    const bool atRoot = s.currentPath == QLatin1String("/");
    auto* again = new AppButton(ButtonVariant::outlined, atRoot ? Glyph::refresh : Glyph::none,
                                atRoot ? text("uploadRetry", "Retry") : text("uploadGoBack", "Go back"), box);
    again->setObjectName(atRoot ? QStringLiteral("upload-browse-retry") : QStringLiteral("upload-go-back"));
    QObject::connect(again, &QAbstractButton::clicked, this, [weak, atRoot] {
      if (auto r = weak.lock()) spawn(atRoot ? r->loadDirectory() : r->navigateUp(), "upload.browse_error");
    });
    eh->addWidget(again, 0, Qt::AlignLeft);
    v->addWidget(box);
  } else {
    auto* list = edgeScrollArea(body_);
    list->setObjectName(QStringLiteral("upload-folders"));
    auto* rows = new QWidget;
    auto* rv = edgeColumn(rows, 0);
    // The root has nothing above it and so gets no ".." row.
    if (s.currentPath != QLatin1String("/")) {
      auto* up = rowButton(Glyph::expandMore, QStringLiteral(".."), theme.mutedText, QStringLiteral("upload-up-row"), rows);
      QObject::connect(up, &QToolButton::clicked, this, [weak] {
        if (auto r = weak.lock()) spawn(r->navigateUp(), "upload.navigate_up");
      });
      rv->addWidget(up);
    }
    for (const UploadRemoteDir& d : s.directories) {
      auto* row = rowButton(Glyph::folder, d.name, DesignColors::primary(), QStringLiteral("upload-dir-row"), rows);
      row->setToolTip(d.path);
      const QString path = d.path;
      QObject::connect(row, &QToolButton::clicked, this, [weak, path] {
        if (auto r = weak.lock()) spawn(r->navigateTo(path), "upload.navigate");
      });
      rv->addWidget(row);
    }
    // The new-folder row.
    if (!creatingFolder_) {
      auto* add = rowButton(Glyph::add, text("uploadNewFolder", "New Folder"), DesignColors::primary(),
                            QStringLiteral("upload-new-folder"), rows);
      QObject::connect(add, &QToolButton::clicked, this, [this] {
        creatingFolder_ = true;
        // Makes the new field start empty, since the draft may still hold text that render saved
        // from the last field.
        folderDraft_.clear();
        render();
        // The field exists only after the render, and not even then if the run is now loading,
        // shows an error or has left the browse phase, hence the test.
        if (folderField_) folderField_->setFocus();
      });
      rv->addWidget(add);
    } else {
      auto* edit = new QWidget(rows);
      auto* eh = edgeRow(edit);
      auto* field = new QLineEdit(edit);
      field->setObjectName(QStringLiteral("upload-folder-name"));
      field->setPlaceholderText(text("uploadFolderName", "Folder name"));
      field->setText(folderDraft_);
      folderField_ = field;
      auto* ok = new QToolButton(edit);
      ok->setObjectName(QStringLiteral("upload-folder-confirm"));
      ok->setIcon(QIcon(glyphPixmap(Glyph::check, DesignColors::primary(), kRowGlyph, devicePixelRatioF())));
      auto* cancel = new QToolButton(edit);
      cancel->setObjectName(QStringLiteral("upload-folder-cancel"));
      cancel->setIcon(QIcon(glyphPixmap(Glyph::close, theme.mutedText, kRowGlyph, devicePixelRatioF())));
      eh->addWidget(field, 1);
      eh->addWidget(ok);
      eh->addWidget(cancel);
      // Runs for a click on ok and for Return in the field. Both senders are children of edit, so
      // the raw field pointer is valid whenever this is called, and the name is read before the
      // task starts.
      auto create = [this, weak, field] {
        std::shared_ptr<UploadRun> r = weak.lock();
        if (!r) return;
        const QString name = field->text();
        std::weak_ptr<bool> alive = alive_;
        QPointer<UploadSheet> self(this);
        // The lambda captures nothing and takes its values as parameters, because parameters are
        // copied into the coroutine frame. Captures would belong to the temporary lambda, which is
        // gone when this statement ends, while the task may still be waiting.
        spawn([](std::shared_ptr<UploadRun> r, QString name, QPointer<UploadSheet> self) -> QCoro::Task<void> {
          auto creating = r->createFolder(name);
          const std::optional<QString> failure = co_await std::move(creating);
          // The sheet may have been closed during the wait. The folder request has run its course
          // by then, and there is no view left to update.
          if (!self) co_return;
          // On failure the text goes to the message callback, if one was given, and the field
          // stays open with the name so that it can be changed and sent again.
          if (failure) {
            if (r->args().message) r->args().message(*failure);
            co_return;
          }
          // A blank name, such as two spaces, keeps the field open even though no failure came
          // back.
          if (name.trimmed().isEmpty()) co_return;
          self->creatingFolder_ = false;
          self->folderDraft_.clear();
          self->render();
        }(r, name, self), "upload.create_folder");
      };
      QObject::connect(ok, &QToolButton::clicked, this, create);
      QObject::connect(field, &QLineEdit::returnPressed, this, create);
      QObject::connect(cancel, &QToolButton::clicked, this, [this] {
        creatingFolder_ = false;
        folderDraft_.clear();
        render();
      });
      rv->addWidget(edit);
    }
    rv->addStretch(1);
    list->setWidget(rows);
    // Allows 40 pixels a row plus two rows for ".." and the new-folder entry, up to 220. Two
    // folders give 160; ten would give 480 and are held to 220, with the rest reached by
    // scrolling.
    list->setMinimumHeight(std::min(220, 40 * static_cast<int>(s.directories.size() + 2)));
    v->addWidget(list, 1);
  }

  // Paste switch and the chooser.
  auto* pasteRow = new QWidget(body_);
  auto* ph = edgeRow(pasteRow);
  auto* pasteLabel = new QLabel(text("uploadPastePaths", "Paste paths into terminal"), pasteRow);
  ph->addWidget(pasteLabel, 1);
  auto* paste = new AppSwitch(pasteRow);
  paste->setObjectName(QStringLiteral("upload-paste-switch"));
  paste->setCheckable(true);
  paste->setChecked(s.pastePaths);
  paste->applyTheme(theme);
  // Connected after setChecked, so that building the view does not send the run its own value back
  // as if the user had changed it.
  QObject::connect(paste, &QAbstractButton::toggled, this, [weak](bool on) {
    if (auto r = weak.lock()) r->setPastePaths(on);
  });
  ph->addWidget(paste);
  v->addWidget(pasteRow);

  auto* choose = new AppButton(ButtonVariant::filled, Glyph::uploadFile, text("uploadChooseFiles", "Choose Files"), body_);
  choose->setObjectName(QStringLiteral("upload-choose-files"));
  choose->applyTheme(theme);
  choose->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  QObject::connect(choose, &QAbstractButton::clicked, this, [weak] {
    if (auto r = weak.lock()) spawn(r->pickFiles(), "upload.pick");
  });
  v->addWidget(choose);
}

// Needs nothing from the run, as its content does not depend on the state; the next phase arrives
// through another render.
void UploadSheet::renderPicking() {
  auto* v = static_cast<QVBoxLayout*>(body_->layout());
  v->addWidget(busyBar(QStringLiteral("upload-picking"), body_));
  auto* label = new QLabel(text("uploadWaitingForPicker", "Waiting for file picker..."), body_);
  label->setAlignment(Qt::AlignCenter);
  v->addWidget(label);
}

// nextIndex serves both as the count in the title and as the index of the file in work. With five
// files and nextIndex 2 the title reads 2/5 and the third row is the current one.
void UploadSheet::renderUploading(UploadRun& run) {
  const ThemeData theme = dark_ ? AppTheme::dark() : AppTheme::light();
  const UploadSheetState& s = run.state();
  auto* v = static_cast<QVBoxLayout*>(body_->layout());
  std::weak_ptr<UploadRun> weak = run_;
  const int count = static_cast<int>(s.statuses.size());

  QWidget* action = nullptr;
  // Retry is tested first and so takes the place of Cancel when a notice stands and nothing is
  // running. Cancel needs files still to go and a batch not yet cancelled. In other cases action
  // stays null and the header has no button.
  if (s.notice && count > 0 && !s.running) {
    auto* retry = new AppButton(ButtonVariant::text, Glyph::refresh, text("uploadRetry", "Retry"));
    retry->setObjectName(QStringLiteral("upload-retry"));
    retry->applyTheme(theme);
    QObject::connect(retry, &QAbstractButton::clicked, this, [weak] {
      if (auto r = weak.lock()) r->retry();
    });
    action = retry;
  } else if (s.nextIndex < count && !s.cancelled) {
    auto* cancel = new AppButton(ButtonVariant::text, Glyph::none, text("uploadCancel", "Cancel"));
    cancel->setObjectName(QStringLiteral("upload-cancel"));
    cancel->setForegroundRole(ColorRole::error);
    cancel->applyTheme(theme);
    QObject::connect(cancel, &QAbstractButton::clicked, this, [weak] {
      if (auto r = weak.lock()) r->cancel();
    });
    action = cancel;
  }
  v->addWidget(header(static_cast<int>(Glyph::cloudUpload),
                      QStringLiteral("Uploading ") + QString::number(s.nextIndex) + QLatin1Char('/') +
                          QString::number(count),
                      action));

  if (s.waitingForChannel || s.notice || s.retrying) {
    auto* line = new QWidget(body_);
    line->setObjectName(QStringLiteral("upload-status-line"));
    auto* lh = edgeRow(line);
    // The sync glyph stands for waiting or retrying, the cloud-off glyph for a notice. If a notice
    // and a retry text are both set, the notice wins for the glyph and for the text.
    const bool turning = s.waitingForChannel || (s.retrying && !s.notice);
    lh->addWidget(glyphLabel(turning ? Glyph::sync : Glyph::cloudOff, kAmber, kStatusGlyph, line));
    // The last branch may read retrying without a test: the outer condition needs one of the
    // three, and the first two have been ruled out by then.
    auto* t = new QLabel(s.waitingForChannel
                             ? text("uploadWaitingForConnection", "Waiting for remote connection. Selected files are ready.")
                             : s.notice ? *s.notice : *s.retrying,
                         line);
    t->setObjectName(QStringLiteral("upload-notice"));
    t->setWordWrap(true);
    t->setTextFormat(Qt::PlainText);
    setTextColour(t, kAmber);
    lh->addWidget(t, 1);
    v->addWidget(line);
  }

  // The part of the current file already sent, added to the finished ones below. The bound check
  // comes before the index because nextIndex equals count when the batch is through.
  double current = 0;
  if (!s.cancelled && s.nextIndex < count) {
    const UploadFileStatus& st = s.statuses[s.nextIndex];
    if (!st.done && !st.failed) current = st.progress();
  }
  auto* bar = new QProgressBar(body_);
  bar->setObjectName(QStringLiteral("upload-batch-progress"));
  bar->setRange(0, 1000);
  bar->setTextVisible(false);
  bar->setFixedHeight(6);
  // With four files, nextIndex 1 and half of the current file sent, (1 + 0.5) / 4 is 0.375, which
  // sets 375 of 1000. An empty batch is handled first to avoid dividing by zero.
  bar->setValue(count == 0 ? 0 : static_cast<int>(std::clamp((s.nextIndex + current) / count, 0.0, 1.0) * 1000));
  v->addWidget(bar);

  for (int i = 0; i < count; ++i) {
    const UploadFileStatus& st = s.statuses[i];
    auto* row = new QWidget(body_);
    row->setObjectName(QStringLiteral("upload-file-row"));
    auto* rh = new QHBoxLayout(row);
    rh->setContentsMargins(0, 2, 0, 2);
    Glyph mark = Glyph::none;
    QColor markColor = theme.mutedText;
    // The file's own result is tested before its position, so a done or failed file keeps its mark
    // even while nextIndex points at it. The block mark covers files not yet reached and, after a
    // cancel, the unfinished one that was in work.
    if (st.done) {
      mark = Glyph::checkCircle;
      markColor = kGreen;
    } else if (st.failed) {
      mark = Glyph::error;
      markColor = theme.colors.error;
    } else if (i == s.nextIndex && !s.cancelled) {
      mark = Glyph::sync;
      markColor = DesignColors::primary();
    } else {
      mark = Glyph::block;
    }
    rh->addWidget(glyphLabel(mark, markColor, kStatusGlyph, row));
    auto* middle = new QVBoxLayout;
    auto* name = new QLabel(row);
    name->setObjectName(QStringLiteral("upload-file-name"));
    name->setTextFormat(Qt::PlainText);
    // The cut falls in the middle, so the start of a long name and its extension both stay
    // readable within 320 pixels.
    name->setText(QFontMetrics(name->font()).elidedText(st.name, Qt::ElideMiddle, 320));
    setTextColour(name, st.failed ? theme.colors.error : theme.textColor);
    middle->addWidget(name);
    // A bar appears just for a file that is partly sent; waiting, done and failed files have none.
    if (!st.done && !st.failed && st.sentBytes > 0) {
      auto* fileBar = new QProgressBar(row);
      fileBar->setRange(0, 1000);
      fileBar->setTextVisible(false);
      fileBar->setFixedHeight(3);
      fileBar->setValue(static_cast<int>(st.progress() * 1000));
      middle->addWidget(fileBar);
    }
    rh->addLayout(middle, 1);
    QString status;
    // Failure is tested first, so a file that broke off halfway reads "Failed" and not its byte
    // counts; the reason, if known, is in the tooltip. A file under way shows sent and total size,
    // a waiting or done one its size alone.
    if (st.failed) {
      status = QStringLiteral("Failed");
    } else if (!st.done && st.sentBytes > 0) {
      status = formatUploadSize(st.sentBytes) + QStringLiteral(" / ") + formatUploadSize(st.size);
    } else {
      status = formatUploadSize(st.size);
    }
    auto* right = new QLabel(status, row);
    right->setObjectName(QStringLiteral("upload-file-status"));
    setTextColour(right, st.failed ? theme.colors.error : theme.mutedText);
    if (st.failed && st.error) right->setToolTip(*st.error);
    rh->addWidget(right);
    v->addWidget(row);
  }
}

}  // namespace wendrake
