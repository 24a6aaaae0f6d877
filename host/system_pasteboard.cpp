/*
 * Reads the clipboard afresh on each call and keeps nothing between calls. png() and tiff() divide
 * the image cases so that stored bytes are preferred to re-encoding.
 */
#include "host/system_pasteboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

namespace wendrake {
namespace {

const QString kPngType = QStringLiteral("image/png");
const QString kTiffType = QStringLiteral("image/tiff");

const QMimeData* clipboardData() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // The clipboard owns the returned data, so callers use it at once and do not keep it.
  return clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
}

}  // namespace

std::optional<QByteArray> SystemPasteboard::png() const {
  const QMimeData* data = clipboardData();
  if (!data) return std::nullopt;
  if (data->hasFormat(kPngType)) return data->data(kPngType);
  // When TIFF bytes are held, nothing is returned here, so that the caller can take them from
  // tiff() instead of Qt's decoded image.
  if (data->hasFormat(kTiffType) || !data->hasImage()) return std::nullopt;
  const QImage image = qvariant_cast<QImage>(data->imageData());
  if (image.isNull()) return std::nullopt;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG") || bytes.isEmpty()) return std::nullopt;
  return bytes;
}

std::optional<QByteArray> SystemPasteboard::tiff() const {
  const QMimeData* data = clipboardData();
  if (!data || !data->hasFormat(kTiffType)) return std::nullopt;
  return data->data(kTiffType);
}

QString SystemPasteboard::text() const {
  const QMimeData* data = clipboardData();
  return data && data->hasText() ? data->text() : QString();
}

}  // namespace wendrake
