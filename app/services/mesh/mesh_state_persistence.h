#pragma once
// The stored part of the fleet state under the preference "mesh_state_v2": each
// machine's session metadata, cursor and briefings (trees, liveness and attention
// come back from the hub and the daemons). Saves run 500 ms after the last change;
// the load runs once, as a microtask after the holder is built, and merges into
// what arrived meanwhile; an older "active_sessions" list is migrated once. The
// load reads entry by entry: a bad machine, metadata member, cursor or briefing is
// skipped with its own log line and the rest loads. Errors never reach callers.

#include <functional>
#include <optional>
#include <string>

#include <QString>

#include "app/models/mesh_state.h"
#include "runtime/async/alive.h"
#include "runtime/clock/timer.h"
#include "runtime/core/result.h"
#include "runtime/json/json.h"

namespace wendrake {

class PreferenceStore;

inline constexpr Millis kMeshStateSaveDebounce{500};
inline constexpr char kMeshStateKey[] = "mesh_state_v2";
inline constexpr char kMeshStateV1SessionsKey[] = "active_sessions";
inline constexpr char kMeshStateV1PanesKey[] = "cached_panes";

// {"machines": {connection id: {"sessionMeta", "cursor", "briefings"}}} of `state`.
Json encodeMeshStateV2(const MeshState& state);
// The stored text: json::dump of encodeMeshStateV2, written without building the value.
std::string encodeMeshStateV2Text(const MeshState& state);

struct LoadedMeshState {
  InsertionMap<QString, MachineState> machines;
  // A briefing had history or an over-long command: the stored text is rewritten.
  bool resave = false;
};
// Fails only when the text is not a JSON object or "machines" is not an object.
Result<LoadedMeshState, QString> decodeMeshStateV2(const QString& text);

// The loaded machines merged into the current ones (current cursor, non-empty current
// metadata and newer or equal projections win; trees and liveness stay current).
InsertionMap<QString, MachineState> mergeLoadedMachines(const InsertionMap<QString, MachineState>& current,
                                                        const InsertionMap<QString, MachineState>& loaded);

class MeshStatePersistence {
 public:
  // `prefs` may be null (no store): loads and saves then fail with their log lines.
  explicit MeshStatePersistence(PreferenceStore* prefs);
  ~MeshStatePersistence();
  MeshStatePersistence(const MeshStatePersistence&) = delete;
  MeshStatePersistence& operator=(const MeshStatePersistence&) = delete;

  // The holder to read and restore; both outlive this.
  struct Holder {
    std::function<const MeshState&()> state;
    std::function<void(InsertionMap<QString, MachineState> machines)> restoreMachines;
  };
  // Takes the holder and schedules the one load.
  void attach(Holder holder);

  // Restarts the 500 ms debounce; the save then writes the state of that moment.
  void scheduleSave();
  // Drops a pending save (the account purge, disposal).
  void cancelPending();
  bool savePending() const { return saveTimer_.isActive(); }

  // Writes the current state now; false when the write failed.
  bool saveNow();
  void load();

 private:
  void migrateFromV1();

  PreferenceStore* prefs_;
  std::optional<Holder> notifier_;
  Timer saveTimer_;
  AliveFlag alive_;
};

}  // namespace wendrake
