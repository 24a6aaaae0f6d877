// Sizing the daemon's projection of the attached pane, the resume of a daemon
// terminal whose stream ended, and the recovery after a resize found the pane stale.
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_records.h"
#include "app/services/session/session_recovery_rules.h"
#include "app/services/session/session_service_impl.h"
#include "app/services/session/viewport_resize_result.h"
#include "app/services/terminal/terminal_polling_service.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"

namespace wendrake {

namespace {

using Level = SessionServiceSeams::Level;
const QString kResizeSource = QStringLiteral("session.resize");
constexpr qint64 kStaleResizeRecoveryGapUs = 2'000'000;
constexpr Millis kResizeTimeout{6500};
constexpr Millis kResumeAliveCheck{1200};

std::string resizeStd(const QString& text) { return text.toStdString(); }
Json resizeOptText(const std::optional<QString>& text) { return text ? Json(text->toStdString()) : Json(nullptr); }

}  // namespace

QCoro::Task<ViewportResizeResult> SessionServiceNotifier::resizePane(QString paneId, int cols, int rows,
                                                                     std::optional<int> anchorRowsFromBottom,
                                                                     bool forceLease) {
  SessionServiceMembers& m = *m_;
  const AliveToken alive = m.alive.token();
  const qint64 started = m.nowMs();
  std::shared_ptr<DaemonClient> client = m.client;
  const std::string conn = resizeStd(state().connectionId.value_or(QString()));
  const std::string target = resizeStd(QString::number(cols) + u'x' + QString::number(rows));
  const std::string pane = resizeStd(paneId);
  if (state().ioMode != TerminalIOMode::daemon || !m.daemonAuthenticated()) {
    if (m._resizeSuppressed) {
      ++m._suppressedResizeCount;
    } else {
      m._resizeSuppressed = true;
      m._suppressedResizeCount = 0;
      _diag(QStringLiteral("resize_skip_daemon_unavailable"), Json{{"conn", conn}, {"pane", pane}, {"target", target}});
      m.telemetry(Level::info, kResizeSource, QStringLiteral("daemon_unavailable_no_resize"),
                  Json{{"paneId", pane}, {"cols", cols}, {"rows", rows}});
    }
    co_return ViewportResizeResult::notApplied(QStringLiteral("daemon-unavailable"));
  }
  if (m._resizeSuppressed) {
    m.telemetry(Level::info, kResizeSource, QStringLiteral("daemon_resize_resumed"),
                Json{{"paneId", pane}, {"cols", cols}, {"rows", rows}, {"suppressed", m._suppressedResizeCount}});
    m._resizeSuppressed = false;
    m._suppressedResizeCount = 0;
  }
  const std::optional<QString> attachTarget = client->attachedPaneId();
  if (attachTarget && !attachTarget->isEmpty() && *attachTarget != paneId) {
    _diag(QStringLiteral("resize_skip_attach_target_mismatch"),
          Json{{"conn", conn}, {"pane", pane}, {"expected", resizeStd(*attachTarget)}, {"target", target}});
    co_return ViewportResizeResult::notApplied(QStringLiteral("daemon-attach-target-mismatch"));
  }
  if (client->attachRequestSerial() > 0 && client->confirmedAttachSerial() < client->attachRequestSerial()) {
    _diag(QStringLiteral("resize_skip_attach_pending"), Json{{"conn", conn},
                                                            {"pane", pane},
                                                            {"expected", resizeStd(attachTarget.value_or(QString()))},
                                                            {"target", target},
                                                            {"attachSerial", client->attachRequestSerial()},
                                                            {"confirmedSerial", client->confirmedAttachSerial()}});
    co_return ViewportResizeResult::notApplied(QStringLiteral("daemon-attach-pending"));
  }
  if (!client->supportsViewportProjectionLeases()) {
    _diag(QStringLiteral("resize_skip_projection_unsupported"), Json{{"conn", conn}, {"pane", pane}, {"target", target}});
    m.telemetry(Level::warn, kResizeSource, QStringLiteral("projection_leases_unsupported"),
                Json{{"paneId", pane}, {"cols", cols}, {"rows", rows}});
    co_return ViewportResizeResult::notApplied(QStringLiteral("daemon-projection-unsupported"));
  }
  _diag(QStringLiteral("resize_begin"), Json{{"conn", conn}, {"node", "daemon"}, {"pane", pane}, {"target", target}});
  DaemonClient::ResizeOptions options;
  options.anchorRowsFromBottom = anchorRowsFromBottom;
  options.mode = QStringLiteral("projection-lease");
  options.timeout = kResizeTimeout;
  const std::optional<QString> forPane = paneId;
  QCoro::Task<DaemonViewportResizeResult> resizing = client->resizeViewport(cols, rows, forceLease, forPane, options);
  const DaemonViewportResizeResult answer = co_await std::move(resizing);
  if (!alive) co_return answer;
  const QString actual = QString::number(answer.actualCols.value_or(0)) + u'x' + QString::number(answer.actualRows.value_or(0));
  _diag(QStringLiteral("resize_result"), Json{{"conn", conn},
                                              {"pane", pane},
                                              {"target", target},
                                              {"applied", answer.applied},
                                              {"actual", resizeStd(actual)},
                                              {"reason", resizeOptText(answer.reason)},
                                              {"leaseId", resizeOptText(answer.leaseId)},
                                              {"owner", resizeOptText(answer.ownerUsername)},
                                              {"force", forceLease},
                                              {"ms", m.nowMs() - started}});
  if (!answer.applied && isStaleDaemonPaneError(answer.reason)) {
    m.recoverStaleDaemonResize(paneId, answer.reason.value_or(QString()));
  }
  co_return answer;
}

void SessionServiceMembers::recoverStaleDaemonResize(const QString& paneId, const QString& reason) {
  const qint64 now = Clock::current().wallMicros();
  if (_lastStaleResizeRecoveryAtUs && now - *_lastStaleResizeRecoveryAtUs < kStaleResizeRecoveryGapUs) return;
  _lastStaleResizeRecoveryAtUs = now;
  const Json ctx{{"conn_id", resizeOptText(state().connectionId)},
                 {"pane_id", resizeStd(paneId)},
                 {"reason", resizeStd(reason)}};
  telemetry(Level::warn, QStringLiteral("session.daemon_recover"), QStringLiteral("resize_stale_attach"), ctx);
  phoneLog(QStringLiteral("session.daemon_recover"), QStringLiteral("resize_stale_attach"), ctx);
  spawn(
      [](SessionServiceNotifier* s) -> QCoro::Task<void> {
        QCoro::Task<bool> resuming = s->resumeDaemonTerminal(QStringLiteral("resize-stale-pane"));
        (void)co_await std::move(resuming);
      }(&self),
      "SessionService.resizeStale");
}

QCoro::Task<bool> SessionServiceNotifier::resumeDaemonTerminal(QString reason) {
  SessionServiceMembers& m = *m_;
  const AliveToken alive = m.alive.token();
  const std::optional<AttachAttached> attached = sessionAttachedPane(state().attach);
  const std::optional<QString> chosen = attached ? std::optional<QString>(attached->connectionId) : state().connectionId;
  if (!chosen || state().ioMode != TerminalIOMode::daemon || !m.connectionById(*chosen)) co_return false;
  const QString connectionId = *chosen;
  if (m.daemonAuthenticated()) {
    std::shared_ptr<DaemonClient> client = m.client;
    QCoro::Task<DaemonResult<bool>> checking = client->verifyConnectionAlive(kResumeAliveCheck);
    const DaemonResult<bool> answer = co_await std::move(checking);
    if (!alive) co_return false;
    if (answer && answer.value()) {
      QCoro::Task<bool> hydrating = _hydrateTreeFromDaemon(connectionId, 2, 1500);
      (void)co_await std::move(hydrating);
      if (!alive) co_return false;
      if (const std::optional<DaemonAttachTarget> target =
              m.resolveDaemonRecoveryTarget(connectionId, std::nullopt, attached)) {
        m.clearDaemonRecoveryRetry();
        _beginResync(reason);
        m.attachDaemonAndRequireFrame(connectionId, target->paneId, reason, target->session, target->windowIndex);
        m.deps.polling().restart();
        m.phoneLog(QStringLiteral("session.daemon_recover"), QStringLiteral("resume_reattach"),
                   Json{{"reason", resizeStd(reason)},
                        {"conn_id", resizeStd(connectionId)},
                        {"pane_id", resizeStd(target->paneId)}});
        co_return true;
      }
    }
  }
  QCoro::Task<bool> recovering = recoverDaemonTransportWithResult(reason);
  const bool ok = co_await std::move(recovering);
  co_return ok;
}

}  // namespace wendrake
