#pragma once
// Every rule of the new work sheet without its widgets: the choices and their
// defaults, the folder-exists check, the hub planner with its related strands and
// retargeting, the context pane and its hand-off brief, the plan summary, and the
// launch request built when the user starts. The sheet's widgets read it and call
// its operations; it publishes `changed` after each change. Timers run on the
// runtime clock; every asynchronous answer is checked against its generation and
// dropped once the model is gone.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "app/models/connection.h"
#include "app/models/handoff_brief.h"
#include "app/models/hub_tree.h"
#include "app/models/mesh_state.h"
#include "app/models/prepared_upload.h"
#include "app/models/resume_item.h"
#include "app/services/pane_plan/new_pane_defaults.h"
#include "app/services/pane_plan/work_launch_intent.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

inline constexpr Millis kStartSheetCwdCheckDelay{450};
inline constexpr Millis kStartSheetPlanDebounce{350};
inline constexpr Millis kStartSheetPlanSoon{50};
inline constexpr Millis kStartSheetPlanRetryAfterFailure{700};
inline constexpr Millis kStartSheetPlanRetryNoMachine{600};
inline constexpr Millis kStartSheetPlanTimeout{8000};
inline constexpr double kStartSheetConfidentPlan = 0.8;
inline constexpr int kStartSheetMaxStrands = 6;
inline constexpr int kStartSheetWizardStrands = 3;

// One opening of the sheet, as the caller asked for it.
struct StartSheetConfig {
  QString initialQuery;
  std::optional<QString> connectionId;
  std::optional<QString> cwd;
  std::optional<QString> originPaneId;
  std::optional<std::vector<PreparedUpload>> sharedUploadFiles;
  bool wizard = false;
  std::optional<WorkLaunchIntent> intent;
  std::optional<QString> project;
};

// Where the planner would run the work.
struct StartPlanTarget {
  QString cwd;
  QString node;
  QString repo;
  bool reuses = false;
  bool operator==(const StartPlanTarget&) const = default;
};

enum class StartPlanIcon { reattach, resume, addToQueue, play, addBox };

// The one-card summary of a confident plan.
struct StartPlanSummary {
  QString title;
  StartPlanIcon icon = StartPlanIcon::play;
  QString detail;
  bool withRunner = false;
  bool operator==(const StartPlanSummary&) const = default;
};

enum class StartCtaIcon { play, split, cable, history };

// What a committed start hands over.
struct StartSheetLaunch {
  WorkLaunchIntent intent;
  bool contextGone = false;  // the context pane vanished: say so
};

// ---- pure rules ------------------------------------------------------------

// The machine to preselect: the list's selection when it is up, else the first up
// saved connection, else the selection as it is, else the first saved one.
std::optional<QString> defaultStartMachine(const QList<Connection>& connections,
                                           const std::optional<QList<HubTreeMachine>>& machines,
                                           const std::optional<QString>& selectedConnectionId);
// The first usable folder of a project's panes; a folder marked " (deleted)" only
// as a fallback, without the mark.
std::optional<QString> projectSeedCwd(const QList<std::optional<QString>>& paths);
// "none" stays; a launchable runner stays; else the first launchable one.
QString startSheetRunnerFromString(const QString& stored);
// "/...", "\\..." or a drive letter with a colon and a slash.
bool startSheetIsAbsolutePath(const QString& path);
bool sharedDaemonServesMachine(bool authenticated, const std::optional<QString>& selected,
                               const std::optional<QString>& sharedConnectionId);
// The last non-empty part of a path split at "/" and "\"; "" when there is none.
QString contextProjectKey(const std::optional<QString>& path);
// The last non-empty "/" segment, else the whole text.
QString startSheetFolderLabel(const QString& folder);
// How fresh a hand-off brief is: the key of its text and the English wording, with the
// number filled in ("Just now", "Based on activity N min ago", "... N h ago", "Older handoff").
struct HandoffFreshness {
  const char* key;
  QString english;
};
HandoffFreshness handoffFreshnessOf(qint64 sourceActivityAtMs, qint64 nowMs);
QString handoffFreshnessText(qint64 sourceActivityAtMs, qint64 nowMs);
// The block the sheet writes itself when the hub has no brief for the context pane.
QString fallbackHandoffBlock(const QString& title, const QString& machine, const QString& agent,
                             const QString& folder, const QString& paneId);
// A stable hash of the block, lower-case hexadecimal.
QString handoffBlockHash(const QString& block);
// The folder with runs of "/" as one and no trailing "/" (unless it is "/").
QString normaliseStartFolder(const QString& folder);

// Runs `fn` on a later turn of the event loop, unless the owner whose liveness token
// `alive` is has gone by then.
void startSheetLater(QObject* owner, const std::shared_ptr<bool>& alive, std::function<void()> fn);

class StartSheetModel : public QObject {
  Q_OBJECT

 public:
  StartSheetModel(ProviderContainer& container, StartSheetConfig config, QObject* parent = nullptr);
  ~StartSheetModel() override;

