#pragma once
// Shared by the host tests: a pasteboard the test fills, and a log capture.

#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "host/pasteboard.h"
#include "runtime/core/log.h"

namespace wendrake::testing {

// An App library that does not exist, so set-up takes the same path on every machine.
inline const QString kMissingApp = QStringLiteral("/nonexistent/wendrake-test/App");

struct FakePasteboard final : Pasteboard {
  std::optional<QByteArray> pngData;
  std::optional<QByteArray> tiffData;
  QString textData;
  mutable int reads = 0;

  std::optional<QByteArray> png() const override { return ++reads, pngData; }
  std::optional<QByteArray> tiff() const override { return ++reads, tiffData; }
  QString text() const override { return ++reads, textData; }
};

// Collects console lines while it lives.
class LogCapture {
 public:
  LogCapture() : previous_(setConsoleSink([this](LogLevel, const QString& line) { lines << line; })) {}
  ~LogCapture() { setConsoleSink(std::move(previous_)); }
  QStringList lines;

 private:
  LogSink previous_;
};

}  // namespace wendrake::testing
