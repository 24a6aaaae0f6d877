#pragma once
// The system clipboard as the paste relay's pasteboard.

#include "host/pasteboard.h"

namespace wendrake {

class SystemPasteboard final : public Pasteboard {
 public:
  // "image/png" as stored. Where the platform offers an image only in Qt's decoded
  // form (no PNG or TIFF bytes), that image encoded as PNG.
  std::optional<QByteArray> png() const override;
  // "image/tiff" as stored.
  std::optional<QByteArray> tiff() const override;
  QString text() const override;
};

}  // namespace wendrake
