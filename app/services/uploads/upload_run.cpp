/*
 * Drives one upload sheet from choosing a remote folder and local files to the last written byte,
 * and goes on when the sheet is closed. init settles the destination, pickFiles stages copies of
 * the chosen files, and startPickedBatch or startFromInitialFiles hands a batch to uploadFiles,
 * which writes the files one after another and reports each step through the callbacks in args_.
 * All steps share state_, where nextIndex marks the first unfinished file, so retry resumes there.
 * The run lets go of itself through maybeRelease only when no view, batch or picker needs it.
 * Coroutines hold a shared pointer to the run across their suspensions, while timers and transfer
 * callbacks hold a weak one.
 */
#include "app/services/uploads/upload_run.h"

#include <algorithm>
#include <cmath>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include "app/services/activity/activity_log_service.h"
#include "app/services/device/file_picker.h"
#include "app/services/diagnostics/phone_diagnostic_log.h"
#include "app/services/files/byte_source.h"
#include "app/services/files/daemon_file_service.h"
#include "app/services/files/file_retry_policy.h"
#include "app/services/files/upload_paths.h"
#include "app/services/lifecycle/external_activity_guard.h"
#include "app/services/uploads/daemon_upload_file_service.h"
#include "runtime/async/await_within.h"
#include "runtime/async/completer.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/core/log.h"
#include "runtime/platform/app_folders.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {

namespace {

// A batch waits up to 20 s for the daemon channel, the folder browser only 8 s, since without a
// listing the user can still pick files and queue them.
constexpr Millis kUploadChannelWait{20000};
constexpr Millis kBrowserChannelWait{8000};
constexpr Millis kDestinationWait{10000};
constexpr Millis kViewProgressEvery{250};
constexpr qint64 kViewProgressBytes = 262144;
constexpr qint64 kActivityProgressBytes = 5242880;
constexpr qint64 kOutboxMaxAgeMs = 24LL * 60 * 60 * 1000;
const QString kUploadTag = QStringLiteral("Upload");

QString tail96(const QString& s) { return s.size() <= 96 ? s : s.right(96); }

// Base and extension of a name: a "." at the first position never starts one.
std::pair<QString, QString> splitExtension(const QString& name) {
  // The last dot decides: "a.tar.gz" gives "a.tar" and ".gz", while ".bashrc" has its dot at index
  // 0 and stays whole with an empty extension. The returned extension keeps its dot, so callers
  // can put a number between the two parts and join them again.
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot >= 1) return {name.left(dot), name.mid(dot)};
  return {name, QString()};
}

Json toJsonText(const std::optional<QString>& s) { return s ? Json(s->toStdString()) : Json(nullptr); }

}  // namespace

// A fraction from 0 to 1: 50 of 200 bytes give 0.25, and a count beyond the size is held at 1. An
// empty file has no fraction to compute, so it jumps from 0 to 1 when it is done, which also
// avoids dividing by zero.
double UploadFileStatus::progress() const {
  if (size > 0) return std::clamp(static_cast<double>(sentBytes) / static_cast<double>(size), 0.0, 1.0);
  return (sentBytes > 0 || done) ? 1.0 : 0.0;
}

// Turns a local name into a single remote path component. Separators and control characters become
// "-", so "a/b.txt" is sent as "a-b.txt" and can't reach into another folder. An empty name, "."
// and ".." have no usable form and give none, which uploadFiles reports as a failed file.
std::optional<QString> safeRemoteUploadName(const QString& name) {
  QString out;
  out.reserve(name.size());
  for (const QChar c : name) {
    const ushort u = c.unicode();
    out += (c == QLatin1Char('/') || c == QLatin1Char('\\') || u < 0x20 || u == 0x7f) ? QLatin1Char('-') : c;
  }
  if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String("..")) return std::nullopt;
  return out;
}

// Strips the prefixes in this order because both patterns are anchored at the start: from "Bad
// state: file-write failed: disk full" the first removal exposes "file-write failed: " to the
// second, and "disk full" is left. Text without these prefixes comes back unchanged.
QString cleanFileErrorText(const QString& text) {
  static const QRegularExpression badState(QStringLiteral("^Bad state:\\s*"));
  static const QRegularExpression fileOp(QStringLiteral("^file-\\w+ failed:\\s*"));
  QString out = text;
  out.remove(badState);
  out.remove(fileOp);
  return out;
}