  const StartSheetConfig& config() const { return config_; }
  ProviderContainer& container() const { return container_; }
  bool boundToMachine() const { return config_.connectionId.has_value(); }

  // ---- the state --------------------------------------------------------------
  const QString& prompt() const { return prompt_; }
  const QString& cwd() const { return cwd_; }
  const QString& name() const { return name_; }
  bool nameEdited() const { return nameEdited_; }
  const std::optional<QString>& connectionId() const { return connectionId_; }
  const QString& shell() const { return shell_; }
  const QString& runner() const { return runner_; }
  const std::optional<QString>& backend() const { return backend_; }
  bool environmentExpanded() const { return environmentExpanded_; }
  bool editingFirstMessage() const { return editingFirstMessage_; }
  int wizardStep() const { return wizardStep_; }
  bool submitting() const { return submitting_; }
  const std::optional<QString>& error() const { return error_; }
  bool yolo() const { return yolo_; }
  const std::optional<QString>& contextPaneId() const { return contextPaneId_; }
  const std::optional<QString>& contextConnectionId() const { return contextConnectionId_; }
  const std::optional<HandoffBrief>& handoffBrief() const { return handoffBrief_; }
  bool briefLoading() const { return briefLoading_; }
  const std::optional<QString>& pinnedBlock() const { return pinnedBlock_; }
  const std::optional<WorkContextSource>& pinnedSource() const { return pinnedSource_; }
  const std::optional<QString>& selectedStrandId() const { return selectedStrandId_; }
  bool forkMode() const { return forkMode_; }
  bool userPicked() const { return userPicked_; }
  bool adjusting() const { return adjusting_; }
  bool reuseSession() const { return reuseSession_; }
  bool sessionExistsHere() const { return sessionExistsHere_; }
  bool cwdMissing() const { return cwdMissing_; }
  bool cwdTouched() const { return cwdTouched_; }
  bool machinePicked() const { return machinePicked_; }
  bool retargeting() const { return retargeting_; }
  const std::optional<QString>& targetHint() const { return targetHint_; }
  const std::vector<RankedPlan>& plans() const { return plans_; }
  const std::vector<ResumeItem>& planItems() const { return planItems_; }
  const QString& planQuery() const { return planQuery_; }
  int planRequests() const { return retargetSerial_; }

  // ---- the user's operations ------------------------------------------------------
  // The description (also the agent's first message); asks the planner 350 ms later.
  void setPrompt(const QString& text);
  // The first-message editor of a sheet bound to a machine: no planner, no name.
  void setFirstMessage(const QString& text);
  void setEditingFirstMessage(bool editing);
  // The folder as typed by the user: protects it from plan answers.
  void setCwdTyped(const QString& text);
  // A recent folder chip or a browsed folder.
  void pickRecentCwd(const QString& folder);
  void setBrowsedCwd(const QString& folder);
  void setName(const QString& text);
  void pickMachine(const std::optional<QString>& connectionId);
  void setRunner(const QString& runner);
  void setShell(const QString& shell);
  void setBackend(const QString& backend);
  void toggleEnvironment();
  void setReuseSession(bool reuse);
  void setYolo(bool on);
  void selectNew();
  void selectStrand(const ResumeItem& strand);
  void setForkMode(bool fork);
  void adjust();
  void wizardNext();
  void wizardBack();

  // ---- context --------------------------------------------------------------
  std::optional<MeshPane> contextPane() const;
  std::optional<MeshPane> paneById(const QString& paneId) const;
  QList<MeshPane> eligibleContextPanes() const;
  QString paneRowTitle(const MeshPane& pane) const;
  QString machineLabelOf(const QString& connectionId) const;
  // From the picker: drops the pin, then selects (none: no context).
  void chooseContextPane(const std::optional<MeshPane>& pane);
  void selectContextPane(const std::optional<MeshPane>& pane);
  void clearContext();
  void fetchHandoffBrief(const MeshPane& pane);
  void pinBriefIfNeeded();
  // The preview's "Refresh": the pin goes, so the refreshed brief is what is shown
  // and what is sent.
  void refreshBrief();
  // The context pane of the configuration's origin pane (after the first frame).
  void adoptOriginPane();
  QString handoffFreshness(const HandoffBrief& brief) const;
  QString fallbackBlockFor(const MeshPane& pane) const;

