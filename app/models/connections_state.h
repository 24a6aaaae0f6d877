#pragma once
// The saved machines, whether they are still loading, and why the last load failed.

#include <optional>

#include <QList>
#include <QString>

#include "app/models/connection.h"

namespace wendrake {

struct ConnectionsState {
  QList<Connection> connections;
  bool isLoading = false;
  std::optional<QString> error;  // the failure of the last load; any later change clears it

  bool operator==(const ConnectionsState&) const = default;
};

}  // namespace wendrake
