#pragma once
// The hub's view of each pane of a tmux-backed daemon, pushed as the real hub does:
// on every tree change and every 2 s while a client is connected, one "pane_state"
// frame with every pane whenever one changed or went (and for a new connection), and
// an "attention" frame with the full list whenever it changed. Each pane state names
// the pane's session id, session creation time, window id and process id, as the
// daemon's tree listing gives them; a client whose tree of the machine came from the
// hub cannot check those and keeps such states only until the next frame, so every
// frame carries all of them.
//
// A pane is "working" while its content changed within the last 5 s, else "idle";
// its agent activity is "ongoing" while a program other than a shell runs and
// prints. Output of such a program (or its return to the prompt) that settled after
// the client's last "viewport_focus" or "pane_view" of the pane makes it unread, with
// an attention item ("command_finished" after a return to the prompt, else "notify")
// that is marked seen once the client views the pane again. A program that just
// returned to the prompt offers one follow-up, "Run <command> again".

#include <map>
#include <memory>
#include <optional>

#include <QString>

#include "runtime/clock/timer.h"
#include "runtime/json/json.h"

namespace wendrake::peers {

class TestHub;
class TmuxTestDaemon;
class TmuxWorkIndex;

inline constexpr Millis kPaneStatePushInterval{2'000};
inline constexpr Millis kPaneStateWorkingWindow{5'000};

class TmuxPaneStates {
 public:
  // All three must outlive this object. Takes over the hub's "viewport_focus" and
  // "pane_view" messages (recorded as the pane's view time).
  TmuxPaneStates(TestHub& hub, TmuxTestDaemon& daemon, TmuxWorkIndex& index);
  ~TmuxPaneStates();
  TmuxPaneStates(const TmuxPaneStates&) = delete;
  TmuxPaneStates& operator=(const TmuxPaneStates&) = delete;

  // Looks at every pane now and pushes what changed.
  void tick();

  // The wall time (ms) of the client's last view of the pane, or none.
  std::optional<qint64> viewedAt(const QString& paneId) const;

 private:
  struct Pane {
    QString content;
    qint64 lastOutputAtMs = 0;
    bool programRunning = false;
    std::optional<QString> lastProgram;
    std::optional<qint64> settledAtMs;  // output of a program, once it settled
    bool finishedCommand = false;        // the settled output is a return to the prompt
    std::optional<QString> followupCommand;
    std::optional<QString> attentionId;
    double attentionAt = 0;
    std::optional<double> attentionSeenAt;
  };
  void _recordView(const Json& message);
  Json _paneStateJson(const QString& paneId, const Pane& pane, qint64 nowMs) const;

  TestHub& hub_;
  TmuxTestDaemon& daemon_;
  TmuxWorkIndex& index_;
  std::map<QString, Pane> panes_;
  std::map<QString, qint64> views_;  // pane id -> wall ms
  struct Sent {
    std::string state;  // the pane's state as last pushed
    double updatedAt = 0;  // when that state changed, in seconds
  };
  std::map<QString, Sent> sent_;
  std::string sentAttention_;
  int lastConnection_ = 0;
  int attentionSerial_ = 0;
  Timer ticker_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace wendrake::peers
