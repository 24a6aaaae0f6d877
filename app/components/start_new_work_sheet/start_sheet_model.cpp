/*
 * Holds the state behind the new work sheet and decides which machine, folder, runner and strand
 * it proposes. Free functions hold the rules that need no model, and the model applies them to the
 * state of the providers. The constructor seeds the fields; after that, setters change a field and
 * most emit changed(), while typing a description arms a delayed planner request whose answer may
 * move machine and folder and select a strand. Requests in flight are guarded by a liveness token
 * and a serial number, so a late answer is dropped. start() and beginContinue() close the flow:
 * they check the input, log the choice, raise submitting_ and return what the caller needs to
 * launch.
 */
#include "app/components/start_new_work_sheet/start_sheet_model.h"

#include <cmath>
#include <exception>
#include <set>

#include <QCryptographicHash>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include "app/models/agent_registry.h"
#include "app/providers/connections_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/settings_provider.h"
#include "app/providers/work_hub_access.h"
#include "app/providers/work_launch_deps.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/files/daemon_file_service.h"
#include "app/providers/l10n_source.h"
#include "app/services/pane_plan/operation_progress_controller.h"
#include "app/services/work_resume/work_launch.h"
#include "app/services/work_resume/work_resume_api.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"

namespace wendrake {

namespace {

// Runner value for "no agent". It is kept as it is even though it need not be in the registry's
// launchable list.
const QString kModelNone = QStringLiteral("none");
const QString kModelDefaultShell = QStringLiteral("default");
constexpr qint64 kModelHourMicros = 3'600'000'000LL;
constexpr qint64 kModelDayMs = 86'400'000LL;

// A missing value and a blank one both become the empty string, which callers treat as "no key"
// and never match on.
QString modelLowerTrim(const std::optional<QString>& s) { return s ? s->trimmed().toLower() : QString(); }

// Halves go away from zero, so 0.5 gives 1 and 1.5 gives 2.
qint64 modelRoundHalfAway(double v) { return static_cast<qint64>(std::llround(v)); }

}  // namespace

// ---- pure rules ---------------------------------------------------------------

std::optional<QString> defaultStartMachine(const QList<Connection>& connections,
                                           const std::optional<QList<HubTreeMachine>>& machines,
                                           const std::optional<QString>& selectedConnectionId) {
  // Preference order: the selected connection if its machine is up, the first saved connection
  // whose machine is up, the selected id even though it is not known to be up, then the first
  // saved one. Without a hub snapshot nothing counts as up, so the selected id wins straight away.
  if (connections.isEmpty()) return std::nullopt;
  QSet<QString> up;
  if (machines) {
    for (const HubTreeMachine& m : *machines)
      if (m.reachable || m.daemonUp) up.insert(m.node.trimmed().toLower());
  }
  // A connection without a node key cannot be matched to a hub machine and so never counts as up.
  const auto isUp = [&](const Connection& c) {
    const QString key = modelLowerTrim(c.nodeKey());
    return !key.isEmpty() && up.contains(key);
  };
  if (selectedConnectionId) {
    for (const Connection& c : connections)
      if (c.id == *selectedConnectionId && isUp(c)) return c.id;
  }
  for (const Connection& c : connections)
    if (isUp(c)) return c.id;
  if (selectedConnectionId) return selectedConnectionId;
  return connections.first().id;
}

// Picks the first usable absolute folder of a project's panes; the root is never usable. Linux
// reports a removed working directory with " (deleted)" at its end, so such a path is kept as a
// second choice with the suffix cut off. "/srv/old (deleted)" followed by "/srv/web" gives
// "/srv/web"; the first path alone gives "/srv/old".
std::optional<QString> projectSeedCwd(const QList<std::optional<QString>>& paths) {
  static const QString kDeleted = QStringLiteral(" (deleted)");
  std::optional<QString> fallback;
  for (const auto& raw : paths) {
    if (!raw) continue;
    const QString path = raw->trimmed();
    if (!path.startsWith(u'/') || path == QStringLiteral("/")) continue;
    if (!path.endsWith(kDeleted)) return path;
    const QString cut = path.left(path.size() - kDeleted.size());
    // The cut path is tested again because "/ (deleted)" passes the root test above but shrinks to
    // "/".
    if (!fallback && cut.startsWith(u'/') && cut != QStringLiteral("/")) fallback = cut;
  }
  return fallback;
}

// Maps a stored runner to one that can be launched now. An unknown name becomes the first
// launchable runner, or "none" when the registry lists no runner.
QString startSheetRunnerFromString(const QString& stored) {
  if (stored == kModelNone) return kModelNone;
  const QStringList launchable = AgentRegistry::tables()->launchableRunners;
  if (launchable.contains(stored)) return stored;
  return launchable.isEmpty() ? kModelNone : launchable.first();
}

// Accepts POSIX paths, UNC paths and drive paths with a separator, since the target machine may
// run another system than this one. "C:\work" and "C:/work" pass; "C:work" is relative to the
// drive's current folder and fails.
bool startSheetIsAbsolutePath(const QString& path) {
  static const QRegularExpression drive(QStringLiteral(R"(^[A-Za-z]:[\\/])"));
  const QString p = path.trimmed();
  return p.startsWith(u'/') || p.startsWith(QStringLiteral("\\\\")) || drive.match(p).hasMatch();
}

// Both ids must be present: comparing the two optionals directly would make two missing ids look
// equal.
bool sharedDaemonServesMachine(bool authenticated, const std::optional<QString>& selected,
                               const std::optional<QString>& sharedConnectionId) {
  return authenticated && selected && sharedConnectionId && *selected == *sharedConnectionId;
}

// Last path component with either kind of separator, so "/srv/app/" and "C:\code\app" both give
// "app". A blank path or a bare "/" gives the empty string, which callers read as "no folder".
QString contextProjectKey(const std::optional<QString>& path) {
  static const QRegularExpression separators(QStringLiteral(R"([\\/])"));
  const QString p = path ? path->trimmed() : QString();
  if (p.isEmpty()) return {};
  const QStringList parts = p.split(separators, Qt::SkipEmptyParts);
  return parts.isEmpty() ? QString() : parts.last();
}

// Unlike contextProjectKey(), a path without components comes back unchanged, so "/" is shown as
// "/" and not as an empty label.
QString startSheetFolderLabel(const QString& folder) {
  const QStringList parts = folder.split(u'/', Qt::SkipEmptyParts);
  return parts.isEmpty() ? folder : parts.last();
}

// Turns the age of the source's activity into a text key with its English text. An unknown time
// (zero or less) and a time ahead of this clock both read as "Just now". Exactly 24 hours still
// reads "24 h"; one millisecond more is "Older handoff".
HandoffFreshness handoffFreshnessOf(qint64 sourceActivityAtMs, qint64 nowMs) {
  const HandoffFreshness now{"startSheetHandoffFreshNow", QStringLiteral("Just now")};
  if (sourceActivityAtMs <= 0) return now;
  const qint64 age = nowMs - sourceActivityAtMs;
  if (age < 0) return now;
  if (age > kModelDayMs) return {"startSheetHandoffOlder", QStringLiteral("Older handoff")};
  // Hours are rounded from the rounded minutes. 20 seconds gives 0 minutes and reads "Just now",
  // 30 seconds gives 1 min, 59.5 minutes rounds to 60 and so reads 1 h, and 90 minutes reads 2 h.
  const qint64 minutes = modelRoundHalfAway(double(age) / 60000.0);
  if (minutes == 0) return now;
  if (minutes < 60) return {"startSheetHandoffFreshMin", QStringLiteral("Based on activity %1 min ago").arg(minutes)};
  const qint64 hours = modelRoundHalfAway(double(minutes) / 60.0);
  return {"startSheetHandoffFreshHr", QStringLiteral("Based on activity %1 h ago").arg(hours)};
}

QString handoffFreshnessText(qint64 sourceActivityAtMs, qint64 nowMs) {
  return handoffFreshnessOf(sourceActivityAtMs, nowMs).english;
}

// Builds the hand-off text used when there is no composed brief. Agent and folder are both
// optional: with both, the bracket reads "(agent in /srv/app)", and with neither the bracket is
// left out altogether.
QString fallbackHandoffBlock(const QString& title, const QString& machine, const QString& agent,
                             const QString& folder, const QString& paneId) {
  QStringList details;
  if (!agent.isEmpty()) details << agent;
  if (!folder.isEmpty()) details << QStringLiteral("in ") + folder;
  // The two-argument arg() fills both places in one pass, so a title that itself contains "%2" is
  // not expanded. Chained arg() calls would break that.
  const QString continuation =
      details.isEmpty()
          ? QStringLiteral("This is a continuation of \"%1\".").arg(title)
          : QStringLiteral("This is a continuation of \"%1\" (%2).").arg(title, details.join(u' '));
  return QStringList{
      QStringLiteral("[Handoff from ") + title + QStringLiteral(" on ") + machine + u']',
      continuation,
      QString(),
      QStringLiteral("More detail — run on your machine:"),
      QStringLiteral("  wendrake context ") + paneId + QStringLiteral("      # the source agent's recent turns / IR summary"),
      QStringLiteral("  wendrake panes -m ") + machine + QStringLiteral("    # the full pane tree on ") + machine,
      QStringLiteral("[/Handoff]"),
  }.join(u'\n');
}

QString handoffBlockHash(const QString& block) {
  // The first 8 bytes of SHA-256: stable across runs and builds, unlike qHash.
  const QByteArray digest = QCryptographicHash::hash(block.toUtf8(), QCryptographicHash::Sha256);
  // Eight bytes give 16 hexadecimal characters.
  return QString::fromLatin1(digest.left(8).toHex());
}

// Makes folders comparable as text: "//srv//app/" becomes "/srv/app", while "/" keeps its only
// slash. Dots and symbolic links are not resolved.
QString normaliseStartFolder(const QString& folder) {
  static const QRegularExpression slashes(QStringLiteral("/+"));
  QString out = folder;
  out.replace(slashes, QStringLiteral("/"));
  if (out.size() > 1 && out.endsWith(u'/')) out.chop(1);
  return out;
}

// Runs fn on a later turn of the owner's event loop. The closure holds a weak pointer on purpose:
// a shared one would keep the token from expiring, and expiry is what stops fn from running after
// the owner has gone.
void startSheetLater(QObject* owner, const std::shared_ptr<bool>& alive, std::function<void()> fn) {
  QMetaObject::invokeMethod(
      owner,
      [alive = std::weak_ptr<bool>(alive), fn = std::move(fn)] {
        if (!alive.expired()) fn();
      },
      Qt::QueuedConnection);
}

// ---- the model ----------------------------------------------------------------

StartSheetModel::StartSheetModel(ProviderContainer& container, StartSheetConfig config, QObject* parent)
    : QObject(parent), container_(container), config_(std::move(config)) {
  const AppSettings& settings = container_.state(settingsProvider);
  yolo_ = settings.yoloMode;
  runner_ = startSheetRunnerFromString(settings.lastPaneTui);

  // The name starts as a slug of the description and does not count as edited, so setPrompt()
  // keeps deriving it until the user or a project fixes it.
  prompt_ = config_.initialQuery.trimmed();
  name_ = workLaunchSlug(config_.initialQuery);

  const QList<Connection> saved = connections();
  bool bound = false;
  // The caller's connection counts only while it is still saved. Otherwise the sheet falls back to
  // the default machine and leaves it open to the planner.
  if (config_.connectionId && connForId(*config_.connectionId)) {
    connectionId_ = *config_.connectionId;
    bound = true;
  } else {
    std::optional<QList<HubTreeMachine>> machines;
    if (const auto& snapshot = container_.state(hubProvider).treeSnapshot) machines = snapshot->machines;
    connectionId_ = defaultStartMachine(saved, machines, container_.state(selectedConnectionIdProvider));
  }
  // A machine the caller chose (or an earlier launch ran on) is never moved by the
  // planner's retargeting.
  machinePicked_ = bound || config_.intent.has_value();

  const QString project = config_.project.value_or(QString()).trimmed();
  if (!project.isEmpty()) {
    // With no machine given, prefer one that already runs the project, so that the work can join
    // the running session instead of starting a second one elsewhere. This must come before the
    // folder is seeded, which reads the panes of the chosen machine.
    if (!config_.connectionId) {
      if (const auto running = connectionRunning(project)) connectionId_ = running;
    }
    name_ = project;
    // Marks the name as edited so that typing a description does not replace the project name.
    nameEdited_ = true;
  }

  const QString givenCwd = config_.cwd.value_or(QString()).trimmed();
  // A usable folder from the caller also suppresses the first planner request below, whose answer
  // could overwrite it.
  const bool usableCwd = isRealCwd(givenCwd);
  if (usableCwd) {
    setCwdText(givenCwd);
  } else if (!project.isEmpty()) {
    seedCwdFromProject(project);
  } else {
    seedCwdFromRecents();
  }
  // The folder seeded above is not marked as touched, so the planner's answer may still replace
  // it.
  if (!prompt_.isEmpty() && !usableCwd) armRetarget(kStartSheetPlanSoon, prompt_);

  // Restoring an earlier launch comes last because its values must win over the settings and over
  // the reuse flag set while seeding. The runner passes through the same check as the stored
  // setting, since it may no longer be launchable.
  if (config_.intent) {
    const WorkLaunchIntent& intent = *config_.intent;
    runner_ = startSheetRunnerFromString(intent.runner);
    shell_ = intent.shell.isEmpty() ? kModelDefaultShell : intent.shell;
    yolo_ = intent.yolo;
    backend_ = intent.backend;
    reuseSession_ = intent.reuseSession;
    if (!intent.taskName.isEmpty()) {
      name_ = intent.taskName;
      nameEdited_ = true;
    }
  }

  // Raising the revision invalidates the cached defaults, which depend on the mesh and the
  // connections. The runner is rechecked because the machine's list of agents may have changed
  // with the same update.
  const auto bump = [this](const auto&) {
    ++inputRevision_;
    fixRunnerIfNeeded();
    notify();
  };
  subscriptions_.push_back(container_.listen(meshStateProvider, bump));
  subscriptions_.push_back(container_.listen(hubProvider, bump));
  subscriptions_.push_back(container_.listen(connectionsProvider, bump));
}

// Code that runs later in this file tests whether the token has expired, not the value in it. It
// expires when alive_ itself is destroyed, so nothing that outlives the model may hold a strong
// reference to it.
StartSheetModel::~StartSheetModel() { *alive_ = false; }

void StartSheetModel::notify() { emit changed(); }

// ---- lookups ------------------------------------------------------------------

QList<Connection> StartSheetModel::connections() const { return container_.state(connectionsProvider).connections; }

std::optional<Connection> StartSheetModel::connForId(const QString& id) const {
  for (const Connection& c : connections())
    if (c.id == id) return c;
  return std::nullopt;
}

std::optional<Connection> StartSheetModel::connection() const {
  return connectionId_ ? connForId(*connectionId_) : std::nullopt;
}

std::optional<Connection> StartSheetModel::connForNode(const QString& node) const {
  for (const Connection& c : connections())
    if (c.nodeKey() && *c.nodeKey() == node) return c;
  return std::nullopt;
}

// Borrowed from the mesh state and null when no machine is chosen or the mesh does not know it.
// Use it at once; do not keep it over a co_await or a state change.
const MachineState* StartSheetModel::machineState() const {
  return connectionId_ ? container_.state(meshStateProvider).machine(*connectionId_) : nullptr;
}

std::optional<PresentedSession> StartSheetModel::projectSessionHere(const QString& project) const {
  const MachineState* machine = machineState();
  if (!machine) return std::nullopt;
  for (const PresentedSession& s : machine->presentedSessions())
    if (s.name == project) return s;
  return std::nullopt;
}

// Goes through the connections in their saved order, so when several machines run the project, the
// first one wins.
std::optional<QString> StartSheetModel::connectionRunning(const QString& project) const {
  const MeshState& mesh = container_.state(meshStateProvider);
  for (const Connection& c : connections()) {
    const MachineState* machine = mesh.machine(c.id);
    if (!machine) continue;
    for (const PresentedSession& s : machine->presentedSessions())
      if (s.name == project) return c.id;
  }
  return std::nullopt;
}

// Takes the folder from the panes of the project's session on the chosen machine. Success also
// turns on session reuse, which makes the main button offer to add a work item. Without a usable
// pane folder the recent defaults are used.
void StartSheetModel::seedCwdFromProject(const QString& project) {
  QList<std::optional<QString>> folders;
  if (const auto session = projectSessionHere(project)) {
    for (const MeshPane& p : session->panes) folders << p.pane.currentPath;
  }
  if (const auto seed = projectSeedCwd(folders)) {
    setCwdText(*seed);
    sessionExistsHere_ = true;
    reuseSession_ = true;
    return;
  }
  seedCwdFromRecents();
}

void StartSheetModel::seedCwdFromRecents() {
  // A folder that is already there is never overwritten, and the reuse flags stay untouched too.
  // Callers that want a fresh folder must clear it first, as pickMachine() does.
  if (!cwd_.trimmed().isEmpty()) return;
  const NewPaneDefaults& defaults = resolveDefaults();
  if (defaults.cwd) setCwdText(*defaults.cwd);
  sessionExistsHere_ = defaults.reuseSession.has_value();
  // Defaults can turn reuse on but never off, so an earlier choice to reuse survives a machine
  // without such a default.
  if (defaults.reuseSession) reuseSession_ = true;
}

// Computes the defaults once per input revision. Whatever changes connectionId_ after this was
// first called must also raise inputRevision_, or the defaults of the previous machine are
// returned. The reference points to the cache, whose contents change at the next recomputation.
const NewPaneDefaults& StartSheetModel::resolveDefaults() const {
  const quint64 revision = inputRevision_;
  if (defaultsRevision_ == revision) return defaults_;
  // Recorded before the work, so an empty result, be it from a missing connection or an exception,
  // is cached as well and not tried again until the inputs change.
  defaultsRevision_ = revision;
  defaults_ = NewPaneDefaults{};
  const std::optional<Connection> conn = connection();
  if (!conn) return defaults_;
  const MachineState* machine = machineState();
  const QList<TmuxSession> sessions = machine && machine->sessionTree ? *machine->sessionTree : QList<TmuxSession>{};
  try {
    defaults_ = resolveNewPaneDefaults(conn->nodeKey().value_or(conn->id), config_.originPaneId, sessions);
  } catch (const std::exception& e) {
    consoleLog(u"StartNewWork", QStringLiteral("no new-pane defaults: %1").arg(QString::fromUtf8(e.what())));
  }
  return defaults_;
}

// ---- folder -------------------------------------------------------------------

void StartSheetModel::setCwdText(const QString& text) {
  // Leaves cwdTouched_ alone and does not notify. Folders filled in by the program therefore stay
  // replaceable by the planner, and callers emit one change after they have set the fields that go
  // with the folder.
  if (cwd_ == text) return;
  cwd_ = text;
  scheduleCwdExistsCheck();
}

void StartSheetModel::scheduleCwdExistsCheck() {
  // The new serial also invalidates a check that is already waiting for its answer. If the check
  // for "/a" is under way when "/ab" is typed, the answer about "/a" arrives with an old serial
  // and is ignored.
  const int serial = ++cwdCheckSerial_;
  cwdCheckTimer_.start(kStartSheetCwdCheckDelay, [this, serial] { spawn(runCwdCheck(serial), "start-sheet.cwd-check"); });
}

// The shared daemon client talks to one machine. Asking it about a folder while another machine is
// selected would test the wrong disk, so the check is allowed only when the ids agree and the
// client is authenticated.
bool StartSheetModel::canStatSelectedMachine() const {
  const std::shared_ptr<DaemonClient> client = container_.read(daemonClientProvider);
  if (!client) return false;
  return sharedDaemonServesMachine(client->state() == DaemonConnectionState::authenticated, connectionId_,
                                   client->connectionId());
}

QCoro::Task<void> StartSheetModel::runCwdCheck(int serial) {
  // Taken before the first suspension: after the co_await, "this" may be gone, and the weak token
  // is the one thing that can still be asked.
  const std::weak_ptr<bool> alive = alive_;
  const QString folder = cwd_.trimmed();
  if (folder.startsWith(u'/') && canStatSelectedMachine()) {
    const std::shared_ptr<DaemonFileService> files = container_.read(daemonFileServiceProvider);
    bool missing = false;
    // Without a file service the folder counts as existing, like a failed request: the warning
    // needs a positive answer that the folder is missing.
    if (files) {
      try {
        const DaemonResult<DaemonFileStatResult> answer = co_await files->stat(folder);
        // A failed request counts as an existing folder.
        missing = answer.ok() && !answer.value().exists;
      } catch (const std::exception&) {
        missing = false;
      }
    }
    // Expiry is tested first, because reading cwdCheckSerial_ from a destroyed model would be
    // undefined.
    if (alive.expired() || serial != cwdCheckSerial_) co_return;
    if (missing != cwdMissing_) {
      cwdMissing_ = missing;
      notify();
    }
    co_return;
  }
  // The folder is not absolute or this machine cannot be asked, so a warning left from an earlier
  // folder no longer has any ground and is taken back.
  if (cwdMissing_) {
    cwdMissing_ = false;
    notify();
  }
}

// A typed folder belongs to the user: cwdTouched_ stops setPrompt() from asking the planner and
// makes answers still under way be dropped. What the planner claimed about the old folder, its
// hint and the existing session, is cleared with it.
void StartSheetModel::setCwdTyped(const QString& text) {
  cwdTouched_ = true;
  sessionExistsHere_ = false;
  targetHint_.reset();
  setCwdText(text);
  notify();
}

void StartSheetModel::pickRecentCwd(const QString& folder) {
  setCwdText(folder);
  cwdTouched_ = true;
  sessionExistsHere_ = false;
  notify();
}

void StartSheetModel::setBrowsedCwd(const QString& folder) {
  // An empty result changes nothing, so the folder does not count as touched and the planner stays
  // in charge of it.
  if (folder.isEmpty()) return;
  setCwdText(folder);
  cwdTouched_ = true;
  sessionExistsHere_ = false;
  targetHint_.reset();
  notify();
}

// From here on the name no longer follows the description. No change is emitted.
void StartSheetModel::setName(const QString& text) {
  name_ = text;
  nameEdited_ = true;
}

// ---- machine, runner, environment ---------------------------------------------------

void StartSheetModel::pickMachine(const std::optional<QString>& id) {
  // Pins the machine against the planner but releases the folder, so that plans may fill it for
  // the new machine. The folder comes from the first known plan target on that machine, or else
  // from the project or the recent defaults.
  connectionId_ = id;
  machinePicked_ = true;
  cwdTouched_ = false;
  // Must precede the seeding below, which would otherwise read the cached defaults of the previous
  // machine.
  ++inputRevision_;
  std::optional<StartPlanTarget> match;
  if (id) {
    if (const auto conn = connForId(*id); conn && conn->nodeKey()) {
      for (const StartPlanTarget& t : planTargets())
        if (t.node == *conn->nodeKey()) {
          match = t;
          break;
        }
      if (match) {
        setCwdText(match->cwd);
        targetHint_ = hintFor(*match, *conn);
        sessionExistsHere_ = match->reuses;
      }
    }
  }
  if (!match) {
    // Cleared first because seedCwdFromRecents() does nothing while a folder is present; the old
    // machine's folder would stay.
    setCwdText(QString());
    sessionExistsHere_ = false;
    const QString project = config_.project.value_or(QString()).trimmed();
    if (!project.isEmpty()) {
      seedCwdFromProject(project);
    } else {
      seedCwdFromRecents();
    }
    targetHint_.reset();
  }
  fixRunnerIfNeeded();
  notify();
  // Asks again for the same description. Since the machine is now pinned, the answer can change
  // the folder but not the machine.
  if (!prompt_.trimmed().isEmpty()) armRetarget(kStartSheetPlanSoon, prompt_);
}

// Joins the saved connection to the hub's tree by node key, ignoring case and outer spaces. No
// value means "nothing known", and callers then fall back to general choices instead of offering
// none.
std::optional<HubTreeMachine> StartSheetModel::selectedMachine() const {
  const std::optional<Connection> conn = connection();
  if (!conn) return std::nullopt;
  const QString key = modelLowerTrim(conn->nodeKey());
  if (key.isEmpty()) return std::nullopt;
  const auto& snapshot = container_.state(hubProvider).treeSnapshot;
  if (!snapshot) return std::nullopt;
  for (const HubTreeMachine& m : snapshot->machines)
    if (m.node.trimmed().toLower() == key) return m;
  return std::nullopt;
}

// One way to reach the machine's daemon is enough: a port, a direct address or a daemon id. It
// says nothing about whether the daemon answers.
bool StartSheetModel::canBrowseSelectedMachine() const {
  const std::optional<Connection> conn = connection();
  if (!conn) return false;
  return conn->daemonPort.has_value() || (conn->directDaemonWsUrl && !conn->directDaemonWsUrl->isEmpty()) ||
         (conn->daemonId && !conn->daemonId->isEmpty());
}

// A machine that does not report its agents gets the full launchable list, while one that reports
// an empty list gets no runner at all. The registry's order is kept, so the first entry can serve
// as the fallback.
QStringList StartSheetModel::runnerOptions() const {
  const QStringList launchable = AgentRegistry::tables()->launchableRunners;
  const std::optional<HubTreeMachine> machine = selectedMachine();
  if (!machine || !machine->agentsAvailable) return launchable;
  QStringList out;
  for (const QString& r : launchable)
    if (machine->agentsAvailable->contains(r)) out << r;
  return out;
}

void StartSheetModel::fixRunnerIfNeeded() {
  // After the frame, as the runner chips are drawn: the machine may have changed.
  if (runnerFixPending_) return;
  // One queued pass covers several changes in the same turn, as the options are read when it runs
  // and not when it is queued. The flag is lowered before the work, so a change caused by the
  // notification can queue another pass.
  runnerFixPending_ = true;
  startSheetLater(this, alive_, [this] {
    runnerFixPending_ = false;
    if (runner_ == kModelNone) return;
    const QStringList options = runnerOptions();
    if (options.contains(runner_)) return;
    runner_ = options.isEmpty() ? kModelNone : options.first();
    if (runner_ == kModelNone) editingFirstMessage_ = false;
    notify();
  });
}

bool StartSheetModel::runnerTakesPrompt() const { return AgentRegistry::tables()->runnersWithPromptArg.contains(runner_); }

QString StartSheetModel::runnerDisplayName(const QString& runner) const {
  if (runner == kModelNone) return dlString(container_, QStringLiteral("startSheetRunNone"), QStringLiteral("None"));
  return AgentRegistry::tables()->runnerDisplayNames.value(runner, runner);
}

// Differs from runnerDisplayName() for "none": there is no translated word here, just the
// registry's name or the raw value.
QString StartSheetModel::runnerName() const { return AgentRegistry::tables()->runnerDisplayNames.value(runner_, runner_); }

QString StartSheetModel::runDisplay() const { return runnerDisplayName(runner_); }

// Keeps runner and shell compatible. A shell that was allowed without an agent, such as fish, goes
// back to the default when an agent is picked; choosing "none" closes the first message editor.
void StartSheetModel::setRunner(const QString& runner) {
  runner_ = runner;
  if (runner == kModelNone) editingFirstMessage_ = false;
  else if (!shellAllowedForAgent(shell_)) shell_ = kModelDefaultShell;
  notify();
}

// The default entry always comes first and is skipped if the machine lists it again. A machine
// without a reported list gets bash and zsh.
QStringList StartSheetModel::shellOptions() const {
  QStringList out{kModelDefaultShell};
  const std::optional<HubTreeMachine> machine = selectedMachine();
  if (machine && !machine->shellsAvailable.isEmpty()) {
    for (const QString& s : machine->shellsAvailable)
      if (s != kModelDefaultShell) out << s;
  } else {
    out << QStringLiteral("bash") << QStringLiteral("zsh");
  }
  return out;
}

bool StartSheetModel::shellAllowedForAgent(const QString& shell) {
  return shell == kModelDefaultShell || shell == QStringLiteral("bash") || shell == QStringLiteral("zsh");
}

// "/usr/bin/fish" gives "fish". A path ending in a slash has an empty last part and counts as
// unknown.
std::optional<QString> StartSheetModel::loginShellName() const {
  const std::optional<HubTreeMachine> machine = selectedMachine();
  if (!machine || !machine->loginShell) return std::nullopt;
  const QString whole = machine->loginShell->trimmed();
  if (whole.isEmpty()) return std::nullopt;
  const QString last = whole.section(u'/', -1).trimmed();
  if (last.isEmpty()) return std::nullopt;
  return last;
}

QString StartSheetModel::shellDisplay() const {
  if (shell_ != kModelDefaultShell) return shell_;
  if (const auto login = loginShellName()) return *login;
  return dlString(container_, QStringLiteral("startSheetShellDefault"), QStringLiteral("Login")).toLower();
}

void StartSheetModel::setShell(const QString& shell) {
  // A shell that agents cannot use is ignored without an error or a change signal unless the sheet
  // starts a plain shell.
  if (!isShellOnly() && !shellAllowedForAgent(shell)) return;
  shell_ = shell;
  notify();
}

bool StartSheetModel::multiplexerOffered() const {
  const std::optional<HubTreeMachine> machine = selectedMachine();
  return machine && machine->multiplexerAvailable.size() > 1;
}

QString StartSheetModel::environmentSummary() const {
  QStringList parts{shellDisplay()};
  if (multiplexerOffered()) {
    if (const auto b = effectiveBackend()) parts << *b;
  }
  return parts.join(QStringLiteral(" · "));
}

// No value means that the launch names no backend. With several backends the user's choice or the
// derived default is always named, even if it is tmux; a single one is named only when it is
// something other than tmux.
std::optional<QString> StartSheetModel::effectiveBackend() const {
  const std::optional<HubTreeMachine> machine = selectedMachine();
  if (!machine) return std::nullopt;
  const QStringList& listed = machine->multiplexerAvailable;
  if (listed.size() > 1) return (backend_ ? *backend_ : defaultBackendFor(*machine)).toLower();
  if (listed.size() == 1) {
    const QString only = listed.first().trimmed().toLower();
    if (only.isEmpty() || only == QStringLiteral("tmux")) return std::nullopt;
    return only;
  }
  return std::nullopt;
}

// Takes the backend of the most recently active pane. The first pane with a backend is the
// starting candidate even without a time; any dated pane beats an undated candidate, and equal
// times keep the earlier pane. With a undated, b at 10:00 and c at 10:00, the result is b. Without
// such panes the active multiplexer is used, then tmux.
QString StartSheetModel::defaultBackendFor(const HubTreeMachine& machine) {
  std::optional<QString> candidate;
  std::optional<QDateTime> candidateAt;
  for (const HubTreeSession& s : machine.sessions)
    for (const HubTreeWindow& w : s.windows)
      for (const HubTreePane& p : w.panes) {
        const QString mux = p.backend.trimmed().toLower();
        if (mux.isEmpty()) continue;
        if (!candidate) {
          candidate = mux;
          candidateAt = p.paneActivity;
        } else if (p.paneActivity && (!candidateAt || *candidateAt < *p.paneActivity)) {
          candidate = mux;
          candidateAt = p.paneActivity;
        }
      }
  if (candidate) return *candidate;
  const QString active = modelLowerTrim(machine.multiplexerActive);
  return active.isEmpty() ? QStringLiteral("tmux") : active;
}

void StartSheetModel::setBackend(const QString& backend) {
  backend_ = backend.toLower();
  notify();
}

void StartSheetModel::toggleEnvironment() {
  environmentExpanded_ = !environmentExpanded_;
  notify();
}

void StartSheetModel::setReuseSession(bool reuse) {
  reuseSession_ = reuse;
  notify();
}

// Only a launchable agent that the registry leaves out of its list is refused; an empty or unknown
// name counts as supporting the option.
bool StartSheetModel::runnerHasYolo(const QString& agent) const {
  const auto tables = AgentRegistry::tables();
  if (!agent.isEmpty() && tables->launchableRunners.contains(agent)) return tables->runnersWithYolo.contains(agent);
  return true;
}

// Forking is tested before liveness because a fork starts a new run even when its source is live.
// Reattaching to a live strand starts nothing, so the option has no effect there. A resume needs a
// known agent and a session id.
bool StartSheetModel::yoloApplies() const {
  const std::optional<ResumeItem> strand = selectedStrand();
  if (!strand) return !isShellOnly() && runnerHasYolo(runner_);
  const QString agent = strand->agent.value_or(QString());
  if (forkMode_) return runnerHasYolo(agent.isEmpty() ? runner_ : agent);
  if (effectiveLive(*strand)) return false;
  if (agent.isEmpty() || !strand->sessionId || strand->sessionId->isEmpty()) return false;
  return runnerHasYolo(agent);
}

void StartSheetModel::setYolo(bool on) {
  yolo_ = on;
  // The local flag changes at once, and the choice is also stored as the new default without
  // waiting for the write.
  spawn(container_.read(settingsProvider).setYoloMode(on), "start-sheet.yolo");
  notify();
}

// ---- planner ------------------------------------------------------------------

void StartSheetModel::setPrompt(const QString& text) {
  // New text makes an earlier choice between strand and new work void, so the next answer may
  // select again. The old selection stays visible until then. A touched folder ends the method
  // early: the planner is not asked.
  prompt_ = text;
  if (!nameEdited_) {
    const QString slug = workLaunchSlug(text);
    if (slug != name_) name_ = slug;
  }
  userPicked_ = false;
  notify();
  if (cwdTouched_) return;
  // Each edit gets a fresh allowance of retries.
  retargetRetries_ = 0;
  armRetarget(kStartSheetPlanDebounce, text);
}

// Shares prompt_ with setPrompt() but leaves name, selection and planner alone: editing the first
// message must not move the target.
void StartSheetModel::setFirstMessage(const QString& text) {
  prompt_ = text;
  notify();
}

void StartSheetModel::setEditingFirstMessage(bool editing) {
  editingFirstMessage_ = editing;
  notify();
}

void StartSheetModel::armRetarget(Millis delay, QString description) {
  // Typing, picking a machine and retrying share this one timer, so a newly armed request takes
  // the place of one still waiting. The text is captured by value because the caller's string may
  // be gone when the timer fires.
  retargetTimer_.start(delay, [this, description] { spawn(retargetFrom(description), "start-sheet.plan"); });
}

// Asks the planner and applies its answer to machine, folder and selection. The spinner flag must
// be lowered on each path that ends the ask, but stays up while a retry is armed. A superseded
// request leaves it alone, since the newest one owns it.
QCoro::Task<void> StartSheetModel::retargetFrom(QString description) {
  const QString asked = description.trimmed();
  if (asked.isEmpty() || cwdTouched_) {
    // A retry that no longer runs would leave the spinner of its failed request on.
    if (requestsUnderWay_ == 0 && retargeting_) {
      retargeting_ = false;
      notify();
    }
    co_return;
  }
  const int serial = ++retargetSerial_;
  retargeting_ = true;
  notify();
  const std::weak_ptr<bool> alive = alive_;
  std::optional<WorkPlanResult> answer;
  ++requestsUnderWay_;
  try {
    answer = co_await currentWorkResumeApi(container_).planResult(kStartSheetPlanTimeout, asked);
  } catch (const std::exception& e) {
    if (!alive.expired())
      consoleLog(u"StartNewWork", QStringLiteral("plan request failed: %1").arg(QString::fromUtf8(e.what())));
  }
  if (alive.expired()) co_return;
  // Counted down before the serial check so that superseded requests are counted out too;
  // otherwise the count would never return to zero and the early exit above could not clear the
  // spinner.
  --requestsUnderWay_;
  if (serial != retargetSerial_) co_return;
  // Typing since this request armed a newer ask; a retry must not cancel it.
  if (!answer && retargetTimer_.isActive()) co_return;
  if (!answer) {
    // Two retries at most, so one description is asked up to three times before the sheet gives up
    // and keeps its present machine and folder.
    if (!cwdTouched_ && retargetRetries_ < 2) {
      ++retargetRetries_;
      armRetarget(kStartSheetPlanRetryAfterFailure, description);
      co_return;
    }
    retargeting_ = false;
    notify();
    co_return;
  }
  // The user changed the folder while the request ran. The whole answer is dropped, including its
  // strands.
  if (cwdTouched_) {
    retargeting_ = false;
    notify();
    co_return;
  }
  // Stored before anything is derived: planTargets() and the automatic selection both read these
  // members. planQuery_ keeps the text that produced the answer, which may differ from the prompt
  // by the time the choice is logged.
  plans_ = answer->plans;
  planItems_ = answer->items;
  planQuery_ = asked;
  const std::vector<StartPlanTarget> targets = planTargets();
  syncAutoSelection();
  // On a pinned machine only a target on that same machine is used. If there is none, folder and
  // hint stay as they are.
  if (machinePicked_) {
    retargeting_ = false;
    const std::optional<Connection> conn = connection();
    if (conn && conn->nodeKey()) {
      for (const StartPlanTarget& t : targets)
        if (t.node == *conn->nodeKey()) {
          setCwdText(t.cwd);
          targetHint_ = hintFor(t, *conn);
          sessionExistsHere_ = t.reuses;
          break;
        }
    }
    notify();
    co_return;
  }
  // Targets keep the planner's ranking, so the first one on a machine with a saved connection
  // wins. The revision is raised just when the machine really changes.
  for (const StartPlanTarget& t : targets) {
    if (const auto conn = connForNode(t.node)) {
      if (connectionId_ != conn->id) ++inputRevision_;
      connectionId_ = conn->id;
      setCwdText(t.cwd);
      retargeting_ = false;
      targetHint_ = hintFor(t, *conn);
      sessionExistsHere_ = t.reuses;
      fixRunnerIfNeeded();
      notify();
      co_return;
    }
  }
  // The planner named folders, but on machines without a saved connection, which may still appear.
  // One more try is made if no retry has been spent on this description; earlier failures count
  // against the same allowance.
  if (!targets.empty() && retargetRetries_ < 1 && !retargetTimer_.isActive()) {
    ++retargetRetries_;
    armRetarget(kStartSheetPlanRetryNoMachine, description);
    notify();
    co_return;
  }
  retargeting_ = false;
  targetHint_.reset();
  sessionExistsHere_ = false;
  notify();
}

// Reduces the plans to places where work can start, in ranked order. Relative paths and other
// kinds are skipped. Without a repo name the last folder stands in, so "/srv/app" gives "app".
// Only "continue" plans count as reusing a session.
std::vector<StartPlanTarget> StartSheetModel::planTargets() const {
  std::vector<StartPlanTarget> out;
  for (const RankedPlan& p : plans_) {
    if (p.kind != QStringLiteral("continue") && p.kind != QStringLiteral("new-session")) continue;
    if (!p.cwd || !p.cwd->startsWith(u'/')) continue;
    QString repo = p.repo.value_or(QString());
    if (!p.repo) {
      const QStringList parts = p.cwd->split(u'/', Qt::SkipEmptyParts);
      repo = parts.isEmpty() ? *p.cwd : parts.last();
    }
    out.push_back(StartPlanTarget{*p.cwd, p.machine, repo, p.kind == QStringLiteral("continue")});
  }
  return out;
}

// Joins the "continue" plans to the items sent with them, in plan order and without repeats.
// Offline strands and those on machines without a saved connection are left out, as they could not
// be continued from here. The pointers in the hash go into planItems_ and do not leave this
// method; the result holds copies.
std::vector<ResumeItem> StartSheetModel::matchedStrands() const {
  std::vector<ResumeItem> out;
  if (plans_.empty()) return out;
  QHash<QString, const ResumeItem*> byId;
  for (const ResumeItem& item : planItems_) byId.insert(item.conversationId, &item);
  QSet<QString> taken;
  for (const RankedPlan& p : plans_) {
    if (p.kind != QStringLiteral("continue") || !p.anchoredStrand) continue;
    const QString id = p.anchoredStrand->conversationId;
    if (taken.contains(id)) continue;
    taken.insert(id);
    const ResumeItem* item = byId.value(id, nullptr);
    if (!item || item->liveness == QStringLiteral("offline")) continue;
    if (!connForNode(item->machine)) continue;
    out.push_back(*item);
    // The cap counts accepted strands, so skipped plans do not use up a place.
    if (int(out.size()) == kStartSheetMaxStrands) break;
  }
  return out;
}

// Preselects the best strand, or new work when none matched, unless the user has already chosen
// for this description.
void StartSheetModel::syncAutoSelection() {
  if (userPicked_) return;
  const std::vector<ResumeItem> strands = matchedStrands();
  selectedStrandId_ = strands.empty() ? std::nullopt : std::optional<QString>(strands.front().conversationId);
  forkMode_ = false;
}

QString StartSheetModel::hintFor(const StartPlanTarget& target, const Connection& connection) const {
  return QStringLiteral("↳ ") + target.repo + QStringLiteral(" on ") + connection.name;
}

// Looks the id up among the present matches each time. A strand that has dropped out of them, for
// example when its connection was removed, therefore reads as "new work".
std::optional<ResumeItem> StartSheetModel::selectedStrand() const {
  if (!selectedStrandId_) return std::nullopt;
  for (const ResumeItem& s : matchedStrands())
    if (s.conversationId == *selectedStrandId_) return s;
  return std::nullopt;
}

bool StartSheetModel::effectiveLive(const ResumeItem& strand) const {
  return WorkLaunch::isReattachable(workLaunchDeps(container_), strand);
}

QString StartSheetModel::strandSubtitle(const ResumeItem& strand) const {
  QStringList parts{strand.machine};
  if (const auto repo = strand.repo()) parts << *repo;
  parts << (effectiveLive(strand) ? dlString(container_, QStringLiteral("startSheetLive"), QStringLiteral("live"))
                                  : dlString(container_, QStringLiteral("startSheetResumable"), QStringLiteral("resumable")));
  return parts.join(QStringLiteral(" · "));
}

// Marking the choice as the user's keeps a later planner answer from selecting a strand again, and
// also hides the plan summary.
void StartSheetModel::selectNew() {
  selectedStrandId_.reset();
  userPicked_ = true;
  error_.reset();
  notify();
}

void StartSheetModel::selectStrand(const ResumeItem& strand) {
  selectedStrandId_ = strand.conversationId;
  userPicked_ = true;
  forkMode_ = false;
  error_.reset();
  notify();
}

void StartSheetModel::setForkMode(bool fork) {
  forkMode_ = fork;
  notify();
}

void StartSheetModel::adjust() {
  adjusting_ = true;
  notify();
}

void StartSheetModel::wizardNext() {
  // Step 0 cannot be left without a machine; the other steps have no check here, and the step
  // number stays within 0 to 2.
  if (wizardStep_ == 0 && !connection()) {
    error_ = QStringLiteral("Pick a machine");
  } else {
    error_.reset();
    wizardStep_ = std::min(wizardStep_ + 1, 2);
  }
  notify();
}

void StartSheetModel::wizardBack() {
  error_.reset();
  wizardStep_ = std::max(wizardStep_ - 1, 0);
  notify();
}

// ---- plan summary -------------------------------------------------------------

std::optional<RankedPlan> StartSheetModel::planForStrand(const QString& conversationId) const {
  for (const RankedPlan& p : plans_)
    if (p.kind == QStringLiteral("continue") && p.anchoredStrand && p.anchoredStrand->conversationId == conversationId)
      return p;
  return std::nullopt;
}

// Gives the one-line plan to show in place of the choices, or nothing when the user must decide.
// Picking, adjusting or a preset project always shows the choices.
std::optional<StartPlanSummary> StartSheetModel::resolvePlan() const {
  if (userPicked_ || adjusting_) return std::nullopt;
  if (!config_.project.value_or(QString()).trimmed().isEmpty()) return std::nullopt;
  const QString folder = cwd_.trimmed();
  if (!config_.connectionId) {
    const std::vector<ResumeItem> strands = matchedStrands();
    if (!strands.empty()) {
      const ResumeItem& first = strands.front();
      const std::optional<RankedPlan> plan = planForStrand(first.conversationId);
      // A weak match ends the search here. It does not fall through to a "start new" summary,
      // because that would hide the related strand from the user.
      if (!plan || plan->confidence < kStartSheetConfidentPlan) return std::nullopt;
      const bool live = effectiveLive(first);
      StartPlanSummary s;
      s.title = (live ? QStringLiteral("Reattach") : QStringLiteral("Resume")) + QStringLiteral(" \"") + first.title + u'"';
      s.icon = live ? StartPlanIcon::reattach : StartPlanIcon::resume;
      s.detail = first.machine;
      if (const auto repo = first.repo()) s.detail += QStringLiteral(" · ") + *repo;
      s.withRunner = false;
      return s;
    }
    const std::optional<Connection> conn = connection();
    // The hint is present only when the folder came from a plan target, so a typed folder gets no
    // summary.
    if (!conn || !folder.startsWith(u'/') || !targetHint_ || prompt_.trimmed().isEmpty() || isShellOnly())
      return std::nullopt;
    const QString node = conn->nodeKey().value_or(QString());
    for (const RankedPlan& p : plans_) {
      if (p.kind != QStringLiteral("new-session") && p.kind != QStringLiteral("continue")) continue;
      if (p.machine != node || p.cwd.value_or(QString()) != folder) continue;
      // The first plan for this machine and folder decides. If it is too uncertain, a later and
      // surer plan for the same place is not looked at.
      if (p.confidence < kStartSheetConfidentPlan) return std::nullopt;
      const QString label = startSheetFolderLabel(folder);
      const bool reuse = sessionExistsHere_ && reuseSession_;
      StartPlanSummary s;
      s.title = (reuse ? QStringLiteral("Add a work item in ") : QStringLiteral("Start in ")) + label;
      s.icon = reuse ? StartPlanIcon::addToQueue : StartPlanIcon::play;
      s.detail = conn->name + QStringLiteral(" · ") + label;
      s.withRunner = true;
      return s;
    }
    return std::nullopt;
  }
  // The caller fixed the machine, so no planner confidence is needed: a known connection and a
  // usable folder are enough.
  const std::optional<Connection> conn = connection();
  if (!conn || !isRealCwd(folder)) return std::nullopt;
  const bool reuse = sessionExistsHere_ && reuseSession_;
  QString label;
  // Prefers the name of the session that will be joined; the folder's name stands in when no
  // session has a pane there.
  if (reuse) label = reuseSessionForCwd(folder).value_or(QString());
  if (label.isEmpty()) label = startSheetFolderLabel(folder);
  StartPlanSummary s;
  s.title = QStringLiteral("New work item in ") + label;
  s.icon = reuse ? StartPlanIcon::addToQueue : StartPlanIcon::addBox;
  s.detail = conn->name + QStringLiteral(" · ") + label;
  s.withRunner = true;
  return s;
}

// Finds the session to join for a folder. Several sessions may share one folder, so the session of
// the pane the sheet was opened from is preferred over the first match. Both sides are normalised,
// so "/srv/app/" finds a pane in "/srv/app".
std::optional<QString> StartSheetModel::reuseSessionForCwd(const QString& folder) const {
  if (!connection() || !isRealCwd(folder)) return std::nullopt;
  const MachineState* machine = machineState();
  if (!machine) return std::nullopt;
  const QString wanted = normaliseStartFolder(folder);
  const QList<PresentedSession> sessions = machine->presentedSessions();
  const auto sameFolder = [&](const MeshPane& p) {
    return p.pane.currentPath && normaliseStartFolder(*p.pane.currentPath) == wanted;
  };
  if (config_.originPaneId) {
    for (const PresentedSession& s : sessions)
      for (const MeshPane& p : s.panes)
        if (p.pane.id == *config_.originPaneId && sameFolder(p)) return s.name;
  }
  for (const PresentedSession& s : sessions)
    for (const MeshPane& p : s.panes)
      if (sameFolder(p)) return s.name;
  return std::nullopt;
}

// Forking is tested before liveness, in the same order as ctaIcon(); change both together or label
// and icon will disagree.
QString StartSheetModel::ctaLabel() const {
  const std::optional<ResumeItem> strand = selectedStrand();
  if (!strand) {
    if (sessionExistsHere_ && reuseSession_ && !isShellOnly())
      return dlString(container_, QStringLiteral("startSheetAddPane"), QStringLiteral("Add a work item"));
    return dlString(container_, QStringLiteral("startSheetStartNew"), QStringLiteral("Start new"));
  }
  if (forkMode_) return dlString(container_, QStringLiteral("startSheetFork"), QStringLiteral("Fork"));
  if (effectiveLive(*strand)) return dlString(container_, QStringLiteral("startSheetReattach"), QStringLiteral("Reattach"));
  return dlString(container_, QStringLiteral("startSheetResume"), QStringLiteral("Resume"));
}

StartCtaIcon StartSheetModel::ctaIcon() const {
  const std::optional<ResumeItem> strand = selectedStrand();
  if (!strand) return StartCtaIcon::play;
  if (forkMode_) return StartCtaIcon::split;
  return effectiveLive(*strand) ? StartCtaIcon::cable : StartCtaIcon::history;
}

// Looks at runner and reuse but not at a selected strand, as this button always starts new work.
QString StartSheetModel::wizardStartLabel() const {
  if (isShellOnly()) return dlString(container_, QStringLiteral("startSheetCreateSession"), QStringLiteral("Create project"));
  if (sessionExistsHere_ && reuseSession_)
    return dlString(container_, QStringLiteral("startSheetAddPane"), QStringLiteral("Add a work item"));
  return dlString(container_, QStringLiteral("startSheetStartNew"), QStringLiteral("Start new"));
}

// With runner "X" and folder "/srv/app" it reads "New X work item in app". The folder part is
// dropped when there is no usable folder.
QString StartSheetModel::reviewHeadline() const {
  const QString folder = cwd_.trimmed();
  const std::optional<QString> folderName = isRealCwd(folder) ? std::optional(startSheetFolderLabel(folder)) : std::nullopt;
  const QString in = folderName ? QStringLiteral(" in ") + *folderName : QString();
  if (isShellOnly()) return QStringLiteral("New ") + shellDisplay() + QStringLiteral(" project") + in;
  if (sessionExistsHere_ && reuseSession_) return QStringLiteral("Add a work item") + in;
  return QStringLiteral("New ") + runDisplay() + QStringLiteral(" work item") + in;
}

// A name that yields no slug falls back to the description.
QString StartSheetModel::taskName() const {
  const QString slug = workLaunchSlug(name_.trimmed());
  return slug.isEmpty() ? workLaunchSlug(prompt_.trimmed()) : slug;
}

// Decides whether start() insists on an absolute folder. A chosen shell needs one just like an
// agent does; only the default shell without an agent may start without it.
bool StartSheetModel::usesAgentRoutine() const { return !isShellOnly() || shell_ != kModelDefaultShell; }

bool StartSheetModel::startEnabled() const {
  if (submitting_) return false;
  // Having no saved connection blocks new work, but does not disable the button for a selected
  // strand.
  return !(isNewSelected() && connections().isEmpty());
}

// ---- context --------------------------------------------------------------------

std::optional<MeshPane> StartSheetModel::contextPane() const {
  // Looks the pane up afresh, so no value also means that the pane has closed since it was chosen.
  // The connection is compared as well because pane ids can repeat between machines.
  if (!contextPaneId_) return std::nullopt;
  for (const MeshPane& p : container_.state(meshStateProvider).allPanes()) {
    if (p.pane.id != *contextPaneId_) continue;
    if (contextConnectionId_ && p.connectionId != *contextConnectionId_) continue;
    return p;
  }
  return std::nullopt;
}

std::optional<MeshPane> StartSheetModel::paneById(const QString& paneId) const {
  for (const MeshPane& p : container_.state(meshStateProvider).allPanes())
    if (p.pane.id == paneId) return p;
  return std::nullopt;
}

QString StartSheetModel::paneRowTitle(const MeshPane& pane) const {
  const QString title = pane.pane.title.value_or(QString()).trimmed();
  if (!title.isEmpty()) return title;
  const QString key = contextProjectKey(pane.pane.currentPath);
  return key.isEmpty() ? pane.pane.id : key;
}

QString StartSheetModel::machineLabelOf(const QString& connectionId) const {
  const std::optional<Connection> conn = connForId(connectionId);
  return conn ? conn->name : connectionId;
}

// Lists the panes that may serve as context, newest first. Folders are compared by last component
// only, so "/srv/app" also matches a pane in "/home/me/app" and work moved between machines is
// found. With no folder, each pane that has one qualifies. The chosen pane and the origin pane are
// kept whatever their folder.
QList<MeshPane> StartSheetModel::eligibleContextPanes() const {
  const QString folderKey = contextProjectKey(cwd_);
  QSet<QString> seen;
  QList<MeshPane> out;
  for (const MeshPane& p : container_.state(meshStateProvider).allPanes()) {
    const QString key = p.connectionId + u':' + p.pane.id;
    if (seen.contains(key)) continue;
    seen.insert(key);
    const QString paneKey = contextProjectKey(p.pane.currentPath);
    const bool eligible = (!folderKey.isEmpty() && folderKey == paneKey) || (folderKey.isEmpty() && !paneKey.isEmpty()) ||
                          (contextPaneId_ && p.pane.id == *contextPaneId_) ||
                          (config_.originPaneId && p.pane.id == *config_.originPaneId);
    if (eligible) out << p;
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const MeshPane& a, const MeshPane& b) { return a.lastSeenAt() > b.lastSeenAt(); });
  return out;
}

