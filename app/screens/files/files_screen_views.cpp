// The files screen's rows with their thumbnails and actions, the recent view, the
// git view and its diff sheet.

#include <QApplication>
#include <QDir>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/glyph.h"
#include "app/components/paint_helpers.h"
#include "app/components/themed.h"
#include "app/providers/download_manager_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/theme_provider.h"
#include "app/screens/files/file_kind.h"
#include "app/screens/files/file_preview_sheet.h"
#include "app/screens/files/files_row_parts.h"
#include "app/screens/files/files_screen.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/files/daemon_file_service.h"
#include "app/providers/l10n_source.h"
#include "app/utils/files_size.h"
#include "app/utils/relative_age.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/storage/preference_store.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

// The helper takes now first and the file's time second, the reverse of this signature, so keep
// the swap when editing the call.
QString filesRelTime(qint64 modifiedMs, qint64 nowMs) {
  return formatRelativeAge(nowMs, modifiedMs, {.agoSuffix = true, .weeks = false, .seconds = true, .months = true});
}

// Shortens a path under base to a relative mention. With base "/a/b", "/a/b/c.txt" becomes
// "@./c.txt", while the sibling "/a/bc" stays "@/a/bc".
QString filesMentionText(const QString& path, const QString& base) {
  if (!base.isEmpty()) {
    // The closing slash makes the match stop at a folder boundary; a base that already ends in
    // one, such as "/", is not given a second.
    const QString prefix = base.endsWith(u'/') ? base : base + u'/';
    // The size test leaves out a path equal to the prefix itself, which would otherwise turn into
    // a bare "@./".
    if (path.startsWith(prefix) && path.size() > prefix.size()) return QStringLiteral("@./") + path.mid(prefix.size());
  }
  return u'@' + path;
}

QString filesRecentName(const QString& path, const QString& root) {
  const QString prefix = root.endsWith(u'/') ? root : root + u'/';
  // An empty root yields the prefix "/", so without the isEmpty() test an absolute path would lose
  // its leading slash and look relative.
  if (!root.isEmpty() && path.startsWith(prefix)) return path.mid(prefix.size());
  return path;
}

// With branch "main", 2 ahead and 1 behind, this gives "branch main · ↑2 · ↓1"; zero counts are
// left out. Without a branch, the folder is named instead.
QString filesGitBranchLabel(const std::optional<QString>& branch, int ahead, int behind, const QString& folder) {
  if (!branch) return QStringLiteral("git status under ") + folder;
  QStringList parts{QStringLiteral("branch ") + *branch};
  if (ahead > 0) parts << QStringLiteral("↑") + QString::number(ahead);
  if (behind > 0) parts << QStringLiteral("↓") + QString::number(behind);
  return parts.join(QStringLiteral(" · "));
}

// Worktree changes win: a file with both staged and unstaged edits gets its unstaged diff, and the
// staged one is chosen only when the worktree side is unchanged.
bool filesGitDiffStaged(const GitFile& file) { return file.worktreeDirty() ? false : file.staged(); }

QString filesText(ProviderContainer& c, const char* key, const char* english) {
  return dlString(c, QString::fromLatin1(key), QString::fromUtf8(english));
}

// The layout is built on list_, so list_ has to be declared before column_ in the class. The
// widget has no parent until showIn() hands it to a scroll area.
FilesListBody::FilesListBody(const QString& objectName) : list_(new QWidget()), column_(new QVBoxLayout(list_)) {
  list_->setObjectName(objectName);
  column_->setContentsMargins(0, 4, 0, 4);
  column_->setSpacing(0);
}

// Makes the label as a child of list_ but does not place it; the caller passes it to fill() or
// failure() for that. An empty colour leaves the inherited one.
QLabel* FilesListBody::line(const QString& name, const QString& text, const QString& colour, bool wrap) const {
  auto* label = new QLabel(text, list_);
  label->setObjectName(name);
  label->setAlignment(Qt::AlignCenter);
  if (wrap) label->setWordWrap(true);
  if (!colour.isEmpty()) label->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
  return label;
}

// The stretch factor lets the single state widget take the free height, so its centred text lands
// mid-list.
void FilesListBody::fill(QWidget* state) const { column_->addWidget(state, 1); }

void FilesListBody::failure(QLabel* text, const QString& retryName, const QString& retryLabel, std::function<void()> retry,
                            QWidget* icon) const {
  auto* button = new QToolButton(list_);
  button->setObjectName(retryName);
  button->setText(retryLabel);
  // With the button as context object, the connection and the retry closure it holds go away
  // together with the button.
  QObject::connect(button, &QToolButton::clicked, button, std::move(retry));
  // Equal stretches here and below the button keep the icon, text and button together in the
  // vertical middle.
  column_->addStretch(1);
  if (icon) column_->addWidget(icon);
  column_->addWidget(text);
  column_->addWidget(button, 0, Qt::AlignHCenter);
  column_->addStretch(1);
}

