/*
 * Runs the page that browses one machine's folders, with three tabs kept in step with a single
 * current folder. A start-up coroutine picks the folder and tab, then lists the folder; later
 * navigation, retries and landed uploads go through the same listing coroutine. Results are
 * written to members and followed by rerender(), and render() compares them with what was last
 * drawn to decide how much to rebuild. Coroutines hold an alive token and check it after a
 * co_await before touching the screen again. Download and upload listeners compare new provider
 * state with a remembered earlier one, so just the differences cause a notice or a new listing.
 */
#include "app/screens/files/files_screen.h"

#include <algorithm>
#include <utility>

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/download_toast.h"
#include "app/components/glyph.h"
#include "app/components/themed.h"
#include "app/components/transfers_sheet.h"
#include "app/providers/connections_provider.h"
#include "app/providers/download_manager_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/operation_journal_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/theme_provider.h"
#include "app/providers/upload_providers.h"
#include "app/screens/files/files_row_parts.h"
#include "app/services/device/url_launcher.h"
#include "app/services/files/daemon_file_service.h"
#include "app/services/files/downloaded_file_actions.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/utils/files_size.h"
#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"
#include "runtime/providers/consumer.h"
#include "runtime/storage/preference_store.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace {

constexpr int kFilesIconSize = 18;
constexpr int kFilesRowHeight = 40;
// Share of the viewport height left above a revealed row, so it lands a little above the middle
// instead of at the very top.
constexpr double kFilesRevealAlignment = 0.4;
constexpr int kFilesHighlightAlpha = 40;

}  // namespace

// Builds each crumb's path by joining the segments met so far: "/home/me" gives "/", then "home"
// with "/home", then "me" with "/home/me". Empty segments are skipped, so a doubled or trailing
// slash adds no crumb.
QList<FilesCrumb> filesBreadcrumbs(const QString& folder) {
  QList<FilesCrumb> out{{QStringLiteral("/"), QStringLiteral("/")}};
  if (folder == QLatin1String("/")) return out;
  QStringList so;
  for (const QString& segment : folder.split(u'/', Qt::SkipEmptyParts)) {
    so << segment;
    out.push_back({segment, QStringLiteral("/") + so.join(u'/')});
  }
  return out;
}

void sortRemoteFiles(QList<RemoteFile>& entries, const QStringList& mentioned) {
  // The sort is stable, so entries that compare equal, such as "Readme" and "README", keep the
  // order they came in. With "/a/z" mentioned, a folder "b", a file "A" and the file "z" come out
  // as z, b, A.
  std::stable_sort(entries.begin(), entries.end(), [&](const RemoteFile& a, const RemoteFile& b) {
    const qsizetype ma = mentioned.indexOf(a.path);
    const qsizetype mb = mentioned.indexOf(b.path);
    // A mentioned entry is ranked by its index in the list alone; folder or file and name play no
    // part. An index of -1 means not mentioned and has to be tested before the two are compared,
    // or it would sort ahead of index 0.
    if (ma >= 0 || mb >= 0) {
      if (ma < 0) return false;
      if (mb < 0) return true;
      return ma < mb;
    }
    if (a.isDir != b.isDir) return a.isDir;
    return a.name.toLower() < b.name.toLower();
  });
}

// Works on the text alone: "/srv/a" is cut at its last slash to "/srv", and "/srv" leaves an empty
// string, which becomes "/". A trailing slash counts as a separator, so "/srv/" gives "/srv";
// callers holding unnormalised paths must clean them first.
std::optional<QString> filesParentFolder(const QString& folder) {
  if (folder == QLatin1String("/")) return std::nullopt;
  const qsizetype slash = folder.lastIndexOf(u'/');
  // Nothing is known yet (a failed start): the home folder is where to go.
  if (slash < 0) return QStringLiteral("~");
  const QString parent = folder.left(slash);
  return parent.isEmpty() ? QStringLiteral("/") : parent;
}

// The window is tested for presence, not for value, so window 0 still appears as " w0". An empty
// pane id just drops the last part.
std::optional<QString> filesTmuxContextLabel(const std::optional<QString>& session, std::optional<int> window,
                                             const QString& paneId) {
  if (!session || session->isEmpty()) return std::nullopt;
  QString out = QStringLiteral("tmux ") + *session;
  if (window) out += QStringLiteral(" w") + QString::number(*window);
  if (!paneId.isEmpty()) out += u' ' + paneId;
  return out;
}

// Folder and tab are stored under separate prefixes, so one scope key can serve both without a
// clash.
QString filesPathKey(const QString& scopeKey) { return QStringLiteral("files_path:") + scopeKey; }
QString filesTabKey(const QString& scopeKey) { return QStringLiteral("files_tab:") + scopeKey; }

