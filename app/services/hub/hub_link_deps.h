#pragma once
// What the hub link takes from the holders beside it: the holder that publishes its
// state, the address, the network, the sign-in, the client identity and the fleet.
// The provider that creates the link fills every member; getters are called when the
// link needs the value, so a holder is only created once the link asks for it.

#include <functional>
#include <optional>

#include <QStringList>
#include <QString>

#include "app/models/client_identity.h"
#include "app/services/auth/auth_state.h"
#include "app/services/hub/hub_state.h"
#include "runtime/async/stream.h"
#include "runtime/json/json.h"

namespace wendrake {

class AuthNotifier;
class NetworkMonitor;

struct HubLinkDeps {
  // The link's published state and its only writer.
  std::function<const HubState&()> state;
  std::function<void(HubState next)> publish;
  // The configured hub WebSocket address, read at every connect.
  std::function<QString()> hubUrl;
  std::function<NetworkMonitor*()> networkMonitor;
  std::function<AuthNotifier&()> auth;
  // Every later sign-in state; ends with the subscription.
  std::function<Subscription(std::function<void(const AuthState&)>)> listenAuth;
  // None until the identity has loaded.
  std::function<std::optional<ClientIdentity>()> clientIdentity;
  std::function<Subscription(std::function<void(const std::optional<ClientIdentity>&)>)> listenClientIdentity;
  // The settings' channels, sent at registration.
  std::function<QStringList()> quindleChannels;
  // The locale fields of an intent sent to the hub.
  std::function<Json()> localeIntentPayload;
  // The fleet's unread marks.
  std::function<void(const QString& node, const QString& paneId)> markPaneReadLocally;
  std::function<qsizetype()> unreadPaneCount;
};

}  // namespace wendrake
