#pragma once
// The file browser of one machine, pushed as a page: a folder listing with
// breadcrumbs ("Server"), recently changed files ("Recent on server") and the git
// status of the folder ("Git status"). It remembers its folder and tab per scope
// key, opens the transfers sheet from its downloads button (with the number of
// running downloads) and announces every download that completes while it is shown.
// Loads carry no generation: whichever listing ends last is shown, so the folder
// shown always matches the entries shown.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QHash>
#include <QSet>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/components/scoped_view.h"
#include "app/models/download_task.h"
#include "app/screens/terminal/files_tab.h"
#include "app/services/files/git_status.h"
#include "app/services/files/thumb_cache.h"
#include "runtime/async/completer.h"
#include "runtime/async/alive.h"
#include "runtime/clock/timer.h"
#include "runtime/providers/provider_container.h"

class QLabel;
class QScrollArea;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;

namespace wendrake {

class Consumer;
class DaemonFileService;
class DownloadToast;
struct OperationJournalState;

inline constexpr Millis kFilesRevealHighlight{4000};
inline constexpr Millis kFilesDownloadNotice{6000};

struct FilesScreenParams {
  std::shared_ptr<DaemonFileService> fileService;
  QString paneId;  // may be empty
  QString connectionId;
  QString scopeKey;
  std::function<void(const QString&)> onMessage;
  std::function<void(const QString&)> onMention;
  std::function<void(const QString& folder)> onUploadHere;  // "Upload here" only with it
  std::optional<QString> initialPath;
  std::optional<QString> revealPath;
  std::optional<FilesTab> initialTab;
};

// One entry of a list on the screen.
struct RemoteFile {
  QString path;
  QString name;
  qint64 size = 0;
  std::optional<qint64> modifiedAtMs;
  bool isDir = false;
  bool operator==(const RemoteFile&) const = default;
};

struct FilesCrumb {
  QString label;
  QString path;
  bool operator==(const FilesCrumb&) const = default;
};

// "/" alone at the root, else "/" then one crumb per segment.
QList<FilesCrumb> filesBreadcrumbs(const QString& folder);
// Mentioned entries first (most recently mentioned first), then folders, then by
// lower-cased name in code-unit order.
void sortRemoteFiles(QList<RemoteFile>& entries, const QStringList& mentioned);
// The folder above `folder`: none at "/"; "/" when the text before the last "/" is
// empty; "~" when the folder holds no "/" at all (nothing known yet).
std::optional<QString> filesParentFolder(const QString& folder);
// "tmux main w2 %3"; none without a session name.
std::optional<QString> filesTmuxContextLabel(const std::optional<QString>& session, std::optional<int> window,
                                             const QString& paneId);
// The preference keys of a scope.
QString filesPathKey(const QString& scopeKey);
QString filesTabKey(const QString& scopeKey);
inline constexpr const char* kFilesRecentIncludeHiddenKey = "files_recent_include_hidden";
inline constexpr const char* kFilesRecentIncludeGitignoredKey = "files_recent_include_gitignored";
inline constexpr qint64 kFilesThumbSizeLimit = 4194304;  // 4 MiB
inline constexpr int kFilesThumbSlots = 3;
inline constexpr int kFilesThumbPreviewSide = 120;

// "59s ago", "1m ago", "3h ago", "29d ago", "1mo ago": whole units of the time since
// `modifiedMs`.
QString filesRelTime(qint64 modifiedMs, qint64 nowMs);
// "@./" and the path below `base`, else "@" and the whole path.
QString filesMentionText(const QString& path, const QString& base);
// The recent entry's name: the path below `root`, else the whole path.
QString filesRecentName(const QString& path, const QString& root);
// "branch main · ↑2 · ↓3"; "git status under <folder>" without a branch.
QString filesGitBranchLabel(const std::optional<QString>& branch, int ahead, int behind, const QString& folder);
// The diff a git row opens: the work tree's when it has changes there, else the index's.
bool filesGitDiffStaged(const GitFile& file);

class FilesScreen : public ScopedView<> {
  Q_OBJECT
 public:
  FilesScreen(ProviderContainer& container, FilesScreenParams params, QWidget* parent = nullptr);
  ~FilesScreen() override;

