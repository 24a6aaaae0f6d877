/*
 * Turns text found in a terminal pane into actions: opening a URL, finding a path on the machine
 * and showing it in the file browser or preview, typing a path into the pane, and showing download
 * toasts and snack bars. A tapped path goes through candidate building, a stat of each candidate,
 * then a browser or preview request handed to the seams read from the container. The coroutines
 * share the remembered home, the pane folder cache and one alive token source. Until attach
 * supplies the container, providers cannot be read and most actions end early.
 */
#include "app/screens/terminal/terminal_file_actions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QUrl>

#include "app/navigation/wendrake_location.h"
#include "app/providers/download_manager_provider.h"
#include "app/providers/l10n_source.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/theme_provider.h"
#include "app/providers/navigation_history_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_stage.h"
#include "app/services/device/url_launcher.h"
#include "app/services/diagnostics/phone_diagnostic_log.h"
#include "app/services/files/daemon_file_service.h"
#include "app/services/session/session_service.h"
#include "app/services/terminal/terminal_link_extractor.h"
#include "app/services/tmux/tmux_commands.h"
#include "runtime/async/spawn.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace terminal_file_actions_detail {

constexpr int kMaxParentFolders = 3;

}  // namespace terminal_file_actions_detail

// The expression is anchored at the end and takes at most two number groups: "a.cpp:12:5" and
// "a.cpp:12" both give "a.cpp", while "a:1:2:3" gives "a:1". A path without such a suffix comes
// back unchanged.
QString stripPathLineSuffix(const QString& path) {
  static const QRegularExpression suffix(QStringLiteral(":\\d+(?::\\d+)?$"));
  QString out = path;
  const QRegularExpressionMatch m = suffix.match(out);
  if (m.hasMatch()) out.remove(m.capturedStart(), m.capturedLength());
  return out;
}

