/*
 * Builds the multipart text for both sides of the WAV bytes; the request body is prefix, file,
 * suffix in that order.
 */
#include "asr_client/src/batch_upload.h"

namespace wendrake::asr {

BatchUploadBody batchUploadParts(const QByteArray& boundary, const QString& context) {
  BatchUploadBody body;
  body.prefix = "--" + boundary + "\r\n" +
                "Content-Disposition: form-data; name=\"file\"; filename=\"recording.wav\"\r\n" +
                "Content-Type: audio/wav\r\n\r\n";
  if (!context.isEmpty()) {
    body.suffix = "\r\n--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"context\"\r\n\r\n" +
                  context.toUtf8();
  }
  // Appended, not assigned, so a context part set above stays in front of the closing boundary.
  body.suffix += "\r\n--" + boundary + "--\r\n";
  return body;
}

}  // namespace wendrake::asr
