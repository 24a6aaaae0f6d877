#include "app/services/diagnostics/jitter_probe.h"

#include <QVBoxLayout>

#include "app/services/diagnostics/layout_jitter_log.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {

JitterProbe::JitterProbe(QString region, QWidget* child, QWidget* parent) : QWidget(parent), region_(std::move(region)) {
  auto* layout = edgeColumn(this, 0);
  if (child) layout->addWidget(child);
}

JitterProbe::~JitterProbe() { detach(); }

void JitterProbe::setRegion(const QString& region) {
  if (region == region_) return;
  LayoutJitterLog::instance().rect(region_, std::nullopt);
  region_ = region;
}

std::optional<QRectF> JitterProbe::currentRect() const {
  if (!isVisible() || width() <= 0 || height() <= 0) return std::nullopt;
  return QRectF(QPointF(mapToGlobal(QPoint(0, 0))), QSizeF(size()));
}

void JitterProbe::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (attached_) return;
  attached_ = true;
  LayoutJitterLog::instance().addProbe(this);
}

void JitterProbe::hideEvent(QHideEvent* event) {
  detach();
  QWidget::hideEvent(event);
}

void JitterProbe::detach() {
  if (!attached_) return;
  attached_ = false;
  LayoutJitterLog::instance().removeProbe(this);
}

}  // namespace wendrake
