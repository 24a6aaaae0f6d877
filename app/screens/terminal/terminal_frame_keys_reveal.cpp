/*
 * Turns a pane's switch to the alternate screen into settings changes and a short notice. The
 * caller passes each frame with the view's earlier flag, the hub tree supplies the pane's agent,
 * and the settings decide which steps are still due. The class keeps no state of its own besides
 * the reference to the screen.
 */
#include "app/screens/terminal/terminal_frame_keys_reveal.h"

#include "app/models/hub_tree.h"
#include "app/providers/hub_provider.h"
#include "app/providers/l10n_source.h"
#include "app/providers/settings_provider.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/services/pane_state/pane_titles.h"
#include "runtime/async/spawn.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/ui/snack_bar.h"

namespace wendrake {

void TerminalFrameKeysReveal::onFrame(const TerminalContent& frame, bool viewAlternateOn) {
  // Acts on the change only: a frame of a program already on the alternate screen in the view
  // stops here.
  if (!frame.alternateOn() || viewAlternateOn) return;
  if (_alternateScreenShouldRevealKeys(frame.paneId().value_or(QString()))) _onEnteredAlternateScreen();
}

QString TerminalFrameKeysReveal::_resolvePaneAgent(const QString& paneId) const {
  if (paneId.isEmpty() || !s_.container_) return QString();
  const std::optional<HubTreeSnapshot>& tree = s_.container_->state(hubProvider).treeSnapshot;
  // Without a tree the agent is unknown, and the empty result means that nothing is revealed.
  if (!tree) return QString();
  for (const HubTreeMachine& machine : tree->machines)
    for (const HubTreeSession& session : machine.sessions)
      for (const HubTreeWindow& window : session.windows)
        for (const HubTreePane& pane : window.panes)
          if (pane.paneId == paneId) return pane.agent;
  return QString();
}

bool TerminalFrameKeysReveal::_alternateScreenShouldRevealKeys(const QString& paneId) const {
  // A conversational agent draws its own full-screen chat: the composer stays the way in.
  const QString agent = _resolvePaneAgent(paneId);
  // A blank label, even one of spaces only, counts as no agent, so a full-screen program in such a
  // pane changes nothing.
  return !agent.trimmed().isEmpty() && !isConversationalAgentLabel(agent);
}

void TerminalFrameKeysReveal::_onEnteredAlternateScreen() {
  if (!s_._refUsable()) return;
  SettingsNotifier& settings = s_.container_->read(settingsProvider);
  // A copy, so the three flags are judged as they were on entry, whatever the calls started below
  // change.
  const AppSettings now = settings.state();
  if (!now.keysUnlocked) spawn(settings.unlockInputKeys(), "terminal.keys_unlock");
  if (!now.directInputRevealed) spawn(settings.revealDirectInput(), "terminal.direct_input_reveal");
  if (!now.inputKeysCoachSeen) {
    spawn(settings.markInputKeysCoachSeen(), "terminal.keys_coach_seen");
    _showInputKeysCoach();
  }
}

void TerminalFrameKeysReveal::_showInputKeysCoach() {
  if (!s_._refUsable()) return;
  OverlayHost* host = OverlayHost::of(&s_.screen_);
  if (!host) return;
  SnackBar bar;
  bar.text = dlString(*s_.container_, QStringLiteral("terminalFullScreenAppDetected"),
                      QString::fromUtf8(kInputKeysCoachText));
  bar.duration = Millis(6000);
  // Earlier bars are removed so that the coach does not wait behind them.
  host->snackBars().clear();
  (void)host->snackBars().show(std::move(bar));
}

}  // namespace wendrake
