#pragma once
// For tests inside this repository only: runs a command straight from the command
// table, past the remote allow-list and permission checks, so that the commands no
// channel reaches can be checked too. Not for use by the application.

#include "app/models/connection.h"
#include "app/services/device_control/device_command_runner.h"

namespace wendrake {

struct DeviceCommandRunnerAccess {
  static QCoro::Task<Json> handleCommand(DeviceCommandRunner& runner, Json args) {
    return runner._handleCommand(std::move(args));
  }
  static QStringList tableSpellings() { return DeviceCommandRunner::_tableSpellings(); }
  static Json terminalState(DeviceCommandRunner& runner, const std::optional<QString>& connectionId) {
    return runner._terminalStateJson(connectionId);
  }
  static Json screenshotJson(QImage image) { return DeviceCommandRunner::_screenshotJson(std::move(image)); }
  static Json authState(DeviceCommandRunner& runner) { return runner._authJson(); }
  static QCoro::Task<void> waitForConnections(DeviceCommandRunner& runner) { return runner._waitForConnections(); }
  static QCoro::Task<bool> waitWhile(DeviceCommandRunner& runner, std::function<bool()> busy) {
    return runner._waitWhile(std::move(busy));
  }
  static QCoro::Task<Connection> resolveConnection(DeviceCommandRunner& runner, Json args) {
    return runner._resolveConnection(std::move(args));
  }
  using FileSmokeLimits = DeviceCommandRunner::FileSmokeLimits;
  static FileSmokeLimits fileSmokeLimits(const Json& args) {
    return DeviceCommandRunner::_fileSmokeLimits(args);
  }
  static QString debugTempPath(const QString& path) { return DeviceCommandRunner::_debugTempPath(path); }
  static bool bytesEqual(const QByteArray& a, const QByteArray& b) { return DeviceCommandRunner::_bytesEqual(a, b); }
  static std::shared_ptr<ByteSource> chunkedBytes(QByteArray bytes, qint64 chunkSize) {
    return DeviceCommandRunner::_chunkedBytes(std::move(bytes), chunkSize);
  }
  static std::optional<DeviceClass> deviceClassFromKey(const QString& key) {
    return DeviceCommandRunner::_deviceClassFromKey(key);
  }
};

}  // namespace wendrake
