#pragma once
// Whether each machine's daemon keeps its record-only hook in the coding agents' config.

#include "app/screens/settings/daemon_machine_flag_page.h"

namespace wendrake {

extern const DaemonMachineFlagTexts kDaemonManageAgentHooksTexts;

class DaemonManageAgentHooksScreen : public DaemonMachineFlagPage {
 public:
  explicit DaemonManageAgentHooksScreen(QWidget* parent = nullptr);
};

}  // namespace wendrake
