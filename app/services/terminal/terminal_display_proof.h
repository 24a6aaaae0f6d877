#pragma once
// What the terminal display last showed, and whether it can be trusted to be the
// live screen of the attached pane. Pure values and functions, computed on demand.

#include <optional>

#include <QDateTime>
#include <QHashFunctions>
#include <QString>

#include "app/models/terminal_io_mode.h"
#include "runtime/clock/clock.h"

namespace wendrake {

enum class DaemonConnectionState;
struct SessionState;
struct TerminalPollingState;

// A frame marked this long ago or less is fresh.
inline constexpr Millis kTerminalDisplayFreshness{15000};

struct TerminalDisplayProof {
  std::optional<TerminalIOMode> transport;
  bool hasContent = false;
  bool fromCache = false;
  std::optional<QString> connectionId;
  std::optional<QString> paneId;
  qint64 attachGeneration = 0;
  bool fresh = false;

  // From the polling state at the current time of the runtime clock.
  static TerminalDisplayProof fromPolling(const TerminalPollingState& state);
  bool operator==(const TerminalDisplayProof&) const = default;
};

size_t qHash(const TerminalDisplayProof& proof, size_t seed = 0) noexcept;

enum class TerminalDisplayHealth { inactive, transitioning, reconnecting, live };

TerminalDisplayHealth terminalDisplayHealthFromProof(DaemonConnectionState daemonLink,
                                                     const TerminalDisplayProof& proof, const SessionState& session);
// True exactly when the health is reconnecting.
bool terminalOutOfSyncBorderActiveFromProof(DaemonConnectionState daemonLink, const TerminalDisplayProof& proof,
                                            const SessionState& session);
// Time left until a frame marked at `lastFrameAt` is no longer fresh; none when it
// already is not (or at exactly 15 s), or without a last frame.
std::optional<Millis> displayFreshnessExpiry(const std::optional<QDateTime>& lastFrameAt, const QDateTime& now);

}  // namespace wendrake
