/*
 * Carries a pane switch from its start to one of four outcomes: it registers the switch, waits for
 * the voice flush, waits for the transport, then compares the confirmed active pane with the
 * wanted one. After each wait it checks first that the ports' owner lives and then that the screen
 * still wants this switch. The presentation hears only of a confirmed or mismatched result; a
 * superseded or detached switch ends without a call to it.
 */
#include "app/screens/terminal/pane_switch/pane_switch_coordinator.h"

namespace wendrake {
namespace {

QString paneSwitchTextOr(const std::optional<QString>& text) { return text ? *text : QStringLiteral("null"); }

QString paneSwitchBool(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

PaneSwitchIntent PaneSwitchIntent::pane(const QString& connectionId, const QString& paneId, const QString& via) {
  return {.kind = PaneSwitchKind::pane, .connectionId = connectionId, .paneId = paneId, .via = via};
}

PaneSwitchIntent PaneSwitchIntent::address(const QString& connectionId, const QString& paneId,
                                           const QString& sessionName, const QString& via, int windowIndex) {
  return {.kind = PaneSwitchKind::address,
          .connectionId = connectionId,
          .paneId = paneId,
          .sessionName = sessionName,
          .windowIndex = windowIndex,
          .via = via};
}

QString paneSwitchKindName(PaneSwitchKind kind) {
  return kind == PaneSwitchKind::pane ? QStringLiteral("pane") : QStringLiteral("address");
}

QString paneSwitchOutcomeName(PaneSwitchOutcome outcome) {
  switch (outcome) {
    case PaneSwitchOutcome::confirmed: return QStringLiteral("confirmed");
    case PaneSwitchOutcome::superseded: return QStringLiteral("superseded");
    case PaneSwitchOutcome::detached: return QStringLiteral("detached");
    case PaneSwitchOutcome::mismatch: return QStringLiteral("mismatch");
  }
  // Only a value outside the four enumerators gets here.
  return QStringLiteral("confirmed");
}

QString PaneSwitchIntent::toString() const {
  return QStringLiteral("PaneSwitchIntent(") + paneSwitchKindName(kind) + QStringLiteral(", conn=") + connectionId +
         QStringLiteral(", pane=") + paneId + QStringLiteral(", via=") + via + QStringLiteral(", preview=") +
         paneSwitchBool(preview) + u')';
}

QString PaneSwitchTransportResult::toString() const {
  return QStringLiteral("PaneSwitchTransportResult(ok=") + paneSwitchBool(ok) + QStringLiteral(", reason=") +
         paneSwitchTextOr(reason) + QStringLiteral(", error=") + paneSwitchTextOr(error) + u')';
}

QString paneSwitchFailureReason(const PaneSwitchTransportResult& transport) {
  if (transport.ok) return QStringLiteral("state_mismatch");
  // An empty reason counts as none: ok=false with reason "" gives "unknown".
  return transport.reason && !transport.reason->isEmpty() ? *transport.reason : QStringLiteral("unknown");
}

PaneSwitchCoordinator::PaneSwitchCoordinator(PaneSelector& selector, PaneTransitionPresentation& presentation,
                                             PaneSwitchInterlock& interlock)
    : selector_(selector), presentation_(presentation), interlock_(interlock) {}

PaneSwitchOutcome PaneSwitchCoordinator::_liveness(PaneSwitchInterlock& interlock, const PaneSwitchIntent& intent,
                                                   qint64 generation) {
  // Usability is asked first, so an unusable screen reports detached even if its generation has
  // moved too. A remembered generation of 4 against a current 5 means superseded, as does an await
  // for another pane.
  if (!interlock.isScreenUsable()) return PaneSwitchOutcome::detached;
  if (interlock.switchGeneration() != generation || interlock.hasDivergentAwaitingTarget(intent.paneId)) {
    return PaneSwitchOutcome::superseded;
  }
  return PaneSwitchOutcome::confirmed;
}

// The intent is taken by value, so it lives in the coroutine frame across both waits whatever
// becomes of the caller's object.
QCoro::Task<PaneSwitchOutcome> PaneSwitchCoordinator::switchInPlace(PaneSwitchIntent intent,
                                                                    std::optional<AliveToken> portsAlive) {
  // The coordinator may go during a wait: nothing of it is read after one. The ports
  // live as long as their owner, which `portsAlive` watches.
  PaneSelector& selector = selector_;
  PaneTransitionPresentation& presentation = presentation_;
  PaneSwitchInterlock& interlock = interlock_;
  // Without a token the ports are taken to live through the whole switch.
  const auto portsGone = [&portsAlive] { return portsAlive && !*portsAlive; };
  // beginSwitch comes before the generation is read, so an increment made inside it does not count
  // as being superseded.
  interlock.beginSwitch(intent);
  const qint64 generation = interlock.switchGeneration();
  co_await interlock.flushVoiceBeforeSwitch();
  // Has to precede _liveness, which already calls into the interlock.
  if (portsGone()) co_return PaneSwitchOutcome::detached;
  if (const auto live = _liveness(interlock, intent, generation); live != PaneSwitchOutcome::confirmed) co_return live;
  const PaneSwitchTransportResult transport = co_await selector.selectTransport(intent);
  if (portsGone()) co_return PaneSwitchOutcome::detached;
  if (const auto live = _liveness(interlock, intent, generation); live != PaneSwitchOutcome::confirmed) co_return live;
  // The confirmed pane decides, not transport.ok: a failed transport with the wanted pane active
  // still ends confirmed, while a successful one with another pane or none active ends as a
  // mismatch.
  const std::optional<QString> active = selector.confirmedActivePane(intent.connectionId);
  if (active && *active == intent.paneId) {
    presentation.acceptOutcome(intent);
    co_return PaneSwitchOutcome::confirmed;
  }
  presentation.acceptFailure(intent, active, transport);
  co_return PaneSwitchOutcome::mismatch;
}

}  // namespace wendrake
