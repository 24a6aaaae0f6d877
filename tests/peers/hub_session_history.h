#pragma once
// The test hub's recorded project layouts: GET "/v1/mesh/session-history" answers
// the entries set here ({"entries": [...]}), POST "/v1/mesh/session-restore" records
// each body and answers the scripted result (ok with one restored pane unless set).
// A restore hook lets the standalone peers recreate the project on their tmux server.
#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "runtime/json/json.h"

namespace wendrake::peers {

class TestHub;
struct HubRequest;

class HubSessionHistory {
 public:
  // Installs its routes on `hub`, which must outlive it.
  explicit HubSessionHistory(TestHub& hub);

  // One history entry as the hub writes it.
  static Json entry(const QString& node, const QString& session, qint64 observedAtMs, int windows, int panes);
  void setEntries(std::vector<Json> entries) { entries_ = std::move(entries); }
  // The whole answer of the next restores; none puts the default back.
  void setRestoreAnswer(std::optional<Json> answer) { restoreAnswer_ = std::move(answer); }
  // Runs before the answer is sent, with the request's body; its result (when set)
  // replaces the answer.
  std::function<std::optional<Json>(const Json& body)> onRestore;
  const std::vector<Json>& restoreBodies() const { return restoreBodies_; }
  int historyRequests() const { return historyRequests_; }

 private:
  std::vector<Json> entries_;
  std::optional<Json> restoreAnswer_;
  std::vector<Json> restoreBodies_;
  int historyRequests_ = 0;
};

}  // namespace wendrake::peers