// The order matters here. Both listeners get their baseline before they subscribe, so downloads
// and uploads that finished earlier are not treated as news. The widgets must exist before
// _start() runs, because it uses tabs_ and asks for redraws.
FilesScreen::FilesScreen(ProviderContainer& container, FilesScreenParams params, QWidget* parent)
    : ScopedView(container, parent), container_(container), params_(std::move(params)) {
  setObjectName(QStringLiteral("files-screen"));
  setAttribute(Qt::WA_StyledBackground, true);
  tab_ = params_.initialTab.value_or(FilesTab::recent);
  seenDownloads_ = container_.state(downloadManagerProvider);
  downloads_ = container_.listen(downloadManagerProvider, [this](const DownloadManagerState& next) { _onDownloads(next); });
  // With nothing remembered yet, this call only records how many files each upload has landed; it
  // cannot start a listing.
  _onUploads(container_.state(operationJournalProvider));
  uploads_ = container_.listen(operationJournalProvider, [this](const OperationJournalState& next) { _onUploads(next); });
  build();
  keepOwnLook();
  bindScope();
  spawn(_start(), "files.start");
}

DownloadToast* FilesScreen::notice() const { return notice_.data(); }

// Both timers and both subscriptions have callbacks that use this object, so they are ended before
// its members go away.
FilesScreen::~FilesScreen() {
  _highlightTimer.stop();
  noticeTimer_.stop();
  downloads_.close();
  uploads_.close();
}

// Finds the first usable folder in a fixed order: the requested path, the remembered folder, the
// pane's current directory, then "~". A candidate that fails is passed over silently; only a
// failure of the last step is shown as an error. It then restores the tab, lists the folder and
// loads the visible tab's own data.
QCoro::Task<void> FilesScreen::_start() {
  AliveToken alive = alive_.token();
  PreferenceStore* prefs = container_.read(preferenceStoreProvider);
  // The local shared pointer keeps the service alive across the awaits below, even if the screen
  // is destroyed meanwhile.
  std::shared_ptr<DaemonFileService> files = params_.fileService;
  const std::optional<QString> remembered = prefs ? prefs->getString(filesPathKey(params_.scopeKey)) : std::nullopt;
  if (prefs) {
    // These two filters are stored without the scope key, so they are shared by all scopes, unlike
    // the folder and tab. Both default to on.
    _includeHidden = prefs->getBool(QString::fromLatin1(kFilesRecentIncludeHiddenKey)).value_or(true);
    _includeGitignored = prefs->getBool(QString::fromLatin1(kFilesRecentIncludeGitignoredKey)).value_or(true);
  }
  std::optional<QString> start;
  if (files && params_.initialPath && !params_.initialPath->isEmpty()) {
    auto statting = files->stat(*params_.initialPath);
    const DaemonResult<DaemonFileStatResult> r = co_await std::move(statting);
    // The screen may have been closed while the reply was on its way. From here on members may be
    // gone, so this check has to come before any use of them, and likewise after the other awaits.
    if (!alive) co_return;
    if (r.ok() && r.value().exists) start = *params_.initialPath;
  }
  if (!start && files && remembered && !remembered->isEmpty()) {
    auto statting = files->stat(*remembered);
    const DaemonResult<DaemonFileStatResult> r = co_await std::move(statting);
    if (!alive) co_return;
    // The remembered folder may have been deleted or replaced by a file since it was saved, so it
    // must still exist and still be a directory.
    if (r.ok() && r.value().exists && r.value().isDir) start = *remembered;
  }
  if (!start && files && !params_.paneId.isEmpty()) {
    auto asking = files->paneCurrentPath(params_.paneId);
    const DaemonResult<QString> r = co_await std::move(asking);
    if (!alive) co_return;
    if (r.ok() && !r.value().trimmed().isEmpty()) start = r.value().trimmed();
  }
  if (!start) {
    std::optional<QString> failure;
    if (!files) {
      failure = QStringLiteral("no file channel");
    } else {
      auto listing = files->list(QStringLiteral("~"));
      const DaemonResult<DaemonFileListResult> r = co_await std::move(listing);
      if (!alive) co_return;
      if (r.ok()) {
        // The path named in the reply is preferred to "~", because breadcrumbs and the saved
        // preference need a real path.
        start = r.value().path.isEmpty() ? QStringLiteral("/") : r.value().path;
      } else {
        failure = r.error().message;
      }
    }
    // Nothing could be listed, so _currentPath stays empty. Retry relies on that: the parent of an
    // empty path is "~", so the button tries the home folder again.
    if (failure) {
      _loading = false;
      _error = QStringLiteral("Failed to connect: ") + *failure;
      started_ = true;
      rerender();
      co_return;
    }
  }
  _currentPath = *start;
  _recentRoot = *start;
  // A tab asked for by the caller wins over the stored one.
  if (!params_.initialTab && prefs) {
    const std::optional<qint64> stored = prefs->getInt(filesTabKey(params_.scopeKey));
    // Guards the cast below: a stored number outside 0 to 2 matches no tab and is ignored.
    if (stored && *stored >= 0 && *stored <= 2) {
      tab_ = static_cast<FilesTab>(*stored);
      // Keeps the restored tab from being handled as if the user had switched to it.
      QSignalBlocker quiet(tabs_);
      tabs_->setCurrentIndex(static_cast<int>(tab_));
    }
  }
  // From now on a tab change loads data and is saved. Earlier changes only redraw, since there was
  // no folder to load from yet.
  listeningToTabs_ = true;
  rerender();
  auto loading = _loadDirectory();
  co_await std::move(loading);
  if (!alive) co_return;
  // The visible tab's data is requested only after the folder listing has settled; the other tabs
  // wait until they are opened.
  if (tab_ == FilesTab::recent) _loadRecent();
  if (tab_ == FilesTab::git) _loadGit();
  started_ = true;
}

