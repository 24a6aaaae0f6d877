/*
 * Builds two tables of callbacks through which the terminal screen's header and file actions reach
 * menus, sheets, pages and downloads without calling those subsystems directly. Each table is made
 * by a provider whose builder sets every hook of its struct. Hooks that need other services look
 * them up in the container when they are called, while the rest work from the screen or widget
 * passed in. The file hooks mainly translate a request struct into the parameters of the page or
 * sheet that they open.
 */
#include "app/screens/terminal/terminal_header_seams.h"

#include "app/components/update_status_button.h"
#include "app/providers/active_terminal_provider.h"
#include "app/providers/download_manager_provider.h"
#include "app/screens/files/file_preview_sheet.h"
#include "app/screens/files/files_screen.h"
#include "app/screens/terminal/terminal_file_actions.h"
#include "app/screens/terminal/terminal_chrome_sheets.h"
#include "app/services/device/url_launcher.h"
#include "app/screens/terminal/terminal_navigation_seams.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/work_feed/needs_you_sheet.h"
#include "app/screens/work_launch/start_new_work_sheet.h"
#include "app/services/session/active_terminal.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

Provider<TerminalHeaderSeams> terminalHeaderSeamsProvider(
    "terminalHeaderSeams",
    [](Ref& ref) {
      // The hooks run after this builder has returned, so they capture the container's address and
      // not the builder's ref parameter. The container must therefore outlive every copy of the
      // hooks.
      ProviderContainer* c = &ref.container();
      TerminalHeaderSeams s;
      s.showNavigationHistoryMenu = [](TerminalScreenState& screen, QWidget* anchor) {
        // The hook returns void, so the caller has nothing to await and spawn takes over the work.
        spawn(screen._showNavigationHistoryMenu(anchor), "terminal.history_menu");
      };
      s.showSessionSelector = [](TerminalScreenState& screen) { screen._showSessionSelector(); };
      s.showStartNewWork = [c](QWidget* context, const QString& connectionId,
                               const std::optional<QString>& originPane) {
        showStartNewWorkSheet(context, *c, StartNewWorkRequest{connectionId, originPane, std::nullopt});
      };
      s.showNeedsYou = [](QWidget* context) { (void)showNeedsYouSheet(context); };
      // The active terminal's actions; with no active terminal the first opens settings.
      s.linkPrimaryAction = [c](TerminalScreenState& screen) {
        // The handle is looked up on each call, so the action follows the terminal that is active
        // at that moment. The local shared_ptr keeps the handle alive while its callback runs,
        // even if the callback changes the active terminal.
        const std::shared_ptr<const ActiveTerminalHandle> handle = c->state(activeTerminalProvider);
        // A handle with an empty openControlSheet also falls through to settings. The return keeps
        // one press from opening both.
        if (handle && handle->openControlSheet) {
          handle->openControlSheet();
          return;
        }
        const TerminalNavigationSeams& nav = c->read(terminalNavigationSeamsProvider);
        if (nav.openSettings) nav.openSettings(&screen.screen_);
      };
      s.linkSecondaryAction = [c](TerminalScreenState&) {
        const std::shared_ptr<const ActiveTerminalHandle> handle = c->state(activeTerminalProvider);
        // There is no fallback here: without a handle or a queue callback the press does nothing.
        if (handle && handle->openOperationQueue) handle->openOperationQueue();
      };
      s.makeUpdateButton = [](QWidget* parent) -> QWidget* {
        return new UpdateStatusButton(UpdateStatusButton::kHeaderIconSize, parent);
      };
      s.isWallFocusedPane = [](const TerminalScreenState& state) { return state._isWallFocusedPane(); };
      return s;
    },
    Lifetime::keepAlive);

Provider<TerminalFileSeams> terminalFileSeamsProvider(
    "terminalFileSeams",
    [](Ref& ref) {
      ProviderContainer* c = &ref.container();
      TerminalFileSeams s;
      s.showFilesScreen = [c](QWidget* context, FilesScreenRequest r) {
        FilesScreenParams p;
        p.fileService = std::move(r.fileService);
        p.paneId = r.paneTarget;
        p.connectionId = r.connectionId;
        // The pane's key and its target are separate values: paneKey becomes the scope key,
        // paneTarget the pane id. Both are QStrings in the request, so a swap is easy to miss.
        p.scopeKey = r.paneKey;
        p.onMessage = std::move(r.onMessage);
        p.onMention = std::move(r.onMention);
        p.onUploadHere = std::move(r.onUploadHere);
        p.initialPath = std::move(r.startingPath);
        p.initialTab = r.initialTab;
        pushFilesScreen(context, *c, std::move(p));
      };
      s.showFilePreview = [c](QWidget* context, FilePreviewRequest r) {
        FilePreviewParams p;
        p.fileService = std::move(r.fileService);
        // The path goes on without its line suffix, and the line to show travels separately in
        // lineNumber, which may be empty.
        p.path = stripPathLineSuffix(r.path);
        p.name = r.fileName;
        p.size = r.size;
        p.connectionId = r.connectionId;
        p.scopeKey = r.paneKey;
        p.paneId = r.paneTarget;
        p.initialLine = r.lineNumber;
        p.onMessage = std::move(r.onMessage);
        p.onDownload = std::move(r.onDownload);
        showFilePreviewSheet(context, *c, std::move(p));
      };
      s.enqueueDownload = [c](const QString& connectionId, const QString& fileName, const QString& remotePath, qint64 size) {
        c->read(downloadManagerProvider).enqueueFiles(connectionId, {DownloadFileRequest{fileName, remotePath, size}});
      };
      s.shareDownloadedFile = [c](QString path, QString name) {
        // The lambda hands back the task without being a coroutine itself, so no suspended frame
        // depends on its capture.
        return shareDownloadedFile(c->read(urlLauncherProvider), std::move(path), std::move(name));
      };
      s.openDownloadedFile = [c](QString path) { return openDownloadedFile(c->read(urlLauncherProvider), std::move(path)); };
      s.showUploadSheetFor = [](TerminalScreenState& screen, const QString& folder) {
        // Without chrome sheets on the screen the request is dropped silently.
        if (!screen.chromeSheets_) return;
        UploadSheetRequest request;
        request.autoPick = true;
        request.destinationOverride = folder;
        screen.chromeSheets_->_showUploadSheet(std::move(request));
      };
      return s;
    },
    Lifetime::keepAlive);

}  // namespace wendrake
