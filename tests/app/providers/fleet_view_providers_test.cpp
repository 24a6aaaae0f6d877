/*
 * Tests the pane views derived from the machines in the mesh state, the saved connections and the
 * language settings. The fixture saves two connections and restores four machines, chosen so that
 * some panes are left out or get only one kind of key. The tests then change inputs through their
 * own providers and read the derived views again, both as a whole title map and pane by pane. The
 * last test compares a single walk over a machine with the separate view of each pane.
 */
#include "app/providers/fleet_view_providers.h"

#include <gtest/gtest.h>

#include "app/providers/connections_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/settings_provider.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/app/providers/mesh_state_test_support.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

MachineState fleetMachine(const char* connectionId, MachineLiveness liveness, QList<TmuxSession> tree,
                          std::optional<TmuxCursor> cursor) {
  MachineState m;
  m.connectionId = QString::fromLatin1(connectionId);
  m.liveness = liveness;
  m.sessionTree = std::move(tree);
  m.cursor = std::move(cursor);
  return m;
}

class FleetViewProvidersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(
                                                std::make_shared<MemoryPreferenceBackend::Disk>()))
                          .value());
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWithValue(preferenceStoreProvider, prefs.get()),
        overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure))});
    // The two saves start together and are awaited together below; both must be done before a test
    // reads the map, because node keys come from saved connections.
    auto first = testing::start(container->read(connectionsProvider).add(
        testing::savedConnection("c1", "Laptop", "my-laptop")));
    Connection direct = testing::savedConnection("c2", "Lab");
    direct.directDaemonWsUrl = QStringLiteral("ws://10.0.0.5:7070");
    auto second = testing::start(container->read(connectionsProvider).add(direct));
    ASSERT_TRUE(testing::waitFor([&] { return first->has_value() && second->has_value(); }));
    InsertionMap<QString, MachineState> machines;
    using testing::tmuxPane, testing::tmuxWindow, testing::tmuxSession, testing::cursorAt;
    // Pane %9 sits in an internal session and must not appear in the map. The cursor is on pane
    // index 1 of window 0, which is %2.
    machines.insert(QStringLiteral("c1"),
                    fleetMachine("c1", MachineLiveness::online,
                                 {tmuxSession("main", {tmuxWindow(0, {tmuxPane("%1"), tmuxPane("%2")})}),
                                  tmuxSession("__wendrake_internal_lease__x", {tmuxWindow(0, {tmuxPane("%9")})})},
                                 cursorAt("main", 0, 1, "%2")));
    machines.insert(QStringLiteral("c2"), fleetMachine("c2", MachineLiveness::stale,
                                                       {tmuxSession("dev", {tmuxWindow(0, {tmuxPane("%4")})})},
                                                       std::nullopt));
    // Online but not among the saved connections: its pane gets a key by connection id and none by
    // node.
    machines.insert(QStringLiteral("gone"), fleetMachine("gone", MachineLiveness::online,
                                                         {tmuxSession("x", {tmuxWindow(0, {tmuxPane("%7")})})},
                                                         std::nullopt));
    // Offline although it has a session tree, so its pane is left out because of liveness, not for
    // want of data.
    machines.insert(QStringLiteral("c3"), fleetMachine("c3", MachineLiveness::offline,
                                                       {tmuxSession("y", {tmuxWindow(0, {tmuxPane("%5")})})},
                                                       std::nullopt));
    container->read(meshStateProvider).restoreMachines(std::move(machines));
  }

  FakeClock clock;
  FakeSecureStore secure;
  std::unique_ptr<PreferenceStore> prefs;
  std::unique_ptr<ProviderContainer> container;
};

