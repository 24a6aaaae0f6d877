// The terminal header's plugin chips against the test hub: what they show, reuse of
// unchanged chips, taps to destinations, the settings menu, and discovery.
#include "app/components/project_plugins/plugin_terminal_chips.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>

#include "app/components/chip_flow.h"
#include "app/components/project_plugins/plugin_contribution_view.h"
#include "app/providers/extension_discovery_provider.h"
#include "app/providers/project_plugin_contributions_provider.h"
#include "app/screens/settings/extension_detail_screen.h"
#include "app/screens/settings/extensions_screen.h"
#include "app/services/extensions/extension_discovery.h"
#include "runtime/ui/frame_scheduler.h"
#include "tests/app/components/project_plugins/plugin_test_hub.h"

namespace wendrake {
namespace {

using testing::parseJson;

// Fixture with two plugins on the hub: git, which has header chips, and lint, which reports
// without any. The tests ask for chips through build() or settled(), place them with show(), and
// read what happened from the changes counter and the opened list.
class PluginTerminalChipsTest : public testing::PluginHubFixture {
 protected:
  void SetUp() override {
    // Overrides have to be added before the base SetUp, which moves them into the provider
    // container. This one supplies the real extensions page, so the settings menu can be followed
    // to the plugin's detail page.
    extra.push_back(overrideWithValue(extensionsScreenProvider, std::function<QWidget*(std::optional<QString>)>(
                                                                    [](std::optional<QString> pluginId) -> QWidget* {
                                                                      return new ExtensionsScreen(std::move(pluginId));
                                                                    })));
    PluginHubFixture::SetUp();
    plugins.addPlugin("git", "1");
    // Git was added first and so has index 0. A display name that differs from the id lets the
    // menu test tell the two apart.
    plugins.catalog()["plugins"][0]["display_name"] = "Git status";
    plugins.addPlugin("lint", "1");
    plugins.setReport("lint", Json{{"n", 0}}, Json::array());
    // Three contributions belong to the header slot and the fourth to another one, so three chips
    // are expected. The first two differ in their view: "recent" is a registered destination,
    // "trash" is not.
    plugins.setReport("git", Json{{"head", "abc"}}, parseJson(R"([
      {"plugin_id":"git","contribution_id":"recent","slot":"terminal.header.badges",
       "decoration":{"icon":"clock","label":"recent"},
       "action":{"action_id":"r","label":"Recent","destination":{"surface":"files","view":"recent"}}},
      {"plugin_id":"git","contribution_id":"trash","slot":"terminal.header.badges",
       "decoration":{"icon":"folder","label":"trash"},
       "action":{"action_id":"t","label":"Trash","destination":{"surface":"files","view":"trash"}}},
      {"plugin_id":"git","contribution_id":"branch","slot":"terminal.header.badges",
       "decoration":{"icon":"tag","label":"feature/a-rather-long-branch-name","tone":"info","fit":"marquee"}},
      {"plugin_id":"git","contribution_id":"act","slot":"terminal.context.actions",
       "action":{"action_id":"x","label":"X"}}])"));
    // Comes after the base SetUp, which clears the catalog, and after both plugins are added, so
    // that the payload contains them.
    applyCatalog();
    host = new QWidget(root);
    root->setLayout(new QHBoxLayout);
    root->layout()->addWidget(host);
  }
  // Called afresh for every access. The tests rely on getting the same instance for the same host,
  // since the built chips and the build counter must carry over between calls.
  PluginTerminalChips& chips() { return PluginTerminalChips::of(host, *container, [this] { ++changes; }); }
  // The first three arguments must match the key made in UnchangedReportsRebuildNothing. Otherwise
  // that test would invalidate a provider these chips do not watch.
  std::vector<QWidget*> build() {
    return chips().chipsFor("lab", "/home/u/p", QString("%1"), [this](QString s, QString v) { opened.emplace_back(s, v); });
  }
  std::vector<QWidget*> settled() {
    build();  // the first build starts watching
    // The counter is checked first, so no rebuild is asked for until a change was announced.
    EXPECT_TRUE(testing::waitFor([&] { return changes > 0 && !build().empty(); }));
    return build();
  }
  void show(const std::vector<QWidget*>& list) {
    // The cast holds because only this method gives the host a layout. A widget keeps its first
    // layout, so a second call has to reuse it.
    auto* flow = host->layout() ? static_cast<ChipFlow*>(host->layout()) : new ChipFlow(host);
    flow->setChips(QList<QWidget*>(list.begin(), list.end()));
    harness->settle();
  }

