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
  bool skipNextHistoryRecord = false;
  // The first live frame attaches the view to the bottom (scroll anchors read it).
  bool attachToBottomOnFirstContent = true;
  TerminalNavigationSeams seams;
  TerminalPaneSwitchPorts ports;
  // Made on first use; the ports above outlive it.
  std::unique_ptr<PaneSwitchCoordinator> paneSwitch;
};

}  // namespace wendrake
