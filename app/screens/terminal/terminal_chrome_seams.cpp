/*
 * Supplies the working functions behind TerminalChromeSeams. Those that take a TerminalScreenState
 * forward to one of its concern objects and fall back to doing nothing, null or false when that
 * object is absent. The others capture the provider container and read providers when called, so
 * they give the values of that moment rather than of when the seams were built. Coroutines are
 * either returned for the caller to await or handed to spawn with a name where the seam returns
 * void. The assets sheet and the asset ranking share one helper for the pane's title and summary.
 */
#include "app/screens/terminal/terminal_chrome_seams.h"

#include <map>
#include <memory>

#include <QApplication>
#include <QToolButton>

#include "app/components/narration_actions.h"
#include "app/components/project_plugins/plugin_action_strip.h"
#include "app/components/project_plugins/plugin_terminal_chips.h"
#include "app/components/terminal_text/ansi_text_view.h"
#include "app/models/recent_agent_prompt.h"
#include "app/providers/asr_provider.h"
#include "app/providers/asset_suggestions_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/download_manager_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/models/mesh_state.h"
#include "app/providers/narration_provider.h"
#include "app/screens/terminal/pane_assets_sheet.h"
#include "app/screens/terminal/terminal_chrome_sheets.h"
#include "app/screens/terminal/terminal_file_actions.h"
#include "app/screens/terminal/terminal_input_commit.h"
#include "app/screens/terminal/terminal_input_routing.h"
#include "app/screens/terminal/terminal_input_sheet.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_stage.h"
#include "app/services/narration/narration_notifier.h"
#include "app/services/voice/asr_notifier.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace terminal_chrome_seams_detail {

// A path paste goes through the composer's commit path (journal, upload barrier,
// copy-mode exit); it counts only when the commit is confirmed.
QCoro::Task<bool> commitPathPaste(TerminalScreenState* s, QString text, QString paneKey,
                                  std::optional<QString> targetPaneId) {
  // Without a commit object the paste counts as not confirmed. The state is read before the
  // co_await and not touched after it, and the other arguments are held by value in the
  // coroutine's frame.
  if (!s->inputCommit_) co_return false;
  InputCommitOptions options;
  // The path does not come from the composer's draft, so the commit is asked to leave the draft
  // alone.
  options.clearDraft = false;
  options.kind = UserOperationKind::pastePath;
  options.source = UserOperationSource::filePicker;
  options.targetPaneId = std::move(targetPaneId);
  auto committing = s->inputCommit_->_commitTerminalInput(std::move(text), std::move(paneKey), false, options);
  const InputCommitResult result = co_await std::move(committing);
  // Any other status, whatever its reason, is reported as false.
  co_return result.status == InputCommitStatus::confirmed;
}

// Where narration's messages and voice picker appear: the content under the overlay
// layer of the window in front (the seam is not handed the screen). Not the layer
// itself: it hides while nothing is on it, and a hidden view shows nothing.
QWidget* narrationView() {
  // activeWindow() is null while another application has the focus. The first visible top-level
  // window that holds an OverlayHost then stands in for it.
  QWidget* window = QApplication::activeWindow();
  if (!window) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->isVisible() && top->findChild<OverlayHost*>()) {
        window = top;
        break;
      }
    }
  }
  if (!window) return nullptr;
  // The host's parent is the content the overlay lies over. An active window without a host is
  // returned itself, and null is left for when no window was found at all.
  if (OverlayHost* host = window->findChild<OverlayHost*>(); host && host->parentWidget()) return host->parentWidget();
  return window;
}

// The title and summary the pane's projection gives it (empty texts without one); the
// curation context of its assets follows what the pane is about.
std::pair<QString, QString> projectedTitleAndSummary(ProviderContainer& c, const QString& assetKey) {
  // The key is the connection id, a NUL, then the pane id. "studio", NUL, "%3" splits at index 6
  // into left(6) = "studio" and mid(7) = "%3". A key without a NUL gives two empty strings.
  const qsizetype nul = assetKey.indexOf(QChar(u'\0'));
  if (nul < 0) return {};
  const QString connectionId = assetKey.left(nul);
  const QString paneId = assetKey.mid(nul + 1);
  const MachineState* machine = c.state(meshStateProvider).machine(connectionId);
  // An unknown machine or an empty pane id ends in a null projection, handled like a pane that has
  // none.
  const PaneStateProjection* projection = machine && !paneId.isEmpty() ? machine->hubData.briefings.find(paneId) : nullptr;
  if (!projection) return {};
  // Title and summary fall back separately, so a projection with just one of them still delivers
  // it. They are returned as strings, so the caller keeps no pointer into the provider's state.
  return {projection->title.value_or(QString()), projection->summary.value_or(QString())};
}

}  // namespace terminal_chrome_seams_detail

