/*
 * Carries out changes to a machine's projects and panes through the hub, then brings local state
 * into line. Each change goes out first, and a refusal is thrown as GridActionFailure before the
 * fleet tree or the layout slots are touched. After a success the mesh state is edited where a
 * project changed, the hub tree is fetched again, and the saved slots that named the old project
 * or pane are rewritten last. Merging also writes its progress to the operation journal and needs
 * the refreshed tree to find the panes' new windows.
 */
#include "app/screens/command_grid/grid_actions.h"

#include <QHash>

#include "app/models/connection.h"
#include "app/providers/closing_panes_provider.h"
#include "app/models/tmux_session.h"
#include "app/providers/device_layout_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/operation_journal_provider.h"
#include "app/providers/pane_key_resolver_provider.h"
#include "app/services/hub/pane_key_resolver.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {
namespace {

// Gives the text trimmed, and treats a missing and a blank value alike, so that callers can fall
// through to their next choice.
std::optional<QString> gridNonBlank(const Json& object, std::string_view key) {
  const std::optional<QString> text = json::readQString(object, key);
  if (!text || text->trimmed().isEmpty()) return std::nullopt;
  return text->trimmed();
}

// The slots of `connectionId` and `session` in every device class, classes in map
// order and slots ascending, handed to `change` (which gives the new slot or none to
// keep it).
QCoro::Task<void> gridRewriteSlots(ProviderContainer& container, QString connectionId, QString session,
                                   std::function<LayoutSlot(const LayoutSlot&)> change) {
  // The layouts are copied, not referenced: setSlot changes the provider's state while this loop
  // is suspended, and both the iteration and `slot` must stay valid across each await. A slot
  // matches only when machine and session name both agree, because two machines can hold projects
  // of the same name.
  const DeviceLayouts layouts = container.state(deviceLayoutProvider);
  for (const auto& [deviceClass, layout] : layouts.layouts) {
    for (int i = 0; i < static_cast<int>(layout.slotList.size()); ++i) {
      const LayoutSlot& slot = layout.slotList[i];
      if (slot.connectionId != connectionId || slot.sessionName != session) continue;
      co_await container.read(deviceLayoutProvider).setSlot(deviceClass, i, change(slot));
    }
  }
}

// The window index of each pane of the first session named `target` on the machine.
std::function<std::optional<qint64>(const QString&)> gridWindowLookup(const MeshState& mesh,
                                                                      const QString& connectionId,
                                                                      const QString& target) {
  QHash<QString, qint64> windows;
  if (const MachineState* machine = mesh.machine(connectionId); machine && machine->sessionTree) {
    for (const TmuxSession& s : *machine->sessionTree) {
      if (s.name != target) continue;
      for (const TmuxWindow& w : s.windows) {
        for (const TmuxPane& p : w.panes) {
          // A tmux window can be linked more than once into a session, so a pane id may turn up
          // again; the first window found keeps it.
          if (!windows.contains(p.id)) windows.insert(p.id, w.index);
        }
      }
      // Stops at the first session of that name, even if it has no windows.
      break;
    }
  }
  // The map is captured by value, so the lookup goes on working after `mesh` has changed or gone.
  // A pane that was not in the target gives none rather than window 0, which is a real index.
  return [windows](const QString& paneId) -> std::optional<qint64> {
    const auto it = windows.constFind(paneId);
    if (it == windows.constEnd()) return std::nullopt;
    return *it;
  };
}

}  // namespace

bool gridRoutineSucceeded(const std::optional<Json>& reply) {
  return reply && json::readBool(*reply, "success") == true;
}

// With a blank "message" and an "error" of " busy " the result is "busy". A reply without any
// usable text, or no reply, gives the fallback, so the user always gets the caller's wording at
// least.
QString gridRoutineMessage(const std::optional<Json>& reply, const QString& fallback) {
  if (reply) {
    if (const Json* result = json::readObject(*reply, "result")) {
      if (auto message = gridNonBlank(*result, "message")) return *message;
    }
    if (auto error = gridNonBlank(*reply, "error")) return *error;
  }
  return fallback;
}

