#pragma once
// What the terminal screen's header and file actions ask of pages and sheets that
// other subsystems build (history menu, work graph, new work, needs-you, control
// sheet, update button, file browser, file preview, downloads). Each is one narrow
// hook with a neutral default; the subsystem that builds the page fills it in.

#include "app/screens/terminal/files_tab.h"
#include <functional>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/files/downloaded_file_actions.h"
#include "runtime/providers/provider.h"

class QWidget;

namespace wendrake {

class DaemonFileService;
class TerminalScreenState;


struct TerminalHeaderSeams {
  // The navigation history menu anchored at the recent-pages button.
  std::function<void(TerminalScreenState&, QWidget* anchor)> showNavigationHistoryMenu;
  // The work graph page (project and work-item selector).
  std::function<void(TerminalScreenState&)> showSessionSelector;
  // The start-new-work sheet for this connection, from the pane under the cursor.
  std::function<void(QWidget* context, const QString& connectionId, const std::optional<QString>& originPane)>
      showStartNewWork;
  // The needs-you list of unread work items.
  std::function<void(QWidget* context)> showNeedsYou;
  // The link control's two actions: the control sheet, the operation queue.
  std::function<void(TerminalScreenState&)> linkPrimaryAction;
  std::function<void(TerminalScreenState&)> linkSecondaryAction;
  // The app update button of the header (size 16), or null for none.
  std::function<QWidget*(QWidget* parent)> makeUpdateButton;
  // Whether the wall's focused pane is this screen's pane (hoisted header without
  // an explicit host focus).
  std::function<bool(const TerminalScreenState&)> isWallFocusedPane;
};

// What the file browser is opened with.
struct FilesScreenRequest {
  std::shared_ptr<DaemonFileService> fileService;
  QString paneTarget;  // tmux pane id or ""
  QString connectionId;
  QString paneKey;
  std::function<void(const QString&)> onMessage;
  std::function<void(const QString&)> onMention;
  std::function<void(const QString& folder)> onUploadHere;  // only from the rail's files entry
  std::optional<QString> startingPath;
  std::optional<FilesTab> initialTab;
};

// What the preview of one remote file is opened with.
struct FilePreviewRequest {
  std::shared_ptr<DaemonFileService> fileService;
  QString path;
  QString fileName;
  qint64 size = 0;
  QString connectionId;
  QString paneKey;
  QString paneTarget;
  std::optional<int> lineNumber;
  std::function<void(const QString&)> onMessage;
  std::function<void()> onDownload;
};

struct TerminalFileSeams {
  // Pushes the file browser page over `context`.
  std::function<void(QWidget* context, FilesScreenRequest request)> showFilesScreen;
  // Opens the preview as a modal bottom sheet over `context`.
  std::function<void(QWidget* context, FilePreviewRequest request)> showFilePreview;
  // Queues one remote file for download.
  std::function<void(const QString& connectionId, const QString& fileName, const QString& remotePath, qint64 size)>
      enqueueDownload;
  // Shares or opens a downloaded file; a message to show, or none.
  std::function<QCoro::Task<std::optional<QString>>(QString localPath, QString fileName)> shareDownloadedFile;
  std::function<QCoro::Task<std::optional<QString>>(QString localPath)> openDownloadedFile;
  // The upload sheet for a folder the browser chose (the upload sheet fills it in).
  std::function<void(TerminalScreenState&, const QString& folder)> showUploadSheetFor;
};

extern Provider<TerminalHeaderSeams> terminalHeaderSeamsProvider;  // keepAlive
extern Provider<TerminalFileSeams> terminalFileSeamsProvider;      // keepAlive

}  // namespace wendrake
