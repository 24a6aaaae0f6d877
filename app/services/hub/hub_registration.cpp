#include "app/services/hub/hub_registration.h"

#include "app/providers/auth_provider.h"
#include "app/providers/provisioning_provider.h"
#include "app/providers/settings_provider.h"
#include "app/services/hub/hub_link.h"
#include "app/services/hub/hub_outbound_messages.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"

namespace wendrake {
namespace {

constexpr auto kRegistrationLog = u"HubProvider";

}  // namespace

HubRegistration::HubRegistration(HubLink& link) : link_(link) {}

void HubRegistration::start() {
  identitySub_ = link_.container().listen(
      clientIdentityProvider, [this](const std::optional<ClientIdentity>& identity) { onIdentityChanged(identity.has_value()); });
}

void HubRegistration::cancel() {
  retryTimer_.stop();
  identitySub_.close();
}

bool HubRegistration::sendClientRegister(const QString& reason) {
  ProviderContainer& container = link_.container();
  const std::optional<ClientIdentity> identity = container.state(clientIdentityProvider);
  if (!identity) {
    awaitingIdentity_ = true;
    return false;
  }
  awaitingIdentity_ = false;

  const AuthState auth = container.state(authProvider);
  if (!auth.hasAccessToken()) {
    if (auth.status == AuthStatus::unauthenticated) {
      spawn(ignoringFailure(container.read(authProvider).handleAccountRequired(QStringLiteral("account_required"))),
            "hub account required");
    }
    consoleLog(kRegistrationLog, QStringLiteral("Deferring client_register reason=%1 auth_status=%2")
                            .arg(reason, authStatusName(auth.status)));
    if (auth.status == AuthStatus::restoring || auth.status == AuthStatus::signingIn) {
      retryTimer_.start(kHubRegisterRetry, [this] { onRetry(); });
    }
    return false;
  }

  ClientRegisterFields fields{
      .clientId = identity->clientId,
      .instanceId = link_.book().instanceId,
      .clientName = identity->clientName,
      .clientVersion = link_.seams().clientVersion(),
      .channels = container.state(settingsProvider).quindleChannels,
      .accessToken = auth.token(),
      .workspaceId = link_.seams().workspaceId(),
  };
  consoleLog(kRegistrationLog, QStringLiteral("Sending client_register reason=%1 auth=account").arg(reason));
  // Whatever sent it, a pending retry would register this connection a second time.
  retryTimer_.stop();
  link_.send(clientRegisterMessage(fields));
  return true;
}

void HubRegistration::onRetry() {
  if (!link_.linkOpen()) return;
  if (sendClientRegister(QStringLiteral("auth_restore_wait"))) link_.afterLateRegistration();
}

void HubRegistration::onIdentityChanged(bool loaded) {
  if (!loaded || !awaitingIdentity_ || !link_.linkOpen()) return;
  if (sendClientRegister(QStringLiteral("identity_loaded"))) link_.afterLateRegistration();
}

}  // namespace wendrake