  const FilesScreenParams& params() const { return params_; }

  // ---- state ----
  FilesTab tab() const { return tab_; }
  const QString& currentFolder() const { return _currentPath; }
  const QList<RemoteFile>& entries() const { return _entries; }
  bool loading() const { return _loading; }
  const std::optional<QString>& error() const { return _error; }
  const QString& recentRoot() const { return _recentRoot; }
  const std::optional<QString>& highlighted() const { return _highlighted; }
  const QStringList& mentionedPaths() const { return _mentionedPaths; }
  // Whether start-up has run to its end (the first listing settled).
  bool started() const { return started_; }
  // The download notices shown so far, by file name, in order.
  const QStringList& noticesShown() const { return noticesShown_; }
  DownloadToast* notice() const;
  int recentLoads() const { return recentLoads_; }
  int gitLoads() const { return gitLoads_; }
  QString title() const;
  QString subtitle() const;
  QString scopeLine() const;
  bool uploadHereShown() const;

  // ---- operations ----
  QCoro::Task<void> _loadDirectory();
  void _navigateTo(const QString& folder);
  void _navigateUp();
  void _retry();
  void _refresh();
  void _loadRecent();
  void _loadGit();
  QCoro::Task<void> _runLoadRecent();
  QCoro::Task<void> _runLoadGit();
  QCoro::Task<void> _setRecentFilter(std::optional<bool> hidden, std::optional<bool> gitignored);
  QString _gitBranchLabel() const;
  void _showGitDiff(const GitFile& file);
  void _mentionFile(const RemoteFile& file);
  void _enqueueDownload(const RemoteFile& file);
  void _showFilePreview(const RemoteFile& file);
  void _showFileActions(const RemoteFile& file);
  QCoro::Task<std::optional<QByteArray>> _loadThumb(RemoteFile file);
  QCoro::Task<void> _acquireThumbSlot();
  void _releaseThumbSlot();
  void selectTab(FilesTab tab);

  // ---- recent and git state ----
  const QList<RemoteFile>& recentFiles() const { return _recentFiles; }
  bool recentLoading() const { return _recentLoading; }
  const std::optional<QString>& recentError() const { return _recentError; }
  bool includeHidden() const { return _includeHidden; }
  bool includeGitignored() const { return _includeGitignored; }
  bool gitLoading() const { return _gitLoading; }
  bool gitLoaded() const { return _gitLoaded; }
  const std::optional<QString>& gitError() const { return _gitError; }
  bool notARepository() const { return _notARepo; }
  const std::optional<QString>& gitBranch() const { return _gitBranch; }
  int gitAhead() const { return _gitAhead; }
  int gitBehind() const { return _gitBehind; }
  const std::vector<GitFile>& gitFiles() const { return _gitFiles; }
  // The repository's top folder, where the status paths start.
  const QString& gitTopLevel() const { return _gitTop; }
  ThumbCache& thumbCache() { return _thumbCache; }
  int activeThumbLoads() const { return _activeThumbs; }
  // Thumbnail requests sent to the daemon (previews and whole reads), for tests.
  int thumbRequests() const { return thumbRequests_; }

 private:
  QCoro::Task<void> _start();
  void _onTabChanged(int index);
  void _onDownloads(const DownloadManagerState& next);
  // Lists the folder again when an upload put a file into the folder on screen.
  void _onUploads(const OperationJournalState& next);
  void _showDownloadCompleteSnackBar(const DownloadTask& task);
  void _showNextNotice();
  void _applyReveal();
  void build();
  void render(Consumer& c) override;
  void renderListing();
  void renderCrumbs();
  QWidget* makeRow(const RemoteFile& file);
  void renderRecent();
  void renderGit();
  QWidget* makeGitRow(const GitFile& file);
  void onThumbSettled();

