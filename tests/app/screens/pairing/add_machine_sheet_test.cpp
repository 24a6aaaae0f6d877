// The add-computer sheet: three cards, only the first recommended; a card closes the
// sheet and then opens its page, and back from that page returns to the opener.
#include "app/screens/command_grid/command_grid_screen.h"
#include "app/screens/pairing/add_machine_sheet.h"
#include "tests/app/screens/pairing/onboarding_fixture.h"

namespace wendrake {
namespace {

class AddMachineSheetTest : public testing::OnboardingTest {
 protected:
  QWidget* sheet() const {
    // Runs the pending deleteLater calls first, so a sheet that has already closed is not found
    // again. A sheet that is still there but hidden does not count either.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* w : harness->window().findChildren<QWidget*>(QStringLiteral("addMachineSheet"))) {
      if (w->isVisible()) return w;
    }
    return nullptr;
  }
};

TEST_F(AddMachineSheetTest, EachCardClosesTheSheetThenOpensItsPage) {
  struct {
    const char* card;
    const char* page;
  } rows[] = {{kAddMachineViaCommandName, "installCommand"},
              {kAddMachineViaCodeName, "pairing"},
              {kAddMachineViaFormName, "connectionForm"}};
  // Mounts an empty home page; its pointer is kept, so that coming back can be checked as a return
  // to the same widget.
  mountPage<QWidget>(nullptr);
  QWidget* home = navigator->currentPage();
  for (const auto& row : rows) {
    // Shared with the coroutine below, which may still be alive when this round of the loop ends.
    // The future and the flag are parameters, so they live in its frame and not in the lambda.
    auto closed = std::make_shared<bool>(false);
    Future<void> done = AddMachineSheet::show(home);
    spawn([](Future<void> f, std::shared_ptr<bool> c) -> QCoro::Task<void> {
      co_await f;
      *c = true;
    }(done, closed),
          "sheet closed");
    harness->settle();
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->findChildren<QWidget*>(QStringLiteral("addMachineRecommended")).size(), 1);
    if (QString::fromLatin1(row.card) == QLatin1String(kAddMachineViaCommandName)) {
      harness->renderToPng(QStringLiteral("add-machine-sheet"));
    }
    ASSERT_TRUE(harness->click(QString::fromLatin1(row.card)));
    // The page opens only after the sheet has closed, so the case waits for that before it checks
    // the page name.
    ASSERT_TRUE(advanceUntil([&] { return *closed; }));
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_EQ(navigator->currentName(), QString::fromLatin1(row.page)) << row.card;
    navigator->back();
    ASSERT_TRUE(advanceUntil([&] { return navigator->currentPage() == home; }));
    EXPECT_EQ(sheet(), nullptr);
    // Clears away the page just left, so the next round starts with the home page only.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(AddMachineSheetTest, TheGridsAddMachineOpensTheSheet) {
  mountPage<QWidget>(nullptr, QSize(900, 760), new CommandGridScreen);
  // The grid needs some time before it shows its button; a click before that would find nothing.
  ASSERT_TRUE(advanceUntil([&] { return harness->find<QWidget>(QStringLiteral("grid-add-machine")) != nullptr; }));
  ASSERT_TRUE(harness->click(QStringLiteral("grid-add-machine")));
  harness->settle();
  ASSERT_NE(sheet(), nullptr);
  ASSERT_TRUE(harness->click(QString::fromLatin1(kAddMachineViaCodeName)));
  ASSERT_TRUE(advanceUntil([&] { return navigator->currentName() == QStringLiteral("pairing"); }));
}

}  // namespace
}  // namespace wendrake
