#pragma once
// Rules about tmux names that every reader of a tree shares.

#include <QStringView>

namespace wendrake {

class TmuxParser {
 public:
  // The client's own helper sessions ("__wendrake_internal_lease__...",
  // "wendrake-mobile-..."), which are never listed, kept or stored.
  static bool isInternalWendrakeSession(QStringView sessionName);
};

}  // namespace wendrake