// Lists _currentPath, so callers set that first. On success it replaces the entries, redraws and
// saves the folder. On failure it leaves the old entries in place behind the error text and saves
// nothing, so the remembered folder stays one that could be listed.
QCoro::Task<void> FilesScreen::_loadDirectory() {
  AliveToken alive = alive_.token();
  // Each call takes a new number, and a reply whose number is no longer the latest is dropped. If
  // listing 1 for "/a" answers after listing 2 for "/b" has begun, 1 differs from 2 and "/a"
  // cannot overwrite "/b", so folder and entries stay paired.
  const int generation = ++listGeneration_;
  _loading = true;
  _error.reset();
  rerender();
  std::shared_ptr<DaemonFileService> files = params_.fileService;
  if (!files) co_return;
  auto listing = files->list(_currentPath);
  const DaemonResult<DaemonFileListResult> r = co_await std::move(listing);
  if (!alive || generation != listGeneration_) co_return;
  if (!r.ok()) {
    _loading = false;
    _error = QStringLiteral("Cannot read directory: ") + r.error().message;
    rerender();
    co_return;
  }
  // The daemon may answer with another spelling of the folder, for instance for "~". Taking its
  // path over before the redraw keeps the breadcrumbs and the saved preference in line with the
  // entries.
  if (!r.value().path.isEmpty()) _currentPath = r.value().path;
  QList<RemoteFile> entries;
  entries.reserve(static_cast<qsizetype>(r.value().entries.size()));
  for (const DaemonFileEntry& e : r.value().entries) entries.push_back({e.path, e.name, e.size, e.modifiedAtMs, e.isDir});
  sortRemoteFiles(entries, _mentionedPaths);
  _entries = std::move(entries);
  _loading = false;
  if (params_.revealPath) {
    _highlighted = params_.revealPath;
    // Restarting the timer gives the highlight its full 4000 ms counted from this listing, not
    // from an earlier one.
    _highlightTimer.stop();
    _highlightTimer.start(kFilesRevealHighlight, [this] {
      _highlighted.reset();
      rerender();
    });
  }
  rerender();
  if (params_.revealPath) {
    // Scrolling waits for the next turn of the event loop, because row positions and the scroll
    // range are only known once the new rows are laid out.
    QTimer::singleShot(0, this, [this] { _applyReveal(); });
  }
  if (PreferenceStore* prefs = container_.read(preferenceStoreProvider)) {
    (void)prefs->setString(filesPathKey(params_.scopeKey), _currentPath);
  }
}

// Scrolls so that the row to reveal sits 40% down the viewport. With a viewport of 500 and a row
// at y 1000 the bar goes to 800; a row at y 100 would give -100 and is held at 0. If the path has
// no row in this listing, nothing moves.
void FilesScreen::_applyReveal() {
  if (!params_.revealPath) return;
  // The guarded pointer turns null when a redraw has deleted the row since it was recorded.
  QPointer<QWidget> row = rowKeys_.value(*params_.revealPath);
  if (!row || !listScroll_) return;
  QScrollBar* bar = listScroll_->verticalScrollBar();
  const int viewport = listScroll_->viewport()->height();
  bar->setValue(std::max(0, row->y() - static_cast<int>(viewport * kFilesRevealAlignment)));
}

// Moves all three tabs to the new folder. Thumbnails, recent files and the git result belong to
// the old one, so they are dropped before the listing starts, and raising viewsVersion_ makes the
// recent and git pages redraw without them.
void FilesScreen::_navigateTo(const QString& folder) {
  _currentPath = folder;
  _recentRoot = folder;
  _thumbCache.clear();
  _recentFiles.clear();
  _gitLoaded = false;
  ++viewsVersion_;
  spawn(_loadDirectory(), "files.list");
}

void FilesScreen::_navigateUp() {
  const std::optional<QString> parent = filesParentFolder(_currentPath);
  if (!parent) return;
  _navigateTo(*parent);
}

