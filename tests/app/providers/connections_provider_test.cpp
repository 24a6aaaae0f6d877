/*
 * Runs ConnectionsNotifier against an in-memory preference store to pin down how the saved
 * connection list is loaded, changed, written back and matched with the account's machines. The
 * constructor only starts a load, which finishes when the fake clock is flushed; a change started
 * before that waits for it. A change updates the published state and reports the result of the
 * write, so state and stored text can differ after a failure. The last test follows the same list
 * through a provider container.
 */
#include <gtest/gtest.h>

#include "app/models/iso_date_time.h"
#include "app/providers/connections_provider.h"
#include "app/providers/pane_key_resolver_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/services/auth/account_records.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

const QString kConnectionsKey = QStringLiteral("connections");

// Builds the stored form of one connection as JSON text; the tests join several with commas inside
// brackets to get a whole list. A missing lastConnectedAt is written as null, not left out.
QString record(const char* id, const char* name, const char* createdAt, const char* lastConnectedAt = nullptr) {
  Json j = Json::object();
  j["id"] = id;
  j["name"] = name;
  j["createdAt"] = createdAt;
  j["lastConnectedAt"] = lastConnectedAt ? Json(lastConnectedAt) : Json(nullptr);
  return QString::fromUtf8(json::dumpBytes(j));
}

Connection namedConnection(const char* id, const char* name) {
  return Connection{.id = QString::fromLatin1(id), .name = QString::fromLatin1(name), .createdAt = localNow()};
}

AccountMachineInfo machine(const char* id, bool revoked = false) {
  AccountMachineInfo m;
  m.machineId = QString::fromLatin1(id);
  if (revoked) m.revokedAt = 1;
  return m;
}

QStringList idsOf(const ConnectionsState& s) {
  QStringList out;
  for (const auto& c : s.connections) out.push_back(c.id);
  return out;
}

class ConnectionsTest : public ::testing::Test {
 protected:
  void store(const QString& text) { ASSERT_TRUE(prefs_->setString(kConnectionsKey, text).ok()); }
  std::optional<QString> stored() const { return prefs_->getString(kConnectionsKey); }
  Json storedJson() const { return json::parse(stored().value_or(QString()).toUtf8()).value_or(Json()); }
  std::unique_ptr<ConnectionsNotifier> loaded() {
    auto holder = std::make_unique<ConnectionsNotifier>(*prefs_);
    clock_.flush();
    return holder;
  }
  void run(QCoro::Task<void> task) {
    spawn(std::move(task), "test task");
    clock_.flush();
  }
  template <class T>
  T run(QCoro::Task<T> task) {
    auto out = testing::start(std::move(task));
    clock_.flush();
    EXPECT_TRUE(out->has_value());
    return std::move(**out);
  }

  FakeClock clock_;
  // Kept apart from the backend because the store takes ownership of the backend; through disk_
  // the tests still read committedWrites and set failNextWrites. It must be declared before
  // prefs_, whose initialiser uses it.
  std::shared_ptr<MemoryPreferenceBackend::Disk> disk_ = std::make_shared<MemoryPreferenceBackend::Disk>();
  std::unique_ptr<PreferenceStore> prefs_ =
      std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(disk_)).value());
};

TEST_F(ConnectionsTest, NothingStoredSeedsAnEmptyList) {
  ConnectionsNotifier holder(*prefs_);
  EXPECT_TRUE(holder.state().isLoading);
  clock_.flush();
  EXPECT_FALSE(holder.state().isLoading);
  EXPECT_TRUE(holder.state().connections.isEmpty());
  // The empty list is written out by the load itself, with no change made.
  EXPECT_EQ(stored(), QStringLiteral("[]"));
}

TEST_F(ConnectionsTest, LoadsNewestFirst) {
  store(QStringLiteral("[%1,%2,%3]")
            .arg(record("t1", "a", "2026-01-01T00:00:00.000"),
                 record("t3", "b", "2026-01-01T00:00:00.000", "2026-03-01T00:00:00.000"),
                 record("t2", "c", "2026-02-01T00:00:00.000")));
  auto holder = loaded();
  // A record that was never connected is ranked by its creation time: t3 connected in March, t2
  // was created in February, t1 in January.
  EXPECT_EQ(idsOf(holder->state()), (QStringList{"t3", "t2", "t1"}));
  EXPECT_EQ(holder->state().error, std::nullopt);
}

