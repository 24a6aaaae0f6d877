/*
 * Derives a working, idle, unread and attention state for each pane from successive looks at its
 * last lines and its command. Each tick refreshes the index, updates the per-pane memory, and
 * compares the resulting text with what was last pushed, so unchanged looks send nothing. Views
 * reported by the client are stored by pane id and decide what counts as read. Ticks come from the
 * timer, from tree changes and from views, and they all work on the same maps.
 */
#include "tests/peers/tmux_pane_states.h"

#include <set>

#include "tests/peers/test_hub.h"
#include "tests/peers/tmux_server.h"
#include "tests/peers/tmux_test_daemon.h"
#include "tests/peers/tmux_work_index.h"

namespace wendrake::peers {
namespace {

// Judges by the last path part in lower case, so "/usr/bin/bash" is a shell, as is a login shell's
// "-bash". An empty command also counts as a shell.
bool paneStateIsShell(const QString& command) {
  static const std::set<QString> shells{"bash", "zsh", "fish", "sh", "dash", "ksh", "tcsh", "-bash", "-zsh", "-sh",
                                        "-fish", "login", ""};
  return shells.count(command.section(u'/', -1).toLower()) > 0;
}

// The command line of the last prompt line that holds one.
std::optional<QString> paneStateLastCommandLine(const QStringList& lines, const QString& prompt) {
  // Searches from the bottom and skips prompts with nothing typed: with prompt "$ ", the lines "$
  // ls", "a.txt", "$ " give "ls".
  for (qsizetype i = lines.size() - 1; i >= 0; --i) {
    if (!lines[i].startsWith(prompt)) continue;
    const QString command = lines[i].mid(prompt.size()).trimmed();
    if (!command.isEmpty()) return command;
  }
  return std::nullopt;
}

}  // namespace

TmuxPaneStates::TmuxPaneStates(TestHub& hub, TmuxTestDaemon& daemon, TmuxWorkIndex& index)
    : hub_(hub), daemon_(daemon), index_(index) {
  for (const char* type : {"viewport_focus", "pane_view"}) {
    // The hub outlives this object and may keep the handler, so the weak pointer is what tells the
    // handler that its captured object is gone.
    hub.onMessage(QString::fromLatin1(type), [this, alive = std::weak_ptr<bool>(alive_)](const HubWsMessage& m) {
      if (m.json && alive.lock()) _recordView(*m.json);
      return std::vector<Json>{};
    });
  }
  daemon.onTreeChanged([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) tick();
  });
  ticker_.startPeriodic(kPaneStatePushInterval, [this] { tick(); });
}

TmuxPaneStates::~TmuxPaneStates() = default;

std::optional<qint64> TmuxPaneStates::viewedAt(const QString& paneId) const {
  auto it = views_.find(paneId);
  if (it == views_.end()) return std::nullopt;
  return it->second;
}

void TmuxPaneStates::_recordView(const Json& message) {
  const std::optional<QString> pane = json::readQString(message, "pane_id");
  if (!pane || pane->isEmpty()) return;
  views_[*pane] = Clock::current().wallMillis();
  // Looks again at once, so a view marks attention as seen without waiting for the timer.
  tick();
}