// Away from the root, a folder that cannot be read is left for its parent instead of being tried
// again, which gets the user out of a deleted folder. The root has no parent, so it is listed
// again.
void FilesScreen::_retry() {
  if (_currentPath == QLatin1String("/")) {
    spawn(_loadDirectory(), "files.list");
    return;
  }
  _navigateUp();
}

void FilesScreen::_refresh() {
  switch (tab_) {
    case FilesTab::server: spawn(_loadDirectory(), "files.list"); break;
    case FilesTab::recent: _loadRecent(); break;
    case FilesTab::git: _loadGit(); break;
  }
}

void FilesScreen::selectTab(FilesTab tab) { tabs_->setCurrentIndex(static_cast<int>(tab)); }

// Handles both clicks and selectTab(). The index is checked first because QTabBar reports -1 when
// no tab is current.
void FilesScreen::_onTabChanged(int index) {
  if (index < 0 || index > 2) return;
  tab_ = static_cast<FilesTab>(index);
  rerender();
  if (!listeningToTabs_) return;
  // The recent tab goes by its list being empty, so a folder without recent files is asked about
  // again on each visit. Git keeps a separate flag, as a status without files is a valid result.
  // The loading flags prevent a second request while one is running.
  if (tab_ == FilesTab::recent && _recentFiles.isEmpty() && !_recentLoading) _loadRecent();
  if (tab_ == FilesTab::git && !_gitLoaded && !_gitLoading) _loadGit();
  if (PreferenceStore* prefs = container_.read(preferenceStoreProvider)) {
    (void)prefs->setInt(filesTabKey(params_.scopeKey), index);
  }
}

// Announces a download on its step into the completed state, by comparing it with the same task in
// the previous state. A task that was already completed there is skipped, so later updates of
// other tasks do not announce it again. One that first appears as completed is announced.
void FilesScreen::_onDownloads(const DownloadManagerState& next) {
  const std::optional<DownloadManagerState> before = std::exchange(seenDownloads_, next);
  next.tasks.forEach([&](const DownloadTask& t) {
    if (t.state != DownloadTaskState::completed || !t.localPath) return;
    const DownloadTask* was = before ? before->tasks.find(t.id) : nullptr;
    if (was && was->state == DownloadTaskState::completed) return;
    _showDownloadCompleteSnackBar(t);
  });
}

// Looks only at files added since the last call. If an operation had 2 uploaded files and now has
// 3, only index 2 is checked. However many of them landed in the current folder, one listing is
// started.
void FilesScreen::_onUploads(const OperationJournalState& next) {
  bool landedHere = false;
  std::map<QString, std::size_t> seen;
  for (const UserOperation& op : next.operations) {
    if (op.kind != UserOperationKind::fileUpload || op.connectionId != params_.connectionId) continue;
    const Json files = op.payload.value("uploadedFiles", Json::array());
    if (!files.is_array()) continue;
    const auto before = seenUploadedFiles_.find(op.id);
    // An operation met for the first time starts at its present count, so files already in it
    // cause no listing.
    const std::size_t from = before == seenUploadedFiles_.end() ? files.size() : before->second;
    seen[op.id] = files.size();
    for (std::size_t i = from; i < files.size(); ++i) {
      const std::optional<QString> remote = json::readQString(files[i], "remotePath");
      // Both sides are cleaned so that a trailing slash or a "." segment does not hide a match. An
      // empty current path is excluded first, since cleaning it gives no folder to compare with.
      if (remote && !_currentPath.isEmpty() && filesParentFolder(QDir::cleanPath(*remote)) == QDir::cleanPath(_currentPath))
        landedHere = true;
    }
  }
  // Replacing the whole map, instead of updating it, also forgets operations that have left the
  // journal.
  seenUploadedFiles_ = std::move(seen);
  // Until start-up has ended, a listing is either still to come or running, so no extra one is
  // started.
  if (landedHere && started_) spawn(_loadDirectory(), "files.list");
}

// Notices are queued and shown one at a time. If one is visible, this one waits until it is
// dismissed, used or timed out.
void FilesScreen::_showDownloadCompleteSnackBar(const DownloadTask& task) {
  pendingNotices_.push_back(task);
  if (!notice_ || notice_->isHidden()) _showNextNotice();
}

