#pragma once
// The start-up splash: shows its child at once and, above it, the splash image on
// its blue background for the hold time, then fades the splash out over the fade
// time and removes it for good. The splash never takes pointer input, so the page
// below it is usable at once. Runs once per IntroScreen.

#include <memory>

#include <QPointer>
#include <QWidget>

#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"

namespace wendrake {

class AnimationController;

inline constexpr Millis kIntroHold{1200};
inline constexpr Millis kIntroFade{500};
inline constexpr const char* kIntroSplashName = "introSplash";

class IntroScreen : public QWidget {
  Q_OBJECT

 public:
  // Takes `child` over; the root component uses kIntroHold and kIntroFade.
  IntroScreen(QWidget* child, Millis hold, Millis fade, QWidget* parent = nullptr);
  ~IntroScreen() override;

  QWidget* child() const { return child_; }
  // True until the fade has completed.
  bool splashShown() const { return splash_ != nullptr; }
  // 1 while held, falling to 0 during the fade.
  double splashOpacity() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void finish();

  QPointer<QWidget> child_;
  QPointer<QWidget> splash_;
  std::unique_ptr<AnimationController> fade_;
  Timer hold_;
};

}  // namespace wendrake
