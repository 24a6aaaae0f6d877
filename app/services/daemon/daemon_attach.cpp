#include "app/services/daemon/daemon_attach.h"

#include <cmath>

#include "app/services/daemon/daemon_client_impl.h"
#include "app/services/daemon/daemon_message_encoder.h"
#include "app/services/telemetry/telemetry_service.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"

namespace wendrake {
namespace {

constexpr qint64 kAttachBaseDelaysMs[] = {700, 1800, 3500};
constexpr double kAttachRttReferenceMs = 700.0;
constexpr double kAttachMaxStretch = 6.0;

struct SnapshotSpacing {
  qint64 minSpacingMs;
  qint64 coalesceWindowMs;
};

SnapshotSpacing snapshotSpacingFor(const QString& reason) {
  if (reason == QLatin1String("input-delivered")) return {0, 1200};
  if (reason == QLatin1String("terminal_note_gap") || reason == QLatin1String("push_quiet_poll")) return {1200, 1200};
  return {4000, 4500};
}

qint64 attachNowMs() { return Clock::current().wallMillis(); }

Json optionalNumber(const std::optional<qint64>& value) { return value ? Json(*value) : Json(); }

}  // namespace

void DaemonAttach::attach(Request request) {
  DaemonClientImpl& d = d_;
  if (request.cols) noteViewportGeometry(*request.cols, request.rows.value_or(0));
  d.attachScrollbackMode = request.scrollbackMode;
  const qint64 serial = ++d.attachRequestSerial;
  d.confirmedAttachSerial = 0;
  d.attachRequestedAtMs = attachNowMs();
  cancelAttachRetries();
  d.attachedPaneId = request.paneId;
  d.quietPollIntervalMs = 1500;
  d.attachTarget = DaemonClientAttachTarget{request.sessionName, request.windowIndex, request.paneId, request.hot};
  d.firstOutputLogged = false;

  const bool remembered = !request.switching;
  Completer<bool> done;
  if (remembered) d.pendingAttach = done.future();
  spawn(
      [](DaemonAttach& self, Request r, qint64 s, Completer<bool> finished, AliveToken alive) -> QCoro::Task<void> {
        const bool sent = co_await self.run(std::move(r), s);
        finished.complete(sent);
        if (!alive) co_return;
        // A newer attach owns the pending slot; only this one's own end clears it.
        DaemonClientImpl& impl = self.d_;
        if (impl.pendingAttach && impl.pendingAttach->isCompleted() && impl.attachRequestSerial == s) {
          impl.pendingAttach.reset();
        }
      }(*this, std::move(request), serial, done, d.alive.token()),
      "daemon attach");
}

QCoro::Task<bool> DaemonAttach::run(Request request, qint64 serial) {
  DaemonClientImpl& d = d_;
  const AliveToken alive = d.alive.token();
  std::optional<DaemonCachedResume> cached;
  if (d.connectionId) {
    cached = co_await d.screenCache.prepareAttach(*d.connectionId, request.paneId);
    if (!alive) co_return false;
  }
  const QString type = request.switching ? QStringLiteral("SwitchAttach") : QStringLiteral("Attach");
  const qint64 resumeSeq = cached ? cached->seq : 0;
  consoleLog(QStringLiteral("viewport=") + d.viewportId,
             type + QStringLiteral(" session=") + request.sessionName + QStringLiteral(" pane=") + request.paneId +
                 QStringLiteral(" hot=") + (request.hot ? QStringLiteral("true") : QStringLiteral("false")) +
                 QStringLiteral(" resume=") + QString::number(resumeSeq));
  daemon::Attach message;
  message.session = request.sessionName;
  message.window = request.windowIndex;
  message.pane = request.paneId;
  message.attachGeneration = d.attachGeneration;
  message.clientId = d.clientId.value_or(d.viewportId);
  message.resumeSeq = resumeSeq;
  message.clientStreamEpoch = cached ? cached->streamEpoch : QString();
  message.clientContentHash = cached ? cached->contentHash : QString();
  message.clientJournalEnd = cached ? cached->journalEnd : 0;
  message.viewportId = d.viewportId;
  const bool hot = request.switching ? claimsControl(request.paneId, true) : claimsControl(request.paneId, request.hot);
  message.hot = hot;
  message.intent = request.intent;
  message.scrollbackMode = request.scrollbackMode;
  Json encoded;
  if (request.switching) {
    encoded = daemon::encode(daemon::SwitchAttach{message});
  } else {
    encoded = daemon::encode(message);
    addViewportDims(encoded, hot, request.paneId);
  }
  sendAttachWithRetry(encoded, request.paneId, serial);
  co_return true;
}

void DaemonAttach::addViewportDims(Json& message, bool claims, const QString& paneId) const {
  if (!claims || !d_.viewportCols || !d_.viewportRows || d_.followingPaneIds.contains(paneId)) return;
  message["cols"] = *d_.viewportCols;
  message["rows"] = *d_.viewportRows;
}

bool DaemonAttach::mayResend(const QString& paneId, qint64 serial, bool unconfirmedOnly) const {
  const DaemonClientImpl& d = d_;
  if (d.state != DaemonConnectionState::authenticated || d.attachRequestSerial != serial) return false;
  if (d.attachedPaneId != paneId) return false;
  return !unconfirmedOnly || d.confirmedAttachSerial < serial;
}

void DaemonAttach::sendAttachWithRetry(const Json& message, const QString& paneId, qint64 serial) {
  DaemonClientImpl& d = d_;
  d.send.sendMessage(message, [this, paneId, serial] { return mayResend(paneId, serial, false); });
  for (const qint64 delayMs : attachRetryDelays()) {
    Timer& timer = d.attachResendTimers.emplace_back();
    timer.start(Millis(delayMs), [this, message, paneId, serial, delayMs] {
      if (!mayResend(paneId, serial, true)) return;
      DaemonClientImpl& impl = d_;
      Json ctx = Json::object();
      ctx["pane_id"] = paneId.toStdString();
      ctx["attach_generation"] = impl.attachGeneration;
      ctx["delay_ms"] = delayMs;
      ctx["rtt_ewma_ms"] = impl.inputRttEwmaMs.value_or(-1);
      ctx["viewport"] = impl.viewportId.toStdString();
      ctx["route"] = impl.diagnosticTransport().toStdString();
      Telemetry::instance().info(QStringLiteral("daemon.attach"), QStringLiteral("retry"), ctx);
      impl.send.sendMessage(message, [this, paneId, serial] { return mayResend(paneId, serial, true); });
    });
  }
}

std::vector<qint64> DaemonAttach::attachRetryDelays() const {
  std::vector<qint64> delays(std::begin(kAttachBaseDelaysMs), std::end(kAttachBaseDelaysMs));
  if (!d_.inputRttEwmaMs) return delays;
  const double factor = static_cast<double>(*d_.inputRttEwmaMs) * 2.0 / kAttachRttReferenceMs;
  if (factor <= 1.0) return delays;
  for (qint64& delayMs : delays) {
    delayMs = std::llround(static_cast<double>(delayMs) * std::min(factor, kAttachMaxStretch));
  }
  return delays;
}

void DaemonAttach::cancelAttachRetries() { d_.attachResendTimers.clear(); }

void DaemonAttach::requestAttachSnapshot(const QString& paneId, const QString& reason, const SnapshotContext& context) {
  DaemonClientImpl& d = d_;
  if (d.state != DaemonConnectionState::authenticated || paneId.isEmpty() || d.attachedPaneId != paneId) {
    d.recordTermGapDiag(QStringLiteral("sup:precond"), QStringLiteral("sup:precond"));
    return;
  }
  if (!d.attachTarget || d.attachTarget->paneId != paneId) {
    d.recordTermGapDiag(QStringLiteral("sup:target"), QStringLiteral("sup:target"));
    return;
  }
  if (reason == QLatin1String("input-delivered") && d.input.echoCovers(paneId)) {
    d.recordTermGapDiag(QStringLiteral("sup:echo"), QStringLiteral("sup:echo"));
    return;
  }
  const SnapshotSpacing spacing = snapshotSpacingFor(reason);
  if (const std::optional<qint64> age = attachAttemptAgeMs(); age && *age < spacing.coalesceWindowMs) {
    d.recordTermGapDiag(QStringLiteral("sup:coalesced"), QStringLiteral("sup:coalesced"), *age);
    Telemetry::instance().info(QStringLiteral("daemon.terminal"), QStringLiteral("snapshot_coalesced"),
                               Json{{"reason", reason.toStdString()},
                                    {"pane_id", paneId.toStdString()},
                                    {"attach_age_ms", *age},
                                    {"attach_generation", d.attachGeneration}});
    return;
  }
  const qint64 now = attachNowMs();
  const qint64 since = now - d.lastSnapshotRequestMs.value(paneId, 0);
  if (since < spacing.minSpacingMs) {
    d.recordTermGapDiag(QStringLiteral("sup:throttled"), QStringLiteral("sup:throttled"), since);
    return;
  }
  d.lastSnapshotRequestMs.insert(paneId, now);
  d.recordTermGapDiag(QStringLiteral("repair_sent:") + reason, QStringLiteral("repair_sent"));

  const qint64 serial = ++d.attachRequestSerial;
  d.confirmedAttachSerial = 0;
  d.attachRequestedAtMs = now;
  cancelAttachRetries();

  const bool claims = claimsControlNow(paneId);
  Json ctx = Json::object();
  ctx["reason"] = reason.toStdString();
  ctx["pane_id"] = paneId.toStdString();
  ctx["claims_control"] = claims;
  ctx["remembered_hot"] = d.attachTarget->hot;
  ctx["scrollback_mode"] = scrollbackModeName(d.attachScrollbackMode).toStdString();
  ctx["base_seq"] = optionalNumber(context.baseSeq);
  ctx["cached_seq"] = optionalNumber(context.cachedSeq);
  ctx["frame_epoch"] = json::textOrNull(context.frameEpoch);
  ctx["cached_epoch"] = json::textOrNull(context.cachedEpoch);
  ctx["attach_generation"] = d.attachGeneration;
  Telemetry::instance().warn(QStringLiteral("daemon.terminal"), QStringLiteral("snapshot_request"), ctx);
  consoleLog(u"DaemonClient", QStringLiteral("Requesting snapshot pane=%1 reason=%2 base=%3 cached=%4")
                                  .arg(paneId, reason,
                                       context.baseSeq ? QString::number(*context.baseSeq) : QStringLiteral("null"),
                                       context.cachedSeq ? QString::number(*context.cachedSeq) : QStringLiteral("null")),
             LogLevel::debug);

  daemon::Attach message;
  message.session = d.attachTarget->sessionName;
  message.window = d.attachTarget->windowIndex;
  message.pane = paneId;
  message.attachGeneration = d.attachGeneration;
  message.clientId = d.clientId.value_or(d.viewportId);
  message.clientStreamEpoch = context.cachedEpoch.value_or(QString());
  message.viewportId = d.viewportId;
  message.hot = claims;
  message.intent = false;
  message.scrollbackMode = d.attachScrollbackMode;
  Json encoded = daemon::encode(message);
  addViewportDims(encoded, claims, paneId);
  sendAttachWithRetry(encoded, paneId, serial);
  d.snapshotRequested = true;
}

std::optional<qint64> DaemonAttach::attachAttemptAgeMs() const {
  if (d_.attachRequestSerial == 0 || d_.confirmedAttachSerial >= d_.attachRequestSerial) return std::nullopt;
  if (!d_.attachRequestedAtMs) return std::nullopt;
  return attachNowMs() - *d_.attachRequestedAtMs;
}

void DaemonAttach::noteViewportGeometry(int cols, int rows) {
  if (cols <= 0 || rows <= 0) return;
  d_.viewportCols = cols;
  d_.viewportRows = rows;
}

qint64 DaemonAttach::notePresenting() {
  d_.presentingSinceMs = attachNowMs();
  return *d_.presentingSinceMs;
}

void DaemonAttach::noteNotPresenting() { d_.presentingSinceMs.reset(); }

bool DaemonAttach::presentingIntent() const {
  const DaemonClientImpl& d = d_;
  if (d.sinks.lifecycleDetached && d.sinks.lifecycleDetached()) return false;
  if (!d.attachedPaneId || d.attachedPaneId->isEmpty() || !d.lastResizeHot) return false;
  if (!d.presentingSinceMs) return false;
  return attachNowMs() - *d.presentingSinceMs < kPresentingFreshMs;
}

bool DaemonAttach::claimsControl(const QString& paneId, bool wants) const {
  return wants && !d_.followingPaneIds.contains(paneId);
}

bool DaemonAttach::claimsControlNow(const QString& paneId) const { return claimsControl(paneId, presentingIntent()); }

void DaemonAttach::confirmAttachFrame(const QString& paneId) {
  DaemonClientImpl& d = d_;
  if (paneId.isEmpty() || d.attachedPaneId != paneId || d.confirmedAttachSerial >= d.attachRequestSerial) return;
  d.confirmedAttachSerial = d.attachRequestSerial;
  cancelAttachRetries();
  Telemetry::instance().info(QStringLiteral("daemon.attach"), QStringLiteral("confirmed"),
                             Json{{"pane_id", paneId.toStdString()},
                                  {"attach_generation", d.attachGeneration},
                                  {"viewport", d.viewportId.toStdString()},
                                  {"route", d.diagnosticTransport().toStdString()}});
  if (!d.streamsClosed) d.attachConfirmations.add(DaemonAttachConfirmation{paneId, d.attachGeneration});
}

QCoro::Task<void> DaemonAttach::awaitPendingAttach() {
  if (!d_.pendingAttach) co_return;
  const Future<bool> pending = *d_.pendingAttach;
  try {
    Future<bool> waiting = pending;
    (void)co_await waiting;
  } catch (...) {
  }
}

void DaemonAttach::resetForDisconnect() {
  cancelAttachRetries();
  d_.attachedPaneId.reset();
  d_.attachTarget.reset();
  d_.attachRequestedAtMs.reset();
  d_.lastSnapshotRequestMs.clear();
  d_.attachGeneration = 0;
}

// ---- The client's face of the attach ----

void DaemonClient::attach(QString paneId, QString sessionName, int windowIndex, AttachOptions options) {
  impl_->attach.attach({.paneId = std::move(paneId),
                        .sessionName = std::move(sessionName),
                        .windowIndex = windowIndex,
                        .cols = options.cols,
                        .rows = options.rows,
                        .hot = options.hot,
                        .intent = options.intent,
                        .scrollbackMode = options.scrollbackMode});
}

void DaemonClient::switchAttach(bool intent, QString paneId, ScrollbackMode scrollbackMode, QString sessionName,
                                int windowIndex) {
  impl_->attach.attach({.paneId = std::move(paneId),
                        .sessionName = std::move(sessionName),
                        .windowIndex = windowIndex,
                        .hot = true,
                        .intent = intent,
                        .scrollbackMode = scrollbackMode,
                        .switching = true});
}

void DaemonClient::requestSnapshot(const QString& reason) {
  const std::optional<QString>& pane = impl_->attachedPaneId;
  if (!pane || pane->isEmpty()) return;
  impl_->attach.requestAttachSnapshot(*pane, reason);
}

qint64 DaemonClient::attachRequestSerial() const { return impl_->attachRequestSerial; }
qint64 DaemonClient::confirmedAttachSerial() const { return impl_->confirmedAttachSerial; }
std::optional<qint64> DaemonClient::attachAttemptAgeMs() const { return impl_->attach.attachAttemptAgeMs(); }
void DaemonClient::noteViewportGeometry(int cols, int rows) { impl_->attach.noteViewportGeometry(cols, rows); }
std::optional<std::pair<int, int>> DaemonClient::notedViewportGeometry() const {
  if (!impl_->viewportCols || !impl_->viewportRows) return std::nullopt;
  return std::pair<int, int>(*impl_->viewportCols, *impl_->viewportRows);
}
qint64 DaemonClient::notePresenting() { return impl_->attach.notePresenting(); }
void DaemonClient::noteNotPresenting() { impl_->attach.noteNotPresenting(); }
bool DaemonClient::isFollowing(const QString& paneId) const { return impl_->followingPaneIds.contains(paneId); }
void DaemonClient::noteControlRequested(const QString& paneId) { impl_->followingPaneIds.remove(paneId); }

std::optional<DaemonPaintTrace> DaemonClient::takePendingPaintTrace() {
  return std::exchange(impl_->pendingPaintTrace, std::nullopt);
}

// ---- Helpers shared by the dispatch and the screen handlers ----

QString DaemonClientImpl::diagnosticTransport() const {
  return transport ? transport->diagnosticTransport() : QStringLiteral("daemon_ws");
}

void DaemonClientImpl::notePaneIdStamp(const QString& paneId) {
  if (!paneId.isEmpty() && connectionId) paneStampedConnections.insert(*connectionId);
}

bool DaemonClientImpl::isStalePane(const QString& paneId) const {
  if (!attachedPaneId) return false;
  if (!paneId.isEmpty()) return paneId != *attachedPaneId;
  return connectionId && paneStampedConnections.contains(*connectionId);
}

void DaemonClientImpl::noteFollowing(const QString& paneId) {
  if (paneId.isEmpty()) return;
  followingPaneIds.insert(paneId);
  followingSinceMs = attachNowMs();
}

void DaemonClientImpl::noteRoundTrip(qint64 ms) {
  if (ms <= 0 || ms > 60000) return;
  inputRttEwmaMs = inputRttEwmaMs ? std::llround((static_cast<double>(ms) + 3.0 * static_cast<double>(*inputRttEwmaMs)) / 4.0)
                                  : ms;
}

void DaemonClientImpl::markEchoFrame(const QString& kind) {
  if (!echoWait || !sinks.diagnosticsEnabled()) return;
  const EchoWait wait = *std::exchange(echoWait, std::nullopt);
  pendingPaintTrace = DaemonPaintTrace{wait.sentAtMs, wait.seq};
  sinks.phoneLog(QStringLiteral("input.latency"), QStringLiteral("echo"),
                 Json{{"seq", wait.seq},
                      {"echo_ms", attachNowMs() - wait.sentAtMs},
                      {"kind", kind.toStdString()},
                      {"route", diagnosticTransport().toStdString()}});
}

void DaemonClientImpl::recordTermGapDiag(const QString& kind, const QString& key, qint64 value) {
  const qint64 now = attachNowMs();
  const auto last = termGapLastEmitMs.constFind(key);
  if (last != termGapLastEmitMs.constEnd() && now - last.value() <= 749) return;
  termGapLastEmitMs.insert(key, now);
  try {
    sinks.recordNetworkEvent(QStringLiteral("termgap.") + kind, value, now);
  } catch (...) {
  }
}

}  // namespace wendrake