// Shows the oldest waiting notice, or hides the toast when the queue is empty. The same widget is
// reused for each notice. It is also what the buttons and the timer call to move on.
void FilesScreen::_showNextNotice() {
  // Stopped first, so that time left over from the previous notice cannot cut the next one short.
  noticeTimer_.stop();
  if (pendingNotices_.empty()) {
    if (notice_) notice_->hide();
    return;
  }
  const DownloadTask task = pendingNotices_.front();
  pendingNotices_.pop_front();
  noticesShown_ << task.filename;
  if (!notice_) {
    notice_ = new DownloadToast(this);
    notice_->setObjectName(QStringLiteral("files-download-notice"));
  }
  notice_->applyTheme(container_.read(appThemeProvider));
  DownloadToastInputs in;
  in.label = QStringLiteral("Downloaded");
  in.filename = task.filename;
  in.onDismiss = [this] { _showNextNotice(); };
  const QString path = task.localPath.value_or(QString());
  in.localPath = path;
  in.openLabel = filesText(container_, "filesOpen", "Open");
  in.onOpen = [this, path] {
    _showNextNotice();
    spawn(showDownloadActionMessage(this, openDownloadedFile(container_.read(urlLauncherProvider), path), params_.onMessage),
          "files.open_download");
  };
  in.shareLabel = filesText(container_, "filesShare", "Share");
  in.onShare = [this, path, name = task.filename] {
    _showNextNotice();
    spawn(showDownloadActionMessage(this, shareDownloadedFile(container_.read(urlLauncherProvider), path, name),
                                    params_.onMessage),
          "files.share_download");
  };
  notice_->setInputs(std::move(in));
  // The toast keeps 16 pixels free on each side up to a width of 560. A screen 400 wide gives 368
  // at x 16; one 800 wide gives 560 at x 120. The height is read after the inputs are set, since
  // it depends on the text.
  const int width = std::min(560, std::max(0, this->width() - 32));
  const int height = notice_->sizeHint().height();
  notice_->show();
  notice_->raise();
  notice_->enterAt(QRect((this->width() - width) / 2, this->height() - height - 16, width, height));
  noticeTimer_.start(kFilesDownloadNotice, [this] { _showNextNotice(); });
}

// Falls back to the connection id when the connection is no longer known, so the title is not left
// blank.
QString FilesScreen::title() const {
  const std::optional<Connection> c = container_.read(connectionsProvider).getById(params_.connectionId);
  return c ? c->name : params_.connectionId;
}

QString FilesScreen::subtitle() const {
  const std::optional<Connection> c = container_.read(connectionsProvider).getById(params_.connectionId);
  if (!c) return params_.connectionId;
  return QStringLiteral("Remote files - ") + c->nodeKey().value_or(c->name);
}

QString FilesScreen::scopeLine() const {
  const std::optional<Connection> c = container_.read(connectionsProvider).getById(params_.connectionId);
  QStringList parts;
  parts << (c ? c->nodeKey().value_or(c->name) : params_.connectionId);
  if (const MachineState* m = container_.state(meshStateProvider).machine(params_.connectionId); m && m->cursor) {
    if (auto label = filesTmuxContextLabel(m->cursor->session, m->cursor->windowIndex, m->cursor->paneId.value_or(QString())))
      parts << *label;
  }
  // The recent tab works from its own root folder, so that is the one named while it is open.
  const QString folder = tab_ == FilesTab::recent ? _recentRoot : _currentPath;
  parts << QStringLiteral("Path ") + (folder.isEmpty() ? QStringLiteral("loading...") : folder);
  return parts.join(QStringLiteral(" - "));
}

bool FilesScreen::uploadHereShown() const { return params_.onUploadHere && tab_ == FilesTab::server; }

