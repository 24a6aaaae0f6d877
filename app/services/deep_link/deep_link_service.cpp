/*
 * Reads deep links from the command line, the platform's initial-link answer and messages arriving
 * while the app runs, and turns each into a DeepLinkData. Every route goes through parseUri() and
 * drops links that are not actionable. A start-up link is kept in initialLink_, later ones go out
 * on links_, and both set lastAccepted_, against which repeats are checked. setCommandLineLink()
 * has to come before initialize(), which reads that slot once.
 */
#include "app/services/deep_link/deep_link_service.h"

#include <QUrl>
#include <QUrlQuery>

#include "app/navigation/wendrake_location.h"
#include "app/services/telemetry/telemetry_service.h"
#include "runtime/channels/method_channel.h"
#include "runtime/core/log.h"

namespace wendrake {

namespace {

constexpr auto kDeepLinkTag = u"DeepLinkService";

std::optional<QString>& commandLineLinkSlot() {
  static std::optional<QString> link;
  return link;
}

QString deepLinkField(const std::optional<QString>& v) { return v.value_or(QStringLiteral("null")); }
// Shows presence only. toString() goes to the log and to telemetry, so tokens and codes must be
// printed through this and not through deepLinkField.
QString deepLinkSet(const std::optional<QString>& v) { return v ? QStringLiteral("set") : QStringLiteral("null"); }

}  // namespace

bool DeepLinkData::isActionable() const {
  // A gateway link needs both its URL and its token. Session, window and pane only refine a target
  // and do not count alone. The optionals are tested for presence, so "server=" with an empty
  // value passes.
  return server || (gatewayUrl && gatewayToken) || profile || oauthCode || oauthError || pairCode || workItems || unread ||
         location;
}

QString DeepLinkData::toString() const {
  return QStringLiteral("DeepLinkData(server: ") + deepLinkField(server) + QStringLiteral(", session: ") +
         deepLinkField(session) + QStringLiteral(", window: ") + deepLinkField(window) + QStringLiteral(", pane: ") +
         (pane ? QString::number(*pane) : QStringLiteral("null")) + QStringLiteral(", gatewayUrl: ") +
         deepLinkSet(gatewayUrl) + QStringLiteral(", gatewayToken: ") + deepLinkSet(gatewayToken) +
         QStringLiteral(", oauthProvider: ") + deepLinkField(oauthProvider) + QStringLiteral(", oauthCode: ") +
         deepLinkSet(oauthCode) + QStringLiteral(", pairCode: ") + deepLinkSet(pairCode) + QStringLiteral(", location: ") +
         deepLinkField(location) + QLatin1Char(')');
}

DeepLinkData DeepLinkService::parseUri(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid()) {
    // The parser's message quotes the text, secrets included.
    consoleLog(kDeepLinkTag, QStringLiteral("Failed to parse deep link URI: invalid URI"));
    return {};
  }
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String(kLocationScheme)) {
    // Only the places a start-up link may open: a terminal pane or session.
    const std::optional<WendrakeLocation> place = WendrakeLocation::tryParse(text);
    DeepLinkData d;
    // Any other place leaves the data empty, which isActionable() then rejects.
    if (place && (place->as<TerminalPaneLocation>() || place->as<TerminalSessionLocation>())) d.location = text;
    return d;
  }
  if (scheme != QLatin1String("wendrake") && scheme != QLatin1String("lurvo")) return {};
  const QString host = url.host().toLower();
  // Form decoding: '+' is a blank, percent escapes decoded; the last repeat wins.
  QString query = url.query(QUrl::FullyEncoded);
  // Done on the encoded query, where a literal plus is still %2B: "a+b%2Bc" becomes "a%20b%2Bc"
  // and decodes to "a b+c". After decoding, the two could not be told apart.
  query.replace(QLatin1Char('+'), QStringLiteral("%20"));
  const QUrlQuery items(query);
  const auto value = [&items](const char* key) -> std::optional<QString> {
    const QString k = QString::fromLatin1(key);
    if (!items.hasQueryItem(k)) return std::nullopt;
    return items.allQueryItemValues(k, QUrl::FullyDecoded).last();
  };
  DeepLinkData d;
  d.server = value("server");
  d.session = value("session");
  d.window = value("window");
  if (const auto pane = value("pane")) {
    bool ok = false;
    const qint64 n = pane->toLongLong(&ok);
    // A pane that is not a whole number is left unset, and the rest of the link still counts.
    if (ok) d.pane = n;
  }
  d.gatewayUrl = value("gateway_url");
  d.gatewayToken = value("gateway_token");
  if (host == QLatin1String("chaos")) d.profile = value("profile");
  if (host == QLatin1String("oauth")) {
    d.oauthCode = value("code");
    d.oauthProvider = value("provider");
    d.oauthError = value("error");
    d.oauthState = value("state");
  }
  d.workItems = host == QLatin1String("work-items");
  if (host == QLatin1String("pair")) {
    d.pairCode = value("code");
    d.hubUrl = value("hub_url");
  }
  d.unread = host == QLatin1String("unread");
  return d;
}

