#pragma once
// How large an image is decoded for a preview: the screen in device pixels, never
// above 4096 on a side, the aspect ratio kept and never enlarged.

#include <optional>

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

class QWidget;

namespace wendrake {

inline constexpr int kImageDecodeMaxSide = 4096;

struct ImageDecodeTarget {
  int width = 0;
  int height = 0;
  QString toString() const;
  bool operator==(const ImageDecodeTarget&) const = default;
};

// None unless the size and ratio are finite and above 0.
std::optional<ImageDecodeTarget> previewDecodeTarget(QSizeF logical, double devicePixelRatio);
// The target of the screen `context` is on; none without a screen.
std::optional<ImageDecodeTarget> screenDecodeTarget(const QWidget* context);
// The decoded image, scaled down into `target` when given; a null image when the
// bytes are no image.
QImage decodePreviewImage(const QByteArray& bytes, std::optional<ImageDecodeTarget> target);
// decodePreviewImage at the screen's target.
QImage previewImageProvider(const QByteArray& bytes, const QWidget* context);

}  // namespace wendrake
