#pragma once
// Small pieces the terminal screen places around its stage: a size reporter for the
// parts whose height the screen follows, the overlay over a display that is out of
// sync, an inert shader layer, the grow-and-shrink wrapper of the links bar, the
// context rail's chips and the text-selection toggle. None holds state of the system.

#include <functional>
#include <optional>

#include <QColor>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include "app/components/glyph.h"
#include "runtime/clock/clock.h"

class QLabel;
class QToolButton;

namespace wendrake {

class MotionDriver;
class ProgressSpinner;
class TerminalChromeChip;

inline constexpr Millis kOutOfSyncCycle{2600};
inline constexpr QRgb kOutOfSyncTint = 0xFF062D38;
inline constexpr QRgb kOutOfSyncSheen = 0xFF2FA6C8;

// Reports the laid-out size of `target` through `onSizeChanged`: the first size once,
// then only real changes, each after the frame in which it happened.
class MeasuredSize : public QObject {
 public:
  MeasuredSize(QWidget* target, std::function<void(QSizeF)> onSizeChanged);
  // Compares now (for the screen's first layout and for tests).
  void notifyIfChanged();
  std::optional<QSize> lastSize() const { return last_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void schedule();

  QPointer<QWidget> target_;
  std::function<void(QSizeF)> onSizeChanged_;
  std::optional<QSize> last_;
  bool scheduled_ = false;
};

// b = 0.5 − 0.5 cos(2πt) when animating, else 0; the tint's opacity is 0.05 + 0.07 b.
double outOfSyncBreath(double t, bool animate);
double outOfSyncTintOpacity(double t, bool animate);

// In front of the whole stage while its display is reconnecting; takes no input. It
// runs on the shared motion clock and is a steady 5 % tint when motion is reduced.
class TerminalOutOfSyncBorder final : public QWidget {
 public:
  explicit TerminalOutOfSyncBorder(QWidget* parent);
  void setActive(bool active);
  bool active() const { return active_; }
  // Whether the sheen may move; a still border keeps its tint. A wait that cannot end
  // must not burn a core on an animation.
  void setMoving(bool moving);
  bool animating() const;
  double value() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MotionDriver* motion_;
  bool active_ = false;
  bool moving_ = true;
};

// Wraps the stage. The effect is never switched on, so the layer draws its child as
// is; it still tries once per process to load its shader and swallows a failure.
class WaveWarpLayer : public QWidget {
 public:
  explicit WaveWarpLayer(QWidget* child, bool enabled = false, QWidget* parent = nullptr);
  QWidget* child() const { return child_; }
  // The loaded program, empty when absent; loading runs at most once per process.
  static const QByteArray& program();
  static int loadAttempts();
  static constexpr const char* kShaderPath = ":/shaders/wave_warp.frag";

 private:
  QWidget* child_;
  bool enabled_;
};

inline constexpr Millis kGracefulContextRowResize{180};

// The links bar's wrapper: when the bar's content changes height the row grows or
// shrinks to it over 180 ms (ease-out cubic), clipping the bar, instead of jumping.
// The first size and width changes apply at once; reduced motion jumps to the end.
class GracefulContextRow : public QWidget {
 public:
  explicit GracefulContextRow(QWidget* child = nullptr, QWidget* parent = nullptr);
  // Shows `child` in place of the current one, keeping its own visibility, and hands
  // the previous child back (still parented here) for the caller to dispose of.
  QWidget* setChild(QWidget* child);
  QWidget* child() const { return child_; }
  bool animating() const;
  // The height shown now, between the old and the new content height while animating.
  int shownHeight() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int contentHeight(int width) const;
  void follow();
  void placeChild();

  QPointer<QWidget> child_;
  class AnimationController* resize_;
  double from_ = 0;
  double to_ = 0;
  bool measured_ = false;
};

// What the failure banner over the stage shows.
struct TerminalRetryBannerInputs {
  QString message;          // the set-up error as the user reads it
  qint64 queuedChars = 0;   // input waiting in the session's queue
  bool busy = false;        // the stream recovers or a start runs
  bool operator==(const TerminalRetryBannerInputs&) const = default;
};

// The inline failure banner: a red error icon, the message on one line (ellipsis),
// "N chars queued" under it while input waits, a spinner while something runs, and a
// control that empties the queue. Retries are automatic, so it offers none.
class TerminalRetryBanner final : public QWidget {
 public:
  explicit TerminalRetryBanner(QWidget* parent = nullptr);
  void setInputs(TerminalRetryBannerInputs inputs);
  const TerminalRetryBannerInputs& inputs() const { return inputs_; }
  QString text() const { return inputs_.message; }
  void setPrimaryColor(const QColor& primary);
  std::function<void()> onClearQueue;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void render();

  TerminalRetryBannerInputs inputs_;
  QLabel* message_ = nullptr;
  QLabel* queued_ = nullptr;
  ProgressSpinner* spinner_ = nullptr;
  QToolButton* clear_ = nullptr;
  QColor primary_;
};

// Over the stage while a set-up runs: takes every press and does nothing with it, so
// nothing reaches a half-built view.
class TerminalSetupShield final : public QWidget {
 public:
  explicit TerminalSetupShield(QWidget* parent = nullptr);
  int swallowed() const { return swallowed_; }

 protected:
  bool event(QEvent* event) override;

 private:
  int swallowed_ = 0;
};

// A chip of the context rail: neutral, fixed, never selected.
TerminalChromeChip* makeContextChip(Glyph icon, const QString& label, std::optional<QColor> color,
                                    std::function<void()> onTap, const QString& tooltip);
// The text-selection toggle: a keyboard icon and "Exit text selection" while selecting,
// else a text-fields icon and "Select terminal text".
TerminalChromeChip* makeTextSelectionToggle(bool selecting, std::function<void()> onTap);

}  // namespace wendrake
