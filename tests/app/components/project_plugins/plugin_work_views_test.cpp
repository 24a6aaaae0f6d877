// The work feed's plugin views: a row's badges and the work item page's section with
// its strip, against the test hub.
#include "app/components/project_plugins/plugin_row_badges.h"

#include <gtest/gtest.h>

#include <QAbstractButton>

#include "app/components/project_plugins/plugin_action_strip.h"
#include "app/components/project_plugins/plugin_contribution_view.h"
#include "tests/app/components/project_plugins/plugin_test_hub.h"

namespace wendrake {
namespace {

// Sets up one plugin whose report fills three slots: one row badge, two summary entries and one
// action. Each test builds a view that should take its own slot's entries and leave the others, so
// a view that ignored slots would show too many.
class PluginWorkViewsTest : public testing::PluginHubFixture {
 protected:
  void SetUp() override {
    PluginHubFixture::SetUp();
    plugins.addPlugin("git", "1");
    plugins.setReport("git", Json{{"head", "abc"}}, testing::parseJson(R"([
      {"plugin_id":"git","contribution_id":"b","slot":"work.row.badges","decoration":{"icon":"tag","label":"main","tone":"info"}},
      {"plugin_id":"git","contribution_id":"s1","slot":"project.summary","decoration":{"icon":"check","label":"tests"}},
      {"plugin_id":"git","contribution_id":"s2","slot":"project.summary","decoration":{"icon":"doc","label":"spec"}},
      {"plugin_id":"git","contribution_id":"d","slot":"work.detail.actions","action":{"action_id":"x","label":"Changes"}}])"));
    applyCatalog();
    root->setLayout(new QVBoxLayout);
  }
};

TEST_F(PluginWorkViewsTest, RowBadgesNeedAFolderAndShowOnlyTheirSlot) {
  auto* none = new PluginRowBadges(*container, QString("lab"), std::nullopt, QString("%1"));
  root->layout()->addWidget(none);
  // Settles before counting, so a request sent slightly late would still be seen.
  harness->settle();
  EXPECT_TRUE(none->isHidden());
  EXPECT_EQ(requests("/v1/project-plugins/report"), 0u) << "a row without a folder asks nothing";
  auto* badges = new PluginRowBadges(*container, QString("lab"), QString("/home/u/p"), QString("%1"));
  root->layout()->addWidget(badges);
  // The report arrives asynchronously, so the count is polled. Of the four contributions only "b"
  // is in the row slot, hence 1.
  ASSERT_TRUE(testing::waitFor([&] { return badges->badgeCount() == 1; }));
  EXPECT_TRUE(badges->isVisible());
  // Checks the widgets as well as the counter, since badgeCount() alone would not show that a
  // decoration was built.
  ASSERT_EQ(badges->findChildren<PluginInlineDecoration*>().size(), 1);
  EXPECT_EQ(badges->findChildren<PluginInlineDecoration*>()[0]->label(), QStringLiteral("main"));
}

TEST_F(PluginWorkViewsTest, TheWorkItemSectionShowsSummaryChipsOverItsActions) {
  QWidget* section = makeWorkItemPluginSection(*container, "lab", "/home/u/p", QString("%1"));
  root->layout()->addWidget(section);
  auto* chips = section->findChild<PluginContributionsSection*>();
  ASSERT_NE(chips, nullptr);
  // The two chips are "s1" and "s2"; the badge "b" and the action "d" must not add to them.
  ASSERT_TRUE(testing::waitFor([&] { return chips->chipCount() == 2; }));
  // The button's object name ends in the contribution id "d", not in the action id "x".
  ASSERT_TRUE(testing::waitFor([&] { return harness->find<QAbstractButton>("plugin-action-d") != nullptr; }));
  harness->settle();
  EXPECT_EQ(section->findChildren<PluginDecorationChip*>().size(), 2);
  harness->renderToPng(QStringLiteral("plugin_work_item_section"));
}

}  // namespace
}  // namespace wendrake
