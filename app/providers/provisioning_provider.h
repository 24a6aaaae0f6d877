#pragma once
// This installation's identity toward the hub: a client id made once and a client
// name that defaults to the host name, both kept in the preference store. It does
// not follow the account: signing out or switching accounts keeps it.

#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>
#include <QStringList>

#include <QString>

#include "app/models/client_identity.h"
#include "runtime/async/alive.h"
#include "runtime/json/json.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class PreferenceStore;

// None until the identity has loaded, then one fixed identity for the process.
// Readers that find none skip their work instead of waiting.
class ClientIdentityNotifier : public Notifier<std::optional<ClientIdentity>> {
 public:
  static constexpr const char* kClientIdKey = "wendrake_client_id";
  static constexpr const char* kClientNameKey = "wendrake_client_name";

  using HostName = std::function<QString()>;
  // Loads on a later turn. `hostName` stands in for the operating system's in tests.
  explicit ClientIdentityNotifier(PreferenceStore& prefs, HostName hostName = {});

  // The host name, or "wendrake-client" when it cannot be read.
  static QString defaultName(const HostName& hostName = {});

 private:
  void load();

  PreferenceStore& prefs_;
  HostName hostName_;
  AliveFlag alive_;
};

extern NotifierProvider<ClientIdentityNotifier> clientIdentityProvider;  // keepAlive

class ProviderContainer;

// A set of changes to the saved machines that the hub proposes ("provision_proposal").
struct ProvisionProposal {
  QString id;
  std::optional<QString> requestedBy;
  std::vector<Json> actions;  // the object elements of the actions, in order

  // From the message itself: "proposal"."actions" when that is set, else "actions".
  // Throws std::runtime_error for a non-text id or "requestedBy", or an actions value
  // or "proposal" of the wrong type.
  static ProvisionProposal fromJson(const Json& message);
  bool operator==(const ProvisionProposal&) const = default;
};

// The queue of proposals in arrival order, not persisted.
class ProvisioningNotifier final : public Notifier<std::vector<ProvisionProposal>> {
 public:
  // Ignored when a queued proposal has the same id.
  void enqueue(ProvisionProposal proposal);
  void remove(const QString& id);
};
extern NotifierProvider<ProvisioningNotifier> provisioningProvider;  // keepAlive

// Applies an accepted proposal to the saved connections. Every action is checked
// (type, name, value types) before any is applied, so a failing proposal changes
// nothing. An update changes only the fields its action carries (an empty text or
// null clears one) and keeps the connection's route policy.
class ProvisionApplier {
 public:
  explicit ProvisionApplier(ProviderContainer& container) : container_(container) {}
  // One result line per action; throws std::runtime_error ("Exception: " + the reason).
  QCoro::Task<QStringList> apply(ProvisionProposal proposal);

 private:
  ProviderContainer& container_;
};
extern Provider<std::shared_ptr<ProvisionApplier>> provisionApplierProvider;

}  // namespace wendrake
