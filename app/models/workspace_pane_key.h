#pragma once
// One pane as the workspace wall names its tiles.

#include <cstddef>
#include <functional>

#include <QHashFunctions>
#include <QString>

namespace wendrake {

struct WorkspacePaneKey {
  QString connectionId;
  QString sessionName;
  int windowIndex = 0;
  QString paneId;

  // "connection/session/window/pane": the key of the pane's tile connection and of
  // the wall's debug snapshot.
  QString canonical() const {
    return connectionId + QLatin1Char('/') + sessionName + QLatin1Char('/') + QString::number(windowIndex) +
           QLatin1Char('/') + paneId;
  }
  // "WorkspacePaneKey(c1/main/2/%5)", for logs.
  QString toString() const { return QStringLiteral("WorkspacePaneKey(") + canonical() + QLatin1Char(')'); }
  bool operator==(const WorkspacePaneKey&) const = default;
};

inline size_t qHash(const WorkspacePaneKey& key, size_t seed = 0) noexcept {
  return qHashMulti(seed, key.connectionId, key.sessionName, key.windowIndex, key.paneId);
}

}  // namespace wendrake

template <>
struct std::hash<wendrake::WorkspacePaneKey> {
  size_t operator()(const wendrake::WorkspacePaneKey& key) const noexcept { return wendrake::qHash(key, 0); }
};
