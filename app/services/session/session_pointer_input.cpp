// Mouse wheel and clicks as terminal mouse reports, the undelivered wheel lines kept
// per pane until the daemon link is back, tmux copy mode, and the report of a pane
// that showed placeholder content. Wheel and clicks are never journalled or queued
// with typed text.

#include <QRegularExpression>
#include <QStringList>

#include "app/models/mesh_state.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/hub/hub_outbound_messages.h"
#include "app/services/session/session_input_wiring.h"
#include "app/services/session/session_service_impl.h"
#include "app/services/tmux/tmux_commands.h"
#include "runtime/clock/clock.h"

namespace wendrake {

namespace {

constexpr int kPointerDefaultCell = 10;

// "1b 5b 3c": each character code in lower-case hexadecimal, at least two digits.
QString pointerBytesToHex(const QString& bytes) {
  QStringList parts;
  parts.reserve(bytes.size());
  for (const QChar c : bytes) parts << QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
  return parts.join(u' ');
}

// A pane target goes into a command line only in tmux's own "%N" form.
bool isPointerPaneTarget(const QString& paneId) {
  static const QRegularExpression form(QStringLiteral("^%[0-9]+$"));
  return form.match(paneId).hasMatch();
}

}  // namespace

QString SessionServiceNotifier::_wheelPaneId() const {
  const AttachState& attach = state().attach;
  if (const auto* attached = std::get_if<AttachAttached>(&attach)) return attached->paneId;
  if (const auto* resync = std::get_if<AttachResyncing>(&attach); resync && resync->previous) {
    return resync->previous->paneId;
  }
  const std::optional<QString>& conn = state().connectionId;
  if (!conn) return {};
  const MachineState* machine = m_->machine(*conn);
  const TmuxPane* pane = machine ? machine->activePane() : nullptr;
  return pane ? pane->id : QString();
}

QCoro::Task<void> SessionServiceNotifier::sendMouseWheel(int lines, std::optional<int> col, std::optional<int> row) {
  QCoro::Task<void> sending = _sendMouseWheel(lines, col, row, false);
  co_await std::move(sending);
}

QCoro::Task<void> SessionServiceNotifier::_sendMouseWheel(int lines, std::optional<int> col, std::optional<int> row,
                                                          bool isFlush) {
  if (lines == 0) co_return;
  SessionServiceMembers& m = *m_;
  const TerminalIOMode mode = state().ioMode;
  const QString io = terminalIOModeName(mode);
  auto queueUndelivered = [&] {
    // A wheel that fails again while flushed is not kept a second time.
    const QString pane = _wheelPaneId();
    if (isFlush || pane.isEmpty() || !m.input) return;
    (void)m.input->wheel.add(pane, lines);
  };
  const QString bytes = TmuxCommands::mouseWheelBytes(lines, col.value_or(kPointerDefaultCell),
                                                      row.value_or(kPointerDefaultCell));
  if (mode == TerminalIOMode::daemon) {
    if (bytes.isEmpty()) co_return;
    if (!m.daemonAuthenticated()) {
      m.telemetry(SessionServiceSeams::Level::debug, QStringLiteral("terminal.scroll"),
                  QStringLiteral("wheel_undelivered"),
                  Json{{"outcome", "queued_no_transport"}, {"lines", lines}, {"io", io.toStdString()}});
      queueUndelivered();
      co_return;
    }
    m.telemetry(SessionServiceSeams::Level::debug, QStringLiteral("terminal.scroll"), QStringLiteral("wheel_wire"),
                Json{{"outcome", "sent"}, {"lines", lines}, {"io", io.toStdString()}});
    SessionInputDelivery* d = inputDelivery();
    if (!d) co_return;
    const QString deliveryId = d->_newDeliveryId(QStringLiteral("wheel"));
    (void)m.client->sendInput(bytes, deliveryId);
    co_return;
  }
  if (mode == TerminalIOMode::hub) {
    SessionInputDelivery* d = inputDelivery();
    if (bytes.isEmpty() || !d) co_return;
    // A hub failure is not kept: the hub path has no undelivered wheel.
    QCoro::Task<bool> sending = d->_sendHubInput(pointerBytesToHex(bytes), HubInputKind::hex, std::nullopt);
    (void)co_await std::move(sending);
    co_return;
  }
  queueUndelivered();
}

QCoro::Task<void> SessionServiceNotifier::_flushUndeliveredWheel() {
  SessionServiceMembers& m = *m_;
  if (!m.input || m.input->wheel.pendingPaneCount() == 0) co_return;
  const AliveToken alive = m.alive.token();
  const QString current = _wheelPaneId();
  const QList<WheelFlush> deltas = m.input->wheel.drain();
  for (const WheelFlush& delta : deltas) {
    // Movement older than 3 s, or made over another pane, no longer means anything.
    if (delta.stale || delta.paneKey != current) continue;
    QCoro::Task<void> sending = _sendMouseWheel(delta.lines, std::nullopt, std::nullopt, true);
    co_await std::move(sending);
    if (!alive) co_return;
  }
}

QCoro::Task<void> SessionServiceNotifier::sendMouseClick(int column, int row) {
  SessionServiceMembers& m = *m_;
  SessionInputDelivery* d = inputDelivery();
  if (!d) co_return;
  const QString bytes = TmuxCommands::mouseClickBytes(column, row);
  if (state().ioMode == TerminalIOMode::daemon) {
    if (!m.daemonAuthenticated()) co_return;
    const QString deliveryId = d->_newDeliveryId(QStringLiteral("click"));
    (void)m.client->sendInput(bytes, deliveryId);
    co_return;
  }
  if (state().ioMode == TerminalIOMode::hub) {
    QCoro::Task<bool> sending = d->_sendHubInput(pointerBytesToHex(bytes), HubInputKind::hex, std::nullopt);
    (void)co_await std::move(sending);
  }
}

namespace {

enum class PointerCopyMode { enter, cancel };

QCoro::Task<void> runPointerCopyMode(SessionServiceNotifier& service, PointerCopyMode which) {
  if (service.state().ioMode != TerminalIOMode::daemon) co_return;
  const std::optional<QString> pane = service.fleetCursorPaneId();
  if (!pane || !isPointerPaneTarget(*pane)) co_return;
  const std::optional<QString> line =
      which == PointerCopyMode::enter ? TmuxCommands::enterCopyMode(*pane) : TmuxCommands::cancelCopyMode(*pane);
  if (!line) co_return;
  try {
    QCoro::Task<QString> running = service._runDaemonTmuxCommand(*line);
    (void)co_await std::move(running);
  } catch (...) {
    // Copy mode is a convenience: a failure never reaches the screen.
  }
}

}  // namespace

QCoro::Task<void> SessionServiceNotifier::enterTmuxCopyMode() {
  QCoro::Task<void> running = runPointerCopyMode(*this, PointerCopyMode::enter);
  co_await std::move(running);
}

QCoro::Task<void> SessionServiceNotifier::cancelTmuxCopyMode() {
  QCoro::Task<void> running = runPointerCopyMode(*this, PointerCopyMode::cancel);
  co_await std::move(running);
}

Json SessionServiceNotifier::wheelQueueSnapshot() const {
  Json out = Json::object();
  const SessionInputWiring* input = m_->input.get();
  const WheelDeliveryQueue empty;
  const WheelDeliveryQueue& wheel = input ? input->wheel : empty;
  out["pendingPanes"] = wheel.pendingPaneCount();
  out["pendingLines"] = wheel.totalPendingLines();
  out["ttlMs"] = WheelDeliveryQueue::kStaleAfter.count();
  out["lastOutcome"] = wheel.lastOutcome() ? Json(wheel.lastOutcome()->toStdString()) : Json(nullptr);
  out["lastOutcomeAgeMs"] = wheel.lastOutcomeAgeMs() ? Json(*wheel.lastOutcomeAgeMs()) : Json(nullptr);
  out["droppedSinceLaunch"] = wheel.droppedSinceLaunch();
  out["flushedSinceLaunch"] = wheel.flushedSinceLaunch();
  return out;
}

void SessionServiceNotifier::markPlaceholderPaneLeak(const QString& paneId) {
  if (paneId.isEmpty()) return;
  m_->recordPaneStale(paneId);
}

}  // namespace wendrake
