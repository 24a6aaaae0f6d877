/*
 * Checks how the client identity is made, stored and reused, and that data usage is recorded under
 * it. ClientIdentityNotifier has no state until pending microtasks have run; it then takes the id
 * and name from the preference store and fills in what is missing or empty.
 */
#include "app/providers/data_usage_provider.h"
#include "app/providers/provisioning_provider.h"

#include <gtest/gtest.h>

#include <QUuid>

#include "app/providers/preferences_provider.h"
#include "app/services/usage/data_usage_service.h"
#include "runtime/async/microtask.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

const QString kIdKey = QString::fromLatin1(ClientIdentityNotifier::kClientIdKey);
const QString kNameKey = QString::fromLatin1(ClientIdentityNotifier::kClientNameKey);

class ClientIdentityTest : public ::testing::Test {
 protected:
  // Each call builds a new notifier over the same store, as a new start would, and returns the
  // state it has loaded. The host name is injected, so the result does not depend on the machine.
  std::optional<ClientIdentity> load(const QString& hostName = QStringLiteral("build-host")) {
    ClientIdentityNotifier notifier(*prefs, [hostName] { return hostName; });
    EXPECT_FALSE(notifier.state()) << "none until it has loaded";
    runPendingMicrotasks();
    return notifier.state();
  }

  std::unique_ptr<PreferenceStore> prefs =
      std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
};

TEST_F(ClientIdentityTest, MadeOnceAndReadBackUnchanged) {
  const auto first = load();
  ASSERT_TRUE(first);
  const QUuid id(first->clientId);
  EXPECT_FALSE(id.isNull());
  EXPECT_EQ(id.version(), QUuid::Random);
  // QUuid also parses text in braces, so the bare form needs its own check.
  EXPECT_FALSE(first->clientId.startsWith(u'{'));
  EXPECT_EQ(first->clientName, "build-host");
  EXPECT_EQ(prefs->getString(kIdKey), first->clientId);
  EXPECT_EQ(prefs->getString(kNameKey), QStringLiteral("build-host"));

  int writes = 0;
  auto sub = prefs->changes().listen([&](const QString&) { ++writes; });
  // The stored name wins over the new host name, and the zero count shows that a complete identity
  // is read without being written again.
  EXPECT_EQ(load(QStringLiteral("renamed-host")), first);
  EXPECT_EQ(writes, 0);
}

TEST_F(ClientIdentityTest, EmptyStoredValuesAreReplaced) {
  ASSERT_TRUE(prefs->setString(kIdKey, QString()).ok());
  ASSERT_TRUE(prefs->setString(kNameKey, QString()).ok());
  // With no host name to fall back on, the fixed name "wendrake-client" is used and stored.
  const auto identity = load(QString());
  ASSERT_TRUE(identity);
  EXPECT_FALSE(identity->clientId.isEmpty());
  EXPECT_EQ(identity->clientName, "wendrake-client") << "no host name";
  EXPECT_EQ(prefs->getString(kNameKey), QStringLiteral("wendrake-client"));

  ASSERT_TRUE(prefs->setString(kNameKey, QStringLiteral("my laptop")).ok());
  EXPECT_EQ(load()->clientName, "my laptop");
}

TEST_F(ClientIdentityTest, DataUsageRecordsUnderTheIdentityOnceLoaded) {
  ProviderContainer container({overrideWithValue(preferenceStoreProvider, prefs.get())});
  DataUsageService* service = container.read(dataUsageProvider);
  // The provider hands out the process-wide service, not one owned by this container.
  ASSERT_EQ(service, &DataUsageService::instance());
  runPendingMicrotasks();
  const auto identity = container.state(clientIdentityProvider);
  ASSERT_TRUE(identity);
  EXPECT_EQ(service->effectiveClientId(), identity->clientId);
}

}  // namespace
}  // namespace wendrake
