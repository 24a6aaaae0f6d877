/*
 * Builds a settings page for one on/off setting per machine. The shared base class gets the page's
 * wording and icons and a source made from the provider, so no loading, listing or switching logic
 * lives here.
 */
#include "app/screens/settings/daemon_manage_agent_hooks_screen.h"

#include "app/providers/daemon_manage_agent_hooks_provider.h"
#include "runtime/providers/consumer.h"

namespace wendrake {

// The `extern` declaration in the included header gives this constant external linkage; a plain
// namespace-scope const would be private to this file. Designated initialisers must stay in the
// order the struct declares its fields.
const DaemonMachineFlagTexts kDaemonManageAgentHooksTexts{
    .titleKey = "daemonManageAgentHooksAgentHooks",
    .titleFallback = "Agent hooks",
    .introKey = "daemonManageAgentHooksWhenOnWendrakeKeeps",
    .introFallback =
        "When on, wendrake keeps a small record-only hook in each supported agent's config (e.g. Claude Code) so it can tell "
        "which terminal pane each agent is running in \u2014 this makes the above-keyboard suggestions more accurate. It "
        "records only pane/session metadata, never your conversations, and runs silently without affecting the agent. "
        "Turning it off removes wendrake's hook and leaves any hooks you added yourself. Applies to new agent sessions.",
    .emptyKey = "daemonManageAgentHooksNoMachinesFoundFor",
    .emptyFallback = "No machines found for this account.",
    .ownerOn = "Managing agent hooks",
    .ownerOff = "Off \u2014 not managing hooks",
    .notOwner = "Shared with you (owner controls this)",
    .loadFailure = "Could not load machines.\nPull down to retry.",
    .iconOn = page_symbols::kExtension,
    .iconOff = page_symbols::kExtensionOff,
};

// The parent widget, when given, owns the page.
DaemonManageAgentHooksScreen::DaemonManageAgentHooksScreen(QWidget* parent)
    : DaemonMachineFlagPage(QStringLiteral("daemonManageAgentHooksScreen"), kDaemonManageAgentHooksTexts,
                            daemonMachineFlagSource(daemonManageHooksProvider), parent) {}

}  // namespace wendrake