Json TmuxPaneStates::_paneStateJson(const QString& paneId, const Pane& pane, qint64 nowMs) const {
  const TmuxStrand* strand = index_.byPane(paneId);
  // With the 5000 ms window, output at 6000 is still working at 10000 and idle from 11000 on.
  const bool working = nowMs - pane.lastOutputAtMs < kPaneStateWorkingWindow.count();
  const std::optional<qint64> viewed = viewedAt(paneId);
  // A pane that is still working is never unread. A view in the same millisecond as the settling
  // counts as having read it.
  const bool unread = !working && pane.settledAtMs && (!viewed || *pane.settledAtMs > *viewed);
  const QString node = index_.machine();
  Json out = Json::object();
  out["id"] = json::toStd(node + u':' + paneId);
  out["node"] = json::toStd(node);
  out["pane_id"] = json::toStd(paneId);
  if (strand) {
    out["session_name"] = json::toStd(strand->sessionName);
    out["window_index"] = strand->windowIndex.toLongLong();
    out["title"] = json::toStd(strand->title);
    if (!strand->tmuxSessionId.isEmpty()) out["session_id"] = json::toStd(strand->tmuxSessionId);
    if (!strand->sessionCreated.isEmpty()) out["session_created"] = json::toStd(strand->sessionCreated);
    if (!strand->windowId.isEmpty()) out["window_id"] = json::toStd(strand->windowId);
    if (!strand->panePid.isEmpty()) out["pane_pid"] = json::toStd(strand->panePid);
    if (!strand->summary.isEmpty()) out["summary"] = json::toStd(strand->summary);
  }
  out["adapter"] = "pane_state";
  out["status"] = working ? "working" : "idle";
  Json read = Json::object();
  read["pane_key"] = json::toStd(node + u':' + paneId);
  read["unread"] = unread;
  if (viewed) read["latest_read_at"] = double(*viewed) / 1000.0;
  if (pane.settledAtMs) read["latest_settled_at"] = double(*pane.settledAtMs) / 1000.0;
  out["read_state"] = std::move(read);
  Json activity = Json::object();
  // Needs both conditions: a running program that stays silent through the window is reported as
  // idle.
  activity["state"] = pane.programRunning && working ? "ongoing" : "idle";
  activity["evidence"] = "output";
  out["agent_activity"] = std::move(activity);
  if (pane.followupCommand) {
    Json candidate = Json::object();
    // Drops the leading "%" of the tmux pane id, so "%5" gives "again-5".
    candidate["candidateId"] = json::toStd(QStringLiteral("again-") + paneId.mid(1));
    candidate["title"] = json::toStd(QStringLiteral("Run %1 again").arg(*pane.followupCommand));
    candidate["reason"] = "command_finished";
    out["followups"] = Json::array({std::move(candidate)});
  }
  return out;
}

