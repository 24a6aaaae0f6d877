#pragma once
// Keeps the process-wide plugin catalog in step with the hub: at sign-in and on an
// account change the account's saved reply is applied and the hub's
// "/v1/project-plugins" fetched; when the hub link becomes healthy again it is
// fetched at most once every 15 s. Sign-out empties the catalog at once. A reply
// that arrives after the account changed is dropped.

#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/auth/auth_state.h"
#include "runtime/async/alive.h"
#include "runtime/clock/clock.h"

namespace wendrake {

class HttpClient;
class PreferenceStore;

class ProjectPluginsSync {
 public:
  static constexpr Millis kFetchTimeout{10'000};
  static constexpr Millis kReconnectResyncInterval{15'000};

  // `auth` gives the present sign-in state and `hubUrl` the hub WebSocket address,
  // both read when a fetch starts and ends. The store must outlive the sync.
  ProjectPluginsSync(PreferenceStore& prefs, std::function<AuthState()> auth, std::function<QString()> hubUrl);
  ~ProjectPluginsSync();
  ProjectPluginsSync(const ProjectPluginsSync&) = delete;
  ProjectPluginsSync& operator=(const ProjectPluginsSync&) = delete;

  void onAuthChanged(const AuthState& auth);
  // With every hub state: a change into protocol health resyncs (rate-limited).
  void onHubHealthy(bool protocolHealthy);
  // The link's health before the first change is seen; starts nothing.
  void seedHubHealth(bool protocolHealthy) { wasHealthy_ = protocolHealthy; }

  int fetchesStarted() const { return fetchesStarted_; }
  bool isFetching() const { return fetching_ > 0; }

 private:
  void _resyncOnReconnect();
  QCoro::Task<void> _fetch();

  PreferenceStore& prefs_;
  std::function<AuthState()> auth_;
  std::function<QString()> hubUrl_;
  std::optional<QString> lastAccount_;
  std::optional<Millis> lastResyncAt_;
  std::optional<bool> wasHealthy_;
  int fetchesStarted_ = 0;
  int fetching_ = 0;
  // Destroying the client completes its pending fetches as cancelled.
  std::unique_ptr<HttpClient> http_;
  AliveFlag alive_;
};

}  // namespace wendrake
