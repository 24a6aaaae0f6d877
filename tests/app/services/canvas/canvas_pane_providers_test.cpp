// What other screens ask of the canvas: whether the current space has staged panes,
// which card covers it, and the card and the project of a pane, over the real stage,
// saved machines and fleet state and a feed of the test's own.
#include <gtest/gtest.h>

#include <memory>

#include "app/canvas/core/canvas_item.h"
#include "app/models/connection.h"
#include "app/models/mesh_state.h"
#include "app/providers/canvas_workspace_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/services/canvas/canvas_stage_notifier.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// Builds the parts of a card these tests look at. The machine argument is a saved machine's name
// such as "studio", not its connection id, because a pane's card is looked up through that name.
CanvasItem card(const char* id, const char* project, const char* machine, const char* pane) {
  CanvasItem item;
  item.id = QString::fromLatin1(id);
  item.project = QString::fromLatin1(project);
  item.title = QStringLiteral("card ") + item.id;
  item.machine = QString::fromLatin1(machine);
  item.paneId = QString::fromLatin1(pane);
  return item;
}

TmuxPane tmuxPane(const char* id, int index) { return TmuxPane{.index = index, .id = QString::fromLatin1(id)}; }

TmuxSession session(const QString& name, QList<TmuxPane> panes) {
  TmuxWindow window{.index = 0, .name = QStringLiteral("w"), .paneCount = int(panes.size()), .panes = panes};
  return TmuxSession{.name = name, .windowCount = 1, .windows = {window}};
}

class CanvasPaneProviders : public ::testing::Test {
 protected:
  void SetUp() override {
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    // The feed override returns a copy of the feed member at the moment it runs. The store is
    // passed as a raw pointer, so prefs has to outlive the container.
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWithValue(preferenceStoreProvider, prefs.get()),
        std::make_shared<ValueOverride<CanvasFeed>>(&canvasFeedProvider, [this](Ref&) { return feed; })});
    // Adding is a coroutine, so each add is awaited before the next. The ids c1 and c2 are what a
    // PaneRef carries; the names are what the cards carry.
    for (const auto& [id, name] : {std::pair{"c1", "studio"}, std::pair{"c2", "laptop"}}) {
      auto added = testing::start(container->read(connectionsProvider)
                                      .add(Connection{.id = QString::fromLatin1(id), .name = QString::fromLatin1(name)}));
      ASSERT_TRUE(testing::waitFor([&] { return added->has_value(); }));
    }
    // c1 holds %1 in "  api " and %2 in a session whose name is blank.
    MachineState machine;
    // c2 gets no machine state at all, which the project test uses as its machine without a tree.
    machine.connectionId = QStringLiteral("c1");
    machine.liveness = MachineLiveness::online;
    machine.sessionTree = QList<TmuxSession>{session(QStringLiteral("  api "), {tmuxPane("%1", 0)}),
                                             session(QStringLiteral("  "), {tmuxPane("%2", 0)})};
    InsertionMap<QString, MachineState> machines;
    machines.insert(machine.connectionId, machine);
    container->read(meshStateProvider).restoreMachines(std::move(machines));
  }

  // Replacing the member is not enough, since the provider handed out a copy: the invalidation
  // makes it run again and pick up the new items and revision.
  void setFeed(QList<CanvasItem> items) {
    feed.items = std::move(items);
    ++feed.revision;
    container->invalidate(canvasFeedProvider);
  }
  CanvasStageNotifier& stage() { return container->read(canvasStageProvider); }
  bool occupied() { return container->read(canvasStageOccupiedProvider); }
  std::optional<QString> covering() {
    const std::optional<CanvasItem> item = container->read(canvasCoveringItemProvider);
    return item ? std::optional<QString>(item->id) : std::nullopt;
  }
  // Takes a connection id, not a machine name, and reduces the card found to its id so that
  // expectations can compare plain strings.
  std::optional<QString> itemOf(const char* connection, const char* pane) {
    const std::optional<CanvasItem> item =
        container->read(canvasItemForPaneProvider(PaneRef{QString::fromLatin1(connection), QString::fromLatin1(pane)}));
    return item ? std::optional<QString>(item->id) : std::nullopt;
  }

  FakeClock clock;
  // Declared before the container, as is feed, so both are destroyed after it: the container holds
  // a pointer to the store and an override that reads feed.
  std::unique_ptr<PreferenceStore> prefs;
  CanvasFeed feed;
  std::unique_ptr<ProviderContainer> container;
};