// The defaults reach the screen's own concerns (input, files, stage); a subsystem
// that builds a page of its own overrides the provider.
Provider<TerminalChromeSeams> terminalChromeSeamsProvider(
    "terminalChromeSeams",
    [](Ref& ref) {
      // The lambdas hold this pointer for as long as they exist, so the container must outlive
      // every copy of the seams.
      ProviderContainer* c = &ref.container();
      TerminalChromeSeams h;
      h.paneAssetsSheet = [c](const QString& assetKey, const QString& paneKey, std::function<void(QString)> open,
                              std::function<void(QString)> paste) -> QWidget* {
        // Looked up once as the sheet is made; the sheet is handed these texts, not the means to
        // look them up again.
        auto [title, summary] = terminal_chrome_seams_detail::projectedTitleAndSummary(*c, assetKey);
        // No parent is passed, so the caller has to place the returned widget in a parent or
        // delete it.
        return new PaneAssetsSheet(*c, PaneAssetsSheetInputs{assetKey, std::move(open), std::move(paste), paneKey,
                                                             std::move(title), std::move(summary)});
      };
      h.desktopControlChip = [](TerminalScreenState& s, std::function<void()> onTap) {
        return s._daemonLeaseChip(std::move(onTap));
      };
      h.showRecentPromptSheet = [](TerminalScreenState& s, QList<RecentAgentPrompt> prompts) {
        if (s.chromeSheets_) s.chromeSheets_->_showRecentPromptSheet(prompts);
      };
      h.handleFiles = [](TerminalScreenState& s, std::optional<FilesTab> tab) {
        // The seam returns void while _handleFiles is a coroutine, so spawn takes the task over
        // and the caller does not wait for it.
        if (s.fileActions_) spawn(s.fileActions_->_handleFiles(tab), "terminal.files");
      };
      h.toggleTextSelectionMode = [](TerminalScreenState& s) {
        if (s.inputRouting_) s.inputRouting().toggleTextSelectionMode();
      };
      h.narrationPhase = [c](const QString& target) { return c->state(narrationProvider).phaseFor(target); };
      h.startNarration = [c](QString target, QString paneId, QString connectionId,
                             std::optional<QString> fingerprint) -> QCoro::Task<void> {
        // The view is looked up at the start, so messages go to the window in front at that
        // moment. c is used before the co_await and not after: a capture lives in the lambda, not
        // in the coroutine's frame, so a later use would need the seams to be still there.
        auto narrating = startNarration(terminal_chrome_seams_detail::narrationView(), *c, std::move(paneId), std::move(target),
                                std::move(connectionId), std::move(fingerprint));
        co_await std::move(narrating);
      };
      // The target key goes unused; the stop is asked of the narration provider as a whole.
      h.stopNarration = [c](const QString&) { spawn(c->read(narrationProvider).stop(), "terminal.narration_stop"); };
      // Saved captures are transcribed by the voice session's recogniser (none: nothing is).
      h.transcribeQueuedCapture = [c](QString captureId) -> QCoro::Task<std::optional<QString>> {
        // As in startNarration, the captured container is read before the coroutine suspends.
        auto task = c->read(asrProvider).transcribeQueuedCapture(std::move(captureId));
        co_return co_await std::move(task);
      };
      h.pluginChips = [c](const PluginRailContext& ctx, std::function<void(QString, QString)> destination, QWidget* host,
                          std::function<void()> changed) -> std::vector<QWidget*> {
        // The chips watch their data through the host, so without one there is nothing to build
        // them on.
        if (!host) return {};
        return PluginTerminalChips::of(host, *c, std::move(changed))
            .chipsFor(ctx.node, ctx.workingDirectory, ctx.paneId, std::move(destination));
      };
      // The rail is rebuilt often; each strip's phases outlive those rebuilds.
      auto phases = std::make_shared<std::map<QString, std::shared_ptr<PluginActionPhases>>>();
      h.pluginActionStrip = [c, phases](const PluginRailContext& ctx, const QString& slot) -> QWidget* {
        const PluginProjectKey key = PluginProjectKey::forProject(ctx.node, ctx.workingDirectory, ctx.paneId);
        // One entry for each project selection and slot, so two slots of one project keep separate
        // phases. The NUL keeps the parts apart: without it "a" with "bc" and "ab" with "c" would
        // give the same key. operator[] inserts a null pointer on first use, which the next line
        // fills through the reference.
        std::shared_ptr<PluginActionPhases>& kept = (*phases)[key.selectionId() + QChar(u'\0') + slot];
        if (!kept) kept = std::make_shared<PluginActionPhases>();
        // The strip shares the kept object, so one built later for the same key picks up the
        // phases its predecessor left.
        return new PluginActionStrip(*c, key, slot, kept);
      };
      h.downloadTasks = [c] {
        // A copy of the states, which the caller can keep while the queue changes.
        std::vector<DownloadTaskState> states;
        c->state(downloadManagerProvider).tasks.forEach([&](const DownloadTask& t) { states.push_back(t.state); });
        return states;
      };
      h.assetSuggestionCount = [c](const QString& key) { return c->state(assetSuggestionsProvider).countOf(key); };
      h.ensureAssetSuggestions = [c](const QString& key, const QString& paneKey) {
        const auto [title, summary] = terminal_chrome_seams_detail::projectedTitleAndSummary(*c, key);
        // Token and hub address are read on each call, so a new sign-in or another hub takes
        // effect the next time. Being called after each build of the button is fine as far as this
        // lambda goes: it keeps no state, and whether to ask again is left to ensureFresh.
        c->read(assetSuggestionsProvider)
            .ensureFresh(c->state(authProvider).token(), c->read(hubUrlProvider), key, paneKey, summary, title);
      };
      h.openPathCandidate = [](TerminalScreenState& s, const QString& path) {
        // Without file actions the path is dropped and nothing opens.
        if (s.fileActions_) spawn(s.fileActions_->_openPathCandidate(path), "terminal.open_path");
      };
      h.commitPastePath = [](TerminalScreenState& s, QString text, QString paneKey, std::optional<QString> target) {
        return terminal_chrome_seams_detail::commitPathPaste(&s, std::move(text), std::move(paneKey),
                                                             std::move(target));
      };
      h.sendUploadDependentInputs = [](TerminalScreenState& s, QString uploadId, QStringList remotePaths) {
        if (s.inputCommit_) {
          // Both values are moved into the call, and the sending goes on after this function has
          // returned.
          spawn(s.inputCommit_->_sendUploadDependentTerminalInputs(std::move(uploadId), std::move(remotePaths)),
                "terminal.upload_dependent_inputs");
        }
      };
      h.saveCommandDraft = [](TerminalScreenState& s, QString paneKey, QString text) -> QCoro::Task<void> {
        // The save is an ordinary call with nothing awaited; the coroutine form is there to match
        // the seam's return type. Without a commit object the task completes with nothing saved.
        if (s.inputCommit_) s.inputCommit_->_saveCommandDraft(paneKey, text);
        co_return;
      };
      h.showInputDialog = [](TerminalScreenState& s) {
        if (s.inputSheet_) s.inputSheet_->_showInputDialog();
      };
      // False covers both a closed sheet and a screen that has no input sheet object.
      h.inputDialogOpen = [](TerminalScreenState& s) { return s.inputSheet_ && s.inputSheet_->isOpen(); };
      h.resetTextViewZoom = [](TerminalScreenState& s) {
        // The stage may exist without a view, so both are tested before the zoom is reset.
        if (s.stage_ && s.stage_->view()) s.stage_->view()->resetZoom();
      };
      return h;
    },
    Lifetime::keepAlive);

}  // namespace wendrake
