#include "app/screens/terminal/terminal_chrome_seams.h"

#include "app/models/recent_agent_prompt.h"
#include "app/screens/terminal/terminal_input_commit.h"
#include "app/screens/terminal/terminal_input_routing.h"
#include "app/screens/terminal/terminal_input_sheet.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace terminal_chrome_seams_detail {

// Path pastes of the upload and assets sheets go through the composer's commit path:
// journalled, in line form, never held behind an upload; confirmed is success.
QCoro::Task<bool> commitPastePathOfSheet(TerminalScreenState* s, QString text, QString paneKey,
                                         std::optional<QString> targetPaneId) {
  if (!s->inputCommit_) co_return false;
  InputCommitOptions options;
  options.clearDraft = false;
  options.kind = UserOperationKind::pastePath;
  options.source = UserOperationSource::filePicker;
  options.targetPaneId = std::move(targetPaneId);
  auto committing = s->inputCommit_->_commitTerminalInput(std::move(text), std::move(paneKey), false, options);
  const InputCommitResult result = co_await std::move(committing);
  co_return result.status == InputCommitStatus::confirmed;
}

QCoro::Task<void> saveCommandDraftOfSheet(TerminalScreenState* s, QString paneKey, QString text) {
  if (s->inputCommit_) s->inputCommit_->_saveCommandDraft(paneKey, text);
  co_return;
}

}  // namespace terminal_chrome_seams_detail

Provider<TerminalChromeSeams> terminalChromeSeamsProvider(
    "terminalChromeSeams",
    [](Ref&) {
      namespace tcs = terminal_chrome_seams_detail;
      TerminalChromeSeams h;
      h.narrationPhase = [](const QString&) { return NarrationPhase::idle; };
      h.downloadTasks = [] { return std::vector<DownloadTaskState>{}; };
      h.assetSuggestionCount = [](const QString&) { return -1; };
      h.toggleTextSelectionMode = [](TerminalScreenState& s) { s.inputRouting().toggleTextSelectionMode(); };
      h.commitPastePath = [](TerminalScreenState& s, QString text, QString paneKey, std::optional<QString> target) {
        return tcs::commitPastePathOfSheet(&s, std::move(text), std::move(paneKey), std::move(target));
      };
      h.sendUploadDependentInputs = [](TerminalScreenState& s, QString uploadId, QStringList remotePaths) {
        if (!s.inputCommit_) return;
        spawn(s.inputCommit_->_sendUploadDependentTerminalInputs(std::move(uploadId), std::move(remotePaths)),
              "terminal.upload_dependent_inputs");
      };
      h.saveCommandDraft = [](TerminalScreenState& s, QString paneKey, QString text) {
        return tcs::saveCommandDraftOfSheet(&s, std::move(paneKey), std::move(text));
      };
      h.showInputDialog = [](TerminalScreenState& s) {
        if (s.inputSheet_) s.inputSheet_->_showInputDialog();
      };
      h.inputDialogOpen = [](TerminalScreenState& s) { return s.inputSheet_ && s.inputSheet_->isOpen(); };
      return h;
    },
    Lifetime::keepAlive);

}  // namespace wendrake
