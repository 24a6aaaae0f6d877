#include "app/screens/terminal/terminal_chrome_seams.h"

#include "app/models/recent_agent_prompt.h"
#include "app/providers/session_service_provider.h"
#include "app/screens/terminal/pane_assets_sheet.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/services/session/session_input_delivery.h"
#include "app/services/session/session_service.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace terminal_chrome_seams_detail {

// Until the composer's commit path takes pastes over: the text goes to the pane as
// one paste, confirmed when the daemon took it.
QCoro::Task<bool> pastePathDirectly(ProviderContainer* c, QString connectionId, QString text,
                                    std::optional<QString> targetPaneId) {
  if (!targetPaneId || targetPaneId->isEmpty()) co_return false;
  QString pane = *targetPaneId;
  std::optional<QString> connection = connectionId;
  auto sending = c->read(sessionServiceProvider).sendKeyDataToPane(pane, text, connection, std::nullopt, true);
  const SendResult result = co_await std::move(sending);
  co_return result == SendResult::sent;
}

}  // namespace terminal_chrome_seams_detail

Provider<TerminalChromeSeams> terminalChromeSeamsProvider(
    "terminalChromeSeams",
    [](Ref& ref) {
      ProviderContainer* c = &ref.container();
      TerminalChromeSeams h;
      h.narrationPhase = [](const QString&) { return NarrationPhase::idle; };
      h.downloadTasks = [] { return std::vector<DownloadTaskState>{}; };
      h.assetSuggestionCount = [](const QString&) { return -1; };
      h.paneAssetsSheet = [c](const QString& assetKey, const QString& paneKey, std::function<void(QString)> open,
                              std::function<void(QString)> paste) -> QWidget* {
        // The pane's projected title and summary are not known to the screen yet, so
        // every opening of a pane shares one curation context.
        return new PaneAssetsSheet(*c, PaneAssetsSheetInputs{assetKey, std::move(open), std::move(paste), paneKey, {}, {}});
      };
      h.commitPastePath = [c](TerminalScreenState& s, QString text, QString, std::optional<QString> target) {
        return terminal_chrome_seams_detail::pastePathDirectly(c, s.params_.connectionId, std::move(text),
                                                              std::move(target));
      };
      return h;
    },
    Lifetime::keepAlive);

}  // namespace wendrake
