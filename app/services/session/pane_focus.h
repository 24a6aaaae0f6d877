#pragma once
// Which pane the user means to look at, per machine connection, and what asked for
// it. Once a connection holds a focused pane only a fixed list of causes may move it;
// the session keeps its daemon attach on the focused pane.

#include <functional>
#include <map>
#include <optional>

#include <QString>

#include "runtime/json/json.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

struct PaneFocusEntry {
  QString paneId;  // tmux pane id such as "%3"
  QString cause;

  bool operator==(const PaneFocusEntry&) const = default;
  // "PaneFocusEntry(" pane ", cause: " cause ")".
  QString toText() const;
};

// Connection id to its focused pane; entries are never removed.
using PaneFocusMap = std::map<QString, PaneFocusEntry>;

inline constexpr qint64 kCanvasCoverPointerWindowMs = 3000;

// Whether `cause` may set the focus; `held` says whether the connection already has
// one. Without a held focus every cause is admitted; with one, only the listed causes,
// "canvas-cover" only within 3000 ms of a pointer event.
bool admitsFocusIntent(const QString& cause, bool held, std::optional<qint64> msSincePointer);

std::optional<QString> focusedPaneOf(const PaneFocusMap& focus, const QString& connectionId);
// True without a focused pane, or when it is `paneId`.
bool focusAllowsAttach(const QString& connectionId, const PaneFocusMap& focus, const QString& paneId);
// The focused pane when there is one and it is not the attached pane.
std::optional<QString> attachConvergenceTarget(const QString& connectionId, const PaneFocusMap& focus,
                                               const QString& attachedPaneId);

// Where the holder reads the pointer age and reports refusals; the process-wide
// pointer activity and telemetry unless a test records them.
struct PaneFocusSinks {
  std::function<std::optional<qint64>()> msSincePointer;
  // {"ms_since_pointer", "last_pointer_kind"}, each only when known.
  std::function<Json()> pointerStamp;
  std::function<void(const QString& source, const QString& event, const Json& ctx)> warn;

  static PaneFocusSinks process();
};

class PaneFocusNotifier final : public Notifier<PaneFocusMap> {
 public:
  explicit PaneFocusNotifier(PaneFocusSinks sinks = PaneFocusSinks::process());

  // Records the pane as the connection's focus when the cause is admitted (a new
  // cause for the same pane counts as a change); a refusal publishes nothing and
  // writes the warning "pane.focus"/"intent_refused". Publishes at most once.
  void focus(const QString& cause, const QString& connectionId, const QString& paneId);

 private:
  PaneFocusSinks sinks_;
};

}  // namespace wendrake
