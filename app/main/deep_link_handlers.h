#pragma once
// The root component's deep-link handling: hot links at once, the launch link once
// the saved connections and the navigator are ready, and the needs-you sheet after
// a launch from the launcher icon. Owned by MyApp; ends with it.

#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "runtime/async/alive.h"
#include "runtime/async/stream.h"
#include "runtime/clock/clock.h"

namespace wendrake {

class DeepLinkService;
class MyApp;
struct DeepLinkData;

class DeepLinkHandlers {
 public:
  static constexpr int kUnreadAttempts = 30;
  static constexpr Millis kUnreadInterval{200};
  static constexpr Millis kGatewaySnackDuration{4000};

  explicit DeepLinkHandlers(MyApp& app);
  ~DeepLinkHandlers();

  // Subscribes, initialises the service and schedules the launch link.
  void init();
  void handleDeepLink(const DeepLinkData& link);
  bool hasPendingInitialLink() const;
  bool unreadSheetOpen() const { return unreadSheetOpen_; }
  DeepLinkService& service() { return *service_; }

  void showSnackBar(const QString& text, bool isError = false, std::optional<Millis> duration = std::nullopt);

 private:
  QCoro::Task<void> _init(AliveToken alive);
  QCoro::Task<void> _waitForConnectionsAndHandleInitialLink(AliveToken alive);
  QCoro::Task<void> _maybeShowUnreadPanesSheet(bool waitForReady, AliveToken alive);
  QCoro::Task<void> _openNeedsYou(AliveToken alive);
  QCoro::Task<void> _signInWithCode(DeepLinkData link, AliveToken alive);
  QCoro::Task<void> _storeGateway(QString url, QString token, AliveToken alive);
  // Opens a pane or session location once signed in and its machine is known.
  QCoro::Task<void> _openLocationLink(QString text, AliveToken alive);
  bool _handleNavigation(const DeepLinkData& link);
  QCoro::Task<void> _openServerOnceLoaded(DeepLinkData link, AliveToken alive);
  void _openServer(const DeepLinkData& link);

  MyApp& app_;
  std::unique_ptr<DeepLinkService> service_;
  Subscription links_;
  Subscription launches_;
  bool unreadSheetOpen_ = false;
  AliveFlag alive_;
};

// https or wss anywhere, http or ws only to a loopback host.
bool isAcceptableGatewayUrl(const QString& url);

}  // namespace wendrake
