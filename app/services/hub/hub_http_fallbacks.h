#pragma once
// What the hub link also fetches over HTTP: the tree snapshot on demand, the pane
// states once after a registration (with a back-off of its answer time-out), the
// command suggestions until some are known, and the assistant context preview; and
// the hand-off of "device_command" to remote device control with its answer. A
// request carries the access token only where the token rule allows it; otherwise
// it is not made and fails like a network error. Nothing here throws to its caller.

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>
#include <QString>

#include "runtime/async/alive.h"
#include "runtime/clock/timer.h"
#include "runtime/json/json.h"

class QUrl;

namespace wendrake {

class HttpClient;
class HubLink;
class HttpResponse;
struct HubTreeSnapshot;
enum class UsageCategory;

inline constexpr Millis kHubTreeFetchTimeout{2'000};
inline constexpr Millis kHubPaneStatesTimeoutMin{5'000};
inline constexpr Millis kHubPaneStatesTimeoutMax{60'000};
inline constexpr Millis kHubCommandsFallbackDelay{8'000};
inline constexpr Millis kHubCommandsFetchTimeout{8'000};
inline constexpr int kHubCommandsFallbackMaxAttempts = 6;
inline constexpr Millis kHubContextPreviewConnectTimeout{5'000};

class HubHttpFallbacks {
 public:
  explicit HubHttpFallbacks(HubLink& link);
  ~HubHttpFallbacks();
  HubHttpFallbacks(const HubHttpFallbacks&) = delete;
  HubHttpFallbacks& operator=(const HubHttpFallbacks&) = delete;

  // GET "/state": applied to the hub state and the fleet, or none.
  QCoro::Task<std::optional<HubTreeSnapshot>> fetchTreeSnapshot(Millis timeout = kHubTreeFetchTimeout);
  // GET "/state" for the pane states and the recent agent prompts.
  QCoro::Task<void> fetchPaneStates();
  // Arms the commands fetch after `delay` unless commands are known.
  void scheduleCommandsFallback(Millis delay = kHubCommandsFallbackDelay, bool reset = false);
  void cancelCommandsFallback();
  QCoro::Task<void> fetchCommands();

  // Answers with "device_command_result" whatever the dispatcher does.
  QCoro::Task<void> handleDeviceCommand(Json message);

  // POST "/v1/admin/tessarch/context": the "context" object (also set as the
  // preview), or null.
  QCoro::Task<Json> fetchTessarchContextPreview(QString connectionId, std::optional<QString> connectionName,
                                                std::optional<QString> nodeIp);

  Millis paneStatesTimeout() const { return paneStatesTimeout_; }
  int commandsFallbackAttempts() const { return commandsFallbackAttempts_; }
  bool commandsFallbackArmed() const { return commandsTimer_.isActive(); }

 private:
  bool commandsKnown() const;
  void onCommandsTimer();
  QString accessToken() const;
  // GET `url` with the access token, reported to the usage diagnostics as `label` under
  // `category` since `started`: the response of a 200 answer; none after another status
  // (reported as such) or once this is gone. Throws when the exchange fails and when the
  // token would travel in the clear.
  QCoro::Task<std::optional<HttpResponse>> getReported(QUrl url, Millis timeout, UsageCategory category,
                                                       QString label, Millis started);

  HubLink& link_;
  std::unique_ptr<HttpClient> http_;
  Millis paneStatesTimeout_ = kHubPaneStatesTimeoutMin;
  Timer commandsTimer_;
  int commandsFallbackAttempts_ = 0;
  AliveFlag alive_;
};

// Where a hub HTTP path lives for the hub WebSocket address: hubHttpBase + path, or
// none when the address is empty.
std::optional<QUrl> hubHttpUrl(const QString& wsUrl, const QString& path);

}  // namespace wendrake
