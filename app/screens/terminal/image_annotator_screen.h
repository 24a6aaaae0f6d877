#pragma once
// A full-screen page for drawing freehand marks over one picked image before it is
// uploaded. It ends with no result (discarded), the image unchanged, or the marked-up
// image as PNG bytes at the decoded image's pixel width.

#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QMetaType>
#include <QPointF>
#include <QString>
#include <QWidget>

#include "runtime/async/completer.h"

class QLabel;
class QToolButton;

namespace wendrake {

class AppButton;
class Navigator;

// Whether the upload sheet offers markup for a single picked file of this name: png,
// jpg, jpeg, gif, webp, heic or bmp, in any case.
bool isAnnotatableImageName(const QString& name);

struct ImageAnnotationResult {
  bool annotated = false;
  std::optional<QByteArray> pngBytes;  // only when annotated
  bool operator==(const ImageAnnotationResult&) const = default;
};

struct AnnotatorStroke {
  std::vector<QPointF> points;  // canvas logical coordinates, at least one
  QColor color;
  double width = 6.0;
  bool operator==(const AnnotatorStroke&) const = default;
};

class ImageAnnotatorScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr QRgb kPalette[] = {0xFFEF4444, 0xFFF59E0B, 0xFF22C55E, 0xFF00C0D1, 0xFFFFFFFF};
  static constexpr double kWidths[] = {3.0, 6.0, 12.0};
  static constexpr int kCanvasMargin = 8;

  ImageAnnotatorScreen(QString filePath, QString filename, QWidget* parent = nullptr);
  ~ImageAnnotatorScreen() override;

  // Pushes the page; the future holds an ImageAnnotationResult, or is empty when the
  // page was discarded.
  static Future<QVariant> open(Navigator& navigator, const QString& filePath, const QString& filename);

  const std::vector<AnnotatorStroke>& strokes() const { return strokes_; }
  QColor color() const { return color_; }
  double strokeWidth() const { return width_; }
  bool sending() const { return sending_; }
  const std::optional<QImage>& image() const { return image_; }
  const std::optional<QString>& decodeError() const { return decodeError_; }
  // The image's box inside the page, in logical pixels; empty until decoded.
  QRectF canvasRect() const;
  // How the page ended; none while open.
  const std::optional<std::optional<ImageAnnotationResult>>& outcome() const { return outcome_; }

  void setColor(QColor color);
  void setStrokeWidth(double width);
  void startStroke(QPointF position);
  void addPoint(QPointF position);
  void undo();
  void clear();
  void sendAnnotated();
  void sendUnchanged();
  void discard();

  // The canvas flattened at `pixelRatio` (image pixels per logical pixel), or the
  // failure text.
  std::variant<QImage, QString> capture(double pixelRatio) const;

 signals:
  void finished();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QString text(const char* key, const char* fallback) const;
  void decode();
  void finish(std::optional<ImageAnnotationResult> result);
  void refresh();
  void fail(const QString& text);

  QString filePath_;
  QString filename_;
  std::vector<AnnotatorStroke> strokes_;
  QColor color_ = QColor::fromRgba(kPalette[0]);
  double width_ = 6.0;
  bool sending_ = false;
  std::optional<QImage> image_;
  std::optional<QString> decodeError_;
  std::optional<std::optional<ImageAnnotationResult>> outcome_;

  QToolButton* close_ = nullptr;
  QWidget* canvas_ = nullptr;
  std::vector<QWidget*> colorDots_;
  std::vector<QWidget*> widthTiles_;
  QToolButton* undo_ = nullptr;
  QToolButton* clear_ = nullptr;
  AppButton* send_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace wendrake

Q_DECLARE_METATYPE(wendrake::ImageAnnotationResult)