  QWidget* host = nullptr;
  int changes = 0;
  // The surface and view of each destination that a tap opened, in order.
  std::vector<std::pair<QString, QString>> opened;
};

TEST_F(PluginTerminalChipsTest, ChipsOfTheHeaderSlotWithTapsOnlyForRegisteredDestinations) {
  // Either name being empty stops the work before anything is watched. This and the request count
  // come before build(), which starts the loading.
  EXPECT_TRUE(chips().chipsFor("lab", "", QString("%1"), {}).empty());
  EXPECT_TRUE(chips().chipsFor("", "/home/u/p", QString("%1"), {}).empty());
  EXPECT_EQ(requests("/v1/project-plugins/report"), 0u) << "no folder, no request";
  EXPECT_TRUE(build().empty()) << "nothing while loading";
  const std::vector<QWidget*> list = settled();
  // The ASSERT protects the indexing below, which relies on the chips keeping the order of the
  // report.
  ASSERT_EQ(list.size(), 3u);
  show(list);
  auto* recent = list[0]->findChild<PluginDecorationChip*>();
  auto* trash = list[1]->findChild<PluginDecorationChip*>();
  ASSERT_TRUE(recent && trash);
  QTest::mouseClick(recent, Qt::LeftButton);
  ASSERT_TRUE(testing::waitFor([&] { return !opened.empty(); }));
  EXPECT_EQ(opened, (std::vector<std::pair<QString, QString>>{{"files", "recent"}}));
  // Nothing can be waited for when a tap should do nothing, so the widgets settle first and the
  // list must still hold just the earlier entry.
  QTest::mouseClick(trash, Qt::LeftButton);
  harness->settle();
  EXPECT_EQ(opened.size(), 1u) << "an unregistered view gives a chip without a tap";
  // The list holds the elastic wrapper itself, whose minimum is 120, while the upper limit of 220
  // belongs to the chip inside it.
  auto* elastic = qobject_cast<ChipFlowElastic*>(list[2]);
  ASSERT_NE(elastic, nullptr) << "the marquee chip yields width";
  EXPECT_EQ(elastic->minWidth(), 120);
  EXPECT_LE(list[2]->findChild<PluginDecorationChip*>()->width(), 220);
  harness->renderToPng(QStringLiteral("plugin_terminal_chips"));
}

TEST_F(PluginTerminalChipsTest, UnchangedReportsRebuildNothing) {
  // These are pointers, so the comparisons below demand the very same widgets, not chips that look
  // alike.
  const std::vector<QWidget*> first = settled();
  const int builds = chips().builds();
  const std::vector<QWidget*> again = build();
  EXPECT_EQ(again, first) << "the same chips are handed back";
  EXPECT_EQ(chips().builds(), builds);
  // An evaluation that gives the same state publishes nothing and rebuilds nothing.
  const int before = changes;
  const PluginProjectKey key = PluginProjectKey::forProject("lab", "/home/u/p", QString("%1"));
  container->read(projectPluginContributionsProvider(key)).invalidate();
  // Each evaluation asks for the report of both plugins: two requests in the first round and two
  // after the invalidation make four.
  ASSERT_TRUE(testing::waitFor([&] { return requests("/v1/project-plugins/report") >= 4u; }));
  // Flushing the fake clock and then letting real events run gives a late notification its chance
  // before the counter is compared.
  clock.flush();
  QTest::qWait(20);
  EXPECT_EQ(changes, before);
  EXPECT_EQ(build(), first);
  // A changed report builds anew.
  plugins.setReport("git", Json{{"head", "def"}}, Json::array());
  container->read(projectPluginContributionsProvider(key)).invalidate();
  ASSERT_TRUE(testing::waitFor([&] { return changes > before; }));
  // Git was the only plugin with contributions, so its empty report leaves no chip.
  EXPECT_TRUE(build().empty());
}

TEST_F(PluginTerminalChipsTest, TheMenuOpensThisPluginsSettingsAndDiscoveryHearsOfEveryReport) {
  show(settled());
  // A plugin the catalog does not know, like "gone", is named by its id.
  EXPECT_EQ(extensionChipMenuLabel(*container, "git"), QStringLiteral("Open Git status settings"));
  EXPECT_EQ(extensionChipMenuLabel(*container, "gone"), QStringLiteral("Open gone settings"));
  // All the chips shown belong to git, so whichever one is found leads to the same settings.
  auto* menu = harness->find<ExtensionChipContextMenu>("extension-chip-git");
  ASSERT_NE(menu, nullptr);
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), menu->mapToGlobal(QPoint(4, 4)));
  QApplication::sendEvent(menu, &event);
  ASSERT_TRUE(testing::waitFor([&] { return harness->find("extension-chip-menu-entry") != nullptr; }));
  harness->find<QAbstractButton>("extension-chip-menu-entry")->click();
  // The extensions page, which opens this plugin's detail page at once.
  ASSERT_TRUE(testing::waitFor([&] {
    // The pages arrive over several frames, so each poll asks for another one. Depth 3 is the
    // root, the extensions page and the detail page on top.
    FrameScheduler::instance().scheduleFrame();
    return nav->depth() == 3;
  }));
  EXPECT_EQ(nav->names().value(1), QStringLiteral("extensions"));
  auto* detail = dynamic_cast<ExtensionDetailScreen*>(nav->currentPage());
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->entry().displayName, QStringLiteral("Git status"));
  // Two pops lead back to the root, where the chips are.
  nav->pop();
  nav->pop();

  // Both plugins reported (one with no chip): discovery hears both after the frame.
  harness->window().repaint();
  // Lint counts although it has no chip: discovery goes by reports, not by what is drawn.
  ASSERT_TRUE(testing::waitFor([&] { return container->state(extensionDiscoveryProvider).introductions.size() == 2; }));
  EXPECT_EQ(container->state(extensionDiscoveryProvider).introductions[0].entry.id, QStringLiteral("git"));
  EXPECT_EQ(container->state(extensionDiscoveryProvider).introductions[1].entry.id, QStringLiteral("lint"));
}

}  // namespace
}  // namespace wendrake

