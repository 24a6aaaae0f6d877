#pragma once
// A pane's numbered history as a virtualised daemon serves it: lines 0..N-1, history
// and screen together ("<prefix><n>"), cut into windows of the pane's height at a
// distance from the live bottom. It answers "ViewportSlice" from that history, with
// "content_hash" and, for lines given a path link, "terminal_links"; pushes
// virtualised checkpoints cut the same way; and records every "ViewportScroll".
// Destroying it removes its handlers.

#include <functional>
#include <map>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

#include "tests/peers/test_daemon.h"

namespace wendrake::peers {

class TestDaemonSlices {
 public:
  explicit TestDaemonSlices(TestDaemon& daemon, QString paneId = QStringLiteral("%1"));
  ~TestDaemonSlices();
  TestDaemonSlices(const TestDaemonSlices&) = delete;
  TestDaemonSlices& operator=(const TestDaemonSlices&) = delete;

  // `total` numbered lines at `cols` x `rows`; the last `rows` are the live screen.
  void setNumberedLines(int total, int rows, int cols = 80, const QString& prefix = QStringLiteral("L"));
  // The path `target` at columns [start, end) of line `line`.
  void setPathLink(int line, const QString& target, int start, int end);
  // Slice requests are left unanswered from now on, or answered again.
  void setSilent(bool silent) { silent_ = silent; }
  // Slice requests wait for releaseHeld(), which answers them in order.
  void setHeld(bool held) { held_ = held; }
  void releaseHeld();

  // The slice map at `rowsFromBottom` (clamped to the history), without a type.
  Json sliceMap(int rowsFromBottom) const;
  // A "TerminalCheckpoint" in the virtualised mode cut at `rowsFromBottom`.
  void pushVirtualizedCheckpoint(int rowsFromBottom, qint64 seq);

  // Every "ViewportScroll" received: its pane and rows from bottom, in order.
  const std::vector<std::pair<QString, int>>& viewportScrolls() const { return scrolls_; }
  // Every "ViewportSlice" request's rows from bottom, in order.
  const std::vector<int>& sliceRequests() const { return requests_; }

 private:
  TestDaemon& daemon_;
  QString paneId_;
  QString prefix_;
  int total_ = 0;
  int rows_ = 24;
  int cols_ = 80;
  bool silent_ = false;
  bool held_ = false;
  std::vector<std::function<void()>> heldAnswers_;
  std::map<int, std::vector<Json>> links_;
  std::vector<std::pair<QString, int>> scrolls_;
  std::vector<int> requests_;
};

}  // namespace wendrake::peers
