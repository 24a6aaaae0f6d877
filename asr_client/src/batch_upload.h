#pragma once
// The multipart body of a batch upload around the WAV file's bytes.

#include <QByteArray>
#include <QString>

namespace wendrake::asr {

struct BatchUploadBody {
  QByteArray prefix;  // before the file's bytes
  QByteArray suffix;  // after them, with the "context" part when there is one
};

BatchUploadBody batchUploadParts(const QByteArray& boundary, const QString& context);

}  // namespace wendrake::asr
