#include "app/screens/terminal/terminal_header_seams.h"

#include "app/providers/active_terminal_provider.h"
#include "app/screens/terminal/terminal_navigation_seams.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/work_launch/start_new_work_sheet.h"
#include "app/services/session/active_terminal.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

QString sharingUnavailableMessage() { return QStringLiteral("Sharing is not available on this system"); }

Provider<TerminalHeaderSeams> terminalHeaderSeamsProvider(
    "terminalHeaderSeams",
    [](Ref& ref) {
      ProviderContainer* c = &ref.container();
      TerminalHeaderSeams s;
      s.showNavigationHistoryMenu = [](TerminalScreenState& screen, QWidget* anchor) {
        spawn(screen._showNavigationHistoryMenu(anchor), "terminal.history_menu");
      };
      s.showSessionSelector = [](TerminalScreenState& screen) { screen._showSessionSelector(); };
      s.showStartNewWork = [c](QWidget* context, const QString& connectionId,
                               const std::optional<QString>& originPane) {
        showStartNewWorkSheet(context, *c, StartNewWorkRequest{connectionId, originPane, std::nullopt});
      };
      s.showNeedsYou = [](QWidget*) {};
      // The active terminal's actions; with no active terminal the first opens settings.
      s.linkPrimaryAction = [c](TerminalScreenState& screen) {
        const std::shared_ptr<const ActiveTerminalHandle> handle = c->state(activeTerminalProvider);
        if (handle && handle->openControlSheet) {
          handle->openControlSheet();
          return;
        }
        const TerminalNavigationSeams& nav = c->read(terminalNavigationSeamsProvider);
        if (nav.openSettings) nav.openSettings(&screen.screen_);
      };
      s.linkSecondaryAction = [c](TerminalScreenState&) {
        const std::shared_ptr<const ActiveTerminalHandle> handle = c->state(activeTerminalProvider);
        if (handle && handle->openOperationQueue) handle->openOperationQueue();
      };
      s.makeUpdateButton = [](QWidget*) -> QWidget* { return nullptr; };
      s.isWallFocusedPane = [](const TerminalScreenState&) { return false; };
      return s;
    },
    Lifetime::keepAlive);

Provider<TerminalFileSeams> terminalFileSeamsProvider(
    "terminalFileSeams",
    [](Ref&) {
      TerminalFileSeams s;
      s.showFilesScreen = [](QWidget*, FilesScreenRequest) {};
      s.showFilePreview = [](QWidget*, FilePreviewRequest) {};
      s.enqueueDownload = [](const QString&, const QString&, const QString&, qint64) {};
      s.shareDownloadedFile = [](QString, QString) -> QCoro::Task<std::optional<QString>> {
        co_return sharingUnavailableMessage();
      };
      // Downloads are not kept yet, so there is nothing to open.
      s.openDownloadedFile = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
      s.showUploadSheetFor = [](TerminalScreenState&, const QString&) {};
      return s;
    },
    Lifetime::keepAlive);

}  // namespace wendrake
