#pragma once
// Links that the platform hands to the application ("wendrake://" and the older
// "lurvo://"): parsed into DeepLinkData, the launch link kept, repeats suppressed,
// hot links and launcher launches published as streams. Calls to the host go over
// "com.wendrake.app/deeplink"; the host's calls ("onDeepLink", "onLauncherLaunch")
// arrive on kDeepLinkInboundChannel, because one messenger holds one handler per
// channel name and both sides live in this process.

#include <optional>

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "runtime/async/stream.h"

namespace wendrake {

class Messenger;

inline constexpr char kDeepLinkChannel[] = "com.wendrake.app/deeplink";
inline constexpr char kDeepLinkInboundChannel[] = "com.wendrake.app/deeplink/inbound";

struct DeepLinkData {
  std::optional<QString> server;
  std::optional<QString> session;
  std::optional<QString> window;
  std::optional<qint64> pane;
  std::optional<QString> gatewayUrl;
  std::optional<QString> gatewayToken;  // a secret
  std::optional<QString> profile;
  std::optional<QString> oauthCode;  // a secret
  std::optional<QString> oauthProvider;
  std::optional<QString> oauthError;
  std::optional<QString> oauthState;
  bool workItems = false;
  std::optional<QString> pairCode;  // a secret
  std::optional<QString> hubUrl;
  bool unread = false;
  // A location link ("wdloc:/terminal/pane?..."), kept as text for the navigation.
  std::optional<QString> location;

  bool isActionable() const;
  // For logs: the secrets and the gateway address only as "set" or "null".
  QString toString() const;
  bool operator==(const DeepLinkData&) const = default;
};

struct LauncherLaunch {};

class DeepLinkService {
 public:
  // `messenger` may be null (no host): then nothing is ever received.
  explicit DeepLinkService(Messenger* messenger);
  ~DeepLinkService();
  DeepLinkService(const DeepLinkService&) = delete;
  DeepLinkService& operator=(const DeepLinkService&) = delete;

  // Never fails. A parse failure is logged by its kind only: the parser's text
  // would echo the link's secrets.
  static DeepLinkData parseUri(const QString& text);

  // The link given on the command line at start, which stands in for the launch
  // link where no platform channel delivers one.
  static void setCommandLineLink(std::optional<QString> link);
  // The first argument that parses as an actionable link of the app's schemes.
  static std::optional<QString> firstLinkArgument(const QStringList& arguments);

  // Runs once; later calls return at once. Never fails.
  QCoro::Task<void> initialize();
  QCoro::Task<bool> consumeLauncherLaunch();

  Stream<DeepLinkData>& linkStream() { return links_; }
  Stream<LauncherLaunch>& launcherLaunchStream() { return launches_; }
  const std::optional<DeepLinkData>& initialLink() const { return initialLink_; }
  // The launch link, once handed over, is no longer pending.
  void clearInitialLink() { initialLink_.reset(); }

  void dispose();

 private:
  void _onHotLink(const QString& text);

  Messenger* messenger_;
  Stream<DeepLinkData> links_;
  Stream<LauncherLaunch> launches_;
  std::optional<DeepLinkData> initialLink_;
  std::optional<QString> lastAccepted_;
  bool initialized_ = false;
  bool disposed_ = false;
};

}  // namespace wendrake
