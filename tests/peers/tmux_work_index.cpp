/*
 * Keeps a list of strands in step with the panes of a tmux server. refresh() lists the panes,
 * finds or adds the strand for each by its derived conversation id, fills it from the listing and
 * a screen capture, and then marks strands whose pane is gone as dead. recordAgent writes to a
 * side map, and the next refresh copies the entry into the strand. The lookups scan the list and
 * return pointers into it, which a later refresh may invalidate by growing the vector.
 */
#include "tests/peers/tmux_work_index.h"

#include <QSysInfo>
#include <algorithm>
#include <set>

#include "tests/peers/tmux_server.h"
#include "tests/peers/tmux_tree_listing.h"

namespace wendrake::peers {
namespace {

constexpr int kStrandLines = 20;

// Field positions of the tree listing (see tmuxTreeListingFormat).
enum StrandColumn { kStrandSession = 0, kStrandSessionId = 1, kStrandWindowIndex = 2, kStrandWindowId = 3, kStrandPaneId = 7,
                   kStrandTitle = 13, kStrandCommand = 14, kStrandWindowActivity = 20, kStrandPanePid = 25, kStrandCwd = 26,
                   kStrandSessionCreated = 27 };

QString strandField(const QStringList& fields, int at) { return at < fields.size() ? fields[at] : QString(); }

// Takes the part after the last slash in lower case, so "/bin/Bash" is looked up as "bash". The
// empty name counts as a shell too, which makes a pane without a known command idle.
bool strandIsShell(const QString& command) {
  static const std::set<QString> shells{"bash", "zsh", "fish", "sh", "dash", "ksh", "tcsh", "-bash", "-zsh", "-sh",
                                        "login", ""};
  return shells.count(command.section(u'/', -1).toLower()) > 0;
}

// tmux names a pane after the host until a program sets a title.
bool strandTitleWasSet(const QString& title) {
  const QString host = QSysInfo::machineHostName();
  // The short host name is ruled out as well: on host "box.lan", both "box.lan" and "box" count as
  // unset.
  return !title.isEmpty() && title != host && title != host.section(u'.', 0, 0);
}

QStringList strandCapturedLines(const TmuxServer& server, const QString& paneId) {
  const TmuxCall call = server.run({QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-t"), paneId});
  if (!call.ok) return {};
  QStringList lines = call.out.split(u'\n');
  while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
  // Blank lines at the end are gone by now, so the limit counts back from the last line with text:
  // of 25 lines, mid(5) keeps the last 20.
  if (lines.size() > kStrandLines) lines = lines.mid(lines.size() - kStrandLines);
  return lines;
}

}  // namespace

Json TmuxStrand::toJson(const QString& kind, double score) const {
  Json out = Json::object();
  out["conversationId"] = json::toStd(conversationId);
  out["rowId"] = json::toStd(QStringLiteral("cv:") + conversationId);
  out["title"] = json::toStd(title);
  if (!summary.isEmpty()) out["summary"] = json::toStd(summary);
  out["machine"] = json::toStd(machine);
  out["cwd"] = json::toStd(cwd);
  // A dead strand has no pane id, so the session name and window index it still holds are not
  // sent.
  if (paneId) {
    out["paneId"] = json::toStd(*paneId);
    out["sessionName"] = json::toStd(sessionName);
    out["windowIndex"] = json::toStd(windowIndex);
    out["paneBinding"] = "confirmed";
  }
  out["lastActivityMs"] = lastActivityMs;
  out["liveness"] = json::toStd(liveness);
  out["action"] = json::toStd(action);
  out["runState"] = json::toStd(runState);
  out["score"] = score;
  out["kind"] = json::toStd(kind);
  if (agent) out["agent"] = json::toStd(*agent);
  if (sessionId) out["sessionId"] = json::toStd(*sessionId);
  return out;
}

Json TmuxStrand::toCandidateJson() const {
  Json out = Json::object();
  out["conversation_id"] = json::toStd(conversationId);
  out["title"] = json::toStd(title);
  out["machine"] = json::toStd(machine);
  out["cwd"] = json::toStd(cwd);
  out["last_activity_ms"] = lastActivityMs;
  if (agent) out["agent"] = json::toStd(*agent);
  if (sessionId) out["session_id"] = json::toStd(*sessionId);
  return out;
}

TmuxWorkIndex::TmuxWorkIndex(const TmuxServer& server, QString machine, QString prompt)
    : server_(server), machine_(std::move(machine)), prompt_(std::move(prompt)) {}

void TmuxWorkIndex::refresh() {
  const TmuxCall call = server_.run({QStringLiteral("list-panes"), QStringLiteral("-a"), QStringLiteral("-F"),
                                     tmuxTreeListingFormat()});
  // A failed call leaves the strands as they were; going on with an empty listing would mark each
  // of them dead.
  if (!call.ok) return;
  std::set<QString> live;
  for (const QStringList& fields : tmuxListingLines(call.out)) {
    const QString paneId = strandField(fields, kStrandPaneId);
    const QString session = strandField(fields, kStrandSession);
    // tmux pane ids start with %, which mid(1) drops: pane %3 in session main gives conv-main-3.
    const QString id = QStringLiteral("conv-") + session + u'-' + paneId.mid(1);
    live.insert(id);
    auto it = std::find_if(strands_.begin(), strands_.end(), [&](const TmuxStrand& s) { return s.conversationId == id; });
    if (it == strands_.end()) it = strands_.insert(strands_.end(), TmuxStrand{.conversationId = id});
    TmuxStrand& s = *it;
    s.machine = machine_;
    s.paneId = paneId;
    s.sessionName = session;
    s.windowIndex = strandField(fields, kStrandWindowIndex);
    s.tmuxSessionId = strandField(fields, kStrandSessionId);
    s.sessionCreated = strandField(fields, kStrandSessionCreated);
    s.windowId = strandField(fields, kStrandWindowId);
    s.panePid = strandField(fields, kStrandPanePid);
    s.cwd = strandField(fields, kStrandCwd);
    s.command = strandField(fields, kStrandCommand);
    const QString title = strandField(fields, kStrandTitle);
    s.title = strandTitleWasSet(title) ? title : s.command + QStringLiteral(" in ") + s.cwd;
    s.liveness = QStringLiteral("live");
    s.action = QStringLiteral("reattach");
    s.runState = strandIsShell(s.command) ? QStringLiteral("idle") : QStringLiteral("running");
    // tmux reports seconds: 1700000000 becomes 1700000000000. A missing field gives 0.
    s.lastActivityMs = strandField(fields, kStrandWindowActivity).toLongLong() * 1000;
    s.lastLines = strandCapturedLines(server_, paneId);
    // Without an entry the strand's agent and session id are left alone, not cleared.
    if (auto agent = agents_.find(paneId); agent != agents_.end()) {
      s.agent = agent->second.first;
      s.sessionId = agent->second.second;
    }
    // Cleared first, so a pane that is now blank doesn't keep its old summary.
    s.summary.clear();
    for (auto line = s.lastLines.crbegin(); line != s.lastLines.crend(); ++line) {
      if (!line->trimmed().isEmpty()) {
        s.summary = line->trimmed();
        break;
      }
    }
  }
  // Runs after the whole listing, when `live` is complete. Title, folder, summary and last lines
  // stay as last seen.
  for (TmuxStrand& s : strands_) {
    if (live.count(s.conversationId)) continue;
    s.paneId.reset();
    s.liveness = QStringLiteral("dead");
    s.action = QStringLiteral("resume-fresh");
    s.runState = QStringLiteral("none");
  }
}

const TmuxStrand* TmuxWorkIndex::byPane(const QString& paneId) const {
  for (const TmuxStrand& s : strands_) {
    // An ended pane's strand holds no id, and an empty optional is unequal to any QString, so dead
    // strands don't match.
    if (s.paneId == paneId) return &s;
  }
  return nullptr;
}

const TmuxStrand* TmuxWorkIndex::bySessionId(const QString& sessionId) const {
  for (const TmuxStrand& s : strands_) {
    if (s.sessionId == sessionId) return &s;
  }
  return nullptr;
}

void TmuxWorkIndex::recordAgent(const QString& paneId, const QString& runner, const QString& sessionId) {
  // A second call for the same pane replaces the first entry.
  agents_[paneId] = {runner, sessionId};
}

const TmuxStrand* TmuxWorkIndex::byConversation(const QString& conversationId) const {
  for (const TmuxStrand& s : strands_) {
    if (s.conversationId == conversationId) return &s;
  }
  return nullptr;
}

}  // namespace wendrake::peers
