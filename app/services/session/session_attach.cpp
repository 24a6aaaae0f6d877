// Daemon attaches with their frame proof, attach completion, resyncs and the tree
// read from the daemon.
#include "app/models/scrollback_mode.h"
#include "app/models/tmux_session.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/lease_topology_policy.h"
#include "app/services/hub/hub_outbound_messages.h"
#include "app/services/session/attach_target.h"
#include "app/services/session/session_service_impl.h"
#include "app/services/tmux/tmux_parser.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/core/log.h"

namespace wendrake {

namespace {

using Level = SessionServiceSeams::Level;
const QString kAttachSource = QStringLiteral("session.attach");
// Applies twice to one attach: after 6 s without proof a snapshot is requested, after about 12 s
// the transport is recovered. The 10 s resync timeout can therefore fall between the two; it does
// not drop the pending attach, so a proof arriving afterwards still completes it.
constexpr Millis kAttachProofWait{6000};
constexpr Millis kResyncTimeout{10000};
constexpr qint64 kResyncCoalesceMs = 2000;
constexpr qint64 kLateEvidenceMs = 3000;

std::string attachStd(const QString& text) { return text.toStdString(); }

}  // namespace

// Reserves the generation of the next attach before it is sent. The flag makes finishAttach() keep
// that number instead of taking another: from 4 the counter goes to 5 here, and the attached state
// is then published with 5, the number the client was given.
void SessionServiceMembers::prepareAttachGenerationForDaemon() {
  ++_genCounter;
  _generationPrepared = true;
  if (client) client->setAttachGeneration(_genCounter);
}

// Sends a daemon attach and records it as pending until a frame or a confirmation proves it. The
// published attach state is not changed here; finishAttach() does that once the proof is in. The
// generation is used as it stands, so a caller that needs a new one must raise it beforehand,
// through prepareAttachGenerationForDaemon() or _beginResync().
void SessionServiceMembers::attachDaemonAndRequireFrame(const QString& connectionId, const QString& paneId,
                                                        const QString& reason, QString session, int windowIndex,
                                                        bool switchAttach) {
  // The session and window passed in are only a fallback. The machine's cursor wins when it is on
  // this pane, then the pane's place in the tree, so a caller's outdated position is not sent when
  // a known one exists.
  if (const MachineState* m = machine(connectionId)) {
    if (m->cursor && m->cursor->paneId == paneId) {
      session = m->cursor->session;
      windowIndex = m->cursor->windowIndex;
    } else if (const std::optional<LocatedPane> located = _locatePane(treeOf(connectionId), paneId)) {
      session = located->session->name;
      windowIndex = located->window->index;
    }
  }
  // Only a switch is held to the user's focus. When the focus is on another pane the switch ends
  // here, before any pending record or timer exists, so an attach already waiting for its proof is
  // left as it was.
  if (switchAttach) {
    const PaneFocusMap& focus = deps.focus.notifier().state();
    if (!focusAllowsAttach(connectionId, focus, paneId)) {
      const QString focused = focusedPaneOf(focus, connectionId).value_or(QString());
      Json ctx{{"conn_id", attachStd(connectionId)},
               {"pane_id", attachStd(paneId)},
               {"focused_pane", attachStd(focused)},
               {"reason", attachStd(reason)}};
      if (seams.pointerStamp) {
        const Json stamp = seams.pointerStamp();
        if (stamp.is_object()) {
          for (auto it = stamp.begin(); it != stamp.end(); ++it) ctx[it.key()] = it.value();
        }
      }
      telemetry(Level::warn, QStringLiteral("pane.switch"), QStringLiteral("attach_refused_not_focused"), ctx);
      self._diag(QStringLiteral("attach_refused_not_focused"),
                 Json{{"pane", attachStd(paneId)}, {"focused_pane", attachStd(focused)}, {"reason", attachStd(reason)}});
      return;
    }
  }
  if (!transportServes(connectionId)) {
    // The session moved to this machine before its own link is up: the link still
    // open is another machine's daemon, which has none of this machine's panes.
    self._diag(QStringLiteral("attach_refused_other_transport"),
               Json{{"conn", attachStd(connectionId)},
                    {"transport_conn", attachStd(client->transportConnectionId().value_or(QString()))},
                    {"pane", attachStd(paneId)},
                    {"reason", attachStd(reason)}});
    return;
  }
  // The client gets the generation before the attach goes out, because the proof is matched
  // against this number. A counter of 0 means that none has been handed out yet.
  if (_genCounter > 0 && client) client->setAttachGeneration(_genCounter);
  const qint64 generation = _genCounter;
  // Two attaches can share a generation, since this method does not raise it. The serial differs
  // for each and lets the proof timer tell its own attach from a later one.
  const qint64 serial = ++_daemonAttachSerial;
  // Replaces any earlier pending attach, whose proof is no longer awaited. The record is in place
  // before the send below, so an answer finds something to match.
  _pendingDaemonAttach = PendingDaemonAttach{.serial = serial,
                                             .connectionId = connectionId,
                                             .session = session,
                                             .windowIndex = windowIndex,
                                             .paneId = paneId,
                                             .generation = generation,
                                             .reason = reason,
                                             .startedAtMs = nowMs(),
                                             .snapshotRequested = false};
  scheduleDaemonAttachProofTimer(serial);
  self._diag(QStringLiteral("daemon_attach_sent"), Json{{"reason", attachStd(reason)},
                                                        {"switchAttach", switchAttach},
                                                        {"gen", generation},
                                                        {"conn", attachStd(connectionId)},
                                                        {"session", attachStd(session)},
                                                        {"window", windowIndex},
                                                        {"pane", attachStd(paneId)}});
  telemetry(Level::info, kAttachSource, QStringLiteral("daemon_attach_sent"),
            Json{{"reason", attachStd(reason)},
                 {"switch_attach", switchAttach},
                 {"gen", generation},
                 {"conn_id", attachStd(connectionId)},
                 {"pane_id", attachStd(paneId)}});
  if (!client) return;
  const ScrollbackMode mode = deps.scrollbackMode();
  // The reason text decides whether the attach asks for control, so a new reason string has to be
  // considered in LeaseTopologyPolicy as well.
  const bool control = LeaseTopologyPolicy::attachReasonTakesControl(reason);
  if (switchAttach) {
    client->switchAttach(control, paneId, mode, session, windowIndex);
  } else {
    DaemonClient::AttachOptions options;
    options.intent = control;
    options.scrollbackMode = mode;
    client->attach(paneId, session, windowIndex, options);
  }
}

// Watches one pending attach in two rounds. The first expiry asks for a snapshot, which may bring
// the missing frame, and arms the timer again with the same serial; the second gives up and
// recovers the transport. A link that is no longer authenticated skips the snapshot and goes
// straight to recovery.
void SessionServiceMembers::scheduleDaemonAttachProofTimer(qint64 serial) {
  _daemonAttachProofTimer->stop();
  SessionServiceNotifier* service = &self;
  const AliveToken alive = this->alive.token();
  _daemonAttachProofTimer->start(kAttachProofWait, [service, alive, serial] {
    if (!alive) return;
    SessionServiceMembers& m = service->members();
    // The attach may have been proven, cleared or replaced since the timer was armed; a different
    // serial means that the pending record belongs to someone else.
    if (!m._pendingDaemonAttach || m._pendingDaemonAttach->serial != serial) return;
    PendingDaemonAttach& p = *m._pendingDaemonAttach;
    const qint64 elapsed = m.nowMs() - p.startedAtMs;
    // The event name separates the two rounds here, while the diagnostic below has one name for
    // both and carries the snapshotRequested flag. The elapsed time counts from the original send,
    // so the second round reports about 12000 ms, not 6000.
    m.telemetry(Level::warn, kAttachSource,
                p.snapshotRequested ? QStringLiteral("daemon_attach_unconfirmed")
                                    : QStringLiteral("daemon_attach_snapshot_retry"),
                Json{{"reason", attachStd(p.reason)},
                     {"gen", p.generation},
                     {"conn_id", attachStd(p.connectionId)},
                     {"pane_id", attachStd(p.paneId)},
                     {"elapsed_ms", elapsed}});
    service->_diag(QStringLiteral("daemon_attach_unconfirmed"), Json{{"reason", attachStd(p.reason)},
                                                                     {"gen", p.generation},
                                                                     {"conn", attachStd(p.connectionId)},
                                                                     {"pane", attachStd(p.paneId)},
                                                                     {"elapsedMs", elapsed},
                                                                     {"snapshotRequested", p.snapshotRequested}});
    if (!m.daemonAuthenticated()) {
      // `p` refers into this optional and must not be read after the reset. Clearing it first also
      // means the recovery starts with no attach pending.
      m._pendingDaemonAttach.reset();
      spawn(service->recoverDaemonTransport(QStringLiteral("attach-proof-disconnected")), "SessionService.recover");
    } else if (p.snapshotRequested) {
      m._pendingDaemonAttach.reset();
      spawn(service->recoverDaemonTransport(QStringLiteral("attach-proof-timeout")), "SessionService.recover");
    } else {
      // Marks the round as used before arming again; without it each expiry would request another
      // snapshot and recovery would not be reached.
      p.snapshotRequested = true;
      m.client->requestSnapshot(QStringLiteral("attach-proof-timeout"));
      m.scheduleDaemonAttachProofTimer(serial);
    }
  });
}

void SessionServiceMembers::clearDaemonAttachProof() {
  _daemonAttachProofTimer->stop();
  _pendingDaemonAttach.reset();
}

// Returns the pending attach if the given evidence proves it, and clears it in the same step, so
// one attach is proven at most once even when both a confirmation and a frame arrive. Evidence for
// another connection, pane or transport, or without a pane id, is ignored and leaves the record
// and its timer alone.
std::optional<PendingDaemonAttach> SessionServiceMembers::confirmDaemonAttachProof(
    qint64 generation, const QString& connectionId, const std::optional<QString>& paneId, TerminalIOMode mode) {
  if (!_pendingDaemonAttach || mode != TerminalIOMode::daemon || connectionId != _pendingDaemonAttach->connectionId ||
      !paneId || *paneId != _pendingDaemonAttach->paneId) {
    return std::nullopt;
  }
  // A copy, because clearDaemonAttachProof() below empties the optional while the values are still
  // needed for the reports and the return.
  const PendingDaemonAttach pending = *_pendingDaemonAttach;
  // An attach sent while the counter was still 0 has no generation to compare, so connection, pane
  // and transport are enough for it. Otherwise the match must be exact: with 5 pending, a frame of
  // generation 4 proves nothing.
  if (pending.generation < 1 || generation == pending.generation) {
    clearDaemonAttachProof();
    const qint64 elapsed = nowMs() - pending.startedAtMs;
    self._diag(QStringLiteral("daemon_attach_proven"), Json{{"reason", attachStd(pending.reason)},
                                                            {"gen", pending.generation},
                                                            {"conn", attachStd(pending.connectionId)},
                                                            {"pane", attachStd(pending.paneId)},
                                                            {"elapsedMs", elapsed}});
    telemetry(Level::info, kAttachSource, QStringLiteral("daemon_attach_proven"),
              Json{{"reason", attachStd(pending.reason)},
                   {"gen", pending.generation},
                   {"conn_id", attachStd(pending.connectionId)},
                   {"pane_id", attachStd(pending.paneId)},
                   {"elapsed_ms", elapsed}});
    return pending;
  }
  // The attach stays pending after a mismatch. A matching frame can still prove it, and if none
  // comes the timer goes on to the snapshot or the recovery.
  self._diag(QStringLiteral("daemon_attach_proof_generation_mismatch"),
             Json{{"pane", attachStd(pending.paneId)}, {"got", generation}, {"want", pending.generation}});
  telemetry(Level::warn, kAttachSource, QStringLiteral("daemon_attach_proof_generation_mismatch"),
            Json{{"pane_id", attachStd(pending.paneId)},
                 {"got", generation},
                 {"want", pending.generation},
                 {"reason", attachStd(pending.reason)}});
  return std::nullopt;
}

// The connection is taken from the current state, so a confirmation arriving after the user moved
// to another machine fails to match the pending attach. Session and window come from the pending
// record, which holds what was actually sent.
void SessionServiceMembers::onDaemonAttachConfirmed(const DaemonAttachConfirmation& confirmation) {
  const std::optional<QString> conn = state().connectionId;
  if (!conn) return;
  if (const std::optional<PendingDaemonAttach> proof = confirmDaemonAttachProof(
          confirmation.attachGeneration, *conn, confirmation.paneId, TerminalIOMode::daemon)) {
    finishAttach(proof->connectionId, proof->paneId, proof->session, TerminalIOMode::daemon, proof->windowIndex);
  }
}

// Takes each terminal frame as possible evidence that an attach works. Outside a resync only a
// proof completes an attach. During a resync a frame can also end it without a proof, provided
// that connection, pane and generation fit, or that a frame of the expected pane comes late enough
// to be believed despite its generation.
void SessionServiceNotifier::observeTerminalFrame(qint64 generation, const QString& connectionId, bool fromCache,
                                                  const std::optional<QString>& paneId, TerminalIOMode transport) {
  SessionServiceMembers& m = *m_;
  // A cached frame was not sent in answer to the pending attach, so it is kept from proving it.
  const std::optional<PendingDaemonAttach> proof =
      fromCache ? std::nullopt : m.confirmDaemonAttachProof(generation, connectionId, paneId, transport);
  const auto* resync = std::get_if<AttachResyncing>(&state().attach);
  if (!resync) {
    if (proof) m.finishAttach(proof->connectionId, proof->paneId, proof->session, transport, proof->windowIndex);
    // Without a resync, any frame of the current connection, cached ones included, prompts the
    // input queue, whether or not an attach was proven.
    if (state().connectionId == connectionId) _pokeInputQueueFlush();
    return;
  }
  // The cached screen replayed when polling starts is shown, but it is no sign that
  // the pane answered: ending the resync on it would call a pane tmux no longer has
  // attached, and the stale-pane burst it clears would never grow.
  if (fromCache) return;
  // A copy, since finishAttach() publishes a new state and the pointer into the old one must not
  // be relied on after that.
  const AttachResyncing rs = *resync;
  // The resync belongs to the connection that was attached when it began; only without such an
  // attach does the current connection count. Frames of other connections must not end it.
  const std::optional<QString> conn = rs.previous ? std::optional<QString>(rs.previous->connectionId)
                                                  : state().connectionId;
  if (!conn || *conn != connectionId) return;
  const MachineState* machine = m.machine(connectionId);
  // The pane the resync is waiting for, from the best source down: the machine's active pane, then
  // its cursor, then the pane attached before. It stays empty when none is known.
  std::optional<QString> expected;
  if (machine && machine->activePane()) expected = machine->activePane()->id;
  if (!expected && machine && machine->cursor) expected = machine->cursor->paneId;
  if (!expected && rs.previous) expected = rs.previous->paneId;
  const bool matches = paneId && expected && *paneId == *expected;
  // After a user switch the pane being left may still deliver frames, and taking one as the answer
  // would put the attach back on it. A proof overrides this, because then that very pane was the
  // one requested.
  if (rs.reason == kUserSwitchReason && rs.previous && paneId && *paneId == rs.previous->paneId && !proof) {
    m.telemetry(SessionServiceSeams::Level::debug, kAttachSource, QStringLiteral("ignore_old_frame_during_user_switch"),
                Json{{"gen", rs.generation},
                     {"frame_gen", generation},
                     {"conn_id", attachStd(connectionId)},
                     {"pane_id", attachStd(*paneId)}});
    return;
  }
  const qint64 ageMs = m.nowMs() - rs.sinceMs;
  // Lets a resync end when the expected pane is clearly drawing but its frames carry another
  // generation. With a resync at generation 7, a daemon frame of generation 6 is dropped after
  // 2500 ms and accepted with a warning after 3200 ms.
  const bool lateEvidence = !fromCache && matches && ageMs >= kLateEvidenceMs;
  // Daemon frames must carry exactly the resync's generation. Other transports, handled in the
  // second branch, lose only frames with an older positive generation; a frame with generation 0
  // passes there.
  if (transport == TerminalIOMode::daemon && rs.generation > 0 && generation != rs.generation) {
    if (!lateEvidence) return;
    m.telemetry(SessionServiceSeams::Level::warn, kAttachSource, QStringLiteral("generation_mismatch_frame_recovery"),
                Json{{"gen", rs.generation},
                     {"frame_gen", generation},
                     {"conn_id", attachStd(connectionId)},
                     {"pane_id", attachStd(paneId.value_or(QString()))},
                     {"age_ms", ageMs}});
    _diag(QStringLiteral("generation_mismatch_frame_recovery"), Json{{"gen", rs.generation},
                                                                     {"frameGen", generation},
                                                                     {"conn", attachStd(connectionId)},
                                                                     {"pane", attachStd(paneId.value_or(QString()))},
                                                                     {"ageMs", ageMs}});
  } else if (generation > 0 && generation < rs.generation && !lateEvidence) {
    return;
  }
  // Comes after the generation checks, and uses the proof's own pane and window rather than the
  // expected ones, because those are what was requested.
  if (proof) {
    m.finishAttach(proof->connectionId, proof->paneId, proof->session, transport, proof->windowIndex);
    return;
  }
  // Only a known contradiction rejects the frame. When either the frame's pane or the expected one
  // is missing, the steps below go on with the one that is known.
  if (paneId && expected && *paneId != *expected) return;
  // Plain ints rather than optionals: GCC's optimiser misreads a ternary of optional<int>
  // as possibly uninitialised.
  QString session;
  int window = 0;
  if (machine && machine->cursor) {
    session = machine->cursor->session;
    window = machine->cursor->windowIndex;
  } else if (rs.previous) {
    session = rs.previous->session;
    window = rs.previous->windowIndex;
  } else {
    // Neither a cursor nor an earlier attach names a session and window, so an attached state
    // could not be filled in; the resync goes on until a proof or its timeout.
    return;
  }
  const std::optional<QString> pane = paneId ? paneId : expected;
  if (!pane) return;
  m.telemetry(SessionServiceSeams::Level::info, kAttachSource, QStringLiteral("frame_ack"),
              Json{{"gen", rs.generation},
                   {"frame_gen", generation},
                   {"transport", terminalIOModeName(transport).toStdString()},
                   {"conn_id", attachStd(connectionId)},
                   {"pane_id", attachStd(*pane)},
                   {"reason", attachStd(rs.reason)}});
  m.finishAttach(connectionId, *pane, session, transport, window);
}

// The one place here that turns an attach into the attached state. It settles the generation,
// publishes, and only then starts what depends on being attached: the viewport focus, the
// recording, the input flush and the focus reconciliation.
void SessionServiceMembers::finishAttach(const QString& connectionId, const QString& paneId, const QString& session,
                                         TerminalIOMode mode, int windowIndex) {
  // A pane that answered ends the run of stale-pane reports, so later ones are counted from zero.
  _lastStalePaneId.reset();
  _lastStalePaneAt.reset();
  _stalePaneBurst = 0;
  _resyncTimeoutTimer->stop();
  // The frame proof of the attach the state already reads attached (the setup
  // completes it before the proof arrives) keeps its generation: the proving frame
  // carries it, and a pane that then stays quiet sends no newer one.
  const auto* held = std::get_if<AttachAttached>(&state().attach);
  // `held` points into the current state, so it may be used only up to the publish below.
  const bool sameAttach = held && held->connectionId == connectionId && held->paneId == paneId &&
                          held->ioMode == mode && held->generation == _genCounter && _genCounter > 0;
  // Chooses the generation. A prepared one is used as it is and the mark is consumed. Otherwise a
  // first attach, or one replacing a different attach, takes a new number: at 5 with "%3"
  // attached, finishing "%4" gives 6, which the client must learn too. Repeating the held attach,
  // or finishing from a state that is not attached, keeps 5.
  if (_generationPrepared) {
    _generationPrepared = false;
  } else if (_genCounter == 0 || (held && !sameAttach)) {
    ++_genCounter;
    if (client) client->setAttachGeneration(_genCounter);
  }
  publish(state().copyWith({.attach = AttachAttached{.ioMode = mode,
                                                     .connectionId = connectionId,
                                                     .session = session,
                                                     .windowIndex = windowIndex,
                                                     .paneId = paneId,
                                                     .generation = _genCounter},
                            .ioMode = mode,
                            .clearError = true}));
  const std::string transport = terminalIOModeName(mode).toStdString();
  self._diag(QStringLiteral("attach_finished"), Json{{"gen", _genCounter},
                                                     {"transport", transport},
                                                     {"conn", attachStd(connectionId)},
                                                     {"session", attachStd(session)},
                                                     {"window", windowIndex},
                                                     {"pane", attachStd(paneId)}});
  telemetry(Level::info, kAttachSource, QStringLiteral("attached"),
            Json{{"gen", _genCounter},
                 {"transport", transport},
                 {"conn_id", attachStd(connectionId)},
                 {"pane_id", attachStd(paneId)},
                 {"window", windowIndex}});
  // Runs after the publish, so whoever reacts to the hub message already finds the new attach in
  // the state.
  publishViewportFocusAfterAttach(connectionId, paneId, session, windowIndex);
  // The recorder gets identifiers only; what it keeps of typed text is its own rule.
  if (seams.recorderRecording && seams.startRecording && !seams.recorderRecording()) {
    spawn(seams.startRecording(connectionId, paneId, session), "SessionService.recording");
  }
  // The flush runs beside the attach, and its exceptions end in a debug line, so undelivered input
  // cannot undo an attach that succeeded. The service is a parameter, not a capture, because the
  // lambda object is gone after this statement while a coroutine keeps its parameters for as long
  // as it runs.
  spawn(
      [](SessionServiceNotifier* service) -> QCoro::Task<void> {
        try {
          co_await service->flushInputQueue();
        } catch (const std::exception& e) {
          consoleLog(u"SessionService", QStringLiteral("attach flush error: ") + QString::fromStdString(e.what()),
                     LogLevel::debug);
        }
      }(&self),
      "SessionService.flush");
  // The focus may have moved while this attach was under way, so a daemon attach is handed over
  // for comparison with it. This stands last because it needs the attached state published above.
  if (mode == TerminalIOMode::daemon) {
    self.reconcileAttachToFocus(connectionId, QStringLiteral("attach-confirmed"), true);
  }
}

void SessionServiceMembers::publishViewportFocusAfterAttach(const QString& connectionId, const QString& paneId,
                                                            const QString& session, int windowIndex) {
  // The connection may be unknown here. The message still goes out with its ids, session and
  // window; only the name and host are left at their defaults.
  const std::optional<Connection> connection = connectionById(connectionId);
  ViewportFocusFields fields;
  fields.connectionId = connectionId;
  if (connection) {
    fields.connectionName = connection->name;
    fields.nodeIp = connection->directDaemonHost();
  }
  fields.paneId = paneId;
  fields.sessionName = session;
  fields.windowIndex = windowIndex;
  deps.hub.publishViewportFocus(fields);
}

// ---- Resync and tree hydration ----

void SessionServiceNotifier::_beginResync(const QString& reason, bool force) {
  SessionServiceMembers& m = *m_;
  const qint64 now = m.nowMs();
  // Joins requests that come in quick succession. With a resync begun at 10000 ms, a request at
  // 11500 is dropped and the first keeps its reason, generation and deadline; one at 12000 starts
  // anew. `force` skips this test.
  if (!force) {
    if (const auto* running = std::get_if<AttachResyncing>(&state().attach)) {
      const qint64 age = now - running->sinceMs;
      if (age < kResyncCoalesceMs) {
        _diag(QStringLiteral("attach_coalesce_resync"), Json{{"reason", attachStd(reason)},
                                                             {"existing", attachStd(running->reason)},
                                                             {"gen", running->generation},
                                                             {"ageMs", age}});
        m.telemetry(SessionServiceSeams::Level::info, kAttachSource, QStringLiteral("coalesce_resync"),
                    Json{{"reason", attachStd(reason)},
                         {"existing_reason", attachStd(running->reason)},
                         {"gen", running->generation},
                         {"age_ms", age}});
        return;
      }
    }
  }
  // Drops any attach sent earlier, whose generation is outdated by the increment below. An attach
  // meant to answer this resync must therefore be sent after this method, or its pending record is
  // lost.
  m.clearDaemonAttachProof();
  std::optional<AttachAttached> previous;
  // Filled only when the state is attached now. A resync that replaces a running one has no
  // previous attach, and the frame checks then fall back on the current connection and the
  // machine's cursor.
  if (const auto* attached = std::get_if<AttachAttached>(&state().attach)) previous = *attached;
  ++m._genCounter;
  publish(state().copyWith(
      {.attach = AttachResyncing{.previous = previous, .reason = reason, .sinceMs = now, .generation = m._genCounter}}));
  if (m.client) m.client->setAttachGeneration(m._genCounter);
  // Keeps finishAttach() from raising the number again: a resync published with 8 has to end in an
  // attach with 8, since that is what the client was told.
  m._generationPrepared = true;
  _diag(QStringLiteral("attach_begin_resync"),
        Json{{"reason", attachStd(reason)},
             {"gen", m._genCounter},
             {"fromPane", previous ? Json(attachStd(previous->paneId)) : Json(nullptr)},
             {"transport", previous ? Json(terminalIOModeName(previous->ioMode).toStdString()) : Json(nullptr)}});
  m.telemetry(SessionServiceSeams::Level::info, kAttachSource, QStringLiteral("begin_resync"),
              Json{{"reason", attachStd(reason)}, {"gen", m._genCounter}, {"from", previous ? "attached" : "none"}});
  // The deadline starts over with each resync that is not joined to a running one, so an earlier
  // timer cannot end this one too soon.
  m._resyncTimeoutTimer->stop();
  const AliveToken alive = m.alive.token();
  m._resyncTimeoutTimer->start(kResyncTimeout, [this, alive, reason] {
    // A resync that ended in the meantime needs no timeout. When one does expire, only the attach
    // state becomes disconnected; the generation stays, and so does a pending attach with its own
    // timer.
    if (!alive || !std::holds_alternative<AttachResyncing>(state().attach)) return;
    m_->console(QStringLiteral("Resync \"") + reason + QStringLiteral("\" timed out after 10s"));
    m_->telemetry(SessionServiceSeams::Level::warn, kAttachSource, QStringLiteral("resync_timeout"),
                  Json{{"reason", attachStd(reason)}, {"gen", m_->_genCounter}});
    publish(state().copyWith({.attach = AttachDisconnected{}}));
  });
}

// Reads the session tree from the daemon and hands it to the fleet, true on success. Since the
// service, the client or the machine behind the link can change during each wait, these are
// checked again before a result is applied.
QCoro::Task<bool> SessionServiceNotifier::_hydrateTreeFromDaemon(QString connectionId, int attempts,
                                                                 qint64 timeoutMs) {
  const AliveToken alive = m_->alive.token();
  // Holds the client across the waits and remembers which one the request went to, for the
  // comparison after the answer.
  std::shared_ptr<DaemonClient> client = m_->client;
  if (!m_->daemonAuthenticated() || !m_->transportServes(connectionId)) co_return false;
  QString lastError;
  for (int n = 1; n <= attempts; ++n) {
    if (n > 1) {
      // The pause grows with each retry: none before the first attempt, 250 ms before the second,
      // 500 ms before the third.
      const Millis pause((n - 1) * 250);
      co_await delay(pause);
      if (!alive) co_return false;
    }
    const Millis limit(timeoutMs);
    const DaemonResult<QString> listing = co_await client->listTree(limit);
    // Must come before any use of `m_`, because the service may have been destroyed during the
    // wait.
    if (!alive) co_return false;
    // A tree read over a link that meanwhile went to another machine is not this one's.
    if (client != m_->client || !m_->transportServes(connectionId)) co_return false;
    if (listing) {
      const QList<TmuxSession> sessions = TmuxParser::parseFullTree(listing.value());
      m_->deps.fleet.updateTree(connectionId, sessions, true);
      m_->telemetry(SessionServiceSeams::Level::info, QStringLiteral("session.tree"),
                    QStringLiteral("daemon_tree_applied"),
                    Json{{"conn_id", attachStd(connectionId)}, {"sessions", sessions.size()}, {"attempt", n}});
      co_return true;
    }
    lastError = listing.error().message;
    m_->telemetry(SessionServiceSeams::Level::warn, QStringLiteral("session.tree"), QStringLiteral("daemon_tree_failed"),
                  Json{{"conn_id", attachStd(connectionId)}, {"attempt", n}, {"error", attachStd(lastError)}});
    // A lost login makes further attempts pointless, so the loop ends early and the console line
    // below is left to the case where all attempts were used up.
    if (!m_->daemonAuthenticated()) co_return false;
  }
  m_->console(QStringLiteral("Daemon tree failed: ") + lastError);
  co_return false;
}

QCoro::Task<void> SessionServiceNotifier::refreshSessionTree() {
  const std::optional<QString> conn = state().connectionId;
  // Does nothing unless the daemon serves the current connection. The result is ignored below, so
  // after a failed read the fleet simply keeps the tree it had.
  if (!conn || state().ioMode != TerminalIOMode::daemon || !m_->daemonAuthenticated()) co_return;
  const QString id = *conn;
  (void)co_await _hydrateTreeFromDaemon(id);
}

}  // namespace wendrake
