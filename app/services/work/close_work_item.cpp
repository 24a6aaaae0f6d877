/*
 * Closes one tmux pane through the hub: it looks up the node that runs the connection's daemon,
 * marks the pane as closing, awaits the kill routine and turns the answer into a message for the
 * user. The mark goes up before the request leaves, so the pane reads as closing during the wait.
 * Both failure paths after that point take it back with the same pane id and names, because
 * clearing matches on both.
 */
#include "app/services/work/close_work_item.h"

#include "app/models/connection.h"
#include "app/services/work/closing_panes.h"
#include "app/services/work_resume/work_resume_transport.h"
#include "app/utils/optional_text.h"

namespace wendrake {

namespace {

std::optional<QString> closeNonBlankText(const Json& object, std::string_view key) {
  return trimmedOrNone(json::readQString(object, key));
}

// The hub's own words first, then its error, then ours.
QString closeFailureMessage(const std::optional<Json>& answer, const QString& title) {
  // A blank text counts as absent, so the search goes on: {"result": {"message": " "}, "error":
  // "pane gone"} gives "pane gone".
  if (answer) {
    if (const Json* result = json::readObject(*answer, "result")) {
      if (auto message = closeNonBlankText(*result, "message")) return *message;
    }
    if (auto error = closeNonBlankText(*answer, "error")) return *error;
  }
  return QStringLiteral("Could not close \"%1\"").arg(title);
}

}  // namespace

// The parameters are taken by value because the coroutine still reads paneId and title after it
// has been suspended.
QCoro::Task<CloseOutcome> closeWorkItem(CloseWorkItemDeps deps, Connection connection, QString machineName,
                                        QString paneId, QString title, std::optional<QString> expectConversationId) {
  const std::optional<QString> target = deps.hub.daemonTarget(connection.id);
  if (!target || target->isEmpty()) {
    co_return CloseOutcome{.ok = false,
                           .message = QStringLiteral("Hub node unavailable for %1; refresh the mesh snapshot and "
                                                     "try again.")
                                          .arg(connection.name)};
  }
  // One shared name is enough to match a mark, so each name the machine goes by is recorded.
  const QStringList names{connection.id, connection.name, machineName};
  deps.closingPanes().mark(paneId, names);

  Json input = Json::object();
  input["nodeIp"] = json::toStd(*target);
  input["paneId"] = json::toStd(paneId);
  if (expectConversationId) input["expectConversationId"] = json::toStd(*expectConversationId);
  std::optional<Json> answer;
  try {
    answer = co_await deps.hub.runRoutine(std::move(input), QStringLiteral("kill_tmux_pane"), std::nullopt);
  } catch (const std::exception& failure) {
    deps.closingPanes().clear(paneId, names);
    co_return CloseOutcome{.ok = false, .message = workFailureText(failure)};
  }
  // No answer, or one without a true "success", falls through to the failure path below.
  if (answer && json::readBool(*answer, "success") == true) {
    co_await deps.hub.refreshTree();
    // The mark stays until it ages out: the refreshed tree and the hub's own closing
    // marker take over meanwhile.
    co_return CloseOutcome{.ok = true, .message = QStringLiteral("Closed \"%1\"").arg(title)};
  }
  deps.closingPanes().clear(paneId, names);
  co_return CloseOutcome{.ok = false, .message = closeFailureMessage(answer, title)};
}

}  // namespace wendrake