void DeepLinkService::setCommandLineLink(std::optional<QString> link) { commandLineLinkSlot() = std::move(link); }

std::optional<QString> DeepLinkService::firstLinkArgument(const QStringList& arguments) {
  // Index 0 is the program itself.
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    // Twelve characters are enough for the longest prefix tested, "wendrake:" with nine, and spare
    // lowering a long argument.
    const QString lower = arg.left(12).toLower();
    if (!lower.startsWith(QLatin1String("wendrake:")) && !lower.startsWith(QLatin1String("lurvo:")) &&
        !lower.startsWith(QLatin1String("wdloc:"))) {
      continue;
    }
    if (parseUri(arg).isActionable()) return arg;
  }
  return std::nullopt;
}

DeepLinkService::DeepLinkService(Messenger* messenger) : messenger_(messenger) {}

DeepLinkService::~DeepLinkService() { dispose(); }

void DeepLinkService::dispose() {
  if (disposed_) return;
  disposed_ = true;
  // The handler captures this, so it has to be removed before the object goes. Without
  // initialize() none was registered here, and the channel is left untouched.
  if (messenger_ && initialized_) messenger_->setMethodHandler(QString::fromLatin1(kDeepLinkInboundChannel), {});
}

void DeepLinkService::_onHotLink(const QString& text) {
  const DeepLinkData link = parseUri(text);
  if (!link.isActionable()) return;
  // Compares the raw text with the last accepted link only: A, A gives one event, while A, B, A
  // gives three. A start-up link delivered again as a hot link is caught here too.
  if (lastAccepted_ && *lastAccepted_ == text) {
    consoleLog(kDeepLinkTag, QStringLiteral("Duplicate deep link suppressed: ") + link.toString());
    Telemetry::instance().info(QStringLiteral("deeplink"), QStringLiteral("duplicate_suppressed"),
                               Json{{"uri", link.toString().toStdString()}});
    return;
  }
  lastAccepted_ = text;
  consoleLog(kDeepLinkTag, QStringLiteral("Hot deep link received: ") + link.toString());
  links_.add(link);
}

QCoro::Task<void> DeepLinkService::initialize() {
  if (initialized_) co_return;
  // Set before the first suspension, so a second call cannot register twice. That call returns at
  // once, even if the first is still waiting for the initial link.
  initialized_ = true;
  if (messenger_) {
    // Registered before the initial link is asked for, so that links arriving during that wait are
    // handled.
    messenger_->setMethodHandler(QString::fromLatin1(kDeepLinkInboundChannel),
                                 [this](MethodCall call) -> QCoro::Task<MethodResult> {
                                   if (disposed_) co_return MethodResult::success();
                                   if (call.method == QLatin1String("onDeepLink")) {
                                     // A null argument is accepted as no link; any other
                                     // non-string is answered with an error.
                                     if (call.arguments.isNull()) co_return MethodResult::success();
                                     const QString* text = call.arguments.string();
                                     if (!text) co_return MethodResult::failure(QStringLiteral("bad_argument"));
                                     _onHotLink(*text);
                                   } else if (call.method == QLatin1String("onLauncherLaunch")) {
                                     consoleLog(kDeepLinkTag, QStringLiteral("Launcher-icon launch (warm)"));
                                     launches_.add(LauncherLaunch{});
                                   }
                                   co_return MethodResult::success();
                                 });
  }
  std::optional<QString> launchText = commandLineLinkSlot();
  // A command-line link takes precedence, and the platform is then not asked. When it is asked, an
  // error or a missing channel is only logged, and start-up goes on without a link.
  if (!launchText) {
    MethodChannel channel(QString::fromLatin1(kDeepLinkChannel), messenger_);
    const MethodResult answer = co_await channel.invokeMethod(QStringLiteral("getInitialLink"));
    if (answer.isNotImplemented()) {
      consoleLog(kDeepLinkTag, QStringLiteral("Deep link channel not available"));
    } else if (answer.isError()) {
      consoleLog(kDeepLinkTag, QStringLiteral("Error getting initial link: ") + answer.error().code);
    } else if (const QString* text = answer.value().string()) {
      launchText = *text;
    }
  }
  if (!launchText) co_return;
  const DeepLinkData link = parseUri(*launchText);
  if (!link.isActionable()) co_return;
  initialLink_ = link;
  lastAccepted_ = *launchText;
  consoleLog(kDeepLinkTag, QStringLiteral("Initial deep link: ") + link.toString());
}

QCoro::Task<bool> DeepLinkService::consumeLauncherLaunch() {
  MethodChannel channel(QString::fromLatin1(kDeepLinkChannel), messenger_);
  const MethodResult answer = co_await channel.invokeMethod(QStringLiteral("consumeLauncherLaunch"));
  if (answer.isNotImplemented()) co_return false;
  if (answer.isError()) {
    consoleLog(kDeepLinkTag, QStringLiteral("consumeLauncherLaunch failed: ") + answer.error().code);
    co_return false;
  }
  // An answer that is not a boolean counts as no launch, as do the failures above.
  co_return answer.value().boolean().value_or(false);
}

}  // namespace wendrake