// A choice by the user drops the pinned text, which belonged to the earlier pane.
// selectContextPane() alone keeps it.
void StartSheetModel::chooseContextPane(const std::optional<MeshPane>& pane) {
  pinnedBlock_.reset();
  pinnedSource_.reset();
  selectContextPane(pane);
}

void StartSheetModel::selectContextPane(const std::optional<MeshPane>& pane) {
  if (!pane) {
    clearContext();
    return;
  }
  contextPaneId_ = pane->pane.id;
  contextConnectionId_ = pane->connectionId;
  notify();
  fetchHandoffBrief(*pane);
}

void StartSheetModel::clearContext() {
  contextPaneId_.reset();
  contextConnectionId_.reset();
  handoffBrief_.reset();
  briefLoading_ = false;
  // Makes a brief still being fetched arrive with an old serial, so it cannot come back after the
  // context was cleared.
  ++briefSerial_;
  notify();
}

void StartSheetModel::fetchHandoffBrief(const MeshPane& pane) {
  const int serial = ++briefSerial_;
  briefLoading_ = true;
  handoffBrief_.reset();
  notify();
  spawn(runBriefFetch(pane, serial), "start-sheet.brief");
}

// The pane is taken by value because the coroutine outlives the caller's reference.
QCoro::Task<void> StartSheetModel::runBriefFetch(MeshPane pane, int serial) {
  const std::weak_ptr<bool> alive = alive_;
  QString machine = pane.connectionId;
  // Prefers the node key, then the connection's name; the connection id remains when the
  // connection is no longer saved.
  if (const auto conn = connForId(pane.connectionId)) machine = conn->nodeKey() ? *conn->nodeKey() : conn->name;
  std::optional<HandoffBrief> brief;
  bool failed = false;
  try {
    brief = co_await currentWorkResumeApi(container_).fetchHandoffBrief(machine, pane.pane.id);
  } catch (const std::exception& e) {
    failed = true;
    consoleLog(u"StartNewWork", QStringLiteral("hand-off brief failed: %1").arg(QString::fromUtf8(e.what())));
  }
  if (alive.expired() || serial != briefSerial_) co_return;
  // After a failure the brief stays empty, as fetchHandoffBrief() left it, and start() uses the
  // fallback block.
  if (!failed) handoffBrief_ = brief;
  briefLoading_ = false;
  notify();
}

