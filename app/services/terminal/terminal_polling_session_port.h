#pragma once
// What the polling service needs of the terminal session service, which also drives
// it: the session state, the frame proof, the daemon recovery paths, the tree
// refresh, wheel scrolling and the connection preloader. The session service fills
// it in; the neutral port has no session and does nothing.

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/terminal_io_mode.h"
#include "app/services/session/session_state.h"

namespace wendrake {

struct TerminalContent;

class TerminalPollingSessionPort {
 public:
  virtual ~TerminalPollingSessionPort() = default;

  // The current session state, read at each moment of use.
  virtual const SessionState& sessionState() const = 0;
  // Told of every frame the polling service marks.
  virtual void observeTerminalFrame(qint64 attachGeneration, const QString& connectionId, bool fromCache,
                                    const std::optional<QString>& paneId, TerminalIOMode transport) = 0;
  // True once the daemon link was verified and the pane re-attached (which restarts
  // the polling service); false when there is nothing to resume.
  virtual QCoro::Task<bool> resumeDaemonTerminal(QString reason) = 0;
  virtual QCoro::Task<void> recoverDaemonTransport(QString reason) = 0;
  virtual QCoro::Task<void> refreshSessionTree() = 0;
  virtual QCoro::Task<void> sendMouseWheel(int lines, std::optional<int> col, std::optional<int> row) = 0;
  // The connection preloader's copy of a pane's screen.
  virtual void putContent(const QString& connectionId, const QString& paneId, const TerminalContent& content,
                          int displayColumns, int displayRows) = 0;
};

// No session: an empty default state, nothing to resume, nothing sent or kept.
class NeutralTerminalPollingSessionPort final : public TerminalPollingSessionPort {
 public:
  const SessionState& sessionState() const override { return state_; }
  void observeTerminalFrame(qint64, const QString&, bool, const std::optional<QString>&, TerminalIOMode) override {}
  QCoro::Task<bool> resumeDaemonTerminal(QString) override { co_return false; }
  QCoro::Task<void> recoverDaemonTransport(QString) override { co_return; }
  QCoro::Task<void> refreshSessionTree() override { co_return; }
  QCoro::Task<void> sendMouseWheel(int, std::optional<int>, std::optional<int>) override { co_return; }
  void putContent(const QString&, const QString&, const TerminalContent&, int, int) override {}

 private:
  SessionState state_;
};

}  // namespace wendrake
