#pragma once
// The canvas view's vertical camera: the cell column's offset, which the user
// scrolls (wheel, drag, fling), and the pane column's offset, which follows the
// active project. Both ease toward their targets on one frame ticker (tau 150 ms,
// settled within 0.3 px). A project that stops being active keeps a 15 s grace,
// timed on the runtime clock, during which its staged panes stay placed.

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QSet>
#include <QString>

#include "runtime/clock/clock.h"

namespace wendrake {

class Ticker;
class Timer;
struct CanvasAtlas;
struct CanvasItem;

inline constexpr double kCameraTauMs = 150;
inline constexpr double kCameraSettle = 0.3;
inline constexpr double kWheelFactor = 2.4;
// One notch of a wheel that reports no pixel delta (angle delta 120).
inline constexpr double kWheelNotchPx = 20;
inline constexpr double kFlingMinVelocity = 120;
inline constexpr double kFlingReach = 0.42;
inline constexpr double kFlingMaxJump = 5000;
inline constexpr double kRevealRoom = 16;
inline constexpr double kBandTopRoom = 8;
inline constexpr Millis kProjectGrace{15000};

class CanvasCamera {
 public:
  CanvasCamera();
  ~CanvasCamera();
  CanvasCamera(const CanvasCamera&) = delete;
  CanvasCamera& operator=(const CanvasCamera&) = delete;

  // The view re-runs its layout pass (cheap: the atlas is cached) and repaints.
  std::function<void()> onChanged;
  // True when the platform asks for no animation.
  std::function<bool()> reducedMotion;

  double camY = 0;
  double camTarget = 0;
  double paneY = 0;
  double paneTarget = 0;
  double maxScroll = 0;
  std::optional<QString> followProject;
  std::optional<QString> activeProject;
  std::optional<QString> pendingTeleport;
  bool placeOnFirstLayout = true;
  bool dragging = false;
  bool coasting = false;
  bool ticking = false;

  // The offset the cell column is drawn at: camY within 0..maxScroll.
  double visible() const;
  double clampScroll(double y) const;

  void placeCamera(double y);
  void flyTo(double y);
  void panePanTo(double y);
  // Moves at once and stops following.
  void nudge(double d);
  // Release velocity in px/s, positive downward.
  void fling(double velocity);
  void arrestCoast();
  void kick();
  void onTick(Millis elapsed);
  void trackActiveProject(const std::optional<QString>& project);
  QSet<QString> graceProjects() const;
  bool hasGrace(const QString& project) const { return grace_.count(project) > 0; }
  void dispose();

  // Where the camera must be for the hero's card to show with 16 px of room; none
  // without a packed cell for it.
  std::optional<double> revealY(const CanvasAtlas& atlas, const CanvasItem* hero, double viewHeight) const;

  // The wheel step of a scroll signal: pixel delta when there is one, else notches.
  static double wheelStep(double pixelDeltaY, double angleDeltaY);

 private:
  bool reduced() const { return reducedMotion && reducedMotion(); }
  void changed();

  std::optional<Millis> lastTick_;
  std::map<QString, std::unique_ptr<Timer>> grace_;
  std::unique_ptr<Ticker> ticker_;
  bool disposed_ = false;
};

}  // namespace wendrake
