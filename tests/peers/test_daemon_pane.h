#pragma once
// One tmux pane on the test daemon: a screen (text, seq, epoch, hash), a history of
// numbered lines above it and the tree it sits in. It pushes its screen as
// "TerminalCheckpoint" and "TerminalPatch" frames, answers "Scrollback" from its
// history by start line, end line and maximum lines, answers "ListTree" with its
// "|||" listing, and records every input the daemon writes into it. Once asked to, it answers "Attach" and
// "SwitchAttach" of its pane with a checkpoint (another pane: "Error" "can't find
// pane %N"). It answers
// "TmuxCommand" with "CommandResult" against its tree: "tmux new-session -d -s NAME"
// adds a session (with a pane of its own), copy mode and its cancel of this pane
// are ok, the current-folder command answers the pane's folder, and any other
// command is ok false with an error. Destroying it
// removes its handlers.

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
  void setCursor(int x, int y) {
    screen_.cursorX = x;
    screen_.cursorY = y;
  }
  // The pane's program asks for bracketed paste (in the next frames pushed).
  void setBracketedPaste(bool on) { screen_.bracketedPasteOn = on; }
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
  // The data of every input the daemon wrote into this pane, in order.
  const QStringList& inputs() const { return inputs_; }
  // Written input joins the screen text and is pushed as a new checkpoint.
  void setEchoesInput(bool on) { echoesInput_ = on; }

  // The daemon's tree listing: one line of 29 "|||" fields per pane, the pane's own
  // session first (unless it is hidden), then the sessions added by "new-session".
  QString treeListing() const;
  // Hides the pane's own session from the tree (a server with no session yet).
  void setOwnSessionListed(bool listed) { ownSessionListed_ = listed; }
  // Sessions added by "new-session", in order.
  const QStringList& addedSessions() const { return addedSessions_; }
  // The pane's current folder: in the tree listing, and the answer to
  // "tmux display-message -p -t <pane> "#{pane_current_path}"" (the pane quoted or not).
  void setCurrentPath(QString path) { currentPath_ = std::move(path); }
  const QString& currentPath() const { return currentPath_; }
  // Answers the current-folder command with ok false from now on, or not.
  void setCurrentPathFails(bool fails) { currentPathFails_ = fails; }
  // The "command" of every "TmuxCommand" received, in order.
  const QStringList& tmuxCommands() const { return tmuxCommands_; }
  // Answers "Attach" and "SwitchAttach" from now on, or leaves them to the daemon again.
  void setAnswersAttach(bool on);
  // Another pane in the same window, listed after this one; an attach of it is
  // answered with a checkpoint of its own text at this pane's size. While resizes
  // are answered, a sibling takes any size asked of it (no lease).
  void addSiblingPane(const QString& paneId, const QString& text);

  // ---- Attach generations ----
  // The "attach_generation" of the last "Attach" or "SwitchAttach" of this pane (0
  // before one).
  qint64 attachGeneration() const { return attachGeneration_; }
  // From now on the attach answer and the checkpoints and patches pushed carry it.
  void setStampsAttachGeneration(bool on) { stampsGeneration_ = on; }
  // Pushes the screen as a checkpoint stamped with `generation` (a stale or future
  // one, as a test scripts it), with the next sequence number.
  void pushCheckpointOfGeneration(qint64 generation);

  // ---- Projection leases ----
  // Answers "Resize" of this pane from now on: the first viewport, or one that
  // forces, holds the lease and the pane takes its size ("ResizeAck" applied, with
  // the lease id, then a checkpoint at the new size); any other viewport is refused with "leased-by-other", and one that
  // another device took the lease from with "following", until it forces. Turning it
  // on also adds "viewport-projection-leases" to the capabilities of the next "AuthOk".
  void setLeasesResizes(bool on);
  // Another device takes the lease: the holder is displaced and every connection
  // hears "LeaseState" "following" of this pane with the new owner.
  void takeLeaseElsewhere(const QString& ownerUsername = QStringLiteral("grace"));
  // A leased resize gives the pane at most `rows` rows (0: no cap), as a tmux pane
  // split beside others can take no more than its window leaves it.
  void setMaxRows(int rows) { maxRows_ = rows; }
  // The next `count` "Resize" of this pane are refused with `reason` ("ResizeAck"
  // applied false), or, with an empty reason, left unanswered (the client times out).
  void refuseNextResizes(int count, const QString& reason);
  // The "viewport_id" holding the lease, or empty.
  const QString& leaseHolder() const { return leaseHolder_; }
  // The "Resize" requests received, in order.
  std::vector<DaemonMessage> resizeRequests() const;

 private:
  void answerScrollback(const DaemonMessage& message, const DaemonReply& reply);
  void answerAttach(const DaemonMessage& message, const DaemonReply& reply);
  void answerTmuxCommand(const DaemonMessage& message, const DaemonReply& reply);
  void answerResize(const DaemonMessage& message, const DaemonReply& reply);
  void stampGeneration(Json& frame) const;
  QString listingLine(const QString& session, const QString& paneId) const;
  void refreshHash();

  TestDaemon& daemon_;
  QString session_;
  int windowIndex_;
  TestPaneScreen screen_;
  QStringList history_;
  QStringList inputs_;
  bool scrollbackSilent_ = false;
  bool echoesInput_ = false;
  int inputListener_ = 0;
  bool ownSessionListed_ = true;
  QStringList addedSessions_;
  std::vector<TestPaneScreen> siblings_;
  QStringList tmuxCommands_;
  QString currentPath_ = QStringLiteral("/home/test");
  bool currentPathFails_ = false;
  qint64 attachGeneration_ = 0;
  bool stampsGeneration_ = false;
  QString leaseHolder_;
  QString displacedViewport_;
  int leaseSerial_ = 0;
  int refusalsLeft_ = 0;
  int maxRows_ = 0;
  QString refusalReason_;
};

}  // namespace wendrake::peers
