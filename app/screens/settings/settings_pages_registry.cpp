/*
 * Stores factory lambdas in a SettingsPages that the caller owns. No widget is built while this
 * runs: a page or the update row comes into being when its entry is called, and each such call
 * returns a new widget without a parent, so the caller has to place it or delete it.
 */
#include "app/screens/settings/settings_pages_registry.h"

#include "app/components/whats_new_sheet.h"
#include "app/screens/settings/cli_info_screen.h"
#include "app/screens/settings/daemon_auto_update_screen.h"
#include "app/screens/settings/daemon_manage_agent_hooks_screen.h"
#include "app/screens/settings/file_drop_settings_screen.h"
#include "app/screens/settings/language_settings_screen.h"
#include "app/screens/settings/licenses_screen.h"
#include "app/screens/settings/privacy_settings_screen.h"
#include "app/screens/settings/settings_catalog.h"
#include "app/screens/settings/update_tile.h"
#include "runtime/async/spawn.h"

namespace wendrake {

void addPrivacyAboutAndMachinePages(SettingsPages& pages) {
  using Focus = const std::optional<QString>&;
  // This page alone receives the focus key; the entries below accept the argument to fit the
  // shared signature and drop it.
  pages.privacy = [](Focus focusKey) -> QWidget* { return new PrivacySettingsScreen(focusKey); };
  pages.language = [](Focus) -> QWidget* { return new LanguageSettingsScreen; };
  pages.daemonAutoUpdate = [](Focus) -> QWidget* { return new DaemonAutoUpdateScreen; };
  pages.agentHooks = [](Focus) -> QWidget* { return new DaemonManageAgentHooksScreen; };
  pages.licenses = [](Focus) -> QWidget* { return new LicensesScreen; };
  pages.cli = [](Focus) -> QWidget* { return new CliInfoScreen; };
  pages.fileDrops = [](Focus) -> QWidget* { return new FileDropSettingsScreen; };
  pages.showWhatsNew = [](QWidget* context) { spawn(WhatsNewSheet::show(context), "what's new"); };
  pages.updateTile = []() -> QWidget* { return new UpdateTile; };
}

}  // namespace wendrake
