#pragma once
// The panes of a live machine as MachineState::forEachPane lists them, seen by
// reference: for readers that walk every pane of the fleet and need no copy of its
// records.

#include <functional>

#include <QtCore/qcontainerfwd.h>

namespace wendrake {

struct MachineState;
struct PaneStateProjection;
struct SessionMeta;
struct TmuxPane;
struct TmuxSession;
struct TmuxWindow;

// Valid only during the visit.
struct MeshPaneSight {
  const TmuxSession& session;
  const TmuxWindow& window;
  const TmuxPane& pane;
  const SessionMeta* meta;               // null: no bookkeeping for the session
  const PaneStateProjection* projection;  // null: no briefing for the pane
};

// Visits in forEachPane's order and with its filters; stops when `visit` returns false.
void forEachPaneSight(const MachineState& machine, const std::function<bool(const MeshPaneSight&)>& visit);
// The same walk, keeping the sessions it walked in `kept`: each sight's session,
// window and pane then stay valid for as long as `kept` does (its meta and
// projection only while the machine is unchanged).
void forEachPaneSight(const MachineState& machine, QList<TmuxSession>& kept,
                      const std::function<bool(const MeshPaneSight&)>& visit);

}  // namespace wendrake
