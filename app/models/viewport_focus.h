#pragma once
// The pane the user is looking at, as the terminal screen reports it.

#include <optional>

#include <QString>

namespace wendrake {

struct ViewportFocus {
  std::optional<QString> connectionId;
  std::optional<QString> connectionName;
  std::optional<QString> nodeIp;  // host of the connection's direct daemon address
  std::optional<QString> sessionName;
  std::optional<int> windowIndex;
  std::optional<QString> paneId;

  bool hasFocus() const { return connectionId && !connectionId->isEmpty(); }
  bool operator==(const ViewportFocus&) const = default;
};

}  // namespace wendrake
