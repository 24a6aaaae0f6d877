/*
 * Runs tmux as a child process in control mode and turns its line-based output into callbacks.
 * Attaching starts the process and pumps its output until a line confirms the session; later
 * output arrives through the process's ready-read signal and the same line reader. Pane output is
 * unescaped before it is handed on, while tree and mode notices only trigger a callback without
 * details. A separate tracker follows bracketed paste mode through such unescaped bytes.
 */
#include "tests/peers/tmux_control_client.h"

#include <QDeadlineTimer>
#include <QProcess>

#include "tests/peers/tmux_server.h"

namespace wendrake::peers {
namespace {

// Matches by prefix, since notices carry arguments after their name.
bool isLayoutNotice(const QByteArray& line) {
  static const char* const kNotices[] = {"%layout-change",      "%window-add",           "%window-close",
                                         "%unlinked-window-add", "%unlinked-window-close", "%window-renamed",
                                         "%sessions-changed",   "%session-window-changed", "%window-pane-changed",
                                         "%pane-mode-changed",  "%session-renamed",       "%exit"};
  for (const char* notice : kNotices) {
    if (line.startsWith(notice)) return true;
  }
  return false;
}

// Bounds what the tracker carries over, so an endless run of digits cannot make it grow.
constexpr qsizetype kLongestModeSequence = 32;

bool tmuxOctalDigit(char c) { return c >= '0' && c <= '7'; }

}  // namespace

QByteArray unescapeTmuxOutput(const QByteArray& escaped) {
  QByteArray out;
  out.reserve(escaped.size());
  for (qsizetype i = 0; i < escaped.size(); ++i) {
    // The length test comes first so the three digits can be read; a backslash without them is
    // copied as it is.
    const bool code = escaped[i] == '\\' && i + 3 < escaped.size() && tmuxOctalDigit(escaped[i + 1]) &&
                      tmuxOctalDigit(escaped[i + 2]) && tmuxOctalDigit(escaped[i + 3]);
    if (code) {
      // For example, \033 gives 0 + 24 + 3 = 27, the escape byte, and \134 gives 64 + 24 + 4 = 92,
      // the backslash itself.
      out.append(static_cast<char>(((escaped[i + 1] - '0') << 6) | ((escaped[i + 2] - '0') << 3) | (escaped[i + 3] - '0')));
      i += 3;
    } else {
      out.append(escaped[i]);
    }
  }
  return out;
}

// Feed one pane's output in order. "ESC[?20" followed by "04h" turns the mode on, because the
// unfinished part is put before the next bytes.
void BracketedPasteTracker::feed(const QByteArray& bytes) {
  const QByteArray data = carry_ + bytes;
  carry_.clear();
  qsizetype at = 0;
  while ((at = data.indexOf('\x1b', at)) >= 0) {
    qsizetype j = at + 1;
    if (j < data.size() && data[j] == 'c') {
      on_ = false;
      at = j + 1;
      continue;
    }
    if (j < data.size() && data[j] != '[') {
      // Resumes on this byte, not after it, as it may itself be an ESC that opens a new sequence.
      at = j;
      continue;
    }
    ++j;
    if (j < data.size() && data[j] != '?') {
      at = j;
      continue;
    }
    ++j;
    const qsizetype params = j;
    while (j < data.size() && ((data[j] >= '0' && data[j] <= '9') || data[j] == ';')) ++j;
    // Also reached when the data stops right after ESC or "[": j may then lie past the end, which
    // is why each read above tests it first.
    if (j >= data.size()) {
      // The line ended inside the sequence: the next one finishes it.
      if (data.size() - at <= kLongestModeSequence) carry_ = data.mid(at);
      return;
    }
    const char final = data[j];
    if (final == 'h' || final == 'l') {
      // One sequence can set several modes, as in "ESC[?1;2004h", so each number is compared
      // whole.
      for (const QByteArray& mode : data.mid(params, j - params).split(';')) {
        if (mode == "2004") on_ = final == 'h';
      }
    }
    at = j;
  }
}

TmuxControlClient::TmuxControlClient(const TmuxServer& server, Handlers handlers)
    : server_(server), handlers_(std::move(handlers)) {}

TmuxControlClient::~TmuxControlClient() {
  if (!process_) return;
  // Waiting below can still deliver output; without this the handlers would be called during
  // destruction.
  QObject::disconnect(process_.get(), nullptr, nullptr, nullptr);
  if (process_->state() != QProcess::NotRunning) {
    // End of input asks the client to leave by itself; it is killed only if it outlasts the
    // time-out.
    process_->closeWriteChannel();
    if (!process_->waitForFinished(server_.options().callTimeoutMs)) {
      process_->kill();
      process_->waitForFinished(server_.options().callTimeoutMs);
    }
  }
}

bool TmuxControlClient::attach(const QString& session) {
  process_ = std::make_unique<QProcess>();
  process_->setEnvironment(tmuxCallEnvironment());
  process_->setProgram(server_.program());
  process_->setArguments(server_.baseArguments() +
                         QStringList{QStringLiteral("-C"), QStringLiteral("attach-session"), QStringLiteral("-t"),
                                     session});
  // Keeps error text out of the stream that is parsed as control lines.
  process_->setProcessChannelMode(QProcess::SeparateChannels);
  QObject::connect(process_.get(), &QProcess::readyReadStandardOutput, process_.get(), [this] { readLines(); });
  process_->start();
  if (!process_->waitForStarted(server_.options().callTimeoutMs)) return false;
  // The attach is done once the client has its session: the first notice or the
  // end of the initial command block.
  QDeadlineTimer deadline(server_.options().callTimeoutMs);
  while (!attached_ && !deadline.hasExpired() && process_->state() == QProcess::Running) {
    // Waiting may already run readLines through the signal, in which case the call below finds
    // nothing new. Handlers can therefore fire before attach returns.
    if (!process_->waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) break;
    readLines();
  }
  if (!attached_) return false;
  command("set-option -g exit-unattached on");
  return true;
}

bool TmuxControlClient::isRunning() const { return process_ && process_->state() == QProcess::Running; }

void TmuxControlClient::command(const QByteArray& line) {
  // Without a running client the line is silently dropped.
  if (isRunning()) process_->write(line + '\n');
}

// Output arrives in arbitrary chunks, so only lines ended by a newline are handled and the rest
// waits in pending_.
void TmuxControlClient::readLines() {
  pending_ += process_->readAllStandardOutput();
  qsizetype start = 0;
  for (;;) {
    const qsizetype end = pending_.indexOf('\n', start);
    if (end < 0) break;
    QByteArray line = pending_.mid(start, end - start);
    start = end + 1;
    if (line.endsWith('\r')) line.chop(1);
    if (line.startsWith("%end") || line.startsWith("%session-changed")) attached_ = true;
    if (line.startsWith("%output ")) {
      // The pane id starts at 8, after "%output ". In "%output %3 hi" the next blank is at 10,
      // giving the id "%3" and the bytes "hi".
      const qsizetype space = line.indexOf(' ', 8);
      const QByteArray bytes = space < 0 ? QByteArray() : unescapeTmuxOutput(line.mid(space + 1));
      if (handlers_.output) handlers_.output(QString::fromLatin1(line.mid(8, space < 0 ? -1 : space - 8)), bytes);
    } else if (isLayoutNotice(line)) {
      if (handlers_.layout) handlers_.layout();
    }
  }
  pending_.remove(0, start);
}

}  // namespace wendrake::peers