// Creates the widgets once; render() later fills in the texts, icons and colours that change.
void FilesScreen::build() {
  auto* column = edgeColumn(this, 0);

  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("files-app-bar"));
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(8, 6, 8, 6);
  auto* back = flatToolButton(bar, QStringLiteral("files-back"), QStringLiteral("Back"));
  back->setText(QStringLiteral("\u2190"));
  connect(back, &QToolButton::clicked, this, [this] {
    if (Navigator* n = Navigator::of(this)) n->back();
  });
  barRow->addWidget(back);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(0);
  titleLabel_ = new QLabel(bar);
  titleLabel_->setObjectName(QStringLiteral("files-title"));
  subtitleLabel_ = new QLabel(bar);
  subtitleLabel_->setObjectName(QStringLiteral("files-subtitle"));
  titles->addWidget(titleLabel_);
  titles->addWidget(subtitleLabel_);
  barRow->addLayout(titles, 1);
  uploadHere_ = flatToolButton(bar, QStringLiteral("files-upload-here"), filesText(container_, "filesUploadHere", "Upload here"));
  uploadHere_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  uploadHere_->setText(filesText(container_, "filesUploadHere", "Upload here"));
  connect(uploadHere_, &QToolButton::clicked, this, [this] {
    // The folder is read at the time of the click, so the callback gets the one then on screen.
    if (params_.onUploadHere && !_currentPath.isEmpty()) params_.onUploadHere(_currentPath);
  });
  barRow->addWidget(uploadHere_);
  refresh_ = flatToolButton(bar, QStringLiteral("files-refresh"), filesText(container_, "filesRefresh", "Refresh"));
  connect(refresh_, &QToolButton::clicked, this, [this] { _refresh(); });
  barRow->addWidget(refresh_);
  downloadsButton_ = flatToolButton(bar, QStringLiteral("files-downloads"),
                               filesText(container_, "filesDownloadsToPhone", "Downloads to this phone"));
  connect(downloadsButton_, &QToolButton::clicked, this, [this] { showTransfersSheet(this, container_); });
  barRow->addWidget(downloadsButton_);
  // The badge is a child of the button placed by fixed geometry, outside any layout, so showing or
  // hiding it does not move the app bar.
  downloadsBadge_ = new QLabel(downloadsButton_);
  downloadsBadge_->setObjectName(QStringLiteral("files-downloads-badge"));
  downloadsBadge_->setAlignment(Qt::AlignCenter);
  downloadsBadge_->setGeometry(16, 0, 16, 14);
  column->addWidget(bar);

  tabs_ = new QTabBar(this);
  tabs_->setObjectName(QStringLiteral("files-tabs"));
  tabs_->setExpanding(true);
  // Tabs and pages are both selected by the integer value of FilesTab. The order of these addTab
  // calls and of the pages added below must therefore match the enum and each other.
  tabs_->addTab(filesText(container_, "filesTabServer", "Server"));
  tabs_->addTab(filesText(container_, "filesTabRecent", "Recent on server"));
  tabs_->addTab(filesText(container_, "filesTabGitStatus", "Git status"));
  tabs_->setCurrentIndex(static_cast<int>(tab_));
  // Connected only after the tabs are added and the first index is set, so building the bar does
  // not reach _onTabChanged().
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) { _onTabChanged(index); });
  column->addWidget(tabs_);

  auto* strip = new QWidget(this);
  strip->setObjectName(QStringLiteral("files-scope-strip"));
  auto* stripRow = new QHBoxLayout(strip);
  stripRow->setContentsMargins(16, 8, 16, 8);
  auto* serverIcon = new QLabel(strip);
  serverIcon->setObjectName(QStringLiteral("files-scope-icon"));
  stripRow->addWidget(serverIcon);
  auto* stripTexts = new QVBoxLayout();
  stripTexts->setSpacing(0);
  scopeTitle_ = new QLabel(strip);
  scopeTitle_->setObjectName(QStringLiteral("files-scope-title"));
  scopeLine_ = new QLabel(strip);
  scopeLine_->setObjectName(QStringLiteral("files-scope-line"));
  stripTexts->addWidget(scopeTitle_);
  stripTexts->addWidget(scopeLine_);
  stripRow->addLayout(stripTexts, 1);
  auto* tag = new QLabel(filesText(container_, "filesServerStorage", "Server storage"), strip);
  tag->setObjectName(QStringLiteral("files-server-storage"));
  stripRow->addWidget(tag);
  column->addWidget(strip);

  pages_ = new QStackedWidget(this);
  auto* server = new QWidget(pages_);
  auto* serverColumn = edgeColumn(server, 0);
  auto* crumbBar = new QWidget(server);
  auto* crumbRow = new QHBoxLayout(crumbBar);
  crumbRow->setContentsMargins(8, 2, 8, 2);
  up_ = flatToolButton(crumbBar, QStringLiteral("files-up"), filesText(container_, "filesUp", "Up"));
  up_->setText(QStringLiteral("\u2191"));
  connect(up_, &QToolButton::clicked, this, [this] { _navigateUp(); });
  crumbRow->addWidget(up_);
  auto* serverPath = new QLabel(filesText(container_, "filesServerPath", "Server path"), crumbBar);
  serverPath->setObjectName(QStringLiteral("files-server-path"));
  crumbRow->addWidget(serverPath);
  crumbScroll_ = edgeScrollArea(crumbBar);
  crumbScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  crumbScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  crumbScroll_->setFixedHeight(34);
  crumbRow->addWidget(crumbScroll_, 1);
  serverColumn->addWidget(crumbBar);
  listScroll_ = edgeScrollArea(server);
  listScroll_->setObjectName(QStringLiteral("files-listing"));
  serverColumn->addWidget(listScroll_, 1);
  pages_->addWidget(server);
  // Builds the shared frame of the recent and git pages, a wrapped header above a scroll area. The
  // two widgets are handed back through the pointers, and the column is returned so that the
  // caller can insert more.
  const auto page = [&](const char* name, QLabel** header, QScrollArea** scroll) {
    auto* p = new QWidget(pages_);
    p->setObjectName(QString::fromLatin1(name));
    auto* col = edgeColumn(p, 0);
    *header = new QLabel(p);
    (*header)->setObjectName(QString::fromLatin1(name) + QStringLiteral("-header"));
    (*header)->setContentsMargins(16, 8, 16, 4);
    (*header)->setWordWrap(true);
    col->addWidget(*header);
    *scroll = new QScrollArea(p);
    (*scroll)->setFrameShape(QFrame::NoFrame);
    (*scroll)->setWidgetResizable(true);
    col->addWidget(*scroll, 1);
    pages_->addWidget(p);
    return col;
  };
  QVBoxLayout* recentColumn = page("files-recent-page", &recentHeader_, &recentScroll_);
  auto* chips = new QHBoxLayout();
  chips->setContentsMargins(16, 0, 16, 4);
  hiddenChip_ = flatToolButton(pages_, QStringLiteral("files-recent-hidden"), filesText(container_, "filesHiddenFiles", "Hidden files"));
  hiddenChip_->setText(filesText(container_, "filesHiddenFiles", "Hidden files"));
  hiddenChip_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // Passes the flipped value for this chip's own filter and nullopt for the other; the second chip
  // does the reverse.
  connect(hiddenChip_, &QToolButton::clicked, this, [this] { spawn(_setRecentFilter(!_includeHidden, std::nullopt), "files.filter"); });
  gitignoredChip_ = flatToolButton(pages_, QStringLiteral("files-recent-gitignored"), filesText(container_, "filesGitIgnored", "Git-ignored"));
  gitignoredChip_->setText(filesText(container_, "filesGitIgnored", "Git-ignored"));
  gitignoredChip_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  connect(gitignoredChip_, &QToolButton::clicked, this, [this] { spawn(_setRecentFilter(std::nullopt, !_includeGitignored), "files.filter"); });
  chips->addWidget(hiddenChip_);
  chips->addWidget(gitignoredChip_);
  chips->addStretch(1);
  // Index 1 puts the chips between the header and the scroll area that page() has just added.
  recentColumn->insertLayout(1, chips);
  page("files-git-page", &gitHeader_, &gitScroll_);
  column->addWidget(pages_, 1);
}

