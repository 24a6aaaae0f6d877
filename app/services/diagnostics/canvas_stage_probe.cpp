#include "app/services/diagnostics/canvas_stage_probe.h"

namespace wendrake {

CanvasStageProbe& CanvasStageProbe::instance() {
  static CanvasStageProbe probe;
  return probe;
}

void CanvasStageProbe::record(const Json& demands, const QStringList& liveKeys, const QString& note) {
  demands_ = demands.is_array() ? demands : Json::array();
  liveKeys_ = liveKeys;
  note_ = note;
}

Json CanvasStageProbe::snapshot() const {
  Json out = Json::object();
  out["note"] = note_.toStdString();
  out["demandCount"] = static_cast<qint64>(demands_.size());
  out["demands"] = demands_;
  out["liveKeys"] = json::fromStringList(liveKeys_);
  return out;
}

}  // namespace wendrake
