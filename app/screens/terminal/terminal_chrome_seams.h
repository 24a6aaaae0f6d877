#pragma once
// What the terminal screen's rail, upload sheet and control sheet ask of neighbours
// that are built elsewhere: each a narrow function with a neutral default (nothing
// shown, nothing done), filled in by the subsystem that builds it.

#include "app/screens/terminal/files_tab.h"
#include <functional>
#include <optional>
#include <vector>

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/download_task.h"
#include "app/models/narration_phase.h"
#include "runtime/providers/provider.h"

class QWidget;

namespace wendrake {

class TerminalScreenState;
struct RecentAgentPrompt;

// What the plugin entries of the rail are given.
struct PluginRailContext {
  QString workingDirectory;
  QString node;
  QString paneId;
  bool operator==(const PluginRailContext&) const = default;
};

struct TerminalChromeSeams {
  // ---- rail ----
  // The desktop-control chip of the lease concern, with `onTap` as its action; null
  // when there is none.
  std::function<QWidget*(TerminalScreenState&, std::function<void()> onTap)> desktopControlChip;
  // The files screen (optionally on a tab) and the files button's action.
  std::function<void(TerminalScreenState&, std::optional<FilesTab> tab)> handleFiles;
  std::function<void(TerminalScreenState&)> toggleTextSelectionMode;
  std::function<void(TerminalScreenState&, QList<RecentAgentPrompt> prompts)> showRecentPromptSheet;
  // Narration of one target (`narrationPaneTarget`).
  std::function<NarrationPhase(const QString& targetKey)> narrationPhase;
  std::function<QCoro::Task<void>(QString targetKey, QString paneId, QString connectionId,
                                  std::optional<QString> fingerprint)>
      startNarration;
  std::function<void(const QString& targetKey)> stopNarration;
  // Plugin chips of "terminal.header.badges" and the action strip of a slot. The
  // chips watch what they read through `host` and call `changed` when it changes.
  std::function<std::vector<QWidget*>(const PluginRailContext&, std::function<void(QString, QString)> destination,
                                      QWidget* host, std::function<void()> changed)>
      pluginChips;
  std::function<QWidget*(const PluginRailContext&, const QString& slot)> pluginActionStrip;
  // The states of every download task of the queue.
  std::function<std::vector<DownloadTaskState>()> downloadTasks;
  // The ranked asset count of an asset key, -1 when unknown.
  std::function<int(const QString& assetKey)> assetSuggestionCount;
  // Asks the hub to rank the pane's assets when its count is missing or stale; run
  // after each build of the assets rail button.
  std::function<void(const QString& assetKey, const QString& paneKey)> ensureAssetSuggestions;
  // The assets sheet's content for the pane's ledger key and curation key (hub pane
  // key); `paste` types a chosen path into the pane.
  std::function<QWidget*(const QString& assetKey, const QString& paneKey, std::function<void(QString path)> open,
                         std::function<void(QString path)> paste)>
      paneAssetsSheet;
  std::function<void(TerminalScreenState&, const QString& path)> openPathCandidate;
  // ---- upload and input (the composer's commit path) ----
  // Commits typed text to the pane as a path paste; true only when confirmed.
  std::function<QCoro::Task<bool>(TerminalScreenState&, QString text, QString paneKey,
                                  std::optional<QString> targetPaneId)>
      commitPastePath;
  std::function<void(TerminalScreenState&, QString uploadId, QStringList remotePaths)> sendUploadDependentInputs;
  std::function<QCoro::Task<void>(TerminalScreenState&, QString paneKey, QString text)> saveCommandDraft;
  std::function<void(TerminalScreenState&)> showInputDialog;
  std::function<bool(TerminalScreenState&)> inputDialogOpen;
  // ---- operation queue ----
  // Transcribes the saved audio of a queued voice capture (by operation id); none
  // when nothing was recognised.
  std::function<QCoro::Task<std::optional<QString>>(QString captureOperationId)> transcribeQueuedCapture;
  // ---- control sheet ----
  std::function<QWidget*()> settingsScreen;
  std::function<QCoro::Task<void>(int maxPanes)> workspaceCapacityChanged;
  std::function<void(TerminalScreenState&)> resetTextViewZoom;
};

extern Provider<TerminalChromeSeams> terminalChromeSeamsProvider;  // keepAlive

namespace terminal_chrome_seams_detail {
// The shown widget under the overlay layer of the window in front, where narration's
// messages and voice picker go; null without a window.
QWidget* narrationView();
}  // namespace terminal_chrome_seams_detail

}  // namespace wendrake