// tmux reads these characters as separators in a target such as "web:1.0", so a name like "api.v2"
// is refused.
bool gridNameHasTmuxSeparator(const QString& name) {
  return name.contains(QLatin1Char('.')) || name.contains(QLatin1Char(':'));
}

QString GridActions::hubNodeFor(const Connection& connection) const {
  const HubState& hub = container_.state(hubProvider);
  // Null when the hub has sent no tree yet; the resolver is still asked, with only the connection
  // id to go by.
  const HubTreeSnapshot* snapshot = hub.treeSnapshot ? &*hub.treeSnapshot : nullptr;
  const std::optional<QString> node =
      container_.read(paneKeyResolverProvider).daemonTargetForConnection(connection.id, snapshot);
  if (!node || node->isEmpty()) {
    throw GridActionFailure(
        QString::fromUtf8("Hub node IP unavailable for %1; refresh the mesh snapshot and try again.").arg(connection.name));
  }
  return *node;
}

bool GridActions::sessionExists(const QString& connectionId, const QString& name, const QString& except) const {
  const MachineState* machine = container_.state(meshStateProvider).machine(connectionId);
  // An unknown machine or one without a tree answers false, so false means "not known to be
  // taken", not "free". The comparison is case-sensitive, as tmux names are.
  if (!machine || !machine->sessionTree) return false;
  for (const TmuxSession& s : *machine->sessionTree) {
    if (s.name == name && s.name != except) return true;
  }
  return false;
}

QCoro::Task<void> GridActions::refreshTree() { (void)co_await container_.read(hubProvider).fetchTreeSnapshot(); }

QCoro::Task<void> GridActions::runSessionRoutine(Connection connection, QString routine,
                                                 std::vector<std::pair<const char*, QString>> fields, QString failure) {
  Json input = Json::object();
  // hubNodeFor may throw here, before anything is sent, so a machine that cannot be addressed
  // leaves nothing half done.
  input["nodeIp"] = json::toStd(hubNodeFor(connection));
  for (const auto& [key, value] : fields) input[key] = json::toStd(value);
  const std::optional<Json> reply = co_await container_.read(hubProvider).sendRunRoutine(std::move(input), routine);
  if (!gridRoutineSucceeded(reply)) throw GridActionFailure(gridRoutineMessage(reply, failure));
}

QCoro::Task<void> GridActions::killPane(Connection connection, QString paneId) {
  // Falls back to the connection's name when it has no node key.
  const QString key = connection.nodeKey().value_or(connection.name);
  const CloseOutcome outcome = co_await closeWorkItem(container_, connection, key, paneId, paneId);
  if (!outcome.ok) throw GridActionFailure(outcome.message);
  // Reached only after a successful close; on failure the slots go on showing the pane.
  co_await refreshTree();
  // The pane is gone: a slot that showed it shows nothing now.
  const DeviceLayouts layouts = container_.state(deviceLayoutProvider);
  for (const auto& [deviceClass, layout] : layouts.layouts) {
    for (int i = 0; i < static_cast<int>(layout.slotList.size()); ++i) {
      const LayoutSlot& slot = layout.slotList[i];
      if (slot.connectionId == connection.id && slot.paneId == paneId)
        co_await container_.read(deviceLayoutProvider).setSlot(deviceClass, i, LayoutSlot{});
    }
  }
}

QCoro::Task<void> GridActions::killSessionAndVacateSlots(Connection connection, QString sessionName) {
  // Named tasks: a temporary inside a co_await expression is destroyed twice by this compiler.
  QCoro::Task<void> deleting = runSessionRoutine(connection, QString::fromUtf8("kill_tmux_session"),
                                                 {{"sessionName", sessionName}}, QString::fromUtf8("Could not delete project"));
  co_await std::move(deleting);
  // The project leaves the fleet tree at once, without waiting for the hub's fresh tree.
  container_.read(meshStateProvider).removeSession(connection.id, sessionName);
  co_await refreshTree();
  const std::function<LayoutSlot(const LayoutSlot&)> vacate = [](const LayoutSlot&) { return LayoutSlot{}; };
  co_await gridRewriteSlots(container_, connection.id, sessionName, vacate);
}

