#pragma once
// An image that fits its view and can be zoomed (1x to the maximum) and panned: the
// wheel or a pinch zooms, a drag pans, a double click zooms to the double-tap scale
// around the clicked point and a second one goes back to fit, animated over 220 ms.

#include <optional>

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QTransform>
#include <QWidget>

namespace wendrake {

class AnimationController;

inline constexpr double kZoomDoubleTapScale = 2.5;
inline constexpr double kZoomMaxScale = 8;

// The matrix a double tap at `p` moves to from `current`: back to identity when
// zoomed in (a scale above 1.01), else zoomed to `scale` keeping `p` in place.
QTransform zoomDoubleTapTarget(const QTransform& current, QPointF p, double scale);

class ZoomableImage : public QWidget {
  Q_OBJECT
 public:
  ZoomableImage(QByteArray bytes, double doubleTapScale = kZoomDoubleTapScale, double maxScale = kZoomMaxScale,
                QWidget* parent = nullptr);
  ~ZoomableImage() override;

  const QTransform& matrix() const { return matrix_; }
  void setMatrix(const QTransform& m);
  bool decoded() const { return !image_.isNull(); }
  // Starts the double-tap animation as a double tap at `p` would.
  void doubleTapAt(QPointF p);
  // The message shown over bytes that do not decode.
  QString notDisplayableText() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  bool event(QEvent* e) override;

 private:
  void zoomAround(QPointF p, double factor);
  void clampPan();
  QRectF fittedRect() const;

  QByteArray bytes_;
  QImage image_;
  bool decodedOnce_ = false;
  double doubleTapScale_;
  double maxScale_;
  QTransform matrix_;
  QTransform from_, to_;
  AnimationController* animation_ = nullptr;
  std::optional<QPointF> dragFrom_;
};

}  // namespace wendrake
