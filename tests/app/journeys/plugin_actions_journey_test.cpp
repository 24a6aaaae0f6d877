// The demo project's plugin controls answer where they are pressed: an action run on
// the hub shows that it runs and then its result, and a changed file chosen in the
// plugin's list becomes the project's selection.
#include <QAbstractButton>
#include <QWidget>

#include "app/components/project_plugins/plugin_contribution_view.h"
#include "tests/app/journeys/journey_fixture.h"
#include "tests/peers/tmux_server.h"
#include "tests/peers/tmux_test_daemon.h"

namespace wendrake::testing {
namespace {

class PluginActionsJourney : public JourneyTest {
 protected:
  // Opens the demo pane from its card and waits for its plugin controls.
  void openDemoPane() {
    QWidget* card = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (card = findContaining(daemon().tmux().homePath() + QStringLiteral(", "))) != nullptr; }))
        << "no card for the demo pane";
    click(card);
    ASSERT_NE(waitForWidget(QStringLiteral("Select project or work item")), nullptr) << "no pane header";
    if (waitForWidget(QStringLiteral("Dismiss extension notice"), 2'000)) click(QStringLiteral("Dismiss extension notice"));
  }

  // The plugin action button that reads `label`, as drawn now (the rail rebuilds it).
  QAbstractButton* actionButton(const QString& label) const {
    for (QWidget* w : findAll(label)) {
      if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->objectName().startsWith(QStringLiteral("plugin-action-")))
        return b;
    }
    return nullptr;
  }

  // A widget reading `text` inside a widget named `container`.
  QWidget* within(const QString& container, const QString& text) const {
    for (QWidget* w : findAll(text)) {
      for (const QWidget* up = w; up; up = up->parentWidget())
        if (up->objectName() == container) return w;
    }
    return nullptr;
  }
};

TEST_F(PluginActionsJourney, FetchAsksThenShowsThatItRunsAndItsResult) {
  signIn();
  openDemoPane();
  QAbstractButton* fetch = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (fetch = actionButton(QStringLiteral("Fetch"))) != nullptr; }))
      << "no Fetch action on the pane";
  click(fetch);
  // Fetch writes to the project: it is confirmed first.
  ASSERT_NE(waitForWidget(QStringLiteral("Run")), nullptr) << "no confirmation for Fetch";
  ASSERT_TRUE(click(QStringLiteral("Run")));
  EXPECT_TRUE(waitForText(QStringLiteral("Fetch succeeded\nFetched origin: up to date")))
      << "no result message for Fetch";
  // The button that was pressed shows the success mark.
  EXPECT_TRUE(waitUntil([&] {
    QAbstractButton* b = actionButton(QStringLiteral("Fetch"));
    return b && b->property("pluginActionPhase").toInt() == static_cast<int>(PluginActionPhase::success);
  })) << "the Fetch button does not show its result";
  picture(QStringLiteral("fetch-result"));

  // A changed file chosen in the plugin's list becomes the project's selection, which
  // the plugin names in the pane's header.
  QAbstractButton* changes = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (changes = actionButton(QStringLiteral("Changes"))) != nullptr; }));
  click(changes);
  QWidget* row = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (row = within(QStringLiteral("plugin-popup-list"), QStringLiteral("src/main.cpp"))); }))
      << "the list of changed files did not open";
  EXPECT_NE(find(QStringLiteral("None — clear the association")), nullptr) << "a list that selects can clear";
  picture(QStringLiteral("changed-files"));
  click(row);
  EXPECT_TRUE(waitUntil([&] { return !find(QStringLiteral("Changed files")) && find(QStringLiteral("Selected file")); }))
      << "the chosen file is not shown as the project's selection";
  picture(QStringLiteral("file-selected"));
}

}  // namespace
}  // namespace wendrake::testing
