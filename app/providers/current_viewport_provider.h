#pragma once
// The pane the user is looking at: set by the terminal screen while it is presented,
// cleared when it goes.

#include <optional>

#include <QString>

#include "runtime/providers/provider.h"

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

class ViewportFocusNotifier final : public Notifier<ViewportFocus> {
 public:
  struct Optional {
    std::optional<QString> connectionName;
    std::optional<QString> nodeIp;
    std::optional<QString> paneId;
    std::optional<QString> sessionName;
    std::optional<int> windowIndex;
  };
  // The connection id is always replaced; a value not given keeps the previous one,
  // even when the connection changed.
  void setFocus(const QString& connectionId, const Optional& values = {});
  void clear() { setState(ViewportFocus{}); }
};

extern NotifierProvider<ViewportFocusNotifier> currentViewportFocusProvider;

}  // namespace wendrake
