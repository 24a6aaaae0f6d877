#pragma once
// One tmux pane on the test daemon: a screen (text, seq, epoch, hash), a history of
// numbered lines above it and the tree it sits in. It pushes its screen as
// "TerminalCheckpoint" and "TerminalPatch" frames, answers "Scrollback" from its
// history by start line, end line and maximum lines, answers "ListTree" with its
// "|||" listing, and records every "Input". Destroying it removes its handlers.

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "tests/peers/test_daemon.h"

namespace wendrake::peers {

class TestDaemonPane {
 public:
  explicit TestDaemonPane(TestDaemon& daemon, QString paneId = QStringLiteral("%1"),
                          QString session = QStringLiteral("main"), int windowIndex = 0);
  ~TestDaemonPane();
  TestDaemonPane(const TestDaemonPane&) = delete;
  TestDaemonPane& operator=(const TestDaemonPane&) = delete;

  const QString& paneId() const { return screen_.paneId; }
  const QString& session() const { return session_; }
  int windowIndex() const { return windowIndex_; }
  const TestPaneScreen& screen() const { return screen_; }

  // Replaces the screen text; the hash follows the text.
  void setText(const QString& text);
  void setSize(int width, int height);
  // A new stream epoch; the sequence restarts.
  void setEpoch(const QString& epoch);
  // Lines 0..n-1 of the history, oldest first, "<prefix><number>".
  void setHistoryLines(int n, const QString& prefix = QStringLiteral("h"));
  void setHistory(QStringList lines);
  const QStringList& history() const { return history_; }

  // Pushes the whole screen as an "Output" frame.
  void pushOutput();
  // Pushes the screen as a checkpoint with the next sequence number.
  void pushCheckpoint();
  // Changes rows of the screen and pushes them as a patch on the previous sequence.
  void pushRows(const std::vector<TestRowDelta>& rows);

  // Scrollback requests left unanswered from now on, or answered again.
  void setScrollbackSilent(bool silent) { scrollbackSilent_ = silent; }
  // The "Scrollback" requests received, in order.
  std::vector<DaemonMessage> scrollbackRequests() const;
  // The "data" of every "Input" received for this pane, in order.
  const QStringList& inputs() const { return inputs_; }

  // The daemon's tree listing of the pane's session: one line of 29 "|||" fields.
  QString treeListing() const;

 private:
  void answerScrollback(const DaemonMessage& message, const DaemonReply& reply);
  void refreshHash();

  TestDaemon& daemon_;
  QString session_;
  int windowIndex_;
  TestPaneScreen screen_;
  QStringList history_;
  QStringList inputs_;
  bool scrollbackSilent_ = false;
};

}  // namespace wendrake::peers