// Freezes the text and its source together, so that the hash always describes the block that is
// sent. A pinned block is never replaced here; it has to be dropped by choosing a pane or
// refreshing. An empty brief is not pinned, which leaves room for the fallback.
void StartSheetModel::pinBriefIfNeeded() {
  if (pinnedBlock_) return;
  if (!handoffBrief_ || handoffBrief_->block.isEmpty()) return;
  pinnedBlock_ = handoffBrief_->block;
  pinnedSource_ = WorkContextSource{.machine = handoffBrief_->machine,
                                    .paneId = handoffBrief_->paneId,
                                    .composedAtMs = handoffBrief_->composedAtMs,
                                    .briefHash = handoffBlockHash(handoffBrief_->block)};
}

void StartSheetModel::refreshBrief() {
  const std::optional<MeshPane> pane = contextPane();
  pinnedBlock_.reset();
  pinnedSource_.reset();
  if (pane) fetchHandoffBrief(*pane);
}

// Does nothing when the origin pane is not in the mesh yet, so it can be called again once the
// mesh has loaded.
void StartSheetModel::adoptOriginPane() {
  if (!config_.originPaneId || config_.originPaneId->isEmpty()) return;
  const std::optional<MeshPane> pane = paneById(*config_.originPaneId);
  if (!pane) return;
  selectContextPane(pane);
}

