/*
 * Supplies the texts, icons and provider that make the shared machine-switch page the daemon
 * auto-update page; loading, switching and refreshing all come from the base class.
 */
#include "app/screens/settings/daemon_auto_update_screen.h"

#include "app/providers/daemon_auto_update_provider.h"
#include "runtime/providers/consumer.h"

namespace wendrake {

// The base page keeps a reference to this table, not a copy, so it must outlive the pages, as a
// namespace-scope constant does. Texts paired with a key are fallbacks for a localized one; those
// without a key are shown as written.
const DaemonMachineFlagTexts kDaemonAutoUpdateTexts{
    .titleKey = "settingsDaemonAutoUpdateTitle",
    .titleFallback = "Daemon auto-update",
    .introKey = "daemonAutoUpdateDaemonsWithAutoUpdate",
    .introFallback = "Daemons with auto-update on are upgraded by the hub when a new build ships. Turn one off to pin it \u2014 "
                     "you can still update it manually with \u201Cwendrake-daemon update\u201D on the machine.",
    .emptyKey = "daemonAutoUpdateNoDaemonsFoundFor",
    .emptyFallback = "No daemons found for this account.",
    .ownerOn = "Auto-update on",
    .ownerOff = "Auto-update off \u2014 manual only",
    .notOwner = "Shared with you (owner controls auto-update)",
    .loadFailure = "Could not load daemons.\nPull down to retry.",
    .iconOn = page_symbols::kSync,
    .iconOff = page_symbols::kSyncDisabled,
};

DaemonAutoUpdateScreen::DaemonAutoUpdateScreen(QWidget* parent)
    : DaemonMachineFlagPage(QStringLiteral("daemonAutoUpdateScreen"), kDaemonAutoUpdateTexts,
                            daemonMachineFlagSource(daemonAutoUpdateProvider), parent) {}

}  // namespace wendrake
