// The files screen's git view: the branch, the changed files of the repository and
// the diff sheet of one file.

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/glyph.h"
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
#include "app/utils/files_size.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/storage/preference_store.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace {

// The sheet with one file's diff, coloured by line.
class FilesGitDiffSheet final : public QWidget {
 public:
  // The container is kept by reference and has to outlive the sheet, while the service is shared
  // and the file copied. body_ is created and given its loading label before load is spawned,
  // because load replaces that label.
  FilesGitDiffSheet(ProviderContainer& container, std::shared_ptr<DaemonFileService> files, QString folder, GitFile file)
      : container_(container), files_(std::move(files)), folder_(std::move(folder)), file_(std::move(file)) {
    setObjectName(QStringLiteral("files-git-diff-sheet"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute, and
    // the rounded surface set below would not show.
    setAttribute(Qt::WA_StyledBackground, true);
    const ThemeData& theme = container_.read(appThemeProvider);
    setStyleSheet(QStringLiteral("#files-git-diff-sheet { background: %1; border-top-left-radius: 16px; "
                                 "border-top-right-radius: 16px; } QLabel { color: %2; }")
                      .arg(theme.colors.surface.name(), theme.colors.onSurface.name()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(16, 4, 8, 4);
    auto* title = new QLabel(file_.path, this);
    title->setObjectName(QStringLiteral("files-diff-title"));
    QFont mono = Fonts::terminal(9);
    mono.setPixelSize(13);
    title->setFont(mono);
    header->addWidget(title, 1);
    auto* close = glyphToolButton(this, QStringLiteral("files-diff-close"), QStringLiteral("Close"), Glyph::close,
                                 theme.colors.onSurface);
    connect(close, &QToolButton::clicked, this, [this] { OverlayHost::close(this); });
    header->addWidget(close);
    column->addLayout(header);
    auto* line = new QWidget(this);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(theme.divider.color.name()));
    column->addWidget(line);
    body_ = edgeScrollArea(this);
    body_->setObjectName(QStringLiteral("files-diff-body"));
    column->addWidget(body_, 1);
    setBody(new QLabel(QStringLiteral("Loading…")));
    spawn(load(), "files.git_diff");
  }
  // True until the reply arrives. After that either error holds the failure, or diff holds the
  // text as received, which can be blank when there is nothing to show.
  bool loading() const { return loading_; }
  const QString& diff() const { return diff_; }
  const std::optional<QString>& error() const { return error_; }

 private:
  QCoro::Task<void> load() {
    // The sheet can be closed while git is being asked. The guarded pointer then turns null, which
    // cancels the request through gone and stops the coroutine before it touches a member. files
    // is a copy, so the service outlives the sheet here.
    QPointer<FilesGitDiffSheet> self(this);
    std::shared_ptr<DaemonFileService> files = files_;
    const DaemonFileService::Cancel gone = [self] { return self.isNull(); };
    const QString folder = folder_;
    const QString path = file_.path;
    const bool staged = filesGitDiffStaged(file_);
    auto asking = files->gitDiff(folder, path, staged, gone);
    const DaemonResult<QString> r = co_await std::move(asking);
    if (!self) co_return;
    loading_ = false;
    if (!r.ok()) {
      error_ = r.error().message;
      auto* label = new QLabel(*error_);
      label->setObjectName(QStringLiteral("files-diff-error"));
      label->setAlignment(Qt::AlignCenter);
      label->setWordWrap(true);
      setBody(label);
      co_return;
    }
    diff_ = r.value();
    // A diff of nothing but white space counts as empty, though diff_ keeps it unchanged.
    if (diff_.trimmed().isEmpty()) {
      auto* label = new QLabel(filesText(container_, "filesNoDiffToShow", "No diff to show"));
      label->setObjectName(QStringLiteral("files-diff-empty"));
      label->setAlignment(Qt::AlignCenter);
      setBody(label);
      co_return;
    }
    const ThemeData& theme = container_.read(appThemeProvider);
    QString html = QStringLiteral("<pre style=\"margin:0; font-family:'%1'; font-size:11.5px;\">").arg(QString::fromLatin1(Fonts::kTerminalFamily));
    for (const QString& l : diff_.split(u'\n')) {
      QColor c = theme.colors.onSurface;
      // The three-character file headers are kept out of the added and removed colours and fall
      // through to the muted branch. So "+int x;" is green and "-int x;" red, "+++ b/x.cpp" is
      // muted, "@@ -1,3 +1,4 @@" takes the primary colour, and a context line keeps the surface
      // text colour.
      if (l.startsWith(u'+') && !l.startsWith(QLatin1String("+++"))) {
        c = QColor(0xFF3FB950);
      } else if (l.startsWith(u'-') && !l.startsWith(QLatin1String("---"))) {
        c = QColor(0xFFEF4444);
      } else if (l.startsWith(QLatin1String("@@"))) {
        c = theme.colors.primary;
      } else if (l.startsWith(QLatin1String("diff ")) || l.startsWith(QLatin1String("index ")) ||
                 l.startsWith(QLatin1String("+++")) || l.startsWith(QLatin1String("---"))) {
        c = roleColor(theme, ColorRole::muted);
      }
      // Escaping makes a source line such as <b> appear as written instead of acting as markup.
      // Both values go in through one arg call, which does not look at inserted text again, so a
      // %1 inside the diff stays as it is. Two chained calls would replace it.
      html += QStringLiteral("<span style=\"color:%1\">%2</span>\n").arg(c.name(), l.isEmpty() ? QStringLiteral(" ") : l.toHtmlEscaped());
    }
    html += QStringLiteral("</pre>");
    auto* text = new QLabel(html);
    text->setObjectName(QStringLiteral("files-diff-text"));
    text->setTextFormat(Qt::RichText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setContentsMargins(12, 8, 12, 8);
    setBody(text);
  }
  // The scroll area takes ownership of the new widget and deletes the one it held, so callers must
  // not keep a pointer to an earlier body.
  void setBody(QWidget* w) { body_->setWidget(w); }

  ProviderContainer& container_;
  std::shared_ptr<DaemonFileService> files_;
  QString folder_;
  GitFile file_;
  QScrollArea* body_;
  bool loading_ = true;
  QString diff_;
  std::optional<QString> error_;
};

}  // namespace

// ---- git ----

void FilesScreen::_loadGit() {
  ++gitLoads_;
  spawn(_runLoadGit(), "files.git");
}

QCoro::Task<void> FilesScreen::_runLoadGit() {
  AliveToken alive = alive_.token();
  std::shared_ptr<DaemonFileService> files = params_.fileService;
  if (!files) co_return;
  // The outcome of the last load is cleared before the first wait. The old files stay in _gitFiles
  // until the reply, but renderGit tests the loading flag first and does not show them. In this
  // method viewsVersion_ is raised before each rerender.
  _gitLoading = true;
  _gitError.reset();
  _notARepo = false;
  ++viewsVersion_;
    rerender();
  // A copy, because the screen may move to another folder during the waits. Both requests below
  // have to ask about the same one.
  const QString folder = _currentPath;
  const DaemonFileService::Cancel gone = [alive] { return !alive; };
  auto asking = files->gitStatus(folder, gone);
  const DaemonResult<QString> r = co_await std::move(asking);
  if (!alive) co_return;
  // Shared by the two replies, since either can report that there is no repository. Files and
  // branch are emptied so that nothing from an earlier folder remains.
  const auto notRepo = [this] {
    _notARepo = true;
    _gitFiles.clear();
    _gitBranch.reset();
    _gitLoading = false;
    _gitLoaded = true;
    ++viewsVersion_;
    rerender();
  };
  if (!r.ok()) {
    if (r.error().kind == DaemonError::Kind::notGitRepository) {
      notRepo();
      co_return;
    }
    // The branch and files of the last load are left in place here. renderGit tests the error
    // before the list, so the message and its retry button show instead.
    _gitError = QStringLiteral("Failed to read git status: ") + r.error().message;
    _gitLoading = false;
    _gitLoaded = true;
    ++viewsVersion_;
    rerender();
    co_return;
  }
  // The status names files from the repository's top folder, wherever it was asked.
  auto topping = files->gitTopLevel(folder, gone);
  const DaemonResult<QString> top = co_await std::move(topping);
  if (!alive) co_return;
  if (!top.ok() && top.error().kind == DaemonError::Kind::notGitRepository) {
    notRepo();
    co_return;
  }
  // Asked in /srv/app/src of a repository at /srv/app, this becomes /srv/app, and a changed file
  // is named src/a.cpp from there. If the request fails for another reason or returns nothing, the
  // asked folder is used.
  _gitTop = top.ok() && !top.value().isEmpty() ? top.value() : folder;
  const GitStatus status = GitStatus::parse(r.value(), _gitTop);
  _gitBranch = status.branch;
  _gitAhead = status.ahead;
  _gitBehind = status.behind;
  _gitFiles = status.files;
  _gitLoading = false;
  _gitLoaded = true;
  ++viewsVersion_;
    rerender();
}

QString FilesScreen::_gitBranchLabel() const { return filesGitBranchLabel(_gitBranch, _gitAhead, _gitBehind, _currentPath); }

void FilesScreen::_showGitDiff(const GitFile& file) {
  // Git has no diff for a file it does not track, so its content is previewed instead. The entry
  // gets size 0 and no time, because neither is known from the status.
  if (file.untracked()) {
    _showFilePreview(RemoteFile{file.fullPath, file.path, 0, std::nullopt, false});
    return;
  }
  OverlayHost* host = OverlayHost::of(this);
  if (!host) return;
  SheetOptions options;
  options.initialHeight = 0.7;
  options.minHeight = 0.4;
  options.maxHeight = 0.95;
  // The diff sheet paints its own surface with rounded top corners.
  options.noBackground = true;
  (void)host->showModalBottomSheet(
      new FilesGitDiffSheet(container_, params_.fileService, _gitTop.isEmpty() ? _currentPath : _gitTop, file), options);
}

QWidget* FilesScreen::makeGitRow(const GitFile& file) {
  const ThemeData& theme = container_.read(appThemeProvider);
  const QColor muted = roleColor(theme, ColorRole::muted);
  auto* row = new FilesTapRow();
  row->setObjectName(QStringLiteral("files-git-row:") + file.path);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(16, 4, 8, 4);
  line->setSpacing(12);
  auto* badge = new QLabel(file.badge(), row);
  badge->setObjectName(QStringLiteral("files-git-badge"));
  badge->setAlignment(Qt::AlignCenter);
  badge->setFixedSize(30, 22);
  const QColor c = file.color();
  // An alpha of 38 out of 255 gives the badge a background of about 15 percent of its text colour.
  // Each single arg fills the lowest marker left, so red, green and blue take %1 to %3 and the
  // last call fills %4 and %5.
  badge->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,38); color: %4; border-radius: 4px; font-family: '%5';")
                           .arg(c.red())
                           .arg(c.green())
                           .arg(c.blue())
                           .arg(c.name(), QString::fromLatin1(Fonts::kTerminalFamily)));
  line->addWidget(badge);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(1);
  auto* title = new QLabel(file.path, row);
  title->setObjectName(QStringLiteral("files-git-path"));
  title->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.onSurface.name()));
  auto* label = new QLabel(file.statusLabel(), row);
  label->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(muted.name()));
  texts->addWidget(title);
  texts->addWidget(label);
  line->addLayout(texts, 1);
  // The handlers below capture copies of entry and file. A reload replaces _gitFiles, and a
  // reference into the old list would dangle while the row is still on screen.
  const RemoteFile entry{file.fullPath, file.path, 0, std::nullopt, false};
  auto* mention = glyphToolButton(row, QStringLiteral("files-row-mention"),
                                 filesText(container_, "filesMentionInTerminal", "Mention in terminal"),
                                 Glyph::attachment, muted);
  connect(mention, &QToolButton::clicked, this, [this, entry] { _mentionFile(entry); });
  line->addWidget(mention);
  row->onTap = [this, file] { _showGitDiff(file); };
  row->onLongPress = [this, entry] { _showFileActions(entry); };
  return row;
}