// One record lacks createdAt and another is the bare number 7. Both are skipped, the good one is
// still shown, and loading alone leaves the stored text as it was.
TEST_F(ConnectionsTest, ADamagedRecordCostsOnlyItselfAndIsNeverOverwritten) {
  const QString damaged = QStringLiteral(R"({"id":"broken","name":"x"})");
  const QString text = QStringLiteral("[%1,%2,7]").arg(record("ok", "a", "2026-01-01T00:00:00.000"), damaged);
  store(text);
  auto holder = loaded();
  EXPECT_EQ(idsOf(holder->state()), QStringList{"ok"});
  EXPECT_EQ(holder->state().error, std::nullopt);
  EXPECT_EQ(stored(), text);

  // The state names what was skipped, so that the user can be told.
  const auto expectSkipped = [&holder](const char* when) {
    SCOPED_TRACE(when);
    const QList<SkippedConnectionRecord>& skipped = holder->state().skippedRecords;
    ASSERT_EQ(skipped.size(), 2);
    // Positions count from zero in the list as it was loaded. After the add the broken record sits
    // at index 2 of the stored list, yet its position is still 1.
    EXPECT_EQ(skipped[0].position, 1);
    EXPECT_EQ(skipped[0].id, QStringLiteral("broken"));
    EXPECT_EQ(skipped[0].name, QStringLiteral("x"));
    EXPECT_TRUE(skipped[0].reason.contains(QStringLiteral("createdAt"))) << skipped[0].reason.toStdString();
    EXPECT_EQ(skipped[1].position, 2);
    EXPECT_TRUE(skipped[1].id.isEmpty());
    EXPECT_FALSE(skipped[1].reason.isEmpty());
  };
  expectSkipped("after the load");

  EXPECT_TRUE(run(holder->add(namedConnection("new", "n"))).ok());
  const Json list = storedJson();
  // Readable records are written first, with the new one at their end, and the skipped ones follow
  // unchanged: ok, new, broken, 7.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]["id"], "ok");
  EXPECT_EQ(list[1]["id"], "new");
  EXPECT_EQ(list[2], *json::parse(damaged.toUtf8()));
  EXPECT_EQ(list[3], 7);
  expectSkipped("after a change");

  // A load that reads everything names nothing; one that fails names nothing either.
  store(QStringLiteral("[%1]").arg(record("ok", "a", "2026-01-01T00:00:00.000")));
  run(holder->reload());
  EXPECT_TRUE(holder->state().skippedRecords.isEmpty());
  store(QStringLiteral("[%1,7]").arg(record("ok", "a", "2026-01-01T00:00:00.000")));
  run(holder->reload());
  EXPECT_EQ(holder->state().skippedRecords.size(), 1);
  store(QStringLiteral("{not json"));
  run(holder->reload());
  EXPECT_TRUE(holder->state().skippedRecords.isEmpty());
}

TEST_F(ConnectionsTest, AListThatFailsToLoadIsNotSavedOver) {
  const QString text = QStringLiteral("{not json");
  store(text);
  auto holder = loaded();
  EXPECT_TRUE(holder->state().connections.isEmpty());
  EXPECT_FALSE(holder->state().isLoading);
  ASSERT_TRUE(holder->state().error.has_value());

  // An unreadable text is not treated as an empty list: writing now would replace whatever it
  // holds, so the add answers notLoaded and the text stays.
  const auto result = run(holder->add(namedConnection("new", "n")));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, ConnectionsError::Kind::notLoaded);
  EXPECT_EQ(idsOf(holder->state()), QStringList{"new"});  // usable for this run
  EXPECT_EQ(stored(), text);

  // Once the stored text reads again, saving works again.
  store(QStringLiteral("[%1]").arg(record("ok", "a", "2026-01-01T00:00:00.000")));
  run(holder->reload());
  EXPECT_EQ(idsOf(holder->state()), QStringList{"ok"});
  EXPECT_TRUE(run(holder->remove(QStringLiteral("ok"))).ok());
  EXPECT_EQ(stored(), QStringLiteral("[]"));
}