TEST_F(FleetViewProvidersTest, TitleMapKeysEveryLivePaneByConnectionAndNode) {
  const PaneTitleMap map = container->read(paneTitleMapProvider);
  QStringList byId = map.byConnId.keys();
  QStringList byName = map.byConnName.keys();
  byId.sort();
  byName.sort();
  // Internal sessions and offline machines have no panes; an unsaved machine has no node key.
  EXPECT_EQ(byId, (QStringList{"c1:%1", "c1:%2", "c2:%4", "gone:%7"}));
  EXPECT_EQ(byName, (QStringList{"10.0.0.5:%4", "my-laptop:%1", "my-laptop:%2"}));
  EXPECT_TRUE(map.byConnId.value("c1:%2").active);
  EXPECT_FALSE(map.byConnId.value("c1:%1").active);
  EXPECT_FALSE(map.byConnId.value("c2:%4").active);  // no cursor, no active pane
  EXPECT_EQ(map.byConnName.value("my-laptop:%2"), map.byConnId.value("c1:%2"));
}

// A rebuild reuses the views of unchanged panes; whatever a view is built from must
// still reach it: a new briefing, a moved cursor, a renamed window, another language.
TEST_F(FleetViewProvidersTest, TitleMapFollowsEveryInputOfAView) {
  // The subscription keeps the map watched between the reads, so the later reads test rebuilds and
  // not a first build.
  auto sub = container->listen(paneTitleMapProvider, [](const PaneTitleMap&) {});
  const PaneTitleMap before = container->read(paneTitleMapProvider);
  EXPECT_EQ(before.byConnId.value("c1:%1").primaryLabel, "w");
  EXPECT_TRUE(before.byConnId.value("c1:%2").active);

  auto machines = container->read(meshStateProvider).state().machines;
  // Machines are values: c1 and the whole map are copies, so an edit has no effect until it is
  // inserted under its key again and restored into the provider.
  MachineState c1 = *machines.find(QStringLiteral("c1"));
  PaneStateProjection briefing;
  briefing.paneId = QStringLiteral("%1");
  briefing.title = QStringLiteral("Fix login");
  briefing.titles.insert(QStringLiteral("ja"), QStringLiteral("ログイン修正"));
  c1.hubData.briefings.insert(QStringLiteral("%1"), briefing);
  c1.cursor = testing::cursorAt("main", 0, 0, "%1");
  machines.insert(QStringLiteral("c1"), c1);
  MachineState c2 = *machines.find(QStringLiteral("c2"));
  (*c2.sessionTree)[0].windows[0].name = QStringLiteral("editor");
  machines.insert(QStringLiteral("c2"), c2);
  container->read(meshStateProvider).restoreMachines(machines);

  const PaneTitleMap after = container->read(paneTitleMapProvider);
  EXPECT_EQ(after.byConnId.value("c1:%1").primaryLabel, "Fix login");
  EXPECT_EQ(after.byConnId.value("c1:%1").titleSource, PaneTitleSource::generated);
  EXPECT_TRUE(after.byConnId.value("c1:%1").active);
  EXPECT_FALSE(after.byConnId.value("c1:%2").active);
  // c2 has no briefing, so its label is the window name and follows the rename.
  EXPECT_EQ(after.byConnId.value("c2:%4").primaryLabel, "editor");
  EXPECT_EQ(after.byConnId.value("gone:%7"), before.byConnId.value("gone:%7"));
  EXPECT_EQ(after.byConnName.value("my-laptop:%1"), after.byConnId.value("c1:%1"));

  // Only the briefing's title differs now, with the same pane, cursor and window. A view reused on
  // those alone would still say "Fix login".
  briefing.title = QStringLiteral("Fix signup");
  c1.hubData.briefings.insert(QStringLiteral("%1"), briefing);
  machines.insert(QStringLiteral("c1"), c1);
  container->read(meshStateProvider).restoreMachines(machines);
  EXPECT_EQ(container->read(paneTitleMapProvider).byConnId.value("c1:%1").primaryLabel, "Fix signup");

  // No machine changes this time. The Japanese title has been in the briefing since the first
  // edit, and it shows once the secondary language selects it.
  auto ja = testing::start(container->read(settingsProvider).setSecondaryLanguageFixed(AppLanguage::ja));
  ASSERT_TRUE(testing::waitFor([&] { return ja->has_value(); }));
  EXPECT_EQ(container->read(paneTitleMapProvider).byConnId.value("c1:%1").secondaryTitle,
            QStringLiteral("ログイン修正"));
}

