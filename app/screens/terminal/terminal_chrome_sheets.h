#pragma once
// The terminal screen's context rail, its upload sheet with the upload surface
// guard, and its control sheet: one concern object held by the screen state, reading
// and writing the state's fields. Included by the screen's own files and tests.

#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <QList>
#include <QPointer>
#include <QString>

#include "app/models/recent_agent_prompt.h"
#include "app/screens/terminal/terminal_chrome_seams.h"
#include "app/screens/terminal/terminal_rail_model.h"
#include "app/services/session/session_capabilities.h"
#include "app/services/session/session_state.h"
#include "app/services/uploads/upload_sheet.h"
#include "runtime/async/alive.h"
#include "runtime/clock/timer.h"
#include "runtime/providers/provider_container.h"

class QBoxLayout;
class QHBoxLayout;
class QWidget;

namespace wendrake {

class ExtensionDiscoveryNotice;
class GracefulContextRow;
class RailRegistry;
class TerminalImageStripBinding;
class TerminalOperationQueue;
class TerminalScreenState;
struct PaneUploadIntent;
struct UploadOpening;
struct UserOperation;

// The values one build of the context rows reads.
struct TerminalRailInputs {
  SessionState session;
  SessionCapabilities capabilities;
  bool desktopControlChip = false;
  std::optional<QString> cursorPaneId;
  QList<RecentAgentPrompt> prompts;
  bool textSelectionActive = false;
  std::vector<DownloadTaskState> downloadTasks;
  double zoomScale = 1.0;
  bool showConnectionActivity = false;
  std::optional<PluginRailContext> pluginContext;
  bool awaitingContent = false;
  bool awaitingPreviewShown = false;
};

// The named arguments of opening the upload sheet.
struct UploadSheetRequest {
  bool autoPick = false;
  std::optional<QString> destinationOverride;
  QList<UploadSheetCompletedFile> initialCompletedFiles;
  QList<UploadSheetSeedFile> initialFiles;
  std::optional<QString> retriedOperationId;
  std::optional<QString> pendingUploadCompositeId;
  bool reopenInputOnDetach = false;
};

inline constexpr Millis kUploadSurfaceSettle{850};
inline constexpr qint64 kUploadSurfaceGuardMs = 800;
inline constexpr Millis kReopenInputAfterDetach{160};

class TerminalChromeSheets {
 public:
  explicit TerminalChromeSheets(TerminalScreenState& state);
  ~TerminalChromeSheets();
  TerminalChromeSheets(const TerminalChromeSheets&) = delete;
  TerminalChromeSheets& operator=(const TerminalChromeSheets&) = delete;

  // Puts the context rows into the screen's column and starts watching what they show.
  void mount(QBoxLayout& column);
  void dispose();

  // ==== Context rail ====
  TerminalRailInputs captureRailInputs() const;
  RailRegistry _railRegistry(const TerminalRailInputs& in);
  void _buildContextRows();
  // Builds the rail of these inputs into the rows (what each build does with the
  // values it read).
  void renderRail(const TerminalRailInputs& in);
  void scheduleContextRows();
  QWidget* contextRows() const { return rows_; }
  // Reports the header's and the context rows' height as the launcher's top keep-out.
  void _reportLauncherKeepout();
  // Where the header and the context rows end, from the top of the screen.
  int _headerBottom() const;
  // How far up from the bottom of the screen the terminal's last few rows reach: what
  // a card over the screen leaves uncovered while there is room.
  int _leastRowsBand() const;
  std::optional<PluginRailContext> _pluginRailContext() const;
  // What the rail shows of this machine's fleet state: the pane the cursor is in and
  // the active pane's folder.
  std::pair<std::optional<QString>, std::optional<PluginRailContext>> _railMachineView() const;
  QWidget* _speakRailButton();
  QCoro::Task<void> _narratePaneAloud();
  QWidget* _buildAssetsRailButton(const std::optional<QString>& paneId);
  void _showAssetsSheet(const std::optional<QString>& paneId);
  void _openTransportLog();
  // The pane's recent agent prompts (at most 40), each with its source, age and a copy button.
  void _showRecentPromptSheet(const QList<RecentAgentPrompt>& prompts);
  void _showActivityLog(const QString& title);
  bool _dismissBriefingOverlayForPane(const QString& paneId);
  void _dismissCurrentBriefingOverlay();
  // Whether the pane's briefing bubble is open: asked for, or shown by itself
  // (`autoShow`) and not dismissed.
  bool _briefingOverlayOpen(const QString& paneId, bool autoShow) const;
  // Closes an open bubble (as a dismissal) or opens a closed one.
  void _toggleBriefingOverlayForPane(const QString& paneId, bool autoShow);

