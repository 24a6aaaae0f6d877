#pragma once
// The assistant's floating launcher: a 52 × 52 circle. A tap opens the panel, a
// long press runs push-to-talk until release, and a drag (only while the panel is
// closed) moves it; the layer decides where it goes.

#include <functional>
#include <memory>

#include <QWidget>

#include "app/components/tessarch_panel/tessarch_look.h"
#include "runtime/clock/clock.h"

namespace wendrake {

class AnimationController;
class Timer;

inline constexpr Millis kTessarchLongPress{500};
inline constexpr Millis kTessarchLauncherFade{200};
inline constexpr int kTessarchDragSlop = 8;

struct TessarchLauncherCallbacks {
  std::function<void()> tap;
  std::function<void()> longPressStart;
  // Each end, release or cancellation of a long press; may come more than once.
  std::function<void()> longPressEnd;
  std::function<void(QPoint posInWindow)> dragStart;
  std::function<void(QPoint posInWindow)> dragMove;
  std::function<void()> dragEnd;
  std::function<void()> dragCancel;
};

class TessarchLauncherButton final : public QWidget {
  Q_OBJECT
 public:
  explicit TessarchLauncherButton(TessarchLauncherCallbacks callbacks, QWidget* parent = nullptr);
  ~TessarchLauncherButton() override;

  void setView(bool panelOpen, bool sending, bool pressToTalkActive);
  void setLook(const TessarchLook& look);
  bool active() const { return panelOpen_ || ptt_; }
  // The opacity the state asks for; the drawn one follows it over 200 ms.
  double shownOpacity() const { return active() || sending_ ? 1.0 : 0.5; }
  double drawnOpacity() const;
  QColor fill() const;
  bool dragging() const { return dragging_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QPoint inWindow(const QPointF& local) const;

  TessarchLauncherCallbacks callbacks_;
  TessarchLook look_;
  bool panelOpen_ = false;
  bool sending_ = false;
  bool ptt_ = false;
  bool pressed_ = false;
  bool longPressed_ = false;
  bool dragging_ = false;
  QPoint pressAt_;
  std::unique_ptr<Timer> longPress_;
  std::unique_ptr<AnimationController> fade_;
};

}  // namespace wendrake
