#include <gtest/gtest.h>

#include "app/providers/pane_focus_provider.h"
#include "runtime/providers/provider_container.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

struct FocusWarning {
  QString source;
  QString event;
  Json ctx;
};

class PaneFocusTest : public ::testing::Test {
 protected:
  PaneFocusSinks sinks() {
    return {
        .msSincePointer = [this] { return pointerAge; },
        .pointerStamp =
            [this] {
              Json stamp = Json::object();
              if (pointerAge) stamp["ms_since_pointer"] = *pointerAge;
              return stamp;
            },
        .warn = [this](const QString& source, const QString& event,
                       const Json& ctx) { warnings.push_back({source, event, ctx}); },
    };
  }

  std::optional<qint64> pointerAge;
  std::vector<FocusWarning> warnings;
};

TEST(PaneFocusIntentTest, AdmissionTable) {
  struct Case {
    const char* cause;
    bool held;
    std::optional<qint64> age;
    bool admitted;
  };
  const std::vector<Case> cases = {
      {"route-bind", false, std::nullopt, true},
      {"anything", false, std::nullopt, true},
      {"route-bind", true, 0, false},
      {"made-up", true, 0, false},
      {"tap", true, std::nullopt, true},
      {"history", true, std::nullopt, true},
      {"queue-dock", true, std::nullopt, true},
      {"deep-link-restore", true, std::nullopt, true},
      {"window-switch-ranked", true, std::nullopt, true},
      {"canvas-cover", true, 0, true},
      {"canvas-cover", true, 3000, true},
      {"canvas-cover", true, 3001, false},
      {"canvas-cover", true, std::nullopt, false},
      {"canvas-cover", false, std::nullopt, true},
      {"Tap", true, std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(admitsFocusIntent(c.cause, c.held, c.age), c.admitted)
        << c.cause << " held=" << c.held << " age=" << c.age.value_or(-1);
  }
}

TEST(PaneFocusIntentTest, LookupsReadOnlyTheirConnection) {
  const PaneFocusMap focus = {{"c1", {"%1", "tap"}}};
  EXPECT_EQ(focusedPaneOf(focus, "c1"), "%1");
  EXPECT_EQ(focusedPaneOf(focus, "c2"), std::nullopt);
  EXPECT_TRUE(focusAllowsAttach("c2", focus, "%9"));
  EXPECT_TRUE(focusAllowsAttach("c1", focus, "%1"));
  EXPECT_FALSE(focusAllowsAttach("c1", focus, "%2"));
  EXPECT_EQ(attachConvergenceTarget("c2", focus, "%2"), std::nullopt);
  EXPECT_EQ(attachConvergenceTarget("c1", focus, "%1"), std::nullopt);
  EXPECT_EQ(attachConvergenceTarget("c1", focus, "%2"), "%1");
  EXPECT_EQ(PaneFocusEntry({"%3", "tap"}).toText(), "PaneFocusEntry(%3, cause: tap)");
}

TEST_F(PaneFocusTest, FocusPublishesAdmittedChangesAndReportsRefusals) {
  PaneFocusNotifier notifier(sinks());
  int published = 0;
  Subscription sub = notifier.addListener([&] { ++published; });

  notifier.focus("route-bind", "c1", "%1");
  EXPECT_EQ(notifier.state().at("c1"), (PaneFocusEntry{"%1", "route-bind"}));
  notifier.focus("tap", "c1", "%1");  // same pane, new cause
  EXPECT_EQ(notifier.state().at("c1").cause, "tap");
  EXPECT_EQ(published, 2);

  pointerAge = 12;
  notifier.focus("route-bind", "c1", "%2");
  EXPECT_EQ(notifier.state().at("c1").paneId, "%1");
  EXPECT_EQ(published, 2);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].source, "pane.focus");
  EXPECT_EQ(warnings[0].event, "intent_refused");
  EXPECT_EQ(warnings[0].ctx.dump(),
            R"({"conn_id":"c1","pane_id":"%2","cause":"route-bind","held_by":"%1","ms_since_pointer":12})");

  notifier.focus("history", "c1", "%2");
  notifier.focus("history", "c1", "%2");  // identical: nothing
  EXPECT_EQ(published, 3);
  notifier.focus("route-bind", "c2", "%7");
  EXPECT_EQ(notifier.state().at("c1"), (PaneFocusEntry{"%2", "history"}));
  EXPECT_EQ(notifier.state().at("c2"), (PaneFocusEntry{"%7", "route-bind"}));

  pointerAge = 3001;
  notifier.focus("canvas-cover", "c1", "%3");
  EXPECT_EQ(notifier.state().at("c1").paneId, "%2");
  pointerAge = 3000;
  notifier.focus("canvas-cover", "c1", "%3");
  EXPECT_EQ(notifier.state().at("c1"), (PaneFocusEntry{"%3", "canvas-cover"}));
  EXPECT_EQ(warnings.size(), 2u);
}

TEST(PaneFocusProviderTest, OutlivesItsWatchers) {
  ProviderContainer container;
  PaneFocusNotifier* first = &container.read(paneFocusProvider);
  first->focus("tap", "c1", "%1");
  // An auto-dispose holder would go on a later turn without a watcher.
  testing::pumpEvents(30);
  EXPECT_EQ(&container.read(paneFocusProvider), first);
  EXPECT_EQ(focusedPaneOf(container.state(paneFocusProvider), "c1"), "%1");
}

}  // namespace
}  // namespace wendrake
