#pragma once
// Process-wide canvas diagnostics: pack statistics handed to a sink as one
// "canvas_pack" record per window of at least 2 s, and a jitter hook for layout
// notes. Both do nothing (and format nothing) while their hook is unset or the
// diagnostic switch is off; the canvas host sets and unsets them.

#include <functional>
#include <map>

#include <QString>

#include "runtime/json/json.h"

namespace wendrake {

class CanvasPackProbe {
 public:
  using Sink = std::function<void(const QString& kind, const Json& fields)>;
  static constexpr qint64 kWindowMs = 2000;

  static CanvasPackProbe& instance();

  void setSink(Sink sink) { sink_ = std::move(sink); }
  bool hasSink() const { return static_cast<bool>(sink_); }

  void notePack(int cells, qint64 nowMs, bool wasted);
  void noteInvalidation(const QString& reason);
  void noteRebuild();
  void noteCameraFrame();
  // Hands the counted window to the sink when a pack was noted; always resets.
  void flush(qint64 nowMs);

  int packs() const { return packs_; }
  // Tests only.
  void resetForTesting();

 private:
  CanvasPackProbe() = default;
  bool recording() const;

  Sink sink_;
  int packs_ = 0;
  int wasted_ = 0;
  int rebuilds_ = 0;
  int cameraFrames_ = 0;
  int cells_ = 0;
  qint64 windowStart_ = 0;
  std::map<QString, int> reasons_;
};

class CanvasJitter {
 public:
  using Hook = std::function<void(const QString& region, const QString& value)>;
  static void setHook(Hook hook);
  static bool hasHook();
  static void note(const QString& region, const QString& value);
  // For values whose text costs something: built only when it is recorded.
  static void note(const QString& region, const std::function<QString()>& value);
};

}  // namespace wendrake
