#pragma once
// The holder of the canvas stage: applies the stage policy, reports every operation
// as one "stage" intent, closes the aperture after an eject or a focus and stores
// the stage's snapshot after every operation. Lives for the application's life.

#include <memory>
#include <optional>

#include <QString>

#include "app/canvas/core/canvas_stage.h"
#include "app/services/canvas/canvas_session_holders.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

class CanvasStageNotifier final : public Notifier<CanvasStageState> {
 public:
  // `aperture` outlives this holder; either may be null.
  CanvasStageNotifier(CanvasApertureNotifier* aperture, std::shared_ptr<PersistPort> persist,
                      CanvasIntentLog log = telemetryIntentLog());

  // None until a host or the pane-open router sets it; nothing is stored before.
  const std::optional<canvas::CanvasDeviceClass>& deviceClass() const { return deviceClass_; }
  void setDeviceClass(canvas::CanvasDeviceClass deviceClass) { deviceClass_ = deviceClass; }

  void eject(const QString& project, const QString& id, int capacity,
             const std::optional<QString>& reason = std::nullopt);
  void focus(const QString& project, const QString& id);
  void close(const QString& project, const QString& id);
  void closeColony(const QString& project);
  void travel(const QString& project);

 private:
  void apply(CanvasStageState next, const QString& op, const QString& project, const QString& id,
             const std::optional<QString>& reason, bool closesAperture);

  CanvasApertureNotifier* aperture_;
  std::shared_ptr<PersistPort> persist_;
  CanvasIntentLog log_;
  std::optional<canvas::CanvasDeviceClass> deviceClass_;
};

}  // namespace wendrake