  // ---- derived values ---------------------------------------------------------
  QList<Connection> connections() const;
  std::optional<Connection> connection() const;
  std::optional<Connection> connForId(const QString& id) const;
  std::optional<Connection> connForNode(const QString& node) const;
  std::optional<HubTreeMachine> selectedMachine() const;
  bool canBrowseSelectedMachine() const;
  bool canStatSelectedMachine() const;
  // Memoised per input revision (machine, fleet tree): one native call per change.
  const NewPaneDefaults& resolveDefaults() const;
  QStringList recentCwds() const { return resolveDefaults().recentCwds; }
  QStringList runnerOptions() const;
  bool runnerTakesPrompt() const;
  QString runnerName() const;
  QString runnerDisplayName(const QString& runner) const;
  bool isShellOnly() const { return runner_ == QStringLiteral("none"); }
  QStringList shellOptions() const;
  static bool shellAllowedForAgent(const QString& shell);
  std::optional<QString> loginShellName() const;
  QString shellDisplay() const;
  bool multiplexerOffered() const;
  QString environmentSummary() const;
  std::optional<QString> effectiveBackend() const;
  static QString defaultBackendFor(const HubTreeMachine& machine);
  bool yoloApplies() const;
  bool runnerHasYolo(const QString& agent) const;
  std::vector<StartPlanTarget> planTargets() const;
  std::vector<ResumeItem> matchedStrands() const;
  std::optional<ResumeItem> selectedStrand() const;
  bool isNewSelected() const { return !selectedStrand().has_value(); }
  bool effectiveLive(const ResumeItem& strand) const;
  QString strandSubtitle(const ResumeItem& strand) const;
  QString runDisplay() const;
  std::optional<RankedPlan> planForStrand(const QString& conversationId) const;
  std::optional<StartPlanSummary> resolvePlan() const;
  std::optional<QString> reuseSessionForCwd(const QString& folder) const;
  QString ctaLabel() const;
  StartCtaIcon ctaIcon() const;
  QString wizardStartLabel() const;
  QString reviewHeadline() const;
  QString taskName() const;
  bool usesAgentRoutine() const;
  bool startEnabled() const;

  // ---- committing -----------------------------------------------------------
  // Validates and builds the launch; none (with `error` set) when it cannot start.
  // Once it returns a launch the model is submitting for good.
  std::optional<StartSheetLaunch> start();
  // The triage record and the submitting mark of a strand continue; the caller
  // runs the launch. None when the strand's machine is no saved connection.
  std::optional<Connection> beginContinue(const ResumeItem& strand, const QString& mode);

  // Test hooks: the pending timers.
  bool cwdCheckPending() const { return cwdCheckTimer_.isActive(); }
  bool retargetPending() const { return retargetTimer_.isActive(); }

 signals:
  void changed();

 private:
  void notify();
  void setCwdText(const QString& text);  // any writer; schedules the folder check
  void scheduleCwdExistsCheck();
  QCoro::Task<void> runCwdCheck(int serial);
  void armRetarget(Millis delay, QString description);
  QCoro::Task<void> retargetFrom(QString description);
  void syncAutoSelection();
  QString hintFor(const StartPlanTarget& target, const Connection& connection) const;
  QCoro::Task<void> runBriefFetch(MeshPane pane, int serial);
  const MachineState* machineState() const;
  std::optional<PresentedSession> projectSessionHere(const QString& project) const;
  std::optional<QString> connectionRunning(const QString& project) const;
  void seedCwdFromProject(const QString& project);
  void seedCwdFromRecents();
  void fixRunnerIfNeeded();

  ProviderContainer& container_;
  StartSheetConfig config_;

  QString prompt_;
  QString cwd_;
  QString name_;
  bool nameEdited_ = false;
  std::optional<QString> connectionId_;
  QString shell_ = QStringLiteral("default");
  QString runner_;
  std::optional<QString> backend_;
  bool environmentExpanded_ = false;
  bool editingFirstMessage_ = false;
  int wizardStep_ = 0;
  bool submitting_ = false;
  std::optional<QString> error_;
  bool yolo_ = false;
  std::optional<QString> contextPaneId_;
  std::optional<QString> contextConnectionId_;
  std::optional<HandoffBrief> handoffBrief_;
  bool briefLoading_ = false;
  int briefSerial_ = 0;
  std::optional<QString> pinnedBlock_;
  std::optional<WorkContextSource> pinnedSource_;
  std::optional<QString> selectedStrandId_;
  bool forkMode_ = false;
  bool userPicked_ = false;
  bool adjusting_ = false;
  bool reuseSession_ = false;
  bool sessionExistsHere_ = false;
  int cwdCheckSerial_ = 0;
  bool cwdMissing_ = false;
  int retargetSerial_ = 0;
  int retargetRetries_ = 0;
  int requestsUnderWay_ = 0;
  bool cwdTouched_ = false;
  bool machinePicked_ = false;
  bool retargeting_ = false;
  std::optional<QString> targetHint_;
  std::vector<RankedPlan> plans_;
  std::vector<ResumeItem> planItems_;
  QString planQuery_;

  // The memo of the new-pane defaults and the revision it was made for.
  quint64 inputRevision_ = 1;
  mutable quint64 defaultsRevision_ = 0;
  mutable NewPaneDefaults defaults_;
  bool runnerFixPending_ = false;

  // Subscriptions end before the timers, whose callbacks touch the state.
  Timer cwdCheckTimer_;
  Timer retargetTimer_;
  std::vector<ProviderSubscription> subscriptions_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace wendrake