void TmuxPaneStates::tick() {
  // With nobody connected the pane memory is not advanced either; the next tick with a client
  // compares against the last look taken.
  if (hub_.openConnectionCount() == 0) return;
  index_.refresh();
  const qint64 now = Clock::current().wallMillis();
  const QString prompt = index_.prompt();
  Json states = Json::array();
  Json attention = Json::array();
  std::set<QString> live;
  bool changed = false;
  for (const TmuxStrand& strand : index_.strands()) {
    if (!strand.paneId) continue;
    const QString paneId = *strand.paneId;
    live.insert(paneId);
    // Must be asked before the next line, because operator[] creates the missing entry.
    const bool isNew = panes_.find(paneId) == panes_.end();
    Pane& pane = panes_[paneId];
    const QString content = strand.lastLines.join(u'\n');
    const bool running = !paneStateIsShell(strand.command);
    if (isNew) {
      pane.content = content;
      pane.lastOutputAtMs = now;
      pane.programRunning = running;
      // A program found printing counts as output to read once it settles.
      if (running) pane.settledAtMs = now;
    } else if (content != pane.content) {
      pane.content = content;
      // Any change keeps the pane working, but only a running program moves the settle time, so
      // typing at a shell prompt does not make the pane unread.
      pane.lastOutputAtMs = now;
      if (running) {
        pane.settledAtMs = now;
        pane.finishedCommand = false;
      }
    }
    if (running) {
      // Remembered while the program runs, for use once it has returned to the prompt. If no
      // prompt line with a command is in view, the bare command name stands in.
      pane.lastProgram = paneStateLastCommandLine(strand.lastLines, prompt).value_or(strand.command);
      pane.followupCommand.reset();
    } else if (pane.programRunning) {
      // Reached only on the look where a program gives way to a shell, since programRunning still
      // holds the previous look's value.
      pane.settledAtMs = now;
      pane.finishedCommand = true;
      pane.followupCommand = pane.lastProgram;
    }
    // Updated after the comparison above; any earlier and the return to the prompt would go
    // unnoticed.
    pane.programRunning = running;

    Json state = _paneStateJson(paneId, pane, now);
    const bool unread = state["read_state"]["unread"].get<bool>();
    if (unread && !pane.attentionId) {
      pane.attentionId = QStringLiteral("att-%1-%2").arg(paneId.mid(1)).arg(++attentionSerial_);
      pane.attentionAt = double(now) / 1000.0;
      pane.attentionSeenAt.reset();
    }
    const std::optional<qint64> viewed = viewedAt(paneId);
    // Only the first view at or after the item's time is kept, so later views do not change
    // "seen_at" and cause another push.
    if (pane.attentionId && viewed && double(*viewed) / 1000.0 >= pane.attentionAt) {
      if (!pane.attentionSeenAt) pane.attentionSeenAt = double(*viewed) / 1000.0;
    }
    // Output settles at 10 s, the item appears at 15 s and is viewed at 20 s. New output at 30 s
    // makes the pane unread again from 35 s, which earns a fresh id rather than reviving the seen
    // item.
    if (pane.attentionId && pane.attentionSeenAt && unread) {
      // Unread again after it was seen: a new item.
      pane.attentionId = QStringLiteral("att-%1-%2").arg(paneId.mid(1)).arg(++attentionSerial_);
      pane.attentionAt = double(now) / 1000.0;
      pane.attentionSeenAt.reset();
    }
    if (pane.attentionId) {
      Json item = Json::object();
      item["id"] = json::toStd(*pane.attentionId);
      item["node"] = json::toStd(index_.machine());
      item["pane_id"] = json::toStd(paneId);
      item["session_name"] = json::toStd(strand.sessionName);
      item["window_index"] = strand.windowIndex.toLongLong();
      item["source"] = "tmux";
      item["event"] = pane.finishedCommand ? "command_finished" : "notify";
      item["timestamp"] = pane.attentionAt;
      item["meta"] = Json{{"pane_title", json::toStd(strand.title)}};
      if (pane.attentionSeenAt) item["seen_at"] = *pane.attentionSeenAt;
      attention.push_back(std::move(item));
    }

    // Taken before "updated_at" is added; the timestamp therefore moves only when something else
    // in the state differs.
    const std::string text = json::dump(state);
    Sent& sent = sent_[paneId];
    if (sent.state != text) {
      sent.state = text;
      sent.updatedAt = double(now) / 1000.0;
      changed = true;
    }
    state["updated_at"] = sent.updatedAt;
    states.push_back(std::move(state));
  }
  for (auto it = panes_.begin(); it != panes_.end();) {
    if (live.count(it->first)) {
      ++it;
      continue;
    }
    // Forgetting the sent text too means that a pane id seen again later starts as new.
    sent_.erase(it->first);
    it = panes_.erase(it);
    changed = true;
  }
  const int connection = hub_.lastOpenConnection();
  if (connection != lastConnection_) {
    // A new connection learns every pane, not only the changed ones.
    lastConnection_ = connection;
    // An empty list dumps as "[]", which differs from this cleared string, so a new connection
    // gets an attention frame even when there are no items.
    sentAttention_.clear();
    changed = true;
  }
  if (changed && !states.empty()) hub_.push(Json{{"type", "pane_state"}, {"pane_states", std::move(states)}});
  // Dumped before the list is moved into the frame below.
  const std::string attentionText = json::dump(attention);
  if (attentionText != sentAttention_) {
    sentAttention_ = attentionText;
    hub_.push(Json{{"type", "attention"}, {"items", std::move(attention)}});
  }
}

}  // namespace wendrake::peers