TEST_F(FleetViewProvidersTest, OnePaneViewAndWhatRebuildsIt) {
  const PaneRef cursorPane{QStringLiteral("c1"), QStringLiteral("%2")};
  EXPECT_TRUE(container->read(paneViewProvider(cursorPane)).active);
  // Each of these is missing for another reason: %9 is in an internal session, c3 is offline, and
  // nobody is an unknown machine. All give the empty view for the asked reference, not an error.
  for (const PaneRef& missing : {PaneRef{"c1", "%9"}, PaneRef{"c3", "%5"}, PaneRef{"nobody", "%1"}}) {
    EXPECT_EQ(container->read(paneViewProvider(missing)), PaneView::empty(missing)) << missing.pane.toStdString();
  }

  // The listener is not called on registration, so the count starts at zero and one language
  // change gives exactly one call.
  int languageChanges = 0;
  auto sub = container->listen(paneViewLanguagesProvider, [&](const PaneViewLanguages&) { ++languageChanges; });
  auto dark = testing::start(container->read(settingsProvider).setDarkMode(true));
  ASSERT_TRUE(testing::waitFor([&] { return dark->has_value(); }));
  EXPECT_EQ(languageChanges, 0);  // another setting leaves the views alone
  auto ja = testing::start(container->read(settingsProvider).setSecondaryLanguageFixed(AppLanguage::ja));
  ASSERT_TRUE(testing::waitFor([&] { return ja->has_value(); }));
  EXPECT_EQ(languageChanges, 1);
  EXPECT_EQ(container->read(paneViewLanguagesProvider).secondary, QStringLiteral("ja"));
}

TEST_F(FleetViewProvidersTest, AMachinesViewsInOneWalkAreThoseOfEachPane) {
  using testing::tmuxPane, testing::tmuxWindow, testing::tmuxSession, testing::cursorAt;
  // A window linked into two sessions shows its panes twice; the first sight names them.
  InsertionMap<QString, MachineState> machines = container->read(meshStateProvider).state().machines;
  const TmuxWindow shared = tmuxWindow(0, {tmuxPane("%11"), tmuxPane("%12")});
  // The cursor is in beta, while the shared window is met first in alpha. Five pane entries in the
  // tree give three views, for %11, %12 and %13.
  machines.insert(QStringLiteral("linked"),
                  fleetMachine("linked", MachineLiveness::online,
                               {tmuxSession("alpha", {shared}), tmuxSession("beta", {shared, tmuxWindow(1, {tmuxPane("%13")})})},
                               cursorAt("beta", 0, 1, "%12")));
  container->read(meshStateProvider).restoreMachines(std::move(machines));
  const MeshState& mesh = container->read(meshStateProvider).state();
  const PaneViewLanguages& languages = container->read(paneViewLanguagesProvider);
  const struct {
    const char* machine;
    QStringList panes;
  } rows[] = {{"c1", {"%1", "%2"}}, {"c2", {"%4"}}, {"linked", {"%11", "%12", "%13"}}};
  for (const auto& row : rows) {
    const MachineState* machine = mesh.machine(QString::fromLatin1(row.machine));
    ASSERT_NE(machine, nullptr) << row.machine;
    const QHash<QString, PaneView> views = fleetPaneViews(*machine, languages);
    // The loop below looks only at the expected panes, so the size check is what finds an extra
    // one, such as the internal %9 of c1.
    EXPECT_EQ(views.size(), row.panes.size()) << row.machine;
    for (const QString& pane : row.panes) {
      const PaneView one = container->read(paneViewProvider(PaneRef{QString::fromLatin1(row.machine), pane}));
      // A pane missing from the walk falls back to a view with an empty reference, which differs
      // from the real view and fails the comparison.
      EXPECT_EQ(views.value(pane, PaneView::empty({})), one) << row.machine << " " << pane.toStdString();
    }
  }
}

}  // namespace
}  // namespace wendrake