QString StartSheetModel::handoffFreshness(const HandoffBrief& brief) const {
  // The clock gives microseconds while the brief's time is in milliseconds.
  const HandoffFreshness f = handoffFreshnessOf(brief.sourceActivityAtMs, Clock::current().wallMicros() / 1000);
  return dlString(container_, QString::fromLatin1(f.key), f.english);
}

QString StartSheetModel::fallbackBlockFor(const MeshPane& pane) const {
  return fallbackHandoffBlock(paneRowTitle(pane), machineLabelOf(pane.connectionId), pane.pane.agent.value_or(QString()).trimmed(),
                              pane.pane.currentPath.value_or(QString()).trimmed(), pane.pane.id);
}

// ---- committing -----------------------------------------------------------------

std::optional<StartSheetLaunch> StartSheetModel::start() {
  // Guards against a second click. The checks below run before submitting_ is raised and before
  // anything is logged, so a refused start leaves the form usable and no record of a choice.
  if (submitting_) return std::nullopt;
  const std::optional<Connection> conn = connection();
  if (!conn) {
    error_ = QStringLiteral("Pick a machine");
    notify();
    return std::nullopt;
  }
  const QString folder = cwd_.trimmed();
  if (usesAgentRoutine() && (folder.isEmpty() || !startSheetIsAbsolutePath(folder))) {
    error_ = isShellOnly() ? QStringLiteral("A working directory is required")
                           : QStringLiteral("An agent needs an absolute working directory");
    notify();
    return std::nullopt;
  }
  const std::vector<ResumeItem> strands = matchedStrands();
  WorkTriageOptions triage;
  // Records what was proposed against what was done. Starting new work while strands were on offer
  // counts as overriding the proposal; rank -1 says that no strand was taken.
  triage.proposed = strands.empty() ? QStringLiteral("new") : QStringLiteral("continue");
  if (!strands.empty()) triage.confidence = strands.front().score;
  triage.rank = -1;
  triage.query = planQuery_;
  triage.overridden = !strands.empty();
  WorkLaunch::logTriage(QStringLiteral("new"), strands.empty() ? std::nullopt : std::optional(strands.front()),
                        QStringLiteral("sheet"), triage);

  submitting_ = true;
  error_.reset();

  const QString project = config_.project.value_or(QString()).trimmed();
  const std::optional<PresentedSession> projectSession =
      project.isEmpty() ? std::nullopt : projectSessionHere(project);
  // A project that already runs on this machine is always joined, whatever the reuse switch says.
  const bool reuse = projectSession ? true : (sessionExistsHere_ && reuseSession_);

  StartSheetLaunch launch;
  std::optional<QString> block;
  std::optional<WorkContextSource> source;
  if (contextPaneId_) {
    const std::optional<MeshPane> pane = contextPane();
    if (!pane) {
      // The chosen pane has closed. The launch goes on without context, and contextGone lets the
      // caller tell the user.
      clearContext();
      launch.contextGone = true;
    } else {
      pinBriefIfNeeded();
      block = pinnedBlock_ ? *pinnedBlock_ : fallbackBlockFor(*pane);
      if (pinnedSource_) {
        source = pinnedSource_;
      } else {
        const std::optional<Connection> paneConn = connForId(pane->connectionId);
        // The fallback text is composed at this moment, so it carries the present time and the
        // hash of the block just built.
        source = WorkContextSource{
            .machine = paneConn && paneConn->nodeKey() ? *paneConn->nodeKey() : pane->connectionId,
            .paneId = pane->pane.id,
            .composedAtMs = Clock::current().wallMicros() / 1000,
            .briefHash = handoffBlockHash(*block)};
      }
    }
  }

  WorkLaunchIntent& intent = launch.intent;
  intent.connectionId = conn->id;
  intent.connectionName = conn->name;
  intent.nodeKey = conn->nodeKey().value_or(QString());
  intent.cwd = folder;
  intent.runner = runner_;
  intent.shell = shell_;
  intent.initialPrompt = prompt_.trimmed();
  // A project that is not running here yet gives its own name to the work, unchanged. If it is
  // already running, the slug from the name field or the description is used.
  intent.taskName = (!project.isEmpty() && !projectSession) ? project : taskName();
  intent.yolo = yolo_;
  intent.backend = effectiveBackend();
  intent.reuseSession = reuse;
  if (projectSession) {
    intent.reuseSessionName = projectSession->name;
  } else if (reuse) {
    // May stay without a value when no pane is in the folder; reuse is still requested in that
    // case.
    intent.reuseSessionName = reuseSessionForCwd(folder);
  }
  if (config_.sharedUploadFiles) {
    QStringList paths;
    for (const PreparedUpload& u : *config_.sharedUploadFiles) paths << u.localPath;
    intent.attachments = paths;
  }
  intent.handoffBrief = block;
  intent.contextSource = source;
  notify();
  return launch;
}