void FilesListBody::addRow(QWidget* row) const { column_->addWidget(row); }

// Call this after the last addRow(): the stretch takes up the spare height, so a short list stays
// at the top instead of spreading out.
void FilesListBody::endRows() const { column_->addStretch(1); }

// Swaps this body in for the one on show. The scroll area takes ownership of list_ and deletes its
// former widget, so pointers to old rows are dead afterwards.
void FilesListBody::showIn(QScrollArea* scroll) const {
  // Read before the swap, because setWidget() puts the scroll bars back to zero. Setting it again
  // clamps to the new range if the list got shorter.
  const int scrolled = scroll->verticalScrollBar()->value();
  scroll->setWidget(list_);
  scroll->verticalScrollBar()->setValue(scrolled);
}

namespace {

constexpr int kFilesLeading = 44;
constexpr int kFilesRowIcon = 22;

// The 44 px thumbnail of an image row: a ring while loading, the picture when there
// is one, else an image icon. Loads once for its life.
class FilesImageThumb final : public QWidget {
 public:
  // Loading starts right in the constructor, so building a row is enough to request its picture.
  FilesImageThumb(std::function<QCoro::Task<std::optional<QByteArray>>()> loader, QColor tint, QColor icon,
                  QWidget* parent)
      : QWidget(parent), tint_(tint), icon_(icon) {
    setObjectName(QStringLiteral("files-thumb"));
    setFixedSize(kFilesLeading, kFilesLeading);
    spawn(run(std::move(loader)), "files.thumb");
  }
  // True once the load has ended, with or without a picture; hasPicture() tells the two apart.
  bool finished() const { return finished_; }
  bool hasPicture() const { return !picture_.isNull(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    if (!finished_) {
      QColor t = tint_;
      t.setAlpha(40);
      paintRoundedFill(p, r, t, 8);
      p.setPen(QPen(tint_, 2));
      p.setBrush(Qt::NoBrush);
      // Qt counts arc angles in sixteenths of a degree, and a negative span runs clockwise: this
      // draws three quarters of a circle from twelve o'clock, 16 px across.
      p.drawArc(r.adjusted(14, 14, -14, -14), 90 * 16, -270 * 16);
      return;
    }
    if (picture_.isNull()) {
      p.drawPixmap(QRect((width() - kFilesRowIcon) / 2, (height() - kFilesRowIcon) / 2, kFilesRowIcon, kFilesRowIcon),
                   glyphPixmap(Glyph::image, icon_, kFilesRowIcon, devicePixelRatioF()));
      return;
    }
    QPainterPath clip;
    clip.addRoundedRect(r, 8, 8);
    p.setClipPath(clip);
    // Scales to cover the square and lets the clip cut the overhang. A 100x50 picture becomes
    // 88x44 and is drawn from x = -22, so its middle shows.
    const QSize covered = picture_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    p.drawImage(QRect((width() - covered.width()) / 2, (height() - covered.height()) / 2, covered.width(), covered.height()),
                picture_);
  }

 private:
  // The loader is taken by value so that it and its captures live in the coroutine frame for as
  // long as the load is suspended.
  QCoro::Task<void> run(std::function<QCoro::Task<std::optional<QByteArray>>()> loader) {
    // The row may be deleted during the wait, so no member is touched after co_await until this
    // pointer has been tested.
    QPointer<FilesImageThumb> self(this);
    auto loading = loader();
    const std::optional<QByteArray> bytes = co_await std::move(loading);
    if (!self) co_return;
    if (bytes) {
      QImage image = QImage::fromData(*bytes);
      // Only pictures wider than the limit are reduced, which keeps memory per row down; smaller
      // ones are kept at their own size.
      if (!image.isNull() && image.width() > kFilesThumbPreviewSide)
        image = image.scaledToWidth(kFilesThumbPreviewSide, Qt::SmoothTransformation);
      picture_ = image;
    }
    // Set for missing or undecodable bytes too; otherwise the ring would stay up instead of giving
    // way to the image icon.
    finished_ = true;
    update();
  }

  QColor tint_;
  QColor icon_;
  QImage picture_;
  bool finished_ = false;
};

}  // namespace

// ---- rows ----

QWidget* FilesScreen::makeRow(const RemoteFile& file) {
  const ThemeData& theme = container_.read(appThemeProvider);
  const QColor muted = roleColor(theme, ColorRole::muted);
  // The highlight may be given as a full path or as a bare name; either one marks the row.
  const bool highlighted = _highlighted && (*_highlighted == file.path || *_highlighted == file.name);
  auto* row = new FilesTapRow();
  row->setObjectName(QStringLiteral("files-row:") + file.path);
  row->highlighted = highlighted;
  row->tint = theme.colors.primary;
  row->tint.setAlphaF(0.12);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(16, 4, 8, 4);
  line->setSpacing(12);
  const QString ext = previewExtension(file.name);
  QWidget* leading = nullptr;
  // Folders are tested before extensions, so a folder called "shots.png" gets the folder icon and
  // no thumbnail load.
  if (file.isDir) {
    auto* icon = new QLabel(row);
    icon->setPixmap(glyphPixmap(Glyph::folder, theme.colors.primary, kFilesRowIcon, devicePixelRatioF()));
    leading = icon;
  } else if (isImageExtension(ext)) {
    leading = new FilesImageThumb([this, file] { return _loadThumb(file); }, theme.colors.primary, muted, row);
  } else if (isVideoExtension(ext)) {
    auto* badge = new QLabel(QStringLiteral("▶"), row);
    badge->setObjectName(QStringLiteral("files-video-badge"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(32, 32);
    badge->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,40); color: %4; border-radius: 6px;")
                             .arg(theme.colors.primary.red())
                             .arg(theme.colors.primary.green())
                             .arg(theme.colors.primary.blue())
                             .arg(theme.colors.primary.name()));
    leading = badge;
  } else {
    auto* icon = new QLabel(row);
    icon->setPixmap(glyphPixmap(Glyph::file, muted, kFilesRowIcon, devicePixelRatioF()));
    leading = icon;
  }
  // Icon, badge and thumbnail differ in size; the fixed box around them keeps the titles of all
  // rows on one left edge.
  auto* box = new QWidget(row);
  box->setFixedSize(kFilesLeading, kFilesLeading);
  auto* boxLayout = edgeRow(box);
  boxLayout->addWidget(leading, 0, Qt::AlignCenter);
  line->addWidget(box);

  auto* texts = new QVBoxLayout();
  texts->setSpacing(1);
  // A name can carry a relative folder: "src/app/main.cpp" shows "main.cpp" as the title and
  // "src/app" beneath it.
  const qsizetype slash = file.name.lastIndexOf(u'/');
  auto* title = new QLabel(slash < 0 ? file.name : file.name.mid(slash + 1), row);
  title->setObjectName(QStringLiteral("files-row-name"));
  title->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.onSurface.name()));
  texts->addWidget(title);
  // Strictly greater than zero, because a name such as "/x" has nothing before its slash and would
  // give an empty folder line.
  if (slash > 0) {
    auto* folder = new QLabel(file.name.left(slash), row);
    folder->setObjectName(QStringLiteral("files-row-folder"));
    folder->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(muted.name()));
    texts->addWidget(folder);
  }
  // Folders show no size and files without a time show no age; if neither is known, the line is
  // left out.
  QStringList meta;
  if (!file.isDir) meta << _fmtSize(file.size);
  if (file.modifiedAtMs) meta << filesRelTime(*file.modifiedAtMs, Clock::current().wallMillis());
  if (!meta.isEmpty()) {
    auto* m = new QLabel(meta.join(QStringLiteral(" · ")), row);
    m->setObjectName(QStringLiteral("files-row-meta"));
    m->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(muted.name()));
    texts->addWidget(m);
  }
  line->addLayout(texts, 1);
  auto* mention = glyphToolButton(row, QStringLiteral("files-row-mention"),
                                 filesText(container_, "filesMentionInTerminal", "Mention in terminal"),
                                 Glyph::attachment, muted);
  connect(mention, &QToolButton::clicked, this, [this, file] { _mentionFile(file); });
  line->addWidget(mention);
  if (!file.isDir) {
    auto* download = glyphToolButton(row, QStringLiteral("files-row-download"),
                                    filesText(container_, "filesDownloadToPhone", "Download to this phone"),
                                    Glyph::doubleArrowDown, theme.colors.primary);
    connect(download, &QToolButton::clicked, this, [this, file] { _enqueueDownload(file); });
    line->addWidget(download);
  }
  row->onTap = [this, file] {
    if (file.isDir) {
      _navigateTo(file.path);
    } else {
      _showFilePreview(file);
    }
  };
  // Folders get no long press, since preview, download and the action sheet deal with files.
  if (!file.isDir) row->onLongPress = [this, file] { _showFileActions(file); };
  // Registers the row under its path so that it can be found again; the pointer is valid only as
  // long as the row.
  rowKeys_.insert(file.path, row);
  return row;
}

