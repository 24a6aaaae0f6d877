// The pages as the settings home reaches them: the registry's real makers, the
// "Machines & connections" category and its "Data usage" and administrator "LLM cost"
// rows.
#include <gtest/gtest.h>

#include "app/providers/account_info_provider.h"
#include "app/screens/settings/llm_cost_screen.h"
#include "app/screens/settings/settings_rows.h"
#include "app/screens/settings/settings_screen.h"
#include "tests/app/screens/data_usage/data_usage_fixture.h"

namespace wendrake {
namespace {

// Each case mounts the settings home, opens the machines category and finds rows by their title.
// The cost store is not part of the fixture: a case that opens the cost page has to create one on
// the hub before mounting.
class UsagePagesRoadTest : public ::testing::Test, public testing::UsagePagesFixture {
 protected:
  // The stand-ins, but the two pages of this area as the registry makes them.
  static SettingsPages registryPages() {
    // This container ends with the function, so the two makers copied out of it must work without
    // it; they run later under the container of the mounted home.
    ProviderContainer real;
    const SettingsPages made = real.read(settingsPagesProvider);
    SettingsPages pages = testing::allStandInPages();
    pages.dataUsage = made.dataUsage;
    pages.llmCost = made.llmCost;
    return pages;
  }
  void mountHome(bool admin) {
    // The overrides point the registry's pages at the test hub. The token given here is the one
    // that comes back as "Bearer tok" in the recorded request.
    auto& h = make(admin, registryPages(),
                   {overrideWithValue(dataUsageProvider, &service()),
                    overrideWithValue(llmCostServiceProvider, LlmCostService{hub.httpBase(), QStringLiteral("tok")})});
    nav = h.mount(new Navigator(new SettingsScreen, QStringLiteral("settings-home")));
    new OverlayHost(&h.window());
    settle();
  }
  SettingsBaseRow* rowTitled(const QString& title) {
    for (QWidget* w : harness_->window().findChildren<QWidget*>()) {
      auto* row = dynamic_cast<SettingsBaseRow*>(w);
      // Pages lower in the navigator may still have their widgets in the window, so only a row
      // visible in it counts. Rows without a title label are skipped, and no match gives null.
      if (row && row->titleLabel() && row->titleLabel()->text() == title && row->isVisibleTo(&harness_->window())) return row;
    }
    return nullptr;
  }
};

TEST_F(UsagePagesRoadTest, MachinesCategoryOpensDataUsageAndTheOwnersCostPage) {
  // The store takes every caller as the owner without looking at the header, so the case checks
  // the authorization itself at the end. The administrator flag given to mountHome is separate and
  // decides about the row.
  peers::HubLlmCosts costs(hub, [](const peers::HubRequest&) { return std::optional<QString>(QStringLiteral("owner")); });
  mountHome(true);
  tap(harness_->find(QStringLiteral("settingsCategory-machines")));
  SettingsBaseRow* usageRow = rowTitled(QStringLiteral("Data usage"));
  ASSERT_TRUE(usageRow);
  tap(usageRow);
  ASSERT_TRUE(settleUntil([&] { return dynamic_cast<DataUsageScreen*>(nav->currentPage()) != nullptr; }));
  ASSERT_TRUE(settleUntil([&] { return !usage.requests().empty(); })) << "the page refreshed from the hub on opening";
  EXPECT_EQ(usage.requests()[0].clientId, QString::fromLatin1(kClientId));
  nav->back();
  settle();
  SettingsBaseRow* costRow = rowTitled(QStringLiteral("LLM cost"));
  ASSERT_TRUE(costRow);
  tap(costRow);
  ASSERT_TRUE(settleUntil([&] { return dynamic_cast<LlmCostScreen*>(nav->currentPage()) != nullptr; }));
  ASSERT_TRUE(settleUntil([&] { return !costs.requests().empty(); }));
  EXPECT_EQ(costs.requests()[0].authorization, QByteArray("Bearer tok"));
}

TEST_F(UsagePagesRoadTest, AMemberHasNoCostRow) {
  mountHome(false);
  tap(harness_->find(QStringLiteral("settingsCategory-machines")));
  // Finding this row proves that the category did open; without it the missing cost row would
  // prove nothing.
  EXPECT_TRUE(rowTitled(QStringLiteral("Data usage")));
  EXPECT_FALSE(rowTitled(QStringLiteral("LLM cost")));
}

}  // namespace
}  // namespace wendrake
