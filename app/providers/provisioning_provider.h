#pragma once
// This installation's identity toward the hub: a client id made once and a client
// name that defaults to the host name, both kept in the preference store. It does
// not follow the account: signing out or switching accounts keeps it.

#include <functional>
#include <optional>

#include <QString>

#include "runtime/async/alive.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class PreferenceStore;

struct ClientIdentity {
  QString clientId;    // a random UUID version 4, without braces
  QString clientName;  // the host name unless the stored value says otherwise
  bool operator==(const ClientIdentity&) const = default;
};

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

}  // namespace wendrake
