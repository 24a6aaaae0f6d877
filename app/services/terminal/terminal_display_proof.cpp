/*
 * Judges whether the terminal display still follows the daemon. fromPolling condenses the last
 * frame of the polling state into a small comparable value, and terminalDisplayHealthFromProof
 * weighs that value against the session's attach state and the daemon link. The border test and
 * the expiry time build on the same rules. Nothing is stored here; the clock is read only in
 * fromPolling.
 */
#include "app/services/terminal/terminal_display_proof.h"

#include "app/services/daemon/daemon_records.h"
#include "app/services/session/session_state.h"
#include "app/services/terminal/terminal_content.h"

namespace wendrake {
namespace {

// The proof shows a fresh, not cached, daemon frame of the attached pane and attach.
bool proofShowsLiveDaemonFrame(const AttachAttached& attached, const TerminalDisplayProof& proof) {
  // A missing pane id or a generation below 1 means the frame does not say, and passes; when
  // given, they must match. The connection id has no such exemption.
  return proof.transport == TerminalIOMode::daemon && proof.hasContent && !proof.fromCache &&
         proof.connectionId == attached.connectionId && (!proof.paneId || *proof.paneId == attached.paneId) &&
         (proof.attachGeneration < 1 || proof.attachGeneration == attached.generation) && proof.fresh;
}

}  // namespace

TerminalDisplayProof TerminalDisplayProof::fromPolling(const TerminalPollingState& state) {
  TerminalDisplayProof proof;
  proof.transport = state.lastFrameTransport;
  if (state.lastContent) {
    const TerminalContent& content = *state.lastContent;
    proof.hasContent = true;
    proof.fromCache = content.fromCache();
    proof.connectionId = content.connectionId();
    proof.paneId = content.paneId();
    proof.attachGeneration = content.attachGeneration();
  }
  if (state.lastFrameAt) {
    // An age of exactly 15000 ms is still fresh, and so is a frame time ahead of the clock, whose
    // age is negative. Without a frame time, fresh stays false.
    const qint64 age = Clock::current().wallMillis() - state.lastFrameAt->toMSecsSinceEpoch();
    proof.fresh = age <= kTerminalDisplayFreshness.count();
  }
  return proof;
}

size_t qHash(const TerminalDisplayProof& proof, size_t seed) noexcept {
  // has_value is hashed beside the text so that a missing id and an empty one, which compare
  // unequal, also feed different input to the hash.
  return qHashMulti(seed, proof.transport ? int(*proof.transport) : -1, proof.hasContent, proof.fromCache,
                    proof.connectionId.value_or(QString()), proof.connectionId.has_value(),
                    proof.paneId.value_or(QString()), proof.paneId.has_value(), proof.attachGeneration, proof.fresh);
}

TerminalDisplayHealth terminalDisplayHealthFromProof(DaemonConnectionState daemonLink,
                                                     const TerminalDisplayProof& proof, const SessionState& session) {
  // The order of the checks decides: a session in another mode is inactive even while it is being
  // set up, and setup hides any attach trouble.
  if (session.ioMode != TerminalIOMode::daemon) return TerminalDisplayHealth::inactive;
  if (session.isSettingUp) return TerminalDisplayHealth::transitioning;
  if (std::holds_alternative<AttachResyncing>(session.attach)) {
    return session.isPaneSwitching() ? TerminalDisplayHealth::transitioning : TerminalDisplayHealth::reconnecting;
  }
  const auto* attached = std::get_if<AttachAttached>(&session.attach);
  if (!attached || attached->ioMode != TerminalIOMode::daemon) return TerminalDisplayHealth::reconnecting;
  if (proofShowsLiveDaemonFrame(*attached, proof)) return TerminalDisplayHealth::live;
  // Without a live frame an authenticated link is enough, so a quiet terminal with no output for
  // over 15 s does not count as reconnecting.
  return daemonLink == DaemonConnectionState::authenticated ? TerminalDisplayHealth::live
                                                            : TerminalDisplayHealth::reconnecting;
}

bool terminalOutOfSyncBorderActiveFromProof(DaemonConnectionState daemonLink, const TerminalDisplayProof& proof,
                                            const SessionState& session) {
  return terminalDisplayHealthFromProof(daemonLink, proof, session) == TerminalDisplayHealth::reconnecting;
}

std::optional<Millis> displayFreshnessExpiry(const std::optional<QDateTime>& lastFrameAt, const QDateTime& now) {
  if (!lastFrameAt) return std::nullopt;
  // A frame marked 12 s before now leaves 3000 ms.
  const qint64 left = lastFrameAt->toMSecsSinceEpoch() + kTerminalDisplayFreshness.count() - now.toMSecsSinceEpoch();
  if (left <= 0) return std::nullopt;
  return Millis(left);
}

}  // namespace wendrake
