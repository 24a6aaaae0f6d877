#pragma once
// The round button that brings a scrolled terminal back to its newest line.
//
// Its state says whether it shows and whether it is emphasised: `show` emphasises it
// for 3 s, after which it stays, faint, until `hide`; `showPersistent` emphasises it
// with no time limit. The screen that places the button reaches its state through a
// ScrollToBottomButtonKey, which yields none while no button is mounted, so every
// call is then a no-op. Timers run on the runtime clock.

#include <functional>
#include <memory>

#include <QColor>
#include <QPointer>
#include <QWidget>

#include "runtime/clock/clock.h"

namespace wendrake {

class AnimationController;
class Timer;
struct ThemeData;

inline constexpr Millis kScrollToBottomEmphasisFor{3000};
inline constexpr Millis kScrollToBottomColourAnimation{300};
inline constexpr int kScrollToBottomButtonDiameter = 36;

class ScrollToBottomButtonState {
 public:
  // `onChanged` runs after every change of visible or emphasised.
  explicit ScrollToBottomButtonState(std::function<void()> onChanged);
  ~ScrollToBottomButtonState();
  ScrollToBottomButtonState(const ScrollToBottomButtonState&) = delete;
  ScrollToBottomButtonState& operator=(const ScrollToBottomButtonState&) = delete;

  void show();
  void showPersistent();
  void hide();

  bool visible() const { return visible_; }
  bool emphasised() const { return emphasised_; }
  // The 3 s of a `show` are running.
  bool emphasisTimerActive() const;
  // Runs when the 3 s of a `show` end (the button just turned faint); the screen
  // may hide it then.
  std::function<void()> onEmphasisEnded;

 private:
  void set(bool visible, bool emphasised);

  std::function<void()> onChanged_;
  std::unique_ptr<Timer> timer_;
  bool visible_ = false;
  bool emphasised_ = false;
};

class ScrollToBottomButton final : public QWidget {
  Q_OBJECT

 public:
  explicit ScrollToBottomButton(QWidget* parent = nullptr);
  ~ScrollToBottomButton() override;

  // Runs on a click (press and release on the button) or Enter/Space while focused.
  std::function<void()> onPressed;

  ScrollToBottomButtonState& state() { return *state_; }
  const ScrollToBottomButtonState& state() const { return *state_; }

  // Keeps the button `margin` px inside the bottom-right corner of `anchor`, a
  // descendant of the button's parent, whenever the anchor moves or resizes.
  void placeAtBottomRightOf(QWidget* anchor, int margin);
  // Moves it `lift` px further up (0 puts it back in the corner): the screen keeps
  // it off the row the user types on.
  void setLift(int lift);
  int lift() const { return lift_; }
  // Colours of the theme in force; the emphasised ring and symbol take the design primary.
  void applyTheme(const ThemeData& theme);

  // 0 faint .. 1 emphasised, as drawn now (the change animates over 300 ms).
  double emphasis() const;
  QColor ringColour() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void onStateChanged();
  void place();

  std::unique_ptr<ScrollToBottomButtonState> state_;
  std::unique_ptr<AnimationController> emphasis_;
  QPointer<QWidget> anchor_;
  int margin_ = 0;
  int lift_ = 0;
  bool pressed_ = false;
  QColor surface_;
  QColor muted_;
};

// How a screen reaches the button it placed: none while the button is not mounted.
class ScrollToBottomButtonKey {
 public:
  void attach(ScrollToBottomButton* button) { button_ = button; }
  ScrollToBottomButton* button() const { return button_.data(); }
  ScrollToBottomButtonState* currentState() const { return button_ ? &button_->state() : nullptr; }

 private:
  QPointer<ScrollToBottomButton> button_;
};

}  // namespace wendrake
