/*
 * Decodes image bytes to fit a target in physical pixels, taken from a logical size or from a
 * widget's screen, so that a large picture is not kept at full size.
 */
#include "app/components/image_decode_target.h"

#include <algorithm>
#include <cmath>

#include <QBuffer>
#include <QImageReader>
#include <QScreen>
#include <QWidget>

namespace wendrake {

QString ImageDecodeTarget::toString() const {
  return QStringLiteral("ImageDecodeTarget(%1 x %2)").arg(width).arg(height);
}

std::optional<ImageDecodeTarget> previewDecodeTarget(QSizeF logical, double ratio) {
  const double w = logical.width();
  const double h = logical.height();
  if (!std::isfinite(w) || !std::isfinite(h) || !std::isfinite(ratio) || w <= 0 || h <= 0 || ratio <= 0)
    return std::nullopt;
  // Keeps each side between 1 and kImageDecodeMaxSide: 0.3 rounds to 0 and is raised to 1.
  const auto side = [](double v) {
    return static_cast<int>(std::clamp<double>(std::round(v), 1, kImageDecodeMaxSide));
  };
  return ImageDecodeTarget{side(w * ratio), side(h * ratio)};
}

std::optional<ImageDecodeTarget> screenDecodeTarget(const QWidget* context) {
  const QScreen* screen = context ? context->screen() : nullptr;
  if (!screen) return std::nullopt;
  return previewDecodeTarget(screen->size(), screen->devicePixelRatio());
}

QImage decodePreviewImage(const QByteArray& bytes, std::optional<ImageDecodeTarget> target) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  // Only ever shrinks: 4000 x 3000 with a 1000 x 1000 target becomes 1000 x 750.
  if (target && full.isValid() && (full.width() > target->width || full.height() > target->height)) {
    reader.setScaledSize(full.scaled(target->width, target->height, Qt::KeepAspectRatio));
  }
  QImage image = reader.read();
  // size() ignores the auto-transform, so a rotated picture can still be too large: 4000 x 3000
  // for 1000 x 500 is read as 666 x 500, turns into 500 x 666 and is scaled again.
  if (!image.isNull() && target && (image.width() > target->width || image.height() > target->height)) {
    image = image.scaled(target->width, target->height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return image;
}

QImage previewImageProvider(const QByteArray& bytes, const QWidget* context) {
  return decodePreviewImage(bytes, screenDecodeTarget(context));
}

}  // namespace wendrake
