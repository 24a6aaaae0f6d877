// Retrying what failed types it in the order it was typed. The machine refuses the
// keys of a word (each key fails and is listed, newest first, in the operations
// sheet); once it takes keys again, the user presses the Retry at the top of the
// list, then any Retry still offered: the word stands on the prompt whole and in order.
#include <QTest>
#include <QWidget>

#include "tests/app/journeys/journey_fixture.h"
#include "tests/peers/tmux_server.h"
#include "tests/peers/tmux_test_daemon.h"

namespace wendrake::testing {
namespace {

class RetryOrderJourney : public JourneyTest {
 protected:
  QWidget* linkControl() const { return findContaining(QStringLiteral("Terminal controls")); }

  // The Retry buttons of the open sheet, top first.
  QList<QWidget*> retries() const {
    QList<QWidget*> out = findAll(QStringLiteral("Retry"));
    std::sort(out.begin(), out.end(), [](const QWidget* a, const QWidget* b) {
      return a->mapToGlobal(QPoint(0, 0)).y() < b->mapToGlobal(QPoint(0, 0)).y();
    });
    return out;
  }
};

TEST_F(RetryOrderJourney, RetryFromTheTopOfTheSheetTypesTheFailedKeysInTheOrderTyped) {
  signIn();
  ASSERT_TRUE(openDemoPane()) << "the demo pane did not open from its card";
  type(QStringLiteral("echo ready"));
  press(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return showsLine(capturePane(demoPane()), QStringLiteral("ready")); }))
      << capturePane(demoPane()).toStdString();

  // The machine refuses a word, key by key.
  daemon().setRefuseInput(true);
  const QString word = QStringLiteral("retried");
  type(word);
  QWidget* link = linkControl();
  ASSERT_NE(link, nullptr) << "no link control on the pane";
  QTest::mouseClick(link, Qt::RightButton, Qt::NoModifier, link->rect().center());
  ASSERT_NE(waitForWidget(QStringLiteral("Work item operations")), nullptr) << "the operations sheet did not open";
  ASSERT_TRUE(waitUntil([&] { return retries().size() >= word.size(); }))
      << "the sheet offers " << retries().size() << " retries for " << word.size() << " refused keys";
  picture(QStringLiteral("failed"));

  // Keys are taken again; Retry from the top while any is offered.
  daemon().setRefuseInput(false);
  for (int presses = 0; presses < 2 * word.size() && !retries().isEmpty(); ++presses) {
    click(retries().front());
    (void)waitUntil([] { return false; }, 300);
  }
  picture(QStringLiteral("retried"));
  EXPECT_TRUE(waitUntil([&] { return capturePane(demoPane()).contains(QStringLiteral("$ ") + word); }))
      << "the retried keys did not arrive in the order typed; the pane has:\n"
      << capturePane(demoPane()).toStdString();
}

}  // namespace
}  // namespace wendrake::testing
