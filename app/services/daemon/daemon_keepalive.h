#pragma once
// The keepalive of an authenticated link: a "Ping" every 2 s while "Pong"s come back;
// an unanswered ping holds the next ones back, and ten periods without its answer
// count as a lost daemon. The same timer asks for a fresh screen of a quiet pane.

#include <optional>

#include "runtime/clock/clock.h"

namespace wendrake {

struct DaemonClientImpl;

class DaemonKeepalive {
 public:
  static constexpr Millis kPingInterval{2000};
  static constexpr int kMaxMissedPongs = 9;

  explicit DaemonKeepalive(DaemonClientImpl& client) : d_(client) {}

  // Resets the counters and ticks every 2 s for generation G.
  void start(qint64 generation);
  // Cancels the timer and resets the counters.
  void stop();
  // Cancels the timer only.
  void cancelTimer();
  // A "Pong" came: its number, or none to keep the last one.
  void notePong(std::optional<qint64> seq);
  // Whether this viewport claims control of its attached pane now.
  bool pingIsHot() const;

  // A following pane presented for 8 s or more is claimed again.
  void reconcilePresentedFollower();
  // Why a ping of an attached pane claims no control, reported once per change.
  void reportColdPingWhileAttached();

 private:
  void tick(qint64 generation);
  // Asks for a fresh screen of a pane that has been quiet for the poll interval.
  void quietPoll();

  DaemonClientImpl& d_;
};

}  // namespace wendrake