TEST_F(ConnectionsTest, ChangesMadeWhileLoadingWaitForTheLoad) {
  store(QStringLiteral("[%1]").arg(record("old", "a", "2026-01-01T00:00:00.000")));
  ConnectionsNotifier holder(*prefs_);
  // Both changes start before the load has run. Had the add saved at once, it would have written a
  // list without "old".
  auto added = testing::start(holder.add(namedConnection("new", "n")));
  auto removed = testing::start(holder.remove(QStringLiteral("nothing")));
  EXPECT_TRUE(holder.state().isLoading);
  EXPECT_EQ(stored(), QStringLiteral("[%1]").arg(record("old", "a", "2026-01-01T00:00:00.000")));

  clock_.flush();
  ASSERT_TRUE(added->has_value() && removed->has_value());
  EXPECT_TRUE((*added)->ok());
  EXPECT_EQ(idsOf(holder.state()), (QStringList{"old", "new"}));
  const Json list = storedJson();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "old");
}

TEST_F(ConnectionsTest, ADisposedHolderAnswersItsQueuedChanges) {
  auto holder = std::make_unique<ConnectionsNotifier>(*prefs_);
  auto added = testing::start(holder->add(namedConnection("new", "n")));
  // The holder goes before the flush, while the add still waits for the load. The add must finish
  // all the same, with the error disposed, or its caller would wait for ever.
  holder.reset();
  clock_.flush();
  ASSERT_TRUE(added->has_value());
  EXPECT_EQ((*added)->error().kind, ConnectionsError::Kind::disposed);
}

