// The answer row of a yes/no dialog: where its buttons sit and what each answers.
#include "app/components/dialog_box.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "runtime/clock/fake_clock.h"
#include "runtime/ui/overlay_host.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// Each table row builds its own window and host, since one click ends a dialog and the other
// answer needs a new one. The clock is declared before the window and so outlives it.
TEST(DialogBox, TheAnswerRowEndsTheDialogAndEachButtonClosesItWithItsAnswer) {
  struct Row {
    const char* click;
    bool answer;
  };
  const Row rows[] = {{"cancel", false}, {"accept", true}};
  for (const Row& r : rows) {
    FakeClock clock;
    QWidget window;
    window.resize(400, 600);
    auto* host = new OverlayHost(&window);
    window.show();
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->addWidget(new QLabel(QStringLiteral("Go on?"), box));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), box);
    cancel->setObjectName(QStringLiteral("cancel"));
    auto* accept = new QPushButton(QStringLiteral("Go"), box);
    accept->setObjectName(QStringLiteral("accept"));
    addAnswerRow(column, cancel, accept, box);
    // The dialog is started but not waited for. Its result stays pending in answer while the row
    // is inspected, until the click below.
    auto answer = testing::start(host->showDialog(box));
    clock.flush();

    // Under what the caller put in, cancel before accept, both pushed to the row's end.
    ASSERT_EQ(column->count(), 2) << r.click;
    auto* row = column->itemAt(1)->layout();
    ASSERT_TRUE(row) << r.click;
    // A stretch and two buttons make three items. The stretch comes first and takes the spare
    // width, which pushes both buttons to the end.
    ASSERT_EQ(row->count(), 3) << r.click;
    EXPECT_TRUE(row->itemAt(0)->spacerItem()) << r.click;
    EXPECT_EQ(row->itemAt(1)->widget(), cancel) << r.click;
    EXPECT_EQ(row->itemAt(2)->widget(), accept) << r.click;

    QTest::mouseClick(box->findChild<QPushButton*>(QString::fromLatin1(r.click)), Qt::LeftButton);
    clock.flush();
    // This must stop the test before the double dereference: one star reaches the optional, the
    // other its QVariant.
    ASSERT_TRUE(answer->has_value()) << r.click;
    EXPECT_EQ(**answer, QVariant(r.answer)) << r.click;
  }
}

}  // namespace
}  // namespace wendrake