TEST_F(CanvasPaneProviders, TheCoveringCardIsTheCurrentStagedOneElseTheLastStagedOfTheFeed) {
  setFeed({card("a", "api", "studio", "%1"), card("b", "api", "studio", "%3"), card("w", "web", "studio", "%4")});
  EXPECT_FALSE(occupied());
  EXPECT_EQ(covering(), std::nullopt);

  struct Step {
    const char* name;
    std::function<void()> act;
    bool occupied;
    std::optional<QString> covering;
  };
  // The steps share one stage and build on each other, so their order matters. After "gone" is
  // ejected it is the current id of api, but the feed has no such card; of the staged a and b, b
  // is later in the feed and covers. Travelling to web and back leaves that as it was, so b covers
  // again.
  const Step steps[] = {
      {"one staged", [&] { stage().eject("api", "a", 6); }, true, "a"},
      {"the newer staged is current", [&] { stage().eject("api", "b", 6); }, true, "b"},
      {"focus goes back", [&] { stage().focus("api", "a"); }, true, "a"},
      {"a current id the feed lacks: the last staged card of the feed", [&] { stage().eject("api", "gone", 6); }, true,
       "b"},
      {"another, empty space", [&] { stage().travel("web"); }, false, std::nullopt},
      {"back again", [&] { stage().travel("api"); }, true, "b"},
      {"the current card again", [&] { stage().focus("api", "a"); }, true, "a"},
      {"the current card closed", [&] { stage().close("api", "a"); }, true, "b"},
      {"the whole project closed", [&] { stage().closeColony("api"); }, false, std::nullopt},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(occupied(), step.occupied) << step.name;
    EXPECT_EQ(covering(), step.covering) << step.name;
  }
}

TEST_F(CanvasPaneProviders, APanesCardIsFoundByItsSavedMachinesNameTheCoveringCardFirst) {
  // Two cards of pane %1 on studio (a window's two views), one of %1 on laptop.
  setFeed({card("first", "api", "studio", "%1"), card("second", "api", "studio", "%1"),
           card("lap", "api", "laptop", "%1")});
  // c1 is saved as studio, which both first and second name; with nothing staged yet, feed order
  // decides.
  EXPECT_EQ(itemOf("c1", "%1"), "first") << "the first in feed order";
  EXPECT_EQ(itemOf("c2", "%1"), "lap");
  EXPECT_EQ(itemOf("c9", "%1"), std::nullopt) << "no saved machine";
  EXPECT_EQ(itemOf("c1", "%7"), std::nullopt) << "no card";
  stage().eject("api", "second", 6);
  EXPECT_EQ(itemOf("c1", "%1"), "second") << "the covering card comes first";
  // second still covers the space here, but it is on studio, so the lookup for laptop passes over
  // it.
  EXPECT_EQ(itemOf("c2", "%1"), "lap") << "but only for its own machine";
}

TEST_F(CanvasPaneProviders, APanesProjectIsItsSessionsTrimmedName) {
  const auto projectOf = [&](const char* connection, const char* pane) {
    return container->read(projectForPaneProvider(PaneRef{QString::fromLatin1(connection), QString::fromLatin1(pane)}));
  };
  // The tree holds this session as "  api ", so the spaces must go before the name can match a
  // card's project.
  EXPECT_EQ(projectOf("c1", "%1"), std::optional<QString>("api"));
  EXPECT_EQ(projectOf("c1", "%2"), std::nullopt) << "a blank session name";
  EXPECT_EQ(projectOf("c1", "%9"), std::nullopt) << "no such pane";
  EXPECT_EQ(projectOf("c2", "%1"), std::nullopt) << "a machine without a tree";
}

}  // namespace
}  // namespace wendrake
