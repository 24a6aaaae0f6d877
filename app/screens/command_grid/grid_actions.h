#pragma once
// What the grid does to a machine's projects (tmux sessions) and panes without
// opening a terminal: close a pane, delete a project, rename one, and merge it into
// another when the new name is taken. Every change goes to the machine through the
// hub; only after the hub confirmed it do the local fleet tree, the hub tree and the
// saved device-layout slots follow. Failures are raised as GridActionFailure with a
// message for the user; nothing else is raised.

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "runtime/json/json.h"

namespace wendrake {

class ProviderContainer;
struct Connection;
struct TmuxSession;

class GridActionFailure : public std::runtime_error {
 public:
  explicit GridActionFailure(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

// A routine reply counts as success only when it exists and its "success" is true.
bool gridRoutineSucceeded(const std::optional<Json>& reply);
// "result"."message", else "error" (each only when non-blank, trimmed), else `fallback`.
QString gridRoutineMessage(const std::optional<Json>& reply, const QString& fallback);

// Session names tmux would store under another name ("." and ":" become "_").
bool gridNameHasTmuxSeparator(const QString& name);

class GridActions {
 public:
  // `container` must outlive every task started here.
  explicit GridActions(ProviderContainer& container) : container_(container) {}

  // The hub node the routines address; raises "Hub node IP unavailable for ...".
  QString hubNodeFor(const Connection& connection) const;

  QCoro::Task<void> killPane(Connection connection, QString paneId);
  QCoro::Task<void> killSessionAndVacateSlots(Connection connection, QString sessionName);
  QCoro::Task<void> renameSessionAndUpdateSlots(Connection connection, QString oldName, QString newName);
  // The rename alone: on the machine, in the fleet tree and in the hub tree, with
  // `failure` as the message when the hub gives none.
  QCoro::Task<void> renameSession(Connection connection, QString oldName, QString newName, QString failure);
  // The windows the hub reports moved, or none. The merge is journalled: sending,
  // then confirmed or failed with the failure's text.
  QCoro::Task<std::optional<qint64>> mergeSessionAndUpdateSlots(Connection connection, QString source,
                                                                QString target);

  // The machine's session tree holds `name` (other than `except`).
  bool sessionExists(const QString& connectionId, const QString& name, const QString& except) const;

 private:
  QCoro::Task<void> refreshTree();
  // Runs a tmux routine on the connection's machine through the hub, `fields` after
  // the node; raises with `failure` unless the hub confirmed it.
  QCoro::Task<void> runSessionRoutine(Connection connection, QString routine,
                                      std::vector<std::pair<const char*, QString>> fields, QString failure);
  ProviderContainer& container_;
};

}  // namespace wendrake