// Pure string work with no look-up; the order of the result is the order in which
// _resolveRemotePath tries the paths. With cwd "/home/u/p/src", "a.txt" gives that folder, then
// "/home/u/p", "/home/u" and "/home", each followed by "/a.txt".
QStringList remotePathCandidates(const QString& p, const std::optional<QString>& home, const std::optional<QString>& cwd) {
  if (p.isEmpty()) return {};
  if (p.startsWith(u'~')) {
    // Only the user's own home: "~bob" names another account, which is not looked up.
    if (p.size() > 1 && p[1] != u'/') return {};
    if (!home || home->isEmpty()) return {};
    QString base = *home;
    while (base.size() > 1 && base.endsWith(u'/')) base.chop(1);
    const QString rest = p.mid(1);
    if (rest.isEmpty()) return {base};
    // The rest still starts with its slash, so a home of "/" must not be put in front of it: "~/x"
    // would become "//x".
    return {base == QLatin1String("/") ? rest : base + rest};
  }
  if (p.startsWith(u'/')) return {p};
  if (!cwd || cwd->isEmpty()) return {};
  QString rel = p;
  // One leading "./" is dropped. Other dot segments, such as "../", stay in the joined path as
  // they are.
  if (rel.startsWith(QLatin1String("./"))) rel = rel.mid(2);
  QString folder = *cwd;
  while (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
  QStringList out;
  // A root folder adds nothing here, and the loop below then stops at once, so a relative path in
  // "/" has no candidates.
  if (folder != QLatin1String("/")) out << folder + u'/' + rel;
  for (int i = 0; i < terminal_file_actions_detail::kMaxParentFolders; ++i) {
    const qsizetype slash = folder.lastIndexOf(u'/');
    // Index 0 means the parent is the root and -1 means there is no slash left; both end the walk
    // before a root candidate is added. For cwd "/a" the list holds just "/a/" plus the name.
    if (slash <= 0) break;
    folder = folder.left(slash);
    out << folder + u'/' + rel;
  }
  return out;
}

// "/home/u/p" gives "/home/u". "/p", with its slash at index 0, and a name without a slash both
// give "/".
QString parentFolderForBrowser(const QString& path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// A URL that cannot be parsed gives an empty string. One without a host, such as a mailto URL,
// gives its scheme and a colon, so the part after the colon is left out.
QString urlLogSummary(const QString& url) {
  const std::optional<QUrl> parsed = parseUrlLeniently(url);
  if (!parsed) return QString();
  const QString scheme = parsed->scheme().toLower();
  return parsed->host().isEmpty() ? scheme + u':' : scheme + QStringLiteral("://") + parsed->host().toLower();
}

// The links object gets a predicate that reads the screen state by reference, so the state has to
// outlive this object.
TerminalFileActions::TerminalFileActions(TerminalScreenState& state)
    : state_(state), links_([&state] { return state._refUsable(); }) {}

TerminalFileActions::~TerminalFileActions() { dispose(); }

void TerminalFileActions::attach(ProviderContainer& container) {
  container_ = &container;
  // The snapshot is taken before listening starts, so downloads already completed at this point
  // count as seen and raise no toast.
  seenDownloads_ = container.state(downloadManagerProvider);
  downloads_ = container.listen(downloadManagerProvider,
                                [this](const DownloadManagerState& next) { onDownloadsChanged(next); });
}

// Compares the new state with the last one seen, since a state change does not tell which task
// moved. A task counts as just finished when it was unknown before or known in another state.
void TerminalFileActions::onDownloadsChanged(const DownloadManagerState& next) {
  // A task that has just completed with a file gets the finished toast; the newest wins.
  std::optional<DownloadTask> done;
  next.tasks.forEach([&](const DownloadTask& t) {
    if (t.state != DownloadTaskState::completed || !t.localPath) return;
    const DownloadTask* before = seenDownloads_ ? seenDownloads_->tasks.find(t.id) : nullptr;
    // Later matches overwrite earlier ones, so when several tasks finish in one change, the last
    // one visited is announced.
    if (!before || before->state != DownloadTaskState::completed) done = t;
  });
  // Stored before the mounted check: a completion that arrives while the screen is unmounted is
  // marked as seen and is not announced by a later change.
  seenDownloads_ = next;
  if (!done || !state_.mounted()) return;
  _presentDownloadToast(DownloadToastRecord{done->filename, false, toastText("downloadComplete", "Downloaded"), done->localPath},
                        kDownloadDoneToastDuration);
}

// The destructor calls this as well, so each step has to tolerate a second run after an explicit
// dispose.
void TerminalFileActions::dispose() {
  downloads_.close();
  links_.dispose();
  _downloadToastTimer.stop();
}

QWidget* TerminalFileActions::context() const { return &state_.screen_; }

std::shared_ptr<DaemonFileService> TerminalFileActions::fileService() const {
  return container_ ? container_->read(daemonFileServiceProvider) : nullptr;
}

bool TerminalFileActions::isConnected() const {
  std::shared_ptr<DaemonFileService> s = fileService();
  return s && s->isAvailable();
}

// Read afresh on each call, because the cursor can move to another pane while a coroutine waits.
// No container, unknown machine or missing cursor gives nullopt.
std::optional<QString> TerminalFileActions::cursorPane() const {
  if (!container_) return std::nullopt;
  const MachineState* m = container_->read(meshStateProvider).state().machine(state_.params_.connectionId);
  if (!m || !m->cursor) return std::nullopt;
  return m->cursor->paneId;
}

void TerminalFileActions::_showTopSnackBar(const QString& text, Millis duration) {
  state_._diag(QStringLiteral("snack"), Json{{"text", json::toStd(text)}});
  if (OverlayHost* host = OverlayHost::of(&state_.screen_)) {
    SnackBar bar;
    bar.text = text;
    bar.duration = duration;
    (void)host->snackBars().show(std::move(bar));
  }
}

QCoro::Task<void> TerminalFileActions::_openUrl(QString url) {
  // Pane output may carry tokens in a URL's path or query: only its scheme and host are kept.
  PhoneDiagnosticLog::instance().add(QStringLiteral("TerminalScreen"), QStringLiteral("openUrl"),
                                     Json{{"url", json::toStd(urlLogSummary(url))}, {"length", url.size()}});
  // Text that does not parse as a URL ends here without a message. A URL that parses but is not
  // launchable, or whose launch fails, reaches the snack bar below.
  if (!parseUrlLeniently(url)) co_return;
  const std::optional<QUrl> launchable = launchableUrl(url);
  bool launched = false;
  if (launchable && container_) {
    std::shared_ptr<UrlLauncher> launcher = container_->read(urlLauncherProvider);
    launched = launcher && launcher->launch(*launchable);
  }
  if (!launched && state_.mounted()) _showTopSnackBar(QStringLiteral("Could not open ") + url);
  co_return;
}

// Returns true at once when the channel is up, otherwise waits for the service to open it. The
// service is taken by value so the coroutine's own reference keeps it alive across the wait; a
// null one gives false.
QCoro::Task<bool> TerminalFileActions::_ensureFileServiceReady(std::shared_ptr<DaemonFileService> service, bool notify) {
  if (!service) {
    if (notify && state_.mounted()) _showTopSnackBar(QStringLiteral("File channel unavailable; daemon is offline"), Millis(4000));
    co_return false;
  }
  if (service->isAvailable()) co_return true;
  if (notify && state_.mounted()) _showTopSnackBar(QStringLiteral("Opening file channel..."), Millis(2000));
  // Taken before the first suspension. After the wait this object may be gone, so the token, a
  // local in the coroutine frame, has to be tested before state_ or any other member is touched.
  AliveToken alive = alive_.token();
  auto wait = service->ensureAvailable();
  const bool ok = co_await std::move(wait);
  if (!alive) co_return false;
  if (!ok) {
    if (notify && state_.mounted()) _showTopSnackBar(QStringLiteral("File channel unavailable; daemon is offline"), Millis(4000));
    co_return false;
  }
  co_return true;
}

// A look-up the user asked for opens the file channel first; one in the background
// goes ahead only while the machine is connected.
QCoro::Task<bool> TerminalFileActions::_connectedForLookup(std::shared_ptr<DaemonFileService> service, bool interactive,
                                                           bool notify) {
  if (isConnected()) co_return true;
  if (!interactive) co_return false;
  auto ready = _ensureFileServiceReady(std::move(service), notify);
  co_return co_await std::move(ready);
}

// Keeps one folder, for one pane. An entry counts only if it belongs to the cursor pane and is
// younger than 30000 ms: stored at 100000 it serves a call at 129999, and at 130000 the daemon is
// asked again. The cache is consulted only after the connection check, so an unconnected
// background call gets nullopt even with a fresh entry.
QCoro::Task<std::optional<QString>> TerminalFileActions::_getPaneCwdCached(bool interactive) {
  const std::optional<QString> pane = cursorPane();
  if (!pane || pane->isEmpty()) co_return std::nullopt;
  AliveToken alive = alive_.token();
  std::shared_ptr<DaemonFileService> service = fileService();
  // The channel is opened without notices here; _resolveRemotePath has already made the same check
  // with notices on.
  auto usable = _connectedForLookup(service, interactive, false);
  if (!co_await std::move(usable) || !alive) co_return std::nullopt;
  const qint64 now = Clock::current().wallMillis();
  if (_paneCwdCache && _paneCwdCacheTarget == pane && now - _paneCwdCachedAt < kPaneCwdCacheLife.count()) {
    // A copy: handed the member itself, co_return would move the cached folder out.
    std::optional<QString> cached = _paneCwdCache;
    co_return cached;
  }
  const QString target = *pane;
  auto ask = service->paneCurrentPath(target);
  const DaemonResult<QString> folder = co_await std::move(ask);
  // A failed or blank answer leaves the cache as it was, so the next call asks again rather than
  // remembering the failure.
  if (!alive || !folder.ok()) co_return std::nullopt;
  const QString trimmed = folder.value().trimmed();
  if (trimmed.isEmpty()) co_return std::nullopt;
  _paneCwdCache = trimmed;
  // The pane asked about is stored, not the one under the cursor now; if the cursor moved during
  // the wait, the folder is still filed under the right pane.
  _paneCwdCacheTarget = pane;
  _paneCwdCachedAt = Clock::current().wallMillis();
  co_return trimmed;
}

// Strips the line suffix, builds the candidates for the kind of path, then stats them one by one.
// With interactive false it gives up rather than opening the channel, so nothing is shown to the
// user.
QCoro::Task<std::optional<QString>> TerminalFileActions::_resolveRemotePath(QString candidate, bool interactive) {
  AliveToken alive = alive_.token();
  std::shared_ptr<DaemonFileService> service = fileService();
  auto usable = _connectedForLookup(service, interactive, true);
  if (!co_await std::move(usable) || !alive) co_return std::nullopt;
  const QString p = stripPathLineSuffix(candidate);
  QStringList tries;
  if (p.startsWith(u'~')) {
    // The same test as in remotePathCandidates, made earlier so that "~bob/x" does not cost a home
    // listing.
    if (p.size() > 1 && p[1] != u'/') co_return std::nullopt;
    // The home is learned by listing "~" and taking the path the daemon reports. It is asked for
    // once and then kept; a failed listing leaves it unset, so the next "~" path tries again.
    if (!_remoteHomePath) {
      const QString home = QStringLiteral("~");
      auto listing = service->list(home);
      const DaemonResult<DaemonFileListResult> r = co_await std::move(listing);
      if (!alive || !r.ok()) co_return std::nullopt;
      _remoteHomePath = r.value().path;
    }
    tries = remotePathCandidates(p, _remoteHomePath, std::nullopt);
  } else if (p.startsWith(u'/')) {
    tries = remotePathCandidates(p, std::nullopt, std::nullopt);
  } else {
    auto cwdTask = _getPaneCwdCached(interactive);
    const std::optional<QString> cwd = co_await std::move(cwdTask);
    if (!alive || !cwd) co_return std::nullopt;
    tries = remotePathCandidates(p, std::nullopt, cwd);
  }
  for (const QString& path : tries) {
    auto statTask = service->stat(path);
    const DaemonResult<DaemonFileStatResult> r = co_await std::move(statTask);
    if (!alive) co_return std::nullopt;
    // The first existing path wins, so the pane's folder comes before its parents. A failed stat
    // counts like a missing file and the next candidate is tried. The daemon's own spelling of the
    // path is preferred when it gives one.
    if (r.ok() && r.value().exists) co_return r.value().path.isEmpty() ? path : r.value().path;
  }
  co_return std::nullopt;
}

Future<std::optional<QString>> TerminalFileActions::resolveForView(const QString& candidate) {
  auto done = std::make_shared<Completer<std::optional<QString>>>();
  // The lambda captures nothing and takes its data as parameters. Captures would live in the
  // closure, which is gone once this method returns, while parameters are kept in the coroutine
  // frame.
  auto run = [](TerminalFileActions* self, AliveToken alive, QString c,
                std::shared_ptr<Completer<std::optional<QString>>> out) -> QCoro::Task<void> {
    std::optional<QString> path;
    if (alive) {
      auto resolve = self->_resolveRemotePath(c, false);
      path = co_await std::move(resolve);
    }
    // Completed on each path, with nullopt when the object is gone or nothing was found, so a
    // waiter on the future is not left hanging.
    out->complete(path);
  };
  spawn(run(this, alive_.token(), candidate, done), "terminal.resolve_path");
  return done->future();
}

QCoro::Task<void> TerminalFileActions::_openPathCandidate(QString candidate) {
  AliveToken alive = alive_.token();
  auto resolve = _resolveRemotePath(candidate, true);
  std::optional<QString> path = co_await std::move(resolve);
  if (!alive) co_return;
  if (!path) {
    const QString bare = stripPathLineSuffix(candidate);
    // An absolute path is handed on even when the look-up found nothing, and ends up in the
    // preview. A relative or "~" path has no usable machine path at this point, so it gets the
    // message instead.
    if (!bare.startsWith(u'/')) {
      if (state_.mounted()) _showTopSnackBar(QStringLiteral("File not found: ") + candidate);
      co_return;
    }
    path = bare;
  }
  // The candidate goes along with the resolved path because it still carries the line number.
  auto open = _openPathInFiles(candidate, *path);
  co_await std::move(open);
}

std::function<void(const QString&)> TerminalFileActions::messageCallback() {
  // The callback is kept by another screen and can outlast this object. The token comes first in
  // the condition since state_ is reached through this.
  return [this, alive = alive_.token()](const QString& text) {
    if (alive && state_.mounted()) _showTopSnackBar(text);
  };
}

std::function<void(const QString&)> TerminalFileActions::mentionCallback() {
  return [this, alive = alive_.token()](const QString& text) {
    if (alive) mentionPath(text);
  };
}

// The path goes to the pane under the cursor at the time of the call, which can differ from the
// pane the file screen was opened for.
void TerminalFileActions::mentionPath(const QString& text) {
  const std::optional<QString> pane = cursorPane();
  if (!pane || pane->isEmpty() || !container_) return;
  // A remote name goes into a shell: quoted, and never with a control character in it.
  const std::optional<QString> quoted = shellQuotePath(text);
  if (!quoted) {
    if (state_.mounted()) _showTopSnackBar(QStringLiteral("Path not inserted: it holds a control character"));
    return;
  }
  auto send = container_->read(sessionServiceProvider).sendKeyDataToPane(*pane, *quoted, state_.params_.connectionId);
  spawn(std::move(send), "terminal.file_mention");
}

// Stats the path to choose between the two screens: an existing directory opens the browser, and
// everything else, including a failed stat, opens the preview.
QCoro::Task<void> TerminalFileActions::_openPathInFiles(QString candidate, QString path) {
  AliveToken alive = alive_.token();
  std::shared_ptr<DaemonFileService> service = fileService();
  auto ready = _ensureFileServiceReady(service, true);
  const bool ok = co_await std::move(ready);
  if (!alive || !ok) co_return;
  const QString pane = cursorPane().value_or(QString());
  auto statTask = service->stat(path);
  const DaemonResult<DaemonFileStatResult> r = co_await std::move(statTask);
  if (!alive || !state_.mounted() || !container_) co_return;
  const auto onMessage = messageCallback();
  const auto onMention = mentionCallback();
  const TerminalFileSeams& seams = container_->read(terminalFileSeamsProvider);
  if (r.ok() && r.value().exists && r.value().isDir) {
    FilesScreenRequest req;
    req.fileService = service;
    req.paneTarget = pane;
    req.connectionId = state_.params_.connectionId;
    req.paneKey = state_._currentPaneKey();
    req.onMessage = onMessage;
    req.onMention = onMention;
    req.startingPath = parentFolderForBrowser(path);
    if (seams.showFilesScreen) seams.showFilesScreen(context(), std::move(req));
    co_return;
  }
  const QString bare = stripPathLineSuffix(path);
  FilePreviewRequest req;
  req.fileService = service;
  req.path = path;
  // Without a slash lastIndexOf gives -1, so the cut starts at 0 and the whole string is the name.
  req.fileName = bare.mid(bare.lastIndexOf(u'/') + 1);
  req.size = 0;
  req.connectionId = state_.params_.connectionId;
  req.paneKey = state_._currentPaneKey();
  req.paneTarget = pane;
  // Read from the candidate, since resolving works on the text with its ":line" suffix removed.
  req.lineNumber = TerminalLinkExtractor::pathLineNumber(candidate);
  req.onMessage = onMessage;
  const QString fileName = req.fileName;
  // Runs when the user asks for the download, perhaps long after this coroutine ended. It
  // therefore holds copies of the path and name, checks its own token and reads the seams again.
  req.onDownload = [this, alive = alive_.token(), path, fileName] {
    if (!alive || !container_) return;
    const TerminalFileSeams& s = container_->read(terminalFileSeamsProvider);
    if (s.enqueueDownload) s.enqueueDownload(state_.params_.connectionId, fileName, path, 0);
    if (state_.mounted()) _showDownloadStartedToast(fileName);
  };
  if (seams.showFilePreview) seams.showFilePreview(context(), std::move(req));
}

// The channel is made ready first and the pane read after the wait, so the screen opens for the
// pane current at that moment. The visit enters the navigation history only once both are there.
QCoro::Task<void> TerminalFileActions::_handleFiles(std::optional<FilesTab> initialTab) {
  AliveToken alive = alive_.token();
  std::shared_ptr<DaemonFileService> service = fileService();
  auto ready = _ensureFileServiceReady(service, true);
  const bool ok = co_await std::move(ready);
  if (!alive || !ok || !container_) co_return;
  const std::optional<QString> pane = cursorPane();
  if (!pane) {
    if (state_.mounted()) _showTopSnackBar(QStringLiteral("No active work item"));
    co_return;
  }
  container_->read(navigationHistoryProvider)
      .recordVisit(FilesLocation{state_.params_.connectionId, std::nullopt}, QStringLiteral("Files"), *pane);
  if (!state_.mounted()) co_return;
  FilesScreenRequest req;
  req.fileService = service;
  req.paneTarget = *pane;
  req.connectionId = state_.params_.connectionId;
  req.paneKey = state_._currentPaneKey();
  req.onMessage = messageCallback();
  req.onMention = mentionCallback();
  req.onUploadHere = [this, alive = alive_.token()](const QString& folder) {
    if (!alive || !container_) return;
    const TerminalFileSeams& s = container_->read(terminalFileSeamsProvider);
    if (s.showUploadSheetFor) s.showUploadSheetFor(state_, folder);
  };
  req.initialTab = initialTab;
  const TerminalFileSeams& seams = container_->read(terminalFileSeamsProvider);
  if (seams.showFilesScreen) seams.showFilesScreen(context(), std::move(req));
}

QString TerminalFileActions::toastText(const char* key, const char* fallback) const {
  const QString english = QString::fromLatin1(fallback);
  return container_ ? dlString(*container_, QString::fromLatin1(key), english) : english;
}

void TerminalFileActions::_showDownloadStartedToast(const QString& fileName) {
  _presentDownloadToast(DownloadToastRecord{fileName, true, toastText("downloadStarted", "Downloading"), std::nullopt},
                        kDownloadStartedToastDuration);
}

// One record and one timer serve both kinds of toast, so a new one replaces the old. The old timer
// is stopped first: a start toast shown at 0 would end at 3000 ms, but a finished toast replacing
// it at 2000 stays until 7000.
void TerminalFileActions::_presentDownloadToast(const DownloadToastRecord& toast, Millis duration) {
  if (!state_.mounted()) return;
  _downloadToastTimer.stop();
  _downloadToast = toast;
  renderToast();
  _downloadToastTimer.start(duration, [this] {
    if (!state_.mounted()) return;
    _downloadToast.reset();
    renderToast();
  });
}

void TerminalFileActions::_dismissDownloadToast() {
  _downloadToastTimer.stop();
  if (!state_.mounted()) return;
  _downloadToast.reset();
  renderToast();
}

// The task is passed into the coroutine as a parameter, so the frame owns it until it finishes.
// The token is checked after the wait, before self is used.
void TerminalFileActions::runToastAction(QCoro::Task<std::optional<QString>> action) {
  // The toast goes once the action ends; a message it answers is shown.
  auto run = [](TerminalFileActions* self, AliveToken alive, QCoro::Task<std::optional<QString>> t) -> QCoro::Task<void> {
    const std::optional<QString> message = co_await std::move(t);
    if (!alive) co_return;
    self->_dismissDownloadToast();
    if (message && self->state_.mounted()) self->_showTopSnackBar(*message);
  };
  spawn(run(this, alive_.token(), std::move(action)), "terminal.download_toast_action");
}

// Brings the view in line with _downloadToast: no record hides it, a record fills and places it.
// The view is created on first use as a child of the stage and then reused; the QPointer turns
// null if the stage deletes it, and a new one is made.
void TerminalFileActions::renderToast() {
  if (!_downloadToast) {
    if (toastView_) toastView_->hide();
    return;
  }
  QWidget* stage = state_.stage_;
  if (!stage) return;
  // Has to be worked out before the view is created and shown, because afterwards isHidden would
  // no longer tell a new toast from a replaced one.
  const bool entering = !toastView_ || toastView_->isHidden();
  if (!toastView_) toastView_ = new TerminalDownloadToastView(stage);
  if (container_) toastView_->applyTheme(container_->read(appThemeProvider));
  const DownloadToastRecord& toast = *_downloadToast;
  DownloadToastInputs in;
  in.label = toast.label;
  in.filename = toast.fileName;
  in.busy = toast.inProgress;
  in.onDismiss = [this] { _dismissDownloadToast(); };
  // Open and share are offered only with a local file, so a running download has just its dismiss
  // action.
  if (toast.localPath) {
    in.localPath = *toast.localPath;
    in.openLabel = toastText("filesOpen", "Open");
    // Reads the record again when pressed instead of capturing it, so it acts on the toast held at
    // that time and does nothing if it has been cleared.
    in.onOpen = [this] {
      if (!_downloadToast || !_downloadToast->localPath || !container_) return;
      const TerminalFileSeams& s = container_->read(terminalFileSeamsProvider);
      if (s.openDownloadedFile) runToastAction(s.openDownloadedFile(*_downloadToast->localPath));
    };
    in.shareLabel = toastText("downloadShare", "Share");
    in.onShare = [this] {
      if (!_downloadToast || !_downloadToast->localPath || !container_) return;
      const TerminalFileSeams& s = container_->read(terminalFileSeamsProvider);
      if (s.shareDownloadedFile) runToastAction(s.shareDownloadedFile(*_downloadToast->localPath, _downloadToast->fileName));
    };
  }
  toastView_->setInputs(std::move(in));
  toastView_->show();
  const int top = 8;
  // Leaves 12 pixels on each side: a stage 400 wide gives a toast 376 wide. A stage narrower than
  // 24 gives width 0 instead of a negative one.
  const QRect place(12, top, std::max(0, stage->width() - 24), toastView_->sizeHint().height());
  if (entering) {
    toastView_->enterAt(place);
  } else {
    toastView_->setGeometry(place);
  }
  toastView_->raise();
}

}  // namespace wendrake
