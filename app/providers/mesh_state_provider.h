#pragma once
// The fleet state holder: one MachineState per saved connection id, following hub
// snapshots and daemon tree listings, with cursors, session bookkeeping, hub pane
// states, attention, presence, read marks and liveness aging. Every operation runs
// on the event loop, publishes its new state before it returns and never fails; an
// operation on a connection id without a machine does nothing unless it says so.
//
// Writers: the hub link (tree snapshots, presence, pane states, attention, read
// marks), the terminal session service (daemon trees, machine creation, cursor
// moves), the grid and work screens (session renames, removals, merges), content
// followers (cursor position) and the pane-open path (session use times).

#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QString>

#include "app/models/mesh_state.h"
#include "runtime/clock/timer.h"
#include "runtime/json/json.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class MeshHubLink;
class PaneKeyResolver;
struct HubTreeSnapshot;
struct PresenceRecord;

class MeshStateNotifier final : public Notifier<MeshState> {
 public:
  using DiagnosticSink = std::function<void(const QString& source, const QString& message, const Json& ctx)>;

  struct Options {
    // The hub link, read at the moment of use; null (or no function) means there is none.
    std::function<MeshHubLink*()> hubLink;
    // Asked after every change that belongs in the stored fleet state.
    std::function<void()> scheduleSave;
    // Drops a save that is scheduled and has not run.
    std::function<void()> cancelPendingSave;
    // Where aging decisions are recorded; the phone diagnostic log by default.
    DiagnosticSink diagnosticLog;
  };

  // Publishes the empty fleet state and starts the 5 s aging timer.
  explicit MeshStateNotifier(Options options = {});
  ~MeshStateNotifier() override;

  // --- Machines and trees ---

  // Adds a fresh machine (liveness unknown, no tree) when the id has none. Not saved.
  void initMachine(const QString& connectionId);
  // Replaces the machine's tree with a daemon listing (daemonUp true) or a converted
  // hub tree. An empty report from a daemon not known to be up keeps a known tree;
  // an empty report from a running daemon clears tree, cursor, metadata and briefings.
  void updateTree(const QString& connectionId, const QList<TmuxSession>& sessions, bool daemonUp);
  // Applies a hub snapshot to every saved connection the resolver matches to each hub
  // machine, creating machines as needed; machines the snapshot does not mention stay.
  void updateTreeFromHub(const HubTreeSnapshot& snapshot, const PaneKeyResolver& resolver);
  // Hub data arrived (a snapshot, applied or not, or a presence update): restarts the age.
  void noteHubSnapshotReceived();

  // --- Cursors and session bookkeeping ---

  // Moves the cursor, corrected against the tree (the pane id decides); a new pane
  // resets the cursor position.
  void setCursor(const QString& connectionId, const TmuxCursor& cursor);
  void setActive(const QString& connectionId, const QString& paneId, const QString& sessionName, int windowIndex,
                 int paneIndex = 0);
  void clearCursor(const QString& connectionId);
  // What the last connect to the machine's daemon found: a route that answered or none.
  void setDaemonAnswering(const QString& connectionId, bool answering);
  // Within the active window first, else anywhere; nothing without a cursor.
  void setActivePane(const QString& connectionId, const QString& paneId);
  // In the active session; clears the cursor when the window or a pane is missing.
  void setActiveWindow(const QString& connectionId, int windowIndex);
  // Clears the cursor when the session, a window or a pane is missing.
  void setActiveSession(const QString& connectionId, const QString& sessionName);
  // The terminal cursor of the cursor's pane. Published, not saved.
  void updateCursorPosition(const QString& connectionId, const QString& paneId, int column, int row, bool visible);
  // Only for sessions that have metadata.
  void updateLastPane(const QString& connectionId, const QString& paneId, const QString& sessionName,
                      int windowIndex);
  void touchSession(const QString& connectionId, const QString& sessionName);
  void renameSession(const QString& connectionId, const QString& oldName, const QString& newName);
  void removeSession(const QString& connectionId, const QString& sessionName);
  // After the hub merged the source session's windows into the target: the source
  // goes, a cursor on it takes the target's name unchecked.
  void mergeSession(const QString& connectionId, const QString& sourceName, const QString& targetName);

  // --- Hub pane states, attention, presence, read marks ---

  // projections: by projection id, as the hub sent them (entries with an empty id left
  // out). An authoritative update also empties what it does not mention, except
  // entries that still match a live local pane.
  void updateHubPaneStates(const InsertionMap<QString, PaneStateProjection>& projections,
                           const PaneKeyResolver& resolver, bool authoritative);
  // The hub's full current list; each machine's list becomes exactly its items. Not saved.
  void updateHubAttention(const QList<AttentionItem>& items, const PaneKeyResolver& resolver);
  // Sets the liveness of every machine the records name. Not saved.
  void applyPresenceUpdate(const QList<PresenceRecord>& records, const PaneKeyResolver& resolver);
  // Marks the pane's projection read before the hub confirms. Not saved by itself.
  void markPaneReadLocally(const QString& node, const QString& paneId);

  // --- Storage ---

  // The fleet state read back from storage, merged by the caller. Publishes; not saved.
  void restoreMachines(InsertionMap<QString, MachineState> machines);
  // For the account purge: a scheduled save of the old account's fleet never runs.
  void cancelPendingSave();

  // Presence flaps seen (back online within 10 minutes of going offline); diagnostics only.
  int presenceFlapCount() const { return flapCount_; }

 private:
  using Machines = InsertionMap<QString, MachineState>;

  static MachineState freshMachine(const QString& connectionId);
  // Milliseconds on the holder's stopwatch.
  Millis now() const;
  void publish(Machines machines, bool save);
  void requestSave();

  bool applyTree(Machines& machines, const QString& connectionId, const QList<TmuxSession>& sessions, bool daemonUp);
  bool applyLiveness(Machines& machines, const QString& connectionId, MachineLiveness liveness,
                     std::optional<qint64> lastHeartbeatMs);
  void recordTempFlap(const QString& connectionId, MachineLiveness from, MachineLiveness to);
  // Runs `change` on a copy of the machine; publishes (and saves when asked) if it
  // returns true.
  void changeMachine(const QString& connectionId, bool save, const std::function<bool(MachineState&)>& change);
  bool applyCursor(MachineState& machine, const TmuxCursor& requested);

  void ageMachineLiveness();
  struct LivenessCounts {
    int online = 0;
    int stale = 0;
    int offline = 0;
  };
  static LivenessCounts countLiveness(const Machines& machines);
  void recordAgingEvaluation(Millis tickTime, std::optional<Millis> previousTick, bool suspicious,
                             std::optional<MachineLiveness> target, LivenessCounts before, LivenessCounts after,
                             int changed);
  MeshHubLink* hubLink() const;

  Options options_;
  Millis start_;
  std::optional<Millis> lastHubDataAt_;
  std::optional<Millis> previousAgingTick_;
  QHash<QString, Millis> flapMarks_;
  int flapCount_ = 0;
  Timer agingTimer_;
};

// The fleet state. Lives for the whole application; reset only by the account purge.
extern NotifierProvider<MeshStateNotifier> meshStateProvider;

// The hub link as the fleet state sees it (the hub notifier); tests may give null.
extern Provider<MeshHubLink*> meshHubLinkProvider;

}  // namespace wendrake