TEST_F(ConnectionsTest, MutationsPublishAndSave) {
  auto holder = loaded();
  EXPECT_TRUE(run(holder->add(namedConnection("a", "A"))).ok());
  EXPECT_TRUE(run(holder->add(namedConnection("b", "B"))).ok());
  Connection renamed = namedConnection("a", "Renamed");
  EXPECT_TRUE(run(holder->update(renamed)).ok());
  EXPECT_EQ(holder->getById(QStringLiteral("a"))->name, QStringLiteral("Renamed"));

  // An update for an unknown id changes no connection, yet it succeeds and writes the list once.
  const int writes = disk_->committedWrites;
  EXPECT_TRUE(run(holder->update(namedConnection("zz", "none"))).ok());
  EXPECT_EQ(disk_->committedWrites, writes + 1);

  clock_.advance(Millis(60'000));
  EXPECT_TRUE(run(holder->updateLastConnected(QStringLiteral("b"))).ok());
  EXPECT_EQ(holder->getById(QStringLiteral("b"))->lastConnectedAt, localNow());
  // A newer connection time does not move b ahead of a while the list is in memory.
  EXPECT_EQ(idsOf(holder->state()), (QStringList{"a", "b"}));

  disk_->failNextWrites = 1;
  const auto failed = run(holder->remove(QStringLiteral("a")));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind, ConnectionsError::Kind::writeFailed);
  // A failed write does not roll back the change: a is gone from the state, while the stored list
  // still has both.
  EXPECT_EQ(idsOf(holder->state()), QStringList{"b"});
  EXPECT_EQ(storedJson().size(), 2u);
}

TEST_F(ConnectionsTest, FindsByDeepLinkIdThenNameThenNameInAnyCase) {
  auto holder = loaded();
  Connection lower = namedConnection("lower", "laptop");
  Connection deep = namedConnection("deep", "desk");
  deep.deepLinkId = QStringLiteral("Laptop");
  EXPECT_TRUE(run(holder->add(lower)).ok());
  // Only the name in another case fits here. Once the second connection has "Laptop" as its deep
  // link id it wins, although it was added later.
  EXPECT_EQ(holder->findByDeepLinkIdOrName(QStringLiteral("Laptop"))->id, QStringLiteral("lower"));
  EXPECT_TRUE(run(holder->add(deep)).ok());
  EXPECT_EQ(holder->findByDeepLinkIdOrName(QStringLiteral("Laptop"))->id, QStringLiteral("deep"));
  EXPECT_EQ(holder->findByDeepLinkIdOrName(QStringLiteral(" laptop")), std::nullopt);
}

TEST_F(ConnectionsTest, GrantedMachineIdTriesAliasesInOrder) {
  Connection c = namedConnection("id1", "m-name");
  c.daemonId = QStringLiteral("m-daemon");
  // m-name comes first in the list, but the connection's daemonId is tried before its name, so
  // m-daemon wins. The machine's id is trimmed before it is compared and returned.
  const std::vector<AccountMachineInfo> both{machine("m-name"), machine(" m-daemon ")};
  EXPECT_EQ(ConnectionsNotifier::grantedMachineIdFor(c, both), QStringLiteral("m-daemon"));
  EXPECT_EQ(ConnectionsNotifier::grantedMachineIdFor(c, {machine("m-daemon", true), machine("m-name")}),
            QStringLiteral("m-name"));
  EXPECT_EQ(ConnectionsNotifier::grantedMachineIdFor(c, {}), std::nullopt);
}

TEST_F(ConnectionsTest, ReconcilingWithTheAccountsMachines) {
  auto holder = loaded();
  Connection byName = namedConnection("c-name", "m-name");
  Connection laptop = namedConnection("c-laptop", "laptop");
  laptop.deepLinkId = QStringLiteral("m2");
  EXPECT_TRUE(run(holder->add(byName)).ok());
  EXPECT_TRUE(run(holder->add(laptop)).ok());

  const int writes = disk_->committedWrites;
  EXPECT_TRUE(run(holder->reconcileAccountMachines({machine("m9", true), machine("   ")})).ok());
  EXPECT_EQ(disk_->committedWrites, writes);

  // Trimming makes " m1 " and "m1" the same machine, which gets one row. The two saved connections
  // plus new rows for m1 and m2 make the four counted below.
  EXPECT_TRUE(run(holder->reconcileAccountMachines({machine(" m1 "), machine("m-name"), machine("m2"), machine("m1")})).ok());
  const auto pinned = holder->getById(QStringLiteral("c-name"));
  EXPECT_EQ(pinned->hubNodeName, QStringLiteral("m-name"));
  EXPECT_EQ(pinned->daemonId, QStringLiteral("m-name"));
  EXPECT_EQ(pinned->name, QStringLiteral("m-name"));
  // A deep link id alone does not tie the laptop to m2: the id is taken off it, and the machine
  // gets a row of its own.
  EXPECT_EQ(holder->getById(QStringLiteral("c-laptop"))->deepLinkId, std::nullopt);

  const auto m1 = holder->getById(QStringLiteral("account-machine-m1"));
  ASSERT_TRUE(m1.has_value());
  EXPECT_EQ(m1->name, QStringLiteral("m1"));
  EXPECT_EQ(m1->deepLinkId, QStringLiteral("m1"));
  EXPECT_EQ(m1->hubNodeName, QStringLiteral("m1"));
  EXPECT_EQ(m1->daemonId, QStringLiteral("m1"));
  EXPECT_EQ(m1->daemonRoutePolicy, DaemonRoutePolicy::directWithHubFallback);
  EXPECT_TRUE(holder->getById(QStringLiteral("account-machine-m2")).has_value());
  EXPECT_EQ(holder->state().connections.size(), 4);

  const int after = disk_->committedWrites;
  // The same machines, without the spaces and the duplicate, find everything in place, so
  // repeating the call costs no write.
  EXPECT_TRUE(run(holder->reconcileAccountMachines({machine("m1"), machine("m-name"), machine("m2")})).ok());
  EXPECT_EQ(disk_->committedWrites, after);
}

TEST_F(ConnectionsTest, TheResolverFollowsTheSavedList) {
  ProviderContainer container({overrideWithValue(preferenceStoreProvider, prefs_.get())});
  auto& holder = container.read(connectionsProvider);
  clock_.flush();
  EXPECT_TRUE(container.read(paneKeyResolverProvider).connections().isEmpty());
  EXPECT_TRUE(run(holder.add(namedConnection("a", "box"))).ok());
  clock_.flush();
  // The resolver follows the saved list: it knew no connection before the add and finds "box" by
  // name after the flush.
  EXPECT_EQ(container.read(paneKeyResolverProvider).resolveConnection(QStringLiteral("box"), std::nullopt)->id,
            QStringLiteral("a"));
  container.read(selectedConnectionIdProvider).select(QStringLiteral("a"));
  EXPECT_EQ(container.state(selectedConnectionIdProvider), QStringLiteral("a"));
}

}  // namespace
}  // namespace wendrake