void FilesScreen::renderGit() {
  const ThemeData& theme = container_.read(appThemeProvider);
  const QString muted = roleColor(theme, ColorRole::muted).name();
  gitHeader_->setText(_gitBranchLabel());
  const FilesListBody body(QStringLiteral("files-git-list"));
  const auto centred = [&](const QString& name, const QString& text) { return body.line(name, text, muted, true); };
  // The order of the tests decides what shows, as several can hold at once: loading hides an old
  // list, and a missing repository or an error hides what is left in _gitFiles.
  if (_gitLoading) {
    body.fill(centred(QStringLiteral("files-git-loading"), QStringLiteral("Loading…")));
  } else if (_notARepo) {
    body.fill(centred(QStringLiteral("files-git-not-repo"), QStringLiteral("Not a git repository\n") + _currentPath));
  } else if (_gitError) {
    body.failure(centred(QStringLiteral("files-git-error"), *_gitError), QStringLiteral("files-git-retry"),
                 filesText(container_, "filesRetry", "Retry"), [this] { _loadGit(); });
  } else if (_gitFiles.empty()) {
    // An empty list means a clean tree only after a load has finished. Before the first one the
    // body stays blank, so the screen does not claim a result it lacks.
    if (_gitLoaded) {
      body.fill(centred(QStringLiteral("files-git-clean"),
                        QStringLiteral("✓ ") + filesText(container_, "filesWorkingTreeClean", "Working tree clean")));
    }
  } else {
    body.rows(_gitFiles, [this](const GitFile& file) { return makeGitRow(file); });
  }
  body.showIn(gitScroll_);
}

}  // namespace wendrake
