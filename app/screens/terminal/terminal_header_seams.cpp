#include "app/screens/terminal/terminal_header_seams.h"

#include "app/screens/work_launch/start_new_work_sheet.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

QString sharingUnavailableMessage() { return QStringLiteral("Sharing is not available on this system"); }

Provider<TerminalHeaderSeams> terminalHeaderSeamsProvider(
    "terminalHeaderSeams",
    [](Ref& ref) {
      TerminalHeaderSeams s;
      s.showNavigationHistoryMenu = [](TerminalScreenState&, QWidget*) {};
      s.showSessionSelector = [](TerminalScreenState&) {};
      ProviderContainer* container = &ref.container();
      s.showStartNewWork = [container](QWidget* context, const QString& connectionId,
                                       const std::optional<QString>& originPane) {
        showStartNewWorkSheet(context, *container, StartNewWorkRequest{connectionId, originPane, std::nullopt});
      };
      s.showNeedsYou = [](QWidget*) {};
      s.linkPrimaryAction = [](TerminalScreenState&) {};
      s.linkSecondaryAction = [](TerminalScreenState&) {};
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
