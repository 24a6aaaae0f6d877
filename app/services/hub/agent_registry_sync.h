#pragma once
// Keeps the agent registry in step with the hub: the saved payload is applied at
// once, and the hub's "/v1/agent-registry" is fetched once per signed-in account
// (a token refresh or a sign-in again to the same account does not fetch). A
// fetched payload is saved for the next start. There is no periodic refresh.

#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "runtime/async/alive.h"

namespace wendrake {

class HttpClient;
class PreferenceStore;

class AgentRegistrySync {
 public:
  static constexpr int kFetchTimeoutMs = 10'000;

  // hubUrl gives the hub WebSocket address, accessToken the current token; both are
  // read when a fetch starts. The store must outlive the sync.
  AgentRegistrySync(PreferenceStore& prefs, std::function<QString()> hubUrl, std::function<QString()> accessToken);
  ~AgentRegistrySync();
  AgentRegistrySync(const AgentRegistrySync&) = delete;
  AgentRegistrySync& operator=(const AgentRegistrySync&) = delete;

  // Fetches when the session is authenticated for an account other than the one
  // fetched for last. A fetch overtaken by a later one is dropped.
  void onAuthChanged(bool authenticated, const std::optional<QString>& accountId);

  bool isFetching() const { return fetching_ > 0; }

 private:
  QCoro::Task<void> fetch(int generation);

  PreferenceStore& prefs_;
  std::function<QString()> hubUrl_;
  std::function<QString()> accessToken_;
  std::optional<QString> lastFetchAccountId_;
  int generation_ = 0;
  int fetching_ = 0;
  // Destroying the client completes its pending fetch as cancelled.
  std::unique_ptr<HttpClient> http_;
  AliveFlag alive_;
};

}  // namespace wendrake