void FilesScreen::_mentionFile(const RemoteFile& file) {
  // The recent tab lists files relative to its own root, so the mention is shortened against that
  // root there and against the open folder elsewhere.
  const QString base = tab_ == FilesTab::recent ? _recentRoot : _currentPath;
  const QString text = filesMentionText(file.path, base);
  if (params_.onMention) params_.onMention(text);
  // Removing before prepending keeps the list free of duplicates with the latest mention first:
  // mentioning b in [a, b] gives [b, a].
  _mentionedPaths.removeAll(file.path);
  _mentionedPaths.prepend(file.path);
  rerender();
}

void FilesScreen::_enqueueDownload(const RemoteFile& file) {
  DownloadManagerNotifier& downloads = container_.read(downloadManagerProvider);
  downloads.enqueueFiles(params_.connectionId, {DownloadFileRequest{file.name, file.path, file.size}});
  // On a desktop the file goes to a folder the user has to find: name it.
  const QString folder = downloads.downloadsFolder();
  if (params_.onMessage)
    params_.onMessage(QStringLiteral("Downloading ") + file.name +
                      (folder.isEmpty() ? QString() : QStringLiteral(" to ") + QDir::toNativeSeparators(folder)));
}

void FilesScreen::_showFilePreview(const RemoteFile& file) {
  FilePreviewParams p;
  p.fileService = params_.fileService;
  p.path = file.path;
  p.name = file.name;
  p.size = file.size;
  p.connectionId = params_.connectionId;
  p.scopeKey = params_.scopeKey;
  p.paneId = params_.paneId;
  p.onMessage = params_.onMessage;
  // The sheet keeps this callback, so it holds a guarded pointer and does nothing once the screen
  // is gone.
  p.onDownload = [self = QPointer<FilesScreen>(this), file] {
    if (self) self->_enqueueDownload(file);
  };
  showFilePreviewSheet(this, container_, std::move(p));
}

