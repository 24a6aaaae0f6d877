#pragma once
// The pane the user is looking at: set by the terminal screen while it is presented,
// cleared when it goes.

#include <optional>

#include <QString>

#include "app/models/viewport_focus.h"
#include "runtime/providers/provider.h"

namespace wendrake {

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
