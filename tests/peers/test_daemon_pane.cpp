/*
 * Plays one tmux pane, with optional siblings, on the test daemon. Handlers registered with the
 * daemon turn incoming messages into answers built from the screen, history and session list held
 * here, and the push methods send frames unasked from the same state. Sending a checkpoint or a
 * row patch raises the screen's seq first, and a change of text renews the hash, so the two must
 * stay in step with the text. Attach and Resize are answered only after setAnswersAttach or
 * setLeasesResizes has been switched on.
 */
#include "tests/peers/test_daemon_pane.h"

#include <algorithm>
#include <QCryptographicHash>

#include "tests/peers/tmux_command_line.h"

namespace wendrake::peers {

namespace {

std::optional<std::int64_t> paneRequestInt(const Json& map, const char* key) {
  return json::readInt(map, key);
}

}  // namespace

TestDaemonPane::TestDaemonPane(TestDaemon& daemon, QString paneId, QString session, int windowIndex)
    : daemon_(daemon), session_(std::move(session)), windowIndex_(windowIndex) {
  screen_.paneId = std::move(paneId);
  // The hash has to match the text before the first frame can leave.
  refreshHash();
  daemon_.on(QStringLiteral("Scrollback"),
             [this](const DaemonMessage& m, const DaemonReply& reply) { answerScrollback(m, reply); });
  daemon_.on(QStringLiteral("ListTree"), [this](const DaemonMessage& m, const DaemonReply& reply) {
    Json tree = Json::object();
    tree["type"] = "Tree";
    tree["request_id"] = paneRequestInt(m.map, "request_id").value_or(0);
    tree["output"] = treeListing().toStdString();
    reply(tree);
  });
  daemon_.on(QStringLiteral("TmuxCommand"),
             [this](const DaemonMessage& m, const DaemonReply& reply) { answerTmuxCommand(m, reply); });
  inputListener_ = daemon_.onInputWritten([this](const DaemonMessage& m, const QString& data) {
    const QString pane = json::readQString(m.map, "pane").value_or(json::readQString(m.map, "pane_id").value_or(QString()));
    // Input that names no pane is taken as meant for this one; input for another pane is ignored.
    if (!pane.isEmpty() && pane != screen_.paneId) return;
    inputs_ << data;
    if (!echoesInput_) return;
    // An echo appends the raw data to the screen text and sends the whole screen, not a patch.
    setText(screen_.text + data);
    pushCheckpoint();
  });}

// The handlers capture this object, so all of them are cleared, including those that may never
// have been set.
TestDaemonPane::~TestDaemonPane() {
  daemon_.on(QStringLiteral("Scrollback"), {});
  daemon_.on(QStringLiteral("ListTree"), {});
  daemon_.removeInputListener(inputListener_);
  daemon_.on(QStringLiteral("Attach"), {});
  daemon_.on(QStringLiteral("SwitchAttach"), {});
  daemon_.on(QStringLiteral("TmuxCommand"), {});
  daemon_.on(QStringLiteral("Resize"), {});
}

void TestDaemonPane::setAnswersAttach(bool on) {
  if (!on) {
    daemon_.on(QStringLiteral("Attach"), {});
    daemon_.on(QStringLiteral("SwitchAttach"), {});
    return;
  }
  daemon_.on(QStringLiteral("Attach"),
             [this](const DaemonMessage& m, const DaemonReply& reply) { answerAttach(m, reply); });
  daemon_.on(QStringLiteral("SwitchAttach"),
             [this](const DaemonMessage& m, const DaemonReply& reply) { answerAttach(m, reply); });
}

void TestDaemonPane::addSiblingPane(const QString& paneId, const QString& text) {
  TestPaneScreen sibling;
  sibling.paneId = paneId;
  sibling.text = text;
  // Built the same way as in refreshHash: the first 16 hex digits of the text's SHA-256.
  sibling.hash = QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
  siblings_.push_back(std::move(sibling));
}

// Answers with a full checkpoint of the pane asked for. A sibling takes over this pane's size and
// gets no generation stamp; an unknown or missing pane id gets an error frame.
void TestDaemonPane::answerAttach(const DaemonMessage& message, const DaemonReply& reply) {
  const QString pane =
      json::readQString(message.map, "pane").value_or(json::readQString(message.map, "pane_id").value_or(QString()));
  if (pane != screen_.paneId) {
    for (TestPaneScreen& sibling : siblings_) {
      if (sibling.paneId != pane) continue;
      sibling.width = screen_.width;
      sibling.height = screen_.height;
      ++sibling.seq;
      reply(TestDaemon::checkpoint(sibling));
      return;
    }
    reply(TestDaemon::errorFrame(QStringLiteral("can't find pane ") + pane));
    return;
  }
  // Stored before the frame is built, so the answer and later pushes carry the client's newest
  // generation. A request without one keeps the previous value.
  attachGeneration_ = json::readInt(message.map, "attach_generation").value_or(attachGeneration_);
  ++screen_.seq;
  Json frame = TestDaemon::checkpoint(screen_);
  stampGeneration(frame);
  reply(frame);
}

void TestDaemonPane::stampGeneration(Json& frame) const {
  // A generation of 0 or less means there is none to report, and the field is left out.
  if (stampsGeneration_ && attachGeneration_ > 0) frame["attach_generation"] = attachGeneration_;
}

// Sends a checkpoint under a generation the test picks, whatever the stamping switch says. The
// stored generation is unchanged, so the next ordinary push carries the client's own again.
void TestDaemonPane::pushCheckpointOfGeneration(qint64 generation) {
  ++screen_.seq;
  Json frame = TestDaemon::checkpoint(screen_);
  frame["attach_generation"] = generation;
  daemon_.send(frame);
}

void TestDaemonPane::setLeasesResizes(bool on) {
  if (!on) {
    daemon_.on(QStringLiteral("Resize"), {});
    return;
  }
  // A daemon that leases its projection says so in "AuthOk" (next to what it already
  // announces); the client asks for no lease otherwise.
  DaemonAuthOk ok = daemon_.authOk();
  QStringList capabilities = ok.capabilities.value_or(QStringList{});
  const QString leases = QStringLiteral("viewport-projection-leases");
  // Added only when absent, so switching this on repeatedly does not list it twice.
  if (!capabilities.contains(leases)) capabilities << leases;
  ok.capabilities = capabilities;
  daemon_.setAuthOk(ok);
  daemon_.on(QStringLiteral("Resize"),
             [this](const DaemonMessage& m, const DaemonReply& reply) { answerResize(m, reply); });
}

// Decides a resize in a fixed order: siblings first, then scripted refusals, then a lease held by
// another viewport, and last the grant. The grant changes the size before the acknowledgement is
// filled in, because that reports the size really in effect.
void TestDaemonPane::answerResize(const DaemonMessage& message, const DaemonReply& reply) {
  const QString pane = json::readQString(message.map, "pane").value_or(screen_.paneId);
  if (pane != screen_.paneId) {
    // A sibling pane takes any size asked of it; the lease is this pane's alone.
    for (TestPaneScreen& sibling : siblings_) {
      if (sibling.paneId != pane) continue;
      // A missing dimension keeps its present value.
      sibling.width = static_cast<int>(json::readInt(message.map, "cols").value_or(sibling.width));
      sibling.height = static_cast<int>(json::readInt(message.map, "rows").value_or(sibling.height));
      Json ack = Json::object();
      ack["type"] = "ResizeAck";
      ack["request_id"] = paneRequestInt(message.map, "request_id").value_or(0);
      ack["applied"] = true;
      ack["actual_cols"] = sibling.width;
      ack["actual_rows"] = sibling.height;
      reply(ack);
      ++sibling.seq;
      reply(TestDaemon::checkpoint(sibling));
      return;
    }
    // A resize of an unknown pane gets no answer at all.
    return;
  }
  const QString viewport = json::readQString(message.map, "viewport_id").value_or(QString());
  const bool force = message.map.value("force", false);
  Json ack = Json::object();
  ack["type"] = "ResizeAck";
  ack["request_id"] = paneRequestInt(message.map, "request_id").value_or(0);
  // Comes before the lease check, so even a forced request is refused while refusals remain. An
  // empty reason means silence, and the unanswered request still uses up one refusal.
  if (refusalsLeft_ > 0) {
    --refusalsLeft_;
    if (refusalReason_.isEmpty()) return;
    ack["applied"] = false;
    ack["reason"] = refusalReason_.toStdString();
    reply(ack);
    return;
  }
  // A free lease and one already held by this viewport both go on to the grant; another holder
  // blocks it unless the request is forced.
  const bool held = !leaseHolder_.isEmpty() && leaseHolder_ != viewport;
  if (held && !force) {
    ack["applied"] = false;
    // The viewport that lost its lease through takeLeaseElsewhere is told it is following; others
    // only learn that the lease is taken.
    ack["reason"] = viewport == displacedViewport_ ? "following" : "leased-by-other";
    ack["lease_id"] = QStringLiteral("lease-%1").arg(leaseSerial_).toStdString();
    ack["owner_username"] = "grace";
    reply(ack);
    return;
  }
  // The serial changes with the holder. At serial 4, the holder resizing again keeps "lease-4",
  // while a forced request from another viewport gets "lease-5".
  if (leaseHolder_ != viewport) ++leaseSerial_;
  leaseHolder_ = viewport;
  // Having won the lease back, the viewport no longer counts as displaced.
  if (viewport == displacedViewport_) displacedViewport_.clear();
  int rows = static_cast<int>(json::readInt(message.map, "rows").value_or(screen_.height));
  // Only rows are capped: with a maximum of 40, a request for 120x50 is applied as 120x40, and the
  // client learns that from actual_rows.
  if (maxRows_ > 0) rows = std::min(rows, maxRows_);
  setSize(static_cast<int>(json::readInt(message.map, "cols").value_or(screen_.width)), rows);
  ack["applied"] = true;
  ack["actual_cols"] = screen_.width;
  ack["actual_rows"] = screen_.height;
  ack["lease_id"] = QStringLiteral("lease-%1").arg(leaseSerial_).toStdString();
  reply(ack);
  // tmux redraws a resized pane: the screen follows at its new size.
  pushCheckpoint();
}

// Replaces refusals still pending instead of adding to them. An empty reason makes the pane leave
// those requests unanswered.
void TestDaemonPane::refuseNextResizes(int count, const QString& reason) {
  refusalsLeft_ = count;
  refusalReason_ = reason;
}

void TestDaemonPane::takeLeaseElsewhere(const QString& ownerUsername) {
  // The old holder must be saved before it is overwritten, since answerResize compares against it
  // to choose the "following" reason.
  displacedViewport_ = leaseHolder_;
  leaseHolder_ = QStringLiteral("other-device");
  ++leaseSerial_;
  Json frame = TestDaemon::leaseStateFrame(screen_.paneId, QStringLiteral("following"), QStringLiteral("taken-over"));
  frame["lease_id"] = QStringLiteral("lease-%1").arg(leaseSerial_).toStdString();
  frame["owner_username"] = ownerUsername.toStdString();
  frame["owner_device_id"] = "other-device";
  daemon_.send(frame);
}

std::vector<DaemonMessage> TestDaemonPane::resizeRequests() const {
  std::vector<DaemonMessage> out;
  for (const DaemonMessage& m : daemon_.messagesOfType(QStringLiteral("Resize"))) {
    // Uses the same default as answerResize: a request without a pane belongs to this one.
    const QString pane = json::readQString(m.map, "pane").value_or(screen_.paneId);
    if (pane == screen_.paneId) out.push_back(m);
  }
  return out;
}

namespace {

// Compares the exact text, so a different option order or spacing does not match. The pane id may
// be bare or in single quotes.
bool isCurrentPathCommand(const QString& command, const QString& paneId) {
  const QString tail = QStringLiteral(" \"#{pane_current_path}\"");
  return command == QStringLiteral("tmux display-message -p -t ") + paneId + tail ||
         command == QStringLiteral("tmux display-message -p -t '") + paneId + QStringLiteral("'") + tail;
}

// "tmux copy-mode -t <pane>" or "tmux send-keys -t <pane> -X cancel" of this pane,
// with the target quoted or not: tmux answers both with an empty output.
bool isOwnCopyModeCommand(const QString& command, const QString& paneId) {
  // Comparing split words instead of text makes quoting irrelevant. A command that can't be split
  // yields the other alternative and does not match.
  const auto words = splitShellWords(command);
  const QStringList* w = std::get_if<QStringList>(&words);
  if (!w) return false;
  const QStringList enter{QStringLiteral("tmux"), QStringLiteral("copy-mode"), QStringLiteral("-t"), paneId};
  const QStringList cancel{QStringLiteral("tmux"), QStringLiteral("send-keys"), QStringLiteral("-t"), paneId,
                           QStringLiteral("-X"), QStringLiteral("cancel")};
  return *w == enter || *w == cancel;
}

}  // namespace

// Recognises a few exact commands and answers anything else as an error, so an unexpected command
// shows up in the client's result. The command is recorded first, whether it is known or not.
void TestDaemonPane::answerTmuxCommand(const DaemonMessage& message, const DaemonReply& reply) {
  const QString command = json::readQString(message.map, "command").value_or(QString());
  tmuxCommands_ << command;
  Json result = Json::object();
  result["type"] = "CommandResult";
  result["request_id"] = paneRequestInt(message.map, "request_id").value_or(0);
  static const QString kNewSession = QStringLiteral("tmux new-session -d -s ");
  if (command.startsWith(kNewSession)) {
    QString name = command.mid(kNewSession.size());
    // The client quotes with single quotes; a quote inside reads '\''.
    if (name.size() >= 2 && name.startsWith(u'\'') && name.endsWith(u'\'')) {
      // The outer quotes go first, then the escaped ones: 'it'\''s' becomes it's. The length check
      // keeps a lone quote, which both starts and ends the name, from being stripped twice.
      name = name.mid(1, name.size() - 2).replace(QStringLiteral("'\\''"), QStringLiteral("'"));
    }
    // From now on the session is part of treeListing, so the client finds it in its next tree.
    addedSessions_ << name;
    result["ok"] = true;
    result["output"] = "";
  } else if (isOwnCopyModeCommand(command, screen_.paneId)) {
    result["ok"] = true;
    result["output"] = "";
  } else if (isCurrentPathCommand(command, screen_.paneId)) {
    result["ok"] = !currentPathFails_;
    if (currentPathFails_) {
      result["error"] = "can't find pane";
    } else {
      // The newline ends the output as it does when tmux prints the path.
      result["output"] = (currentPath_ + u'\n').toStdString();
    }
  } else {
    result["ok"] = false;
    result["error"] = (QStringLiteral("unknown command: ") + command).toStdString();
  }
  reply(result);
}

void TestDaemonPane::refreshHash() {
  screen_.hash = QString::fromLatin1(
      QCryptographicHash::hash(screen_.text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

// The way to change the text, since writing it directly would leave the old hash in later frames.
void TestDaemonPane::setText(const QString& text) {
  screen_.text = text;
  refreshHash();
}

// Changes the state only: no frame is sent and seq stays, so the client hears of the size with the
// next push.
void TestDaemonPane::setSize(int width, int height) {
  screen_.width = width;
  screen_.height = height;
}

// Numbering starts over with the epoch, so the next checkpoint or patch carries seq 1.
void TestDaemonPane::setEpoch(const QString& epoch) {
  screen_.epoch = epoch;
  screen_.seq = 0;
}

void TestDaemonPane::setHistoryLines(int n, const QString& prefix) {
  QStringList lines;
  lines.reserve(n);
  for (int i = 0; i < n; ++i) lines << prefix + QString::number(i);
  history_ = std::move(lines);
}

void TestDaemonPane::setHistory(QStringList lines) { history_ = std::move(lines); }

// Unlike a checkpoint, this neither raises seq nor adds a generation.
void TestDaemonPane::pushOutput() {
  daemon_.send(TestDaemon::outputFrame(screen_.paneId, screen_.text, screen_.width, screen_.height));
}

void TestDaemonPane::pushCheckpoint() {
  ++screen_.seq;
  Json frame = TestDaemon::checkpoint(screen_);
  stampGeneration(frame);
  daemon_.send(frame);
}

// Applies changed rows to the screen text and sends them as a patch from the previous state to the
// new one.
void TestDaemonPane::pushRows(const std::vector<TestRowDelta>& rows) {
  // Both base values must be taken before the text changes, because setText replaces the hash and
  // seq is raised afterwards.
  const std::int64_t baseSeq = screen_.seq;
  const QString baseHash = screen_.hash;
  QStringList lines = screen_.text.split(QLatin1Char('\n'));
  for (const TestRowDelta& row : rows) {
    if (row.y < 0) continue;
    while (lines.size() <= row.y) lines << QString();
    // Rows past the end are reached by padding with blank lines: on a two-line text, row 3 adds an
    // empty row 2 and then itself.
    lines[row.y] = row.text;
  }
  setText(lines.join(QLatin1Char('\n')));
  ++screen_.seq;
  Json frame = TestDaemon::rowsPatch(screen_, baseSeq, rows, baseHash);
  stampGeneration(frame);
  daemon_.send(frame);
}

std::vector<DaemonMessage> TestDaemonPane::scrollbackRequests() const {
  return daemon_.messagesOfType(QStringLiteral("Scrollback"));
}

// Sends one range of the history, its line numbers counted from the oldest line, 0. Without a
// range the newest lines are sent: of 100 lines with a maximum of 20, those are 80 to 99.
void TestDaemonPane::answerScrollback(const DaemonMessage& message, const DaemonReply& reply) {
  if (scrollbackSilent_) return;
  const Json& m = message.map;
  const qint64 size = history_.size();
  // Without a maximum the whole history may go out; a maximum of zero or less counts as one line.
  const qint64 maxLines = std::max<qint64>(1, paneRequestInt(m, "max_lines").value_or(size));
  qint64 start = paneRequestInt(m, "start_line").value_or(std::max<qint64>(0, size - maxLines));
  qint64 end = paneRequestInt(m, "end_line").value_or(size - 1);
  start = std::clamp<qint64>(start, 0, std::max<qint64>(0, size - 1));
  // The lower bound of -1 is for an empty history: start is then 0 and end -1, so the loop adds
  // nothing and the content is empty.
  end = std::clamp<qint64>(end, -1, size - 1);
  // More than the maximum: the newest lines of the range.
  if (end - start + 1 > maxLines) start = end - maxLines + 1;
  QStringList lines;
  for (qint64 i = start; i <= end; ++i) lines << history_[i];
  Json chunk = Json::object();
  chunk["type"] = "ScrollbackChunk";
  chunk["request_id"] = paneRequestInt(m, "request_id").value_or(0);
  chunk["pane_id"] = screen_.paneId.toStdString();
  chunk["history_size"] = size;
  chunk["start_line"] = start;
  chunk["end_line"] = end;
  chunk["content"] = lines.join(QLatin1Char('\n')).toStdString();
  reply(chunk);
}

// One line per pane, in the form the "Tree" answer carries. Siblings belong to the pane's own
// session and vanish with it when that is not listed, while added sessions always appear.
QString TestDaemonPane::treeListing() const {
  QStringList lines;
  if (ownSessionListed_) lines << listingLine(session_, screen_.paneId);
  for (const TestPaneScreen& sibling : siblings_)
    if (ownSessionListed_) lines << listingLine(session_, sibling.paneId);
  for (int i = 0; i < addedSessions_.size(); ++i) {
    // Added sessions get made-up pane ids in the order of their creation: %100, %101 and so on.
    lines << listingLine(addedSessions_[i], QStringLiteral("%") + QString::number(100 + i));
  }
  return lines.join(u'\n');
}

QString TestDaemonPane::listingLine(const QString& session, const QString& paneId) const {
  // 0 is kept for a pane that is not a sibling, which is then marked active; the first sibling
  // gets index 1.
  int siblingIndex = 0;
  for (std::size_t i = 0; i < siblings_.size(); ++i)
    if (siblings_[i].paneId == paneId) siblingIndex = static_cast<int>(i) + 1;
  // The 29 fields of the daemon's listing, in its order.
  const QStringList fields = {
      session,                            // session_name
      QStringLiteral("$1"),               // session_id
      QString::number(windowIndex_),      // window_index
      QStringLiteral("@1"),               // window_id
      QStringLiteral("shell"),            // window_name
      QStringLiteral("1"),                // window_active
      QString::number(siblingIndex),      // pane_index
      paneId,                             // pane_id
      siblingIndex ? QStringLiteral("0") : QStringLiteral("1"),  // pane_active
      QString::number(screen_.width),     // pane_width
      QString::number(screen_.height),    // pane_height
      QStringLiteral("0"),                // pane_left
      QStringLiteral("0"),                // pane_top
      QStringLiteral("title"),            // pane_title
      QStringLiteral("bash"),             // pane_current_command
      QStringLiteral("1"),                // session_attached
      QStringLiteral("1"),                // session_windows
      QStringLiteral("1"),                // window_panes
      QStringLiteral("*"),                // window_flags
      QStringLiteral("1700000000"),       // session_activity
      QStringLiteral("1700000000"),       // window_activity
      QStringLiteral("0"),                // pane_in_mode
      QStringLiteral("0"),                // pane_dead
      QStringLiteral("0"),                // alternate_on
      QString::number(history_.size()),   // history_size
      QStringLiteral("100"),              // pane_pid
      currentPath_,                       // pane_current_path
      QStringLiteral("1700000000"),       // session_created
      QString(),                          // @agent
  };
  // The empty last field still leaves its separator, so a reader that splits the line counts all
  // the fields. Values are joined as they are, so one containing the separator would shift those
  // after it.
  return fields.join(QStringLiteral("|||"));
}

}  // namespace wendrake::peers
