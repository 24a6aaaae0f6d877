/*
 * Checks that the edge helpers build layouts and scroll areas without the margins and frame that
 * Qt adds by default. Expected positions are worked out from children of a known size, and the
 * style's spacing is read from a fresh Qt layout because it differs between styles.
 */
#include <gtest/gtest.h>

#include <memory>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include "runtime/ui/edge_to_edge.h"

namespace wendrake {
namespace {

// Two 40 x 20 children laid out in a host through `box`: where the second one lands.
QRect secondChildIn(QWidget& host, QBoxLayout* box) {
  // The fixed size, the top left alignment and the final stretch keep spare room from moving the
  // children. activate() lays them out at once, without showing the host.
  QWidget* children[2];
  for (QWidget*& child : children) {
    child = new QWidget(&host);
    child->setFixedSize(40, 20);
    box->addWidget(child, 0, Qt::AlignLeft | Qt::AlignTop);
  }
  box->addStretch(1);
  host.resize(300, 300);
  box->activate();
  EXPECT_EQ(children[0]->pos(), QPoint(0, 0)) << "the first child starts at the host's corner";
  return children[1]->geometry();
}

// The spacing the style gives a fresh box of that direction on a widget.
int freshSpacing(bool column) {
  QWidget other;
  QBoxLayout* fresh = column ? static_cast<QBoxLayout*>(new QVBoxLayout(&other)) : new QHBoxLayout(&other);
  return fresh->spacing();
}

TEST(EdgeToEdge, ChildrenReachTheEdgesWithTheGivenSpacing) {
  for (const bool column : {true, false}) {
    for (const int spacing : {0, 6, kStyleSpacing}) {
      SCOPED_TRACE(::testing::Message() << (column ? "column" : "row") << ", spacing " << spacing);
      QWidget host;
      QBoxLayout* box = column ? static_cast<QBoxLayout*>(edgeColumn(&host, spacing))
                               : static_cast<QBoxLayout*>(edgeRow(&host, spacing));
      EXPECT_EQ(host.layout(), box);
      EXPECT_EQ(box->contentsMargins(), QMargins());
      // kStyleSpacing is a marker and not a width, so the real gap is looked up. With spacing 6
      // the second child lands at (0, 26) in a column and (46, 0) in a row.
      const int gap = spacing == kStyleSpacing ? freshSpacing(column) : spacing;
      const QRect second = secondChildIn(host, box);
      EXPECT_EQ(second.topLeft(), column ? QPoint(0, 20 + gap) : QPoint(40 + gap, 0));
    }
  }
}

TEST(EdgeToEdge, WithoutAHostTheBoxWaitsToBeNested) {
  QWidget host;
  auto* outer = edgeColumn(&host, 0);
  QHBoxLayout* row = edgeRow(nullptr, 3);
  EXPECT_EQ(row->parent(), nullptr);
  // The outer layout adopts the row here. The loose column below is never adopted, so a unique_ptr
  // deletes it.
  outer->addLayout(row);
  EXPECT_EQ(row->contentsMargins(), QMargins());
  EXPECT_EQ(row->spacing(), 3);
  const std::unique_ptr<QVBoxLayout> loose(edgeColumn());
  EXPECT_EQ(loose->contentsMargins(), QMargins());
}

TEST(EdgeToEdge, ScrollAreaHasNoFrameAndItsWidgetFillsTheWidth) {
  QWidget page;
  QScrollArea* area = edgeScrollArea(&page);
  EXPECT_EQ(area->parentWidget(), &page);
  EXPECT_EQ(area->frameWidth(), 0);
  auto* content = new QWidget;
  content->setMinimumHeight(900);
  area->setWidget(content);
  area->resize(300, 200);
  page.resize(300, 200);
  page.show();
  // The area sizes its content while handling events. The width is compared with the viewport,
  // since a vertical scroll bar may take part of the 300.
  QCoreApplication::processEvents();
  EXPECT_EQ(content->width(), area->viewport()->width());
  EXPECT_EQ(content->height(), 900) << "taller content scrolls rather than being squeezed";
}

}  // namespace
}  // namespace wendrake
