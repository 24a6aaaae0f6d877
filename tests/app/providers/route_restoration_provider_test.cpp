/*
 * Checks how the last visited route is saved, published and restored. loadSavedRoute parses the
 * stored JSON, and the holder behind routeRestorationProvider starts from it. Each save or clear
 * publishes the new route at once and queues its write, which runs when the fake clock is flushed.
 * The tests therefore compare holder.state() with stored() to tell what is published from what is
 * on disk.
 */
#include <gtest/gtest.h>

#include "app/providers/preferences_provider.h"
#include "app/providers/route_restoration_provider.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/json/json.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

const QString kRouteKey = QStringLiteral("saved_route");

// A home route with only the tab set. homeRoute(0) is therefore the plain default, which several
// tests expect.
SavedRoute homeRoute(qint64 tab) {
  SavedRoute route;
  route.tabIndex = tab;
  return route;
}

SavedRoute terminalRoute(qint64 tab) {
  SavedRoute route = homeRoute(tab);
  route.type = QString::fromLatin1(SavedRoute::kTerminal);
  route.connectionId = QStringLiteral("c1");
  route.sessionName = QStringLiteral("main");
  route.windowIndex = 2;
  route.paneId = QStringLiteral("%5");
  return route;
}

class RouteRestorationTest : public ::testing::Test {
 protected:
  void storeText(const QString& text) { ASSERT_TRUE(prefs_->setString(kRouteKey, text).ok()); }
  // Reads the store directly and not the holder, so a queued write is not visible here until it
  // has run.
  std::optional<SavedRoute> stored() const { return loadSavedRoute(*prefs_); }
  // Each container builds its own holder over the same store, which is how the tests imitate a
  // restart.
  std::unique_ptr<ProviderContainer> container() {
    return std::make_unique<ProviderContainer>(
        std::vector<Override>{overrideWithValue(preferenceStoreProvider, prefs_.get())});
  }

  FakeClock clock_;
  // Shared with the backend, so tests can count writes and make them fail. It must be declared
  // before prefs_, whose initializer uses it.
  std::shared_ptr<MemoryPreferenceBackend::Disk> disk_ = std::make_shared<MemoryPreferenceBackend::Disk>();
  std::unique_ptr<PreferenceStore> prefs_ =
      std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(disk_)).value());
};

