#include "app/services/tmux/tmux_parser.h"

#include <map>

#include <QHash>
#include <QStringTokenizer>

#include "app/models/hub_tree.h"
#include "runtime/core/log.h"

namespace wendrake {
namespace {

const QString kTmuxTreeFieldSeparator = QStringLiteral("|||");
constexpr int kTmuxTreeMinFields = 10;
// 9999-12-31T23:59:59Z: a larger activity or creation time is no date.
constexpr qint64 kTmuxTreeLatestSeconds = 253402300799;

const char* const kTmuxNoServerPhrases[] = {"no server running",  "error connecting",          "failed to connect",
                                            "command not found", "no such file or directory", "permission denied"};

QString tmuxTreeField(const QStringList& fields, int at) { return at < fields.size() ? fields[at] : QString(); }

int tmuxTreeInt(const QStringList& fields, int at, int fallback) {
  if (at >= fields.size()) return fallback;
  bool ok = false;
  const int value = fields[at].toInt(&ok);
  return ok ? value : fallback;
}

std::optional<QString> tmuxTreeOptionalText(const QStringList& fields, int at) {
  QString text = tmuxTreeField(fields, at);
  if (text.isEmpty()) return std::nullopt;
  return text;
}

std::optional<QDateTime> tmuxTreeTime(const QStringList& fields, int at) {
  if (at >= fields.size()) return std::nullopt;
  bool ok = false;
  const qint64 seconds = fields[at].toLongLong(&ok);
  if (!ok || seconds < -kTmuxTreeLatestSeconds || seconds > kTmuxTreeLatestSeconds) return std::nullopt;
  QDateTime time = QDateTime::fromSecsSinceEpoch(seconds);
  if (!time.isValid()) return std::nullopt;
  return time;
}

std::set<TmuxWindowFlag> tmuxTreeFlags(const QString& text) {
  std::set<TmuxWindowFlag> flags;
  for (QChar c : text) {
    switch (c.unicode()) {
      case u'*': flags.insert(TmuxWindowFlag::current); break;
      case u'-': flags.insert(TmuxWindowFlag::last); break;
      case u'#': flags.insert(TmuxWindowFlag::activity); break;
      case u'!': flags.insert(TmuxWindowFlag::bell); break;
      case u'~': flags.insert(TmuxWindowFlag::silence); break;
      case u'M': flags.insert(TmuxWindowFlag::marked); break;
      case u'Z': flags.insert(TmuxWindowFlag::zoomed); break;
      default: break;
    }
  }
  return flags;
}

}  // namespace

bool TmuxParser::isInternalWendrakeSession(QStringView sessionName) {
  return wendrake::isInternalWendrakeSession(sessionName);
}

bool TmuxParser::isServerRunning(QStringView text) {
  const QString lower = text.toString().toLower();
  for (const char* phrase : kTmuxNoServerPhrases) {
    if (lower.contains(QLatin1String(phrase))) return false;
  }
  return true;
}

QList<TmuxSession> TmuxParser::parseFullTree(const QString& listing) {
  QList<TmuxSession> sessions;
  // Sessions by name, windows by session position and window index: a listing may
  // hold millions of rows, so neither is searched row by row.
  QHash<QString, qsizetype> sessionAt;
  QHash<quint64, qsizetype> windowAt;
  // Sessions, windows and panes each count as one entry, as in a tree from the hub;
  // the rows past the bound are left unread.
  qsizetype entries = 0;
  qsizetype leftOut = 0;
  for (const QStringView raw : QStringTokenizer{listing, u'\n'}) {
    const QStringView line = raw.trimmed();
    if (line.isEmpty()) continue;
    if (entries >= kHubTreeMaxEntriesPerMachine) {
      ++leftOut;
      continue;
    }
    const QStringList f = line.toString().split(kTmuxTreeFieldSeparator);
    if (f.size() < kTmuxTreeMinFields) continue;
    if (isInternalWendrakeSession(f[0])) continue;
    const int windowIndex = tmuxTreeInt(f, 2, 0);
    auto knownSession = sessionAt.constFind(f[0]);
    const bool newSession = knownSession == sessionAt.cend();
    const qsizetype sessionPos = newSession ? sessions.size() : *knownSession;
    const quint64 windowKey = (quint64(sessionPos) << 32) | quint32(windowIndex);
    auto knownWindow = windowAt.constFind(windowKey);
    const bool newWindow = knownWindow == windowAt.cend();
    const qsizetype cost = 1 + (newSession ? 1 : 0) + (newWindow ? 1 : 0);
    if (entries + cost > kHubTreeMaxEntriesPerMachine) {
      entries = kHubTreeMaxEntriesPerMachine;
      ++leftOut;
      continue;
    }
    entries += cost;
    if (newSession) {
      TmuxSession created;
      created.name = f[0];
      created.id = f[1];
      created.created = tmuxTreeTime(f, 27);
      created.lastActivity = tmuxTreeTime(f, 19);
      sessions.push_back(std::move(created));
      sessionAt.insert(f[0], sessionPos);
    }
    TmuxSession& session = sessions[sessionPos];
    if (newWindow) {
      TmuxWindow created;
      created.index = windowIndex;
      created.id = f[3];
      created.name = f[4];
      created.active = f[5] == u"1";
      created.flags = tmuxTreeFlags(tmuxTreeField(f, 18));
      windowAt.insert(windowKey, session.windows.size());
      session.windows.push_back(std::move(created));
    }
    TmuxWindow& window = session.windows[newWindow ? session.windows.size() - 1 : *knownWindow];
    TmuxPane pane;
    pane.index = tmuxTreeInt(f, 6, 0);
    pane.id = f[7];
    pane.active = f[8] == u"1";
    pane.width = tmuxTreeInt(f, 9, 80);
    pane.height = tmuxTreeInt(f, 10, 24);
    pane.left = tmuxTreeInt(f, 11, 0);
    pane.top = tmuxTreeInt(f, 12, 0);
    pane.title = tmuxTreeOptionalText(f, 13);
    pane.currentCommand = tmuxTreeOptionalText(f, 14);
    pane.lastActivity = tmuxTreeTime(f, 20);
    pane.sessionId = tmuxTreeOptionalText(f, 1);
    pane.sessionCreated = tmuxTreeOptionalText(f, 27);
    pane.windowId = tmuxTreeOptionalText(f, 3);
    pane.pid = tmuxTreeOptionalText(f, 25);
    pane.currentPath = tmuxTreeOptionalText(f, 26);
    pane.agent = tmuxTreeOptionalText(f, 28);
    window.panes.push_back(std::move(pane));
  }
  if (leftOut > 0) {
    consoleLog(u"TmuxParser", QStringLiteral("Tree listing too large: kept %1 entries, left out %2 rows")
                                  .arg(entries)
                                  .arg(leftOut),
               LogLevel::warn);
  }

  for (TmuxSession& session : sessions) {
    std::stable_sort(session.windows.begin(), session.windows.end(),
                     [](const TmuxWindow& a, const TmuxWindow& b) { return a.index < b.index; });
    for (TmuxWindow& window : session.windows) window.paneCount = int(window.panes.size());
    session.windowCount = int(session.windows.size());
    session.totalPaneCount = 0;
    session.attached = false;
  }
  return sessions;
}

}  // namespace wendrake
