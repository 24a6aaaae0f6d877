#pragma once
// Frame build and raster durations under a label, summarised as percentiles for the
// device-control command "frameStats". Not gated by the diagnostic switch.

#include <vector>

#include <QString>

#include "runtime/json/json.h"

namespace wendrake {

class FrameStats {
 public:
  static FrameStats& instance();

  void setLabel(const QString& label) { label_ = label; }
  void addSample(double buildMs, double rasterMs);
  // {"label", "samples", "build": {"p50", "p95", "max"}, "raster": {...}}; `reset`
  // empties the samples after the map is built.
  Json snapshot(bool reset);
  void clear();

  // The element at floor(n * q) of the sorted samples, clamped; 0 when empty.
  static double percentile(const std::vector<double>& samples, double q);

 private:
  QString label_ = QStringLiteral("unlabelled");
  std::vector<double> build_;
  std::vector<double> raster_;
};

}  // namespace wendrake