  ProviderContainer& container_;
  FilesScreenParams params_;

  FilesTab tab_ = FilesTab::recent;
  QString _currentPath;
  QList<RemoteFile> _entries;
  bool _loading = true;
  std::optional<QString> _error;
  QStringList _mentionedPaths;
  QString _recentRoot;
  std::optional<QString> _highlighted;
  Timer _highlightTimer;
  bool started_ = false;
  bool listeningToTabs_ = false;
  int recentLoads_ = 0;
  int gitLoads_ = 0;

  QList<RemoteFile> _recentFiles;
  bool _recentLoading = false;
  std::optional<QString> _recentError;
  bool _includeHidden = true;
  bool _includeGitignored = true;
  bool _gitLoading = false;
  bool _gitLoaded = false;
  std::optional<QString> _gitError;
  bool _notARepo = false;
  std::optional<QString> _gitBranch;
  int _gitAhead = 0;
  int _gitBehind = 0;
  std::vector<GitFile> _gitFiles;
  QString _gitTop;

  ThumbCache _thumbCache;
  QSet<QString> _thumbLoading;
  int _activeThumbs = 0;
  std::deque<Completer<void>> _thumbWaiters;
  int thumbRequests_ = 0;
  bool thumbRedrawPending_ = false;
  int thumbsVersion_ = 0;
  // Bumped by every change of the recent or git state; the two views redraw on it.
  int viewsVersion_ = 0;
  int drawnViewsVersion_ = -1;

  std::optional<DownloadManagerState> seenDownloads_;
  ProviderSubscription downloads_;
  std::map<QString, std::size_t> seenUploadedFiles_;  // upload operation id -> files landed
  ProviderSubscription uploads_;
  int listGeneration_ = 0;  // a listing overtaken by a newer one is dropped
  std::deque<DownloadTask> pendingNotices_;
  QStringList noticesShown_;
  Timer noticeTimer_;
  QPointer<DownloadToast> notice_;

  // widgets
  QLabel* titleLabel_ = nullptr;
  QLabel* subtitleLabel_ = nullptr;
  QToolButton* uploadHere_ = nullptr;
  QToolButton* refresh_ = nullptr;
  QToolButton* downloadsButton_ = nullptr;
  QLabel* downloadsBadge_ = nullptr;
  QTabBar* tabs_ = nullptr;
  QLabel* scopeTitle_ = nullptr;
  QLabel* scopeLine_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QToolButton* up_ = nullptr;
  QWidget* crumbs_ = nullptr;
  QScrollArea* crumbScroll_ = nullptr;
  QScrollArea* listScroll_ = nullptr;
  QWidget* list_ = nullptr;
  QHash<QString, QPointer<QWidget>> rowKeys_;
  QScrollArea* recentScroll_ = nullptr;
  QScrollArea* gitScroll_ = nullptr;
  QLabel* recentHeader_ = nullptr;
  QLabel* gitHeader_ = nullptr;
  QToolButton* hiddenChip_ = nullptr;
  QToolButton* gitignoredChip_ = nullptr;
  // What the listing and crumbs were last drawn from: a download's progress redraws
  // the bar, never the rows.
  struct Drawn {
    const void* entries = nullptr;
    qsizetype count = -1;
    bool loading = false;
    std::optional<QString> error;
    std::optional<QString> highlighted;
    QString folder;
    int thumbs = 0;
    quint64 theme = 0;
    bool operator==(const Drawn&) const = default;
  };
  std::optional<Drawn> drawn_;
  AliveFlag alive_;
};

// Pushes the screen as a page of the navigator above `context`.
void pushFilesScreen(QWidget* context, ProviderContainer& container, FilesScreenParams params);

}  // namespace wendrake
