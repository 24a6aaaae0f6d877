#pragma once
// A one-line text that slides back and forth when it does not fit: it waits 900 ms,
// then moves at 32 px/s (at least 1200 ms per direction) on the shared motion clock.
// It stays still with an ellipsis when it fits, when its width is unknown and when
// motion is to be reduced.

#include <memory>

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include "runtime/clock/clock.h"

namespace wendrake {

class MotionDriver;
class Timer;

inline constexpr double kMarqueePixelsPerSecond = 32;
inline constexpr Millis kMarqueePause{900};
inline constexpr Millis kMarqueeMinLeg{1200};

// The time of one direction for an overflow of `overflow` px.
Millis marqueeLegDuration(double overflow, double pixelsPerSecond = kMarqueePixelsPerSecond);

class OneLineMarqueeText : public QWidget {
  Q_OBJECT
 public:
  explicit OneLineMarqueeText(const QString& text = {}, QWidget* parent = nullptr);
  ~OneLineMarqueeText() override;

  void setText(const QString& text);
  const QString& text() const { return text_; }
  void setTextFont(const QFont& font);
  void setColor(const QColor& color);

  double overflow() const { return overflow_; }
  Millis legDuration() const { return leg_; }
  // How far the text is shifted left now (0 while still or pausing).
  double offset() const;
  bool running() const { return running_; }
  bool startPending() const { return pending_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void reset();
  void configure();
  void stopStill();

  QString text_;
  QFont font_;
  QColor color_;
  MotionDriver* motion_;
  std::unique_ptr<Timer> pause_;
  // What the animation was last configured for.
  double configuredWidth_ = 0;
  double configuredTextWidth_ = 0;
  QString configuredText_;
  double overflow_ = 0;
  Millis leg_{0};
  Millis startedAt_{0};
  bool pending_ = false;
  bool running_ = false;
};

}  // namespace wendrake