QCoro::Task<void> GridActions::renameSessionAndUpdateSlots(Connection connection, QString oldName, QString newName) {
  // Checked before sending: tmux would store another name than the one written to the slots below,
  // and they would point at no session.
  if (gridNameHasTmuxSeparator(newName))
    throw GridActionFailure(QString::fromUtf8("Project names cannot contain \".\" or \":\""));
  QCoro::Task<void> renaming = renameSession(connection, oldName, newName, QString::fromUtf8("Could not rename project"));
  co_await std::move(renaming);
  const std::function<LayoutSlot(const LayoutSlot&)> rename = [newName](const LayoutSlot& slot) {
    LayoutSlot next = slot;
    next.sessionName = newName;
    return next;
  };
  // Slots still carry the old name at this point, so they are matched by `oldName`. If the rename
  // threw, this line is not reached and they keep pointing at the existing session.
  co_await gridRewriteSlots(container_, connection.id, oldName, rename);
}

QCoro::Task<void> GridActions::renameSession(Connection connection, QString oldName, QString newName, QString failure) {
  QCoro::Task<void> renaming = runSessionRoutine(connection, QString::fromUtf8("rename_tmux_session"),
                                                 {{"oldName", oldName}, {"newName", newName}}, std::move(failure));
  co_await std::move(renaming);
  container_.read(meshStateProvider).renameSession(connection.id, oldName, newName);
  co_await refreshTree();
}

QCoro::Task<std::optional<qint64>> GridActions::mergeSessionAndUpdateSlots(Connection connection, QString source,
                                                                           QString target) {
  OperationJournalNotifier& journal = container_.read(operationJournalProvider);
  // Journalled before the node is looked up, so that a merge failing for want of a node is
  // recorded as failed too.
  const UserOperation op = journal.acceptTmuxSessionMerge(connection.id, source, target);
  std::optional<qint64> moved;
  try {
    journal.markSending(op.id);
    const QString node = hubNodeFor(connection);
    const HubCommandAck ack = co_await container_.read(hubProvider).mergeTmuxSessionResult(node, source, target);
    if (!ack.ok) {
      const QString reason = ack.reason.value_or(QString());
      throw GridActionFailure(reason.isEmpty() ? QString::fromUtf8("Hub merge failed")
                                               : QString::fromUtf8("Hub merge failed: ") + reason);
    }
    moved = ack.movedWindows;
    container_.read(operationJournalProvider).markConfirmed(op.id);
  } catch (const GridActionFailure& failure) {
    container_.read(operationJournalProvider).markFailed(op.id, failure.message());
    // Rethrown as it is. This handler must stand before the one for std::exception, from which
    // GridActionFailure also derives.
    throw;
  } catch (const std::exception& failure) {
    const QString text = QString::fromUtf8(failure.what());
    container_.read(operationJournalProvider).markFailed(op.id, text);
    // Other exceptions are turned into the one type that callers handle, with the same text as in
    // the journal.
    throw GridActionFailure(text);
  }
  // Outside the try block, so trouble in the local follow-up cannot mark a merge failed that the
  // hub has already confirmed.
  container_.read(meshStateProvider).mergeSession(connection.id, source, target);
  co_await refreshTree();
  // Named before the await: temporaries inside a co_await expression are not safe here.
  const std::function<std::optional<qint64>(const QString&)> windowOf =
      gridWindowLookup(container_.state(meshStateProvider), connection.id, target);
  // `windowOf` was built after the merge and the refresh, because the moved panes get their window
  // indexes in the target only then.
  co_await container_.read(deviceLayoutProvider).repointSlotsForMerge(connection.id, source, target, windowOf);
  co_return moved;
}

}  // namespace wendrake
