#pragma once
// What layouts and animations need to know about the main window: its logical
// size, device pixel ratio, the text scale and the reduced-motion switch.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "runtime/async/stream.h"

namespace wendrake {

// Windows at least this wide (logical pixels) get the desktop layout.
inline constexpr int kDesktopLayoutMinWidth = 720;

struct WindowMetricsData {
  int width = 0;  // logical pixels
  int height = 0;
  double devicePixelRatio = 1.0;
  double textScale = 1.0;
  bool reducedMotion = false;
  int keyboardInset = 0;  // on-screen keyboard; none on desktop

  bool isDesktopLayout() const { return width >= kDesktopLayoutMinWidth; }
  bool operator==(const WindowMetricsData&) const = default;
};

class WindowMetrics : public QObject {
  Q_OBJECT

 public:
  // One per process, on the main thread.
  static WindowMetrics& instance();

  // Follows `window` (its top-level window) from now on; nullptr follows none and
  // keeps the last size.
  void attach(QWidget* window);
  QWidget* window() const { return window_; }

  const WindowMetricsData& data() const { return data_; }
  int width() const { return data_.width; }
  int height() const { return data_.height; }
  double devicePixelRatio() const { return data_.devicePixelRatio; }
  double textScale() const { return data_.textScale; }
  bool reducedMotion() const { return data_.reducedMotion; }
  int keyboardInset() const { return data_.keyboardInset; }
  bool isDesktopLayout() const { return data_.isDesktopLayout(); }

  // Scales must be positive; others are ignored.
  void setTextScale(double scale);
  void setReducedMotion(bool on);

  // Every change of the metrics, as the whole new value.
  Stream<WindowMetricsData>& changes() { return changes_; }

  // True when WENDRAKE_REDUCED_MOTION (or WENDRAKE_REDUCE_MOTION) is "1" or "true";
  // the switch starts there.
  static bool reducedMotionFromEnvironment();

 signals:
  void changed(const wendrake::WindowMetricsData& data);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  WindowMetrics();
  void readWindow();
  void publish(const WindowMetricsData& next);

  QPointer<QWidget> window_;
  WindowMetricsData data_;
  Stream<WindowMetricsData> changes_;
};

}  // namespace wendrake