void FilesScreen::_showFileActions(const RemoteFile& file) {
  OverlayHost* host = OverlayHost::of(this);
  if (!host) return;
  const ThemeData& theme = container_.read(appThemeProvider);
  auto* sheet = new QWidget();
  sheet->setObjectName(QStringLiteral("files-actions-sheet"));
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(16, 12, 16, 16);
  auto* name = new QLabel(file.name, sheet);
  name->setObjectName(QStringLiteral("files-actions-name"));
  QFont mono = Fonts::terminal(9);
  // Setting a pixel size replaces the point size passed to Fonts::terminal().
  mono.setPixelSize(13);
  name->setFont(mono);
  column->addWidget(name);
  QPointer<FilesScreen> self(this);
  // Captures by reference, which is fine only because it is called within this function; the run
  // closures outlive it and therefore capture by value.
  const auto entry = [&](const QString& objectName, const QString& label, Glyph glyph, std::function<void()> run) {
    auto* b = new QPushButton(QIcon(glyphPixmap(glyph, theme.colors.onSurface, 18, sheet->devicePixelRatioF())), label, sheet);
    b->setObjectName(objectName);
    b->setFlat(true);
    b->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 10px 4px; color: %1; }")
                         .arg(theme.colors.onSurface.name()));
    connect(b, &QPushButton::clicked, sheet, std::move(run));
    column->addWidget(b);
  };
  entry(QStringLiteral("files-action-preview"), filesText(container_, "filesPreview", "Preview"), Glyph::visibility,
        [sheet, self, file] {
          // The sheet is closed first so that the preview does not open on top of it.
          OverlayHost::close(sheet);
          if (self) self->_showFilePreview(file);
        });
  entry(QStringLiteral("files-action-download"), filesText(container_, "filesDownloadToPhone", "Download to this phone"),
        Glyph::doubleArrowDown, [sheet, self, file] {
          OverlayHost::close(sheet);
          if (self) self->_enqueueDownload(file);
        });
  entry(QStringLiteral("files-action-copy"), filesText(container_, "filesCopyPath", "Copy path"), Glyph::paste,
        [sheet, self, file] {
          // Copying needs no screen, so it happens before the self test; only the notice
          // afterwards depends on it.
          QApplication::clipboard()->setText(file.path);
          OverlayHost::close(sheet);
          if (!self) return;
          if (OverlayHost* h = OverlayHost::of(self)) {
            (void)h->snackBars().show(
                SnackBar{filesText(self->container_, "filesPathCopied", "Path copied"), Millis(1000)});
          }
        });
  // Runs after the entries are added, so the theme reaches every child of the sheet.
  applyThemeToTree(sheet, theme);
  (void)host->showModalBottomSheet(sheet);
}

}  // namespace wendrake
