// Pictures of the pages as a user sees them, in both themes, for the closing notes:
// the data usage page with traffic, the unattributed sheet with its likely sources,
// the cost overview and one account's detail.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>

#include "app/providers/account_info_provider.h"
#include "app/screens/settings/llm_cost_screen.h"
#include "app/theme/app_theme.h"
#include "tests/app/screens/data_usage/data_usage_fixture.h"

namespace wendrake {
namespace {

using peers::UsageBucketSpec;

// Both tests run a dark and a light pass over one hub and one service; each pass mounts a new page
// and then sets the theme on it.
class UsagePicturesTest : public ::testing::Test, public testing::UsagePagesFixture {
 protected:
  void setTheme(bool dark) { run(settings().setDarkMode(dark)); }
  // Saves the window as a PNG and reads it back from disk, so a file that was not written or
  // cannot be decoded fails as a null image. The path is printed so that a person can open the
  // picture.
  void picture(const QString& name) {
    const QString path = harness_->renderToPng(name);
    std::printf("picture %s\n", qPrintable(path));
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    // Something is drawn: the picture is not one flat colour.
    const QRgb corner = image.pixel(2, 2);
    bool varied = false;
    for (int y = 0; y < image.height() && !varied; y += 7) {
      for (int x = 0; x < image.width() && !varied; x += 7) varied = image.pixel(x, y) != corner;
    }
    EXPECT_TRUE(varied) << name.toStdString();
  }
};

TEST_F(UsagePicturesTest, DataUsagePageAndUnattributedSheet) {
  std::vector<UsageBucketSpec> buckets;
  const auto demo = peers::demoUsageBuckets(now(), 6);
  for (const auto& b : demo) buckets.push_back(b);
  usage.setBuckets(QString::fromLatin1(kClientId), buckets);
  // Recorded locally, on the fixture's fixed Wi-Fi, so the page has traffic beside what the hub
  // sends.
  service().recordBytes(UsageCategory::terminalStream, 80'000, 3'000);
  service().recordBytes(UsageCategory::hubKeepalive, 400, 400);
  for (const bool dark : {true, false}) {
    auto* page = new DataUsageScreen;
    mountPage(page, {}, QSize(560, 1100));
    setTheme(dark);
    // The usage peer is shared by both passes, so in the light pass the earlier requests already
    // meet the second condition and the build count is what makes it wait.
    ASSERT_TRUE(settleUntil([&] { return page->buildCount() >= 2 && !usage.requests().empty(); }));
    // The page opens on the mobile filter, which would hide the Wi-Fi traffic recorded above.
    page->selectNetwork(std::nullopt);
    settle(4);
    picture(QStringLiteral("data-usage-page-") + (dark ? "dark" : "light"));
    page->_openCategoryDetail(UsageCategory::unattributed);
    settle(4);
    auto* sheet = harness_->find<QWidget>(QStringLiteral("usageCategorySheet"));
    ASSERT_TRUE(sheet);
    picture(QStringLiteral("data-usage-unattributed-sheet-") + (dark ? "dark" : "light"));
    // The header sits on the theme's sheet surface, whatever the overlay panel's look.
    const QImage shot = sheet->grab().toImage();
    const QColor surface = (dark ? AppTheme::dark() : AppTheme::light()).bottomSheet.background;
    EXPECT_EQ(QColor(shot.pixel(shot.width() - 4, 40)).rgb(), surface.rgb()) << (dark ? "dark" : "light");
  }
}

TEST_F(UsagePicturesTest, CostOverviewAndDetail) {
  // The callback names "owner" for whatever request comes in, so the value of the token passed
  // below does not matter.
  peers::HubLlmCosts costs(hub, [](const peers::HubRequest&) { return std::optional<QString>(QStringLiteral("owner")); });
  peers::seedDemoLlmCosts(costs, {{"acct_1", "demo"}, {"acct_2", "member"}, {"acct_3", "ci-bot"}}, now());
  for (const bool dark : {true, false}) {
    auto* page = new LlmCostScreen;
    mountPage(page, {overrideWithValue(llmCostServiceProvider, LlmCostService{hub.httpBase(), QStringLiteral("tok")})});
    setTheme(dark);
    ASSERT_TRUE(settleUntil([&] { return !page->request().waiting; }));
    settle(2);
    picture(QStringLiteral("llm-cost-overview-") + (dark ? "dark" : "light"));
    // `front()` needs at least one account row; the seeded accounts provide them once the request
    // has finished.
    tap(all(QString::fromLatin1(kLlmCostAccountName)).front());
    // The cast gives null unless the tap really brought the detail page to the top.
    auto* detail = dynamic_cast<LlmCostDetailScreen*>(nav->currentPage());
    ASSERT_TRUE(detail);
    // The detail page has a request of its own, so it needs a second wait.
    ASSERT_TRUE(settleUntil([&] { return !detail->request().waiting; }));
    settle(2);
    picture(QStringLiteral("llm-cost-detail-") + (dark ? "dark" : "light"));
  }
}

}  // namespace
}  // namespace wendrake
