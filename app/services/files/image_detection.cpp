#include "app/services/files/image_detection.h"

#include <QRegularExpression>

namespace wendrake {

QString extensionOfPath(const QString& path) {
  static const QRegularExpression position(QStringLiteral(":\\d+(?::\\d+)?$"));
  QString p = path;
  p.remove(position);
  const QString name = p.mid(p.lastIndexOf(u'/') + 1);
  const int dot = name.lastIndexOf(u'.');
  if (dot <= 0 || dot == name.size() - 1) return {};
  return name.mid(dot + 1).toLower();
}

bool isImageByExtension(const QString& path) {
  static const QStringList kImages = {"jpg", "jpeg", "png", "gif", "webp", "bmp"};
  return kImages.contains(extensionOfPath(path));
}

}  // namespace wendrake
