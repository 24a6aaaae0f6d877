#include "app/services/tmux/tmux_parser.h"

#include <map>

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
  QList<QStringList> rows;
  for (const QString& raw : listing.split(u'\n')) {
    const QString line = raw.trimmed();
    if (line.isEmpty()) continue;
    QStringList fields = line.split(kTmuxTreeFieldSeparator);
    if (fields.size() >= kTmuxTreeMinFields) rows << std::move(fields);
  }
  if (rows.isEmpty()) return {};

  QList<TmuxSession> sessions;
  for (const QStringList& f : rows) {
    if (isInternalWendrakeSession(f[0])) continue;
    auto session = std::find_if(sessions.begin(), sessions.end(), [&](const TmuxSession& s) { return s.name == f[0]; });
    if (session == sessions.end()) {
      TmuxSession created;
      created.name = f[0];
      created.id = f[1];
      created.created = tmuxTreeTime(f, 27);
      created.lastActivity = tmuxTreeTime(f, 19);
      sessions.push_back(std::move(created));
      session = std::prev(sessions.end());
    }
    const int windowIndex = tmuxTreeInt(f, 2, 0);
    auto window = std::find_if(session->windows.begin(), session->windows.end(),
                               [&](const TmuxWindow& w) { return w.index == windowIndex; });
    if (window == session->windows.end()) {
      TmuxWindow created;
      created.index = windowIndex;
      created.id = f[3];
      created.name = f[4];
      created.active = f[5] == u"1";
      created.flags = tmuxTreeFlags(tmuxTreeField(f, 18));
      session->windows.push_back(std::move(created));
      window = std::prev(session->windows.end());
    }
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
    window->panes.push_back(std::move(pane));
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