// Runs on each redraw, including those caused by download progress. The bar, labels and icons are
// cheap and are set each time; crumbs and rows are rebuilt only when something they show has
// changed.
void FilesScreen::render(Consumer& c) {
  const ThemeData& theme = c.watch(appThemeProvider);
  // The value is not used here, but watching it redraws the screen when a connection changes,
  // since title() and its siblings only read the provider.
  c.watch(connectionsProvider);
  const DownloadManagerState& downloads = c.watch(downloadManagerProvider);
  const QString text = theme.colors.onSurface.name();
  const QString muted = roleColor(theme, ColorRole::muted).name();
  setStyleSheet(QStringLiteral("#files-screen { background: %1; } QLabel { color: %2; } QToolButton { color: %2; }")
                    .arg(theme.pageBackground.name(), text));
  titleLabel_->setText(title());
  titleLabel_->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600; color: %1;").arg(text));
  subtitleLabel_->setText(subtitle());
  subtitleLabel_->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(muted));
  uploadHere_->setVisible(uploadHereShown());
  uploadHere_->setEnabled(!_loading && !_currentPath.isEmpty());
  uploadHere_->setIcon(QIcon(glyphPixmap(Glyph::cloudUpload, theme.colors.primary, kFilesIconSize, devicePixelRatioF())));
  refresh_->setIcon(QIcon(glyphPixmap(Glyph::refresh, theme.colors.onSurface, kFilesIconSize, devicePixelRatioF())));
  refresh_->setEnabled(!_loading);
  downloadsButton_->setIcon(QIcon(glyphPixmap(Glyph::doubleArrowDown, theme.colors.onSurface, kFilesIconSize + 4, devicePixelRatioF())));
  int running = 0;
  downloads.tasks.forEach([&](const DownloadTask& t) {
    // Queued downloads count as running, so the badge covers work that has not begun yet.
    if (t.state == DownloadTaskState::queued || t.state == DownloadTaskState::downloading) ++running;
  });
  downloadsBadge_->setVisible(running > 0);
  downloadsBadge_->setText(QString::number(running));
  downloadsBadge_->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 7px; font-size: 10px;")
                                     .arg(theme.colors.primary.name(), theme.colors.onPrimary.name()));
  scopeTitle_->setText(QStringLiteral("Browsing ") + title());
  scopeTitle_->setStyleSheet(QStringLiteral("font-weight: 600; color: %1;").arg(text));
  scopeLine_->setText(scopeLine());
  scopeLine_->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(muted));
  if (auto* icon = findChild<QLabel*>(QStringLiteral("files-scope-icon"))) {
    icon->setPixmap(glyphPixmap(Glyph::server, theme.colors.primary, kFilesIconSize, devicePixelRatioF()));
  }
  pages_->setCurrentIndex(static_cast<int>(tab_));
  // The drawn version starts at -1 and the current one at 0, so the first render draws both pages.
  // After that they are rebuilt only when the version is raised.
  if (viewsVersion_ != drawnViewsVersion_) {
    drawnViewsVersion_ = viewsVersion_;
    renderRecent();
    renderGit();
  }
  // Matches filesParentFolder(), which has no parent to offer for "/".
  up_->setEnabled(_currentPath != QLatin1String("/"));
  // Entries are compared by buffer address and count, not by content. A new listing is built while
  // the old list still exists, so its address differs; an edit in place that kept both would go
  // unnoticed. The theme is reduced to two colours packed into 64 bits, surface in the upper half
  // and onSurface in the lower.
  const Drawn now{_entries.constData(), _entries.size(), _loading, _error, _highlighted, _currentPath, thumbsVersion_,
                  static_cast<quint64>(theme.colors.surface.rgba()) << 32 | theme.colors.onSurface.rgba()};
  if (drawn_ == now) return;
  // Crumbs depend only on the folder and the colours. Leaving them alone otherwise keeps the
  // user's horizontal scroll position when, say, a highlight ends.
  const bool folderChanged = !drawn_ || drawn_->folder != now.folder || drawn_->theme != now.theme;
  drawn_ = now;
  if (folderChanged) renderCrumbs();
  renderListing();
}

