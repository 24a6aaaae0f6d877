#include "app/providers/provisioning_provider.h"

#include <QSysInfo>
#include <QUuid>

#include "app/providers/preferences_provider.h"
#include "runtime/async/microtask.h"
#include "runtime/core/log.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

constexpr auto kIdentityTag = u"ClientIdentity";

QString readOrCreate(PreferenceStore& prefs, const char* key, const std::function<QString()>& make) {
  const QString name = QString::fromLatin1(key);
  if (auto stored = prefs.getString(name); stored && !stored->isEmpty()) return *stored;
  const QString value = make();
  // A failed write still gives this run an identity; the next start tries again.
  if (auto written = prefs.setString(name, value); !written) {
    consoleLog(kIdentityTag, QStringLiteral("could not store %1: %2").arg(name, written.error().message), LogLevel::warn);
  }
  return value;
}

}  // namespace

ClientIdentityNotifier::ClientIdentityNotifier(PreferenceStore& prefs, HostName hostName)
    : Notifier(std::nullopt), prefs_(prefs), hostName_(std::move(hostName)) {
  scheduleMicrotask([this, alive = alive_.token()] {
    if (alive) load();
  });
}

QString ClientIdentityNotifier::defaultName(const HostName& hostName) {
  const QString name = hostName ? hostName() : QSysInfo::machineHostName();
  return name.isEmpty() ? QStringLiteral("wendrake-client") : name;
}

void ClientIdentityNotifier::load() {
  ClientIdentity identity;
  identity.clientId =
      readOrCreate(prefs_, kClientIdKey, [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); });
  identity.clientName = readOrCreate(prefs_, kClientNameKey, [this] { return defaultName(hostName_); });
  setState(std::move(identity));
}

NotifierProvider<ClientIdentityNotifier> clientIdentityProvider(
    "clientIdentity",
    [](Ref& ref) { return std::make_unique<ClientIdentityNotifier>(*ref.read(preferenceStoreProvider)); },
    Lifetime::keepAlive);

}  // namespace wendrake
