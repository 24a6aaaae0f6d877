#include "app/services/diagnostics/frame_stats.h"

#include <algorithm>
#include <cmath>

namespace wendrake {
namespace {

Json frameStatsOf(const std::vector<double>& samples) {
  Json out = Json::object();
  out["p50"] = FrameStats::percentile(samples, 0.5);
  out["p95"] = FrameStats::percentile(samples, 0.95);
  out["max"] = samples.empty() ? 0.0 : *std::max_element(samples.begin(), samples.end());
  return out;
}

}  // namespace

FrameStats& FrameStats::instance() {
  static FrameStats stats;
  return stats;
}

void FrameStats::addSample(double buildMs, double rasterMs) {
  build_.push_back(buildMs);
  raster_.push_back(rasterMs);
}

double FrameStats::percentile(const std::vector<double>& samples, double q) {
  if (samples.empty()) return 0.0;
  std::vector<double> sorted = samples;
  std::sort(sorted.begin(), sorted.end());
  const auto n = static_cast<qint64>(sorted.size());
  const qint64 index = std::clamp<qint64>(static_cast<qint64>(std::floor(static_cast<double>(n) * q)), 0, n - 1);
  return sorted[static_cast<std::size_t>(index)];
}

Json FrameStats::snapshot(bool reset) {
  Json out = Json::object();
  out["label"] = label_.toStdString();
  out["samples"] = static_cast<qint64>(build_.size());
  out["build"] = frameStatsOf(build_);
  out["raster"] = frameStatsOf(raster_);
  if (reset) clear();
  return out;
}

void FrameStats::clear() {
  build_.clear();
  raster_.clear();
}

}  // namespace wendrake