namespace wendrake {
namespace {

TEST_F(PluginTerminalChipsTest, ALongPressOrTheAccessibleActionOpensTheSettingsWithoutTapping) {
  const std::vector<QWidget*> list = settled();
  show(list);
  auto* recent = list[0]->findChild<PluginDecorationChip*>();
  ASSERT_NE(recent, nullptr);
  auto* menu = harness->find<ExtensionChipContextMenu>("extension-chip-git");
  ASSERT_NE(menu, nullptr);

  // Held short of 500 ms it is a tap.
  QWidget* target = recent->childAt(recent->rect().center()) ? recent->childAt(recent->rect().center()) : recent;
  // QTest sends the event straight to the widget it is given, without looking for the child under
  // the pointer. The test therefore picks that child itself and converts the position to its
  // coordinates.
  const QPoint at = target->mapFrom(recent, recent->rect().center());
  QTest::mousePress(target, Qt::LeftButton, {}, at);
  // The fake clock moves only when told, so the press lasts exactly 400 ms however slow the
  // machine is.
  clock.advance(Millis(400));
  QTest::mouseRelease(target, Qt::LeftButton, {}, at);
  ASSERT_TRUE(testing::waitFor([&] { return !opened.empty(); }));
  EXPECT_EQ(harness->find("extension-chip-menu-entry"), nullptr);
  // Emptied so that the check after the long press sees only what that press caused.
  opened.clear();

  // Held 500 ms the menu opens at the chip's corner, and letting go runs no tap.
  QTest::mousePress(target, Qt::LeftButton, {}, at);
  clock.advance(Millis(500));
  ASSERT_TRUE(testing::waitFor([&] { return harness->find("extension-chip-menu-entry") != nullptr; }));
  QWidget* entry = harness->find("extension-chip-menu-entry");
  // The entry and the chip have different parents, so both corners are converted to window
  // coordinates before they are compared. Two pixels are allowed for a border.
  EXPECT_LE((entry->mapTo(&harness->window(), QPoint(0, 0)) - menu->mapTo(&harness->window(), QPoint(0, 0))).manhattanLength(), 2)
      << "anchored at the chip's top-left corner";
  QTest::mouseRelease(target, Qt::LeftButton, {}, at);
  // A tap that is merely delayed would show up after settling and flushing, so the empty list
  // means that none is coming.
  harness->settle();
  clock.flush();
  EXPECT_TRUE(opened.empty()) << "the long press is not a tap";
  // The menu is closed by hand, so the page opened next can only come from the accessible action.
  OverlayHost::close(entry, false);
  harness->settle();

  // Assistive technology: one custom action, "settings", that opens this plugin's page.
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(menu);
  ASSERT_NE(node, nullptr);
  ASSERT_NE(node->actionInterface(), nullptr);
  EXPECT_EQ(node->actionInterface()->actionNames(), QStringList{QStringLiteral("settings")});
  // Assistive technology needs a name to announce, otherwise the action would belong to a nameless
  // node.
  EXPECT_FALSE(node->text(QAccessible::Name).isEmpty());
  // This skips the menu entry and goes straight to the same detail page, hence depth 3 again.
  node->actionInterface()->doAction(QStringLiteral("settings"));
  ASSERT_TRUE(testing::waitFor([&] {
    FrameScheduler::instance().scheduleFrame();
    return nav->depth() == 3;
  }));
  auto* detail = dynamic_cast<ExtensionDetailScreen*>(nav->currentPage());
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->entry().id, QStringLiteral("git"));
}

}  // namespace
}  // namespace wendrake
