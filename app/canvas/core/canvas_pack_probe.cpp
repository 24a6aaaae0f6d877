/*
 * Counts canvas work in memory and hands it to a sink in batches, and passes layout notes to a
 * separate hook. The note methods of CanvasPackProbe only add to counters; notePack also opens the
 * window and closes it through flush once it is old enough. CanvasJitter keeps no counts and
 * forwards each note at once.
 */
#include "app/canvas/core/canvas_pack_probe.h"

#include "app/utils/diagnostic_logging_config.h"

namespace wendrake {

CanvasPackProbe& CanvasPackProbe::instance() {
  static CanvasPackProbe probe;
  return probe;
}

bool CanvasPackProbe::recording() const { return sink_ && DiagnosticLoggingConfig::instance().enabled(); }

void CanvasPackProbe::notePack(int cells, qint64 nowMs, bool wasted) {
  if (!recording()) return;
  // Zero means that no window is open, so the first recorded pack opens it. Packs at 1000, 2500
  // and 3100 are reported together at the third one, with a window of 2100 ms.
  if (windowStart_ == 0) windowStart_ = nowMs;
  ++packs_;
  // The latest cell count replaces the earlier one; it is not summed, and flush leaves it in
  // place.
  cells_ = cells;
  if (wasted) ++wasted_;
  if (nowMs - windowStart_ >= kWindowMs) flush(nowMs);
}

void CanvasPackProbe::noteInvalidation(const QString& reason) {
  if (recording()) ++reasons_[reason];
}

void CanvasPackProbe::noteRebuild() {
  if (recording()) ++rebuilds_;
}

void CanvasPackProbe::noteCameraFrame() {
  if (recording()) ++cameraFrames_;
}

void CanvasPackProbe::flush(qint64 nowMs) {
  // Invalidations, rebuilds and camera frames counted without a pack produce no record and are
  // dropped by the reset below.
  if (packs_ > 0 && recording()) {
    Json fields = Json::object();
    fields["window_ms"] = nowMs - windowStart_;
    fields["packs"] = packs_;
    fields["wasted"] = wasted_;
    fields["rebuilds"] = rebuilds_;
    fields["camera_frames"] = cameraFrames_;
    fields["cells"] = cells_;
    if (!reasons_.empty()) {
      Json reasons = Json::object();
      for (const auto& [reason, count] : reasons_) reasons[reason.toStdString()] = count;
      fields["invalidated_by"] = std::move(reasons);
    }
    sink_(QStringLiteral("canvas_pack"), fields);
  }
  reasons_.clear();
  packs_ = wasted_ = rebuilds_ = cameraFrames_ = 0;
  // The next window starts at this flush, not at the next pack, so idle time in between counts
  // towards it.
  windowStart_ = nowMs;
}

void CanvasPackProbe::resetForTesting() {
  sink_ = nullptr;
  reasons_.clear();
  packs_ = wasted_ = rebuilds_ = cameraFrames_ = cells_ = 0;
  windowStart_ = 0;
}

namespace {
CanvasJitter::Hook& canvasJitterHook() {
  // Built on first use, so setting the hook does not depend on the order in which statics are
  // initialised.
  static CanvasJitter::Hook hook;
  return hook;
}
bool canvasJitterRecording() { return canvasJitterHook() && DiagnosticLoggingConfig::instance().enabled(); }
}  // namespace

void CanvasJitter::setHook(Hook hook) { canvasJitterHook() = std::move(hook); }
bool CanvasJitter::hasHook() { return static_cast<bool>(canvasJitterHook()); }

void CanvasJitter::note(const QString& region, const QString& value) {
  if (canvasJitterRecording()) canvasJitterHook()(region, value);
}

void CanvasJitter::note(const QString& region, const std::function<QString()>& value) {
  if (canvasJitterRecording()) canvasJitterHook()(region, value());
}

}  // namespace wendrake
