#pragma once
// Whether a path names an image, from its name alone.

#include <QString>

namespace wendrake {

// The lower-case extension after a trailing ":line" or ":line:col" is removed;
// empty when the name has no dot, starts with it or ends with it.
QString extensionOfPath(const QString& path);
// jpg, jpeg, png, gif, webp, bmp.
bool isImageByExtension(const QString& path);

}  // namespace wendrake