// Prepares continuing or forking a strand and returns the connection to use. Without a connection
// for the strand's machine nothing is logged and the sheet stays usable.
std::optional<Connection> StartSheetModel::beginContinue(const ResumeItem& strand, const QString& mode) {
  if (submitting_) return std::nullopt;
  const std::optional<Connection> conn = WorkLaunch::connectionForMachine(workLaunchDeps(container_), strand.machine);
  if (!conn) return std::nullopt;
  const std::vector<ResumeItem> strands = matchedStrands();
  int rank = 0;
  bool found = false;
  for (int i = 0; i < int(strands.size()); ++i)
    if (strands[i].conversationId == strand.conversationId) {
      rank = i;
      found = true;
      break;
    }
  WorkTriageOptions triage;
  triage.proposed = strands.empty() ? QStringLiteral("new") : QStringLiteral("continue");
  if (!strands.empty()) triage.confidence = strands.front().score;
  triage.rank = found ? rank : 0;
  triage.query = planQuery_;
  // Only continuing the first proposal counts as following it. With strands A and B, continuing A
  // gives rank 0 and no override, continuing B gives rank 1 and an override, and forking A is an
  // override at rank 0.
  triage.overridden = mode == QStringLiteral("fork") || strands.empty() ||
                      strands.front().conversationId != strand.conversationId;
  WorkLaunch::logTriage(mode == QStringLiteral("fork") ? QStringLiteral("fork") : QStringLiteral("continue"), strand,
                        QStringLiteral("sheet"), triage);
  submitting_ = true;
  notify();
  return conn;
}

}  // namespace wendrake
