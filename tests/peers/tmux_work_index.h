#pragma once
// The hub's index of agent conversations ("strands"), derived from the panes of a
// private tmux server: one strand per pane, its conversation id stable for the pane's
// life ("conv-" + session + "-" + the pane's digits). A pane that ends keeps its
// strand as dead, without pane id. Refreshed on every tree change and before each
// answer that reads it.

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

#include "runtime/json/json.h"

namespace wendrake::peers {

class TmuxServer;

struct TmuxStrand {
  QString conversationId;
  QString title;    // the pane's title when a program set one, else its command and folder
  QString summary;  // the last non-blank line of the pane
  QString machine;
  QString cwd;
  std::optional<QString> paneId;  // none once the pane ended
  QString sessionName;
  QString windowIndex;
  QString command;
  QString liveness = QStringLiteral("live");
  QString action = QStringLiteral("reattach");
  QString runState = QStringLiteral("idle");  // "running" while a program other than a shell runs
  qint64 lastActivityMs = 0;
  QStringList lastLines;  // the pane's last 20 lines, trailing blank ones left out
  // Set for panes the hub started an agent in; kept when the pane ends, so the
  // conversation can be resumed.
  std::optional<QString> agent;
  std::optional<QString> sessionId;
  // Who the pane is on the tmux server, as the daemon's tree listing names it; a hub
  // sends them with each pane state so a client can tell a reused pane id apart.
  QString tmuxSessionId;
  QString sessionCreated;
  QString windowId;
  QString panePid;

  // The resume search's item: "kind" as given, "score" as given.
  Json toJson(const QString& kind, double score) const;
  // The daemon's resume candidate (snake-case keys).
  Json toCandidateJson() const;
};

class TmuxWorkIndex {
 public:
  // `server` must outlive the index; `machine` is the hub's node name of the server.
  TmuxWorkIndex(const TmuxServer& server, QString machine, QString prompt);

  void refresh();

  const std::vector<TmuxStrand>& strands() const { return strands_; }
  const TmuxStrand* byPane(const QString& paneId) const;
  const TmuxStrand* byConversation(const QString& conversationId) const;
  const TmuxStrand* bySessionId(const QString& sessionId) const;
  // Remembers that the pane runs `runner` for the agent session `sessionId`.
  void recordAgent(const QString& paneId, const QString& runner, const QString& sessionId);
  const QString& machine() const { return machine_; }
  // The shell prompt of the server's panes: where a command line begins.
  const QString& prompt() const { return prompt_; }

 private:
  const TmuxServer& server_;
  QString machine_;
  QString prompt_;
  std::vector<TmuxStrand> strands_;
  std::map<QString, std::pair<QString, QString>> agents_;  // pane id -> runner, session id
};

}  // namespace wendrake::peers
