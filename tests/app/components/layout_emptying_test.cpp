// Emptying a layout before a rebuild: every item leaves, nested rows included, and
// the widgets go as asked.
#include "app/components/layout_emptying.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <utility>

namespace wendrake {
namespace {

// Where a widget of the emptied layout is before the event loop turns.
enum class RightAfter { onThePage, hiddenOnThePage, hiddenAndDetached, gone };

TEST(LayoutEmptying, EveryWidgetLeavesAsAskedAndNoneStaysOnTheParent) {
  const std::pair<LeavingWidgets, RightAfter> rows[] = {
      {LeavingWidgets::deletedLater, RightAfter::onThePage},
      {LeavingWidgets::hiddenThenDeleted, RightAfter::hiddenOnThePage},
      {LeavingWidgets::detachedThenDeleted, RightAfter::hiddenAndDetached},
      {LeavingWidgets::deletedNow, RightAfter::gone},
  };
  // Each way of leaving is compared at two moments: right after the call, where the four differ,
  // and after deferred deletion, where they must all end alike.
  for (const auto& [how, after] : rows) {
    const int name = static_cast<int>(how);
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    // QPointer turns null when its label is deleted, so the label can be asked about even after
    // deletedNow.
    QPointer<QLabel> top = new QLabel(QStringLiteral("top"), &page);
    column->addWidget(top);
    auto* nested = new QHBoxLayout;
    QPointer<QLabel> inRow = new QLabel(QStringLiteral("in a row"), &page);
    nested->addWidget(inRow);
    column->addLayout(nested);
    // An item without a widget; the layout's count must drop from 3 to 0, this one included.
    column->addStretch(1);
    // Shows the labels too, so that one found hidden later was hidden by emptyLayout.
    page.show();

    emptyLayout(column, how);

    EXPECT_EQ(column->count(), 0) << name;
    for (const QPointer<QLabel>& w : {top, inRow}) {
      ASSERT_EQ(w.isNull(), after == RightAfter::gone) << name;
      if (w.isNull()) continue;
      EXPECT_EQ(w->isHidden(), after != RightAfter::onThePage) << name;
      EXPECT_EQ(w->parent() == &page, after != RightAfter::hiddenAndDetached) << name;
    }
    // No event loop runs here, so the pending deletions are carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(top.isNull()) << name;
    EXPECT_TRUE(inRow.isNull()) << name;
    EXPECT_TRUE(page.findChildren<QLabel*>().isEmpty()) << name;
  }
}

}  // namespace
}  // namespace wendrake
