#pragma once
// The saved machine connections. The holder loads the list from the preference key
// "connections" on a later turn and saves it back after every change. Operations
// called while a load runs wait for it and then apply in call order. A stored
// record that cannot be read is skipped (logged, and named in the state's
// skippedRecords) and written back untouched; a stored list that cannot be read at
// all is never written over.

#include <functional>
#include <optional>
#include <vector>

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/connections_state.h"
#include "runtime/async/alive.h"
#include "runtime/async/completer.h"
#include "runtime/core/result.h"
#include "runtime/json/json.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class PreferenceStore;
struct AccountMachineInfo;

inline constexpr char kConnectionsPreferenceKey[] = "connections";

struct ConnectionsError {
  enum class Kind {
    writeFailed,  // the preference store did not take the list
    notLoaded,    // the stored list failed to load; it is not written over
    disposed,     // the holder went before the operation could run
  };
  Kind kind;
  QString message;
  bool operator==(const ConnectionsError&) const = default;
};
using ConnectionsResult = Result<void, ConnectionsError>;

class ConnectionsNotifier final : public Notifier<ConnectionsState> {
 public:
  // Starts loading (isLoading true) and loads on a later turn. `defaults` are the
  // records seeded when nothing is stored yet.
  explicit ConnectionsNotifier(PreferenceStore& prefs, QList<Json> defaults = {});
  ~ConnectionsNotifier() override;

  // Back to loading (error cleared), then loads the stored list again.
  QCoro::Task<void> reload();

  // Each publishes its change, then saves; the result is the save's. Nothing checks
  // for duplicate ids.
  QCoro::Task<ConnectionsResult> add(Connection connection);
  // Replaces every connection with that id; saves even when none matched.
  QCoro::Task<ConnectionsResult> update(Connection connection);
  QCoro::Task<ConnectionsResult> remove(QString id);
  // lastConnectedAt = now on every connection with that id; the order is kept.
  QCoro::Task<ConnectionsResult> updateLastConnected(QString id);
  // Makes sure every active account machine has a connection: adds one where no
  // alias names the machine, pins hubNodeName and daemonId of the one that does, and
  // drops deep-link ids that name another active machine. Nothing happens without
  // active machines, and nothing is saved when nothing changed.
  QCoro::Task<ConnectionsResult> reconcileAccountMachines(std::vector<AccountMachineInfo> machines);

  std::optional<Connection> getById(const QString& id) const;
  // The first with that deep-link id, else with that name, else with that name
  // ignoring case. Nothing is trimmed.
  std::optional<Connection> findByDeepLinkIdOrName(const QString& text) const;

  // The account machine id under which the account granted this connection: the
  // first alias that is an active machine's id.
  static std::optional<QString> grantedMachineIdFor(const Connection& connection,
                                                    const std::vector<AccountMachineInfo>& machines);
  // The connection that reconciliation creates for account machine `machineId`.
  static Connection accountMachineConnection(const QString& machineId);

 private:
  // Changes the list in place; false when there is nothing to publish or save.
  using Mutation = std::function<bool(QList<Connection>&)>;
  struct Queued {
    Mutation mutation;
    Completer<ConnectionsResult> done;
  };

  QCoro::Task<ConnectionsResult> mutate(Mutation mutation);
  ConnectionsResult applyNow(const Mutation& mutation);
  void loadNow();
  ConnectionsResult saveNow();

  PreferenceStore& prefs_;
  QList<Json> defaults_;
  bool loading_ = true;
  // Set when the stored text could not be read at all: saving would destroy it.
  bool loadFailed_ = false;
  // Stored elements that did not read as connections, kept to be written back.
  QList<Json> unreadable_;
  QList<Queued> queued_;
  QList<Completer<void>> loadWaiters_;
  AliveFlag alive_;
};

// The id of the connection selected in the machines list, or none.
class SelectedConnectionIdNotifier final : public Notifier<std::optional<QString>> {
 public:
  void select(std::optional<QString> connectionId) { setState(std::move(connectionId)); }
};

// Lives for the whole application; the account purge resets it, which loads again.
extern NotifierProvider<ConnectionsNotifier> connectionsProvider;
extern NotifierProvider<SelectedConnectionIdNotifier> selectedConnectionIdProvider;

}  // namespace wendrake
