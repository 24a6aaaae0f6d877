#pragma once
// The test hub's work service: GET "/v1/work/resume", POST "/v1/work/plan", GET
// "/v1/work/handoff-brief", GET and POST "/v1/work/recap", POST
// "/v1/work/followups/accept" and "/dismiss" and POST "/v1/work-items/sync". The
// strands come from a TmuxWorkIndex when one is given (none: every search is empty);
// the work items are kept per account. Every route can be scripted: a script that
// gives an answer takes precedence over the derived one. Requests are recorded by
// the hub as usual.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "tests/peers/test_hub.h"

namespace wendrake::peers {

class TmuxHubFleet;
class TmuxPaneStates;
class TmuxTestDaemon;
class TmuxWorkIndex;

using HubWorkScript = std::function<std::optional<HubResponse>(const HubRequest&)>;

class HubWorkRoutes {
 public:
  // Installs the routes on `hub`; both must outlive this object. The sync answers 401
  // without a valid access token. `index` may be null.
  explicit HubWorkRoutes(TestHub& hub, TmuxWorkIndex* index = nullptr);
  // Over the panes of a tmux-backed daemon, with an index of its own, refreshed on
  // every change of the daemon's tree.
  HubWorkRoutes(TestHub& hub, TmuxTestDaemon& daemon);
  ~HubWorkRoutes();

  // The strands' index, or null.
  TmuxWorkIndex* index() const { return index_; }
  // The pane state pushes, when installed (see TmuxWorkServiceOptions).
  TmuxPaneStates* paneStates() const { return paneStates_.get(); }
  void setPaneStates(std::unique_ptr<TmuxPaneStates> states);
  HubWorkRoutes(const HubWorkRoutes&) = delete;
  HubWorkRoutes& operator=(const HubWorkRoutes&) = delete;

  // Scripts the route of `path` ("/v1/work/resume", ...); an empty function removes it.
  void script(const QString& path, HubWorkScript answer);
  // The same answer for every request to `path`.
  void scriptAnswer(const QString& path, HubResponse answer);

  // The merged work items of an account, as the hub holds them (by "itemId").
  const std::map<QString, Json>& workItems(const QString& accountId);
  // An item as another device would have synced it.
  void setWorkItem(const QString& accountId, const Json& item);
  // Called after each sync with the account and its request body.
  void onSync(std::function<void(const QString& accountId, const Json& body)> handler);

 private:
  HubResponse _answer(const QString& path, const HubRequest& request, HubResponse (HubWorkRoutes::*derived)(const HubRequest&));
  HubResponse _resume(const HubRequest& request);
  HubResponse _plan(const HubRequest& request);
  HubResponse _handoffBrief(const HubRequest& request);
  HubResponse _recap(const HubRequest& request);
  HubResponse _followups(const HubRequest& request);
  HubResponse _sync(const HubRequest& request);

  // Shared with the daemon's tree-change handler, which may outlive the routes.
  std::shared_ptr<TmuxWorkIndex> ownIndex_;
  TmuxWorkIndex* index_;
  std::map<QString, HubWorkScript> scripts_;
  std::map<QString, std::map<QString, Json>> items_;
  std::function<void(const QString&, const Json&)> onSync_;
  std::unique_ptr<TmuxPaneStates> paneStates_;  // after the index: it reads it
};

// The "kill_tmux_pane" routine over the daemon's private server: kills "paneId" with
// an argument vector, refused ("pane holds other work") when "expectConversationId"
// differs from the pane's current conversation in `index`, then calls `afterKill` (a
// tree push). For routineRepliesById.
std::function<std::vector<Json>(const Json& request)> tmuxKillPaneRoutine(TmuxTestDaemon& daemon, TmuxWorkIndex& index,
                                                                         std::function<void()> afterKill = {});

// "kill_tmux_session" ("sessionName") and "rename_tmux_session" ("oldName", "newName")
// over the daemon's private server, with exact "=" targets (tmux would otherwise match
// a prefix), each an argument vector; then `after` (a tree push).
std::function<std::vector<Json>(const Json& request)> tmuxKillSessionRoutine(TmuxTestDaemon& daemon,
                                                                            std::function<void()> after = {});
std::function<std::vector<Json>(const Json& request)> tmuxRenameSessionRoutine(TmuxTestDaemon& daemon,
                                                                              std::function<void()> after = {});

// The "launch_agent_pane" routine over the daemon's private server: a new window in
// "cwd" (an existing absolute folder) running `agentProgram` + [runner, "--resume" or
// "--fork", session id], every part one element of the argument vector. A runner
// that is not a plain name (letters, digits, ".", "_", "-") is refused. Answers
// result.pane {sessionName, windowIndex, paneId}, records the agent in `index` and
// calls `afterLaunch` (a tree push).
std::function<std::vector<Json>(const Json& request)> tmuxLaunchAgentRoutine(TmuxTestDaemon& daemon,
                                                                            TmuxWorkIndex& index,
                                                                            QStringList agentProgram,
                                                                            std::function<void()> afterLaunch = {});

struct TmuxWorkServiceOptions {
  // The stand-in agent: the program and its leading arguments (empty: launches fail).
  QStringList agentProgram;
  // Pushes "pane_state" and "attention" frames from the panes (TmuxPaneStates).
  bool paneStates = false;
};

// The work service of the tmux-backed peers: the routes over the daemon's index, the
// daemon's "ResumeList" answered from the same index, and "run_routine" answering
// "kill_tmux_pane" and "launch_agent_pane" (each with a tree push) and every other
// routine with a success (or by `more`, by routine id). `log` gets one line per
// work-item sync.
std::unique_ptr<HubWorkRoutes> installTmuxWorkService(
    TestHub& hub, TmuxTestDaemon& daemon, TmuxHubFleet& fleet, std::function<void(const QString&)> log,
    std::map<QString, std::function<std::vector<Json>(const Json& request)>> more = {},
    TmuxWorkServiceOptions options = {});

}  // namespace wendrake::peers
