#pragma once
// What a terminal screen does with what its pane shows: the links text for the
// context rows, URLs opened with the system (http, https and mailto only), paths
// resolved on the machine (home, the pane's folder and up to three parents, never
// the root) and opened in the file browser or preview, the download toast and the
// screen's snack bars. Every continuation checks the screen is still mounted.

#include <memory>
#include <optional>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "app/components/download_toast.h"
#include "app/models/download_task.h"
#include "app/screens/terminal/terminal_header_seams.h"
#include "app/screens/terminal/terminal_links_text.h"
#include "runtime/async/alive.h"
#include "runtime/async/completer.h"
#include "runtime/clock/timer.h"
#include "runtime/providers/provider_container.h"

class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace wendrake {

class DaemonFileService;
class TerminalScreenState;

inline constexpr Millis kPaneCwdCacheLife{30000};
inline constexpr Millis kTopSnackBarDuration{2000};
inline constexpr Millis kDownloadStartedToastDuration{3000};
inline constexpr Millis kDownloadDoneToastDuration{5000};

struct DownloadToastRecord {
  QString fileName;
  bool inProgress = false;
  QString label;
  std::optional<QString> localPath;  // none while downloading
  bool operator==(const DownloadToastRecord&) const = default;
};

// The terminal's download toast at the top of the stage.
class TerminalDownloadToastView final : public DownloadToast {
 public:
  explicit TerminalDownloadToastView(QWidget* parent) : DownloadToast(parent) {}
  QLabel* label() const { return labelText(); }
};

// The path without a trailing ":line" or ":line:column".
QString stripPathLineSuffix(const QString& path);
// The machine paths tried for a candidate (line suffix already removed): "~" and
// "~/..." under `home`; an absolute path as it is; a relative one in `cwd` and up
// to three of its parents, never the root. Empty when the candidate cannot resolve
// ("~user/...", a relative path without a folder, a "~" path without a home).
QStringList remotePathCandidates(const QString& path, const std::optional<QString>& home,
                                 const std::optional<QString>& cwd);
// The folder the file browser opens for a directory: up to its last "/", "/" at the top.
QString parentFolderForBrowser(const QString& path);
// The scheme and host of a URL for the diagnostic log, never its path or query.
QString urlLogSummary(const QString& url);

class TerminalFileActions {
 public:
  explicit TerminalFileActions(TerminalScreenState& state);
  ~TerminalFileActions();
  TerminalFileActions(const TerminalFileActions&) = delete;
  TerminalFileActions& operator=(const TerminalFileActions&) = delete;

  void attach(ProviderContainer& container);
  void dispose();

  // ---- Links text ----
  TerminalLinksText& links() { return links_; }

  // ---- URLs, paths and files ----
  QCoro::Task<void> _openUrl(QString url);
  QCoro::Task<void> _openPathCandidate(QString candidate);
  QCoro::Task<std::optional<QString>> _resolveRemotePath(QString candidate, bool interactive);
  // The silent resolver the terminal view asks (no notifications, no waiting).
  Future<std::optional<QString>> resolveForView(const QString& candidate);
  QCoro::Task<std::optional<QString>> _getPaneCwdCached(bool interactive);
  QCoro::Task<bool> _ensureFileServiceReady(std::shared_ptr<DaemonFileService> service, bool notify = true);
  QCoro::Task<bool> _connectedForLookup(std::shared_ptr<DaemonFileService> service, bool interactive, bool notify);
  QCoro::Task<void> _openPathInFiles(QString candidate, QString path);
  QCoro::Task<void> _handleFiles(std::optional<FilesTab> initialTab = std::nullopt);
  // Types a path into the cursor pane, quoted for its shell; refused (with a
  // message) when it holds a control character.
  void mentionPath(const QString& text);
  // The screen's file service, or null.
  std::shared_ptr<DaemonFileService> fileService() const;

  // ---- Downloads and messages ----
  void _showDownloadStartedToast(const QString& fileName);
  void _presentDownloadToast(const DownloadToastRecord& toast, Millis duration);
  void _dismissDownloadToast();
  void _showTopSnackBar(const QString& text, Millis duration = kTopSnackBarDuration);
  const std::optional<DownloadToastRecord>& downloadToast() const { return _downloadToast; }
  TerminalDownloadToastView* downloadToastView() const { return toastView_; }

  std::optional<QString> _remoteHomePath;
  std::optional<QString> _paneCwdCache;
  std::optional<QString> _paneCwdCacheTarget;
  qint64 _paneCwdCachedAt = 0;
  std::optional<DownloadToastRecord> _downloadToast;
  Timer _downloadToastTimer;

 private:
  std::optional<QString> cursorPane() const;
  bool isConnected() const;
  void renderToast();
  // A toast text by key, its English fallback while no container is bound.
  QString toastText(const char* key, const char* fallback) const;
  void onDownloadsChanged(const DownloadManagerState& next);
  void runToastAction(QCoro::Task<std::optional<QString>> action);
  std::function<void(const QString&)> messageCallback();
  std::function<void(const QString&)> mentionCallback();
  QWidget* context() const;

  TerminalScreenState& state_;
  ProviderContainer* container_ = nullptr;
  TerminalLinksText links_;
  AliveFlag alive_;
  QPointer<TerminalDownloadToastView> toastView_;
  std::optional<DownloadManagerState> seenDownloads_;
  ProviderSubscription downloads_;
};

}  // namespace wendrake
