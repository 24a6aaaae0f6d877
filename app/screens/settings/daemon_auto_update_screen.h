#pragma once
// Whether the hub upgrades each machine's daemon when a new build ships.

#include "app/screens/settings/daemon_machine_flag_page.h"

namespace wendrake {

extern const DaemonMachineFlagTexts kDaemonAutoUpdateTexts;

class DaemonAutoUpdateScreen : public DaemonMachineFlagPage {
 public:
  explicit DaemonAutoUpdateScreen(QWidget* parent = nullptr);
};

}  // namespace wendrake