TEST_F(RouteRestorationTest, LoadSavedRouteReadsOnlyReadableRecords) {
  EXPECT_EQ(stored(), std::nullopt);

  SavedRoute modes = homeRoute(2);
  modes.centralTabMode = QStringLiteral("workItems");
  // Text that is not a JSON object, or a field of the wrong type, voids the whole record:
  // "tabIndex":"2" gives no route, not tab 2. Missing and null fields take their defaults, so "{}"
  // is the home route at tab 0.
  const struct {
    const char* text;
    std::optional<SavedRoute> route;
  } cases[] = {
      {"not json", std::nullopt},
      {"[1]", std::nullopt},
      {"\"home\"", std::nullopt},
      {R"({"tabIndex":"2"})", std::nullopt},
      {"{}", homeRoute(0)},
      {R"({"type":null,"tabIndex":null})", homeRoute(0)},
      {R"({"tabIndex":2,"centralTabMode":"workItems"})", modes},
      {R"({"type":"terminal","tabIndex":1,"connectionId":"c1","sessionName":"main","windowIndex":2,"paneId":"%5"})",
       terminalRoute(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    storeText(QString::fromUtf8(c.text));
    EXPECT_EQ(stored(), c.route);
  }
  // An entry of another type under the key also counts as no route.
  ASSERT_TRUE(prefs_->setInt(kRouteKey, 3).ok());
  EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(RouteRestorationTest, TheHolderStartsAtTheStoredRouteOrTheDefault) {
  storeText(QStringLiteral("{broken"));
  // The temporary container lives until the end of the full statement, so the state can be
  // compared without keeping the container.
  EXPECT_EQ(container()->state(routeRestorationProvider), SavedRoute{});
  storeText(QString::fromUtf8(json::dumpBytes(terminalRoute(1).toJson())));
  EXPECT_EQ(container()->state(routeRestorationProvider), terminalRoute(1));
}

TEST_F(RouteRestorationTest, EachOperationKeepsTheTabAndModesItShould) {
  SavedRoute start = terminalRoute(1);
  start.centralTabMode = QStringLiteral("workItems");
  start.workHomeMode = QStringLiteral("canvas");
  // Set so that it can be seen to go: the expected routes below keep the two modes but not
  // settingsPath.
  start.settingsPath = QStringLiteral("privacy");
  storeText(QString::fromUtf8(json::dumpBytes(start.toJson())));
  auto c = container();
  auto& holder = c->read(routeRestorationProvider);

  SavedRoute modesOnly = homeRoute(1);
  modesOnly.centralTabMode = start.centralTabMode;
  modesOnly.workHomeMode = start.workHomeMode;

  (void)holder.clearTerminalRoute();
  EXPECT_EQ(holder.state(), modesOnly);

  (void)holder.saveTerminalRoute(QStringLiteral("c2"), QStringLiteral("s"), 4, QStringLiteral("%1"));
  // Saving a terminal route fills in the terminal fields on top of the current tab 1 and modes.
  SavedRoute onPane = modesOnly;
  onPane.type = QString::fromLatin1(SavedRoute::kTerminal);
  onPane.connectionId = QStringLiteral("c2");
  onPane.sessionName = QStringLiteral("s");
  onPane.windowIndex = 4;
  onPane.paneId = QStringLiteral("%1");
  EXPECT_EQ(holder.state(), onPane);

  (void)holder.saveHomeTab(3);
  // Going to a home tab replaces the tab and drops the terminal fields, while the modes stay.
  SavedRoute settings = modesOnly;
  settings.tabIndex = 3;
  EXPECT_EQ(holder.state(), settings);

  clock_.flush();
  EXPECT_EQ(stored(), settings);
}

TEST_F(RouteRestorationTest, ChainedSavesRunInCallOrderAndStoreTheStateOfTheirMoment) {
  auto c = container();
  auto& holder = c->read(routeRestorationProvider);
  const Future<void> terminalSaved =
      holder.saveTerminalRoute(QStringLiteral("c1"), QStringLiteral("main"), 2, QStringLiteral("%5"));
  const Future<void> cleared = holder.clearTerminalRoute();
  // Taken after both calls but before the flush. The difference of 2 below shows that both writes
  // run later and that neither is merged into the other.
  const int before = disk_->committedWrites;
  EXPECT_FALSE(terminalSaved.isCompleted());
  EXPECT_EQ(stored(), std::nullopt);

  clock_.flush();
  EXPECT_TRUE(terminalSaved.isCompleted());
  EXPECT_TRUE(cleared.isCompleted());
  EXPECT_EQ(disk_->committedWrites - before, 2);
  EXPECT_EQ(stored(), homeRoute(0));
}

TEST_F(RouteRestorationTest, AFailedWriteKeepsThePublishedRouteAndTheChainGoesOn) {
  auto c = container();
  auto& holder = c->read(routeRestorationProvider);
  // Only the first write fails. Its future still completes, and the second save is written as
  // usual, so one failure does not block the queue.
  disk_->failNextWrites = 1;
  const Future<void> failed = holder.saveHomeTab(2);
  const Future<void> next = holder.saveHomeTab(1);
  clock_.flush();
  EXPECT_TRUE(failed.isCompleted());
  EXPECT_TRUE(next.isCompleted());
  EXPECT_EQ(holder.state(), homeRoute(1));
  EXPECT_EQ(stored(), homeRoute(1));
}

// The account purge removes the key and discards the holder; a save still queued
// must not put the old route back.
TEST_F(RouteRestorationTest, ADiscardedHolderWritesNothingMore) {
  auto c = container();
  const Future<void> saved =
      c->read(routeRestorationProvider).saveTerminalRoute(QStringLiteral("c1"), std::nullopt, std::nullopt, std::nullopt);
  // Discards the holder while its save is still queued. The flush then completes the future, so a
  // waiting caller is released, but nothing reaches the store.
  c->invalidate(routeRestorationProvider);
  clock_.flush();
  EXPECT_TRUE(saved.isCompleted());
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_EQ(c->state(routeRestorationProvider), SavedRoute{});
}

}  // namespace
}  // namespace wendrake