  // ==== Back ====
  // After every back gesture or button, with whether the page left: a swallowed pop
  // is only logged; a full-screen page that left gives the pane up and replaces the
  // saved route by home, so the next start opens home.
  void _handleTerminalPop(bool left);

  // ==== Upload sheet and upload surface guard ====
  void _showUploadSheet(UploadSheetRequest request);
  void _handleUpload(const std::optional<QString>& compositeId);
  QCoro::Task<void> _restoreUploadThenTextDraft(QString compositeId, QString message, QString paneKey);
  void _enterUploadSurface();
  void _leaveUploadSurface();
  bool _uploadSurfaceGuardActive() const;
  void _disposeUploadSurfaceGuard();
  // A remote upload intent: the user confirms the files and the folder first.
  void _onPaneUploadIntent(const PaneUploadIntent& request);
  QCoro::Task<void> _confirmPaneUpload(QList<UploadSheetSeedFile> files, std::optional<QString> destination,
                                       std::optional<QString> paneId);
  // The pane's current folder, else the built-in upload folder; empty once the screen is gone.
  QCoro::Task<QString> _paneUploadDestination(std::optional<QString> paneId);
  // The retry of a failed upload from the operation queue.
  void retryUpload(const UserOperation& operation);
  // A batch that went on in the background after its sheet closed shows its
  // progress, its retries and, when it stops, its Retry in a card over the pane.
  void _watchDetachedUpload(const QString& operationId);
  void _renderUploadCard();
  class DownloadToast* uploadCard() const;

  // ==== Operation queue sheet ====
  // The attached pane's open operations, or with the flag every one of the connection's.
  void _showOperationQueueSheet(bool allConnectionOperations = false);
  TerminalOperationQueue& operationQueue() { return *queue_; }

  // ==== Control sheet ====
  void _showControlSheet(qint64 latency);
  QWidget* _controlSheetContent(qint64 latency, QWidget* sheet);
  QWidget* _terminalOptionsContent(QWidget* sheet);

  // ---- fields ----
  std::set<QString> _dismissedBriefingPanes;
  std::set<QString> _openedBriefingPanes;
  std::optional<QString> _narrationTargetKey;
  int _uploadSurfaceDepth = 0;
  std::optional<qint64> _uploadSurfaceLeftAt;
  std::unique_ptr<Timer> _uploadSurfaceSettleTimer;
  std::unique_ptr<Timer> _reopenInputTimer;
  QString shownLeaseChip;          // what the work-item lock chip last showed
  int contextRowsBuilds = 0;      // how often the rows were built (tests)
  int controlSheetClosings = 0;   // how often the control sheet closed

 private:
  ProviderContainer& c() const;
  const TerminalChromeSeams& seams() const;
  QWidget* _chip(const ContextChipSpec& spec, std::function<void()> onTap, const QString& objectName);
  QWidget* _buildContextRail(std::vector<QWidget*> scrolling, std::vector<QWidget*> pinned);
  QWidget* _controlSheetOptionRow(QWidget* parent, const QString& objectName, const QString& title,
                                  const QString& subtitle, bool enabled, bool checked, std::function<void()> onTap);
  QCoro::Task<void> _setSplitView(int maxPanes, QPointer<QWidget> group);
  void _fillSplitViewGroup(QWidget* group);
  void _openUploadSheetNow(UploadSheetRequest request, std::shared_ptr<UploadOpening> opening, bool textAlreadyWaits);

  TerminalScreenState& s_;
  AliveFlag alive_;
  QPointer<QWidget> rows_;
  class LauncherKeepoutNotifier* keepout_ = nullptr;
  QPointer<QWidget> measuredHeader_;
  QPointer<ExtensionDiscoveryNotice> notice_;
  double reportedHeaderHeight_ = -1;
  double reportedRowsHeight_ = -1;
  QHBoxLayout* rowsLayout_ = nullptr;
  QPointer<GracefulContextRow> railRow_;  // holds the rail, easing its height changes
  QPointer<QWidget> rail_;
  std::unique_ptr<TerminalImageStripBinding> images_;  // the image strip under the rail
  std::unique_ptr<TerminalOperationQueue> queue_;
  bool rowsScheduled_ = false;
  std::pair<std::optional<QString>, std::optional<PluginRailContext>> railMachineView_;
  std::vector<ProviderSubscription> subs_;
  std::optional<QString> watchedUpload_;  // the operation the upload card follows
  QPointer<class DownloadToast> uploadCard_;
  ProviderSubscription uploadJournal_;
};

}  // namespace wendrake