// Units step at 1024, with one decimal above bytes: 1023 gives "1023 B", 1536 gives "1.5 KB" and
// 1572864 gives "1.5 MB". The unit is chosen before rounding, so 1048575 still reads "1024.0 KB".
QString formatUploadSize(qint64 bytes) {
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
  if (bytes >= 1048576) return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
  return QString::number(static_cast<double>(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

// Makes a name usable in the local outbox, with a wider set of replaced characters than the remote
// variant: "a:b?.txt" becomes "a_b_.txt". Control characters are replaced before trimming, so a
// lone tab yields "_", while a name of spaces ends up empty and gets the "upload-" name with the
// given time. The result is never empty, "." or "..".
QString safeLocalUploadName(const QString& name, qint64 nowMicros) {
  QString out = name;
  for (QChar& c : out) {
    switch (c.unicode()) {
      case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        c = QLatin1Char('_');
        break;
      default:
        if (c.unicode() < 0x20) c = QLatin1Char('_');
    }
  }
  out = out.trimmed();
  if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
    return QStringLiteral("upload-") + QString::number(nowMicros);
  return out;
}

// Two picked files may share a name, and each needs its own copy. With "photo.jpg" taken,
// "photo-1.jpg" is tried, then "photo-2.jpg", up to 100; after that the time in microseconds is
// appended without another look at the disk.
QString freeOutboxPath(const QString& folder, const QString& name, qint64 nowMicros) {
  const QString safe = safeLocalUploadName(name, nowMicros);
  const QString first = folder + QLatin1Char('/') + safe;
  if (!QFileInfo::exists(first)) return first;
  const auto [base, ext] = splitExtension(safe);
  for (int n = 1; n <= 100; ++n) {
    const QString candidate = folder + QLatin1Char('/') + base + QLatin1Char('-') + QString::number(n) + ext;
    if (!QFileInfo::exists(candidate)) return candidate;
  }
  return folder + QLatin1Char('/') + base + QLatin1Char('-') + QString::number(nowMicros) + ext;
}

// Removes outbox folders left behind by earlier batches and returns how many went. A folder goes
// only when it is not referenced, lies where AppFolders::holds accepts it and was last modified
// more than 24 hours ago; exactly 24 hours still keeps it. A missing root counts as nothing to do,
// and a folder that can't be fully removed is not counted.
int reapStaleUploadOutboxes(const QString& root, const QStringList& referenced, qint64 nowMs) {
  QDir dir(root);
  if (!dir.exists()) return 0;
  QStringList keep;
  // Both sides of the later comparison are brought to a clean absolute path, so a relative
  // reference or one with a trailing slash still protects its folder. An entry must name the
  // folder itself, not a file in it.
  for (const QString& r : referenced) keep << QDir::cleanPath(QFileInfo(r).absoluteFilePath());
  int removed = 0;
  for (const QFileInfo& folder : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
    const QString path = QDir::cleanPath(folder.absoluteFilePath());
    if (keep.contains(path) || !AppFolders::holds(folder)) continue;
    if (nowMs - folder.lastModified().toMSecsSinceEpoch() <= kOutboxMaxAgeMs) continue;
    if (QDir(path).removeRecursively()) ++removed;
  }
  return removed;
}

// ---------------------------------------------------------------- lifetime

std::shared_ptr<UploadRun> UploadRun::create(UploadSheetArgs args, UploadRunDeps deps) {
  return std::shared_ptr<UploadRun>(new UploadRun(std::move(args), std::move(deps)));
}

UploadRun::UploadRun(UploadSheetArgs args, UploadRunDeps deps) : args_(std::move(args)), deps_(std::move(deps)) {
}

UploadRun::~UploadRun() { *alive_ = false; }

// Has to come before init: shown_ turns true here, and init, loadDirectory and the start from
// initial files all stop short or skip their state changes without a view.
void UploadRun::attachView(std::function<void()> changedFn, std::function<void()> close, QWidget* anchor) {
  viewChanged_ = std::move(changedFn);
  viewClose_ = std::move(close);
  anchor_ = anchor;
  shown_ = true;
}

// The view reports its closing here, whoever asked for it. A second report does nothing because
// shown_ is already false. The callbacks are dropped first, so nothing below can call into the
// closed view.
void UploadRun::viewClosed() {
  if (!shown_) return;
  shown_ = false;
  viewEverClosed_ = true;
  viewChanged_ = nullptr;
  viewClose_ = nullptr;
  // A batch on screen goes on in the background rather than losing its connection.
  if (state_.running && !state_.detached && !closingByRun_) {
    state_.detached = true;
    diag(QStringLiteral("upload_detached_on_close"));
    if (args_.detached) args_.detached();
  }
  // Closed before any batch while composer text waits for this upload: the text goes
  // back to the draft rather than waiting for an upload that will never come.
  if (!batchAccepted_ && !picking_ && args_.initialFiles.isEmpty()) restoreDraftOnce(QStringLiteral("No files selected"));
  maybeRelease();
}

// With no view this does nothing, so a background batch may call it after each change of state_
// without checking.
void UploadRun::changed() {
  if (shown_ && viewChanged_) viewChanged_();
}

void UploadRun::closeSheet() {
  if (!shown_) return;
  // Copied because the call leads back to viewClosed, which clears viewClose_ while the function
  // would still be running.
  std::function<void()> close = viewClose_;
  // The view reports the close as it hides; one the run asked for is no detach.
  closingByRun_ = true;
  if (close) close();
  closingByRun_ = false;
}

// Ends the run when there is no view, no batch and no open picker. It is called wherever one of
// the three ends, in whatever order that happens, and released_ lets only one of these calls
// through. Settling comes first, so the dedicated connection is closed before the owner is told to
// let go.
void UploadRun::maybeRelease() {
  if (shown_ || state_.running || picking_) return;
  settleOnce();
  if (released_) return;
  released_ = true;
  if (deps_.released) {
    // The owner may drop the last reference: leave this turn first.
    std::function<void()> released = deps_.released;
    QTimer::singleShot(0, [released] { released(); });
  }
}

// Sets the flag before the callback, so a call that comes back in from there finds the run settled
// already.
void UploadRun::settleOnce() {
  if (state_.settled) return;
  state_.settled = true;
  if (args_.settled) args_.settled();
}

// Every event carries the same base fields about the pane, destination, operation and connection.
// The route is null until the dedicated client has one. Keys in ctx are written last and so
// replace a base field of the same name, as "operation_id" does when a batch starts sending.
void UploadRun::diag(const QString& event, Json ctx) const {
  Json base{{"connection_id", args_.connectionId.toStdString()},
            {"pane_key", args_.paneKey.toStdString()},
            {"target", args_.paneTarget.toStdString()},
            {"dest", state_.currentPath.toStdString()},
            {"operation_id", toJsonText(state_.operationId)},
            {"route", Json()},
            {"conn_id", args_.fileService ? args_.fileService->dedicatedId().toStdString() : std::string()}};
  if (args_.fileService) {
    if (const std::optional<QString> route = args_.fileService->routeName()) base["route"] = route->toStdString();
  }
  for (auto it = ctx.begin(); it != ctx.end(); ++it) base[it.key()] = it.value();
  if (deps_.diagnostics) {
    deps_.diagnostics(event, base);
  } else {
    PhoneDiagnosticLog::instance().add(QStringLiteral("upload"), event, base);
  }
}

// Gives an empty string both for a missing store and for an unset key, so callers need only one
// test.
QString UploadRun::prefString(const QString& key) const {
  if (!deps_.prefs) return {};
  return deps_.prefs->getString(key).value_or(QString());
}

// ---------------------------------------------------------------- browser

QCoro::Task<void> UploadRun::init() {
  // Keeps the run alive over every suspension below, even if its owner lets go in the meantime.
  // The other coroutines here do the same.
  auto self = shared_from_this();
  QString saved;
  if (deps_.prefs) {
    saved = prefString(QStringLiteral("upload_dest:") + args_.paneKey);
    if (const std::optional<QString> paste = deps_.prefs->getString(QStringLiteral("upload_paste:") + args_.paneKey))
      state_.pastePaths = *paste == QLatin1String("true");
  }
  if (!args_.initialFiles.isEmpty()) {
    std::optional<QString> hint;
    if (!saved.isEmpty()) {
      hint = saved;
    } else {
      auto asking = paneCwd();
      hint = co_await std::move(asking);
    }
    // Set only once the destination is known, since ensureDestinationResolved stops waiting when
    // it sees this flag.
    initDone_ = true;
    startFromInitialFiles(hint);
    co_return;
  }
  std::optional<QString> candidate;
  if (args_.destination && !args_.destination->isEmpty()) {
    candidate = args_.destination;
  } else if (!saved.isEmpty()) {
    candidate = saved;
  } else {
    auto asking = paneCwd();
    candidate = co_await std::move(asking);
  }
  // The path is put in place before the daemon has confirmed it, so the picker can open without
  // waiting for the remote browser. refreshRemoteBrowser then checks it and may move on to another
  // folder.
  if (shown_) {
    state_.currentPath = candidate.value_or(QString::fromLatin1(kDefaultUploadDestination));
    state_.loading = false;
    changed();
  }
  initDone_ = true;
  maybeAutoPick();
  auto refreshing = refreshRemoteBrowser(candidate);
  co_await std::move(refreshing);
}

// None when the run has no pane, the daemon fails to answer, or the answer is empty or "/". The
// root is taken as no useful hint here, so init falls back to the default destination instead.
QCoro::Task<std::optional<QString>> UploadRun::paneCwd() {
  auto self = shared_from_this();
  if (args_.paneTarget.isEmpty() || !deps_.files) co_return std::nullopt;
  auto asking = deps_.files->paneCurrentPath(args_.paneTarget);
  DaemonResult<QString> cwd = co_await std::move(asking);
  if (!cwd.ok()) co_return std::nullopt;
  const QString path = cwd.value().trimmed();
  if (path.isEmpty() || path == QLatin1String("/")) co_return std::nullopt;
  co_return path;
}

// Only a real answer is cached. After a failure the caller gets "/", while homeDirectory stays
// empty, so the next call asks the daemon again.
QCoro::Task<QString> UploadRun::homeDir() {
  auto self = shared_from_this();
  if (!state_.homeDirectory.isEmpty()) co_return state_.homeDirectory;
  if (!deps_.files) co_return QStringLiteral("/");
  auto listing = deps_.files->list(QStringLiteral("~"));
  DaemonResult<DaemonFileListResult> home = co_await std::move(listing);
  if (!home.ok() || home.value().path.isEmpty()) co_return QStringLiteral("/");
  state_.homeDirectory = home.value().path;
  co_return state_.homeDirectory;
}

QCoro::Task<bool> UploadRun::isDirectory(QString path) {
  auto self = shared_from_this();
  auto statting = deps_.files->stat(path);
  DaemonResult<DaemonFileStatResult> st = co_await std::move(statting);
  // A failed stat counts as "not a directory", which sends the browser on to its next candidate.
  co_return st.ok() && st.value().exists && st.value().isDir;
}

// Picks the folder to show by asking the daemon: the preferred one if it is a directory, else the
// pane's working directory, else the home directory. Unlike paneCwd, a working directory of "/" is
// accepted here, because the browser can show it.
QCoro::Task<void> UploadRun::refreshRemoteBrowser(std::optional<QString> preferred) {
  auto self = shared_from_this();
  if (!deps_.files) co_return;
  if (!deps_.files->isAvailable()) {
    auto waiting = deps_.files->ensureAvailable(kBrowserChannelWait);
    const bool up = co_await std::move(waiting);
    if (!up) {
      // Not fatal: the spinner goes and the error is shown, but the phase and the current path
      // stay, so a pick is still possible.
      state_.loading = false;
      state_.error = QStringLiteral("Daemon upload channel is unavailable. File selection can still be queued.");
      changed();
      co_return;
    }
  }
  state_.loading = true;
  state_.error.reset();
  changed();
  std::optional<QString> result;
  if (preferred && !preferred->isEmpty()) {
    auto checking = isDirectory(*preferred);
    if (co_await std::move(checking)) result = preferred;
  }
  if (!result && !args_.paneTarget.isEmpty()) {
    auto asking = deps_.files->paneCurrentPath(args_.paneTarget);
    DaemonResult<QString> cwd = co_await std::move(asking);
    if (cwd.ok() && !cwd.value().trimmed().isEmpty()) result = cwd.value().trimmed();
  }
  if (!result) {
    auto homing = homeDir();
    const QString home = co_await std::move(homing);
    if (!home.isEmpty()) result = home;
  }
  if (!result) {
    result = state_.currentPath.isEmpty() ? QString::fromLatin1(kDefaultUploadDestination) : state_.currentPath;
  }
  if (!shown_ || state_.phase != UploadPhase::browse) {
    // Dropped so that a batch's destination never moves; the spinner must not stay,
    // and the browser reloads its folder once it is shown again.
    state_.loading = false;
    reloadOnBrowse_ = true;
    co_return;
  }
  // Assigned only after the check above, since from the uploading phase on currentPath is the
  // folder that the batch writes to.
  state_.currentPath = *result;
  auto loading = loadDirectory();
  co_await std::move(loading);
}

// Lists currentPath and replaces the shown folders. The path is copied before the wait and
// compared afterwards, because the user may have navigated on: if a listing of /srv arrives when
// /srv/www is current, its folders are dropped and the newer call fills the view.
QCoro::Task<void> UploadRun::loadDirectory() {
  auto self = shared_from_this();
  if (!shown_ || !deps_.files) co_return;
  // Cleared at the start, so a reload that is still owed counts as done by this one.
  reloadOnBrowse_ = false;
  state_.loading = true;
  state_.error.reset();
  changed();
  const QString path = state_.currentPath;
  auto listing = deps_.files->list(path);
  DaemonResult<DaemonFileListResult> result = co_await std::move(listing);
  if (!shown_) co_return;
  if (!result.ok()) {
    state_.loading = false;
    state_.error = QStringLiteral("Cannot read directory: ") + result.error().message;
    changed();
    co_return;
  }
  if (state_.homeDirectory.isEmpty() && !result.value().home.isEmpty()) state_.homeDirectory = result.value().home;
  // Spawned rather than awaited, so deleting old part files does not hold up the listing. It works
  // on its own copy of the entries.
  spawn(reapAbandonedParts(result.value().entries), "upload.reap_parts");
  std::vector<UploadRemoteDir> dirs;
  for (const DaemonFileEntry& e : result.value().entries)
    if (e.isDir) dirs.push_back({e.name, e.path});
  if (path != state_.currentPath) co_return;  // overtaken by a newer navigation
  state_.directories = std::move(dirs);
  state_.loading = false;
  changed();
}

// Deletes the part files of abandoned uploads found in a listed folder. Directories are left out,
// and isReapableUploadPart decides by name, modification time and the present time. A failed
// delete only lowers the "deleted" count in the log; such a file is considered again with the next
// listing of its folder.
QCoro::Task<void> UploadRun::reapAbandonedParts(std::vector<DaemonFileEntry> entries) {
  auto self = shared_from_this();
  const qint64 now = Clock::current().wallMillis();
  std::vector<DaemonFileEntry> stale;
  for (const DaemonFileEntry& e : entries)
    if (!e.isDir && isReapableUploadPart(e.name, e.modifiedAtMs, now)) stale.push_back(e);
  if (stale.empty()) {
    // Counted on this path too, so reapsRun_ tells how many passes have finished, not how many
    // deleted something.
    ++reapsRun_;
    co_return;
  }
  int deleted = 0;
  for (const DaemonFileEntry& e : stale) {
    auto deleting = deps_.files->deletePath(e.path);
    DaemonResult<bool> r = co_await std::move(deleting);
    if (r.ok()) ++deleted;
  }
  diag(QStringLiteral("upload_parts_reaped"), Json{{"found", static_cast<int>(stale.size())}, {"deleted", deleted}});
  ++reapsRun_;
}

// The path changes at once and the listing follows, so a listing still under way for the old path
// finds itself overtaken.
QCoro::Task<void> UploadRun::navigateTo(QString path) {
  state_.currentPath = std::move(path);
  return loadDirectory();
}

QCoro::Task<void> UploadRun::navigateUp() {
  const QString current = state_.currentPath;
  if (current == QLatin1String("/")) return []() -> QCoro::Task<void> { co_return; }();
  const qsizetype slash = current.lastIndexOf(QLatin1Char('/'));
  // "/srv/www" leads to "/srv". For "/srv" the slash is at index 0 and for a path such as "~"
  // there is none (-1); both lead to "/" rather than to an empty path.
  const QString parent = slash > 0 ? current.left(slash) : QStringLiteral("/");
  return navigateTo(parent);
}

// Each crumb carries the path up to and including its piece: "/srv/www" gives "/" for "/", "srv"
// for "/srv" and "www" for "/srv/www". The root comes first in any case.
std::vector<UploadBreadcrumb> UploadRun::breadcrumbs() const {
  std::vector<UploadBreadcrumb> out{{QStringLiteral("/"), QStringLiteral("/")}};
  if (state_.currentPath == QLatin1String("/")) return out;
  QString sofar;
  for (const QString& piece : state_.currentPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    sofar += QLatin1Char('/') + piece;
    out.push_back({piece, sofar});
  }
  return out;
}

// Returns the text of an error, or none when the folder was made. A blank name also gives none and
// does nothing. After success the current folder is listed again, so the new one shows up.
QCoro::Task<std::optional<QString>> UploadRun::createFolder(QString name) {
  auto self = shared_from_this();
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) co_return std::nullopt;
  const std::optional<QString> path = joinRemotePath(state_.currentPath, trimmed);
  if (!path) co_return QStringLiteral("Failed to create folder: ") + QString::fromLatin1(kUnresolvedUploadDestination);
  auto making = deps_.files->mkdir(*path);
  DaemonResult<QString> made = co_await std::move(making);
  if (!made.ok()) co_return QStringLiteral("Failed to create folder: ") + made.error().message;
  auto loading = loadDirectory();
  co_await std::move(loading);
  co_return std::nullopt;
}

// Remembered per pane; init reads it back and takes any stored text but "true" as off.
void UploadRun::setPastePaths(bool on) {
  state_.pastePaths = on;
  if (deps_.prefs)
    (void)deps_.prefs->setString(QStringLiteral("upload_paste:") + args_.paneKey,
                                 on ? QStringLiteral("true") : QStringLiteral("false"));
  changed();
}

// Opens the picker by itself at most once per run. It is put off to the next turn of the event
// loop, so init can go on first; by then the sheet may be closed or have left the browse phase,
// hence the second check.
void UploadRun::maybeAutoPick() {
  if (!args_.autoPick || autoPickScheduled_ || !shown_) return;
  autoPickScheduled_ = true;
  std::weak_ptr<UploadRun> weak = weak_from_this();
  QTimer::singleShot(0, [weak] {
    std::shared_ptr<UploadRun> self = weak.lock();
    if (self && self->shown_ && self->state_.phase == UploadPhase::browse) spawn(self->pickFiles(), "upload.auto_pick");
  });
}

void UploadRun::backToBrowse() {
  state_.phase = UploadPhase::browse;
  changed();
  // A folder listing that was dropped while another phase was on screen is made up for here;
  // otherwise the browser would show no folders for its path.
  if (reloadOnBrowse_ && shown_) spawn(loadDirectory(), "upload.reload_browser");
}

// ---------------------------------------------------------------- file choice

void UploadRun::restoreDraftOnce(const QString& reason) {
  if (draftRestored_ || !args_.restoreDraft) return;
  draftRestored_ = true;
  args_.restoreDraft(reason);
}

// Ends a pick that led to no batch. With composer text waiting, the text goes back and the sheet
// closes; without it, the sheet returns to browsing. The reasons are compared as text below, so
// their wording here and in pickFiles has to change together.
void UploadRun::abandonPick(const QString& reason) {
  if (args_.restoreDraft) {
    restoreDraftOnce(reason);
    closeSheet();
    return;
  }
  if (!shown_) return;
  if (reason == QLatin1String("Upload destination not known yet"))
    state_.error = QStringLiteral("Could not work out where to put this yet — pick a folder and try again.");
  backToBrowse();
  if (reason == QLatin1String("No readable files selected") || reason.startsWith(QLatin1String("File picker error: "))) {
    if (args_.message) args_.message(reason);
  }
}

// The picker can return before init has found a destination. This polls every 100 ms for up to 10
// s, and stops early once a path is there or init has finished without one. False means that the
// path is still empty.
QCoro::Task<bool> UploadRun::ensureDestinationResolved() {
  auto self = shared_from_this();
  const qint64 until = Clock::current().monotonic().count() + kDestinationWait.count();
  while (state_.currentPath.isEmpty() && !initDone_ && Clock::current().monotonic().count() < until) {
    auto pause = delay(Millis(100));
    co_await std::move(pause);
  }
  co_return !state_.currentPath.isEmpty();
}

QCoro::Task<void> UploadRun::pickFiles() {
  auto self = shared_from_this();
  // A second pick while one is open ends here, before endPick exists, so it can't reset the flag
  // of the first.
  if (picking_) co_return;
  picking_ = true;
  state_.phase = UploadPhase::picking;
  changed();
  diag(QStringLiteral("picker_begin"),
       Json{{"paste_paths", state_.pastePaths}, {"file_service_available", deps_.files && deps_.files->isAvailable()}});
  // Runs on every way out of the pick, the early returns and exceptions included. It is declared
  // after self and so destroyed before it, which keeps the run alive through the cleanup. If the
  // sheet closed while the picker was open, viewClosed left the draft alone, and it is restored
  // here.
  struct EndPick {
    UploadRun* run;
    ~EndPick() {
      run->picking_ = false;
      if (!run->shown_ && !run->batchAccepted_) run->restoreDraftOnce(QStringLiteral("No files selected"));
      run->maybeRelease();
    }
  } endPick{this};
  try {
    std::optional<std::vector<PickedFile>> chosen;
    if (deps_.picker) {
      std::shared_ptr<FilePicker> picker = deps_.picker;
      QPointer<QWidget> anchor = anchor_;
      auto picking = ExternalActivityGuard::run<std::optional<std::vector<PickedFile>>>(
          [picker, anchor] { return picker->pickFiles(anchor.data()); });
      chosen = co_await std::move(picking);
    }
    // Cancelling the picker and choosing nothing are treated alike.
    if (!chosen || chosen->empty()) {
      diag(QStringLiteral("picker_cancelled"));
      abandonPick(QStringLiteral("No files selected"));
      co_return;
    }
    // The sheet was closed while the picker was open: the choice is dropped, and endPick restores
    // the draft and releases the run.
    if (!shown_) co_return;
    auto resolving = ensureDestinationResolved();
    if (!co_await std::move(resolving)) {
      diag(QStringLiteral("upload_destination_unresolved"));
      abandonPick(QStringLiteral("Upload destination not known yet"));
      co_return;
    }
    if (!shown_) co_return;
    // Stored only once files were chosen for this folder, so merely browsing does not change what
    // init offers next time.
    if (deps_.prefs) (void)deps_.prefs->setString(QStringLiteral("upload_dest:") + args_.paneKey, state_.currentPath);
    std::vector<UploadPickedFile> raw;
    for (const PickedFile& f : *chosen) raw.push_back({f.name, f.size, f.path, f.openRead});
    auto staging = materializePickedFiles(raw);
    std::vector<UploadPickedFile> staged = co_await std::move(staging);
    Json described = Json::array();
    for (const PickedFile& f : *chosen) {
      // Only the last 96 characters of a local path go into the log.
      described.push_back(Json{{"name", f.name.toStdString()},
                               {"size", f.size},
                               {"extension", splitExtension(f.name).second.toStdString()},
                               {"has_read_stream", static_cast<bool>(f.openRead)},
                               {"has_bytes", false},
                               {"bytes_length", nullptr},
                               {"has_path", !f.path.isEmpty()},
                               {"path_tail", f.path.isEmpty() ? Json(nullptr) : Json(tail96(f.path).toStdString())},
                               {"has_identifier", false},
                               {"identifier_tail", nullptr}});
    }
    diag(QStringLiteral("picker_result"), Json{{"raw_count", static_cast<int>(chosen->size())},
                                                {"readable_count", static_cast<int>(staged.size())},
                                                {"unreadable_count", static_cast<int>(chosen->size() - staged.size())},
                                                {"files", described}});
    if (staged.empty()) {
      diag(QStringLiteral("picker_no_readable_files"));
      abandonPick(QStringLiteral("No readable files selected"));
      co_return;
    }
    auto annotating = maybeAnnotateSingleImage(staged);
    std::optional<std::vector<UploadPickedFile>> ready = co_await std::move(annotating);
    if (!ready) {
      // cleanupMaterializedFiles works from state_.picked, which is not filled yet, so the staged
      // copies have to be removed here.
      for (const UploadPickedFile& f : staged)
        if (!f.path.isEmpty()) QFile::remove(f.path);
      abandonPick(QStringLiteral("Image discarded from markup"));
      co_return;
    }
    // The pick is over although this coroutine goes on through the whole upload. Left set, the
    // flag would refuse another pick and hold back the release for as long as the batch runs.
    picking_ = false;
    auto starting = startPickedBatch(std::move(*ready));
    co_await std::move(starting);
  } catch (const std::exception& e) {
    diag(QStringLiteral("picker_error"), Json{{"error", e.what()}});
    abandonPick(QStringLiteral("File picker error: ") + QString::fromUtf8(e.what()));
  }
}

// Copies the chosen files into a new outbox folder. The upload can then reopen a file at any
// offset after a broken link, which a picker's one-way stream does not offer. A file that can't be
// copied is logged and left out, and the rest go on, so the result may be shorter than the input
// or empty.
QCoro::Task<std::vector<UploadPickedFile>> UploadRun::materializePickedFiles(std::vector<UploadPickedFile> files) {
  auto self = shared_from_this();
  std::vector<UploadPickedFile> out;
  if (files.empty()) co_return out;
  const QString folder = deps_.outboxRoot + QLatin1Char('/') + QString::number(Clock::current().wallMicros());
  QDir().mkpath(folder);
  for (const UploadPickedFile& f : files) {
    const QString target = freeOutboxPath(folder, f.name, Clock::current().wallMicros());
    QString error;
    QFile copy(target);
    bool ok = copy.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (!ok) error = copy.errorString();
    // The picker's stream chunk by chunk, else the file at its path.
    std::shared_ptr<ByteSource> source;
    if (ok) {
      // The picker's stream is preferred; the path is used only when there is none. With neither,
      // the source stays null and the file counts as unreadable.
      source = f.openRead ? f.openRead() : (f.path.isEmpty() ? nullptr : ByteSource::fromLocalFile(f.path, 0));
      if (!source || (!f.path.isEmpty() && !QFileInfo(f.path).isReadable())) {
        ok = false;
        error = QStringLiteral("file is not readable");
      }
    }
    while (ok) {
      auto pulling = source->next();
      DaemonResult<std::optional<QByteArray>> chunk = co_await std::move(pulling);
      if (!chunk.ok()) {
        ok = false;
        error = chunk.error().message;
        break;
      }
      // A chunk without a value marks the end of the source; an empty chunk does not, and is
      // passed over.
      if (!chunk.value()) break;
      if (!chunk.value()->isEmpty() && copy.write(*chunk.value()) != chunk.value()->size()) {
        ok = false;
        error = copy.errorString();
      }
    }
    if (source) source->cancel();
    // Flushed before the copy is judged, so a write error that shows only now still fails the file
    // instead of leaving a short copy in the batch.
    ok = ok && copy.flush();
    copy.close();
    if (!ok) {
      QFile::remove(target);
      diag(QStringLiteral("picker_file_materialize_failed"),
           Json{{"filename", f.name.toStdString()}, {"error", error.toStdString()}});
      continue;
    }
    const qint64 size = QFileInfo(target).size();
    // The size comes from the finished copy, not from the picker, because progress and the upload
    // itself go by this number. The stream is left out, so all later reads use the path.
    out.push_back({f.name, size, target, {}});
    diag(QStringLiteral("picker_file_materialized"),
         Json{{"filename", f.name.toStdString()}, {"size", size}, {"local_tail", tail96(target).toStdString()}});
  }
  QDir().rmdir(folder);  // only when nothing was staged
  co_return out;
}

// Offers markup for a single file of a suitable kind. None means that the user discarded the
// image, which ends the pick; in every other case a batch follows, with the files unchanged or
// with the marked-up image in place of the original.
QCoro::Task<std::optional<std::vector<UploadPickedFile>>> UploadRun::maybeAnnotateSingleImage(
    std::vector<UploadPickedFile> files) {
  auto self = shared_from_this();
  if (files.size() != 1 || !shown_ || !deps_.markup || !deps_.offersMarkup || !deps_.offersMarkup(files.front().name))
    co_return files;
  const UploadPickedFile original = files.front();
  diag(QStringLiteral("annotate_open"), Json{{"filename", original.name.toStdString()}});
  auto marking = deps_.markup(original.path, original.name);
  std::optional<UploadMarkup> result = co_await std::move(marking);
  if (!result) {
    diag(QStringLiteral("annotate_discarded"));
    co_return std::nullopt;
  }
  // The markup is saved as PNG whatever the original was: "photo.jpg" is uploaded as "photo.png"
  // from the local file "markup-photo.png", whose prefix keeps it apart from a staged original of
  // the same name.
  if (result->annotated && result->pngBytes) {
    const auto [base, ext] = splitExtension(original.name);
    (void)ext;
    const QString path = QFileInfo(original.path).absolutePath() + QStringLiteral("/markup-") + base +
                         QStringLiteral(".png");
    QFile out(path);
    const bool ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                    out.write(*result->pngBytes) == result->pngBytes->size() && out.flush();
    // Read before close(), which resets the error text of the device.
    const QString error = out.errorString();
    out.close();
    if (ok) {
      const qint64 size = result->pngBytes->size();
      diag(QStringLiteral("annotate_flattened"), Json{{"filename", (base + QStringLiteral(".png")).toStdString()},
                                                      {"size", size},
                                                      {"original_size", original.size}});
      // The original goes only after the PNG was written in full. If writing fails, the partial
      // PNG is removed and the original is uploaded instead.
      if (QFileInfo::exists(original.path)) QFile::remove(original.path);
      co_return std::vector<UploadPickedFile>{{base + QStringLiteral(".png"), size, path, {}}};
    }
    QFile::remove(path);
    diag(QStringLiteral("annotate_flatten_failed"),
         Json{{"filename", original.name.toStdString()}, {"error", error.toStdString()}});
    co_return files;
  }
  diag(QStringLiteral("annotate_unchanged"));
  co_return files;
}

// Turns staged files into a batch: fills the state from scratch, asks for a journal operation,
// sends the sheet to the background and runs the upload to its end.
QCoro::Task<void> UploadRun::startPickedBatch(std::vector<UploadPickedFile> files) {
  auto self = shared_from_this();
  QList<UploadSheetSeedFile> seeds;
  qint64 total = 0;
  for (const UploadPickedFile& f : files) {
    total += f.size;
    if (!f.path.isEmpty()) seeds << UploadSheetSeedFile{f.name, f.size, f.path};
  }
  // From here on a closing sheet no longer restores the draft, since the files are on their way.
  batchAccepted_ = true;
  state_.picked = files;
  state_.statuses.clear();
  for (const UploadPickedFile& f : files) state_.statuses.push_back({f.name, f.size});
  state_.nextIndex = 0;
  state_.remotePaths.clear();
  state_.cancelled = false;
  state_.waitingForChannel = false;
  state_.notice.reset();
  state_.operationId.reset();
  if (args_.createOperation) {
    const QString id = args_.createOperation(state_.currentPath, seeds);
    // An empty id means that no operation was made. operationId then stays unset and the journal
    // callbacks are skipped.
    if (!id.isEmpty()) state_.operationId = id;
  }
  state_.phase = UploadPhase::uploading;
  changed();
  publishByteProgress(files.empty() ? std::nullopt : std::optional<QString>(files.front().name));
  diag(QStringLiteral("upload_batch_accepted"), Json{{"file_count", static_cast<int>(files.size())},
                                                     {"total_bytes", total},
                                                     {"paste_paths", state_.pastePaths}});
  // Running before detaching: the detach then hands a live batch to the background.
  state_.running = true;
  detachUploadUi();
  auto running = uploadFiles(std::move(files));
  co_await std::move(running);
}

// The flag and the callback come before closing, so the batch is already handed over when the view
// reports that it has gone.
void UploadRun::detachUploadUi() {
  if (state_.detached) return;
  state_.detached = true;
  if (args_.detached) args_.detached();
  closeSheet();
}

// Starts a batch from files known in advance, such as one resumed from the journal. The caller's
// destination goes before the hint from init, and the default comes last.
void UploadRun::startFromInitialFiles(std::optional<QString> hint) {
  QString destination = QString::fromLatin1(kDefaultUploadDestination);
  if (args_.destination && !args_.destination->isEmpty()) {
    destination = *args_.destination;
  } else if (hint && !hint->isEmpty()) {
    destination = *hint;
  }
  std::map<QString, UploadSheetCompletedFile> completed;
  // Matched by local path, so of two entries for the same path the later one counts.
  for (const UploadSheetCompletedFile& c : args_.initialCompletedFiles) completed[c.localPath] = c;
  std::vector<UploadPickedFile> picked;
  std::vector<UploadFileStatus> statuses;
  QStringList remotePaths;
  int doneCount = 0;
  for (const UploadSheetSeedFile& seed : args_.initialFiles) {
    picked.push_back({seed.name, seed.size, seed.path, {}});
    UploadFileStatus status{seed.name, seed.size};
    if (const auto it = completed.find(seed.path); it != completed.end()) {
      status.remotePath = it->second.remotePath;
      status.sentBytes = seed.size;
      status.done = true;
      ++doneCount;
      remotePaths << it->second.remotePath;
    }
    statuses.push_back(std::move(status));
  }
  if (!shown_) return;
  state_.currentPath = destination;
  state_.loading = false;
  state_.picked = picked;
  state_.statuses = std::move(statuses);
  // Batches run in order and stop at the first failure, so finished files lead the list and their
  // count is the index to go on from: with 1 of 3 done, the upload starts at index 1.
  state_.nextIndex = doneCount;
  state_.remotePaths = remotePaths;
  state_.cancelled = false;
  state_.waitingForChannel = false;
  state_.notice.reset();
  state_.operationId = args_.operationId;
  state_.phase = UploadPhase::uploading;
  // Counted as running from here, so a close before the first frame detaches it.
  state_.running = true;
  changed();
  std::weak_ptr<UploadRun> weak = weak_from_this();
  // Put off by one turn, so the sheet can draw the batch first. The files are captured by value,
  // as the local vector is gone by then.
  QTimer::singleShot(0, [weak, picked] {
    std::shared_ptr<UploadRun> self = weak.lock();
    if (!self) return;
    if ((self->shown_ || self->state_.detached) && self->state_.phase == UploadPhase::uploading) {
      spawn(self->uploadFiles(picked), "upload.initial_files");
    } else {
      // No upload was started, so there is no EndRun to clear the flag; without this the run would
      // never be released.
      self->state_.running = false;
      self->maybeRelease();
    }
  });
}

void UploadRun::cleanupMaterializedFiles() {
  // Only what the application wrote (outbox copies, markup, pasted images): a file a
  // caller named by its own path stays where it is.
  std::vector<QString> folders;
  // Files that are missing, are not regular files or lie outside the application's folders are
  // passed over. Each parent folder is noted once and handled only after all the files.
  for (const UploadPickedFile& f : state_.picked) {
    if (f.path.isEmpty()) continue;
    const QFileInfo info(f.path);
    if (!info.exists() || !info.isFile() || !AppFolders::holds(info)) continue;
    const QString folder = info.absolutePath();
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    QFile::remove(info.absoluteFilePath());
  }
  // rmdir removes only empty folders, so a folder that still holds something else stays.
  for (const QString& folder : folders)
    if (AppFolders::holds(QFileInfo(folder))) QDir().rmdir(folder);
}

// ---------------------------------------------------------------- the run

bool UploadRun::isCancellationRequested() const {
  if (state_.cancelled) return true;
  return state_.operationId && args_.isCancelled && args_.isCancelled(*state_.operationId);
}

// Copies a cancel made in the journal into state_, which the batch loop and the view go by.
// Without an operation there is nothing to ask.
void UploadRun::adoptExternalCancellation() {
  if (state_.cancelled || !state_.operationId || !args_.isCancelled) return;
  if (args_.isCancelled(*state_.operationId)) {
    state_.cancelled = true;
    changed();
  }
}

// Sums over the whole batch, with finished files at full size and the others at what they have
// sent. For three files of 100 bytes, one done and one at 40, it reports 140 of 300 bytes and 1 of
// 3 files.
void UploadRun::publishByteProgress(std::optional<QString> activeFileName) {
  if (!state_.operationId || !args_.progress) return;
  UploadSheetProgress p;
  for (const UploadFileStatus& s : state_.statuses) {
    p.uploadedBytes += s.done ? s.size : s.sentBytes;
    p.totalBytes += s.size;
    if (s.done) ++p.uploadedCount;
  }
  p.totalCount = static_cast<int>(state_.statuses.size());
  p.activeFileName = std::move(activeFileName);
  p.retrying = state_.retrying;
  args_.progress(*state_.operationId, p);
}

// Pairs statuses and files by index, up to the shorter list. Files without a local path are left
// out, since startFromInitialFiles finds completed files by that path.
QList<UploadSheetCompletedFile> UploadRun::completedUploadFiles(const std::vector<UploadPickedFile>& files) const {
  QList<UploadSheetCompletedFile> out;
  const std::size_t n = std::min(files.size(), state_.statuses.size());
  for (std::size_t i = 0; i < n; ++i) {
    const UploadFileStatus& s = state_.statuses[i];
    if (s.done && !files[i].path.isEmpty() && s.remotePath && !s.remotePath->isEmpty())
      out << UploadSheetCompletedFile{files[i].name, files[i].size, files[i].path, *s.remotePath};
  }
  return out;
}

// Asks about the destination once, before any file is sent. It returns the text of a refusal only
// when the path is a file or the error is permanent. A folder that doesn't exist yet passes, and
// so does a passing fault such as a lost link, which is left to the retries of the transfer.
QCoro::Task<std::optional<QString>> UploadRun::preflightDestination() {
  auto self = shared_from_this();
  const QString path = state_.currentPath;
  auto statting = deps_.files->stat(path);
  DaemonResult<DaemonFileStatResult> st = co_await std::move(statting);
  if (st.ok()) {
    if (st.value().exists && !st.value().isDir) co_return path + QStringLiteral(" is a file, not a folder.");
    co_return std::nullopt;
  }
  if (isPermanentFileError(st.error()))
    co_return QStringLiteral("Cannot write to ") + path + QStringLiteral(": ") + cleanFileErrorText(st.error().message);
  co_return std::nullopt;
}

// Finds a remote name that doesn't overwrite anything: if "/srv/a.png" exists, "/srv/a-1.png" is
// tried, and so on up to 100. Then the time in milliseconds is used without a check.
QCoro::Task<DaemonResult<QString>> UploadRun::resolveCollision(QString remotePath) {
  auto self = shared_from_this();
  auto exists = [this](QString p) -> QCoro::Task<DaemonResult<bool>> {
    auto statting = deps_.files->stat(p);
    DaemonResult<DaemonFileStatResult> st = co_await std::move(statting);
    // A failed stat is passed on as an error and never read as "name is free", which could
    // overwrite an existing file.
    if (!st.ok()) co_return fail(st.error());
    co_return st.value().exists;
  };
  {
    auto first = exists(remotePath);
    DaemonResult<bool> taken = co_await std::move(first);
    if (!taken.ok()) co_return fail(taken.error());
    if (!taken.value()) co_return remotePath;
  }
  const qsizetype slash = remotePath.lastIndexOf(QLatin1Char('/'));
  const QString folder = remotePath.left(slash);
  const auto [base, ext] = splitExtension(remotePath.mid(slash + 1));
  for (int n = 1; n <= 100; ++n) {
    const QString candidate = folder + QLatin1Char('/') + base + QLatin1Char('-') + QString::number(n) + ext;
    auto checking = exists(candidate);
    DaemonResult<bool> taken = co_await std::move(checking);
    if (!taken.ok()) co_return fail(taken.error());
    if (!taken.value()) co_return candidate;
  }
  co_return folder + QLatin1Char('/') + base + QLatin1Char('-') + QString::number(Clock::current().wallMillis()) + ext;
}

// Sends one file under its part path through uploadResumable, with logging around it. The result
// goes back unchanged; marking the file as done or failed is left to uploadFiles. The index only
// tells onProgress which status to update.
QCoro::Task<DaemonResult<void>> UploadRun::writeRemoteFile(QString remotePath, QString partPath,
                                                           UploadPickedFile file, int index) {
  auto self = shared_from_this();
  const QString traceId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  const Millis started = Clock::current().monotonic();
  const QString access = file.openRead ? QStringLiteral("read_stream") : QStringLiteral("path_stream");
  // Refers to this coroutine's parameters and run, and a copy of it sits in onProgress. It may
  // therefore be called only while this frame lives, that is, while the transfer below is awaited.
  auto activity = [&, traceId](ActivityLevel level, const char* name, const char* title, Json extra) {
    Json ctx{{"filename", file.name.toStdString()},
             {"size_bytes", file.size},
             {"remote_path", remotePath.toStdString()},
             {"temp_path", partPath.toStdString()},
             {"target", args_.paneTarget.toStdString()}};
    for (auto it = extra.begin(); it != extra.end(); ++it) ctx[it.key()] = it.value();
    ActivityEventOptions o;
    o.title = QString::fromLatin1(title);
    o.ctx = std::move(ctx);
    o.traceId = traceId;
    o.operationId = state_.operationId;
    o.connectionId = args_.connectionId;
    o.paneId = args_.paneKey;
    o.uploadClass = UploadClass::sensitive;
    ActivityLogService::instance().event(level, ActivitySource::files, QString::fromLatin1(name), std::move(o));
  };
  activity(ActivityLevel::info, "upload.write.started", "Upload started", Json::object());
  diag(QStringLiteral("write_started"), Json{{"filename", file.name.toStdString()},
                                             {"size_bytes", file.size},
                                             {"remote_path", remotePath.toStdString()},
                                             {"temp_path", partPath.toStdString()},
                                             {"access", access.toStdString()}});
  diag(QStringLiteral("write_method_daemon_resumable_path"),
       Json{{"filename", file.name.toStdString()}, {"size", file.size}, {"path_tail", tail96(file.path).toStdString()}});

  struct Meter {
    // Far in the past, so the time rule passes for the first report. It is half of the minimum
    // because subtracting the full minimum from the present time would overflow.
    Millis lastViewAt{std::numeric_limits<Millis::rep>::min() / 2};
    qint64 lastViewBytes = -1;
    int lastTenth = -1;
    qint64 lastLoggedBytes = 0;
    qint64 sent = 0;
    qint64 sentAtRetry = 0;
  };
  // Shared between the progress and retry callbacks and the log lines at the end, so all of them
  // see the same counts.
  auto meter = std::make_shared<Meter>();
  std::weak_ptr<UploadRun> weak = weak_from_this();
  const QString name = file.name;
  FileProgress onProgress = [weak, meter, index, name, activity](qint64 sent, qint64 total) mutable {
    std::shared_ptr<UploadRun> run = weak.lock();
    if (!run) return;
    run->adoptExternalCancellation();
    // Bytes past the point where the link broke: the write has gone on.
    const bool resumed = run->state_.retrying && sent > meter->sentAtRetry;
    if (resumed) run->state_.retrying.reset();
    meter->sent = sent;
    const Millis now = Clock::current().monotonic();
    // Limits how often the view and the journal are updated: at the start, at the end, when a
    // retry has moved on, and otherwise after 262144 bytes or 250 ms. After a report at 0, one at
    // 100000 bytes 50 ms later is skipped, while one at 300000 goes through.
    if (resumed || sent == total || sent == 0 || sent - meter->lastViewBytes >= kViewProgressBytes ||
        now - meter->lastViewAt >= kViewProgressEvery) {
      if (index >= 0 && index < static_cast<int>(run->state_.statuses.size()))
        run->state_.statuses[index].sentBytes = sent;
      run->publishByteProgress(name);
      run->changed();
      meter->lastViewAt = now;
      meter->lastViewBytes = sent;
    }
    // An empty file counts as 100 percent, which avoids dividing by zero.
    const int percent = total <= 0 ? 100 : static_cast<int>(std::floor(static_cast<double>(sent) * 100.0 / total));
    const int tenth = percent / 10;
    // Logs at each new tenth and at least every 5242880 bytes. At 37 percent the tenth is 3, so
    // the next comes at 40. For a file of 100000000 bytes a tenth is 10000000, and the byte rule
    // fires first.
    if (sent == total || tenth > meter->lastTenth || sent - meter->lastLoggedBytes >= kActivityProgressBytes) {
      activity(ActivityLevel::debug, "upload.write.progress", "Upload progress",
               Json{{"sent_bytes", sent}, {"total_bytes", total}, {"percent", percent}});
      meter->lastTenth = tenth;
      meter->lastLoggedBytes = sent;
    }
  };
  const QString localPath = file.path;
  // Called for the offset at which the transfer starts or resumes. A stream serves only a start
  // from 0 without a local copy; otherwise the local file is opened at the offset.
  UploadOpener opener = [localPath, file](qint64 offset) -> std::shared_ptr<ByteSource> {
    if (offset == 0 && file.openRead && localPath.isEmpty()) return file.openRead();
    return ByteSource::fromLocalFile(localPath, offset);
  };
  DaemonFileService::Cancel shouldCancel = [weak] {
    std::shared_ptr<UploadRun> run = weak.lock();
    // With the run gone nobody can follow the transfer any more, so that counts as cancelled too.
    return !run || run->isCancellationRequested();
  };
  UploadRetry onRetry = [weak, meter, name](int, const DaemonError& error, qint64 offset) {
    std::shared_ptr<UploadRun> run = weak.lock();
    if (!run) return;
    // A negative offset means that the resume point is not known, so the last reported count is
    // used. onProgress compares with this value and drops the retry text only when more bytes than
    // this have been sent.
    meter->sentAtRetry = offset >= 0 ? offset : meter->sent;
    const bool linkLost = error.kind == DaemonError::Kind::timeout || error.message.startsWith(QLatin1String("daemon "));
    // With an offset of 1572864 after a timeout this reads "Connection lost at 1.5 MB; retrying".
    run->state_.retrying = (linkLost ? QStringLiteral("Connection lost at ") : QStringLiteral("Interrupted at ")) +
                           formatUploadSize(meter->sentAtRetry) + QStringLiteral("; retrying");
    run->publishByteProgress(name);
    run->changed();
  };
  auto uploading =
      deps_.files->uploadResumable(remotePath, onProgress, opener, shouldCancel, partPath, file.size, onRetry);
  DaemonResult<void> result = co_await std::move(uploading);
  // Cleared whatever the outcome, so the text does not carry over to the next file.
  state_.retrying.reset();
  const qint64 elapsed = (Clock::current().monotonic() - started).count();
  if (result.ok()) {
    activity(ActivityLevel::info, "upload.write.succeeded", "Upload finished", Json{{"elapsed_ms", elapsed}});
    diag(QStringLiteral("write_succeeded"), Json{{"filename", file.name.toStdString()},
                                                 {"size_bytes", file.size},
                                                 {"sent_bytes", meter->sent},
                                                 {"elapsed_ms", elapsed}});
    co_return result;
  }
  Json keys{{"filename", file.name.toStdString()},
            {"size_bytes", file.size},
            {"sent_bytes", meter->sent},
            {"elapsed_ms", elapsed},
            {"access", access.toStdString()}};
  if (result.error().isCancelled()) {
    activity(ActivityLevel::info, "upload.write.cancelled", "Upload cancelled",
             Json{{"sent_bytes", meter->sent}, {"elapsed_ms", elapsed}});
    diag(QStringLiteral("write_cancelled"), keys);
  } else {
    activity(ActivityLevel::error, "upload.write.failed", "Upload failed",
             Json{{"sent_bytes", meter->sent}, {"elapsed_ms", elapsed}, {"error", result.error().message.toStdString()}});
    keys["error"] = result.error().message.toStdString();
    diag(QStringLiteral("write_failed"), keys);
  }
  co_return result;
}

// Hands the remote paths to the terminal. An exception from the callback is logged and goes no
// further, because the files are uploaded by now and the batch still has to clean up and report.
QCoro::Task<void> UploadRun::pasteUploadedPaths(QStringList paths) {
  auto self = shared_from_this();
  // Counts the paths joined by single spaces plus one more character: paths of 5 and 7 characters
  // give 14.
  const qsizetype chars = paths.join(QLatin1Char(' ')).size() + 1;
  diag(QStringLiteral("paste_paths_begin"), Json{{"chars", chars}});
  try {
    bool sent = false;
    if (args_.pastePaths) {
      auto pasting = args_.pastePaths(paths);
      sent = co_await std::move(pasting);
    }
    diag(QStringLiteral("paste_paths_result"), Json{{"sent", sent}, {"chars", chars}});
  } catch (const std::exception& e) {
    diag(QStringLiteral("paste_paths_error"), Json{{"error", e.what()}});
    consoleLog(kUploadTag, QStringLiteral("terminal paste callback failed: ") + QString::fromUtf8(e.what()));
  }
}

// Goes on with the files kept from the last attempt, from nextIndex. It does nothing during a run
// or before a batch exists. running is set before the spawn, so a second call is turned away.
void UploadRun::retry() {
  if (state_.running || state_.picked.empty()) return;
  state_.notice.reset();
  state_.running = true;
  changed();
  spawn(uploadFiles(state_.picked), "upload.retry");
}

// Only raises the flag. The transfer under way sees it through shouldCancel, and uploadFiles then
// ends the batch and reports it.
void UploadRun::cancel() {
  state_.cancelled = true;
  changed();
}

// Runs the batch from nextIndex to the end, a cancel or the first failure, in this order: wait for
// the channel, check the destination, send the files, report to the journal, paste the paths,
// clean up. Early returns on an unavailable channel, a refused destination or a blocked operation
// keep the local copies for a retry.
QCoro::Task<void> UploadRun::uploadFiles(std::vector<UploadPickedFile> files) {
  auto self = shared_from_this();
  state_.running = true;
  // Clears running on every way out, so retry works again and a run without a view can be
  // released.
  struct EndRun {
    UploadRun* run;
    ~EndRun() {
      run->state_.running = false;
      run->changed();
      run->maybeRelease();
    }
  } endRun{this};
  const std::optional<QString> op = state_.operationId;
  const int total = static_cast<int>(state_.statuses.size());
  auto nameAt = [this](int i) -> std::optional<QString> {
    if (i >= 0 && i < static_cast<int>(state_.statuses.size())) return state_.statuses[i].name;
    return std::nullopt;
  };
  if (op && args_.sending) args_.sending(*op);
  publishByteProgress(nameAt(state_.nextIndex));
  diag(QStringLiteral("upload_batch_sending"), Json{{"file_count", total}, {"operation_id", toJsonText(op)}});

  if (!deps_.files->isAvailable()) {
    state_.waitingForChannel = true;
    state_.notice.reset();
    changed();
    if (op && args_.queued) args_.queued(*op, QStringLiteral("Waiting for daemon upload channel"));
    std::weak_ptr<UploadRun> weak = weak_from_this();
    // The wait ends early on a cancel, which is why that is checked before the result of the wait.
    auto waiting = deps_.files->ensureAvailable(kUploadChannelWait, [weak] {
      std::shared_ptr<UploadRun> run = weak.lock();
      return !run || run->isCancellationRequested();
    });
    const bool up = co_await std::move(waiting);
    adoptExternalCancellation();
    if (state_.cancelled) {
      if (op && args_.cancelled) args_.cancelled(*op);
      // The copies are of no use once the batch is cancelled.
      cleanupMaterializedFiles();
      closeSheet();
      if (args_.message)
        args_.message(QStringLiteral("Upload cancelled: 0/") + QString::number(total) +
                      QStringLiteral(" files uploaded"));
      co_return;
    }
    if (!up) {
      state_.waitingForChannel = false;
      state_.notice = QStringLiteral("Daemon upload channel is still unavailable. Your file selection is still here.");
      changed();
      if (op && args_.queued)
        args_.queued(*op, QStringLiteral("Daemon upload channel unavailable; retry from upload sheet"));
      co_return;
    }
    state_.waitingForChannel = false;
    state_.notice.reset();
    changed();
    if (op && args_.sending) args_.sending(*op);
  }

  // A retry after a cancel must start afresh. A cancel that stands in the journal is not lost: the
  // loop below takes it over again before each file.
  state_.cancelled = false;
  // Only unfinished files are reset. Finished ones before nextIndex keep their bytes and remote
  // path, so the totals stay right.
  for (int i = state_.nextIndex; i < total; ++i) {
    UploadFileStatus& s = state_.statuses[i];
    s.failed = false;
    s.error.reset();
    s.sentBytes = 0;
  }
  changed();

  auto preflighting = preflightDestination();
  if (const std::optional<QString> refusal = co_await std::move(preflighting)) {
    diag(QStringLiteral("upload_destination_refused"),
         Json{{"dest", state_.currentPath.toStdString()}, {"reason", refusal->toStdString()}});
    if (shown_) {
      // Back to the browser, where the user can choose another folder. The operation is reported
      // as queued with the reason, not as failed, because the files are still there.
      state_.phase = UploadPhase::browse;
      state_.error = *refusal;
      changed();
    }
    if (op && args_.queued) args_.queued(*op, *refusal);
    co_return;
  }

  std::optional<QString> block;
  for (int i = state_.nextIndex; i < total; ++i) {
    adoptExternalCancellation();
    if (state_.cancelled) break;
    const UploadPickedFile file = i < static_cast<int>(files.size()) ? files[i] : UploadPickedFile{};
    const QString name = state_.statuses[i].name;
    const qint64 size = state_.statuses[i].size;
    publishByteProgress(name);
    diag(QStringLiteral("upload_file_begin"),
         Json{{"index", i},
              {"filename", name.toStdString()},
              {"size", size},
              {"access", file.openRead ? "read_stream" : "path_stream"}});
    DaemonResult<void> outcome = DaemonResult<void>();
    QString remotePath;
    QString partPath;
    const std::optional<QString> safeName = safeRemoteUploadName(name);
    std::optional<QString> joined = safeName ? joinRemotePath(state_.currentPath, *safeName) : std::nullopt;
    if (!safeName) {
      // A name or destination that can't be used takes the same path as a failed transfer, so it
      // blocks the batch with a readable reason before anything is sent.
      outcome = fail(DaemonError::argumentError(QStringLiteral("refusing the file name \"") + name +
                                                QStringLiteral("\"")));
    } else if (!joined) {
      outcome = fail(DaemonError::argumentError(QString::fromLatin1(kUnresolvedUploadDestination)));
    } else {
      auto resolving = resolveCollision(*joined);
      DaemonResult<QString> resolved = co_await std::move(resolving);
      if (!resolved.ok()) {
        outcome = fail(resolved.error());
      } else {
        remotePath = resolved.value();
        // The part path comes from the resolved name, so each target gets its own part file.
        partPath = uploadTempPath(remotePath);
        diag(QStringLiteral("upload_file_remote_resolved"), Json{{"index", i},
                                                                 {"filename", name.toStdString()},
                                                                 {"remote_path", remotePath.toStdString()},
                                                                 {"temp_path", partPath.toStdString()}});
        auto writing = writeRemoteFile(remotePath, partPath, file, i);
        outcome = co_await std::move(writing);
      }
    }
    // Looked up again after the waits, rather than keeping a reference into the vector across
    // them.
    UploadFileStatus& status = state_.statuses[i];
    if (outcome.ok()) {
      status.remotePath = remotePath;
      if (size > 0) status.sentBytes = size;
      status.done = true;
      state_.remotePaths << remotePath;
      // Reported after each file, so the journal knows what has arrived even if the batch never
      // gets to its end.
      if (op && args_.uploadedFiles) args_.uploadedFiles(*op, completedUploadFiles(files));
      publishByteProgress(nameAt(i + 1));
      diag(QStringLiteral("upload_file_done"), Json{{"index", i},
                                                    {"filename", name.toStdString()},
                                                    {"remote_path", remotePath.toStdString()},
                                                    {"sent_bytes", status.sentBytes}});
    } else if (outcome.error().isCancelled()) {
      state_.cancelled = true;
      diag(QStringLiteral("upload_file_cancelled"),
           Json{{"index", i}, {"filename", name.toStdString()}, {"size", size}, {"sent_bytes", status.sentBytes}});
    } else {
      const QString raw = outcome.error().message;
      status.failed = true;
      status.error = cleanFileErrorText(raw);
      // Ends the loop below. Later files are not tried, which keeps the finished ones at the front
      // of the list.
      block = QStringLiteral("Upload blocked at ") + name + QStringLiteral(": ") + *status.error;
      diag(QStringLiteral("upload_file_failed"), Json{{"index", i},
                                                      {"filename", name.toStdString()},
                                                      {"size", size},
                                                      {"sent_bytes", status.sentBytes},
                                                      {"access", file.openRead ? "read_stream" : "path_stream"},
                                                      {"permanent", isPermanentFileError(raw)},
                                                      {"error", raw.toStdString()}});
      consoleLog(kUploadTag, QStringLiteral("failed ") + name + QStringLiteral(": ") + raw, LogLevel::warn);
      // Without an operation nothing can resume this file: its part is of no use.
      if (!op && !partPath.isEmpty()) {
        auto dropping = deps_.files->deletePath(partPath);
        (void)co_await std::move(dropping);
      }
    }
    // Stays on a failed or cancelled file: if the third of five fails, nextIndex is 2, and a retry
    // sends that file first.
    state_.nextIndex = status.done ? i + 1 : i;
    changed();
    publishByteProgress(name);
    if (state_.cancelled || block) break;
  }

  // Counted over all statuses, so files finished in an earlier attempt are included.
  int succeeded = 0;
  for (const UploadFileStatus& s : state_.statuses)
    if (s.done) ++succeeded;
  const bool visible = shown_ || state_.detached;
  Json remote = Json::array();
  for (const QString& p : state_.remotePaths) remote.push_back(p.toStdString());
  diag(QStringLiteral("upload_batch_finished"), Json{{"succeeded", succeeded},
                                                     {"total", total},
                                                     {"cancelled", state_.cancelled},
                                                     {"mounted", shown_},
                                                     {"remote_paths", remote}});
  const QString counts = QString::number(succeeded) + QLatin1Char('/') + QString::number(total);
  if (op) {
    // Tested before the cancel, so a cancel that arrives after the last file still leaves the
    // batch confirmed.
    if (succeeded == total) {
      if (args_.confirmed) args_.confirmed(*op);
    } else if (state_.cancelled) {
      if (args_.cancelled) args_.cancelled(*op);
    } else if (block) {
      if (args_.blocked) args_.blocked(*op, *block);
      if (shown_) {
        state_.notice = *block + QStringLiteral(". Your file selection is still here.");
        changed();
      }
      // Leaves before the paste, the cleanup and the closing, so the copies and the sheet remain
      // for a retry. Without an operation a failed batch goes on to the summary instead.
      co_return;
    } else if (args_.failed) {
      args_.failed(*op, visible ? counts + QStringLiteral(" files uploaded")
                                : QStringLiteral("Upload interrupted: ") + counts + QStringLiteral(" files uploaded"));
    }
    if (!state_.remotePaths.isEmpty() && args_.dependentInputs) args_.dependentInputs(*op, state_.remotePaths);
  }
  // When input in the journal waits for this upload, or the caller says that text already does,
  // the paths are not pasted here, as they would reach the terminal a second time.
  const bool dependents = op && args_.hasWaitingInputs && args_.hasWaitingInputs(*op);
  if (!args_.textAlreadyWaits && !dependents && state_.pastePaths && !state_.remotePaths.isEmpty()) {
    auto pasting = pasteUploadedPaths(state_.remotePaths);
    co_await std::move(pasting);
  }
  if (shown_ || state_.detached) {
    QString display = state_.currentPath;
    auto homing = homeDir();
    const QString home = co_await std::move(homing);
    // Shortens the home directory for display: with "/home/dev", "/home/dev/www" becomes "~/www".
    // The added slash keeps "/home/developer" as it is, and the length test leaves out "/", which
    // homeDir returns when it has no answer.
    if (home.size() > 1 && (display == home || display.startsWith(home + QLatin1Char('/'))))
      display = QStringLiteral("~") + display.mid(home.size());
    QString summary;
    if (state_.cancelled) {
      summary = QStringLiteral("Upload cancelled: ") + counts + QStringLiteral(" files uploaded");
    } else if (succeeded == total) {
      summary = counts + QStringLiteral(" files uploaded to ") + display;
    } else {
      summary = counts + QStringLiteral(" files uploaded (") + QString::number(total - succeeded) +
                QStringLiteral(" failed)");
    }
    // Comes after the journal reports and the paste, and only on this final path, because a later
    // retry would need the local copies. The message follows once the sheet has closed.
    cleanupMaterializedFiles();
    closeSheet();
    if (args_.message) args_.message(summary);
  }
}

}  // namespace wendrake
