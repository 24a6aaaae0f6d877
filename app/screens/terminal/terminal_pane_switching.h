#pragma once
// The per-screen state of in-place pane switching: the navigation generation, the
// stamp of the switch in flight, the history's skip flag, and the three ports the
// pane switch coordinator drives, all answered by the screen's state.

#include <memory>
#include <optional>

#include <QString>

#include "app/screens/terminal/pane_switch/pane_switch_coordinator.h"
#include "app/screens/terminal/terminal_navigation_seams.h"

namespace wendrake {

class TerminalScreenState;

class TerminalPaneSwitchPorts final : public PaneSelector, public PaneTransitionPresentation, public PaneSwitchInterlock {
 public:
  explicit TerminalPaneSwitchPorts(TerminalScreenState& state) : state_(state) {}

  QCoro::Task<PaneSwitchTransportResult> selectTransport(const PaneSwitchIntent& intent) override;
  std::optional<QString> confirmedActivePane(const QString& connectionId) override;
  void acceptOutcome(const PaneSwitchIntent& intent) override;
  void acceptFailure(const PaneSwitchIntent& intent, const std::optional<QString>& activePaneId,
                     const PaneSwitchTransportResult& transport) override;
  void beginSwitch(const PaneSwitchIntent& intent) override;
  bool hasDivergentAwaitingTarget(const QString& paneId) override;
  qint64 switchGeneration() override;
  bool isScreenUsable() override;
  QCoro::Task<void> flushVoiceBeforeSwitch() override;

 private:
  TerminalScreenState& state_;
};

struct TerminalPaneSwitchState {
  explicit TerminalPaneSwitchState(TerminalScreenState& state) : ports(state) {}

  // Only grows; every reset for a new pane moves it.
  qint64 navGeneration = 0;
  std::optional<QString> switchFromPaneId;
  std::optional<QString> switchTraceId;
  qint64 switchStartedAtMs = 0;
  // The next history record is skipped (set before a history-driven navigation).
  bool _skipNextNavigationRecord = false;
  // A seam the provider leaves empty falls back to the screen's own concern (scroll
  // anchors, the virtualised surface) below.
  TerminalNavigationSeams seams;
  TerminalPaneSwitchPorts ports;
  // Made on first use; the ports above outlive it.
  std::unique_ptr<PaneSwitchCoordinator> paneSwitch;
};

// The scroll anchors and the virtualised surface as pane switching and previews use
// them: the navigation seam when one is given, else the screen's own concern.
namespace terminal_pane_surface {
// Whether the pane follows its tail (attached to the bottom); true when unknown.
bool paneFollowsTail(const TerminalScreenState& s, const QString& paneId);
void scheduleAttachToBottom(TerminalScreenState& s, const QString& paneId);
void clearVirtualisedSurface(TerminalScreenState& s, const std::optional<QString>& paneId);
// The first live frame attaches the view to the bottom (the scroll anchors' flag).
void setAttachToBottomOnFirstContent(TerminalScreenState& s, bool on);
bool attachToBottomOnFirstContent(const TerminalScreenState& s);
}  // namespace terminal_pane_surface

}  // namespace wendrake
