// The narration actions as the terminal's speak button reaches them: the voice
// picker over the hub's packs, the messages, and where they appear in a window whose
// overlay layer is idle (hidden) at the tap.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/components/narration_actions.h"
#include "app/providers/narration_provider.h"
#include "app/screens/terminal/terminal_chrome_seams.h"
#include "app/services/narration/narration_notifier.h"
#include "runtime/storage/preference_store.h"
#include "runtime/ui/overlay_host.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"
#include "tests/peers/hub_narration.h"

namespace wendrake {
namespace {

using testing::start;

const QString kPaneTarget = QStringLiteral("pane:conn-1/%1");
const QString kNoMachine = QStringLiteral("Open a terminal first so I have a machine");
const QString kNoPacks = QStringLiteral("No voice packs configured on the hub");

class NarrationActionsTest : public testing::HubPeripheryTest {
 protected:
  void SetUp() override {
    HubPeripheryTest::SetUp();
    peers::installRequestReplies(hub, {.runRoutine = peers::routineRepliesById(narration.routines())});
    connectSignedIn();
    window.resize(800, 600);
    content = new QWidget(&window);
    content->setGeometry(window.rect());
    overlay = new OverlayHost(&window);
    window.show();
  }
  void TearDown() override {
    container.reset();
    (void)testing::runOutPendingTimers(clock);
  }

  QWidget* picker() { return window.findChild<QWidget*>(QStringLiteral("narration-voice-picker")); }
  QStringList toasts() {
    QStringList out;
    for (QLabel* label : window.findChildren<QLabel*>(QStringLiteral("toast"))) out << label->text();
    return out;
  }
  std::optional<QString> storedPack() { return prefs->getString(QString::fromLatin1(kNarrationPackIdKey)); }
  auto narrate() { return start(startNarration(content, *container, QStringLiteral("%1"), kPaneTarget)); }

  peers::HubNarration narration{hub};
  QWidget window;
  QWidget* content = nullptr;
  OverlayHost* overlay = nullptr;
};

// The speak button hands the actions the window's content: the overlay layer hides
// while nothing is on it, and a hidden view would swallow the picker and every message.
TEST_F(NarrationActionsTest, TheViewIsTheShownContentUnderTheIdleOverlayLayer) {
  ASSERT_TRUE(overlay->isHidden());
  QApplication::setActiveWindow(&window);
  QWidget* view = terminal_chrome_seams_detail::narrationView();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isVisible());
  EXPECT_EQ(OverlayHost::of(view), overlay);
}

TEST_F(NarrationActionsTest, WithNoPackTheFirstNarrationOpensThePickerAndChoosingStoresItAndGoesOn) {
  narration.script().packs = {{QStringLiteral("p1"), QStringLiteral("One")}, {QStringLiteral("p2"), QStringLiteral("Two")}};
  auto narrating = narrate();
  ASSERT_TRUE(settle([&] { return picker() != nullptr; }));
  const auto options = picker()->findChildren<QPushButton*>();
  ASSERT_EQ(options.size(), 2);
  EXPECT_EQ(options[0]->text(), QStringLiteral("One"));
  EXPECT_EQ(options[1]->text(), QStringLiteral("Two"));
  QTest::mouseClick(options[1], Qt::LeftButton);
  ASSERT_TRUE(settle([&] { return *narrating; }));
  EXPECT_EQ(storedPack(), QStringLiteral("p2"));
  EXPECT_EQ(container->state(narrationPackIdProvider).packId, QStringLiteral("p2"));
  // It went on past the voice: this test's view has no pane focused, so no machine.
  EXPECT_EQ(toasts(), QStringList{kNoMachine});
}

TEST_F(NarrationActionsTest, DismissingThePickerCancelsWithoutAMessage) {
  auto narrating = narrate();
  ASSERT_TRUE(settle([&] { return picker() != nullptr; }));
  QTest::keyClick(overlay, Qt::Key_Escape);
  ASSERT_TRUE(settle([&] { return *narrating; }));
  EXPECT_FALSE(storedPack().has_value());
  EXPECT_TRUE(toasts().isEmpty());
  EXPECT_TRUE(narration.speakInputs().empty());
}

TEST_F(NarrationActionsTest, NoPacksOnTheHubSaysSoAndNarratesNothing) {
  narration.script().packs.clear();
  auto narrating = narrate();
  ASSERT_TRUE(settle([&] { return *narrating; }));
  EXPECT_EQ(picker(), nullptr);
  EXPECT_EQ(toasts(), QStringList{kNoPacks});
  EXPECT_FALSE(storedPack().has_value());
}

TEST_F(NarrationActionsTest, AViewClosedWhileThePacksLoadShowsNothing) {
  auto narrating = narrate();
  window.hide();
  ASSERT_TRUE(settle([&] { return *narrating; }));
  EXPECT_EQ(picker(), nullptr);
  EXPECT_TRUE(toasts().isEmpty());
}

}  // namespace
}  // namespace wendrake