void FilesScreen::renderCrumbs() {
  const ThemeData& theme = container_.read(appThemeProvider);
  auto* row = new QWidget();
  auto* layout = edgeRow(row, 4);
  const QList<FilesCrumb> crumbs = _currentPath.isEmpty() ? QList<FilesCrumb>{} : filesBreadcrumbs(_currentPath);
  for (qsizetype i = 0; i < crumbs.size(); ++i) {
    const FilesCrumb crumb = crumbs[i];
    const bool last = i + 1 == crumbs.size();
    // The first crumb is itself labelled "/", so no separator goes before the second one.
    // "/home/me" reads "/", "home", "/", "me".
    if (i > 1) {
      auto* sep = new QLabel(QStringLiteral("/"), row);
      sep->setStyleSheet(QStringLiteral("color: %1;").arg(roleColor(theme, ColorRole::muted).name()));
      layout->addWidget(sep);
    }
    auto* b = new QToolButton(row);
    b->setObjectName(QStringLiteral("files-crumb:") + crumb.path);
    b->setText(crumb.label);
    b->setAutoRaise(true);
    b->setEnabled(!last);
    b->setStyleSheet(last ? QStringLiteral("font-weight: 700; color: %1;").arg(theme.colors.onSurface.name())
                          : QStringLiteral("color: %1;").arg(theme.colors.primary.name()));
    // The last crumb is the folder already shown, so it is disabled and gets no handler. The path
    // is captured by value because the crumb list is gone when a click comes.
    if (!last) connect(b, &QToolButton::clicked, this, [this, path = crumb.path] { _navigateTo(path); });
    layout->addWidget(b);
  }
  layout->addStretch(1);
  // The scroll area takes ownership of the new row and deletes the previous one.
  crumbScroll_->setWidget(row);
  // Scrolls to the deepest folder on the next turn of the event loop, when layout has given the
  // scroll bar its new maximum.
  QTimer::singleShot(0, crumbScroll_, [s = QPointer<QScrollArea>(crumbScroll_)] {
    if (s) s->horizontalScrollBar()->setValue(s->horizontalScrollBar()->maximum());
  });
}

// Shows exactly one of four states, tested in this order: loading, error, empty, rows. Entries
// from the previous folder are still held during a load or after a failure, so those two must be
// tested first or stale rows would appear.
void FilesScreen::renderListing() {
  const ThemeData& theme = container_.read(appThemeProvider);
  const FilesListBody body(QStringLiteral("files-list"));
  // The recorded rows belong to the body about to be replaced, so a reveal must not find them.
  rowKeys_.clear();
  const QString muted = roleColor(theme, ColorRole::muted).name();
  if (_loading) {
    body.fill(body.line(QStringLiteral("files-loading"), QStringLiteral("Loading…"), muted));
  } else if (_error) {
    auto* icon = new QLabel(body.widget());
    icon->setPixmap(glyphPixmap(Glyph::error, theme.colors.error, 28, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    body.failure(body.line(QStringLiteral("files-error"), *_error, theme.colors.onSurface.name(), true),
                 QStringLiteral("files-retry"), filesText(container_, "filesRetry", "Retry"), [this] { _retry(); }, icon);
  } else if (_entries.isEmpty()) {
    body.fill(body.line(QStringLiteral("files-empty"), filesText(container_, "filesEmpty", "(empty)"), muted));
  } else {
    body.rows(_entries, [this](const RemoteFile& file) { return makeRow(file); });
  }
  body.showIn(listScroll_);
}

// Without a navigator above the context, it logs and returns before a screen is created, so
// nothing is left without an owner.
void pushFilesScreen(QWidget* context, ProviderContainer& container, FilesScreenParams params) {
  Navigator* navigator = Navigator::of(context);
  if (!navigator) {
    consoleLog(u"files", QStringLiteral("no navigator to open the file browser on"));
    return;
  }
  (void)navigator->push(new FilesScreen(container, std::move(params)), QStringLiteral("files"));
}

}  // namespace wendrake
