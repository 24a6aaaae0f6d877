#pragma once
// The bridge to the native core library. The library is not shipped with this build,
// so the bridge reports it missing and every caller takes its own fallback.

#include <QByteArray>
#include <QString>

#include "runtime/core/result.h"

namespace wendrake {

class NativeCoreBridge {
 public:
  static NativeCoreBridge& instance();

  bool available() const { return false; }
  // Fails while the library is missing.
  Result<QByteArray, QString> encodePhoneFrame(const QByteArray& payload) const;

 private:
  NativeCoreBridge() = default;
};

}  // namespace wendrake
