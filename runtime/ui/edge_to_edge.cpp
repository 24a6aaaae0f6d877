/*
 * Builds box layouts and a scroll area with Qt's default margins and frame removed; one template
 * keeps columns and rows alike.
 */
#include "runtime/ui/edge_to_edge.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace wendrake {

namespace {

template <typename Box>
Box* edgeBox(QWidget* host, int spacing) {
  // With a null host the layout has no parent, so the caller must install or delete it.
  auto* box = new Box(host);
  box->setContentsMargins(0, 0, 0, 0);
  // Zero is a real spacing that packs items together; only -1 leaves the style's choice.
  if (spacing != kStyleSpacing) box->setSpacing(spacing);
  return box;
}

}  // namespace

QVBoxLayout* edgeColumn(QWidget* host, int spacing) { return edgeBox<QVBoxLayout>(host, spacing); }

QHBoxLayout* edgeRow(QWidget* host, int spacing) { return edgeBox<QHBoxLayout>(host, spacing); }

QScrollArea* edgeScrollArea(QWidget* parent) {
  auto* area = new QScrollArea(parent);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  return area;
}

}  // namespace wendrake
