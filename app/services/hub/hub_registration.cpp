#include "app/services/hub/hub_registration.h"

#include "app/services/auth/auth_notifier.h"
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
  identitySub_ = link_.deps().listenClientIdentity(
      [this](const std::optional<ClientIdentity>& identity) { onIdentityChanged(identity.has_value()); });
}

void HubRegistration::cancel() {
  retryTimer_.stop();
  identitySub_.cancel();
}

bool HubRegistration::sendClientRegister(const QString& reason) {
  const HubLinkDeps& deps = link_.deps();
  const std::optional<ClientIdentity> identity = deps.clientIdentity();
  if (!identity) {
    awaitingIdentity_ = true;
    return false;
  }
  awaitingIdentity_ = false;

  const AuthState auth = deps.auth().state();
  if (!auth.hasAccessToken()) {
    if (auth.status == AuthStatus::unauthenticated) {
      spawn(ignoringFailure(deps.auth().handleAccountRequired(QStringLiteral("account_required"))),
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
      .channels = deps.quindleChannels(),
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
