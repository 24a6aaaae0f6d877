/*
 * Drives the LLM cost overview and its per-account detail through a mounted navigator, against a
 * test hub that records every request it sees. The fixture creates the hub's cost store; a case
 * then sets the role, the calls or canned answers, and open() mounts the overview and waits for
 * its first answer. Whatever that first request should meet must therefore be in place before
 * open(). Later steps tap widgets found by name and wait in settled() before they read texts,
 * request counts or periods.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <QLabel>

#include "app/providers/account_info_provider.h"
#include "app/screens/settings/data_usage_parts.h"
#include "app/screens/settings/llm_cost_screen.h"
#include "app/screens/settings/settings_category_screen.h"
#include "tests/app/screens/data_usage/data_usage_fixture.h"

namespace wendrake {
namespace {

using peers::HubRequest;
using peers::HubResponse;

class LlmCostPagesTest : public ::testing::Test, public testing::UsagePagesFixture {
 protected:
  LlmCostPagesTest() {
    // The lambda reads role when a request comes in, so a case may assign it after construction. A
    // request without an Authorization header yields no role, which is different from having the
    // member role.
    costs = std::make_unique<peers::HubLlmCosts>(hub, [this](const HubRequest& r) -> std::optional<QString> {
      if (r.header("Authorization").isEmpty()) return std::nullopt;
      return role;
    });
  }
  LlmCostScreen* open() {
    page = new LlmCostScreen;
    mountPage(page, {overrideWithValue(llmCostServiceProvider, LlmCostService{hub.httpBase(), QStringLiteral("tok")})});
    // EXPECT and not ASSERT: gtest's fatal assertions return without a value, so they only compile
    // in functions returning void.
    EXPECT_TRUE(settled());
    return page;
  }
  // Until no page waits on the hub.
  // The answer is kept at once and shown on a later turn, so a few more rounds follow.
  bool settled() {
    const bool done = settleUntil([&] {
      auto* overview = dynamic_cast<LlmCostScreen*>(nav->currentPage());
      auto* detail = dynamic_cast<LlmCostDetailScreen*>(nav->currentPage());
      // Only the current page counts. With any other page on top both casts give null and the
      // condition stays false.
      return (overview && !overview->request().waiting) || (detail && !detail->request().waiting);
    });
    settle(3);
    return done;
  }
  QString shownError() const {
    auto* l = harness_->find<QLabel>(QString::fromLatin1(kLlmCostErrorName));
    // isVisibleTo asks about the widget's state relative to the window, so it also works when the
    // window itself is not on screen. A missing label and a hidden one both read as an empty
    // string.
    return l && l->isVisibleTo(&harness_->window()) ? l->text() : QString();
  }
  QStringList accountNames() const {
    QStringList out;
    for (QWidget* tile : all(QString::fromLatin1(kLlmCostAccountName))) out << tile->findChild<QLabel*>(QStringLiteral("llmCostAccountName"))->text();
    return out;
  }
  // The last number of each call is its cost. Within the week ada has 3.0 and bo 1.0, so ada
  // leads. The call from 20 days ago counts only for the month, where bo reaches 1.0 + 6.0 = 7.0
  // against 3.0: the order flips and the total becomes 10.00.
  void seed() {
    const qint64 now = Clock::current().wallMillis();
    costs->addCall({now - 60'000, "acct_1", "ada", "assistant_turn", "qwen-max", 3, 12'345, 999, 3.0});
    costs->addCall({now - 60'000, "acct_2", "bo", "narration", "glm", 1, 100, 10, 1.0});
    costs->addCall({now - 20LL * 86'400'000, "acct_2", "bo", "work_recap", "glm", 1, 100, 10, 6.0});
  }

  QString role = QStringLiteral("owner");
  // Declared after role and so destroyed before it, which keeps the string its lambda reads alive
  // for as long as the store exists.
  std::unique_ptr<peers::HubLlmCosts> costs;
  LlmCostScreen* page = nullptr;
};

TEST_F(LlmCostPagesTest, AMemberSeesAdminAccessRequiredAndRetryAsksAgain) {
  role = QStringLiteral("member");
  open();
  EXPECT_EQ(shownError(), QStringLiteral("Admin access required."));
  ASSERT_EQ(costs->requests().size(), 1u);
  tap(harness_->find(QString::fromLatin1(kLlmCostRetryName)));
  ASSERT_TRUE(settled());
  EXPECT_EQ(costs->requests().size(), 2u);
  // Must be queued before the tap, since the tap is what sends the request it answers.
  costs->scriptNext(HubResponse::error(500, QStringLiteral("boom")));
  tap(harness_->find(QString::fromLatin1(kLlmCostRetryName)));
  ASSERT_TRUE(settled());
  EXPECT_EQ(shownError(), QStringLiteral("Could not load cost data."));
}

TEST_F(LlmCostPagesTest, EachPeriodChangeAsksTheHubAndShowsProgressFirst) {
  seed();
  open();
  EXPECT_EQ(costs->requests().back().period, QStringLiteral("week"));
  EXPECT_EQ(accountNames(), (QStringList{"ada", "bo"}));
  // Clicked without letting the loop run, so the hub's answer cannot arrive first.
  QWidget* month = harness_->find(QStringLiteral("llmCostPeriod-llmCostMonth"));
  ASSERT_TRUE(month);
  QTest::mouseClick(month, Qt::LeftButton, Qt::NoModifier, month->rect().center());
  EXPECT_TRUE(page->request().waiting);
  EXPECT_TRUE(harness_->find(QString::fromLatin1(kLlmCostSpinnerName)));
  ASSERT_TRUE(settled());
  EXPECT_EQ(costs->requests().back().period, QStringLiteral("month"));
  EXPECT_EQ(accountNames(), (QStringList{"bo", "ada"}));
  EXPECT_EQ(harness_->find<QLabel>(QStringLiteral("llmCostTotalCost"))->text(), QString::fromUtf8("¥10.00"));
  tap(harness_->find(QStringLiteral("llmCostPeriod-llmCostMonth")));
  EXPECT_FALSE(page->request().waiting) << "choosing the selected period does nothing";
  tap(harness_->find(QStringLiteral("llmCostPeriod-llmCostWeek")));
  ASSERT_TRUE(settled());
  // The three are the opening, the month and the return to the week. The second tap on the month
  // would have made a fourth.
  ASSERT_EQ(costs->requests().size(), 3u) << "nothing is cached";
  EXPECT_EQ(costs->requests().back().period, QStringLiteral("week"));
}

TEST_F(LlmCostPagesTest, EmptyAccountsShowTheEmptyTextEvenWithTotals) {
  // The totals are not zero here, so the missing totals block shows that the account list alone
  // decides for the empty text.
  costs->setOverview(QStringLiteral("week"), Json{{"totals", {{"calls", 5}, {"cost_cny", 2.5}}}, {"accounts", Json::array()}});
  open();
  auto* empty = harness_->find<QLabel>(QString::fromLatin1(kLlmCostEmptyName));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->text(), QStringLiteral("No metered LLM cost for this period."));
  EXPECT_FALSE(harness_->find(QString::fromLatin1(kLlmCostTotalsName)));
}

TEST_F(LlmCostPagesTest, AZeroTotalLeavesTheShareBarEmpty) {
  costs->setOverview(QStringLiteral("week"),
                     Json{{"totals", {{"cost_cny", 0}}}, {"accounts", Json::array({{{"account_id", "a"}, {"username", "ada"}, {"cost_cny", 0}}})}});
  open();
  const auto tiles = all(QString::fromLatin1(kLlmCostAccountName));
  ASSERT_EQ(tiles.size(), 1u);
  // Zero divided by zero would be NaN, which compares unequal to 0.0 and would fail here.
  EXPECT_DOUBLE_EQ(testing::shareBarIn(tiles[0])->share(), 0.0);
}

TEST_F(LlmCostPagesTest, TheDetailKeepsItsPeriodAndHidesAnEmptyTaskSection) {
  seed();
  // Canned for the one pair that tapping bo on the week overview asks for: that period and that
  // account.
  costs->setDetail(QStringLiteral("week"), QStringLiteral("acct_2"),
                   Json{{"totals", {{"calls", 1}, {"cost_cny", 1.0}}}, {"byTask", Json::object()},
                        {"byModel", {{"glm", {{"calls", 1}, {"cost_cny", 1.0}}}}}});
  open();
  QWidget* bo = nullptr;
  // The tile is picked by its user name, so the case does not depend on the order of the accounts.
  for (QWidget* tile : all(QString::fromLatin1(kLlmCostAccountName))) {
    if (tile->findChild<QLabel*>(QStringLiteral("llmCostAccountName"))->text() == QStringLiteral("bo")) bo = tile;
  }
  tap(bo);
  auto* detail = dynamic_cast<LlmCostDetailScreen*>(nav->currentPage());
  ASSERT_TRUE(detail);
  ASSERT_TRUE(settled());
  EXPECT_EQ(costs->requests().back().accountId, QStringLiteral("acct_2"));
  EXPECT_EQ(costs->requests().back().period, QStringLiteral("week"));
  QStringList headers;
  for (auto* l : detail->findChildren<QLabel*>(QStringLiteral("llmCostSectionHeader"))) headers << l->text();
  EXPECT_EQ(headers, QStringList{"BY MODEL"}) << "no task rows: no By task header";
  EXPECT_EQ(detail->findChild<QLabel*>(QString::fromLatin1(kSettingsPageTitleName))->text(), QStringLiteral("bo"));

  // The overview's period changes underneath; the detail's stays.
  page->selectPeriod(LlmCostPeriod::month);
  detail->reload();
  ASSERT_TRUE(settled());
  EXPECT_EQ(detail->period(), LlmCostPeriod::week);
  // The overview's month request and the detail's reload were both sent, so the newest entry could
  // belong to either. Only the detail's requests carry an account id, and the last of those is the
  // reload.
  const peers::HubLlmCosts::Seen* last = nullptr;
  for (const auto& seen : costs->requests()) {
    if (seen.accountId) last = &seen;
  }
  ASSERT_TRUE(last);
  EXPECT_EQ(last->period, QStringLiteral("week"));
  EXPECT_EQ(last->accountId, QStringLiteral("acct_2"));

  costs->scriptNext(HubResponse::error(403, QStringLiteral("forbidden")));
  detail->reload();
  ASSERT_TRUE(settled());
  EXPECT_EQ(shownError(), QStringLiteral("Could not load cost data.")) << "the detail has one text for every failure";
}

}  // namespace
}  // namespace wendrake
