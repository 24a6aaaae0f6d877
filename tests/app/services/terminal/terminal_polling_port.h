/*
 * Stands in for the session service: the polling service reads its state from here, and each call
 * it makes is appended to a list or counted for the test to compare. Nothing is acted on, so a
 * change of state comes only from the test.
 */
#pragma once
// A session port that holds a SessionState a test sets and records what the polling
// service tells the session service.

#include <vector>

#include "app/services/terminal/terminal_content.h"
#include "app/services/terminal/terminal_polling_session_port.h"

namespace wendrake::testing {

struct ObservedFrame {
  qint64 generation = 0;
  QString connectionId;
  bool fromCache = false;
  std::optional<QString> paneId;
  TerminalIOMode transport = TerminalIOMode::daemon;
  // Compares all fields, so tests can match whole lists of frames.
  bool operator==(const ObservedFrame&) const = default;
};

class RecordingPollingPort final : public TerminalPollingSessionPort {
 public:
  // Returns the live member, so what a test assigns to state is seen at the next read.
  const SessionState& sessionState() const override { return state; }
  void observeTerminalFrame(qint64 generation, const QString& connectionId, bool fromCache,
                            const std::optional<QString>& paneId, TerminalIOMode transport) override {
    observed.push_back({generation, connectionId, fromCache, paneId, transport});
  }
  QCoro::Task<bool> resumeDaemonTerminal(QString reason) override {
    resumes << reason;
    // Setting resumeResult to false leads the caller into its recovery path.
    co_return resumeResult;
  }
  QCoro::Task<void> recoverDaemonTransport(QString reason) override {
    recoveries << reason;
    co_return;
  }
  QCoro::Task<void> refreshSessionTree() override {
    ++treeRefreshes;
    co_return;
  }
  QCoro::Task<void> sendMouseWheel(int lines, std::optional<int>, std::optional<int>) override {
    // Column and row are not kept; only the signed line count is.
    wheels.push_back(lines);
    co_return;
  }
  void putContent(const QString&, const QString& paneId, const TerminalContent&, int, int) override {
    preloaded << paneId;
  }

  SessionState state;
  bool resumeResult = true;
  std::vector<ObservedFrame> observed;
  QStringList resumes;
  QStringList recoveries;
  QStringList preloaded;
  int treeRefreshes = 0;
  std::vector<int> wheels;
};

}  // namespace wendrake::testing
