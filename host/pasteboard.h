#pragma once
// What the paste relay reads of the general pasteboard: its PNG and TIFF data
// and its text.

#include <optional>

#include <QByteArray>
#include <QString>

namespace wendrake {

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  // The bytes stored for each image type, or nothing when the type is not held.
  virtual std::optional<QByteArray> png() const = 0;
  virtual std::optional<QByteArray> tiff() const = 0;
  // The text held, empty when there is none.
  virtual QString text() const = 0;
};

}  // namespace wendrake
